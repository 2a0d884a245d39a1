// The module's settings file, read by the tool itself: at each 0x001F the
// module reads ./mod/mod_fenwatch.ini, and the tool reads it at the same moment
// to say which settings are in effect and which log file to follow. A small
// reader of its own, not the module's: section [FenWatch], keys without regard
// to case, the first of a repeated key wins, ';' or '#' starts a comment line,
// values trimmed and stripped of one pair of matching quotes; a file with a
// UTF-16 byte-order mark read as UTF-16. It also writes the file for the
// `settings` line of a script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

inline constexpr const char* kSettingsPath = "mod/mod_fenwatch.ini";

struct SettingsInEffect {
  bool fileFound = false;  // false: no file, so every key has its default
  int32_t checkTelop = 1;
  int32_t checkAppearance = 1;
  int32_t giantBoss = 1;
  int32_t questBoss = 0;
  int32_t message = 1;
  std::string logFile = "telop.txt";  // UTF-8; empty: no log
  std::string captureFile;            // UTF-8; empty: no capture
  int32_t mark = 1;
  int32_t lightNum = 10;       // as the module uses it: at most 100
  int32_t lightInterval = 300;  // as the module uses it: at least 1
  int32_t lightNumWritten = 10;  // as written in the file, for the message
  int32_t lightIntervalWritten = 300;

  bool LightsEnabled() const { return checkAppearance != 0 && lightNum > 0; }
};

// The settings before the first 0x001F: everything 0, every feature off.
SettingsInEffect SettingsBeforeLoad();

// Reads kSettingsPath relative to the current folder.
SettingsInEffect ReadSettingsFile();

// One line for people: "CheckTelop=1 CheckAppearance=1 ... LightInterval=300",
// with a note where a value was capped.
std::string SettingsText(const SettingsInEffect& s);

// The largest LightNum the module uses; a larger value counts as this.
inline constexpr int32_t kLightNumCeiling = 100;

// ---- Writing the file: the `settings` line of a script ---------------------------

struct SettingName {
  const char* name;
  bool isPath;  // a path (text), else a number
};

// Every key of the file, in the order the module reads them.
inline constexpr SettingName kSettingNames[] = {
    {"CheckTelop", false}, {"CheckAppearance", false}, {"GiantBoss", false},
    {"QuestBoss", false},  {"Message", false},         {"LogFile", true},
    {"Mark", false},       {"LightNum", false},        {"LightInterval", false},
    {"CaptureFile", true}, {"CaptureLimit", false}};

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
