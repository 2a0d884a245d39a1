// UTF-8 <-> UTF-16 and code page 932 <-> UTF-16 converters of our own, with
// the Win32 calling rule of MultiByteToWideChar / WideCharToMultiByte (count
// when the capacity is 0), and the UTF-8 strings and paths made with them for
// the POSIX calls. The Linux build uses them for its text services; they touch
// no global state but the code page 932 encoding map, made once at first use.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Malformed UTF-8 (a stray continuation byte, a truncated or over-long sequence,
// an encoded surrogate, a value beyond U+10FFFF) becomes U+FFFD where and as
// often as MultiByteToWideChar (code page 65001) puts it, so that both builds
// read a malformed text alike; the rule is at DecodeUtf8 in utf_convert.cpp.
// Packet texts and the settings reader's UTF-8 files both go through it.
int ConvertUtf8ToUtf16(const char* src, int srcLength, char16_t* dst, int dstCapacity);

// An unpaired surrogate becomes U+FFFD (EF BF BD).
int ConvertUtf16ToUtf8(const char16_t* src, int srcLength, char* dst, int dstCapacity);

// Code page 932 as WideCharToMultiByte and MultiByteToWideChar (no flags) give
// it on Windows, from the table in cp932_table.cpp. UTF-16 to bytes goes one
// unit at a time: a unit the code page lacks becomes its best-fit bytes where
// Windows has them (U+00C0 as "A"), else "?", as each half of a surrogate
// pair does.
int ConvertUtf16ToCp932(const char16_t* src, int srcLength, char* dst, int dstCapacity);

// Bytes to UTF-16: a lead byte takes the byte after it into one unit (the
// default character U+30FB for an undefined pair, a line end after the lead
// byte included); a lead byte before a NUL or at the end is U+30FB alone, and
// the NUL stays.
int ConvertCp932ToUtf16(const char* src, int srcLength, char16_t* dst, int dstCapacity);

// The NUL-terminated `text` in UTF-8, for the POSIX calls.
std::string Utf16ToUtf8String(const char16_t* text);

// A file name as the module gives it (UTF-16; settings written for Windows may
// separate folders with backslashes) as a POSIX path: UTF-8, with slashes.
std::string ToPosixPath(const char16_t* name);

}  // namespace platform
