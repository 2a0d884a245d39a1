// Which monsters are bosses: by race id for entities in view, by name for the
// texts of server announcements. Each group is switched on by its own setting.
#include "protocol/bosses.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace watch {

namespace {

enum class RaceGroup { kNone, kGiant, kQuest };

// The boss races. Every appearance packet asks, and nearly every answer is "none":
// a switch is a handful of compares in a tree, cheaper than searching two lists.
RaceGroup GroupOfRace(int32_t race) {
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

using protocol::BossName;

bool TableMatches(const BossName* table, const char16_t* text, int32_t end) {
  for (const BossName* row = table; row->name != nullptr; ++row) {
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
  switch (GroupOfRace(race)) {
    case RaceGroup::kGiant: return session::CurrentSettings().giantBoss != 0;
    case RaceGroup::kQuest: return session::CurrentSettings().questBoss != 0;
    case RaceGroup::kNone: break;
  }
  return false;
}

bool MatchBossName(const char16_t* text, int32_t textLength, int32_t gap) {
  const int32_t end = textLength - gap;
  if (end < 0) return false;
  const session::Settings& settings = session::CurrentSettings();
  if (settings.giantBoss != 0 && TableMatches(protocol::kGiantBossNames, text, end)) return true;
  if (settings.questBoss != 0 && TableMatches(protocol::kQuestBossNames, text, end)) return true;
  return false;
}

}  // namespace watch
