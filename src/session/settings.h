// The settings, read from the settings file at every settings packet, and the
// announcement log that they name.
#pragma once

#include <cstdint>
#include <iterator>

#include "platform/platform.h"
#include "protocol/settings_keys.h"
#include "rules/boss_lists.h"

namespace session {

inline constexpr uint32_t kPathCapacity = protocol::kPathCapacity;  // terminator included
// LightNum above this counts as this many columns.
inline constexpr int32_t kLightNumCeiling = protocol::kSettingFacts[protocol::kLightNum].ceiling;
// LightInterval below this counts as this.
inline constexpr int32_t kLightIntervalFloor =
    protocol::kSettingFacts[protocol::kLightInterval].floor;

using PathBuffer = char16_t[kPathCapacity];

using rules::BossNameList;
using rules::BossRaceList;
using rules::FormatBossNames;
using rules::FormatBossRaces;
using rules::IsListedName;
using rules::ListedName;
using rules::LookUpRace;
using rules::RaceVerdict;
using rules::RaceVerdictTable;

// Values from the settings file; all 0 until the first reload, so every feature
// starts off.
struct Settings {
  int32_t checkTelop;       // not 0: server announcements are examined
  int32_t checkAppearance;  // not 0: confirming the own character starts watching
  int32_t giantBoss;        // not 0: giant bosses count
  int32_t questBoss;        // not 0: quest bosses count
  int32_t message;          // not 0: notices are shown in the chat
  PathBuffer logFile;       // announcement log path; empty = no log
  int32_t mark;             // not 0: minimap marks are injected
  int32_t lightNum;         // most light columns per boss, at most kLightNumCeiling once read
  int32_t lightInterval;    // distance between light columns, at least 1 once read
  PathBuffer captureFile;   // capture path; empty = no capture
  int32_t captureLimit;     // bytes the capture may grow to
  BossRaceList extraBossRaces;   // races that count as bosses, whatever the groups say
  BossNameList extraBossNames;   // names that count as boss names in announcements
  BossRaceList ignoreBossRaces;  // races that never count, built-in or extra
  BossNameList ignoreBossNames;  // names that never count, built-in or extra
};

// One key of the settings file: a number, a path or a boss list, with its
// default (lists are empty by default). Exactly one of the members is set.
struct SettingKey {
  const char16_t* name;
  int32_t Settings::*number;     // a number
  int32_t numberDefault;
  PathBuffer Settings::*path;    // a path
  const char16_t* pathDefault;
  BossRaceList Settings::*races; // a list of race ids
  BossNameList Settings::*names; // a list of names
};

constexpr SettingKey NumberKey(protocol::SettingIndex index, int32_t Settings::*number) {
  return {protocol::kSettingFacts[index].name, number, protocol::kSettingFacts[index].numberDefault,
          nullptr, nullptr, nullptr, nullptr};
}
constexpr SettingKey PathKey(protocol::SettingIndex index, PathBuffer Settings::*path) {
  return {protocol::kSettingFacts[index].name, nullptr, 0, path,
          protocol::kSettingFacts[index].pathDefault, nullptr, nullptr};
}
constexpr SettingKey RacesKey(protocol::SettingIndex index, BossRaceList Settings::*races) {
  return {protocol::kSettingFacts[index].name, nullptr, 0, nullptr, nullptr, races, nullptr};
}
constexpr SettingKey NamesKey(protocol::SettingIndex index, BossNameList Settings::*names) {
  return {protocol::kSettingFacts[index].name, nullptr, 0, nullptr, nullptr, nullptr, names};
}

// Every key, in the order it is read: the members in the order of the keys.
inline constexpr SettingKey kSettingKeys[] = {
    NumberKey(protocol::kCheckTelop, &Settings::checkTelop),
    NumberKey(protocol::kCheckAppearance, &Settings::checkAppearance),
    NumberKey(protocol::kGiantBoss, &Settings::giantBoss),
    NumberKey(protocol::kQuestBoss, &Settings::questBoss),
    NumberKey(protocol::kMessage, &Settings::message),
    PathKey(protocol::kLogFile, &Settings::logFile),
    NumberKey(protocol::kMark, &Settings::mark),
    NumberKey(protocol::kLightNum, &Settings::lightNum),
    NumberKey(protocol::kLightInterval, &Settings::lightInterval),
    PathKey(protocol::kCaptureFile, &Settings::captureFile),
    NumberKey(protocol::kCaptureLimit, &Settings::captureLimit),
    RacesKey(protocol::kExtraBossRaces, &Settings::extraBossRaces),
    NamesKey(protocol::kExtraBossNames, &Settings::extraBossNames),
    RacesKey(protocol::kIgnoreBossRaces, &Settings::ignoreBossRaces),
    NamesKey(protocol::kIgnoreBossNames, &Settings::ignoreBossNames),
};
static_assert(std::size(kSettingKeys) == protocol::kSettingCount, "every key is read");
inline constexpr const char16_t* kSettingsSection = protocol::kSettingsSection;
inline constexpr const char16_t* kSettingsFile = protocol::kSettingsFile;

const Settings& CurrentSettings();

// Light columns, and so position tracking, run: CheckAppearance not 0 and
// LightNum above 0 at the last reload.
bool LightsEnabled();

// The two race lists merged, as of the last reload: empty until then.
const RaceVerdictTable& BossRaceVerdicts();

// The open announcement log, or null.
platform::LogStream* AnnouncementLog();

// Rereads every key, derives LightsEnabled, keeps LightInterval at least 1 and
// LightNum at most kLightNumCeiling, then closes and reopens the announcement log
// and the capture. A log or capture that cannot be opened (a value that fills its
// buffer included, a capture that is the log) is reported through the host's
// logger at each reload that fails. `packet`, the settings packet that asked for
// the reload, is recorded in the new capture after its header, with those
// reports under it.
void ReloadSettings(const uint8_t* packet = nullptr, int32_t length = 0);

// Closes the announcement log if open. Returns the close result, or 0.
int CloseAnnouncementLog();

// Back to the load-time state: every value 0, the log closed.
void ResetSettings();

}  // namespace session
