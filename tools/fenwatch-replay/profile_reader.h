// fenwatch-replay's own reader of the settings file, answering as the module's
// reader does (on Windows the system's GetPrivateProfileIntW and
// GetPrivateProfileStringW, on Linux the module's stand-in for them), so that
// the tool shows the settings the module is about to use. Held to the same
// table of cases as the module's reader (tests/ini_parity).
//
// The rules: a byte-order mark picks UTF-8, UTF-16LE or UTF-16BE; without one
// the file is code page 932, whatever it really is. Lines end at CR, LF or a
// run of them; tab, vertical tab, form feed, space and Ctrl-Z are trimmed
// around names and values. Only the first section of the name counts (ASCII
// letters compared without case), and in it only the first line of the key; a
// key line without '=' has no value. A NUL ends a name or a value. An integer
// read as an empty string is missing. A file that is not a regular file (a
// pipe, a device, a folder), cannot be read or is larger than 4 MiB is missing
// too, and is never waited for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace replay {

// GetPrivateProfileIntW: `fallback` when the file, section or key is missing
// or the value is empty; else the value's leading integer (sign, decimal or
// 0x/0o/0b digits, wrapping in 32 bits, read through a 30-unit buffer).
int32_t ReadProfileInt(const char16_t* section, const char16_t* key, int32_t fallback,
                       const char16_t* file);

// GetPrivateProfileStringW into `buffer` of `capacity` units, always
// terminated when capacity > 0; `fallback` (trailing spaces all but one cut)
// when missing. One pair of matching quotes around the value is taken off.
// Returns the units copied, terminator not counted.
uint32_t ReadProfileString(const char16_t* section, const char16_t* key, const char16_t* fallback,
                           char16_t* buffer, uint32_t capacity, const char16_t* file);

// Whether `file` is there to be read: a regular file of at most 4 MiB.
bool ProfileFileReadable(const char16_t* file);

// UTF-8 as UTF-16, as the Windows converter reads it (U+FFFD for what is no
// character, taking bytes as it takes them).
std::u16string Utf16FromUtf8(std::string_view bytes);

// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const std::u16string& text);

}  // namespace replay
