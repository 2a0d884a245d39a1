// The player's own boss lists: race ids and names that the settings file adds to
// the built-in boss catalogue or takes out of it, how their text is read, and the
// race lookup built from them at each reload.
//
// Rules of the settings file's format, free of state: the module reads its
// lists by them, and fenwatch-replay checks a script's list values by them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/settings_keys.h"

namespace rules {

using protocol::kBossListEntries;
using protocol::kBossListTextUnits;
using protocol::kBossNameUnits;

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
std::u16string_view ListTextRead(const char16_t* buffer, uint32_t copied, bool& cutShort);

// Why an entry of a list was not taken.
enum class EntrySkip : uint8_t {
  kNotNumber,       // a race that is not a decimal number (a letter, a stray sign)
  kFullWidthDigit,  // a race written with full-width digits (typed with the IME on)
  kOutOfRange,      // a race outside the signed 32-bit range
  kTooLong,         // a name longer than kBossNameUnits
  kControl,         // a name holding a control character
  kBrokenText,      // a name holding half of a surrogate pair
  kPastLimit,       // an entry after the 64th taken
  kCutShort,        // the last entry of a value cut at the end of its buffer
  kRepeat,          // an entry already taken: it changes nothing
  kBlank,           // a name of spaces only: it changes nothing
};

// One entry not taken: its place among the entries of the value (counted from
// 1) and its text, valid only during the call.
struct SkippedEntry {
  uint32_t position;
  std::u16string_view text;
  EntrySkip why;
};

// Hears of each entry not taken, in the order written. A plain function and a
// context, so that a parser that reports allocates nothing.
struct SkipListener {
  void (*heard)(void* context, const SkippedEntry& entry);
  void* context;
};

// Reads a race list: entries separated by commas and/or spaces (space, tab), each
// a decimal signed 32-bit number with an optional sign ("-7", "+300002"). An
// entry that is anything else (a letter, a full-width digit, out of range), a
// repeat, and every entry after the 64th are skipped. `cutShort`: the text was cut
// at the end of its buffer, so its last entry, when nothing follows it, is
// skipped. Runs in time linear in the text; allocates nothing. `listener`, when
// given, hears of every entry skipped, those after the 64th included.
void ParseBossRaces(std::u16string_view text, bool cutShort, BossRaceList& out,
                    const SkipListener* listener = nullptr);

// Reads a name list: names separated by commas, spaces and tabs around each one
// taken off (a name may hold spaces inside: "Gold Kiwi"). A name that is empty,
// longer than kBossNameUnits, holds a control character (U+0000 to U+001F,
// U+007F to U+009F) or half of a surrogate pair, a repeat, and every name after
// the 64th are skipped; `cutShort` and `listener` as above. Case and width are
// kept as written.
void ParseBossNames(std::u16string_view text, bool cutShort, BossNameList& out,
                    const SkipListener* listener = nullptr);

// The lists as taken, written back as one value that reads as the same list:
// entries joined by ", ". Allocates.
std::u16string FormatBossRaces(const BossRaceList& list);
std::u16string FormatBossNames(const BossNameList& list);

// True when `name` (`length` units of 8-bit ASCII or UTF-16) is in the list.
bool IsListedName(const BossNameList& list, const char* name, uint32_t length);
bool IsListedName(const BossNameList& list, const char16_t* name, uint32_t length);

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

void BuildRaceVerdicts(const BossRaceList& extra, const BossRaceList& ignored,
                       RaceVerdictTable& out);

// Both name lists indexed by a hash of each name, built at reload, so that the
// whole name of every monster in view is looked up with one binary search and
// not compared with every entry.
struct NameVerdictTable {
  uint32_t count;                                // entries in use; 0 with empty lists
  uint32_t hashes[2 * kBossListEntries];         // ascending; equal hashes side by side
  RaceVerdict verdicts[2 * kBossListEntries];    // kNotBoss: IgnoreBossNames, kBoss: extra
  uint8_t places[2 * kBossListEntries];          // the name's place in its list
  uint64_t seen[16];                             // bit (hash % 1024) set for each entry:
                                                 // most names not listed stop at one test
};

void BuildNameVerdicts(const BossNameList& extra, const BossNameList& ignored,
                       NameVerdictTable& out);

// What the two name lists say about the whole name `name` (`length` units):
// ignored wins over extra; kUnlisted when in neither.
RaceVerdict LookUpName(const NameVerdictTable& table, const BossNameList& extra,
                       const BossNameList& ignored, const char16_t* name, uint32_t length);

// One binary search; inline, as it runs for every monster that comes into view.
inline RaceVerdict LookUpRace(const RaceVerdictTable& table, int32_t race) {
  const int32_t* const found = std::lower_bound(table.races, table.races + table.count, race);
  if (found == table.races + table.count || *found != race) return RaceVerdict::kUnlisted;
  return table.verdicts[found - table.races];
}

}  // namespace rules

