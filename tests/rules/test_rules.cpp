// The pure rules on their own: no module state, no file, no platform. What the
// module makes of them through its settings and handlers is tested in unit/.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <string_view>

#include "rules/boss_lists.h"
#include "rules/boss_match.h"
#include "rules/profile_text.h"

namespace {

using rules::NameGroup;
using rules::RaceRuling;
using namespace std::string_view_literals;

// ---- The settings file's text ----------------------------------------------------

TEST(ProfileText, FindsTheFirstValueOfTheFirstSection) {
  // The sv suffix keeps the whole literal, embedded NUL included; a view built from a plain
  // pointer would end at Cut=ab. The lines cover a key above any header, a header with inner
  // spaces and trailing text, a value ending in a space and 0x1A, a repeated key, a key without
  // '=', an unclosed bracket, an empty value and a second section of the same name.
  const std::u16string_view file =
      u"Top=0\r\n"
      u"[ fenwatch ]  tail\r\n"
      u"\tMark = 1 \x1A\n"
      u"mark=2\n"
      u"Bare\r\r\n"
      u"Cut=ab\0cd\n"
      u"[No close\n"
      u"Empty=\n"
      u"[FenWatch]\n"
      u"Late=3\n"
      u"[Other]\n"
      u"Other=4\n"sv;
  struct Case {
    std::u16string_view section, key;
    bool found;
    std::u16string_view value;
  } cases[] = {
      {u"FenWatch", u"MARK", true, u"1"},       // names fold ASCII case; spaces trimmed
      {u" FenWatch ", u" Mark ", true, u"1"},   // the caller's names are trimmed too
      {u"FenWatch", u"Bare", false, u""},       // a key without '=' has no value
      {u"FenWatch", u"Cut", true, u"ab"},       // a NUL ends the value
      {u"FenWatch", u"[No close", false, u""},  // a key line, but without '='
      {u"FenWatch", u"Empty", true, u""},
      {u"FenWatch", u"Late", false, u""},       // only the first section of the name
      {u"Other", u"Other", true, u"4"},
      {u"", u"Top", true, u"0"},                // above the first header: the empty name
      {u"FenWatch", u"Top", false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key.begin(), c.key.end()));
    std::u16string_view value;
    EXPECT_EQ(rules::FindProfileValue(file, c.section, c.key, value), c.found);
    // value is compared only when the key is found; for a miss, this test sets no rule on what
    // value holds.
    if (c.found) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(ProfileText, HandsValuesOutAndReadsNumbers) {
  struct Copy {
    std::u16string_view value;
    uint32_t capacity;
    std::u16string_view out;
  } copies[] = {
      {u"\"quoted\"", 20, u"quoted"},
      {u"'single'", 20, u"single"},
      {u"\"mixed'", 20, u"\"mixed'"},
      {u"\"abcd\"", 5, u"abc"},   // cut, then the "closing quote" drops the d
      {u"\"abcd\"", 6, u"abcd"},
      {u"plain", 3, u"pl"},
  };
  for (const Copy& c : copies) {
    char16_t buffer[32];
    // Capacity counts the closing NUL, which is written at buffer[n], so plain with capacity 3
    // gives pl. Matching quotes of either kind are stripped, and mismatched ones are kept.
    const uint32_t n = rules::CopyProfileValue(c.value, buffer, c.capacity);
    EXPECT_EQ(std::u16string_view(buffer, n), c.out);
    EXPECT_EQ(buffer[n], 0);
  }
  // Trailing spaces are removed but a tab stops the trim, an all-space value keeps one space, and
  // null gives empty.
  EXPECT_EQ(rules::ProfileFallback(u"telop.txt \t  "), u"telop.txt \t"sv);
  EXPECT_EQ(rules::ProfileFallback(u"   "), u" "sv);
  EXPECT_EQ(rules::ProfileFallback(nullptr), u""sv);

  // The value as read (wrapped to 32 bits) and before the wrap (saturated at 2^32).
  struct Number {
    std::u16string_view text;
    int32_t value;
    int64_t unwrapped;
  } numbers[] = {
      {u"300", 300, 300},
      {u"  -7", -7, -7},
      {u"+12abc", 12, 12},
      {u"0x1F", 31, 31},
      {u"0X1F", 0, 0},
      {u"0b101", 5, 5},
      {u"0o17", 15, 15},
      {u"4294967297", 1, int64_t{1} << 32},
      {u"2147483648", INT32_MIN, int64_t{1} << 31},
      {u"-4294967296", 0, -(int64_t{1} << 32)},
      {u"abc", 0, 0},
      {u"\u3000" u"5", 0, 0},
  };
  for (const Number& c : numbers) {
    const std::string shown(c.text.begin(), c.text.end());
    // Leading ASCII spaces and a sign are read, and digits stop at the first other character. Only
    // lowercase 0x, 0b and 0o prefixes count, so 0X1F gives 0. 4294967297 is 2^32+1: it wraps to
    // 1, while the unwrapped value saturates at 2^32. An ideographic space is not skipped, so that
    // text reads 0.
    EXPECT_EQ(rules::ParseProfileNumber(c.text), c.value) << shown;
    EXPECT_EQ(rules::ParseProfileNumberUnwrapped(c.text), c.unwrapped) << shown;
  }
}

// ---- The player's lists ------------------------------------------------------------

TEST(BossLists, EntriesAreTakenOneByOne) {
  rules::BossRaceList races{};
  // Commas, spaces and tabs separate entries. x1 is dropped whole, the second 300002 and the empty
  // entries are dropped, 2147483648 is past the int32 range, and +9 is kept as 9.
  rules::ParseBossRaces(u"300002, -7 +9,x1,300002,,\t2147483648 5", false, races);
  EXPECT_EQ(rules::FormatBossRaces(races), u"300002, -7, 9, 5");
  // Cut at the end of its buffer: the last entry may be cut, and is skipped.
  rules::ParseBossRaces(u"1, 2, 34", true, races);
  // The second parse replaces the list rather than appending to it.
  EXPECT_EQ(rules::FormatBossRaces(races), u"1, 2");

  rules::BossNameList names{};
  // Names are trimmed and compared case-sensitively, so Lion and lion both stay. A control
  // character, a lone surrogate and a 32-character name are dropped, while the surrogate pair of
  // U+1F409 is kept as one valid name.
  rules::ParseBossNames(u" Gold Kiwi ,Lion,lion,Lion,\x01" u"Bad,\xD800x," +
                            std::u16string(32, u'a') + u",\U0001F409",
                        false, names);
  EXPECT_EQ(rules::FormatBossNames(names), u"Gold Kiwi, Lion, lion, \U0001F409");
  // Both the narrow and the UTF-16 forms are looked up, and a prefix such as Lio is not a listed
  // name.
  EXPECT_TRUE(rules::IsListedName(names, "Lion", 4));
  EXPECT_FALSE(rules::IsListedName(names, u"Lio", 3));

  std::u16string many;
  // 70 distinct names, from nAa and nBa up to nRc for i=69; the list stops at kBossListEntries.
  for (int i = 0; i < 70; ++i) many += std::u16string(u"n") + char16_t(u'A' + i % 26) + char16_t(u'a' + i / 26) + u",";
  rules::ParseBossNames(many, false, names);
  EXPECT_EQ(names.count, rules::kBossListEntries);
}

// Every entry not taken is heard, with its place, its text and why; the list
// taken is the same as without a listener.
TEST(BossLists, SkippedEntriesSayWhy) {
  using rules::EntrySkip;
  struct Skip {
    uint32_t position;
    std::u16string text;
    EntrySkip why;
    // The defaulted equality lets two vectors of skips be compared element by element in one
    // check.
    bool operator==(const Skip&) const = default;
  };
  struct Case {
    bool races;  // else names
    std::u16string text;
    bool cutShort;
    std::vector<Skip> skips;
  };
  const std::u16string longName(32, u'a');
  std::u16string many;  // 66 races: the last two are past the limit
  // Entries run from 101 to 166. Positions count from 1, so the 65th and 66th entries are 165 and
  // 166.
  for (int i = 1; i <= 66; ++i) many += std::u16string(u"1") + char16_t(u'0' + i / 10) + char16_t(u'0' + i % 10) + u" ";
  // Positions count every entry from 1, and the text is the entry as written, leading spaces kept.
  // A full-width digit is named as the reason even beside other characters. 99999999999x is
  // reported as not a number rather than out of range.
  const Case cases[] = {
      {true, u"\uFF13\uFF10\uFF10\uFF10\uFF13, 300003", false,
       {{1, u"\uFF13\uFF10\uFF10\uFF10\uFF13", EntrySkip::kFullWidthDigit}}},
      {true, u"x\uFF11 abc - 12a", false,
       {{1, u"x\uFF11", EntrySkip::kFullWidthDigit}, {2, u"abc", EntrySkip::kNotNumber},
        {3, u"-", EntrySkip::kNotNumber}, {4, u"12a", EntrySkip::kNotNumber}}},
      {true, u"2147483647 2147483648 -2147483648 -2147483649 99999999999x", false,
       {{2, u"2147483648", EntrySkip::kOutOfRange}, {4, u"-2147483649", EntrySkip::kOutOfRange},
        {5, u"99999999999x", EntrySkip::kNotNumber}}},
      {true, u"7,7, 8", false, {{2, u"7", EntrySkip::kRepeat}}},
      {true, u"1, 2, 34", true, {{3, u"34", EntrySkip::kCutShort}}},
      {true, many, false, {{65, u"165", EntrySkip::kPastLimit}, {66, u"166", EntrySkip::kPastLimit}}},
      {false, u"Lion, " + longName + u",\x01x, \xD800y,\xDC00, Lion,  ,Yeti", false,
       {{2, u" " + longName, EntrySkip::kTooLong}, {3, u"\x01x", EntrySkip::kControl},
        {4, u" \xD800y", EntrySkip::kBrokenText}, {5, u"\xDC00", EntrySkip::kBrokenText},
        {6, u" Lion", EntrySkip::kRepeat}, {7, u"  ", EntrySkip::kBlank}}},
      {false, u"Lion, Yet", true, {{2, u" Yet", EntrySkip::kCutShort}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    std::vector<Skip> heard;
    // A captureless lambda converts to a plain function pointer, and the context carries heard.
    // Each entry's text is copied into an owned string.
    const rules::SkipListener listener{
        [](void* context, const rules::SkippedEntry& e) {
          static_cast<std::vector<Skip>*>(context)->push_back(
              {e.position, std::u16string(e.text), e.why});
        },
        &heard};
    // Each list is parsed both with and without the listener, and the two results must format
    // alike, so listening cannot change what is taken.
    if (c.races) {
      rules::BossRaceList with{}, without{};
      rules::ParseBossRaces(c.text, c.cutShort, with, &listener);
      rules::ParseBossRaces(c.text, c.cutShort, without);
      EXPECT_EQ(rules::FormatBossRaces(with), rules::FormatBossRaces(without));
    } else {
      rules::BossNameList with{}, without{};
      rules::ParseBossNames(c.text, c.cutShort, with, &listener);
      rules::ParseBossNames(c.text, c.cutShort, without);
      EXPECT_EQ(rules::FormatBossNames(with), rules::FormatBossNames(without));
    }
    EXPECT_TRUE(heard == c.skips) << heard.size() << " heard";
  }
}

// The name index finds every name of full lists, ignored winning over extra.
TEST(BossLists, NameIndexFindsEveryName) {
  std::u16string extraText, ignoredText;
  for (int i = 0; i < 64; ++i) {
    extraText += u"e" + std::u16string(1, char16_t(0x3040 + i)) + u",";
    ignoredText += u"i" + std::u16string(1, char16_t(0x3040 + i)) + u",";
  }
  ignoredText += u"e\u3040";  // past the 64th: not taken
  rules::BossNameList extra{}, ignored{};
  rules::ParseBossNames(extraText, false, extra);
  // The ignored list takes U+3041 with e first, then i with U+3040 to U+307E, which reaches 64
  // entries. The i name with U+307F and the trailing e name with U+3040 are therefore not taken,
  // and the e name with U+3040 stays a boss name.
  rules::ParseBossNames(u"e\u3041," + ignoredText, false, ignored);
  rules::NameVerdictTable table{};
  rules::BuildNameVerdicts(extra, ignored, table);
  const auto verdict = [&](const std::u16string& name) {
    return rules::LookUpName(table, extra, ignored, name.data(), static_cast<uint32_t>(name.size()));
  };
  EXPECT_EQ(verdict(u"e\u3040"), rules::RaceVerdict::kBoss);
  EXPECT_EQ(verdict(u"e\u3041"), rules::RaceVerdict::kNotBoss);  // in both lists
  EXPECT_EQ(verdict(u"e\u307F"), rules::RaceVerdict::kBoss);
  EXPECT_EQ(verdict(u"i\u307E"), rules::RaceVerdict::kNotBoss);  // the 64th ignored name
  EXPECT_EQ(verdict(u"i\u307F"), rules::RaceVerdict::kUnlisted);  // past the 64th
  EXPECT_EQ(verdict(u"e"), rules::RaceVerdict::kUnlisted);
  // The verdict comes from the table, so with an empty table a name held by the lists passed in is
  // still unlisted.
  rules::NameVerdictTable empty{};
  rules::BuildNameVerdicts(rules::BossNameList{}, rules::BossNameList{}, empty);
  EXPECT_EQ(rules::LookUpName(empty, extra, ignored, u"e\u3040", 2), rules::RaceVerdict::kUnlisted);
}

// ---- Races, ids and names ------------------------------------------------------------

TEST(BossMatch, RaceRulingsSayWhy) {
  rules::BossRaceList extra{}, ignored{};
  rules::ParseBossRaces(u"7, 300003, 20603", false, extra);
  rules::ParseBossRaces(u"300002, 7", false, ignored);
  rules::RaceVerdictTable table{};
  rules::BuildRaceVerdicts(extra, ignored, table);
  const rules::RaceVerdictTable empty{};
  // giant and quest switch the built-in rulings: 300002 is a giant race and 251105 a quest race,
  // each ruled Off when its switch is 0, and 300001 is also ruled a giant race. Ignored wins over
  // extra and over the built-in races.
  struct Case {
    const rules::RaceVerdictTable* table;
    int32_t giant, quest, race;
    RaceRuling ruling;
  } cases[] = {
      {&empty, 1, 0, 300002, RaceRuling::kGiant},    {&empty, 0, 0, 300002, RaceRuling::kGiantOff},
      {&empty, 0, 1, 251105, RaceRuling::kQuest},    {&empty, 1, 0, 251105, RaceRuling::kQuestOff},
      {&empty, 1, 1, 12345, RaceRuling::kUnknown},   {&table, 1, 1, 300002, RaceRuling::kIgnored},
      {&table, 1, 1, 7, RaceRuling::kIgnored},       // in both lists: ignoring wins
      {&table, 0, 0, 300003, RaceRuling::kExtra},    {&table, 0, 0, 20603, RaceRuling::kExtra},
      {&table, 0, 0, 300001, RaceRuling::kGiantOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.race);
    const RaceRuling ruling = rules::RuleOnRace(*c.table, c.giant, c.quest, c.race);
    EXPECT_EQ(ruling, c.ruling);
    // Only the giant, quest and extra rulings count as a boss.
    EXPECT_EQ(rules::CountsAsBoss(ruling), c.ruling == RaceRuling::kGiant ||
                                               c.ruling == RaceRuling::kQuest ||
                                               c.ruling == RaceRuling::kExtra);
  }
  // IsMonsterId looks at the high 32 bits: 0x10F0FF there is a monster and 0x10F100 is not.
  // 0x10F000 in the low bits with zero high bits is not a monster either.
  EXPECT_TRUE(rules::IsMonsterId(uint64_t{0x10F0FF} << 32));
  EXPECT_FALSE(rules::IsMonsterId(uint64_t{0x10F100} << 32));
  EXPECT_FALSE(rules::IsMonsterId(0x10F000));
}

TEST(BossMatch, NameMatchesSayWhichNameAndWhetherItWasIgnored) {
  rules::BossNameList extra{}, ignored{}, none{};
  rules::ParseBossNames(u"竜王, Lion", false, extra);
  rules::ParseBossNames(u"Lion, Spider", false, ignored);
  // Each source gives two switches, then the extra list and the ignored list. giantOnly turns on
  // only the first switch and leaves both lists empty.
  const rules::BossNameSources giantOnly{1, 0, &none, &none};
  const rules::BossNameSources listed{1, 1, &extra, &ignored};
  struct Case {
    const char* what;
    const rules::BossNameSources* sources;
    std::u16string text;
    // gap counts back from the end to the gap character, and the name must end just before it. In
    // Lion!現れた！ the ! is 5 from the end. Lion現れた！ has n in that place, so nothing matches, and a
    // gap longer than the text is heard by nobody.
    int32_t gap;
    bool matched, ignoredSeen;
    NameGroup group;
    uint32_t index;
    std::string heard;  // each name that ends at the gap, as the witness hears it
  } cases[] = {
      {"giant name", &giantOnly, u"Lion!現れた！", 5, true, false, NameGroup::kGiant, 1, "Lion "},
      {"no gap character", &giantOnly, u"Lion現れた！", 5, false, false, NameGroup::kGiant, 0, ""},
      {"ignored in the table and the extra list", &listed, u"Lion!現れた！", 5, false, true,
       NameGroup::kGiant, 1, "Lion(ignored) Lion(ignored) "},
      {"a longer name is not the ignored one", &listed, u"Lioness!現れた！", 5, true, false,
       NameGroup::kGiant, 2, "Lioness "},
      {"quest name ignored", &listed, u"Spider!現れた！", 5, false, true, NameGroup::kQuest, 0,
       "Spider(ignored) "},
      {"extra name", &listed, u"abcdefghij竜王!倒しました！", 7, true, false, NameGroup::kExtra, 0, "?? "},
      {"gap past the start", &listed, u"現れた！", 5, false, false, NameGroup::kGiant, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string heard;
    const auto witness = [&heard](NameGroup, const auto* name, int32_t length, bool ignoredName) {
      for (int32_t k = 0; k < length; ++k) heard += name[k] < 0x80 ? static_cast<char>(name[k]) : '?';
      heard += ignoredName ? "(ignored) " : " ";
    };
    // An ignored name is heard but not matched. Lion, found in both the giant names and the extra
    // list, is heard twice, and Lioness, not being Lion, still matches.
    const rules::NameMatch match = rules::MatchBossName(
        *c.sources, c.text.c_str(), static_cast<int32_t>(c.text.size()), c.gap, witness);
    EXPECT_EQ(match.matched, c.matched);
    EXPECT_EQ(match.ignored, c.ignoredSeen);
    if (c.matched || c.ignoredSeen) {
      EXPECT_EQ(match.group, c.group);
      EXPECT_EQ(match.index, c.index);
    }
    EXPECT_EQ(heard, c.heard);
    // Without a witness the answer is the same.
    EXPECT_EQ(rules::MatchBossName(*c.sources, c.text.c_str(), static_cast<int32_t>(c.text.size()), c.gap)
                  .matched,
              c.matched);
  }
  // EndsWith takes each text with its own length; a text shorter than the ending never ends with
  // it.
  EXPECT_TRUE(rules::EndsWith(u"Lion!現れた！", 9, u"現れた！", 4));
  EXPECT_FALSE(rules::EndsWith(u"た！", 2, u"現れた！", 4));
  // A text cut down to its first character is not the fled text.
  EXPECT_TRUE(rules::IsFledText(u"逃げた！", 4));
  EXPECT_FALSE(rules::IsFledText(u"逃", 1));
}

}  // namespace
