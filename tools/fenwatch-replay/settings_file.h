// The module's settings file, read by the tool itself: at each 0x001F the
// module reads ./mod/mod_fenwatch.ini, and the tool reads it at the same moment
// to say which settings are in effect and which log file to follow. A small
// reader of its own, not the module's: section [FenWatch], keys without regard
// to case, the first of a repeated key wins, ';' or '#' starts a comment line,
// values trimmed and stripped of one pair of matching quotes.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace replay
