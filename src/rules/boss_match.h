// Which entity is a monster, which race counts as a boss and which boss name a
// server announcement holds: the rules of the boss catalogue, given the
// switches and lists of the settings as plain values, free of state.
#pragma once

#include <cstdint>
#include <cstring>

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

// True when the `textLength` units of `text` end with `ending`.
inline bool EndsWith(const char16_t* text, int32_t textLength, const char16_t* ending,
                     int32_t endingLength) {
  return textLength >= endingLength &&
         std::memcmp(text + textLength - endingLength, ending,
                     static_cast<size_t>(endingLength) * sizeof(char16_t)) == 0;
}

// A boss-news announcement: the first ending test (protocol::kEndingTests) whose
// ending the text has and at whose gap a name matches; the tests run in order,
// and a text shorter than a test's minimum length stops them there. `test` is
// the index of the test that matched, else of the first whose ending the text
// has (a later one whose name was ignored, when the first's was not), or -1.
struct NewsMatch {
  NameMatch name;
  int32_t test;
};
// `sources()` gives the BossNameSources; it is asked only once an ending is met,
// so that the many texts that are no boss news cost no look at the settings.
template <typename Sources>
NewsMatch MatchBossNews(Sources&& sources, const char16_t* text, int32_t textLength) {
  NewsMatch out{NameMatch{false, false, NameGroup::kGiant, 0}, -1};
  int32_t index = 0;
  for (const protocol::EndingTest& test : protocol::kEndingTests) {
    if (textLength < test.minimumLength) break;
    if (EndsWith(text, textLength, test.ending, test.endingLength)) {
      const NameMatch name = MatchBossName(sources(), text, textLength, test.gap);
      if (name.matched || out.test < 0 || (!out.name.ignored && name.ignored)) {
        out = NewsMatch{name, index};
      }
      if (name.matched) break;
    }
    ++index;
  }
  return out;
}

// A fled announcement starts with kFledStart; it is logged when it has exactly
// kFledLoggedLength units.
bool IsFledText(const char16_t* text, int32_t textLength);

}  // namespace rules
