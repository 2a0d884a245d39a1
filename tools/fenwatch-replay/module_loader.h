// Loading the module and the logger library by path, and finding their exports.
#pragma once

#include <string>

#include "system.h"

namespace replay {

struct Module {
  void* initialize = nullptr;
  void* terminate = nullptr;
  void* sendHook = nullptr;
  void* recvHook = nullptr;
  void* setDecisionSink = nullptr;  // null: a module that reports no decisions
};

// A load failure: the message for stderr.
struct LoadError {
  std::string message;
};

// Loads the module at `path` and finds its four exports, and the one for tools
// when it has it.
bool LoadModule(const std::string& path, Module& module, LoadError& error);

// Loads the logger library at `path` (a dinput8.dll) and hands it `sink`.
bool LoadLogger(const std::string& path, LogSinkFn sink, LoadError& error);

// True when the file at `path` starts like a library (ELF or PE): a module
// given where the script should be.
bool IsLibraryFile(const std::string& path);

// Which kind of library the file at `path` starts like (PE or ELF); kNone for
// anything else, also a file that is not regular.
LibraryKind KindOfLibrary(const std::string& path);

}  // namespace replay
