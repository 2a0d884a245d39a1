// fenwatch-replay: a test host for the mod_fenwatch module. Loads the module by
// path, reaches it only through its four exports, plays a packet script into its
// hooks and shows, event by event and in order, what the module does: the
// packets it injects, the texts it hands the host's logger, and the bytes it
// writes to files under the current directory; as the player sees them, as
// exact bytes (--plain, for the scenario tests), as JSON, and as a picture.
// Run with --help for the format.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "output.h"
#include "script.h"
#include "session.h"
#include "system.h"
#include "text.h"
#include "wire.h"

namespace replay {

namespace {

constexpr const char* kUsage = R"USAGE(Usage: fenwatch-replay [options] MODULE SCRIPT

Loads MODULE (mod_fenwatch.so or mod_fenwatch.dll) by path, calls its exports
Initialize, RecvHook, SendHook and Terminate as a host would, playing SCRIPT,
and shows what the module does. Run it from the folder the module should see
as the current directory: the module reads ./mod/mod_fenwatch.ini there and
writes its log there.

  mkdir -p game/mod && cp examples/mod_fenwatch.ini game/mod/
  cd game && fenwatch-replay ../build/linux/mod_fenwatch.so ../examples/session.txt

Output (on stdout; one of):
  (default)       the session as the player sees it: under each script line, the
                  chat lines, minimap marks, light columns and log lines it caused;
                  coloured on a terminal unless NO_COLOR is set
  --plain         every event exactly, one line each, bytes in hex (the form the
                  scenario tests compare; described below)
  --json          one JSON object per event, one per line
Also:
  --svg FILE      draw the session into FILE (SVG): the player's path, the marks,
                  the rows of light columns and the chat lines
  --color WHEN    colours in the default output: auto (default), always, never
  --mask-time     replace the times in chat notices " (hh:mm:ss)" and at the start
                  of log lines "[yyyy/mm/dd hh:mm:ss] " with those placeholders,
                  after checking that each lies within the call that made it and
                  that a notice's chat time equals its log line's time
  --no-logger     load no logger: the module finds no WriteLog
  --logger PATH   the logger library to load (default: dinput8.dll beside this
                  program); it must be named dinput8.dll and export WriteLog and
                  FenwatchReplaySetLogSink. Under Wine set WINEDLLOVERRIDES=dinput8=n
  --dump          load nothing: print each packet of SCRIPT as encoded (hex) and
                  as read back by the tool's own reader; usage: --dump SCRIPT
  --help          this text

Script: UTF-8 text, one step a line; '#' starts a comment, blank lines are skipped,
and a line that ends in " \" goes on on the next line.
  recv OPCODE FIELD...     build a packet and give it to RecvHook
  send OPCODE FIELD...     the same for SendHook
  recv raw HEX...          give exactly these bytes (any number, also none);
  send raw HEX...          e.g. "recv raw 00 00 52" or "recv raw 0000520C"
  initialize [noinject]    call Initialize(0, 0, inject), or with no callback
  noinit                   never call Initialize (before the first packet)
  terminate                call Terminate
  echo TEXT                a heading: "== TEXT" in the plain output
  include PATH             the steps of another script (PATH relative to this
                           script's folder; "quoted" if it has spaces)
Initialize is called before the first step unless the script says `initialize`
or `noinit`; Terminate after the last step unless it says `terminate`.

Packet fields, after the opcode (numbers decimal or 0x hex):
  id=N                header id (default 0)
  byte:N short:N int:N long:N   numbers; negative decimal allowed
  float:1.5           IEEE single from a decimal number; floatbits:0x3FC00000
  string:"text"       UTF-8 text with a closing NUL added on the wire
  rawstring:"text"    the text's bytes only, no NUL added
                      escapes in texts: \\ \" \n \r \t \0 \xNN \u{30C9}
  bin:0A0B            byte array (bin: for an empty one)
  raw:09FF            bytes put in as they are, counted as one element
  count=N size=N      override the body's element count / element byte count
  len=N               give only the first N bytes of the encoded packet
  nobody              a 12-byte packet: header only
Without elements a packet has the empty body 00 00 00 (15 bytes).

Example script (examples/session.txt is a whole session):
  echo log in as Hero on Ruby
  recv 0x0030 byte:1 string:"Hero" string:"Ruby" byte:0 byte:0 byte:0 byte:0 \
       byte:0 byte:0 long:7                    # own character id 7
  recv 0x001F                                  # a session starts: read the settings
  recv 0x4E23 byte:1 long:7                    # confirm the own character
  recv 0x6597 long:7 byte:1 int:0 int:0 int:0  # the player stands at (0, 0)
  echo a dragon appears at (1000, 0) in region 3
  recv 0x520C long:0x0010F0000000002A byte:0 string:"ドラゴン" byte:0 byte:0 \
       int:300002 byte:0 byte:0 byte:0 byte:0 byte:8 byte:0 byte:0 byte:0 byte:0 \
       byte:0 int:3 int:1000 int:0
  recv 0x526D id=0x3000000000000000 byte:1 string:"Dragonが現れた！"
  send 0x4E24                                  # leave the game world

Plain output (--plain), one line per event:
  Initialize(0, 0, inject) -> R      Terminate() -> R
  > recv 0x520C len=99               a packet given to a hook
    inject DECODED | HEX             a packet the module injected
    writelog "TEXT" | HEX            a WriteLog text, code page 932 shown as UTF-8
    file NAME created / removed / rewritten
    file NAME + "LINE\r\n"           bytes appended to a file (code page 932)
    !! ...                           misbehaviour: the exit status is then 1
  == TEXT                            an echo line
Errors go to stderr, one line each: a script mistake as FILE:LINE:COLUMN: error:
expected ..., a module that cannot be loaded with the loader's reason.
Exit status: 0 all well, 1 misbehaviour, 2 usage or script error, 3 load failure.
)USAGE";

// ---- State shared with the callbacks ----------------------------------------

struct RunState {
  bool maskTime = false;
  int failures = 0;
  std::vector<std::string> chatTimes;  // "hh:mm:ss" of chat notices in this step
  std::vector<std::unique_ptr<Output>> outputs;
  const Step* step = nullptr;  // the step being run
};
RunState g_run;

// The step that events belong to; a call into the callbacks before the first
// step belongs to none.
const Step& CurrentStep() {
  static const Step kNone;
  return g_run.step != nullptr ? *g_run.step : kNone;
}

void Misbehaviour(const std::string& what) {
  for (auto& out : g_run.outputs) out->Problem(CurrentStep(), what);
  ++g_run.failures;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The " (hh:mm:ss)" at the end of a chat text (before one closing NUL): records
// its time, replaces the digits with letters and marks their bytes in `masked`.
void MaskChatTime(WireElement& e, std::vector<bool>& masked) {
  std::string& s = e.data;
  size_t end = s.size();
  if (end > 0 && s[end - 1] == '\0') --end;
  if (end < 11) return;
  const size_t at = end - 11;
  const char* t = s.data() + at;
  if (!(t[0] == ' ' && t[1] == '(' && IsDigit(t[2]) && IsDigit(t[3]) && t[4] == ':' &&
        IsDigit(t[5]) && IsDigit(t[6]) && t[7] == ':' && IsDigit(t[8]) && IsDigit(t[9]) &&
        t[10] == ')')) {
    return;
  }
  g_run.chatTimes.push_back(s.substr(at + 2, 8));
  const char placeholder[] = "hh:mm:ss";
  for (size_t k = 0; k < 8; ++k) {
    if (placeholder[k] == ':') continue;
    s[at + 2 + k] = placeholder[k];
    masked[e.payload + at + 2 + k] = true;
  }
}

int32_t REPLAY_STDCALL InjectMessage(const uint8_t* packet, int32_t length) {
  if (length < 0 || (packet == nullptr && length != 0)) {
    Misbehaviour("inject with packet " + std::string(packet == nullptr ? "null" : "set") +
                 " and length " + std::to_string(length));
    return 0;
  }
  WirePacket wire = ReadWire(packet, static_cast<size_t>(length));
  std::vector<bool> masked(static_cast<size_t>(length), false);
  if (g_run.maskTime && wire.hasHeader && wire.opcode == kChatOpcode) {
    for (WireElement& e : wire.elements) {
      if (e.type == kString) MaskChatTime(e, masked);
    }
  }
  const Injection injection{wire, packet, static_cast<size_t>(length), masked};
  for (auto& out : g_run.outputs) out->Inject(CurrentStep(), injection);
  return length;
}

void REPLAY_CDECL LogSink(const char* text) {
  if (text == nullptr) {
    Misbehaviour("WriteLog(null)");
    return;
  }
  const std::string_view bytes(text);
  for (auto& out : g_run.outputs) out->WriteLog(CurrentStep(), bytes);
}

// ---- Files under the current directory -----------------------------------------

using Snapshot = std::map<std::string, std::string>;  // relative path -> contents

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

Snapshot TakeSnapshot() {
  Snapshot files;
  std::error_code ec;
  namespace fs = std::filesystem;
  fs::recursive_directory_iterator it(".", fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // Output redirected into the folder is the tool's own, not the module's:
    // reporting it would feed the output with itself.
    const std::string relative = PathText(it->path().lexically_relative("."));
    if (IsOwnOutputFile(relative)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    files[relative] = std::move(contents);
  }
  return files;
}

bool MatchesStamp(std::string_view s) {
  // "[yyyy/mm/dd hh:mm:ss] "
  constexpr std::string_view shape = "[0000/00/00 00:00:00] ";
  if (s.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '0' ? !IsDigit(s[i]) : s[i] != shape[i]) return false;
  }
  return true;
}

// Prints `text` line by line as appended to `name`; with --mask-time, records
// and masks the stamp at the start of each line.
void EmitFileLines(const std::string& name, std::string_view text,
                   std::vector<std::string>& stamps) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t take = end == std::string_view::npos ? text.size() : end + 1;
    std::string line(text.substr(0, take));
    text.remove_prefix(take);
    if (g_run.maskTime && MatchesStamp(line)) {
      stamps.push_back(line.substr(1, 19));
      line.replace(0, 22, "[yyyy/mm/dd hh:mm:ss] ");
    }
    for (auto& out : g_run.outputs) out->FileLine(CurrentStep(), name, line);
  }
}

// Reports every file created, removed or changed since `before`, and updates it.
// `stamps` gets the "yyyy/mm/dd hh:mm:ss" of each appended log line.
void ReportFiles(Snapshot& before, std::vector<std::string>& stamps) {
  Snapshot after = TakeSnapshot();
  auto b = before.begin();
  auto a = after.begin();
  while (b != before.end() || a != after.end()) {
    if (a == after.end() || (b != before.end() && b->first < a->first)) {
      for (auto& out : g_run.outputs) out->File(CurrentStep(), FileChange::kRemoved, b->first);
      ++b;
    } else if (b == before.end() || a->first < b->first) {
      for (auto& out : g_run.outputs) out->File(CurrentStep(), FileChange::kCreated, a->first);
      EmitFileLines(a->first, a->second, stamps);
      ++a;
    } else {
      const std::string& old = b->second;
      const std::string& now = a->second;
      if (now.size() >= old.size() && now.compare(0, old.size(), old) == 0) {
        EmitFileLines(a->first, std::string_view(now).substr(old.size()), stamps);
      } else {
        for (auto& out : g_run.outputs) {
          out->File(CurrentStep(), FileChange::kRewritten, a->first);
        }
        EmitFileLines(a->first, now, stamps);
      }
      ++a;
      ++b;
    }
  }
  before = std::move(after);
}

// ---- Time checks ---------------------------------------------------------------

std::string TimeText(const WallTime& t, bool withDate) {
  char text[32];
  if (withDate) {
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  }
  return text;
}

// True when `value` lies between `from` and `to`, which are the same fixed-width
// form; a time of day may wrap past midnight.
bool Within(const std::string& value, const std::string& from, const std::string& to) {
  if (from <= to) return from <= value && value <= to;
  return value >= from || value <= to;
}

// Every time the module wrote during one step lies within it, and a notice that
// went both to the log and to the chat carries the same time in both.
void CheckTimes(const WallTime& start, const WallTime& end, const std::vector<std::string>& stamps) {
  const std::string from = TimeText(start, true), to = TimeText(end, true);
  for (const std::string& stamp : stamps) {
    if (!Within(stamp, from, to)) {
      Misbehaviour("time: log line stamped " + stamp + ", outside the call (" + from + " to " +
                   to + ")");
    }
  }
  const std::string fromTime = TimeText(start, false), toTime = TimeText(end, false);
  for (const std::string& chat : g_run.chatTimes) {
    if (!Within(chat, fromTime, toTime)) {
      Misbehaviour("time: chat notice at " + chat + ", outside the call (" + fromTime + " to " +
                   toTime + ")");
    }
  }
  if (!stamps.empty() && !g_run.chatTimes.empty()) {
    if (stamps.size() != g_run.chatTimes.size()) {
      Misbehaviour("time: " + std::to_string(stamps.size()) + " log lines but " +
                   std::to_string(g_run.chatTimes.size()) + " timed chat notices");
    } else {
      for (size_t i = 0; i < stamps.size(); ++i) {
        if (stamps[i].substr(11) != g_run.chatTimes[i]) {
          Misbehaviour("time: chat notice at " + g_run.chatTimes[i] + " but its log line at " +
                       stamps[i]);
        }
      }
    }
  }
}

// ---- The module ------------------------------------------------------------------

struct Module {
  void* initialize = nullptr;
  void* terminate = nullptr;
  void* sendHook = nullptr;
  void* recvHook = nullptr;
};

bool LoadModule(const std::string& path, Module& module) {
  std::string error;
  void* library = LoadLibraryAt(path, error);
  if (library == nullptr) {
    std::fprintf(stderr, "fenwatch-replay: cannot load module %s: %s\n", path.c_str(),
                 error.c_str());
    return false;
  }
  struct Export {
    const char* name;
    void** slot;
  } exports[] = {{"Initialize", &module.initialize},
                 {"Terminate", &module.terminate},
                 {"SendHook", &module.sendHook},
                 {"RecvHook", &module.recvHook}};
  std::string missing;
  for (const Export& e : exports) {
    *e.slot = FindExport(library, e.name);
    if (*e.slot == nullptr) missing += std::string(missing.empty() ? "" : ", ") + e.name;
  }
  if (!missing.empty()) {
    std::fprintf(stderr, "fenwatch-replay: cannot use module %s: it does not export %s\n",
                 path.c_str(), missing.c_str());
    return false;
  }
  return true;
}

bool LoadLogger(const std::string& path) {
  std::string error;
  void* library = LoadLibraryAt(path, error);
  if (library == nullptr) {
    std::fprintf(stderr, "fenwatch-replay: cannot load logger %s: %s\n", path.c_str(),
                 error.c_str());
    return false;
  }
  auto setSink = reinterpret_cast<SetLogSinkFn>(FindExport(library, kSetLogSinkExport));
  if (setSink == nullptr || FindExport(library, "WriteLog") == nullptr) {
    std::fprintf(stderr,
                 "fenwatch-replay: logger %s lacks WriteLog or %s (under Wine, is "
                 "WINEDLLOVERRIDES=dinput8=n set?)\n",
                 path.c_str(), kSetLogSinkExport);
    return false;
  }
  setSink(&LogSink);
  return true;
}

void CheckStack(const char* name, const CallResult& result) {
  if (result.stackDelta < 0) {
    Misbehaviour(std::string(name) + " left " + std::to_string(-result.stackDelta) +
                 " bytes of arguments on the stack (not __stdcall?)");
  } else if (result.stackDelta > 0) {
    Misbehaviour(std::string(name) + " took " + std::to_string(result.stackDelta) +
                 " bytes too many off the stack");
  }
}

void RunPacket(const Module& module, const Step& step, const PacketNote& note) {
  const int32_t length = static_cast<int32_t>(step.bytes.size());
  const char* hook = step.send ? "SendHook" : "RecvHook";
  for (auto& out : g_run.outputs) out->Packet(step, note);

  // A buffer of exactly the packet's length, so a sanitizer sees any read past it.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[step.bytes.size()]);
  if (length > 0) std::memcpy(buffer.get(), step.bytes.data(), step.bytes.size());
  const CallResult result =
      CallHook(step.send ? module.sendHook : module.recvHook, buffer.get(), length);
  CheckStack(hook, result);
  if (result.value != length) {
    Misbehaviour(std::string(hook) + " returned " + std::to_string(result.value) +
                 " for a packet of " + std::to_string(length) + " bytes");
  }
  if (length > 0 && std::memcmp(buffer.get(), step.bytes.data(), step.bytes.size()) != 0) {
    Misbehaviour(std::string(hook) + " changed the packet");
  }
}

int Run(const std::vector<Step>& steps, const Module& module, SessionTracker& tracker) {
  Snapshot files = TakeSnapshot();
  for (const Step& step : steps) {
    g_run.step = &step;
    const PacketNote note = tracker.Feed(step);
    if (step.kind == StepKind::kEcho) {
      for (auto& out : g_run.outputs) out->Echo(step);
      continue;
    }
    g_run.chatTimes.clear();
    const WallTime start = LocalNow();
    switch (step.kind) {
      case StepKind::kInitialize: {
        const CallResult r = CallInitialize(module.initialize, 0, 0,
                                            step.nullInject ? nullptr : &InjectMessage);
        for (auto& out : g_run.outputs) out->Initialize(step, step.nullInject, r.value);
        CheckStack("Initialize", r);
        break;
      }
      case StepKind::kTerminate: {
        const CallResult r = CallTerminate(module.terminate);
        for (auto& out : g_run.outputs) out->Terminate(step, r.value);
        CheckStack("Terminate", r);
        break;
      }
      case StepKind::kPacket:
        RunPacket(module, step, note);
        break;
      case StepKind::kEcho:
        break;
    }
    const WallTime end = LocalNow();
    std::vector<std::string> stamps;
    ReportFiles(files, stamps);
    if (g_run.maskTime) CheckTimes(start, end, stamps);
    for (auto& out : g_run.outputs) out->StepEnd(step);
  }
  g_run.step = nullptr;
  bool written = true;
  for (auto& out : g_run.outputs) written = out->Finish(g_run.failures) && written;
  if (!written) return 2;
  return g_run.failures == 0 ? 0 : 1;
}

// --dump: the script's packets as the tool encodes them, and read back.
int Dump(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.kind == StepKind::kEcho) {
      EmitLine("== " + step.text);
    } else if (step.kind == StepKind::kPacket) {
      EmitLine(std::string(step.send ? "send" : "recv") + " len=" +
               std::to_string(step.bytes.size()) + " | " +
               Hex(step.bytes.data(), step.bytes.size()));
      EmitLine("  = " + DescribeWire(ReadWire(step.bytes.data(), step.bytes.size())));
    }
  }
  return 0;
}

