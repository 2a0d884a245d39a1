// The module's settings file, read by the tool itself: at each settings packet
// the module reads ./mod/mod_fenwatch.ini, and the tool reads it at the same
// moment, by the module's own table of keys (protocol/settings_keys.h) and
// with a reader that answers as the module's does (profile_reader.h), to say
// which settings are in effect and which log file to follow. It also writes
// the file for the `settings` line of a script.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/boss_lists.h"
#include "protocol/settings_keys.h"

namespace replay {

// A text of the module's tables that is ASCII (names of keys and sections).
std::string Ascii(const char16_t* text);

// The settings file as a path relative to the current folder, '/' between
// names: "mod/mod_fenwatch.ini".
extern const std::string kSettingsPath;

struct SettingsInEffect {
  bool fileFound = false;  // false: no file the module can read, so every key has its default
  int32_t checkTelop = 0;
  int32_t checkAppearance = 0;
  int32_t giantBoss = 0;
  int32_t questBoss = 0;
  int32_t message = 0;
  std::string logFile;      // UTF-8; empty: no log
  std::string captureFile;  // UTF-8; empty: no capture
  int32_t mark = 0;
  int32_t lightNum = 0;       // as the module uses it: within its bounds
  int32_t lightInterval = 0;  // as the module uses it: within its bounds
  int32_t captureLimit = 0;
  int32_t lightNumWritten = 0;  // as read from the file, for the message
  int32_t lightIntervalWritten = 0;
  rules::BossRaceList extraBossRaces{};   // the player's lists, as the module takes them
  rules::BossNameList extraBossNames{};
  rules::BossRaceList ignoreBossRaces{};
  rules::BossNameList ignoreBossNames{};

  bool LightsEnabled() const { return checkAppearance != 0 && lightNum > 0; }
};

// The settings before the first settings packet: everything 0, every feature off.
SettingsInEffect SettingsBeforeLoad();

// Reads kSettingsPath relative to the current folder, as the module does.
SettingsInEffect ReadSettingsFile();

// A key the tool shows (every key but the capture's), in reading order.
struct ShownSetting {
  std::string name;
  bool isPath = false;
  std::string path;     // a path: UTF-8
  int32_t number = 0;   // a number: as the module uses it, within its bounds
  int32_t written = 0;  // a number: as read from the file
};
std::vector<ShownSetting> SettingsShown(const SettingsInEffect& s);

// One line for people: "KEY=VALUE ..." for the keys shown, with a note where a
// value was kept within its bounds.
std::string SettingsText(const SettingsInEffect& s);

// ---- Writing the file: the `settings` line of a script ---------------------------

struct SettingName {
  std::string name;
  bool isPath;  // a text (a path or a list), else a number
};

// Every key of the file, in the order the module reads them.
extern const std::array<SettingName, protocol::kSettingCount> kSettingNames;

// The index of `name` in kSettingNames, without regard to the case of letters;
// std::size(kSettingNames) when it is none of them.
size_t SettingIndex(std::string_view name);

// The settings file that holds `values` (one per kSettingNames entry, empty
// where the key is left out, which then has its default), section [FenWatch],
// the keys in kSettingNames order, CRLF line ends. CaptureFile, when not given,
// is written empty: a replay records nothing. Numbers are written as they are,
// paths in double quotes (the readers take off one pair), so spaces around a
// path are kept. The file is plain ASCII when every value is, else UTF-16LE
// with a byte-order mark, which the module's own reader and the Windows profile
// functions both read exactly, whatever the characters (code page 932 has no
// place for many of them). Each path must be valid UTF-8 without CR, LF or NUL.
std::string SettingsFileBytes(const std::vector<std::optional<std::string>>& values);

// Writes `bytes` to kSettingsPath, creating its folder. False with the
// system's reason when it cannot.
bool WriteSettingsFile(const std::string& bytes, std::string& reason);

}  // namespace replay
