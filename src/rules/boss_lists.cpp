// How the player's boss lists are read from their text, written back, and
// merged into the race lookup.
#include "rules/boss_lists.h"

#include <iterator>
#include <optional>

namespace rules {

std::u16string_view ListTextRead(const char16_t* buffer, uint32_t copied, bool& cutShort) {
  const uint32_t units = std::min(copied, kBossListTextUnits - 1);
  cutShort = units >= kBossListTextUnits - 1;
  return {buffer, units};
}

namespace {

using Text = std::u16string_view;

bool IsListSpace(char16_t c) { return c == u' ' || c == u'\t'; }

Text Trim(Text text) {
  while (!text.empty() && IsListSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsListSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool IsFullWidthDigit(char16_t c) { return c >= u'\uFF10' && c <= u'\uFF19'; }

// A decimal signed 32-bit number and nothing else; else why not.
bool ReadRace(Text entry, int32_t& race, EntrySkip& why) {
  for (const char16_t c : entry) {
    if (IsFullWidthDigit(c)) {
      why = EntrySkip::kFullWidthDigit;
      return false;
    }
  }
  why = EntrySkip::kNotNumber;
  const bool negative = entry.front() == u'-';
  if (negative || entry.front() == u'+') entry.remove_prefix(1);
  if (entry.empty()) return false;
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t value = 0;
  bool tooLarge = false;
  for (const char16_t c : entry) {
    if (c < u'0' || c > u'9') return false;
    // Stops growing before the value can overflow; the digits are still checked.
    if (!tooLarge) value = value * 10 + (c - u'0');
    if (value > limit) tooLarge = true;
  }
  if (tooLarge) {
    why = EntrySkip::kOutOfRange;
    return false;
  }
  race = static_cast<int32_t>(negative ? -value : value);
  return true;
}

bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A name an announcement can hold: no control character, surrogates only in
// pairs; else why not.
bool IsWellFormedName(Text name, EntrySkip& why) {
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (IsControl(c)) {
      why = EntrySkip::kControl;
      return false;
    }
    if (IsLowSurrogate(c)) {
      why = EntrySkip::kBrokenText;
      return false;
    }
    if (IsHighSurrogate(c)) {
      if (i + 1 == name.size() || !IsLowSurrogate(name[i + 1])) {
        why = EntrySkip::kBrokenText;
        return false;
      }
      ++i;
    }
  }
  return true;
}

// Calls `take` with each entry of `text` between separators; `take` returns
// why it skipped one, or nothing. Once `taken` reaches the limit the entries left
// are skipped as past it, and the entry that reaches the end of a text that was
// cut short as cut. Each skip, with the entry's place counted from 1, goes to
// the listener. One pass over the text.
template <typename IsSeparator, typename Take>
void ForEachEntry(Text text, bool cutShort, const uint32_t& taken, const SkipListener* listener,
                  IsSeparator isSeparator, Take take) {
  uint32_t position = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    if (end > start) {
      ++position;
      const Text entry = text.substr(start, end - start);
      std::optional<EntrySkip> skipped;
      if (end == text.size() && cutShort) {
        skipped = EntrySkip::kCutShort;
      } else if (taken >= kBossListEntries) {
        skipped = EntrySkip::kPastLimit;
      } else {
        skipped = take(entry);
      }
      if (skipped && listener != nullptr) {
        listener->heard(listener->context, SkippedEntry{position, entry, *skipped});
      }
    }
    start = end + 1;
  }
}

template <typename Char>
bool SameName(const ListedName& listed, const Char* name, uint32_t length) {
  if (listed.length != length) return false;
  for (uint32_t k = 0; k < length; ++k) {
    if (listed.units[k] != static_cast<char16_t>(name[k])) return false;
  }
  return true;
}

template <typename Char>
bool IsListed(const BossNameList& list, const Char* name, uint32_t length) {
  for (uint32_t i = 0; i < list.count; ++i) {
    if (SameName(list.names[i], name, length)) return true;
  }
  return false;
}

void AppendSeparator(std::u16string& out) {
  if (!out.empty()) out += u", ";
}

}  // namespace

void ParseBossRaces(std::u16string_view text, bool cutShort, BossRaceList& out,
                    const SkipListener* listener) {
  out.count = 0;
  const auto isSeparator = [](char16_t c) { return c == u',' || IsListSpace(c); };
  ForEachEntry(text, cutShort, out.count, listener, isSeparator,
               [&out](std::u16string_view entry) -> std::optional<EntrySkip> {
                 int32_t race = 0;
                 EntrySkip why{};
                 if (!ReadRace(entry, race, why)) return why;
                 int32_t* const end = out.races + out.count;
                 if (std::find(out.races, end, race) != end) return EntrySkip::kRepeat;
                 out.races[out.count++] = race;
                 return std::nullopt;
               });
}

void ParseBossNames(std::u16string_view text, bool cutShort, BossNameList& out,
                    const SkipListener* listener) {
  out.count = 0;
  const auto isSeparator = [](char16_t c) { return c == u','; };
  ForEachEntry(text, cutShort, out.count, listener, isSeparator,
               [&out](std::u16string_view entry) -> std::optional<EntrySkip> {
                 const std::u16string_view name = Trim(entry);
                 if (name.empty()) return EntrySkip::kBlank;
                 if (name.size() > kBossNameUnits) return EntrySkip::kTooLong;
                 EntrySkip why{};
                 if (!IsWellFormedName(name, why)) return why;
                 const auto length = static_cast<uint32_t>(name.size());
                 if (IsListed(out, name.data(), length)) return EntrySkip::kRepeat;
                 ListedName& slot = out.names[out.count++];
                 slot.length = length;
                 std::copy(name.begin(), name.end(), slot.units);
                 return std::nullopt;
               });
}

std::u16string FormatBossRaces(const BossRaceList& list) {
  std::u16string out;
  for (uint32_t i = 0; i < list.count; ++i) {
    AppendSeparator(out);
    const std::string digits = std::to_string(list.races[i]);
    out.append(digits.begin(), digits.end());
  }
  return out;
}

std::u16string FormatBossNames(const BossNameList& list) {
  std::u16string out;
  for (uint32_t i = 0; i < list.count; ++i) {
    AppendSeparator(out);
    out.append(list.names[i].units, list.names[i].length);
  }
  return out;
}

bool IsListedName(const BossNameList& list, const char* name, uint32_t length) {
  return IsListed(list, reinterpret_cast<const unsigned char*>(name), length);
}

bool IsListedName(const BossNameList& list, const char16_t* name, uint32_t length) {
  return IsListed(list, name, length);
}

void BuildRaceVerdicts(const BossRaceList& extra, const BossRaceList& ignored,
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

namespace {

// FNV-1a taken a unit at a time: one step per unit, names that differ in any
// unit spread.
uint32_t NameHash(const char16_t* name, uint32_t length) {
  uint32_t hash = 2166136261u ^ length;
  for (uint32_t k = 0; k < length; ++k) hash = (hash ^ name[k]) * 16777619u;
  return hash;
}

}  // namespace

void BuildNameVerdicts(const BossNameList& extra, const BossNameList& ignored,
                       NameVerdictTable& out) {
  out.count = 0;
  std::fill(std::begin(out.seen), std::end(out.seen), uint64_t{0});
  const auto add = [&out](const BossNameList& list, RaceVerdict verdict) {
    for (uint32_t i = 0; i < list.count; ++i) {
      const uint32_t hash = NameHash(list.names[i].units, list.names[i].length);
      out.seen[(hash / 64) % 16] |= uint64_t{1} << (hash % 64);
      // An insertion sort, as for the races: no memory beyond the table.
      uint32_t j = out.count++;
      for (; j > 0 && out.hashes[j - 1] > hash; --j) {
        out.hashes[j] = out.hashes[j - 1];
        out.verdicts[j] = out.verdicts[j - 1];
        out.places[j] = out.places[j - 1];
      }
      out.hashes[j] = hash;
      out.verdicts[j] = verdict;
      out.places[j] = static_cast<uint8_t>(i);
    }
  };
  add(ignored, RaceVerdict::kNotBoss);
  add(extra, RaceVerdict::kBoss);
}

RaceVerdict LookUpName(const NameVerdictTable& table, const BossNameList& extra,
                       const BossNameList& ignored, const char16_t* name, uint32_t length) {
  if (table.count == 0) return RaceVerdict::kUnlisted;
  const uint32_t hash = NameHash(name, length);
  if ((table.seen[(hash / 64) % 16] & (uint64_t{1} << (hash % 64))) == 0) return RaceVerdict::kUnlisted;
  const uint32_t* const end = table.hashes + table.count;
  RaceVerdict found = RaceVerdict::kUnlisted;
  for (const uint32_t* at = std::lower_bound(table.hashes, end, hash); at != end && *at == hash;
       ++at) {
    const auto i = static_cast<size_t>(at - table.hashes);
    const BossNameList& list = table.verdicts[i] == RaceVerdict::kNotBoss ? ignored : extra;
    if (!SameName(list.names[table.places[i]], name, length)) continue;  // another name, same hash
    if (table.verdicts[i] == RaceVerdict::kNotBoss) return RaceVerdict::kNotBoss;
    found = RaceVerdict::kBoss;
  }
  return found;
}

}  // namespace rules
