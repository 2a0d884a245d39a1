// Reading mod/mod_fenwatch.ini as the module would, at each 0x001F, to know
// the settings in effect and the log file to follow.
#include "settings_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "common.h"
#include "script.h"
#include "system.h"
#include "text.h"

namespace replay {

namespace {

// Spaces trimmed around names and values: tab, vertical tab, form feed, space,
// and Ctrl-Z, which old editors leave at the end of a text file.
bool IsIniSpace(char c) { return c == '\t' || c == '\v' || c == '\f' || c == ' ' || c == 0x1A; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsIniSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsIniSpace(s.back())) s.remove_suffix(1);
  return s;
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

// The value of `key` in section [FenWatch], or false when it is not there.
bool Lookup(std::string_view text, std::string_view key, std::string& value) {
  bool inSection = false;
  while (!text.empty()) {
    size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      inSection = close != std::string_view::npos &&
                  EqualNoCase(Trim(line.substr(1, close - 1)), "FenWatch");
      continue;
    }
    if (!inSection) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || !EqualNoCase(Trim(line.substr(0, eq)), key)) continue;
    std::string_view v = Trim(line.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      v = v.substr(1, v.size() - 2);
    }
    value.assign(v);
    return true;
  }
  return false;
}

// An integer as the profile service reads one: an optional sign, then decimal
// digits, or 0x / 0b / 0o and digits of that base, up to the first other
// character; 32 bits, wrapping; nothing readable is 0.
int32_t ParseInt(std::string value) {
  if (value.size() > 29) value.resize(29);  // the service reads through a 30-unit buffer
  size_t i = 0;
  while (i < value.size() && static_cast<unsigned char>(value[i]) <= 0x20) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  unsigned base = 10;
  if (i + 1 < value.size() && value[i] == '0') {
    if (value[i + 1] == 'x') base = 16;
    if (value[i + 1] == 'b') base = 2;
    if (value[i + 1] == 'o') base = 8;
    if (base != 10) i += 2;
  }
  uint32_t n = 0;
  for (; i < value.size(); ++i) {
    const char c = value[i];
    unsigned digit = 99;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    if (digit >= base) break;
    n = n * base + digit;
  }
  return static_cast<int32_t>(negative ? 0u - n : n);
}

// UTF-16 bytes (after the byte-order mark) as UTF-8; a lone surrogate becomes
// U+FFFD, a trailing odd byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  const auto unit = [&](size_t i) -> uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (uint32_t{a} << 8) | b : (uint32_t{b} << 8) | a;
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
        unit(i + 2) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// The file's text as UTF-8: a UTF-16 file (with its byte-order mark) and a
// UTF-8 file as they are, anything else read as code page 932, the module's
// ANSI code page.
std::string AsUtf8(std::string bytes) {
  if (bytes.size() >= 2 && std::memcmp(bytes.data(), "\xFF\xFE", 2) == 0) {
    return Utf16ToUtf8(std::string_view(bytes).substr(2), false);
  }
  if (bytes.size() >= 2 && std::memcmp(bytes.data(), "\xFE\xFF", 2) == 0) {
    return Utf16ToUtf8(std::string_view(bytes).substr(2), true);
  }
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0) bytes.erase(0, 3);
  if (CleanUtf8(bytes) == bytes) return bytes;
  return CleanCp932(bytes);
}

}  // namespace

SettingsInEffect SettingsBeforeLoad() {
  SettingsInEffect s;
  s.checkTelop = s.checkAppearance = s.giantBoss = s.questBoss = s.message = 0;
  s.mark = s.lightNum = s.lightInterval = s.lightNumWritten = s.lightIntervalWritten = 0;
  s.logFile.clear();
  return s;
}

SettingsInEffect ReadSettingsFile() {
  SettingsInEffect s;
  std::string bytes, reason;
  if (!ReadWholeFile(kSettingsPath, bytes, reason)) return s;
  s.fileFound = true;
  const std::string text = AsUtf8(std::move(bytes));
  const struct {
    const char* key;
    int32_t* value;
  } ints[] = {{"CheckTelop", &s.checkTelop}, {"CheckAppearance", &s.checkAppearance},
              {"GiantBoss", &s.giantBoss},   {"QuestBoss", &s.questBoss},
              {"Message", &s.message},       {"Mark", &s.mark},
              {"LightNum", &s.lightNumWritten}, {"LightInterval", &s.lightIntervalWritten}};
  for (const auto& entry : ints) {
    std::string value;
    if (Lookup(text, entry.key, value)) *entry.value = ParseInt(value);
  }
  std::string logFile;
  if (Lookup(text, "LogFile", logFile)) s.logFile = logFile;
  std::string captureFile;
  if (Lookup(text, "CaptureFile", captureFile)) s.captureFile = captureFile;
  s.lightNum = s.lightNumWritten > kLightNumCeiling ? kLightNumCeiling : s.lightNumWritten;
  s.lightInterval = s.lightIntervalWritten < 1 ? 1 : s.lightIntervalWritten;
  return s;
}

size_t SettingIndex(std::string_view name) {
  size_t i = 0;
  while (i < std::size(kSettingNames) && !EqualNoCase(name, kSettingNames[i].name)) ++i;
  return i;
}

std::string SettingsFileBytes(const std::vector<std::optional<std::string>>& values) {
  std::string text = "; written by fenwatch-replay from a settings line of a script\r\n[FenWatch]\r\n";
  bool ascii = true;
  for (size_t i = 0; i < std::size(kSettingNames) && i < values.size(); ++i) {
    const SettingName& key = kSettingNames[i];
    const bool capture = std::string_view(key.name) == "CaptureFile";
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

std::string SettingsText(const SettingsInEffect& s) {
  auto n = [](int32_t v) { return std::to_string(v); };
  std::string text = "CheckTelop=" + n(s.checkTelop) + " CheckAppearance=" + n(s.checkAppearance) +
                     " GiantBoss=" + n(s.giantBoss) + " QuestBoss=" + n(s.questBoss) +
                     " Message=" + n(s.message) + " LogFile=\"" + DisplayUtf8(s.logFile) +
                     "\" Mark=" + n(s.mark) + " LightNum=" + n(s.lightNum);
  if (s.lightNum != s.lightNumWritten) text += " (" + n(s.lightNumWritten) + " in the file)";
  text += " LightInterval=" + n(s.lightInterval);
  if (s.lightInterval != s.lightIntervalWritten) {
    text += " (" + n(s.lightIntervalWritten) + " in the file)";
  }
  return text;
}

}  // namespace replay
