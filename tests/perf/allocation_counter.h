// Allocation counts of the whole test program (see allocation_counter.cpp).
#pragma once

#include <cstdint>

namespace fenwatch_perf {

struct AllocationCounts {
  uint64_t news;     // operator new and new[], every form
  uint64_t deletes;  // operator delete and delete[] of a non-null block
  uint64_t mallocs;  // malloc, calloc, realloc of null: every block, C++ ones included
  uint64_t frees;    // free of a non-null block
};

extern AllocationCounts g_counts;

// When not 0, the operator new call that brings `news` to this count throws
// std::bad_alloc instead of allocating (and is not counted), then it resets to 0.
extern uint64_t g_failNewAt;

// The counts since `before`.
inline AllocationCounts Since(const AllocationCounts& before) {
  return AllocationCounts{g_counts.news - before.news, g_counts.deletes - before.deletes,
                          g_counts.mallocs - before.mallocs, g_counts.frees - before.frees};
}

}  // namespace fenwatch_perf
