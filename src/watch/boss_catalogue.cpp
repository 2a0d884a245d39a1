// Which monsters are bosses under the settings in effect: the catalogue's rules
// applied to the switches and lists read at the last reload, and what a tool
// hears of each ruling.
#include <iterator>
#include <type_traits>

#include "rules/boss_match.h"
#include "session/decision_report.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace watch {

namespace {

using protocol::Reason;
using session::ReportDecision;

// The numbers a tool hears for each group.
enum class RaceGroupHeard : int64_t { kNone = 0, kGiant = 1, kQuest = 2 };

[[gnu::cold]] void ReportRaceRuling(int32_t race, rules::RaceRuling ruling) {
  switch (ruling) {
    case rules::RaceRuling::kExtra: ReportDecision(Reason::kRaceExtra, race); return;
    case rules::RaceRuling::kIgnored: ReportDecision(Reason::kRaceIgnored, race); return;
    case rules::RaceRuling::kGiant:
      ReportDecision(Reason::kRaceOfGroup, race, static_cast<int64_t>(RaceGroupHeard::kGiant));
      return;
    case rules::RaceRuling::kQuest:
      ReportDecision(Reason::kRaceOfGroup, race, static_cast<int64_t>(RaceGroupHeard::kQuest));
      return;
    case rules::RaceRuling::kGiantOff:
      ReportDecision(Reason::kRaceNoBoss, race, static_cast<int64_t>(RaceGroupHeard::kGiant));
      return;
    case rules::RaceRuling::kQuestOff:
      ReportDecision(Reason::kRaceNoBoss, race, static_cast<int64_t>(RaceGroupHeard::kQuest));
      return;
    case rules::RaceRuling::kUnknown:
      ReportDecision(Reason::kRaceNoBoss, race, static_cast<int64_t>(RaceGroupHeard::kNone));
      return;
  }
}

// A tool hears of each name that ends at the gap: the one that counts, with its
// group, and each ignored one. The built-in names are 8-bit ASCII, the player's
// UTF-16.
struct NameReporter {
  int32_t gap;
  template <typename Char>
  [[gnu::cold]] void operator()(rules::NameGroup group, const Char* name, int32_t length,
                                bool ignored) const {
    char16_t units[protocol::kBossNameUnits + 32];
    const int32_t kept = length < static_cast<int32_t>(std::size(units))
                             ? length
                             : static_cast<int32_t>(std::size(units));
    for (int32_t k = 0; k < kept; ++k) {
      units[k] = static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(name[k]));
    }
    ReportDecision(ignored ? Reason::kNameIgnored : Reason::kNameAt, gap,
                   ignored ? 0 : static_cast<int64_t>(group), 0, units, static_cast<uint32_t>(kept));
  }
};

}  // namespace

rules::RaceRuling RuleOnRace(int32_t race) {
  const session::Settings& settings = session::CurrentSettings();
  return rules::RuleOnRace(session::BossRaceVerdicts(), settings.giantBoss, settings.questBoss,
                           race);
}

bool IsBossRace(int32_t race) {
  const rules::RaceRuling ruling = RuleOnRace(race);
  if (session::DecisionsWanted()) [[unlikely]] ReportRaceRuling(race, ruling);
  return rules::CountsAsBoss(ruling);
}

bool NamesMatterInView() {
  const session::Settings& settings = session::CurrentSettings();
  return settings.extraBossNames.count != 0 || settings.ignoreBossNames.count != 0 ||
         settings.showRaces != 0;
}

bool IsBossInView(int32_t race, NameInView name) {
  const session::Settings& settings = session::CurrentSettings();
  const rules::RaceRuling ruling = RuleOnRace(race);
  const bool named = name.text != nullptr;
  const rules::RaceVerdict nameVerdict =
      named ? rules::LookUpName(session::BossNameVerdicts(), settings.extraBossNames,
                                settings.ignoreBossNames, name.text, name.units)
            : rules::RaceVerdict::kUnlisted;
  const bool nameIgnored = nameVerdict == rules::RaceVerdict::kNotBoss;
  const bool nameExtra = nameVerdict == rules::RaceVerdict::kBoss;
  const bool raceIgnored = ruling == rules::RaceRuling::kIgnored;
  const bool ignored = raceIgnored || nameIgnored;
  // Ignoring wins, by race or by name; then being extra, by race or by name;
  // then the groups.
  const bool boss = !ignored && (ruling == rules::RaceRuling::kExtra || nameExtra ||
                                 rules::CountsAsBoss(ruling));
  if (session::DecisionsWanted()) [[unlikely]] {
    // The name is told when it decided; else the race's ruling, as without names.
    const bool byName = !raceIgnored && (nameIgnored || (nameExtra && !rules::CountsAsBoss(ruling)));
    if (!byName) {
      ReportRaceRuling(race, ruling);
    } else {
      ReportDecision(nameIgnored ? Reason::kNameIgnoredInView : Reason::kNameExtraInView, race, 0,
                     0, name.text, name.units);
    }
  }
  if (settings.showRaces != 0 && named) {
    TellRaceOnce(race, name,
                 ignored ? RaceShown::kIgnored : boss ? RaceShown::kBoss : RaceShown::kNoBoss);
  }
  return boss;
}

rules::BossNameSources BossNameSources() {
  const session::Settings& settings = session::CurrentSettings();
  return {settings.giantBoss, settings.questBoss, &settings.extraBossNames,
          &settings.ignoreBossNames};
}

bool MatchBossName(const char16_t* text, int32_t textLength, int32_t gap) {
  if (session::DecisionsWanted()) [[unlikely]] {
    return rules::MatchBossName(BossNameSources(), text, textLength, gap, NameReporter{gap}).matched;
  }
  return rules::MatchBossName(BossNameSources(), text, textLength, gap).matched;
}

}  // namespace watch
