// The bosses seen coming into view and not yet seen leave, in the order they were
// added.
#include <utility>

#include "watch/watch.h"

namespace watch {

namespace {

std::vector<TrackedBoss> g_tracked;  // no two entries share an id

std::vector<TrackedBoss>::iterator FindEntry(uint64_t id) {
  auto it = g_tracked.begin();
  while (it != g_tracked.end() && it->id != id) ++it;
  return it;
}

}  // namespace

const TrackedBoss* FindTrackedBoss(uint64_t id) {
  const auto it = FindEntry(id);
  return it == g_tracked.end() ? nullptr : &*it;
}

void AddOrUpdateTrackedBoss(uint64_t id, const char16_t* name, uint32_t nameLength,
                            int32_t region) {
  // Exactly nameLength units, terminator included; the text is not scanned.
  AddOrUpdateTrackedBoss(id, std::vector<char16_t>(name, name + nameLength), region);
}

void AddOrUpdateTrackedBoss(uint64_t id, std::vector<char16_t>&& name, int32_t region) {
  const auto it = FindEntry(id);
  if (it != g_tracked.end()) {
    it->name = std::move(name);
    it->region = region;
    return;
  }
  g_tracked.push_back(TrackedBoss{id, std::move(name), region});
}

void RemoveTrackedBoss(uint64_t id) {
  const auto it = FindEntry(id);
  if (it != g_tracked.end()) g_tracked.erase(it);
}

void ClearTrackedBosses() { g_tracked.clear(); }

const std::vector<TrackedBoss>& TrackedBosses() { return g_tracked; }

}  // namespace watch
