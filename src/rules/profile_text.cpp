// The rules of the system's profile reader on decoded text: finding a key's
// value, handing it out, and reading a number from it.
#include "rules/profile_text.h"

#include <algorithm>

namespace rules {

namespace {

using Text = std::u16string_view;

Text TrimStart(Text text) {
  while (!text.empty() && IsProfileSpace(text.front())) text.remove_prefix(1);
  return text;
}

Text TrimEnd(Text text) {
  while (!text.empty() && IsProfileSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Names and values are C strings once parsed: a NUL inside one ends it.
Text CutAtNul(Text text) { return text.substr(0, text.find(u'\0')); }

// Names compare without regard to the case of ASCII letters; every other
// character must match exactly.
char16_t FoldCase(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

bool EqualNoCase(Text a, Text b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return FoldCase(x) == FoldCase(y); });
}

// At most capacity - 1 units and a terminator (capacity > 0).
uint32_t CopyCut(Text source, char16_t* buffer, uint32_t capacity) {
  const size_t count = std::min<size_t>(source.size(), capacity - 1);
  std::copy_n(source.data(), count, buffer);
  buffer[count] = 0;
  return static_cast<uint32_t>(count);
}

}  // namespace

bool IsProfileSpace(char16_t c) {
  return c == u'\t' || c == u'\v' || c == u'\f' || c == u' ' || c == 0x1A;
}

Text TrimProfileSpace(Text text) { return TrimEnd(TrimStart(text)); }

bool FindProfileValue(Text text, Text section, Text key, Text& value) {
  section = TrimProfileSpace(section);
  key = TrimProfileSpace(key);
  // Lines above the first header form a section with an empty name.
  bool inSection = section.empty();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
    const Text line = TrimProfileSpace(text.substr(pos, end - pos));
    pos = end;
    while (pos < text.size() && (text[pos] == u'\n' || text[pos] == u'\r')) ++pos;
    if (line.empty()) continue;

    if (line.front() == u'[') {
      const size_t close = line.rfind(u']');
      if (close != Text::npos && close > 0) {
        if (inSection) return false;
        inSection = EqualNoCase(CutAtNul(TrimProfileSpace(line.substr(1, close - 1))), section);
        continue;
      }
      // Without a closing bracket the line is an ordinary key line.
    }
    if (!inSection) continue;

    const size_t equals = line.find(u'=');
    const Text name = equals == Text::npos ? line : TrimEnd(line.substr(0, equals));
    if (!EqualNoCase(CutAtNul(name), key)) continue;
    if (equals == Text::npos) return false;
    value = CutAtNul(TrimStart(line.substr(equals + 1)));
    return true;
  }
  return false;
}

Text ProfileFallback(const char16_t* fallback) {
  Text chosen = fallback != nullptr ? Text(fallback) : Text();
  while (chosen.size() > 1 && chosen.back() == u' ') chosen.remove_suffix(1);
  return chosen;
}

uint32_t CopyProfileValue(Text value, char16_t* buffer, uint32_t capacity) {
  const bool quoted = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                      value.back() == value.front();
  if (quoted) value.remove_prefix(1);
  uint32_t count = CopyCut(value, buffer, capacity);
  if (quoted && capacity >= value.size() && count > 0) buffer[--count] = 0;
  return count;
}

namespace {

// A number's text read once: its sign, its magnitude wrapped to 32 bits as the
// settings reader keeps it, and the same magnitude saturated at 2^32, for a
// caller that must tell a value past 32 bits from the one it wraps to.
struct ScannedNumber {
  bool negative = false;
  uint32_t wrapped = 0;
  int64_t saturated = 0;
};

ScannedNumber ScanProfileNumber(Text text) {
  ScannedNumber number;
  size_t i = 0;
  while (i < text.size() && text[i] <= u' ') ++i;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    number.negative = text[i] == u'-';
    ++i;
  }
  uint32_t base = 10;
  if (text.size() - i >= 2 && text[i] == u'0') {
    if (text[i + 1] == u'x') base = 16;
    if (text[i + 1] == u'o') base = 8;
    if (text[i + 1] == u'b') base = 2;
    if (base != 10) i += 2;
  }
  constexpr int64_t kMost = int64_t{1} << 32;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    uint32_t digit = 99;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    if (c >= u'a' && c <= u'z') digit = c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') digit = c - u'A' + 10;
    if (digit >= base) break;
    number.wrapped = number.wrapped * base + digit;
    number.saturated = std::min(kMost, number.saturated * base + digit);
  }
  return number;
}

}  // namespace

int32_t ParseProfileNumber(Text text) {
  const ScannedNumber number = ScanProfileNumber(text);
  return static_cast<int32_t>(number.negative ? 0u - number.wrapped : number.wrapped);
}

int64_t ParseProfileNumberUnwrapped(Text text) {
  const ScannedNumber number = ScanProfileNumber(text);
  return number.negative ? -number.saturated : number.saturated;
}

}  // namespace rules
