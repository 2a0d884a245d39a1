// Which monsters are bosses: by race id for entities in view, by name for the
// texts of server announcements. Each built-in group is switched on by its own
// setting; the player's lists add races and names and take them out.
#include <type_traits>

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

// A name that ends at `end` in the text and is not ignored.
template <typename Char>
bool NameMatches(const Char* name, int32_t length, const char16_t* text, int32_t end,
                 const session::BossNameList& ignored) {
  if (length > end) return false;
  const int32_t start = end - length;
  for (int32_t k = 0; k < length; ++k) {
    // Built-in names are 8-bit ASCII: a unit is the byte's value, never negative.
    if (text[start + k] != static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(name[k]))) {
      return false;
    }
  }
  return ignored.count == 0 ||
         !session::IsListedName(ignored, name, static_cast<uint32_t>(length));
}

bool TableMatches(const protocol::BossName* table, const char16_t* text, int32_t end,
                  const session::BossNameList& ignored) {
  for (const protocol::BossName* row = table; row->name != nullptr; ++row) {
    if (NameMatches(row->name, row->length, text, end, ignored)) return true;
  }
  return false;
}

bool ListMatches(const session::BossNameList& list, const char16_t* text, int32_t end,
                 const session::BossNameList& ignored) {
  for (uint32_t i = 0; i < list.count; ++i) {
    const session::ListedName& name = list.names[i];
    if (NameMatches(name.units, static_cast<int32_t>(name.length), text, end, ignored)) return true;
  }
  return false;
}

}  // namespace

bool IsBossRace(int32_t race) {
  // The player's lists first: ignoring wins over every group, and an extra race
  // counts whatever the groups' switches say. Empty lists cost one test.
  const session::RaceVerdictTable& verdicts = session::BossRaceVerdicts();
  if (verdicts.count != 0) {
    switch (session::LookUpRace(verdicts, race)) {
      case session::RaceVerdict::kBoss: return true;
      case session::RaceVerdict::kNotBoss: return false;
      case session::RaceVerdict::kUnlisted: break;
    }
  }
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
  const session::BossNameList& ignored = settings.ignoreBossNames;
  if (settings.giantBoss != 0 && TableMatches(protocol::kGiantBossNames, text, end, ignored)) return true;
  if (settings.questBoss != 0 && TableMatches(protocol::kQuestBossNames, text, end, ignored)) return true;
  return ListMatches(settings.extraBossNames, text, end, ignored);
}

}  // namespace watch
