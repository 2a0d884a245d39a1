// A session's capture from the settings: its header's settings line and the
// files it must not write.
#include "session/capture_start.h"

#include <iterator>
#include <string>
#include <string_view>

namespace session {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A path that leaves the game folder: from a root or a drive, or through "..".
bool LeavesGameFolder(std::u16string_view path) {
  if (!path.empty() && IsSeparator(path[0])) return true;
  if (path.size() >= 2 && path[1] == u':') return true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (path.substr(start, end - start) == u"..") return true;
    start = end + 1;
  }
  return false;
}

// The last name of a path, after its last separator (or a drive's colon).
std::u16string_view FileNameOf(std::u16string_view path) {
  const size_t cut = path.find_last_of(u"\\/:");
  return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string CaptureSettingsLine(const Settings& values) {
  std::string line = "settings";
  for (size_t index = 0; index < std::size(kSettingKeys); ++index) {
    const SettingKey& key = kSettingKeys[index];
    if (key.path == &Settings::captureFile) continue;  // the replay records nothing
    // An empty list, and an opt-in switch at its default, are left out: they are
    // the default, and the line stays as it was before they existed.
    const bool told = !ListAsWritten(index).empty();
    if (key.races != nullptr && (values.*key.races).count == 0 && !told) continue;
    if (key.names != nullptr && (values.*key.names).count == 0 && !told) continue;
    if (key.number != nullptr && protocol::kSettingFacts[index].quietAtDefault &&
        values.*key.number == key.numberDefault) {
      continue;
    }
    // So is a path that is empty by default and empty (the sounds).
    if (key.path != nullptr && key.pathDefault[0] == 0 && (values.*key.path)[0] == 0) continue;
    line += ' ';
    for (const char16_t* c = key.name; *c != 0; ++c) line += static_cast<char>(*c);
    line += '=';
    if (key.number != nullptr) {
      line += std::to_string(values.*key.number);
    } else if (key.path != nullptr) {
      std::u16string_view path(values.*key.path);
      if (LeavesGameFolder(path)) path = FileNameOf(path);
      capture::AppendQuoted(line, path);
    } else if (!ListAsWritten(index).empty()) {
      // A list that skipped an entry the chat told: as written, so that the
      // replay skips and tells the same.
      capture::AppendQuoted(line, ListAsWritten(index));
    } else {
      // A list as the module took it: what it skipped (repeats, blanks) changes
      // nothing and is missing here.
      capture::AppendQuoted(line, key.races != nullptr ? FormatBossRaces(values.*key.races)
                                                       : FormatBossNames(values.*key.names));
    }
  }
  return line;
}

capture::SessionStart StartCapture(const Settings& values, platform::LogStream* log,
                                   bool pathFillsBuffer) {
  capture::SessionPlan plan;
  plan.path = values.captureFile;
  plan.pathFillsBuffer = pathFillsBuffer;
  plan.limit = values.captureLimit;
  plan.logFile = values.logFile;
  plan.log = log;
  if (values.captureFile[0] != 0) {
    try {
      plan.settingsLine = CaptureSettingsLine(values);
    } catch (...) {
      // No memory for the line: as a capture that cannot be opened.
      plan.pathFillsBuffer = true;
    }
  }
  return capture::StartCaptureSession(plan);
}

}  // namespace session
