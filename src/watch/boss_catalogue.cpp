// Which monsters are bosses: by race id for entities in view, by name for the
// texts of server announcements. Each group is switched on by its own setting.
#include <algorithm>
#include <iterator>

#include "host/host.h"
#include "watch/watch.h"

namespace watch {

namespace {

// Sorted, so membership is a binary search.
constexpr int32_t kGiantBossRaces[] = {100401, 251402, 300001, 300002, 300003,
                                       350001, 360001, 440201, 480001, 560001};
constexpr int32_t kQuestBossRaces[] = {20603, 30305, 30405, 50206, 60101, 110205, 110206, 251105};

struct BossNameEntry {
  const char* name;  // ASCII; null ends the table
  int32_t length;    // characters
};

// Table order matters only for speed: every name must end exactly where the gap
// begins, so "Lion" never matches a text that has "Lioness" there.
constexpr BossNameEntry kGiantBossNames[] = {
    {"Dragon", 6}, {"Lion", 4}, {"Lioness", 7}, {"Alligator", 9}, {"Neid", 4},
    {"Yeti", 4},   {"Sandworm", 8}, {"Mammoth", 7}, {"Ifrit", 5}, {nullptr, 0},
};
constexpr BossNameEntry kQuestBossNames[] = {
    {"Spider", 6}, {"Gnu", 3}, {"Head", 4}, {"Mongoose", 8}, {"Gold Kiwi", 9}, {"Lizard", 6},
    {nullptr, 0},
};

template <size_t N>
bool Contains(const int32_t (&races)[N], int32_t race) {
  return std::binary_search(std::begin(races), std::end(races), race);
}

bool TableMatches(const BossNameEntry* table, const char16_t* text, int32_t end) {
  for (const BossNameEntry* row = table; row->name != nullptr; ++row) {
    if (row->length > end) continue;
    const int32_t start = end - row->length;
    bool equal = true;
    for (int32_t k = 0; k < row->length && equal; ++k) {
      equal = text[start + k] == static_cast<char16_t>(static_cast<unsigned char>(row->name[k]));
    }
    if (equal) return true;
  }
  return false;
}

}  // namespace

bool IsBossRace(int32_t race) {
  const host::Settings& settings = host::CurrentSettings();
  if (settings.giantBoss != 0 && Contains(kGiantBossRaces, race)) return true;
  if (settings.questBoss != 0 && Contains(kQuestBossRaces, race)) return true;
  return false;
}

bool MatchBossName(const char16_t* text, int32_t textLength, int32_t gap) {
  const int32_t end = textLength - gap;
  if (end < 0) return false;
  const host::Settings& settings = host::CurrentSettings();
  if (settings.giantBoss != 0 && TableMatches(kGiantBossNames, text, end)) return true;
  if (settings.questBoss != 0 && TableMatches(kQuestBossNames, text, end)) return true;
  return false;
}

}  // namespace watch
