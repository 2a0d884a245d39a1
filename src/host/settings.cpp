// Settings: read from .\mod\mod_fenwatch.ini, relative to the current folder, at
// every settings packet, and the announcement log that the LogFile key names,
// closed at the latest when the library is unloaded.
#include "host/host.h"

namespace host {

namespace {

struct SettingsState {
  Settings values;                // as read at the last reload; all 0 before it
  bool lightsEnabled;             // CheckAppearance not 0 and LightNum above 0
  platform::LogStream* log;       // the announcement log, or null
};
SettingsState g_settings{};

// A host that unloads the library without calling Terminate leaves no open file.
struct CloseLogAtUnload {
  ~CloseLogAtUnload() { CloseAnnouncementLog(); }
} g_closeLogAtUnload;

// "mod_fenwatch : ログファイルを開けません。\n" in code page 932, the host
// logger's encoding, whatever the system's code page.
constexpr char kLogOpenFailed[] =
    "mod_fenwatch : \x83\x8D\x83\x4F\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8A\x4A"
    "\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x81\x42\n";

void ReadIntKeys(Settings& values, int first, int last) {
  for (int i = first; i < last; ++i) {
    const IntSettingKey& key = kIntSettingKeys[i];
    values.*key.field =
        platform::ReadProfileInt(kSettingsSection, key.name, key.fallback, kSettingsFile);
  }
}

// Reads every key, in order, from one reading of the file. Returns false when
// the LogFile value fills its buffer: it may have been cut short, and a shorter
// path names another file, so such a log is one that cannot be opened.
bool ReadAllKeys(Settings& values) {
  const platform::ProfileReadRound round;
  constexpr int kIntKeys = static_cast<int>(sizeof kIntSettingKeys / sizeof kIntSettingKeys[0]);
  ReadIntKeys(values, 0, kIntKeysBeforeLogFile);
  const uint32_t logFileUnits = platform::ReadProfileString(
      kSettingsSection, kLogFileKey, kLogFileDefault, values.logFile, kLogFileCapacity,
      kSettingsFile);
  values.logFile[kLogFileCapacity - 1] = 0;
  ReadIntKeys(values, kIntKeysBeforeLogFile, kIntKeys);
  return logFileUnits < kLogFileCapacity - 1;
}

}  // namespace

const Settings& CurrentSettings() { return g_settings.values; }
bool LightsEnabled() { return g_settings.lightsEnabled; }
platform::LogStream* AnnouncementLog() { return g_settings.log; }

void ReloadSettings() {
  Settings& values = g_settings.values;
  const bool logFileWhole = ReadAllKeys(values);

  g_settings.lightsEnabled = values.checkAppearance != 0 && values.lightNum > 0;
  if (values.lightInterval < 1) values.lightInterval = 1;
  // Each column is a packet injected while the game waits: the ceiling bounds the
  // work one received packet can cause, whatever the file says.
  if (values.lightNum > kLightNumCeiling) values.lightNum = kLightNumCeiling;

  // The new log is opened before the host hears of a failure: the settings and
  // the log are complete before anything is handed to the host.
  CloseAnnouncementLog();
  if (values.logFile[0] != 0) {
    if (logFileWhole) g_settings.log = platform::OpenLogForAppend(values.logFile);
    if (g_settings.log == nullptr) WriteHostLog(kLogOpenFailed);
  }
}

int CloseAnnouncementLog() {
  if (g_settings.log == nullptr) return 0;
  const int result = platform::CloseLog(g_settings.log);
  g_settings.log = nullptr;
  return result;
}

void ResetSettings() {
  CloseAnnouncementLog();
  g_settings = SettingsState{};
}

}  // namespace host
