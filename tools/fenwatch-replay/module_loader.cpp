// Loading the module and the logger library through the system layer, and
// checking that the module has its four exports.
#include "module_loader.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "common.h"

namespace replay {

namespace {

// A module for the other system: which tool loads it, in place of the
// loader's puzzling reason.
std::string OtherSystemReason(LibraryKind kind) {
  if (kind == LibraryKind::kWindows) {
    return "it is a Windows module (a DLL): the Windows tool fenwatch-replay.exe loads it, "
           "under Wine here (scripts/wine-run "
           "build/windows/tools/fenwatch-replay/fenwatch-replay.exe MODULE SCRIPT)";
  }
  return "it is a Linux module (a .so): the Linux tool fenwatch-replay loads it "
         "(build/demo/linux/tools/fenwatch-replay/fenwatch-replay MODULE SCRIPT after "
         "scripts/demo, build/linux/... after a build of the linux preset)";
}

}  // namespace

bool LoadModule(const std::string& path, Module& module, LoadError& error) {
  const LibraryKind kind = KindOfLibrary(path);
  if (kind != LibraryKind::kNone && kind != kOwnLibraryKind) {
    error.message = "cannot load module " + path + ": " + OtherSystemReason(kind);
    return false;
  }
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
  // Not the host's: an older module has none and tells nothing of its decisions.
  module.setDecisionSink = FindExport(library, "SetDecisionSink");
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

LibraryKind KindOfLibrary(const std::string& path) {
  // Only a regular file is opened: a pipe or a device could keep it waiting.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(PathFromUtf8(path), ec)) return LibraryKind::kNone;
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  char head[4] = {};
  in.read(head, sizeof head);
  if (in.gcount() >= 2 && head[0] == 'M' && head[1] == 'Z') return LibraryKind::kWindows;
  if (in.gcount() == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
    return LibraryKind::kLinux;
  }
  return LibraryKind::kNone;
}

bool IsLibraryFile(const std::string& path) { return KindOfLibrary(path) != LibraryKind::kNone; }

}  // namespace replay
