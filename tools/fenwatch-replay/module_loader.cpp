// Loading the module and the logger library through the system layer, and
// checking that the module has its four exports.
#include "module_loader.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "common.h"

namespace replay {

bool LoadModule(const std::string& path, Module& module, LoadError& error) {
  std::string reason;
  void* library = LoadLibraryAt(path, reason);
  if (library == nullptr) {
    error.message = "cannot load module " + path + ": " + reason;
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
    error.message = "cannot use module " + path + ": it does not export " + missing;
    return false;
  }
  return true;
}

bool LoadLogger(const std::string& path, LogSinkFn sink, LoadError& error) {
  std::string reason;
  void* library = LoadLibraryAt(path, reason);
  if (library == nullptr) {
    error.message = "cannot load logger " + path + ": " + reason;
    return false;
  }
  auto setSink = reinterpret_cast<SetLogSinkFn>(FindExport(library, kSetLogSinkExport));
  if (setSink == nullptr || FindExport(library, "WriteLog") == nullptr) {
    error.message = "logger " + path + " lacks WriteLog or " + kSetLogSinkExport +
                    " (under Wine, is WINEDLLOVERRIDES=dinput8=n set?)";
    return false;
  }
  setSink(sink);
  return true;
}

bool IsLibraryFile(const std::string& path) {
  // Only a regular file is opened: a pipe or a device could keep it waiting.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(PathFromUtf8(path), ec)) return false;
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  char head[4] = {};
  in.read(head, sizeof head);
  if (in.gcount() < 2) return false;
  if (head[0] == 'M' && head[1] == 'Z') return true;
  return in.gcount() == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

}  // namespace replay
