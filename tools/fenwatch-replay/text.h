// Display forms for fenwatch-replay's output: hex dumps and quoted texts in which
// every byte that is not plain printable text is written as an escape, so the
// output is exact and stays one line per event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

// "00 0A FF", upper case, one space between bytes. Positions listed in `masked`
// are written as "..".
std::string Hex(const uint8_t* bytes, size_t size, const std::vector<bool>* masked = nullptr);

// UTF-8 bytes as the inside of a double-quoted text: valid UTF-8 characters as
// they are, \" \\ \0 \n \r \t for those, \xNN for other control bytes and for
// bytes that are not part of a valid UTF-8 sequence.
std::string QuoteUtf8(std::string_view bytes);

// Code page 932 bytes the same way, converted to UTF-8: ASCII and defined
// characters as text, anything else as \xNN.
std::string QuoteCp932(std::string_view bytes);

// For a person to read on a terminal: like the quoted forms, but quotes and
// backslashes stay as they are; control characters (also U+0080 to U+009F,
// which some terminals obey) and stray bytes are still escaped.
std::string DisplayUtf8(std::string_view bytes);
std::string DisplayCp932(std::string_view bytes);

// Valid UTF-8 for JSON and SVG, every character as it is (control characters
// too: the caller escapes them); bytes that are no character become U+FFFD.
std::string CleanUtf8(std::string_view bytes);
std::string CleanCp932(std::string_view bytes);

// `text` as a JSON string, quotes included; bytes that are no UTF-8 character
// become U+FFFD.
std::string JsonString(std::string_view text);

// Appends code point `cp` (at most U+10FFFF) to `out` in UTF-8.
void AppendUtf8(std::string& out, uint32_t cp);

// Length of the well-formed multi-byte UTF-8 sequence at `p` (at most `left`
// bytes): 2 to 4, or 0 for anything else, an ASCII byte included.
size_t Utf8SequenceLength(const unsigned char* p, size_t left);

}  // namespace replay
