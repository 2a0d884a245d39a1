// The DLL loaded and unloaded again and again, as a host does that reloads its
// modules, each time with a session's worth of packets and without Terminate:
// neither the C runtime's heap (the module's small-block heap takes its slabs
// from it) may grow with the number of loads, and the log must be closed by each
// unload.
//
//   fenwatch_unload_probe MODULE
//
// Exit status 0 when nothing grows, 1 when something does, 2 when the module
// cannot be loaded.
#include <malloc.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using HookFn = int32_t(__stdcall*)(const uint8_t*, int32_t);
using InitializeFn = int32_t(__stdcall*)(uint32_t, uint32_t, HookFn);

int32_t __stdcall Ignore(const uint8_t*, int32_t length) { return length; }

// Bytes in use in the C runtime's heap.
size_t HeapInUse() {
  _HEAPINFO entry{};
  size_t used = 0;
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) used += entry._size;
  }
  return used;
}

// Settings, the own character, and a boss that comes into view: the module
// allocates (a tracked name, the record list, the log) and keeps some of it.
const std::vector<std::vector<uint8_t>>& Session() {
  static const std::vector<std::vector<uint8_t>> packets = {
      {0, 0, 0, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0x4E, 0x33, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 1, 0},  // watching on
      // 0x520C: Long id, then 18 more elements; a String name at 2, race 300002 at 5.
      {0, 0, 0x52, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 19, 0,
       4, 0, 0x10, 0xF0, 0, 0, 0, 0, 1,  1, 0,  6, 0, 5, 'B', 'o', 's', 's', 0,
       1, 0,  1, 0,  3, 0, 4, 0x93, 0xE2,  1, 0,  1, 0,  1, 0,  1, 0,  1, 8,
       1, 0,  1, 0,  1, 0,  1, 0,  1, 0,  3, 0, 0, 0, 3,  3, 0, 0, 3, 0xE8,
       3, 0, 0, 0, 0},
  };
  return packets;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fenwatch_unload_probe MODULE\n");
    return 2;
  }
  const std::string module = std::filesystem::absolute(argv[1]).string();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("fenwatch-unload-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder / "mod");
  std::ofstream(folder / "mod" / "mod_fenwatch.ini") << "[FenWatch]\nLightNum=3\n";
  std::filesystem::current_path(folder);

  bool logLeftOpen = false;
  auto loadOnce = [&]() -> bool {
    HMODULE library = LoadLibraryA(module.c_str());
    if (library == nullptr) return false;
    auto initialize =
        reinterpret_cast<InitializeFn>(reinterpret_cast<void*>(GetProcAddress(library, "Initialize")));
    auto recvHook =
        reinterpret_cast<HookFn>(reinterpret_cast<void*>(GetProcAddress(library, "RecvHook")));
    if (initialize == nullptr || recvHook == nullptr) return false;
    initialize(0, 0, &Ignore);
    for (const auto& packet : Session()) {
      recvHook(packet.data(), static_cast<int32_t>(packet.size()));
    }
    FreeLibrary(library);  // without Terminate
    // The log was opened without leave to delete it: only a closed log goes.
    if (!DeleteFileA("telop.txt")) logLeftOpen = true;
    return true;
  };

  // The first loads may leave what the C runtime keeps once (its own tables).
  for (int i = 0; i < 3; ++i) {
    if (!loadOnce()) {
      std::fprintf(stderr, "cannot load %s (error %lu)\n", module.c_str(), GetLastError());
      return 2;
    }
  }
  const size_t heapBefore = HeapInUse();
  constexpr int kLoads = 40;
  for (int i = 0; i < kLoads; ++i) loadOnce();
  const size_t heapAfter = HeapInUse();

  std::filesystem::current_path(folder.parent_path());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);

  std::printf("%d loads: heap in use %zu -> %zu bytes\n", kLoads, heapBefore, heapAfter);
  // A module that kept its slabs (16 KiB) or the C++ runtime's exception reserve
  // (19 KiB) would grow the heap by that much a load. What the toolchain's
  // start-up code keeps of its own (a few hundred bytes a load) is let pass.
  const bool heapGrew = heapAfter > heapBefore + kLoads * size_t{1024};
  if (heapGrew) std::printf("FAILED: the heap grows with the loads\n");
  if (logLeftOpen) std::printf("FAILED: the log is left open after an unload\n");
  return heapGrew || logLeftOpen ? 1 : 0;
}
