// Which monsters are bosses under the settings in effect: the catalogue's rules
// applied to the switches and lists read at the last reload.
#include "rules/boss_match.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace watch {

rules::RaceRuling RuleOnRace(int32_t race) {
  const session::Settings& settings = session::CurrentSettings();
  return rules::RuleOnRace(session::BossRaceVerdicts(), settings.giantBoss, settings.questBoss,
                           race);
}

bool IsBossRace(int32_t race) { return rules::CountsAsBoss(RuleOnRace(race)); }

rules::BossNameSources BossNameSources() {
  const session::Settings& settings = session::CurrentSettings();
  return {settings.giantBoss, settings.questBoss, &settings.extraBossNames,
          &settings.ignoreBossNames};
}

bool MatchBossName(const char16_t* text, int32_t textLength, int32_t gap) {
  return rules::MatchBossName(BossNameSources(), text, textLength, gap).matched;
}

}  // namespace watch
