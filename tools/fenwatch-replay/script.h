// Packet scripts: the text form of what the host does to the module, one step a
// line, parsed and encoded up front so that a mistake stops the run before the
// module is loaded. The format is in kUsage in main.cpp (printed by --help).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/notices.h"
#include "protocol/settings_keys.h"
#include "wire.h"

namespace replay {

enum class StepKind {
  kInitialize,  // Initialize(0, 0, inject)
  kTerminate,   // Terminate()
  kPacket,      // RecvHook or SendHook
  kEcho,        // a line of text in the output
  kSettings,    // write ./mod/mod_fenwatch.ini
};

// What a capture says the module did during a step (`expect` lines); compared
// with what this build does under --check, and ignored otherwise.
enum class EffectKind {
  kInject,   // a packet given to InjectMessage
  kLog,      // a line appended to the announcement log
  kHostLog,  // a text given to the host's WriteLog
  kSound,    // a sound the module started: its file's name, or "1"
};

struct Expectation {
  EffectKind kind = EffectKind::kInject;
  int line = 0;       // in the script
  std::string file;   // the script file the line is in, as opened
  std::string bytes;  // kInject: the packet; kLog, kHostLog, kSound: the text, UTF-8 as written
};

// A sound file that a `settings` line names.
struct SoundFile {
  std::string key;   // BossSound or NewsSound
  std::string name;  // a name inside the game folder, either separator
};

struct Step {
  StepKind kind = StepKind::kEcho;
  int line = 0;             // in the script; 0 for implicit steps
  std::string file;         // the script file the line is in, as opened
  bool nullInject = false;  // Initialize: pass no callback
  bool send = false;        // Packet: SendHook, else RecvHook
  Bytes bytes;              // Packet: exactly what the hook is given
  std::string text;         // Echo
  bool toolNote = false;    // Echo: a note of the tool's on the line before, which
                            // --check shows too
  std::string settingsFile;  // Settings: the bytes of the file
  std::string logFolder;     // Settings: the folder its LogFile is in, "/" between
                             // names; empty for the game folder itself
  std::vector<SoundFile> soundFiles;  // Settings: the sound files it names
  std::vector<Expectation> expected;  // the step's `expect` lines, in order
  bool cutShort = false;  // the capture holds this step only in part (its limit
                          // line, a last line cut short, or the line after a
                          // failed write follows): `expected` may lack some
  int gapLine = 0;  // the capture's line of the last gap before this step (packets
                    // missing from it), or of one right after a step cut short;
                    // 0: none, so a difference here is this build's
  bool lastOfCapture = false;  // the last step of a capture under --check, which
                               // may have been copied before all its effects were
  std::string capturedTime;  // Packet: "hh:mm:ss" of the capture's time line right
                             // before it; empty when it has none
};

// How the line starts with which a capture that reached its size limit ends.
inline constexpr std::string_view kCaptureLimitLine =
    std::string_view(protocol::kCaptureLimitLine)
        .substr(0, std::string_view(protocol::kCaptureLimitLine).find('%'));
// How the line starts that follows where a capture's write failed (a full disk):
// what the step before it did is in the capture only in part.
inline constexpr std::string_view kCaptureCutLine =
    std::string_view(protocol::kCaptureCutLine)
        .substr(0, std::string_view(protocol::kCaptureCutLine).find(':') + 2);

// How the line starts that stands where packets acted on are missing from a
// capture (a gap); and the line written where the session before ended inside
// its last line. Older modules said the same with the cut line above, with a
// comment ending in kCaptureOldTooLarge, and with kCaptureOldNotKept.
inline constexpr std::string_view kCaptureGapLine =
    std::string_view(protocol::kCaptureGapLine)
        .substr(0, std::string_view(protocol::kCaptureGapLine).find('%'));
inline constexpr std::string_view kCaptureSessionCutLine = protocol::kCaptureSessionCutLine;
inline constexpr std::string_view kCaptureOldTooLarge = ": not recorded, more than the room left";
inline constexpr std::string_view kCaptureOldNotKept = "# earlier packets not kept: ";

// What a run may make of `settings` lines: so many different LogFile names
// (each a file the module makes), and values of so many bytes (four times the
// most the module reads of a boss list, in UTF-8 bytes).
inline constexpr size_t kMostLogFiles = 64;
// Received settings packets a run may hold: each makes the module and the tool
// read the settings file, so that this many of the largest take well under a
// minute; a game session receives one at each login and change of map.
inline constexpr size_t kMostSettingsPackets = 5000;
inline constexpr size_t kMostValueBytes = 4 * size_t{protocol::kBossListTextUnits};

struct ScriptError {
  std::string file;  // the script file with the mistake, as opened
  int line = 0;      // 0: the file itself could not be read
  int column = 0;
  std::string message;  // "expected ..." or "cannot read PATH: reason"
};

// The most a script file may hold: four times what a capture grows to by
// default (CaptureLimit), so that any capture made with a sane limit is read.
inline constexpr size_t kMaxScriptBytes = size_t{64} << 20;

// What one run may read, so that no script (included ones counted in) makes
// the tool read, allocate or work without end.
struct ScriptLimits {
  size_t fileBytes = kMaxScriptBytes;          // each file
  size_t totalBytes = 2 * kMaxScriptBytes;     // all files, each include counted anew
  size_t includes = 1000;                      // `include` lines followed
  size_t items = 500'000;                      // steps and `expect` lines
};

// Reads a file for the loader (as ReadRegularFile does, which it is unless a
// test gives another).
using ReadFileFn = bool (*)(const std::string& path, size_t maxBytes, std::string& out,
                            std::string& reason);

struct LoadOptions {
  // A capture under --check: a last line without its line end (the file of
  // the command line only) was cut short while it was written. It is left out,
  // and the step before it may lack some of its effects.
  bool cutLastLine = false;
  ScriptLimits limits;
  ReadFileFn read = nullptr;
};

// What a script holds, for --check, which wants a capture.
struct ScriptSummary {
  size_t packets = 0;       // recv and send steps
  size_t settings = 0;      // `settings` lines
  size_t expectations = 0;  // `expect` lines
  int cutLine = 0;          // the line left out as cut short; 0: none
  // The module versions the capture's first lines name (one per session the
  // capture holds), each once, in order; at most kMostVersionsKept.
  std::vector<std::string> captureVersions;
  bool moreVersions = false;  // more were named than are kept
};
inline constexpr size_t kMostVersionsKept = 4;

// Reads and parses the script at `path`, and the scripts it includes
// (`include PATH`, relative to the including script's folder). Adds the
// implicit steps: Initialize first unless the scripts have `initialize` or
// `noinit`, Terminate last unless they have `terminate`. False with `error` set
// at the first mistake, or when a limit is reached.
bool LoadScript(const std::string& path, std::vector<Step>& steps, ScriptError& error,
                const LoadOptions& options = {}, ScriptSummary* summary = nullptr);

}  // namespace replay
