// The re-entrant host cases and their runner; see reentry_cases.h.
#include "reentry_cases.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <regex>
#include <sstream>

#include "test_bytes.h"
#include "wire_writer.h"

namespace reentry {

namespace {

using namespace fenwatch_wire;

constexpr uint64_t kOwn = 0x0001000200030004ULL;
constexpr uint64_t kBroadcast = 0x3000000000000000ULL;
// The four boss ids share the high word 0x10F000 and differ only in the low word, so each
// Appearance names a distinct entity.
constexpr uint64_t kBoss1 = (uint64_t{0x10F000} << 32) | 1;
constexpr uint64_t kBoss2 = (uint64_t{0x10F000} << 32) | 2;
constexpr uint64_t kBoss3 = (uint64_t{0x10F000} << 32) | 3;
constexpr uint64_t kBoss4 = (uint64_t{0x10F000} << 32) | 4;
constexpr int32_t kGiantRace = 300002;

// Builds a 0x520C packet of 19 elements, all int 0 except the id, name, kGiantRace, a byte at 10,
// the int 3 at 16 and the position at 17 and 18.
Bytes Appearance(uint64_t id, const std::string& name, int32_t x, int32_t y) {
  std::vector<Bytes> e(19, I(0));
  e[0] = L(id);
  e[2] = T(name);
  e[5] = I(kGiantRace);
  e[10] = B(0x08);
  e[16] = I(3);
  e[17] = I(x);
  e[18] = I(y);
  return Packet(0x520C, 0, e);
}

Bytes Announcement(const std::string& text) { return Packet(0x526D, kBroadcast, {B(1), T(text)}); }

Bytes Batch(uint64_t first, uint8_t firstKind, uint64_t second, uint8_t secondKind) {
  return Packet(0x5335, 0, {B(0), S(16), L(first), B(firstKind), S(16), L(second), B(secondKind)});
}

// The own id is both the packet's id and its first element, so the packet describes the player.
Bytes Position(int32_t x, int32_t y) {
  return Packet(0x6597, kOwn, {L(kOwn), B(1), I(0), I(x), I(y)});
}

// One host call to replay; `packet` stays empty for kInitialize and kTerminate, which Perform
// never reads it for.
struct Call {
  enum Kind { kRecv, kSend, kInitialize, kTerminate } kind;
  Bytes packet;
};

Call Recv(Bytes packet) { return Call{Call::kRecv, std::move(packet)}; }

// A login, settings, the player at (100, 0) and two bosses in view.
std::vector<Call> Setup() {
  // Ten elements, all int 0 except the first byte, the two texts and the own id at index 9.
  std::vector<Bytes> info(10, I(0));
  info[0] = B(1);
  info[1] = T("Hero");
  info[2] = T("Ruby");
  info[9] = L(kOwn);
  return {
      Recv(Packet(0x0030, kOwn, info)),
      Recv(Packet(0x001F, 0, {})),
      Recv(Packet(0x4E23, kOwn, {B(1), L(kOwn)})),
      Recv(Position(100, 0)),
      Recv(Appearance(kBoss1, "ドラゴン", 700, 0)),
      Recv(Appearance(kBoss2, "ワイバーン", 100, 900)),
  };
}

// The call whose calls out receive the nested call; `settings` is written after the section header
// into the ini, each line ending in CRLF.
struct Outer {
  const char* name;
  const char* settings;  // the [FenWatch] lines
  Call call;
};

struct Nested {
  const char* name;
  Call call;
};

// ---- One run --------------------------------------------------------------------

struct Run {
  ModuleCalls calls{};
  std::vector<std::string> events;   // what the module did, in order
  std::vector<std::string> results;  // what Initialize and Terminate answered, in order
  bool inOuter = false;
  int callOuts = 0;       // calls out seen during the outer call
  const Call* nested = nullptr;
  int nestUpTo = 0;       // nest at calls out 1 to this
};
// Inject and HostLog take no context, so they reach the current run through this global; Play sets
// it and resets it to null at the end.
Run* g_run = nullptr;

// Declared early because CalledOut calls Perform, which is defined after the callbacks it passes
// to Initialize.
void Perform(const Call& call);

// Replaces wall-clock times so that runs made in different seconds compare equal, e.g.
// "(12:34:56)" becomes "(hh:mm:ss)".
std::string Masked(std::string text) {
  static const std::regex kChatTime(R"(\(\d\d:\d\d:\d\d\))");
  static const std::regex kLogTime(R"(\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\])");
  text = std::regex_replace(text, kChatTime, "(hh:mm:ss)");
  return std::regex_replace(text, kLogTime, "[yyyy/mm/dd hh:mm:ss]");
}

// A capture without its times: those of the packets' comment lines, the sessions' start,
// the log lines' stamps and the times in the injected chat notices (in hex).
std::string MaskedCapture(const std::string& text) {
  static const std::regex kTimeLine(R"(^# \d\d:\d\d:\d\d)");
  static const std::regex kStarted(R"(started \d{4}/\d\d/\d\d \d\d:\d\d:\d\d)");
  static const std::string kInject = "expect inject ";
  std::istringstream in(text);
  std::string out;
  // Each line is rebuilt with a trailing "\n", so a capture without a final newline gains one;
  // both runs are treated alike.
  for (std::string line; std::getline(in, line);) {
    line = std::regex_replace(line, kTimeLine, "# hh:mm:ss");
    // The injected notice is stored as hex, which the time patterns cannot match, so it is
    // decoded, masked and encoded again.
    if (line.rfind(kInject, 0) == 0) {
      const Bytes bytes = BytesFromHex(line.substr(kInject.size()));
      line = kInject + HexText(Masked(std::string(bytes.begin(), bytes.end())));
    }
    out += Masked(std::regex_replace(line, kStarted, "started")) + "\n";
  }
  return out;
}

// Counts calls out only while the outer call runs, not during set-up or the after calls. A nested
// call's own calls out also pass through here and raise the count while nestUpTo is not yet
// reached. A count is therefore only exact from a run with nestUpTo 0.
void CalledOut() {
  Run& run = *g_run;
  if (!run.inOuter) return;
  ++run.callOuts;
  if (run.nested != nullptr && run.callOuts <= run.nestUpTo) Perform(*run.nested);
}

// The event is recorded before CalledOut, so the outer call's injection precedes anything the
// nested call causes; the answer is always 0.
int32_t REENTRY_STDCALL Inject(const uint8_t* packet, int32_t length) {
  g_run->events.push_back(
      "inject " + HexText(Masked(std::string(reinterpret_cast<const char*>(packet),
                                         static_cast<size_t>(length)))));
  CalledOut();
  return 0;
}

void REENTRY_CDECL HostLog(const char* text) {
  // Texts arriving when no run is active are dropped.
  if (g_run == nullptr) return;
  g_run->events.push_back(std::string("writelog ") + text);
  CalledOut();
}

// A hook must answer with the length it was given; any other answer becomes an event, so it makes
// the plain and nested runs differ.
void Perform(const Call& call) {
  const ModuleCalls& m = g_run->calls;
  const auto length = static_cast<int32_t>(call.packet.size());
  switch (call.kind) {
    case Call::kRecv:
      if (m.recvHook(call.packet.data(), length) != length) g_run->events.push_back("RecvHook length");
      return;
    case Call::kSend:
      if (m.sendHook(call.packet.data(), length) != length) g_run->events.push_back("SendHook length");
      return;
    case Call::kInitialize:
      g_run->results.push_back("Initialize -> " + std::to_string(m.initialize(0, 0, &Inject)));
      return;
    case Call::kTerminate:
      g_run->results.push_back("Terminate -> " + std::to_string(m.terminate()));
      return;
  }
}

// A random folder name keeps each run from seeing another run's files.
std::filesystem::path MakeGameFolder(const std::string& settings) {
  static std::mt19937_64 random{std::random_device{}()};
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("fenwatch-reentry-" + std::to_string(random()));
  std::filesystem::create_directories(folder / "mod");
  std::ofstream(folder / "mod" / "mod_fenwatch.ini", std::ios::binary)
      << "[FenWatch]\r\n" << settings;
  return folder;
}

// Plays the set-up, then the outer call with `nested` made at its first
// `nestUpTo` calls out, then `after` `afterTimes` times. Returns every event;
// `outerCallOuts` is how many calls out the outer call made itself.
std::vector<std::string> Play(const ModuleSource& module, const Outer& outer, const Call* nested,
                              int nestUpTo, int afterTimes, int& outerCallOuts) {
  const std::filesystem::path previous = std::filesystem::current_path();
  const std::filesystem::path folder = MakeGameFolder(outer.settings);
  // The current folder must be the game folder before `fresh` runs, since the module reads its ini
  // and writes telop.txt and capture.txt relative to it.
  std::filesystem::current_path(folder);
  Run run;
  g_run = &run;
  run.calls = module.fresh();
  run.results.push_back("Initialize -> " + std::to_string(run.calls.initialize(0, 0, &Inject)));
  for (const Call& call : Setup()) Perform(call);
  run.events.push_back("-- outer");
  run.nested = nested;
  run.nestUpTo = nestUpTo;
  run.inOuter = true;
  Perform(outer.call);
  run.inOuter = false;
  outerCallOuts = run.callOuts;
  run.events.push_back("-- after");
  // In the plain run the nested call is replayed here `afterTimes` times; in the nested run
  // `afterTimes` is 0 and it was made inside the outer call instead.
  for (int i = 0; i < afterTimes; ++i) Perform(*nested);
  // Terminate comes before the files are read, so the log and capture are read after the module's
  // last call.
  Perform(Call{Call::kTerminate, {}});

  // A file the settings never created reads as empty text.
  std::ifstream in(folder / "telop.txt", std::ios::binary);
  run.events.push_back("log: " + Masked(std::string(std::istreambuf_iterator<char>(in), {})));
  in.close();
  std::ifstream capture(folder / "capture.txt", std::ios::binary);
  run.events.push_back("capture: " +
                       MaskedCapture(std::string(std::istreambuf_iterator<char>(capture), {})));
  capture.close();
  // The module is unloaded before its folder is removed, and the previous folder is restored first
  // so removal does not delete the current folder; removal errors are ignored.
  module.done();
  g_run = nullptr;
  std::filesystem::current_path(previous);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  // A nested call answers at once; only its effects wait.
  run.events.push_back("answers:");
  // Answers follow their own marker, so they are compared as a separate list.
  for (std::string& r : run.results) run.events.push_back(std::move(r));
  return run.events;
}

// The events of a nested run, with the outer/after markers where the plain run
// has them: every nested call's effects belong after the outer call.
std::vector<std::string> WithoutMarkers(std::vector<std::string> events) {
  // The plain run has the nested effects after "-- after" and the nested run has them before it;
  // dropping the markers makes the lists equal exactly when the nested effects come after
  // everything the outer call did.
  std::vector<std::string> out;
  for (std::string& e : events) {
    if (e != "-- outer" && e != "-- after") out.push_back(std::move(e));
  }
  return out;
}

std::string FirstDifference(const std::vector<std::string>& plain,
                            const std::vector<std::string>& nested) {
  std::ostringstream out;
  size_t i = 0;
  while (i < plain.size() && i < nested.size() && plain[i] == nested[i]) ++i;
  out << "event " << i << ":\n  plain:  " << (i < plain.size() ? plain[i] : "(none)")
      << "\n  nested: " << (i < nested.size() ? nested[i] : "(none)");
  return out.str();
}

}  // namespace

std::vector<Outcome> RunAllCases(const ModuleSource& module, void (*setLogSink)(LogSink)) {
  // The sink stays installed for every run and is removed before returning.
  if (setLogSink != nullptr) setLogSink(&HostLog);
  const Outer outers[] = {
      {"appearance", "QuestBoss=1\r\nLightNum=3\r\n", Recv(Appearance(kBoss3, "ゴーレム", 1000, 0))},
      {"batch", "QuestBoss=1\r\nLightNum=3\r\n", Recv(Batch(kBoss1, 1, kBoss2, 2))},
      {"announcement", "QuestBoss=1\r\nLightNum=3\r\n", Recv(Announcement("Dragonが現れた！"))},
      {"settings, log cannot be opened", "LightNum=3\r\nLogFile=missing\\boss.txt\r\n",
       Recv(Packet(0x001F, 0, {}))},
      // The capture records each nested call as a step of its own, after the
      // outer call's step and all it caused.
      {"appearance, capture on", "QuestBoss=1\r\nLightNum=3\r\nCaptureFile=capture.txt\r\n",
       Recv(Appearance(kBoss3, "ゴーレム", 1000, 0))},
      {"settings, log cannot be opened, capture on",
       "LightNum=3\r\nLogFile=missing\\boss.txt\r\nCaptureFile=capture.txt\r\n",
       Recv(Packet(0x001F, 0, {}))},
  };
  const Nested nesteds[] = {
      {"appearance", Recv(Appearance(kBoss4, "キマイラ", 3000, 4000))},
      {"announcement", Recv(Announcement("Heroさんの一行がDragonを倒しました！"))},
      {"position", Recv(Position(5000, 0))},
      {"batch", Recv(Batch(kBoss1, 1, kBoss2, 0))},
      {"settings", Recv(Packet(0x001F, 0, {}))},
      {"Terminate", Call{Call::kTerminate, {}}},
      {"Initialize", Call{Call::kInitialize, {}}},
      {"sent 0x4E24", Call{Call::kSend, Packet(0x4E24, 0, {})}},
  };

  std::vector<Outcome> outcomes;
  for (const Outer& outer : outers) {
    for (const Nested& nested : nesteds) {
      // First only to learn how many calls out the outer call makes.
      int callOuts = 0;
      // A run with nestUpTo 0 makes no nested call, so `callOuts` counts the outer call's calls
      // out alone; its events are discarded.
      Play(module, outer, &nested.call, 0, 0, callOuts);
      for (const bool everyCallOut : {false, true}) {
        Outcome outcome;
        outcome.name = std::string(nested.name) + " inside " + outer.name +
                       (everyCallOut ? ", at every call out" : ", at the first call out");
        // If the outer call makes 3 calls out, the every-call-out case replays the nested call 3
        // times after it in the plain run and nests it at calls out 1 to 3 in the other.
        const int times = everyCallOut ? callOuts : 1;
        int ignored = 0;
        const auto plain = WithoutMarkers(Play(module, outer, &nested.call, 0, times, ignored));
        const auto nestedRun =
            WithoutMarkers(Play(module, outer, &nested.call, times, 0, ignored));
        // With no calls out there is nowhere to nest, and the two runs would match trivially, so
        // the case fails.
        if (callOuts == 0) {
          outcome.passed = false;
          outcome.detail = "the outer call made no call out: the case tests nothing";
        } else {
          outcome.passed = plain == nestedRun;
          if (!outcome.passed) outcome.detail = FirstDifference(plain, nestedRun);
        }
        outcomes.push_back(std::move(outcome));
      }
    }
  }
  if (setLogSink != nullptr) setLogSink(nullptr);
  return outcomes;
}

}  // namespace reentry
