// libFuzzer target for the whole module: a sequence of sent and received packets
// goes through the module's entry points, with watching, announcements, marks,
// light columns and position tracking all switched on, and every packet the
// module injects is checked.
//
// Input: [config] then packets, each [h hi] [h lo] [bytes...]
//   config  bit 7 logs in first: character info and confirmation for kOwnId, so
//           watching is on from the start
//           bit 6 re-enters: at each packet the module injects, the host hands
//           the module the next packet of the input from inside that call, as a
//           host does that passes injected or queued packets through every
//           module's hooks
//           bit 5 starts as the library is loaded: no settings read yet, so the
//           packets acted on are kept for the first capture
//           bits 0-4 choose the settings (the low bits of a choice, below)
//   h       bit 15 set: the client sends it (SendHook), else it receives it;
//           bits 0-14: its length (cut to the bytes that are left)
// Each packet is copied into a heap buffer of exactly its length.
//
// The settings switch every feature on (QuestBoss too); a choice (one byte) sets
// the capture's limit (as a value the settings reader may refuse, wrap or clamp)
// with the number of light columns, the names of the log and the capture, among
// them every kind of file the capture refuses, and what capture.txt holds before
// the settings are read: an earlier session that leaves the new one half the
// smallest limit, so that a short input reaches the limit and the packets too big
// for the room left, or one a byte larger, moved to capture.txt.old at the
// reload (or not, where capture.txt.old is a folder). Before each input the
// settings file is written as chosen by config bits 0-4 and read by a settings
// packet (opcode 0x001F), unless bit 5 says the input starts with none read. A
// settings packet inside the input with a byte after its header makes that byte
// the choice: capture.txt and the settings file are written again before the
// module reads them. Initialize runs once, as the host calls it once per load
// (and each call looks for the host's logger with dlopen, which maps and unmaps
// the loader cache: slow enough to cut the executions per second tenfold). Before
// each input the character state, the tracked list and the position go back to
// their load-time values, the announcement log and the capture are emptied, and
// capture.txt.old is removed.
//
// The host's logger is the replay tool's, loaded before Initialize: every text
// the module hands it must be one of the module's messages, and none may come
// twice between two settings packets (a capture that reaches its limit says so
// once).
//
// The settings file, the log and the capture live in a private folder in memory
// (/dev/shm when there is one), so that no input waits for a disk.
//
// The target changes its working directory to that folder: give it absolute
// corpus and -artifact_prefix paths.
//
// Every packet goes through the exports. They contain every exception, as the
// host needs; the target watches what they contain and lets through only the
// codec's std::out_of_range (a packet with too few elements, which RecvHook
// ignores): any other exception aborts, so a length_error or bad_alloc is found
// instead of being swallowed.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "host/entry_points.h"
#include "host/routing.h"
#include "capture/capture.h"
#include "session/character.h"
#include "session/host_link.h"
#include "session/settings.h"
#include "position/position.h"
#include "watch/watch.h"
#include "wire_writer.h"

extern "C" {
int32_t FENWATCH_STDCALL Initialize(uint32_t, uint32_t, session::InjectMessageFn injectMessage);
int32_t FENWATCH_STDCALL Terminate();
int32_t FENWATCH_STDCALL SendHook(const uint8_t* packet, int32_t length);
int32_t FENWATCH_STDCALL RecvHook(const uint8_t* packet, int32_t length);
}

