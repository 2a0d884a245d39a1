// A heap for the module's small, short-lived blocks: the buffer of each String
// and Bin a packet carries, each built packet, a tracked boss's name.
//
// The Windows C runtime's heap costs about 50 ns for a small block made and
// released (under Wine; about 7 ns for glibc's), which is more than the rest of
// decoding a packet. This heap keeps released blocks on a free list per size
// class and hands them out again: a few dozen instructions each way. It takes
// memory from the C runtime in 16 KiB slabs and keeps it, so it holds at most
// what the module had in use at its busiest, which is small: a packet's blocks
// live until the packet is handled. Blocks above 1 KiB go to the C runtime
// directly.
//
// When the module is unloaded, the slabs go back to the C runtime once the last
// small block is released (ReleaseWhenUnused).
//
// Like the rest of the module it takes no lock: the host calls the module on one
// thread, one packet at a time, and the module starts no threads. (A spin lock
// here cost more than the whole rest of a block's way in and out.)
//
// The Windows module routes its operator new and delete here
// (operator_new_win32.cpp); the Linux build keeps the system's allocator, which
// is fast already and which the sanitizers watch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class SmallBlockHeap {
 public:
  // The largest block size served from the size classes; larger ones go to the
  // C runtime.
  static constexpr size_t kLargestSmall = 1024;

  constexpr SmallBlockHeap() = default;
  SmallBlockHeap(const SmallBlockHeap&) = delete;
  SmallBlockHeap& operator=(const SmallBlockHeap&) = delete;

  // A block of at least `size` bytes (1 for 0), aligned as the C runtime's
  // malloc aligns, or null when no memory is left.
  void* Allocate(size_t size) noexcept;

  // Releases a block from Allocate; null is ignored.
  void Release(void* block) noexcept;

  // Bytes taken from the C runtime for slabs so far (for tests).
  size_t SlabBytes() const noexcept { return slabBytes_; }

  // Gives every slab back to the C runtime. Only when no block is in use: for
  // tests and short-lived heaps.
  void ReleaseAll() noexcept;

  // The module is being unloaded: the slabs go back to the C runtime as soon as
  // no small block is in use any more (now, or when the last one is released),
  // so that a library unloaded and loaded again leaves nothing behind. A block in
  // use that is never released keeps them: better kept than freed under it.
  void ReleaseWhenUnused() noexcept;

  // Small blocks handed out and not yet released (for tests).
  size_t BlocksInUse() const noexcept { return inUse_; }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr int kClasses = 6;  // 32, 64, 128, 256, 512 and 1024 bytes a block, header included

  bool Refill(int sizeClass) noexcept;

  FreeBlock* free_[kClasses] = {};
  void* slabs_ = nullptr;  // every slab, each starting with the address of the next
  size_t slabBytes_ = 0;
  size_t inUse_ = 0;        // small blocks handed out and not released
  bool unloading_ = false;  // ReleaseWhenUnused was called
};

}  // namespace platform
