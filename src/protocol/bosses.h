// Which monsters are bosses: the races of each group, for entities in view, and
// the names of each group, for the texts of server announcements. GiantBoss and
// QuestBoss switch the groups on.
//
// Data only, and nothing of the module. The race lists are macros so that the
// module's race test can be a switch made from them (a handful of compares in
// a tree), and the arrays below are made from the same lists.
#pragma once

#include <cstdint>

namespace protocol {

#define FENWATCH_GIANT_BOSS_RACES(RACE) \
  RACE(100401) RACE(251402) RACE(300001) RACE(300002) RACE(300003) \
  RACE(350001) RACE(360001) RACE(440201) RACE(480001) RACE(560001)

#define FENWATCH_QUEST_BOSS_RACES(RACE) \
  RACE(20603) RACE(30305) RACE(30405) RACE(50206) RACE(60101) \
  RACE(110205) RACE(110206) RACE(251105)

#define FENWATCH_RACE_VALUE(race) race,
inline constexpr int32_t kGiantBossRaces[] = {FENWATCH_GIANT_BOSS_RACES(FENWATCH_RACE_VALUE)};
inline constexpr int32_t kQuestBossRaces[] = {FENWATCH_QUEST_BOSS_RACES(FENWATCH_RACE_VALUE)};
#undef FENWATCH_RACE_VALUE

struct BossName {
  const char* name;  // ASCII; null ends the table
  int32_t length;    // characters
};

// Table order matters only for speed: every name must end exactly where the gap
// begins, so "Lion" never matches a text that has "Lioness" there.
inline constexpr BossName kGiantBossNames[] = {
    {"Dragon", 6}, {"Lion", 4}, {"Lioness", 7}, {"Alligator", 9}, {"Neid", 4},
    {"Yeti", 4},   {"Sandworm", 8}, {"Mammoth", 7}, {"Ifrit", 5}, {nullptr, 0},
};
inline constexpr BossName kQuestBossNames[] = {
    {"Spider", 6}, {"Gnu", 3}, {"Head", 4}, {"Mongoose", 8}, {"Gold Kiwi", 9}, {"Lizard", 6},
    {nullptr, 0},
};

}  // namespace protocol
