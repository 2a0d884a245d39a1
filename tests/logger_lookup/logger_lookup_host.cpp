// A host that checks where the module finds the host logger: "WriteLog" of an
// already loaded dinput8.dll, failing that of an already loaded ws2_32.dll, and
// none when neither has it. Loads the module afresh for each step, in a game
// folder whose log file cannot be opened, so that the settings packet makes a
// module that found a logger say so through it once.
//
//   fenwatch_logger_lookup_host MODULE DINPUT8 WS2_32
//
// DINPUT8 and WS2_32 are the replay tool's logger library under the names
// dinput8.dll and ws2_32.dll: each exports WriteLog and FenwatchReplaySetLogSink
// and keeps its own sink. Prints one line per step. Exit status 0 when every
// step passes, 1 when one fails, 2 when something cannot be loaded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "loaded_library.h"
#include "platform/calling_convention.h"
#include "wire_writer.h"

namespace {

using fenwatch_host::FindExport;
using fenwatch_host::Library;
using fenwatch_host::LoadError;
using fenwatch_host::LoadLibraryAt;
using fenwatch_host::UnloadLibrary;

using InjectFn = int32_t(FENWATCH_STDCALL*)(const uint8_t* packet, int32_t length);
using InitializeFn = int32_t(FENWATCH_STDCALL*)(uint32_t, uint32_t, InjectFn);
using TerminateFn = int32_t(FENWATCH_STDCALL*)();
using HookFn = int32_t(FENWATCH_STDCALL*)(const uint8_t* packet, int32_t length);
using LogSink = void(FENWATCH_CDECL*)(const char* text);
using SetLogSinkFn = void(FENWATCH_CDECL*)(LogSink sink);

int32_t FENWATCH_STDCALL Inject(const uint8_t*, int32_t length) { return length; }

// How many texts each stand-in logger was given in the current step.
int g_heardByDinput8 = 0;
int g_heardByWs2_32 = 0;
void FENWATCH_CDECL HeardByDinput8(const char*) { ++g_heardByDinput8; }
void FENWATCH_CDECL HeardByWs2_32(const char*) { ++g_heardByWs2_32; }

Library LoadOrExit(const std::string& path) {
  Library library = LoadLibraryAt(path);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), LoadError().c_str());
    std::exit(2);
  }
  return library;
}

void* ExportOrExit(Library library, const std::string& path, const char* name) {
  void* found = FindExport(library, name);
  if (found == nullptr) {
    std::fprintf(stderr, "%s has no %s\n", path.c_str(), name);
    std::exit(2);
  }
  return found;
}

// Loads the logger at `path` and routes its texts to `sink`; it stays loaded.
void LoadLogger(const std::string& path, LogSink sink) {
  Library logger = LoadOrExit(path);
  reinterpret_cast<SetLogSinkFn>(ExportOrExit(logger, path, "FenwatchReplaySetLogSink"))(sink);
}

// Loads the module afresh, initialises it, hands it the settings packet and
// terminates it. Returns what Initialize answered.
int32_t PlayOneModule(const std::string& path) {
  Library module = LoadOrExit(path);
  auto initialize = reinterpret_cast<InitializeFn>(ExportOrExit(module, path, "Initialize"));
  auto recvHook = reinterpret_cast<HookFn>(ExportOrExit(module, path, "RecvHook"));
  auto terminate = reinterpret_cast<TerminateFn>(ExportOrExit(module, path, "Terminate"));
  g_heardByDinput8 = 0;
  g_heardByWs2_32 = 0;
  const int32_t initialized = initialize(0, 0, &Inject);
  const std::vector<uint8_t> settings = fenwatch_wire::SettingsPacket();
  recvHook(settings.data(), static_cast<int32_t>(settings.size()));
  terminate();
  UnloadLibrary(module);
  return initialized;
}

struct Expected {
  const char* step;
  int32_t initialized;
  int heardByDinput8;
  int heardByWs2_32;
};

bool Check(const Expected& e, int32_t initialized) {
  const bool passed = initialized == e.initialized && g_heardByDinput8 == e.heardByDinput8 &&
                      g_heardByWs2_32 == e.heardByWs2_32;
  std::printf("%s  %s: Initialize -> %d, texts to dinput8.dll %d, to ws2_32.dll %d\n",
              passed ? "ok    " : "FAILED", e.step, initialized, g_heardByDinput8,
              g_heardByWs2_32);
  return passed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fenwatch_logger_lookup_host MODULE DINPUT8 WS2_32\n");
    return 2;
  }
  // Absolute: the steps run in a game folder of their own.
  const std::string modulePath = std::filesystem::absolute(argv[1]).string();
  const std::string dinput8Path = std::filesystem::absolute(argv[2]).string();
  const std::string ws2_32Path = std::filesystem::absolute(argv[3]).string();

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("fenwatch-logger-lookup-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder / "mod");
  std::ofstream(folder / "mod" / "mod_fenwatch.ini", std::ios::binary)
      << "[FenWatch]\r\nLogFile=missing\\boss.txt\r\n";
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);

  bool passed = Check({"no logger loaded", 0, 0, 0}, PlayOneModule(modulePath));
  LoadLogger(ws2_32Path, &HeardByWs2_32);
  passed &= Check({"ws2_32.dll alone has WriteLog", 1, 0, 1}, PlayOneModule(modulePath));
  LoadLogger(dinput8Path, &HeardByDinput8);
  passed &= Check({"both have WriteLog: dinput8.dll first", 1, 1, 0}, PlayOneModule(modulePath));

  std::filesystem::current_path(previous);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return passed ? 0 : 1;
}
