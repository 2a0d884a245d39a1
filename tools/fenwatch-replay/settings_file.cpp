// Writing mod/mod_fenwatch.ini for the `settings` line of a script, and the
// texts of the module's tables as UTF-8.
#include "settings_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "common.h"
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

}  // namespace

std::string Ascii(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

const std::string kSettingsPath = PathFromFacts();
const std::array<SettingName, protocol::kSettingCount> kSettingNames = NamesFromFacts();

size_t SettingIndex(std::string_view name) {
  size_t i = 0;
  while (i < std::size(kSettingNames) && !EqualNoCase(name, kSettingNames[i].name)) ++i;
  return i;
}

// The ascii flag turns false at the first value byte of 0x80 or above; the header and key names
// come from the module's ASCII tables, so only the values can make it false.
std::string SettingsFileBytes(const std::vector<std::optional<std::string>>& values) {
  std::string text = "; written by fenwatch-replay from a settings line of a script\r\n[" +
                     Ascii(protocol::kSettingsSection) + "]\r\n";
  bool ascii = true;
  for (size_t i = 0; i < std::size(kSettingNames) && i < values.size(); ++i) {
    const SettingName& key = kSettingNames[i];
    // CaptureFile is written even when not given: it becomes CaptureFile="" so that the file
    // always overrides it, while any other absent key is left out and keeps the module's default.
    const bool capture = i == protocol::kCaptureFile;
    if (!values[i] && !capture) continue;
    const std::string value = values[i].value_or("");
    for (const char c : value) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Text keys are wrapped in one pair of double quotes and numbers are written bare, so "a b"
    // becomes Key="a b" with its spaces kept.
    text += std::string(key.name) + "=" + (key.isPath ? "\"" + value + "\"" : value) + "\r\n";
  }
  if (ascii) return text;
  // UTF-16LE with its byte-order mark; the text is valid UTF-8 (the script
  // parser sees to that).
  std::string out = "\xFF\xFE";
  // Each UTF-16 unit is written low byte first; a character above U+FFFF arrives here as two
  // surrogate units and is written as four bytes.
  const auto unit = [&](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (const char16_t u : Utf16FromUtf8(text)) unit(u);
  return out;
}

bool WriteSettingsFile(const std::string& bytes, std::string& reason) {
  std::error_code ec;
  const std::filesystem::path path = PathFromUtf8(kSettingsPath);
  std::filesystem::create_directories(path.parent_path(), ec);
  // errno is cleared first so that a value left over from an earlier call is never given as the
  // reason; the reason is the directory error if there is one, else errno, else a fixed text.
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

std::u16string Utf16FromUtf8(std::string_view bytes) {
  std::u16string out;
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp = 0xFFFD;
    const size_t length = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(bytes.data()) + i,
                                             bytes.size() - i);
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // With no sequence length, one byte is consumed: a byte below 0x80 stands for itself, and any
    // other becomes U+FFFD.
    if (length == 0) {
      if (lead < 0x80) cp = lead;
      ++i;
    } else {
      // The mask keeps the payload bits of the lead byte; for example, E3 81 82 gives 0xE3&0x0F=3,
      // then (3<<6)|1=0xC1, then (0xC1<<6)|2=U+3042.
      cp = lead & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      i += length;
    }
    // Code points above the BMP are split into a surrogate pair; U+1F600 gives 0xD800+0x3D=D83D
    // and 0xDC00+0x200=DE00.
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf8FromUtf16(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A high surrogate joins the unit after it only when that unit is a low surrogate; an unpaired
    // one on either side becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace replay
