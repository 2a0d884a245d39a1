// Reading mod/mod_fenwatch.ini as the module does, at each settings packet,
// to know the settings in effect and the log file to follow.
#include "settings_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "common.h"
#include "profile_reader.h"
#include "system.h"
#include "text.h"

namespace replay {

namespace {

using protocol::kSettingFacts;

std::string PathFromFacts() {
  std::string path = Ascii(protocol::kSettingsFile);
  for (char& c : path) c = c == '\\' ? '/' : c;
  return path.rfind("./", 0) == 0 ? path.substr(2) : path;
}

std::array<SettingName, protocol::kSettingCount> NamesFromFacts() {
  std::array<SettingName, protocol::kSettingCount> names;
  for (size_t i = 0; i < names.size(); ++i) {
    // Paths and lists alike are texts, written in quotes.
    names[i] = {Ascii(kSettingFacts[i].name), kSettingFacts[i].type != protocol::SettingType::kNumber};
  }
  return names;
}

// Where the tool keeps each key: a number, a path, a list, or neither.
struct Slot {
  int32_t SettingsInEffect::*number;
  std::string SettingsInEffect::*path;
  protocol::BossRaceList SettingsInEffect::*races = nullptr;
  protocol::BossNameList SettingsInEffect::*names = nullptr;
};
Slot SlotOf(size_t index) {
  switch (index) {
    case protocol::kExtraBossRaces: return {nullptr, nullptr, &SettingsInEffect::extraBossRaces};
    case protocol::kIgnoreBossRaces: return {nullptr, nullptr, &SettingsInEffect::ignoreBossRaces};
    case protocol::kExtraBossNames:
      return {nullptr, nullptr, nullptr, &SettingsInEffect::extraBossNames};
    case protocol::kIgnoreBossNames:
      return {nullptr, nullptr, nullptr, &SettingsInEffect::ignoreBossNames};
    case protocol::kCheckTelop: return {&SettingsInEffect::checkTelop, nullptr};
    case protocol::kCheckAppearance: return {&SettingsInEffect::checkAppearance, nullptr};
    case protocol::kGiantBoss: return {&SettingsInEffect::giantBoss, nullptr};
    case protocol::kQuestBoss: return {&SettingsInEffect::questBoss, nullptr};
    case protocol::kMessage: return {&SettingsInEffect::message, nullptr};
    case protocol::kLogFile: return {nullptr, &SettingsInEffect::logFile};
    case protocol::kMark: return {&SettingsInEffect::mark, nullptr};
    case protocol::kLightNum: return {&SettingsInEffect::lightNumWritten, nullptr};
    case protocol::kLightInterval: return {&SettingsInEffect::lightIntervalWritten, nullptr};
    case protocol::kCaptureFile: return {nullptr, &SettingsInEffect::captureFile};
    case protocol::kCaptureLimit: return {&SettingsInEffect::captureLimit, nullptr};
    default: return {nullptr, nullptr};  // a key the tool does not show
  }
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

int32_t Bounded(int32_t value, const protocol::SettingFact& fact) {
  if (value < fact.floor) return fact.floor;
  if (value > fact.ceiling) return fact.ceiling;
  return value;
}

}  // namespace

std::string Ascii(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

const std::string kSettingsPath = PathFromFacts();
const std::array<SettingName, protocol::kSettingCount> kSettingNames = NamesFromFacts();

SettingsInEffect SettingsBeforeLoad() { return SettingsInEffect{}; }

SettingsInEffect ReadSettingsFile() {
  SettingsInEffect s;
  s.fileFound = ProfileFileReadable(protocol::kSettingsFile);
  for (size_t i = 0; i < protocol::kSettingCount; ++i) {
    const protocol::SettingFact& fact = kSettingFacts[i];
    const Slot slot = SlotOf(i);
    if (fact.type == protocol::SettingType::kNumber) {
      const int32_t value = ReadProfileInt(protocol::kSettingsSection, fact.name,
                                           fact.numberDefault, protocol::kSettingsFile);
      if (slot.number != nullptr) s.*slot.number = value;
    } else if (slot.races != nullptr || slot.names != nullptr) {
      // Read and taken as the module takes a list.
      std::u16string buffer(protocol::kBossListTextUnits, u'\0');
      const uint32_t units =
          ReadProfileString(protocol::kSettingsSection, fact.name, fact.pathDefault, buffer.data(),
                            protocol::kBossListTextUnits, protocol::kSettingsFile);
      bool cutShort = false;
      const std::u16string_view text = protocol::ListTextRead(buffer.data(), units, cutShort);
      if (slot.races != nullptr) protocol::ParseBossRaces(text, cutShort, s.*slot.races);
      if (slot.names != nullptr) protocol::ParseBossNames(text, cutShort, s.*slot.names);
    } else {
      char16_t buffer[protocol::kPathCapacity];
      ReadProfileString(protocol::kSettingsSection, fact.name, fact.pathDefault, buffer,
                        protocol::kPathCapacity, protocol::kSettingsFile);
      buffer[protocol::kPathCapacity - 1] = 0;
      if (slot.path != nullptr) s.*slot.path = Utf8FromUtf16(buffer);
    }
  }
  s.lightNum = Bounded(s.lightNumWritten, kSettingFacts[protocol::kLightNum]);
  s.lightInterval = Bounded(s.lightIntervalWritten, kSettingFacts[protocol::kLightInterval]);
  return s;
}

size_t SettingIndex(std::string_view name) {
  size_t i = 0;
  while (i < std::size(kSettingNames) && !EqualNoCase(name, kSettingNames[i].name)) ++i;
  return i;
}

std::string SettingsFileBytes(const std::vector<std::optional<std::string>>& values) {
  std::string text = "; written by fenwatch-replay from a settings line of a script\r\n[" +
                     Ascii(protocol::kSettingsSection) + "]\r\n";
  bool ascii = true;
  for (size_t i = 0; i < std::size(kSettingNames) && i < values.size(); ++i) {
    const SettingName& key = kSettingNames[i];
    const bool capture = i == protocol::kCaptureFile;
    if (!values[i] && !capture) continue;
    const std::string value = values[i].value_or("");
    for (const char c : value) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    text += std::string(key.name) + "=" + (key.isPath ? "\"" + value + "\"" : value) + "\r\n";
  }
  if (ascii) return text;
  // UTF-16LE with its byte-order mark; the text is valid UTF-8 (the script
  // parser sees to that).
  std::string out = "\xFF\xFE";
  const auto unit = [&](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    uint32_t c = p[i];
    size_t n = 1;
    if (c >= 0xF0) {
      c = ((c & 0x07) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0) {
      c = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0) {
      c = ((c & 0x1F) << 6) | (p[i + 1] & 0x3Fu);
      n = 2;
    }
    i += n;
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

bool WriteSettingsFile(const std::string& bytes, std::string& reason) {
  std::error_code ec;
  const std::filesystem::path path = PathFromUtf8(kSettingsPath);
  std::filesystem::create_directories(path.parent_path(), ec);
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out) {
    reason = ec ? ec.message() : errno != 0 ? std::strerror(errno) : "cannot write it";
    return false;
  }
  return true;
}

std::vector<ShownSetting> SettingsShown(const SettingsInEffect& s) {
  std::vector<ShownSetting> shown;
  for (size_t i = 0; i < protocol::kSettingCount; ++i) {
    if (i == protocol::kCaptureFile || i == protocol::kCaptureLimit) continue;
    const Slot slot = SlotOf(i);
    ShownSetting setting;
    setting.name = kSettingNames[i].name;
    if (slot.path != nullptr) {
      setting.isPath = true;
      setting.path = s.*slot.path;
    } else if (slot.number != nullptr) {
      setting.written = s.*slot.number;
      setting.number = Bounded(setting.written, kSettingFacts[i]);
    } else {
      continue;
    }
    shown.push_back(std::move(setting));
  }
  return shown;
}

std::string SettingsText(const SettingsInEffect& s) {
  std::string text;
  for (const ShownSetting& setting : SettingsShown(s)) {
    if (!text.empty()) text += ' ';
    text += setting.name + "=";
    if (setting.isPath) {
      text += "\"" + DisplayUtf8(setting.path) + "\"";
      continue;
    }
    text += std::to_string(setting.number);
    if (setting.number != setting.written) {
      text += " (" + std::to_string(setting.written) + " in the file)";
    }
  }
  // The lists that are not empty, as the module takes them.
  const auto list = [&text](const char* key, const std::u16string& taken) {
    if (!taken.empty()) text += std::string(" ") + key + "=\"" + DisplayUtf8(Utf8FromUtf16(taken)) + "\"";
  };
  list("ExtraBossRaces", protocol::FormatBossRaces(s.extraBossRaces));
  list("ExtraBossNames", protocol::FormatBossNames(s.extraBossNames));
  list("IgnoreBossRaces", protocol::FormatBossRaces(s.ignoreBossRaces));
  list("IgnoreBossNames", protocol::FormatBossNames(s.ignoreBossNames));
  return text;
}

}  // namespace replay
