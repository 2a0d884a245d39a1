// Counts every heap allocation of the test program: the global operator new (all
// forms) and, underneath it, malloc, calloc and realloc themselves, which are
// replaced here and forward to the C library's own allocator. A C++ allocation is
// counted in both; an allocation by C code (the C library, iconv, stdio) only in
// the second.
#include "allocation_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
}

namespace fenwatch_perf {
AllocationCounts g_counts{};
uint64_t g_failNewAt = 0;
}  // namespace fenwatch_perf

using fenwatch_perf::g_counts;
using fenwatch_perf::g_failNewAt;

extern "C" {

void* malloc(size_t size) {
  ++g_counts.mallocs;
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  ++g_counts.mallocs;
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
  if (pointer == nullptr) ++g_counts.mallocs;  // a new block, as malloc
  return __libc_realloc(pointer, size);
}

void free(void* pointer) {
  if (pointer != nullptr) ++g_counts.frees;
  __libc_free(pointer);
}

}  // extern "C"

namespace {

void* CountedNew(size_t size) {
  if (g_failNewAt != 0 && g_counts.news + 1 == g_failNewAt) {
    g_failNewAt = 0;
    throw std::bad_alloc();
  }
  ++g_counts.news;
  if (size == 0) size = 1;
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void CountedDelete(void* block) {
  if (block != nullptr) ++g_counts.deletes;
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return CountedNew(size); }
void* operator new[](size_t size) { return CountedNew(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedNew(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedNew(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept { CountedDelete(block); }
void operator delete[](void* block) noexcept { CountedDelete(block); }
void operator delete(void* block, size_t) noexcept { CountedDelete(block); }
void operator delete[](void* block, size_t) noexcept { CountedDelete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { CountedDelete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { CountedDelete(block); }
