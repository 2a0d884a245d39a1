// The name rules of the boss catalogue: which boss name a server announcement
// holds, and which announcements tell of a boss that fled.
#include "rules/boss_match.h"

#include <cstring>
#include <type_traits>

namespace rules {

namespace {

// A name that ends at `end` in the text.
template <typename Char>
bool EndsAt(const Char* name, int32_t length, const char16_t* text, int32_t end) {
  if (length > end) return false;
  const int32_t start = end - length;
  for (int32_t k = 0; k < length; ++k) {
    // Built-in names are 8-bit ASCII: a unit is the byte's value, never negative.
    if (text[start + k] != static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(name[k]))) {
      return false;
    }
  }
  return true;
}

// Tries one name: a match ends the search; an ignored one is remembered, the
// first only, and the search goes on.
template <typename Char>
bool Try(const Char* name, int32_t length, NameGroup group, uint32_t index, const char16_t* text,
         int32_t end, const BossNameList& ignored, NameMatch& out) {
  if (!EndsAt(name, length, text, end)) return false;
  if (ignored.count != 0 && IsListedName(ignored, name, static_cast<uint32_t>(length))) {
    if (!out.ignored) out = NameMatch{false, true, group, index};
    return false;
  }
  out = NameMatch{true, false, group, index};
  return true;
}

bool TryTable(const protocol::BossName* table, NameGroup group, const char16_t* text, int32_t end,
              const BossNameList& ignored, NameMatch& out) {
  for (uint32_t i = 0; table[i].name != nullptr; ++i) {
    if (Try(table[i].name, table[i].length, group, i, text, end, ignored, out)) return true;
  }
  return false;
}

}  // namespace

NameMatch MatchBossName(const BossNameSources& sources, const char16_t* text, int32_t textLength,
                        int32_t gap) {
  NameMatch out{false, false, NameGroup::kGiant, 0};
  const int32_t end = textLength - gap;
  if (end < 0) return out;
  const BossNameList& ignored = *sources.ignored;
  if (sources.giantBoss != 0 &&
      TryTable(protocol::kGiantBossNames, NameGroup::kGiant, text, end, ignored, out)) {
    return out;
  }
  if (sources.questBoss != 0 &&
      TryTable(protocol::kQuestBossNames, NameGroup::kQuest, text, end, ignored, out)) {
    return out;
  }
  const BossNameList& extra = *sources.extra;
  for (uint32_t i = 0; i < extra.count; ++i) {
    const ListedName& name = extra.names[i];
    if (Try(name.units, static_cast<int32_t>(name.length), NameGroup::kExtra, i, text, end, ignored,
            out)) {
      break;
    }
  }
  return out;
}

bool IsFledText(const char16_t* text, int32_t textLength) {
  return textLength >= protocol::kFledStartLength &&
         std::memcmp(text, protocol::kFledStart,
                     protocol::kFledStartLength * sizeof(char16_t)) == 0;
}

}  // namespace rules
