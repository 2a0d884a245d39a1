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
};

struct Step {
  StepKind kind = StepKind::kEcho;
  int line = 0;             // in the script; 0 for implicit steps
  bool nullInject = false;  // Initialize: pass no callback
  bool send = false;        // Packet: SendHook, else RecvHook
  Bytes bytes;              // Packet: exactly what the hook is given
  std::string text;         // Echo
};

struct ScriptError {
  int line = 0;
  int column = 0;
  std::string message;
};

// Parses a whole script. Adds the implicit steps: Initialize first unless the
// script has `initialize` or `noinit`, Terminate last unless it has `terminate`.
// False with `error` set at the first mistake.
bool ParseScript(std::string_view text, std::vector<Step>& steps, ScriptError& error);

}  // namespace replay
