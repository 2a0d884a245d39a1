// The small-block heap behind the Windows module's operator new: blocks never
// overlap, keep their contents, are as aligned as malloc's, and released blocks
// are used again instead of new slabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/small_block_heap.h"

namespace {

struct Live {
  unsigned char* block;
  size_t size;
  unsigned char fill;
};

void Fill(const Live& b) { std::memset(b.block, b.fill, b.size); }

bool Intact(const Live& b) {
  return std::all_of(b.block, b.block + b.size, [&](unsigned char c) { return c == b.fill; });
}

}  // namespace

// Sizes on both sides of every class boundary and of the large-block limit, each
// written with its own byte and checked after all the others were written.
TEST(SmallBlockHeap, BlocksHoldTheirBytesApart) {
  platform::SmallBlockHeap heap;
  std::vector<Live> live;
  const size_t sizes[] = {0,   1,   15,  16,  17,  47,  48,  49,  111, 112,  113,
                          239, 240, 241, 495, 496, 497, 1007, 1008, 1009, 5000};
  unsigned char fill = 1;
  for (int round = 0; round < 3; ++round) {
    for (const size_t size : sizes) {
      auto* block = static_cast<unsigned char*>(heap.Allocate(size));
      ASSERT_NE(block, nullptr) << size;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
      live.push_back(Live{block, std::max<size_t>(size, 1), fill++});
      Fill(live.back());
    }
  }
  for (const Live& b : live) EXPECT_TRUE(Intact(b)) << b.size;
  for (const Live& b : live) heap.Release(b.block);
  heap.Release(nullptr);
  EXPECT_EQ(heap.Allocate(SIZE_MAX), nullptr);  // no memory: null, as malloc
  heap.ReleaseAll();
}

// A packet's worth of blocks made and released over and over takes no new slab
// after the first round, and blocks handed out again still do not overlap.
TEST(SmallBlockHeap, ReleasedBlocksAreUsedAgain) {
  platform::SmallBlockHeap heap;
  std::mt19937 random(12345);
  std::vector<Live> live;
  size_t slabsAfterWarmUp = 0;
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 20; ++i) {
      const size_t size = 1 + random() % 900;
      auto* block = static_cast<unsigned char*>(heap.Allocate(size));
      ASSERT_NE(block, nullptr);
      live.push_back(Live{block, size, static_cast<unsigned char>(random())});
      Fill(live.back());
    }
    std::shuffle(live.begin(), live.end(), random);
    while (live.size() > 10) {  // some stay for the next round
      ASSERT_TRUE(Intact(live.back()));
      heap.Release(live.back().block);
      live.pop_back();
    }
    if (round == 20) slabsAfterWarmUp = heap.SlabBytes();
  }
  for (const Live& b : live) {
    EXPECT_TRUE(Intact(b));
    heap.Release(b.block);
  }
  EXPECT_EQ(heap.SlabBytes(), slabsAfterWarmUp);
  EXPECT_LE(heap.SlabBytes(), 6u * 16 * 1024 * 2);  // a slab or two per class at most
  heap.ReleaseAll();
  EXPECT_EQ(heap.SlabBytes(), 0u);
  void* again = heap.Allocate(100);  // a fresh slab after all were given back
  EXPECT_NE(again, nullptr);
  heap.Release(again);
  heap.ReleaseAll();
}

// At unload the slabs go back once no block is in use, and not a moment before:
// a block still held keeps its memory.
TEST(SmallBlockHeap, SlabsGoBackWhenTheLastBlockIsReleasedAfterUnload) {
  platform::SmallBlockHeap heap;
  void* a = heap.Allocate(24);
  void* b = heap.Allocate(600);
  void* large = heap.Allocate(5000);  // from the C runtime, not a slab's
  ASSERT_GT(heap.SlabBytes(), 0u);
  EXPECT_EQ(heap.BlocksInUse(), 2u);
  heap.ReleaseWhenUnused();
  EXPECT_GT(heap.SlabBytes(), 0u);  // two blocks still in use
  std::memset(b, 0x5A, 600);        // and still writable
  heap.Release(a);
  heap.Release(large);
  EXPECT_GT(heap.SlabBytes(), 0u);
  heap.Release(b);
  EXPECT_EQ(heap.SlabBytes(), 0u);

  // Unused already: the slabs go at once.
  platform::SmallBlockHeap idle;
  idle.Release(idle.Allocate(8));
  ASSERT_GT(idle.SlabBytes(), 0u);
  idle.ReleaseWhenUnused();
  EXPECT_EQ(idle.SlabBytes(), 0u);
}
