// The player's own boss lists: race ids and names that the settings file adds to
// the built-in boss catalogue or takes out of it, how their text is read, and the
// race lookup built from them at each reload.
//
// Rules of the settings file's format, header-only and free of state: the
// module reads its lists by them, and fenwatch-replay reads the same values by
// them to show the lists and to say what counts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/settings_keys.h"

namespace protocol {

// kBossListEntries, kBossNameUnits and kBossListTextUnits: see settings_keys.h.

// Race ids, in the order written, each once.
struct BossRaceList {
  uint32_t count;                          // entries in use
  int32_t races[kBossListEntries];         // the first `count` are the list
};

struct ListedName {
  uint32_t length;                         // units, no terminator
  char16_t units[kBossNameUnits];          // the first `length` are the name
};

// Names, in the order written, each once.
struct BossNameList {
  uint32_t count;                          // entries in use
  ListedName names[kBossListEntries];      // the first `count` are the list
};

// The text a profile reader copied into a buffer of kBossListTextUnits units
// (`copied` units, terminator not counted), and in `cutShort` whether it filled
// the buffer, so that its last entry may have been cut.
inline std::u16string_view ListTextRead(const char16_t* buffer, uint32_t copied, bool& cutShort) {
  const uint32_t units = std::min(copied, kBossListTextUnits - 1);
  cutShort = units >= kBossListTextUnits - 1;
  return {buffer, units};
}

// Reads a race list: entries separated by commas and/or spaces (space, tab), each
// a decimal signed 32-bit number with an optional sign ("-7", "+300002"). An
// entry that is anything else (a letter, a full-width digit, out of range), a
// repeat, and every entry after the 64th are skipped. `cutShort`: the text was cut
// at the end of its buffer, so its last entry, when nothing follows it, is
// skipped. Runs in time linear in the text; allocates nothing.
inline void ParseBossRaces(std::u16string_view text, bool cutShort, BossRaceList& out);

// Reads a name list: names separated by commas, spaces and tabs around each one
// taken off (a name may hold spaces inside: "Gold Kiwi"). A name that is empty,
// longer than kBossNameUnits, holds a control character (U+0000 to U+001F,
// U+007F to U+009F) or half of a surrogate pair, a repeat, and every name after
// the 64th are skipped; `cutShort` as above. Case and width are kept as written.
inline void ParseBossNames(std::u16string_view text, bool cutShort, BossNameList& out);

// The lists as taken, written back as one value that reads as the same list:
// entries joined by ", ". Allocates.
inline std::u16string FormatBossRaces(const BossRaceList& list);
inline std::u16string FormatBossNames(const BossNameList& list);

// True when `name` (`length` units of 8-bit ASCII or UTF-16) is in the list.
inline bool IsListedName(const BossNameList& list, const char* name, uint32_t length);
inline bool IsListedName(const BossNameList& list, const char16_t* name, uint32_t length);

// What the two race lists say about a race: the extra races not ignored count
// as bosses, the ignored ones never, whatever the built-in groups say.
enum class RaceVerdict : uint8_t {
  kUnlisted,  // in neither list: the built-in groups decide
  kBoss,      // an extra race, not ignored
  kNotBoss,   // an ignored race
};

// Both lists merged into one sorted table, built at reload, so that the test
// that runs for every monster in view is one binary search.
struct RaceVerdictTable {
  uint32_t count;                              // entries in use; 0 with empty lists
  int32_t races[2 * kBossListEntries];         // ascending, each once
  RaceVerdict verdicts[2 * kBossListEntries];  // the verdict on races[i]
};

inline void BuildRaceVerdicts(const BossRaceList& extra, const BossRaceList& ignored,
                              RaceVerdictTable& out);
inline RaceVerdict LookUpRace(const RaceVerdictTable& table, int32_t race);

// ---- How the lists are read -------------------------------------------------------

namespace list_detail {

using Text = std::u16string_view;

inline bool IsListSpace(char16_t c) { return c == u' ' || c == u'\t'; }

inline Text Trim(Text text) {
  while (!text.empty() && IsListSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsListSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal signed 32-bit number and nothing else.
inline bool ReadRace(Text entry, int32_t& race) {
  const bool negative = entry.front() == u'-';
  if (negative || entry.front() == u'+') entry.remove_prefix(1);
  if (entry.empty()) return false;
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t value = 0;
  for (const char16_t c : entry) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
    if (value > limit) return false;  // stops before the value can overflow
  }
  race = static_cast<int32_t>(negative ? -value : value);
  return true;
}

inline bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
inline bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A name an announcement can hold: no control character, surrogates only in pairs.
inline bool IsWellFormedName(Text name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (IsControl(c) || IsLowSurrogate(c)) return false;
    if (IsHighSurrogate(c)) {
      if (i + 1 == name.size() || !IsLowSurrogate(name[i + 1])) return false;
      ++i;
    }
  }
  return true;
}

// Calls `take` with each entry of `text` between separators, until it returns
// false. The entry that reaches the end of a text that was cut short is left out.
template <typename IsSeparator, typename Take>
inline void ForEachEntry(Text text, bool cutShort, IsSeparator isSeparator, Take take) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    if (end == text.size() && cutShort) return;
    if (end > start && !take(text.substr(start, end - start))) return;
    start = end + 1;
  }
}

