// How the text of an INI file answers a question for a key: the rules of the
// system's profile reader, on text already decoded to UTF-16. Free of state and
// of any file: the platform's reader finds the file and decodes it, and asks
// these rules for the answer.
#pragma once

#include <cstdint>
#include <string_view>

namespace rules {

// The whitespace trimmed around section names, keys and values: tab, vertical
// tab, form feed, space and Ctrl-Z, which old editors leave at the end of a text
// file. Other spaces, the ideographic space U+3000 included, are part of the text.
bool IsProfileSpace(char16_t c);

// `text` without profile spaces at both ends.
std::u16string_view TrimProfileSpace(std::u16string_view text);

// Searches `text` line by line for a key that has a value; true when found, and
// `value` then points into `text`. Section and key compare without regard to
// the case of ASCII letters, after the caller's names are trimmed like the
// file's. Only the first section of the name counts, and in it only the first
// line of the key. Lines end at CR, LF or any run of them; surrounding spaces
// are trimmed. A line "[name]" starts a section (the name runs to the last ']',
// and the rest of the line is ignored); every other line is a key, "key = value"
// or just "key". A key without '=' has no value, so the caller's fallback
// applies. Comments need no rule of their own: ";Mark=1" is the key ";Mark",
// which nobody asks for. Names and values end at a NUL.
bool FindProfileValue(std::u16string_view text, std::u16string_view section,
                      std::u16string_view key, std::u16string_view& value);

// The fallback a caller gives, as the reader uses it: it loses its trailing
// spaces (only U+0020), but a fallback of spaces alone keeps one. Null is empty.
std::u16string_view ProfileFallback(const char16_t* fallback);

// Copies a value (or a fallback used in its place) into `buffer` of `capacity`
// units (capacity > 0) as the reader hands it out: at most capacity - 1 units
// and a terminator; a pair of matching quotes ("..." or '...') around it is
// taken off. The closing quote goes by dropping the last unit copied, and only
// when the buffer has room for the value after its opening quote; so a quoted
// value exactly one unit too long for the buffer loses its last character too.
// Returns the units copied, terminator not counted.
uint32_t CopyProfileValue(std::u16string_view value, char16_t* buffer, uint32_t capacity);

// A number is read as a string of at most this many units, terminator included,
// so a longer value is cut before it is parsed.
inline constexpr uint32_t kProfileNumberUnits = 30;

// A number's value: optional blanks and sign, then digits until the first that
// does not belong. A "0x", "0o" or "0b" prefix (lower case only) picks base 16,
// 8 or 2. The value wraps around in 32 bits instead of saturating. An empty
// value is no number: the caller's fallback applies instead.
int32_t ParseProfileNumber(std::u16string_view text);

// The same reading without the wrap: the magnitude saturated at 2^32, negative
// when the text has a minus sign. For a caller that must tell a value past 32
// bits from the small one it wraps to.
int64_t ParseProfileNumberUnwrapped(std::u16string_view text);

}  // namespace rules
