// A host that calls the module again from inside its calls out: loads the
// module by path afresh for every run (so each starts from the load-time state,
// and each unload is one without Terminate's help when a case closed nothing),
// plays the re-entrant cases and prints one line per case.
//
//   fenwatch_reentry_host MODULE LOGGER
//
// LOGGER is a library named dinput8.dll that exports WriteLog and
// FenwatchReplaySetLogSink (the replay tool's). Exit status 0 when every case
// passes, 1 when one fails, 2 when something cannot be loaded.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "loaded_library.h"
#include "reentry_cases.h"

namespace {

using fenwatch_host::FindExport;
using fenwatch_host::Library;
using fenwatch_host::LoadError;
using fenwatch_host::LoadLibraryAt;
using fenwatch_host::UnloadLibrary;

void (*g_setSink)(reentry::LogSink) = nullptr;
void SetSink(reentry::LogSink sink) { g_setSink(sink); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fenwatch_reentry_host MODULE LOGGER\n");
    return 2;
  }
  // Absolute: each run works in a game folder of its own.
  const std::string modulePath = std::filesystem::absolute(argv[1]).string();
  const std::string loggerPath = std::filesystem::absolute(argv[2]).string();
  Library logger = LoadLibraryAt(loggerPath);
  if (logger == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", loggerPath.c_str(), LoadError().c_str());
    return 2;
  }
  g_setSink = reinterpret_cast<void (*)(reentry::LogSink)>(FindExport(logger, "FenwatchReplaySetLogSink"));
  if (g_setSink == nullptr) {
    std::fprintf(stderr, "%s has no FenwatchReplaySetLogSink\n", loggerPath.c_str());
    return 2;
  }

  Library module = nullptr;
  reentry::ModuleSource source;
  source.fresh = [&] {
    module = LoadLibraryAt(modulePath);
    if (module == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", modulePath.c_str(), LoadError().c_str());
      std::exit(2);
    }
    reentry::ModuleCalls calls{};
    calls.initialize = reinterpret_cast<reentry::InitializeFn>(FindExport(module, "Initialize"));
    calls.terminate = reinterpret_cast<reentry::TerminateFn>(FindExport(module, "Terminate"));
    calls.sendHook = reinterpret_cast<reentry::HookFn>(FindExport(module, "SendHook"));
    calls.recvHook = reinterpret_cast<reentry::HookFn>(FindExport(module, "RecvHook"));
    if (!calls.initialize || !calls.terminate || !calls.sendHook || !calls.recvHook) {
      std::fprintf(stderr, "%s lacks one of the four exports\n", modulePath.c_str());
      std::exit(2);
    }
    return calls;
  };
  source.done = [&] {
    UnloadLibrary(module);
    module = nullptr;
  };

  int failed = 0;
  for (const reentry::Outcome& outcome : reentry::RunAllCases(source, &SetSink)) {
    std::printf("%s  %s\n", outcome.passed ? "ok    " : "FAILED", outcome.name.c_str());
    if (!outcome.passed) {
      std::printf("%s\n", outcome.detail.c_str());
      ++failed;
    }
  }
  std::printf("%d failed\n", failed);
  UnloadLibrary(logger);
  return failed == 0 ? 0 : 1;
}
