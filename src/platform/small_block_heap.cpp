// Size-class free lists over slabs from the C runtime; see small_block_heap.h.
#include "platform/small_block_heap.h"

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Each block starts with a header naming its size class, so that Release finds
// its list. 16 bytes keep the caller's part as aligned as the block itself, which
// is as the C runtime's malloc aligns (blocks lie at multiples of their size
// after the slab's 16-byte header).
struct BlockHeader {
  uint32_t sizeClass;  // 0 to kClasses - 1, or kLargeBlock
  uint32_t unused[3];
};
static_assert(sizeof(BlockHeader) == 16);
constexpr uint32_t kLargeBlock = 0xFFFFFFFFu;

constexpr size_t kSmallestBlock = 32;  // class 0, header included
constexpr size_t kSlabBytes = 16 * 1024;
// A slab starts with the address of the next one, in a header as large as a
// block's, so that the blocks after it keep malloc's alignment.
constexpr size_t kSlabHeader = 16;

constexpr size_t BlockBytes(int sizeClass) { return kSmallestBlock << sizeClass; }

// The smallest class whose blocks hold `size` bytes after the header.
int ClassFor(size_t size) {
  int sizeClass = 0;
  while (BlockBytes(sizeClass) - sizeof(BlockHeader) < size) ++sizeClass;
  return sizeClass;
}

}  // namespace

bool SmallBlockHeap::Refill(int sizeClass) noexcept {
  auto* slab = static_cast<unsigned char*>(std::malloc(kSlabBytes));
  if (slab == nullptr) return false;
  std::memcpy(slab, &slabs_, sizeof slabs_);
  slabs_ = slab;
  slabBytes_ += kSlabBytes;
  const size_t bytes = BlockBytes(sizeClass);
  unsigned char* const blocks = slab + kSlabHeader;
  // Chained from the back, so that blocks are handed out in address order.
  FreeBlock* next = free_[sizeClass];
  for (size_t i = (kSlabBytes - kSlabHeader) / bytes; i-- > 0;) {
    auto* block = reinterpret_cast<FreeBlock*>(blocks + i * bytes);
    block->next = next;
    next = block;
  }
  free_[sizeClass] = next;
  return true;
}

void SmallBlockHeap::ReleaseAll() noexcept {
  while (slabs_ != nullptr) {
    void* next;
    std::memcpy(&next, slabs_, sizeof next);
    std::free(slabs_);
    slabs_ = next;
  }
  for (FreeBlock*& list : free_) list = nullptr;
  slabBytes_ = 0;
}

void* SmallBlockHeap::Allocate(size_t size) noexcept {
  if (size == 0) size = 1;
  if (size > kLargestSmall - sizeof(BlockHeader)) {
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (header == nullptr) return nullptr;
    header->sizeClass = kLargeBlock;
    return header + 1;
  }
  const int sizeClass = ClassFor(size);
  if (free_[sizeClass] == nullptr && !Refill(sizeClass)) return nullptr;
  FreeBlock* block = free_[sizeClass];
  free_[sizeClass] = block->next;
  ++inUse_;
  auto* header = reinterpret_cast<BlockHeader*>(block);
  header->sizeClass = static_cast<uint32_t>(sizeClass);
  return header + 1;
}

void SmallBlockHeap::Release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  BlockHeader* header = static_cast<BlockHeader*>(pointer) - 1;
  const uint32_t sizeClass = header->sizeClass;
  if (sizeClass == kLargeBlock) {
    std::free(header);
    return;
  }
  auto* block = reinterpret_cast<FreeBlock*>(header);
  block->next = free_[sizeClass];
  free_[sizeClass] = block;
  if (--inUse_ == 0 && unloading_) ReleaseAll();
}

void SmallBlockHeap::ReleaseWhenUnused() noexcept {
  unloading_ = true;
  if (inUse_ == 0) ReleaseAll();
}

}  // namespace platform
