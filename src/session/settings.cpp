// Settings: read from .\mod\mod_fenwatch.ini, relative to the current folder, at
// every settings packet, and the announcement log that the LogFile key names,
// closed at the latest when the library is unloaded.
#include "session/settings.h"

#include <string>

#include "platform/platform.h"
#include "session/capture.h"
#include "session/host_link.h"

namespace session {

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

// "mod_fenwatch : キャプチャファイルを開けません。\n" in code page 932.
constexpr char kCaptureOpenFailed[] =
    "mod_fenwatch : \x83\x4C\x83\x83\x83\x76\x83\x60\x83\x83\x83\x74\x83\x40\x83\x43"
    "\x83\x8B\x82\xF0\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x81\x42\n";

// Reads every key, in order, from one reading of the file.
void ReadAllKeys(Settings& values) {
  const platform::ProfileReadRound round;
  for (const SettingKey& key : kSettingKeys) {
    if (key.number != nullptr) {
      values.*key.number =
          platform::ReadProfileInt(kSettingsSection, key.name, key.numberDefault, kSettingsFile);
    } else {
      char16_t* path = values.*key.path;
      platform::ReadProfileString(kSettingsSection, key.name, key.pathDefault, path,
                                  kPathCapacity, kSettingsFile);
      path[kPathCapacity - 1] = 0;
    }
  }
}

// A path that fills its buffer may have been cut short, and a shorter path names
// another file: such a path is one that cannot be opened.
bool FillsBuffer(const PathBuffer& path) {
  return std::char_traits<char16_t>::length(path) >= kPathCapacity - 1;
}

}  // namespace

const Settings& CurrentSettings() { return g_settings.values; }
bool LightsEnabled() { return g_settings.lightsEnabled; }
platform::LogStream* AnnouncementLog() { return g_settings.log; }

void ReloadSettings(const uint8_t* packet, int32_t length) {
  Settings& values = g_settings.values;
  ReadAllKeys(values);

  g_settings.lightsEnabled = values.checkAppearance != 0 && values.lightNum > 0;
  if (values.lightInterval < 1) values.lightInterval = 1;
  // Each column is a packet injected while the game waits: the ceiling bounds the
  // work one received packet can cause, whatever the file says.
  if (values.lightNum > kLightNumCeiling) values.lightNum = kLightNumCeiling;
  if (values.captureLimit < kCaptureLimitFloor) values.captureLimit = kCaptureLimitFloor;
  if (values.captureLimit > kCaptureLimitCeiling) values.captureLimit = kCaptureLimitCeiling;

  // The new log and capture are opened before the host hears of a failure: the
  // settings, the log and the capture are complete before anything is handed to
  // the host. The log first: a capture that is the log file is not opened.
  CloseCapture();
  CloseAnnouncementLog();
  bool logFailed = false;
  if (values.logFile[0] != 0) {
    if (!FillsBuffer(values.logFile)) g_settings.log = platform::OpenLogForAppend(values.logFile);
    logFailed = g_settings.log == nullptr;
  }
  const bool captureOpened =
      StartCaptureSession(values, g_settings.log, FillsBuffer(values.captureFile));

  const CapturedStep step(Direction::kReceived, packet, length, "設定の読み込み");
  if (logFailed) WriteHostLog(kLogOpenFailed);
  if (!captureOpened) WriteHostLog(kCaptureOpenFailed);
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

}  // namespace session
