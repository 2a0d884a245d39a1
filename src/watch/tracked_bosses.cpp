// The bosses seen coming into view and not yet seen leave, in the order they were
// added, found by id in constant time.
#include <utility>

#include "watch/watch.h"

namespace watch {

namespace {

// Entries up to this many are found by looking at each; above it, through the id
// index. Most players track a few bosses at most.
constexpr size_t kScannedEntries = 8;

// The tracked list and its id index. Written only by the functions below, on the
// host's thread.
struct TrackedList {
  std::vector<TrackedBoss> entries;  // in the order they were appended; no two share an id
  // Open addressing with linear probing: each slot holds an entry's place plus
  // one, or 0 when free. Empty while the list is short; else a power of two at
  // least twice the entries, so a probe meets a free slot soon. Made anew when
  // an entry is removed (the places after it move), so it needs no tombstones
  // and shrinks with the list.
  std::vector<uint32_t> slots;
};
TrackedList g_list;

size_t SlotOf(uint64_t id, size_t mask) {
  // Fibonacci hashing of both halves: monster ids differ mostly in the low half.
  const uint64_t mixed = (id ^ (id >> 29)) * 0x9E3779B97F4A7C15ULL;
  return static_cast<size_t>(mixed >> 32) & mask;
}

void IndexEntry(std::vector<uint32_t>& slots, uint64_t id, size_t place) {
  const size_t mask = slots.size() - 1;
  size_t s = SlotOf(id, mask);
  while (slots[s] != 0) s = (s + 1) & mask;
  slots[s] = static_cast<uint32_t>(place + 1);
}

// Makes the index fit the entries: none for a short list, else every entry in a
// table of a fitting size.
void RebuildIndex() {
  const std::vector<TrackedBoss>& entries = g_list.entries;
  if (entries.size() <= kScannedEntries) {
    std::vector<uint32_t>().swap(g_list.slots);
    return;
  }
  size_t size = 32;
  while (size < entries.size() * 2) size *= 2;
  std::vector<uint32_t> slots(size, 0);
  for (size_t i = 0; i < entries.size(); ++i) IndexEntry(slots, entries[i].id, i);
  g_list.slots = std::move(slots);
}

// The place of the entry with this id, or the list's size when there is none.
size_t FindPlace(uint64_t id) {
  const std::vector<TrackedBoss>& entries = g_list.entries;
  if (g_list.slots.empty()) {
    size_t i = 0;
    while (i < entries.size() && entries[i].id != id) ++i;
    return i;
  }
  const size_t mask = g_list.slots.size() - 1;
  for (size_t s = SlotOf(id, mask);; s = (s + 1) & mask) {
    const uint32_t slot = g_list.slots[s];
    if (slot == 0) return entries.size();
    if (entries[slot - 1].id == id) return slot - 1;
  }
}

}  // namespace

const TrackedBoss* FindTrackedBoss(uint64_t id) {
  const size_t place = FindPlace(id);
  return place == g_list.entries.size() ? nullptr : &g_list.entries[place];
}

void AddOrUpdateTrackedBoss(uint64_t id, const char16_t* name, uint32_t nameLength,
                            int32_t region) {
  // Exactly nameLength units, terminator included; the text is not scanned.
  AddOrUpdateTrackedBoss(id, std::vector<char16_t>(name, name + nameLength), region);
}

void AddOrUpdateTrackedBoss(uint64_t id, std::vector<char16_t>&& name, int32_t region) {
  std::vector<TrackedBoss>& entries = g_list.entries;
  const size_t place = FindPlace(id);
  if (place != entries.size()) {
    entries[place].name = std::move(name);
    entries[place].region = region;
    return;
  }
  entries.push_back(TrackedBoss{id, std::move(name), region});
  if (entries.size() <= kScannedEntries) return;
  if (g_list.slots.size() < entries.size() * 2) {
    RebuildIndex();  // the first time past the short list, or the table half full
  } else {
    IndexEntry(g_list.slots, id, entries.size() - 1);
  }
}

void RemoveTrackedBoss(uint64_t id) {
  const size_t place = FindPlace(id);
  if (place == g_list.entries.size()) return;
  g_list.entries.erase(g_list.entries.begin() + static_cast<std::ptrdiff_t>(place));
  if (!g_list.slots.empty()) RebuildIndex();
}

void ClearTrackedBosses() {
  g_list.entries.clear();
  std::vector<uint32_t>().swap(g_list.slots);
}

const std::vector<TrackedBoss>& TrackedBosses() { return g_list.entries; }

}  // namespace watch
