// The settings, read from the settings file at every settings packet, and the
// announcement log that they name.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace session {

inline constexpr uint32_t kPathCapacity = 260;  // UTF-16 units, terminator included
// LightNum above this counts as this many columns.
inline constexpr int32_t kLightNumCeiling = 100;

using PathBuffer = char16_t[kPathCapacity];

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
};

// One key of the settings file: a number or a path, with its default.
struct SettingKey {
  const char16_t* name;
  int32_t Settings::*number;     // null for a path
  int32_t numberDefault;
  PathBuffer Settings::*path;    // null for a number
  const char16_t* pathDefault;
};

// Every key, in the order it is read.
inline constexpr SettingKey kSettingKeys[] = {
    {u"CheckTelop", &Settings::checkTelop, 1, nullptr, nullptr},
    {u"CheckAppearance", &Settings::checkAppearance, 1, nullptr, nullptr},
    {u"GiantBoss", &Settings::giantBoss, 1, nullptr, nullptr},
    {u"QuestBoss", &Settings::questBoss, 0, nullptr, nullptr},
    {u"Message", &Settings::message, 1, nullptr, nullptr},
    {u"LogFile", nullptr, 0, &Settings::logFile, u"telop.txt"},
    {u"Mark", &Settings::mark, 1, nullptr, nullptr},
    {u"LightNum", &Settings::lightNum, 10, nullptr, nullptr},
    {u"LightInterval", &Settings::lightInterval, 300, nullptr, nullptr},
};
inline constexpr const char16_t* kSettingsSection = u"FenWatch";
inline constexpr const char16_t* kSettingsFile = u".\\mod\\mod_fenwatch.ini";

const Settings& CurrentSettings();

// Light columns, and so position tracking, run: CheckAppearance not 0 and
// LightNum above 0 at the last reload.
bool LightsEnabled();

// The open announcement log, or null.
platform::LogStream* AnnouncementLog();

// Rereads every key, derives LightsEnabled, keeps LightInterval at least 1 and
// LightNum at most kLightNumCeiling, then closes and reopens the announcement log.
// A log that cannot be opened (a LogFile value that fills its buffer included) is
// reported through the host's logger at each reload that fails.
void ReloadSettings();

// Closes the announcement log if open. Returns the close result, or 0.
int CloseAnnouncementLog();

// Back to the load-time state: every value 0, the log closed.
void ResetSettings();

}  // namespace session