template <typename Char>
inline bool SameName(const ListedName& listed, const Char* name, uint32_t length) {
  if (listed.length != length) return false;
  for (uint32_t k = 0; k < length; ++k) {
    if (listed.units[k] != static_cast<char16_t>(name[k])) return false;
  }
  return true;
}

template <typename Char>
inline bool IsListed(const BossNameList& list, const Char* name, uint32_t length) {
  for (uint32_t i = 0; i < list.count; ++i) {
    if (SameName(list.names[i], name, length)) return true;
  }
  return false;
}

inline void AppendSeparator(std::u16string& out) {
  if (!out.empty()) out += u", ";
}

}  // namespace list_detail

inline void ParseBossRaces(std::u16string_view text, bool cutShort, BossRaceList& out) {
  out.count = 0;
  const auto isSeparator = [](char16_t c) { return c == u',' || list_detail::IsListSpace(c); };
  list_detail::ForEachEntry(text, cutShort, isSeparator, [&out](std::u16string_view entry) {
    int32_t race = 0;
    if (!list_detail::ReadRace(entry, race)) return true;
    int32_t* const end = out.races + out.count;
    if (std::find(out.races, end, race) != end) return true;
    out.races[out.count++] = race;
    return out.count < kBossListEntries;
  });
}

inline void ParseBossNames(std::u16string_view text, bool cutShort, BossNameList& out) {
  out.count = 0;
  const auto isSeparator = [](char16_t c) { return c == u','; };
  list_detail::ForEachEntry(text, cutShort, isSeparator, [&out](std::u16string_view entry) {
    const std::u16string_view name = list_detail::Trim(entry);
    if (name.empty() || name.size() > kBossNameUnits || !list_detail::IsWellFormedName(name)) return true;
    const auto length = static_cast<uint32_t>(name.size());
    if (list_detail::IsListed(out, name.data(), length)) return true;
    ListedName& slot = out.names[out.count++];
    slot.length = length;
    std::copy(name.begin(), name.end(), slot.units);
    return out.count < kBossListEntries;
  });
}

inline std::u16string FormatBossRaces(const BossRaceList& list) {
  std::u16string out;
  for (uint32_t i = 0; i < list.count; ++i) {
    list_detail::AppendSeparator(out);
    const std::string digits = std::to_string(list.races[i]);
    out.append(digits.begin(), digits.end());
  }
  return out;
}

inline std::u16string FormatBossNames(const BossNameList& list) {
  std::u16string out;
  for (uint32_t i = 0; i < list.count; ++i) {
    list_detail::AppendSeparator(out);
    out.append(list.names[i].units, list.names[i].length);
  }
  return out;
}

inline bool IsListedName(const BossNameList& list, const char* name, uint32_t length) {
  return list_detail::IsListed(list, reinterpret_cast<const unsigned char*>(name), length);
}

inline bool IsListedName(const BossNameList& list, const char16_t* name, uint32_t length) {
  return list_detail::IsListed(list, name, length);
}

inline void BuildRaceVerdicts(const BossRaceList& extra, const BossRaceList& ignored,
                              RaceVerdictTable& out) {
  struct Entry {
    int32_t race;
    RaceVerdict verdict;
  };
  Entry entries[2 * kBossListEntries];
  uint32_t count = 0;
  for (uint32_t i = 0; i < ignored.count; ++i) entries[count++] = {ignored.races[i], RaceVerdict::kNotBoss};
  for (uint32_t i = 0; i < extra.count; ++i) entries[count++] = {extra.races[i], RaceVerdict::kBoss};
  // An insertion sort: stable, so that an ignored race stays before the same race
  // as an extra one (the first of equal races is kept, and ignoring wins), and
  // it needs no memory beyond the array.
  for (uint32_t i = 1; i < count; ++i) {
    const Entry moving = entries[i];
    uint32_t j = i;
    for (; j > 0 && entries[j - 1].race > moving.race; --j) entries[j] = entries[j - 1];
    entries[j] = moving;
  }
  out.count = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (out.count > 0 && out.races[out.count - 1] == entries[i].race) continue;
    out.races[out.count] = entries[i].race;
    out.verdicts[out.count] = entries[i].verdict;
    ++out.count;
  }
}

inline RaceVerdict LookUpRace(const RaceVerdictTable& table, int32_t race) {
  const int32_t* const found = std::lower_bound(table.races, table.races + table.count, race);
  if (found == table.races + table.count || *found != race) return RaceVerdict::kUnlisted;
  return table.verdicts[found - table.races];
}

}  // namespace protocol
