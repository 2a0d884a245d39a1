// Which monsters are bosses: by race id for entities in view, by name for the
// texts of server announcements. Each built-in group is switched on by its own
// setting; the player's lists add races and names and take them out.
#include <iterator>
#include <type_traits>

#include "protocol/bosses.h"
#include "session/decision_report.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace watch {

namespace {

// The numbers a tool hears for each group.
enum class RaceGroup { kNone = 0, kGiant = 1, kQuest = 2 };
// Where a name that counts comes from, as a tool hears it.
enum class NameSource : int64_t { kGiant = 1, kQuest = 2, kExtra = 3 };

using protocol::Reason;
using session::ReportDecision;

// A name for a report: the built-in names are 8-bit ASCII, the player's UTF-16.
template <typename Char>
[[gnu::cold]] void ReportName(Reason reason, int64_t gap, int64_t source, const Char* name,
                              int32_t length) {
  char16_t units[protocol::kBossNameUnits + 32];
  const int32_t kept = length < static_cast<int32_t>(std::size(units)) ? length
                                                                      : static_cast<int32_t>(std::size(units));
  for (int32_t k = 0; k < kept; ++k) {
    units[k] = static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(name[k]));
  }
  ReportDecision(reason, gap, source, 0, units, static_cast<uint32_t>(kept));
}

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
// kReport: a tool hears of the name that counts or is ignored. The game's copy
// reports nothing.
template <bool kReport, typename Char>
bool NameMatches(const Char* name, int32_t length, const char16_t* text, int32_t end,
                 const session::BossNameList& ignored, int32_t gap, NameSource source) {
  if (length > end) return false;
  const int32_t start = end - length;
  for (int32_t k = 0; k < length; ++k) {
    // Built-in names are 8-bit ASCII: a unit is the byte's value, never negative.
    if (text[start + k] != static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(name[k]))) {
      return false;
    }
  }
  if (ignored.count != 0 && session::IsListedName(ignored, name, static_cast<uint32_t>(length))) {
    if constexpr (kReport) ReportName(Reason::kNameIgnored, gap, 0, name, length);
    return false;
  }
  if constexpr (kReport) ReportName(Reason::kNameAt, gap, static_cast<int64_t>(source), name, length);
  return true;
}

template <bool kReport>
bool TableMatches(const protocol::BossName* table, const char16_t* text, int32_t end,
                  const session::BossNameList& ignored, int32_t gap, NameSource source) {
  for (const protocol::BossName* row = table; row->name != nullptr; ++row) {
    if (NameMatches<kReport>(row->name, row->length, text, end, ignored, gap, source)) return true;
  }
  return false;
}

template <bool kReport>
bool ListMatches(const session::BossNameList& list, const char16_t* text, int32_t end,
                 const session::BossNameList& ignored, int32_t gap) {
  for (uint32_t i = 0; i < list.count; ++i) {
    const session::ListedName& name = list.names[i];
    if (NameMatches<kReport>(name.units, static_cast<int32_t>(name.length), text, end, ignored, gap,
                    NameSource::kExtra)) {
      return true;
    }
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
      case session::RaceVerdict::kBoss:
        ReportDecision(Reason::kRaceExtra, race);
        return true;
      case session::RaceVerdict::kNotBoss:
        ReportDecision(Reason::kRaceIgnored, race);
        return false;
      case session::RaceVerdict::kUnlisted: break;
    }
  }
  const RaceGroup group = GroupOfRace(race);
  bool boss = false;
  switch (group) {
    case RaceGroup::kGiant: boss = session::CurrentSettings().giantBoss != 0; break;
    case RaceGroup::kQuest: boss = session::CurrentSettings().questBoss != 0; break;
    case RaceGroup::kNone: break;
  }
  ReportDecision(boss ? Reason::kRaceOfGroup : Reason::kRaceNoBoss, race, static_cast<int64_t>(group));
  return boss;
}

namespace {

template <bool kReport>
bool MatchBossNameIn(const char16_t* text, int32_t textLength, int32_t gap) {
  const int32_t end = textLength - gap;
  if (end < 0) return false;
  const session::Settings& settings = session::CurrentSettings();
  const session::BossNameList& ignored = settings.ignoreBossNames;
  if (settings.giantBoss != 0 &&
      TableMatches<kReport>(protocol::kGiantBossNames, text, end, ignored, gap, NameSource::kGiant)) {
    return true;
  }
  if (settings.questBoss != 0 &&
      TableMatches<kReport>(protocol::kQuestBossNames, text, end, ignored, gap, NameSource::kQuest)) {
    return true;
  }
  return ListMatches<kReport>(settings.extraBossNames, text, end, ignored, gap);
}

}  // namespace

bool MatchBossName(const char16_t* text, int32_t textLength, int32_t gap) {
  if (session::DecisionsWanted()) [[unlikely]] return MatchBossNameIn<true>(text, textLength, gap);
  return MatchBossNameIn<false>(text, textLength, gap);
}

}  // namespace watch
