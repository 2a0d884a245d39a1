// Settings: read from .\mod\mod_fenwatch.ini, relative to the current folder, at
// every settings packet, and the announcement log that the LogFile key names,
// closed at the latest when the library is unloaded.
#include "session/settings.h"

#include <string>
#include <string_view>

#include "capture/capture.h"
#include "platform/platform.h"
#include "protocol/notices.h"
#include "protocol/opcodes.h"
#include "session/capture_start.h"
#include "session/decision_report.h"
#include "session/host_link.h"

namespace session {

namespace {

struct SettingsState {
  Settings values;                // as read at the last reload; all 0 before it
  bool lightsEnabled;             // CheckAppearance not 0 and LightNum above 0
  RaceVerdictTable raceVerdicts;  // both race lists, sorted for the lookup
  platform::LogStream* log;       // the announcement log, or null
};
SettingsState g_settings{};

// A host that unloads the library without calling Terminate leaves no open file.
struct CloseLogAtUnload {
  ~CloseLogAtUnload() { CloseAnnouncementLog(); }
} g_closeLogAtUnload;

using protocol::kCaptureOpenFailed;
using protocol::kLogOpenFailed;

// A list's text, read into a buffer of its own; the lists are taken from it at
// once, so one buffer serves every list key.
char16_t g_listText[protocol::kBossListTextUnits];

// Reads a path key. The reader takes a pair of quotes off a value, and drops the
// closing one by dropping the last unit it copied; so a quoted value one unit
// too long for the buffer would come back one character short and name another
// file. Read with one unit of room more than the path may use, a value of
// kPathCapacity - 1 units or more, quoted or not, comes back at least that long
// and fills `path`, and a path that fills its buffer is refused (FillsBuffer).
void ReadPath(const SettingKey& key, PathBuffer& path) {
  constexpr uint32_t kReadCapacity = kPathCapacity + 1;
  char16_t read[kReadCapacity];
  const uint32_t units = platform::ReadProfileString(kSettingsSection, key.name, key.pathDefault,
                                                     read, kReadCapacity, kSettingsFile);
  const uint32_t kept = units < kPathCapacity - 1 ? units : kPathCapacity - 1;
  std::char_traits<char16_t>::copy(path, read, kept);
  path[kept] = 0;
}

// A tool hears each key as it is read: a number, a path, or a list as taken.
void ReportKeyRead(size_t index, const Settings& values) {
  const SettingKey& key = kSettingKeys[index];
  const auto i = static_cast<int64_t>(index);
  using protocol::Reason;
  if (key.number != nullptr) {
    ReportDecision(Reason::kSettingRead, i, values.*key.number);
  } else if (key.path != nullptr) {
    const PathBuffer& path = values.*key.path;
    ReportDecision(Reason::kSettingRead, i, 0, 0, path,
                   static_cast<uint32_t>(std::char_traits<char16_t>::length(path)));
  } else {
    const std::u16string text = key.races != nullptr ? FormatBossRaces(values.*key.races)
                                                     : FormatBossNames(values.*key.names);
    const uint32_t count = key.races != nullptr ? (values.*key.races).count : (values.*key.names).count;
    ReportDecision(Reason::kSettingRead, i, 0, count, text.c_str(),
                   static_cast<uint32_t>(text.size()));
  }
}

// Reads every key, in order, from one reading of the file.
void ReadAllKeys(Settings& values) {
  const platform::ProfileReadRound round;
  for (size_t index = 0; index < std::size(kSettingKeys); ++index) {
    const SettingKey& key = kSettingKeys[index];
    if (key.number != nullptr) {
      values.*key.number =
          platform::ReadProfileInt(kSettingsSection, key.name, key.numberDefault, kSettingsFile);
    } else if (key.path != nullptr) {
      ReadPath(key, values.*key.path);
    } else {
      const uint32_t units = platform::ReadProfileString(
          kSettingsSection, key.name, u"", g_listText, protocol::kBossListTextUnits, kSettingsFile);
      bool cutShort = false;
      const std::u16string_view text = rules::ListTextRead(g_listText, units, cutShort);
      if (key.races != nullptr) {
        rules::ParseBossRaces(text, cutShort, values.*key.races);
      } else {
        rules::ParseBossNames(text, cutShort, values.*key.names);
      }
    }
    if (DecisionsWanted()) ReportKeyRead(index, values);
  }
}

// CaptureLimit as read, with the floor and the ceiling applied; a value that the
// reader wrapped past 2^31 counts as above the ceiling.
int32_t ClampedCaptureLimit(int32_t read) {
  char16_t text[32];
  const uint32_t units =
      platform::ReadProfileString(kSettingsSection, protocol::kSettingFacts[protocol::kCaptureLimit].name,
                                  u"", text, 32, kSettingsFile);
  return capture::ClampCaptureLimit(read, std::u16string_view(text, units));
}

// Every number below its key's floor becomes the floor, above its ceiling the
// ceiling; a tool hears of each number so kept.
void KeepWithinBounds(Settings& values) {
  for (size_t index = 0; index < std::size(kSettingKeys); ++index) {
    const SettingKey& key = kSettingKeys[index];
    if (key.number == nullptr) continue;
    int32_t& value = values.*key.number;
    const int32_t read = value;
    if (index == protocol::kCaptureLimit) {
      value = ClampedCaptureLimit(value);
    } else {
      if (value < key.floor) value = key.floor;
      if (value > key.ceiling) value = key.ceiling;
    }
    if (value != read) {
      ReportDecision(protocol::Reason::kSettingKept, static_cast<int64_t>(index), read, value);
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
const RaceVerdictTable& BossRaceVerdicts() { return g_settings.raceVerdicts; }
platform::LogStream* AnnouncementLog() { return g_settings.log; }

void ReloadSettings(const uint8_t* packet, int32_t length) {
  Settings& values = g_settings.values;
  ReadAllKeys(values);

  g_settings.lightsEnabled = values.checkAppearance != 0 && values.lightNum > 0;
  rules::BuildRaceVerdicts(values.extraBossRaces, values.ignoreBossRaces, g_settings.raceVerdicts);
  KeepWithinBounds(values);
  ReportDecision(protocol::Reason::kLightsSwitched, g_settings.lightsEnabled ? 1 : 0);

  // The new log and capture are opened before the host hears of a failure: the
  // settings, the log and the capture are complete before anything is handed to
  // the host. The log first: a capture that is the log file is not opened.
  capture::CloseCapture();
  CloseAnnouncementLog();
  bool logFailed = false;
  if (values.logFile[0] != 0) {
    if (!FillsBuffer(values.logFile)) g_settings.log = platform::OpenLogForAppend(values.logFile);
    logFailed = g_settings.log == nullptr;
  }
  const capture::SessionStart started =
      StartCapture(values, g_settings.log, FillsBuffer(values.captureFile));
  SendDecisionsToCapture(started == capture::SessionStart::kOpened);

  const capture::CapturedStep step(capture::Direction::kReceived, packet, length,
                                   protocol::CaptureNote(protocol::kSettingsReload));
  if (logFailed) WriteHostLog(kLogOpenFailed);
  if (started == capture::SessionStart::kRefused) WriteHostLog(kCaptureOpenFailed);
  if (started == capture::SessionStart::kHeld) WriteHostLog(protocol::kCaptureHeld);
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
