// Which entity is a monster, which race counts as a boss and which boss name a
// server announcement holds: the rules of the boss catalogue, given the
// switches and lists of the settings as plain values, free of state.
#pragma once

#include <cstdint>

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

enum class NameGroup : uint8_t { kGiant, kQuest, kExtra };

struct NameMatch {
  bool matched;     // a name ends at the place and is not ignored
  bool ignored;     // no match, but a name that ends there is in IgnoreBossNames
  NameGroup group;  // the group of the matched name, else of the first ignored one
  uint32_t index;   // its place in that group's table or list
};

// The first name of the giant table (when on), the quest table (when on), then
// the extra list, that ends exactly `gap` units before the end of `text`
// (`textLength` units) and is not ignored. Names are tried one by one, so a
// longer name that ends in an ignored one still matches as itself. Never reads
// before the start of the text.
NameMatch MatchBossName(const BossNameSources& sources, const char16_t* text, int32_t textLength,
                        int32_t gap);

// A boss-news announcement: the first ending test (protocol::kEndingTests) whose
// ending the text has and at whose gap a name matches. `test` is the index of
// the test that decided (the one matched, or the last one tried), or -1 when the
// text is too short for the first.
struct NewsMatch {
  NameMatch name;
  int32_t test;
};
NewsMatch MatchBossNews(const BossNameSources& sources, const char16_t* text, int32_t textLength);

// A fled announcement starts with kFledStart; it is logged when it has exactly
// kFledLoggedLength units.
bool IsFledText(const char16_t* text, int32_t textLength);

}  // namespace rules
