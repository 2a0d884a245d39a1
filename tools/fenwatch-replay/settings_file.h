// The module's settings file, as the tool writes it for the `settings` line of
// a script, by the module's own table of keys (protocol/settings_keys.h). The
// settings in effect are the module's to tell: it reports each key as it reads
// it (session.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/settings_keys.h"

namespace replay {

// A text of the module's tables that is ASCII (names of keys and sections).
std::string Ascii(const char16_t* text);

// The settings file as a path relative to the current folder, '/' between
// names: "mod/mod_fenwatch.ini".
extern const std::string kSettingsPath;

// UTF-8 as UTF-16 (U+FFFD for a byte that starts no well-formed sequence), and
// UTF-16 as UTF-8 (a lone surrogate becomes U+FFFD).
std::u16string Utf16FromUtf8(std::string_view bytes);
std::string Utf8FromUtf16(const std::u16string& text);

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
