// The table from the module's reasons to the text a person reads: every reason
// has a name and a text whose every blank is filled, and a table of reports
// shows how each kind of blank reads.
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "session.h"

namespace {

using protocol::Reason;
using replay::Decision;

// Report fills a Decision from a reason, up to three numbers and two UTF-16 texts; anything not
// given stays 0 or empty, so each table row names only the values its reason's text uses.
Decision Report(Reason reason, int64_t v0 = 0, int64_t v1 = 0, int64_t v2 = 0,
                std::u16string t0 = u"", std::u16string t1 = u"") {
  Decision d;
  d.reason = reason;
  d.values[0] = v0;
  d.values[1] = v1;
  d.values[2] = v2;
  d.texts[0] = std::move(t0);
  d.texts[1] = std::move(t1);
  return d;
}

// Bits copies a double's eight bytes into an int64_t so that a report value can carry a
// floating-point number: the kRideOffset row passes 100.5 and -50 this way and expects to read
// them back as "100.5" and "-50". The static_assert stops the build wherever the two sizes differ.
int64_t Bits(double value) {
  int64_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  __builtin_memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

int main() {
  int failures = 0;
  // fail prints and counts instead of stopping, so one run reports every reason and every row that
  // goes wrong before main returns 1.
  const auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++failures;
  };
  // The id used in the kNotTracked and kRideOffset rows maps to "Dragon" here, and those rows
  // expect that name in place of the number.
  const std::map<uint64_t, std::string> names = {{0x0010F0000000002AULL, "Dragon"}};

  // Every reason: a name of its own, and no blank left in its text.
  std::set<std::string> seen;
  // Each reason below kReasonCount must have a name that is not empty and not "unknown"; a name
  // shared with an earlier reason fails because seen.insert returns false for it.
  for (uint32_t r = 0; r < static_cast<uint32_t>(Reason::kReasonCount); ++r) {
    const std::string name = replay::ReasonName(static_cast<Reason>(r));
    if (name.empty() || name == "unknown" || !seen.insert(name).second) {
      fail("reason " + std::to_string(r) + " has no name of its own: " + name);
    }
    // Every reason is told with all three values set to 1 and the texts "a" and "b"; a '{' still
    // in the result means a blank in that reason's text was not filled.
    const std::string told = replay::TellDecision(Report(static_cast<Reason>(r), 1, 1, 1, u"a", u"b"), names);
    if (told.empty() || told.find('{') != std::string::npos) {
      fail("reason " + name + " reads \"" + told + "\"");
    }
  }

  // (report, what a person reads)
  const struct {
    // Each row pairs a report with the exact sentence expected. kPacketCut shows three forms
    // chosen by its values (-1 alone for a cut header, a missing element, an element without a
    // number), and the last row uses reason 999, past kReasonCount.
    Decision report;
    const char* told;
  } table[] = {
      {Report(Reason::kNotBroadcast, 7),
       "a message to one entity (header id 0x0000000000000007, not 0x3000000000000000): not examined"},
      {Report(Reason::kPacketCut, -1), "shorter than the 12-byte header: the module goes no further"},
      {Report(Reason::kPacketCut, 16, 6, 0),
       "element 16 is missing (the packet has 6 readable elements): the module goes no further"},
      {Report(Reason::kPacketCut, 0, 3, 1),
       "element 0 holds no number (a String, a Bin or an unknown type): the module goes no further"},
      {Report(Reason::kSettingKept, 7, 500, 100), "LightNum 500 is used as 100"},
      {Report(Reason::kLogTagSet, 0, 0, 0, u"Hero", u"Ruby"), "log lines are tagged (Hero@Ruby)"},
      {Report(Reason::kWatchStopped, 0x4E24), "the client leaves the game world (0x4E24): watching stops"},
      {Report(Reason::kRaceOfGroup, 300002, 1), "race 300002 is one of the giant bosses"},
      {Report(Reason::kRaceNoBoss, 5, 2), "race 5 is one of the quest bosses, and QuestBoss is 0"},
      {Report(Reason::kRaceNoBoss, 5, 0), "race 5 is of no boss group"},
      {Report(Reason::kNotTracked, 0x0010F0000000002A), "Dragon is no tracked boss: nothing to report"},
      {Report(Reason::kBossGone, 0x0010F0000000002A, 1, 1, u"ドラゴン"),
       "ドラゴン leaves (vanished), its mark removed"},
      {Report(Reason::kBossGone, 0x0010F0000000002A, 0, 0, u"ドラゴン"), "ドラゴン leaves (out of sight)"},
      {Report(Reason::kKindNotExamined, 2), "kind 2 is not examined (only 1 and 4 are)"},
      {Report(Reason::kNameAt, 5, 3, 0, u"Kiwi"), "names Kiwi (ExtraBossNames) 5 characters before its end"},
      {Report(Reason::kNameIgnored, 5, 0, 0, u"Lion"),
       "Lion ends 5 characters before its end but is in IgnoreBossNames"},
      {Report(Reason::kFledShown, 4, 1), "a boss fled: 4 characters, time-stamped and logged"},
      {Report(Reason::kPlayerAt, 1100, 2050, 3), "you are at (1100, 2050) (riding)"},
      {Report(Reason::kRideOffset, Bits(100.5), Bits(-50), 0x0010F0000000002A),
       "offset (100.5, -50) from Dragon's place"},
      {Report(Reason::kRideBase, 1000, 2000, 0),
       "your base is (1000, 2000) (no offset yet: your position stays)"},
      {Report(Reason::kLightRow, 10, 20, 1),
       "light columns from your (10, 20): one column on the boss, closer than one interval"},
      {Report(static_cast<Reason>(999)), "reason 999 (unknown to this tool)"},
  };
  // Rows must match byte for byte, the Japanese texts included.
  for (const auto& row : table) {
    const std::string told = replay::TellDecision(row.report, names);
    if (told != row.told) fail("\"" + told + "\" where \"" + row.told + "\" was meant");
  }
  // seen.size() counts the distinct names collected in the first loop, which equals the number of
  // reasons when none failed there.
  if (failures == 0) std::printf("story table: %zu reasons, %zu reports, all as meant\n", seen.size(), std::size(table));
  return failures == 0 ? 0 : 1;
}
