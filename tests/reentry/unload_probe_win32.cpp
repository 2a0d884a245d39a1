// The DLL loaded and unloaded again and again, as a host does that reloads its
// modules, each time with a session's worth of packets and without Terminate:
// neither the C runtime's heap (the module's small-block heap takes its slabs
// from it) nor the process's handles (the log) may grow with the number of loads.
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

DWORD Handles() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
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

  auto loadOnce = [&]() -> bool {
    HMODULE library = LoadLibraryA(module.c_str());
    if (library == nullptr) return false;
    auto initialize = reinterpret_cast<InitializeFn>(GetProcAddress(library, "Initialize"));
    auto recvHook = reinterpret_cast<HookFn>(GetProcAddress(library, "RecvHook"));
    if (initialize == nullptr || recvHook == nullptr) return false;
    initialize(0, 0, &Ignore);
    for (const auto& packet : Session()) {
      recvHook(packet.data(), static_cast<int32_t>(packet.size()));
    }
    FreeLibrary(library);  // without Terminate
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
  const DWORD handlesBefore = Handles();
  constexpr int kLoads = 40;
  for (int i = 0; i < kLoads; ++i) loadOnce();
  const size_t heapAfter = HeapInUse();
  const DWORD handlesAfter = Handles();

  std::filesystem::current_path(folder.parent_path());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);

  std::printf("%d loads: heap in use %zu -> %zu bytes, handles %lu -> %lu\n", kLoads, heapBefore,
              heapAfter, handlesBefore, handlesAfter);
  // One slab is 16 KiB: a heap that kept its slabs grows by that much a load.
  const bool heapGrew = heapAfter > heapBefore + 8 * 1024;
  const bool handlesGrew = handlesAfter > handlesBefore;
  if (heapGrew) std::printf("FAILED: the heap grows with the loads\n");
  if (handlesGrew) std::printf("FAILED: handles are left open\n");
  return heapGrew || handlesGrew ? 1 : 0;
}
