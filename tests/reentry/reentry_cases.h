// Hosts that call the module again from inside its calls out: the cases, and a
// runner that plays each of them through any copy of the module's four entry
// points (linked in, or a loaded .so or DLL).
//
// Each case is played twice from the load-time state: once plainly (set-up, the
// outer call, then the nested call after it), once with the nested call made
// from inside the outer call's first call out to the host (InjectMessage or
// WriteLog), and once more with it made at every call out of the outer call.
// What the module does (every packet it injects, every host log message, the
// log file, the results of Initialize and Terminate) must be the same in all
// runs: a nested call changes nothing of what the outer one does, and its own
// effects follow.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#define REENTRY_STDCALL __stdcall
#define REENTRY_CDECL __cdecl
#else
#define REENTRY_STDCALL
#define REENTRY_CDECL
#endif

namespace reentry {

using InjectFn = int32_t(REENTRY_STDCALL*)(const uint8_t* packet, int32_t length);
using InitializeFn = int32_t(REENTRY_STDCALL*)(uint32_t, uint32_t, InjectFn);
using TerminateFn = int32_t(REENTRY_STDCALL*)();
using HookFn = int32_t(REENTRY_STDCALL*)(const uint8_t* packet, int32_t length);
using LogSink = void(REENTRY_CDECL*)(const char* text);

// The module's four exports.
struct ModuleCalls {
  InitializeFn initialize;
  TerminateFn terminate;
  HookFn sendHook;
  HookFn recvHook;
};

// Supplies the module in its load-time state for each run (a reset, or a fresh
// load), and ends a run (an unload). The current folder is the run's game folder
// when Fresh is called.
struct ModuleSource {
  std::function<ModuleCalls()> fresh;
  std::function<void()> done;
};

struct Outcome {
  std::string name;
  bool passed;
  std::string detail;  // what differed, when not passed
};

// Plays every case. `setLogSink` routes the host logger's texts (WriteLog of the
// logger library the module finds) to the given sink.
std::vector<Outcome> RunAllCases(const ModuleSource& module, void (*setLogSink)(LogSink));

}  // namespace reentry