// Whether the default output is coloured: --color, else NO_COLOR (any
// non-empty value turns colours off, see no-color.org), else a terminal.
bool WantColor(const std::string& when) {
  if (when == "always") return true;
  if (when == "never") return false;
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && noColor[0] != '\0') return false;
  return StdoutIsTerminal();
}

// The picture's file, created now so that a path that cannot be written stops
// the run before the module is loaded.
bool CheckWritable(const std::string& path) {
  errno = 0;
  std::ofstream out(std::filesystem::path(std::u8string(path.begin(), path.end())),
                    std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "fenwatch-replay: cannot write picture %s: %s\n", path.c_str(),
                 errno != 0 ? std::strerror(errno) : "cannot create it");
    return false;
  }
  return true;
}

int Main(int argc, char** argv) {
  PrepareStdout();
  const std::vector<std::string> args = Arguments(argc, argv);
  bool noLogger = false;
  bool dump = false;
  enum class Form { kHuman, kPlain, kJson } form = Form::kHuman;
  std::string loggerPath, svgPath, color = "auto";
  std::vector<std::string> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // "--option=value" is the same as "--option value".
    std::string name = a, value;
    bool hasValue = false;
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      name = a.substr(0, a.find('='));
      value = a.substr(a.find('=') + 1);
      hasValue = true;
    }
    auto takeValue = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    if (name == "--help" || name == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (name == "--mask-time") {
      g_run.maskTime = true;
    } else if (name == "--dump") {
      dump = true;
    } else if (name == "--no-logger") {
      noLogger = true;
    } else if (name == "--plain") {
      form = Form::kPlain;
    } else if (name == "--json") {
      form = Form::kJson;
    } else if (name == "--logger" || name == "--svg" || name == "--color") {
      if (!takeValue()) {
        std::fprintf(stderr, "fenwatch-replay: %s needs a value (see --help)\n", name.c_str());
        return 2;
      }
      if (name == "--logger") {
        loggerPath = value;
      } else if (name == "--svg") {
        svgPath = value;
      } else if (value == "auto" || value == "always" || value == "never") {
        color = value;
      } else {
        std::fprintf(stderr, "fenwatch-replay: --color takes auto, always or never, not %s\n",
                     value.c_str());
        return 2;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "fenwatch-replay: unknown option %s (see --help)\n", a.c_str());
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != (dump ? 1u : 2u)) {
    std::fprintf(stderr, "fenwatch-replay: expected %s (see --help)\n",
                 dump ? "SCRIPT" : "MODULE and SCRIPT");
    return 2;
  }
  const std::string& scriptPath = positional.back();

  std::vector<Step> steps;
  ScriptError error;
  if (!LoadScript(scriptPath, steps, error)) {
    if (error.line == 0) {
      std::fprintf(stderr, "fenwatch-replay: %s\n", error.message.c_str());
    } else {
      std::fprintf(stderr, "%s:%d:%d: error: %s\n", error.file.c_str(), error.line, error.column,
                   error.message.c_str());
    }
    return 2;
  }

  if (dump) return Dump(steps);
  if (!svgPath.empty() && !CheckWritable(svgPath)) return 2;

  if (!noLogger) {
    if (loggerPath.empty()) loggerPath = ExecutableFolder() + "/dinput8.dll";
    if (!LoadLogger(loggerPath)) return 3;
  }
  Module module;
  if (!LoadModule(positional.front(), module)) return 3;

  SessionTracker tracker;
  switch (form) {
    case Form::kPlain:
      g_run.outputs.push_back(MakePlainOutput());
      break;
    case Form::kJson:
      g_run.outputs.push_back(MakeJsonOutput());
      break;
    case Form::kHuman: {
      HumanOptions options;
      options.color = WantColor(color);
      options.module = positional.front();
      options.script = scriptPath;
      g_run.outputs.push_back(MakeHumanOutput(options, tracker));
      break;
    }
  }
  if (!svgPath.empty()) {
    const std::string title =
        "fenwatch · " +
        PathText(std::filesystem::path(std::u8string(scriptPath.begin(), scriptPath.end()))
                     .filename());
    g_run.outputs.push_back(MakeSvgOutput(svgPath, title, tracker));
  }
  return Run(steps, module, tracker);
}

}  // namespace

}  // namespace replay

int main(int argc, char** argv) { return replay::Main(argc, argv); }