namespace {

using codec::PacketElement;

constexpr uint64_t kOwnId = 0x000000010000002AULL;
constexpr uint32_t kSettingsOpcode = 0x001F;

// The settings a choice picks: bits 0-1 the limit and the light columns (a small
// limit with many columns, so that an input can reach it), bits 2-5 the log and
// the capture (a row of kFileChoices, counted round), bits 6-7 what capture.txt
// holds before the settings are read.
struct LimitChoice {
  const char* limit;
  int lightNum;
};
constexpr LimitChoice kLimitChoices[] = {
    {"65536", 100}, {"abc", 10}, {"2147483648", 10}, {"-1", 100}};
struct FileChoice {
  const char* log;
  const char* capture;
};
// All inside the working folder; the links are made there by EnterFolder.
constexpr FileChoice kFileChoices[] = {
    {"telop.txt", "capture.txt"},
    {"telop.txt", ""},                        // no capture
    {"telop.txt", ".\\\\TELOP.txt"},          // the log by another spelling
    {"telop.txt", "log-link.txt"},            // the log through a link
    {"telop.txt", "mod/mod_fenwatch.ini"},    // the settings file
    {"telop.txt", "ini-link.txt"},            // the settings file through a link
    {"capture.txt.old", "capture.txt"},       // its earlier sessions onto the log
    {"", "missing/capture.txt"},              // no such folder, no log
    {"missing\\a\"b\t.txt", "capture.txt"},   // no such folder for the log; its name escaped
    {"old-link.txt", "capture.txt"},          // its earlier sessions onto the log's link
};
constexpr size_t kFileChoiceCount = sizeof kFileChoices / sizeof kFileChoices[0];

// What capture.txt holds before the settings are read (bits 6-7 of a choice).
enum class EarlierCapture : uint8_t {
  kAsItIs,          // what the input's sessions left
  kHalfTheLimit,    // half the smallest limit, ending inside a line: kept
  kPastHalf,        // a byte more: moved to capture.txt.old
  kPastHalfNoRoom,  // the same, and capture.txt.old is a folder: the move fails
};

void WriteSettings(uint8_t choice) {
  const LimitChoice& limit = kLimitChoices[choice & 3];
  const FileChoice& files = kFileChoices[((choice >> 2) & 15) % kFileChoiceCount];
  std::ofstream out("mod/mod_fenwatch.ini", std::ios::binary | std::ios::trunc);
  out << "[FenWatch]\r\nCheckTelop=1\r\nCheckAppearance=1\r\nGiantBoss=1\r\nQuestBoss=1\r\n"
         "Message=1\r\nLogFile="
      << files.log << "\r\nMark=1\r\nLightNum=" << limit.lightNum
      << "\r\nLightInterval=300\r\nCaptureFile=" << files.capture
      << "\r\nCaptureLimit=" << limit.limit << "\r\n"
      // The boss lists, so that both verdicts and the player's names are reached:
      // race 1 and 300001 ignored, 0, -1 and 777001 extra; "古代竜" in code page 932.
      << "ExtraBossRaces=0, 1, 777001, -1\r\n"
         "ExtraBossNames=Kraken, Sea Lion, \x8C\xC3\x91\xE3\x97\xB3\r\n"
         "IgnoreBossRaces=300001 1\r\nIgnoreBossNames=Lion, Spider\r\n";
}

void WriteEarlierCapture(uint8_t choice) {
  const auto earlier = static_cast<EarlierCapture>(choice >> 6);
  if (earlier == EarlierCapture::kAsItIs) return;
  std::error_code ignored;
  std::filesystem::remove_all("capture.txt.old", ignored);
  if (earlier == EarlierCapture::kPastHalfNoRoom) {
    std::filesystem::create_directory("capture.txt.old", ignored);
  }
  constexpr size_t kHalf = capture::kCaptureLimitFloor / 2;
  static const std::string kLines = [] {
    // A capture's first line: a file that starts otherwise is the player's.
    std::string lines = "# fenwatch capture: mod_fenwatch 1.0.0, started 2026/01/01 00:00:00\r\n";
    while (lines.size() <= kHalf) lines += "# an earlier session\r\n";
    return lines;
  }();
  const size_t size = kHalf + (earlier == EarlierCapture::kHalfTheLimit ? 0 : 1);
  std::ofstream("capture.txt", std::ios::binary | std::ios::trunc)
      .write(kLines.data(), static_cast<std::streamsize>(size));
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_module: %s\n", what);
  std::abort();
}
void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

std::filesystem::path g_folder;

void RemoveFolder() {
  Terminate();  // closes the log
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}

// A private working folder with the settings file; the log goes beside it. It
// is removed when the fuzzer exits normally; after a crash it stays.
void EnterFolder() {
  std::error_code ignored;
  const bool memory = std::filesystem::is_directory("/dev/shm", ignored);
  char pattern[] = "/dev/shm/fenwatch-fuzz-XXXXXX";
  char fallback[] = "/tmp/fenwatch-fuzz-XXXXXX";
  char* made = mkdtemp(memory ? pattern : fallback);
  if (made == nullptr) Fail("cannot make a temporary folder");
  g_folder = made;
  const std::filesystem::path& folder = g_folder;
  std::atexit(RemoveFolder);
  std::filesystem::create_directories(folder / "mod");
  if (chdir(made) != 0) Fail("cannot enter the temporary folder");
  WriteSettings(0);
  std::ofstream("telop.txt", std::ios::binary);
  std::filesystem::create_symlink("telop.txt", "log-link.txt");
  std::filesystem::create_symlink("mod/mod_fenwatch.ini", "ini-link.txt");
  std::filesystem::create_symlink("capture.txt.old", "old-link.txt");
}

// ---- The input ---------------------------------------------------------------------

// The packets of the input in hand, read one at a time: by the main loop, and in
// the re-entering mode also from inside the calls out.
struct InputCursor {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  bool reenter = false;
};
InputCursor g_input;

void Deliver(bool sent, const uint8_t* data, size_t size);

// Hands the next packet of the input to the module; false when none is left.
bool DeliverNext() {
  InputCursor& in = g_input;
  if (in.pos + 2 > in.size) return false;
  const uint16_t h = static_cast<uint16_t>((in.data[in.pos] << 8) | in.data[in.pos + 1]);
  in.pos += 2;
  size_t length = h & 0x7FFFu;
  if (length > in.size - in.pos) length = in.size - in.pos;
  const uint8_t* packet = in.data + in.pos;
  in.pos += length;
  Deliver((h & 0x8000u) != 0, packet, length);
  return true;
}

// ---- What the module injects -----------------------------------------------------

// A varint of the body header; false when it runs past the end.
bool Varint(const uint8_t* p, int32_t length, int32_t& pos, uint32_t& out) {
  uint64_t v = 0;
  for (int shift = 0; pos < length && shift < 35; shift += 7) {
    const uint8_t b = p[pos++];
    v |= uint64_t{b & 0x7Fu} << shift;
    if (!(b & 0x80)) {
      out = static_cast<uint32_t>(v);
      return v <= 0xFFFFFFFFu;
    }
  }
  return false;
}

// Every injected packet must be well formed: the body header's byte count and
// element count match what follows, every element decodes, and building the
// records again gives the same bytes.
int32_t FENWATCH_STDCALL Inject(const uint8_t* packet, int32_t length) {
  Check(packet != nullptr && length >= static_cast<int32_t>(codec::kHeaderSize) + 3,
        "injected packet too short");
  int32_t pos = codec::kHeaderSize;
  uint32_t bytes = 0, count = 0;
  Check(Varint(packet, length, pos, bytes) && Varint(packet, length, pos, count) && pos < length,
        "injected body header malformed");
  Check(packet[pos++] == 0, "injected reserved byte not 0");
  Check(bytes == static_cast<uint32_t>(length - pos), "injected byte count wrong");

  codec::DecodedPacket decoded;
  codec::DecodePacket(decoded, packet, length, codec::kAllElements);
  Check(codec::ElementCount(decoded) == count, "injected element count wrong");
  for (const PacketElement& e : decoded.elements) {
    Check(e.type >= 1 && e.type <= 7, "injected element of unknown type");
  }
  const uint32_t opcode = decoded.opcode;
  Check((opcode == 0x5273 && count == 2) || (opcode == 0xA906 && (count == 8 || count == 4)) ||
            (opcode == 0x9090 && count == 5),
        "injected packet of an unexpected kind");
  if (opcode == 0x5273) {
    codec::TextRef sender{}, text{};
    Check(codec::StringValue(decoded.elements[0], sender) &&
              codec::StringValue(decoded.elements[1], text),
          "chat line without its two texts");
    Check(sender.length == 9 && std::memcmp(sender.text, u"<SYSTEM>", 9 * 2) == 0,
          "chat line not from <SYSTEM>");
  }

  std::unique_ptr<uint8_t[]> again;
  const codec::DecodedPacket scratch;
  const int32_t rebuilt = codec::BuildPacket(scratch, again, decoded.opcode, decoded.id,
                                             decoded.elements.data(), static_cast<int32_t>(count));
  Check(rebuilt == length && std::memcmp(again.get(), packet, static_cast<size_t>(length)) == 0,
        "injected packet does not survive decode and build");

  // A host that calls back from in here: the next packet of the input.
  if (g_input.reenter) DeliverNext();
  return 0;
}

// ---- What the module hands the host's logger -----------------------------------

// The texts since the last settings packet given at the outermost level, and
// the settings packets given since then. A settings packet given from inside a
// call out (re-entering) is queued by the module and read once the outer call
// is done, so the reloads of several of them may follow one another before the
// next outermost packet: each may say each message once.
std::vector<std::string> g_hostLog;
size_t g_reloadsSinceClear = 0;
int g_depth = 0;  // calls into the module in progress

void CheckHostLog(const char* text) {
  Check(text != nullptr, "host logger given null");
  constexpr std::string_view kPrefix = "mod_fenwatch : ";
  const std::string_view line(text, strnlen(text, 256));
  Check(line.size() < 256 && line.substr(0, kPrefix.size()) == kPrefix && line.back() == '\n',
        "host logger given a text that is no message of the module");
  const auto said = static_cast<size_t>(std::count(g_hostLog.begin(), g_hostLog.end(), line));
  Check(said < std::max<size_t>(g_reloadsSinceClear, 1),
        "host logger given the same message twice in one session");
  g_hostLog.emplace_back(line);
}

// ---- Driving the module --------------------------------------------------------

// Called inside the catch block of an entry point: only a packet with too few
// elements for its handler, or with no number where its handler reads one, is
// expected there (the codec throws the same exception for both).
void OnContainedFailure() {
  try {
    throw;
  } catch (const std::out_of_range& e) {
    // The codec's own exception; any other out_of_range is a fault.
    if (std::strcmp(e.what(), "invalid vector<T> subscript") != 0) {
      std::fprintf(stderr, "fuzz_module: unexpected out_of_range: %s\n", e.what());
      std::abort();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_module: exception from a packet: %s\n", e.what());
    std::abort();
  } catch (...) {
    Fail("unknown exception from a packet");
  }
}

void Deliver(bool sent, const uint8_t* data, size_t size) {
  if (!sent && size >= 4 && codec::PacketOpcode(data) == kSettingsOpcode) {
    if (g_depth == 0) {
      g_hostLog.clear();
      g_reloadsSinceClear = 0;
    }
    ++g_reloadsSinceClear;
    if (size > codec::kHeaderSize) {
      WriteEarlierCapture(data[codec::kHeaderSize]);
      WriteSettings(data[codec::kHeaderSize]);
    }
  }
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
  if (size > 0) std::memcpy(exact.get(), data, size);
  const auto length = static_cast<int32_t>(size);
  ++g_depth;
  if (sent) {
    Check(SendHook(exact.get(), length) == length, "SendHook changed the length");
  } else {
    Check(RecvHook(exact.get(), length) == length, "RecvHook changed the length");
  }
  --g_depth;
}

void Receive(const uint8_t* data, size_t size) { Deliver(false, data, size); }

// Character info and confirmation for kOwnId, written once.
void LogIn() {
  static const std::vector<fenwatch_wire::Bytes> packets = {
      fenwatch_wire::CharacterInfoPacket(kOwnId), fenwatch_wire::CharacterConfirmPacket(kOwnId)};
  for (const fenwatch_wire::Bytes& packet : packets) Receive(packet.data(), packet.size());
}

// What must hold between any two packets.
void CheckState() {
  const codec::DecodedPacket& shared = codec::SharedDecodedPacket();
  Check(shared.elements.empty() && shared.opcode == 0 && shared.id == 0,
        "shared decoded packet not cleared after a handler");
  const std::vector<watch::TrackedBoss>& bosses = watch::TrackedBosses();
  for (size_t i = 0; i < bosses.size(); ++i) {
    Check(watch::IsMonsterId(bosses[i].id), "tracked entry is not a monster");
    Check(!bosses[i].name.empty() && bosses[i].name.back() == 0, "tracked name without terminator");
    for (size_t j = i + 1; j < bosses.size(); ++j) {
      Check(bosses[i].id != bosses[j].id, "two tracked entries share an id");
    }
  }
  Check(std::strlen(session::LogTag()) < static_cast<size_t>(session::kLogTagCapacity),
        "log tag overruns its buffer");
}

void ReadSettings(uint8_t choice) {
  WriteSettings(choice);
  const fenwatch_wire::Bytes settings = fenwatch_wire::Packet(kSettingsOpcode, 0, {});
  Receive(settings.data(), settings.size());
}

}  // namespace

// AddressSanitizer's checks stay as they are; three of its settings cost more
// than the module's own work on every packet: filling each new block with a
// pattern (a packet copy is up to 32 KiB), recording 30 frames of stack at every
// allocation and release (a report still shows 12 frames), and a quarantine of
// 256 MiB of freed blocks, which makes nearly every allocation touch fresh pages.
// 16 MiB still holds every block freed during hundreds of inputs, far more than
// one input frees, so a use after free within an input or the next ones is caught.
extern "C" const char* __asan_default_options() {
  return "max_malloc_fill_size=0:malloc_context_size=12:quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterFolder();
  host::ResetModuleState();
  host::ObserveContainedFailures(&OnContainedFailure);
  void* const logger = dlopen(FENWATCH_LOGGER_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  if (logger == nullptr) {
    std::fprintf(stderr, "fuzz_module: cannot load the host logger: %s\n", dlerror());
    std::abort();
  }
  using SetSink = void (*)(void (*)(const char*));
  const auto setSink = reinterpret_cast<SetSink>(dlsym(logger, "FenwatchReplaySetLogSink"));
  if (setSink == nullptr) Fail("the host logger lacks FenwatchReplaySetLogSink");
  setSink(&CheckHostLog);
  Initialize(0, 0, &Inject);
  ReadSettings(0);
  Check(session::LightsEnabled() && session::AnnouncementLog() != nullptr &&
            capture::CaptureRecording() &&
            session::CurrentSettings().questBoss != 0 && session::CurrentSettings().mark != 0 &&
            session::CurrentSettings().extraBossNames.count == 3 &&
            session::CurrentSettings().ignoreBossRaces.count == 2,
        "settings not read");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;

  // Load-time state, the host link apart.
  session::ResetCharacterState();
  watch::ClearTrackedBosses();
  position::ResetPosition();
  // The files are emptied while closed; the settings packet opens them again.
  session::ResetSettings();
  capture::ResetCapture();
  if (truncate("telop.txt", 0) != 0) Fail("cannot empty the log");
  std::ofstream("capture.txt", std::ios::binary | std::ios::trunc);
  std::error_code ignored;
  std::filesystem::remove_all("capture.txt.old", ignored);  // a file or a folder
  g_hostLog.clear();
  g_reloadsSinceClear = 0;
  if ((data[0] & 0x20) == 0) ReadSettings(data[0] & 0x1F);

  g_input = InputCursor{};
  if ((data[0] & 0x80) != 0) LogIn();
  CheckState();

  g_input = InputCursor{data, size, 1, (data[0] & 0x40) != 0};
  while (DeliverNext()) CheckState();
  g_input = InputCursor{};
  return 0;
}
