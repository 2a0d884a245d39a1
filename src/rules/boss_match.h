// Which entity is a monster, which race counts as a boss and which boss name a
// server announcement holds: the rules of the boss catalogue, given the
// switches and lists of the settings as plain values, free of state.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "protocol/bosses.h"
#include "protocol/elements.h"
#include "rules/boss_lists.h"

namespace rules {

// The monster range: the high half of the EntityId, masked, is kMonsterIdHigh.
constexpr bool IsMonsterId(uint64_t id) {
  return (static_cast<uint32_t>(id >> 32) & protocol::kMonsterIdMask) == protocol::kMonsterIdHigh;
}

// ---- Races -------------------------------------------------------------------

enum class RaceGroup : uint8_t { kNone, kGiant, kQuest };

// The built-in group of a race. Every appearance asks, and nearly every answer
// is "none": a switch is a handful of compares in a tree.
constexpr RaceGroup GroupOfRace(int32_t race) {
  switch (race) {
#define FENWATCH_RACE_CASE(race) case race:
    FENWATCH_GIANT_BOSS_RACES(FENWATCH_RACE_CASE)
      return RaceGroup::kGiant;
    FENWATCH_QUEST_BOSS_RACES(FENWATCH_RACE_CASE)
      return RaceGroup::kQuest;
#undef FENWATCH_RACE_CASE
    default:
      return RaceGroup::kNone;
  }
}

// Why a race counts as a boss or does not.
enum class RaceRuling : uint8_t {
  kIgnored,    // in IgnoreBossRaces: never a boss
  kExtra,      // in ExtraBossRaces and not ignored: a boss whatever the groups say
  kGiant,      // a giant-boss race, GiantBoss on
  kQuest,      // a quest-boss race, QuestBoss on
  kGiantOff,   // a giant-boss race, GiantBoss 0
  kQuestOff,   // a quest-boss race, QuestBoss 0
  kUnknown,    // in no group and no list
};

constexpr bool CountsAsBoss(RaceRuling ruling) {
  return ruling == RaceRuling::kExtra || ruling == RaceRuling::kGiant ||
         ruling == RaceRuling::kQuest;
}

// The player's lists first: ignoring wins over every group, and an extra race
// counts whatever the groups' switches say. Empty lists cost one test.
inline RaceRuling RuleOnRace(const RaceVerdictTable& verdicts, int32_t giantBoss,
                             int32_t questBoss, int32_t race) {
  if (verdicts.count != 0) {
    switch (LookUpRace(verdicts, race)) {
      case RaceVerdict::kBoss: return RaceRuling::kExtra;
      case RaceVerdict::kNotBoss: return RaceRuling::kIgnored;
      case RaceVerdict::kUnlisted: break;
    }
  }
  switch (GroupOfRace(race)) {
    case RaceGroup::kGiant: return giantBoss != 0 ? RaceRuling::kGiant : RaceRuling::kGiantOff;
    case RaceGroup::kQuest: return questBoss != 0 ? RaceRuling::kQuest : RaceRuling::kQuestOff;
    case RaceGroup::kNone: break;
  }
  return RaceRuling::kUnknown;
}

// ---- Names in announcements ----------------------------------------------------

// Where the names an announcement is searched for come from.
struct BossNameSources {
  int32_t giantBoss;               // not 0: the giant-boss names
  int32_t questBoss;               // not 0: the quest-boss names
  const BossNameList* extra;       // ExtraBossNames
  const BossNameList* ignored;     // IgnoreBossNames: never a match
};

enum class NameGroup : uint8_t { kGiant = 1, kQuest = 2, kExtra = 3 };

struct NameMatch {
  bool matched;     // a name ends at the place and is not ignored
  bool ignored;     // no match, but a name that ends there is in IgnoreBossNames
  NameGroup group;  // the group of the matched name, else of the first ignored one
  uint32_t index;   // its place in that group's table or list
};

// Hears nothing: the matching of the game.
struct NoNameWitness {
  template <typename Char>
  void operator()(NameGroup, const Char*, int32_t, bool) const {}
};

namespace name_detail {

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
// first only, and the search goes on. `witness` hears of each name that ends
// there, ignored or not.
template <typename Char, typename Witness>
bool Try(const Char* name, int32_t length, NameGroup group, uint32_t index, const char16_t* text,
         int32_t end, const BossNameList& ignored, NameMatch& out, Witness& witness) {
  if (!EndsAt(name, length, text, end)) return false;
  if (ignored.count != 0 && IsListedName(ignored, name, static_cast<uint32_t>(length))) {
    witness(group, name, length, true);
    if (!out.ignored) out = NameMatch{false, true, group, index};
    return false;
  }
  witness(group, name, length, false);
  out = NameMatch{true, false, group, index};
  return true;
}

template <typename Witness>
bool TryTable(const protocol::BossName* table, NameGroup group, const char16_t* text, int32_t end,
              const BossNameList& ignored, NameMatch& out, Witness& witness) {
  for (uint32_t i = 0; table[i].name != nullptr; ++i) {
    if (Try(table[i].name, table[i].length, group, i, text, end, ignored, out, witness)) return true;
  }
  return false;
}

}  // namespace name_detail

// The first name of the giant table (when on), the quest table (when on), then
// the extra list, that ends exactly `gap` units before the end of `text`
// (`textLength` units) and is not ignored. Names are tried one by one, so a
// longer name that ends in an ignored one still matches as itself. Never reads
// before the start of the text. `witness(group, name, length, ignored)` hears of
// every name that ends there, in the order tried.
template <typename Witness = NoNameWitness>
NameMatch MatchBossName(const BossNameSources& sources, const char16_t* text, int32_t textLength,
                        int32_t gap, Witness&& witness = {}) {
  NameMatch out{false, false, NameGroup::kGiant, 0};
  const int32_t end = textLength - gap;
  if (end < 0) return out;
  const BossNameList& ignored = *sources.ignored;
  if (sources.giantBoss != 0 && name_detail::TryTable(protocol::kGiantBossNames, NameGroup::kGiant,
                                                      text, end, ignored, out, witness)) {
    return out;
  }
  if (sources.questBoss != 0 && name_detail::TryTable(protocol::kQuestBossNames, NameGroup::kQuest,
                                                      text, end, ignored, out, witness)) {
    return out;
  }
  const BossNameList& extra = *sources.extra;
  for (uint32_t i = 0; i < extra.count; ++i) {
    const ListedName& name = extra.names[i];
    if (name_detail::Try(name.units, static_cast<int32_t>(name.length), NameGroup::kExtra, i, text,
                         end, ignored, out, witness)) {
      break;
    }
  }
  return out;
}

// True when the `textLength` units of `text` end with `ending`: the test of a
// boss-news announcement's ending (protocol::kEndingTests).
inline bool EndsWith(const char16_t* text, int32_t textLength, const char16_t* ending,
                     int32_t endingLength) {
  return textLength >= endingLength &&
         std::memcmp(text + textLength - endingLength, ending,
                     static_cast<size_t>(endingLength) * sizeof(char16_t)) == 0;
}

// A fled announcement starts with kFledStart; it is logged when it has exactly
// kFledLoggedLength units.
inline bool IsFledText(const char16_t* text, int32_t textLength) {
  return textLength >= protocol::kFledStartLength &&
         std::memcmp(text, protocol::kFledStart,
                     protocol::kFledStartLength * sizeof(char16_t)) == 0;
}

}  // namespace rules
