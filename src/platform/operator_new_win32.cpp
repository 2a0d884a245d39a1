// The Windows module's operator new and delete: every form the module's code
// uses goes to the small-block heap (small_block_heap.h), which makes and releases
// a packet's buffers several times faster than the C runtime's heap. The C++
// runtime is linked into the module, so these replace its operators for the
// module's own code only; the game's are untouched.
//
// The over-aligned forms (align_val_t) are left to the C++ runtime, which pairs
// them with its own delete.
#include <cstdlib>
#include <new>

#include "platform/small_block_heap.h"

// The C++ runtime's own release of what it keeps for the life of the process.
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

// Constant-initialised: ready before any constructor of the module runs, and
// never destroyed, so that blocks released during unloading still find it.
constinit platform::SmallBlockHeap g_heap;

// At unload the module gives back what it took from the C runtime's heap, which
// outlives it, so that a host that reloads its modules does not see the game's
// memory grow with each load:
// - the slabs, once the static objects that hold blocks have released them (the
//   heap itself waits for the last block in use);
// - the C++ runtime's reserve for throwing exceptions when memory is short,
//   which it allocates at load and otherwise never frees (19 KB a load).
void ReleaseMemoryAtUnload() {
  g_heap.ReleaseWhenUnused();
  __gnu_cxx::__freeres();
}

// Registered before any static object of the module is constructed (priority 101
// comes before the default), so that it runs after their destructors.
__attribute__((constructor(101))) void RegisterMemoryRelease() {
  std::atexit(&ReleaseMemoryAtUnload);
}

void* AllocateOrThrow(std::size_t size) {
  void* block = g_heap.Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return g_heap.Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return g_heap.Allocate(size);
}

void operator delete(void* block) noexcept { g_heap.Release(block); }
void operator delete[](void* block) noexcept { g_heap.Release(block); }
void operator delete(void* block, std::size_t) noexcept { g_heap.Release(block); }
void operator delete[](void* block, std::size_t) noexcept { g_heap.Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { g_heap.Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { g_heap.Release(block); }
