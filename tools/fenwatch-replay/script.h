// Packet scripts: the text form of what the host does to the module, one step a
// line, parsed and encoded up front so that a mistake stops the run before the
// module is loaded. The format is in kUsage in main.cpp (printed by --help).
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
};

struct Expectation {
  EffectKind kind = EffectKind::kInject;
  int line = 0;       // in the script
  std::string file;   // the script file the line is in, as opened
  std::string bytes;  // kInject: the packet; kLog, kHostLog: the text, UTF-8 as written
};

struct Step {
  StepKind kind = StepKind::kEcho;
  int line = 0;             // in the script; 0 for implicit steps
  std::string file;         // the script file the line is in, as opened
  bool nullInject = false;  // Initialize: pass no callback
  bool send = false;        // Packet: SendHook, else RecvHook
  Bytes bytes;              // Packet: exactly what the hook is given
  std::string text;         // Echo
  std::string settingsFile;  // Settings: the bytes of the file
  std::vector<Expectation> expected;  // the step's `expect` lines, in order
  bool cutByLimit = false;  // a capture's limit line follows: `expected` may be cut short
};

// How the line starts with which a capture that reached its size limit ends.
inline constexpr std::string_view kCaptureLimitLine = "# capture limit of ";
// How the line starts that follows where a capture's write failed (a full disk):
// what the step before it did is in the capture only in part.
inline constexpr std::string_view kCaptureCutLine = "# capture cut: ";

struct ScriptError {
  std::string file;  // the script file with the mistake, as opened
  int line = 0;      // 0: the file itself could not be read
  int column = 0;
  std::string message;  // "expected ..." or "cannot read PATH: reason"
};

// Reads the whole file at `path` (UTF-8) into `out`. False with the system's
// reason in `reason` when it cannot.
bool ReadWholeFile(const std::string& path, std::string& out, std::string& reason);

// Reads and parses the script at `path`, and the scripts it includes
// (`include PATH`, relative to the including script's folder). Adds the
// implicit steps: Initialize first unless the scripts have `initialize` or
// `noinit`, Terminate last unless they have `terminate`. False with `error` set
// at the first mistake.
bool LoadScript(const std::string& path, std::vector<Step>& steps, ScriptError& error);

}  // namespace replay
