// Boss watch: the catalogue, the tracked list, bosses coming into view and leaving,
// and server announcements.
#include <gtest/gtest.h>

#include <algorithm>

#include <set>
#include <string>

#include "module_harness.h"
#include "watch/watch.h"

using namespace fenwatch_test;
using codec::PacketElement;

namespace {

// A monster id: its high half 0x10F000 lies in the range IsMonsterId accepts, as MonsterRange
// checks.
constexpr uint64_t kBossId = (uint64_t{0x10F000} << 32) | 42;
// kGiantRace belongs to the giant group, which is on by default; kQuestRace belongs to the quest
// group, which is off by default.
constexpr int32_t kGiantRace = 300002;
constexpr int32_t kQuestRace = 251105;

// An appearance packet of `count` elements (19 normally).
Bytes Appearance(uint64_t id, const char16_t* name, int32_t race, uint8_t flags = 0,
                 int32_t region = 3, int32_t x = 1000, int32_t y = 2000, size_t count = 19) {
  // Every element starts as Int 0. The name, race and flags go at 2, 5 and 10, and region, x and y
  // go at 16 to 18 only while count reaches them, so a count of 17 leaves out x and y.
  std::vector<PacketElement> e(count, codec::MakeInt(0));
  std::u16string n(name);
  e[0] = codec::MakeLong(id);
  // The String length counts the terminating unit, so Boss is sent as 5 units.
  e[2] = codec::MakeString(name, static_cast<uint32_t>(n.size() + 1));
  e[5] = codec::MakeInt(race);
  e[10] = codec::MakeByte(flags);
  if (count > 16) e[16] = codec::MakeInt(region);
  if (count > 17) e[17] = codec::MakeInt(x);
  if (count > 18) e[18] = codec::MakeInt(y);
  return MakePacket(0x520C, 0, e);
}

Bytes Disappearance(uint64_t id, uint8_t kind) {
  return MakePacket(0x520D, 0, {codec::MakeLong(id), codec::MakeByte(kind)});
}

Bytes Announcement(uint8_t kind, const std::u16string& text) {
  return MakePacket(0x526D, codec::kBroadcastId,
                    {codec::MakeByte(kind),
                     codec::MakeString(text.c_str(), static_cast<uint32_t>(text.size() + 1))});
}

// Injected 0x5273 packets are the chat notices, and their second text is the line shown.
std::vector<std::u16string> ChatTexts(const std::vector<Injected>& injected) {
  std::vector<std::u16string> out;
  for (const Injected& p : injected) {
    if (p.opcode == 0x5273) out.push_back(p.texts.at(1));
  }
  return out;
}

size_t CountOpcode(const std::vector<Injected>& injected, uint32_t opcode) {
  size_t n = 0;
  for (const Injected& p : injected) n += p.opcode == opcode ? 1 : 0;
  return n;
}

// Strips the " (hh:mm:ss)" suffix of a logged notice's chat text.
std::u16string WithoutTime(const std::u16string& text) {
  // The suffix is 11 units: a space, two parentheses and eight for hh:mm:ss. Text shorter than
  // that is returned whole.
  return text.size() >= 11 ? text.substr(0, text.size() - 11) : text;
}

}  // namespace

// ---- Catalogue ---------------------------------------------------------------------

class Catalogue : public ModuleTest {};

// Defaults have giant bosses on and quest bosses off. Races beside a listed one, such as 300000
// and 300004, do not count.
TEST_F(Catalogue, RaceSetsFollowTheirSettings) {
  struct Case {
    const char* settings;
    int32_t race;
    bool boss;
  };
  const Case cases[] = {
      {"", kGiantRace, true},          {"", kQuestRace, false},
      {"QuestBoss=1\r\n", kQuestRace, true}, {"QuestBoss=1\r\n", kGiantRace, true},
      {"GiantBoss=0\r\n", kGiantRace, false},
      {"GiantBoss=0\r\nQuestBoss=0\r\n", kQuestRace, false},
      {"", 300000, false},             {"", 300001, true},
      {"", 300003, true},              {"", 300004, false},
      {"", 100401, true},              {"", 560001, true},
      {"QuestBoss=1\r\n", 20603, true},
      // The player's lists: an extra race counts whatever the switches say, an
      // ignored one never, and ignoring wins over both.
      {"ExtraBossRaces=777001\r\n", 777001, true},
      {"GiantBoss=0\r\nExtraBossRaces=777001, 20603\r\n", 777001, true},
      {"GiantBoss=0\r\nExtraBossRaces=777001, 20603\r\n", 20603, true},
      {"ExtraBossRaces=777001\r\n", 777002, false},
      {"ExtraBossRaces=-7\r\n", -7, true},
      {"IgnoreBossRaces=300002\r\n", 300002, false},
      {"IgnoreBossRaces=300002\r\n", 300001, true},
      {"QuestBoss=1\r\nIgnoreBossRaces=20603\r\n", 20603, false},
      {"ExtraBossRaces=777001\r\nIgnoreBossRaces=777001\r\n", 777001, false},
      {"ExtraBossRaces=300002\r\nIgnoreBossRaces=300002\r\n", 300002, false},
  };
  // Each case loads only its own settings string, so no switch or list carries over from the case
  // before.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + " race " + std::to_string(c.race));
    LoadSettings(c.settings);
    EXPECT_EQ(watch::IsBossRace(c.race), c.boss);
  }
}

// Every race of each group is a boss while its group is on; the races next to
// them are not, unless they are in a list themselves.
TEST_F(Catalogue, EveryBossRaceInItsGroup) {
  const std::set<int32_t> giant = {100401, 251402, 300001, 300002, 300003,
                                   350001, 360001, 440201, 480001, 560001};
  const std::set<int32_t> quest = {20603, 30305, 30405, 50206, 60101, 110205, 110206, 251105};
  for (const bool giantOn : {true, false}) {
    LoadSettings(giantOn ? "GiantBoss=1\r\nQuestBoss=0\r\n" : "GiantBoss=0\r\nQuestBoss=1\r\n");
    const std::set<int32_t>& on = giantOn ? giant : quest;
    for (const std::set<int32_t>* group : {&giant, &quest}) {
      for (const int32_t listed : *group) {
        // A neighbour can itself be listed, as 300001 is beside 300002 and 110206 beside 110205.
        // So the expectation asks the set that is on rather than treating every neighbour as a
        // non-boss.
        for (const int32_t race : {listed - 1, listed, listed + 1}) {
          SCOPED_TRACE(std::string(giantOn ? "giant on" : "quest on") + ", race " +
                       std::to_string(race));
          EXPECT_EQ(watch::IsBossRace(race), on.count(race) == 1);
        }
      }
    }
  }
}

// Full lists: the lookup finds the first and last of each list and nothing
// between or beside them.
TEST_F(Catalogue, FullRaceListsAreSearchedToTheirEnds) {
  std::string extra = "ExtraBossRaces=";
  std::string ignored = "IgnoreBossRaces=";
  // 64 even races go to the extra list and 64 odd ones to the ignored list, which then gets two
  // more races after them.
  for (int32_t i = 0; i < 64; ++i) {
    extra += std::to_string(1000 + 2 * i) + " ";    // 1000, 1002, ..., 1126
    ignored += std::to_string(1001 + 2 * i) + " ";  // 1001, 1003, ..., 1127
  }
  LoadSettings(extra + "\r\n" + ignored + "300001 300002\r\n");  // 66 given: the last two skipped
  for (int32_t race = 990; race < 1140; ++race) {
    SCOPED_TRACE(race);
    EXPECT_EQ(watch::IsBossRace(race), race >= 1000 && race <= 1126 && race % 2 == 0);
  }
  // 300002 is still a boss because its ignore entry was one of the two skipped.
  EXPECT_TRUE(watch::IsBossRace(300002));
  // The int32 extremes lie outside every list and must find nothing.
  EXPECT_FALSE(watch::IsBossRace(INT32_MIN));
  EXPECT_FALSE(watch::IsBossRace(INT32_MAX));
}

// MatchBossName takes the text, its length in units and a gap, and a name must end exactly gap
// units before the text's end. For Dragon12345, with length 11 and gap 5, the name must end after
// unit 6, which is Dragon. For Dragon1 it would have to end after unit 2.
TEST_F(Catalogue, NamesMustEndExactlyAtTheGap) {
  struct Case {
    const char* settings;
    std::u16string text;
    int32_t gap;
    bool match;
  };
  const Case cases[] = {
      {"", u"Dragon12345", 5, true},
      {"", u"Dragonx12345", 5, false},    // one unit too many before the gap
      {"", u"dragon12345", 5, false},     // case matters
      {"", u"Ｄragon12345", 5, false},    // a full-width letter is not ASCII
      {"", u"Lioness12345", 5, true},     // the longer name, not "Lion"
      {"", u"Lion12345", 5, true},
      {"", u"Dragon1", 5, false},         // end = 2: every name is longer
      {"", u"Gnu12345", 5, false},        // quest names are off by default
      {"QuestBoss=1\r\n", u"Gnu12345", 5, true},
      {"QuestBoss=1\r\n", u"Gold Kiwi12345", 5, true},
      {"GiantBoss=0\r\n", u"Dragon12345", 5, false},
      {"", u"Ifrit", 0, true},
      {"", u"", 5, false},
      // The player's names: matched like the built-in ones, whatever the switches
      // say; an ignored name is never matched, a longer one that ends in it is.
      {"ExtraBossNames=Kraken, Sea Lion\r\n", u"Kraken12345", 5, true},
      {"ExtraBossNames=Kraken, Sea Lion\r\n", u"kraken12345", 5, false},
      {"ExtraBossNames=Kraken, Sea Lion\r\n", u"Krakens12345", 5, false},
      {"GiantBoss=0\r\nExtraBossNames=Kraken\r\n", u"Kraken12345", 5, true},
      {"GiantBoss=0\r\nExtraBossNames=Kraken\r\n", u"Dragon12345", 5, false},
      {"IgnoreBossNames=Lion\r\n", u"Lion12345", 5, false},
      {"IgnoreBossNames=Lion\r\n", u"Lioness12345", 5, true},
      {"IgnoreBossNames=Lion\r\nExtraBossNames=Sea Lion\r\n", u"Sea Lion12345", 5, true},
      {"IgnoreBossNames=Kraken\r\nExtraBossNames=Kraken\r\n", u"Kraken12345", 5, false},
      {"QuestBoss=1\r\nIgnoreBossNames=Gold Kiwi\r\n", u"Gold Kiwi12345", 5, false},
      {"IgnoreBossNames=Dragon\r\n", u"Lion12345", 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    LoadSettings(c.settings);
    EXPECT_EQ(watch::MatchBossName(c.text.c_str(), static_cast<int32_t>(c.text.size()), c.gap),
              c.match);
  }
}

// ---- Tracked list ------------------------------------------------------------------

class TrackedList : public ModuleTest {
 protected:
  static std::u16string NameOf(uint64_t id) {
    const watch::TrackedBoss* boss = watch::FindTrackedBoss(id);
    return boss ? std::u16string(boss->name.begin(), boss->name.end() - 1) : u"<none>";
  }
  static std::vector<uint64_t> Ids() {
    std::vector<uint64_t> ids;
    for (const auto& b : watch::TrackedBosses()) ids.push_back(b.id);
    return ids;
  }
};

// The third argument is the name's unit count and the fourth the region. Updating id 2 keeps its
// place, removing it closes the gap, and adding it again puts it last. Removing an unknown id or
// clearing an empty list does nothing.
TEST_F(TrackedList, UpdateKeepsPlaceRemoveClosesGap) {
  watch::AddOrUpdateTrackedBoss(1, u"A", 2, 10);
  watch::AddOrUpdateTrackedBoss(2, u"B", 2, 20);
  watch::AddOrUpdateTrackedBoss(3, u"C", 2, 30);
  watch::AddOrUpdateTrackedBoss(2, u"Bee", 4, 21);
  EXPECT_EQ(Ids(), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(NameOf(2), u"Bee");
  EXPECT_EQ(watch::FindTrackedBoss(2)->region, 21);

  watch::RemoveTrackedBoss(2);
  EXPECT_EQ(Ids(), (std::vector<uint64_t>{1, 3}));
  watch::RemoveTrackedBoss(99);
  EXPECT_EQ(Ids(), (std::vector<uint64_t>{1, 3}));
  watch::AddOrUpdateTrackedBoss(2, u"B", 2, 20);
  EXPECT_EQ(Ids(), (std::vector<uint64_t>{1, 3, 2}));

  watch::ClearTrackedBosses();
  EXPECT_TRUE(watch::TrackedBosses().empty());
  watch::ClearTrackedBosses();
  EXPECT_EQ(watch::FindTrackedBoss(1), nullptr);
}

// Past a short list the entries are found through an id index: a long run of
// adds, updates and removes (ids that collide in the index's low bits among
// them) must keep the list exactly as a plain list kept in the same order.
TEST_F(TrackedList, LongListMatchesAPlainList) {
  std::vector<std::pair<uint64_t, int32_t>> model;  // id, region, in order
  uint32_t seed = 12345;
  // A fixed linear congruential sequence makes the run repeat exactly.
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int step = 0; step < 4000; ++step) {
    // Monster-like ids, many sharing their low bits, from a small pool so that
    // updates and removes meet present ids.
    const uint64_t id = 0x0010F00000000000ULL | (uint64_t{next() % 300} << 20);
    const auto it = std::find_if(model.begin(), model.end(), [id](const auto& e) { return e.first == id; });
    // About one step in three removes. The rest update a present id in place or append a new one,
    // mirroring the model's find-then-append.
    if (next() % 3 == 0) {
      watch::RemoveTrackedBoss(id);
      if (it != model.end()) model.erase(it);
    } else {
      const auto region = static_cast<int32_t>(step);
      watch::AddOrUpdateTrackedBoss(id, u"N", 2, region);
      if (it != model.end()) it->second = region; else model.emplace_back(id, region);
    }
    // Steps 249, 749 and so on clear the list, but only when the model holds more than 20, so the
    // clear runs on a long list.
    if (step % 500 == 249 && model.size() > 20) {  // now and then a clear, from a long list
      watch::ClearTrackedBosses();
      model.clear();
    }
    // Checking the size after every step stops at the first step where list and model differ.
    ASSERT_EQ(watch::TrackedBosses().size(), model.size()) << "step " << step;
  }
  for (size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(watch::TrackedBosses()[i].id, model[i].first);
    const watch::TrackedBoss* boss = watch::FindTrackedBoss(model[i].first);
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(boss->region, model[i].second);
  }
  EXPECT_GT(model.size(), 8u);
  // Each absent id differs from a pool id only in bit 0, and none of them may be found.
  for (uint64_t low = 0; low < 300; ++low) {
    const uint64_t absent = 0x0010F00000000001ULL | (low << 20);
    EXPECT_EQ(watch::FindTrackedBoss(absent), nullptr);
  }
}

TEST_F(TrackedList, CopiesExactlyTheGivenUnits) {
  // The name holds a zero after XY. The copy takes exactly the count given, first 1 unit and then
  // 3 including that zero, and Z is never part of it.
  const char16_t name[] = {u'X', u'Y', 0, u'Z'};
  watch::AddOrUpdateTrackedBoss(7, name, 1, 0);
  ASSERT_EQ(watch::FindTrackedBoss(7)->name.size(), 1u);  // the copy owns one unit
  watch::AddOrUpdateTrackedBoss(7, name, 3, 0);
  EXPECT_EQ(watch::FindTrackedBoss(7)->name.size(), 3u);
}

// ---- Appearance and disappearance ---------------------------------------------------

class BossesInView : public ModuleTest {
 protected:
  // Watching starts with default settings, and the packets injected on start are drained so each
  // test sees only its own.
  void SetUp() override {
    ModuleTest::SetUp();
    LoadSettings("");
    StartWatching();
    TakeInjected();
  }
};

// Only the high 32 bits decide. 0x10F000 through 0x10F0FF pass with any low half, and the values
// just outside that range fail.
TEST(MonsterRange, HighHalfDecides) {
  EXPECT_TRUE(watch::IsMonsterId(uint64_t{0x10F000} << 32));
  EXPECT_TRUE(watch::IsMonsterId((uint64_t{0x10F0FF} << 32) | 0xFFFFFFFF));
  EXPECT_FALSE(watch::IsMonsterId(uint64_t{0x10F100} << 32));
  EXPECT_FALSE(watch::IsMonsterId(uint64_t{0x10EFFF} << 32));
}

// Flags 0x08 select the appeared wording, and region 3 is what the tracked entry keeps.
TEST_F(BossesInView, BossIsAnnouncedTrackedMarkedAndLit) {
  Receive(Appearance(kBossId, u"ドラゴン", kGiantRace, 0x08, 3, 1000, 0));
  const auto injected = TakeInjected();
  ASSERT_EQ(injected.size(), 5u);  // notice, mark, three columns (300, 600, 900)
  EXPECT_EQ(injected[0].opcode, 0x5273u);
  EXPECT_EQ(injected[0].texts.at(1), u"ドラゴンが出現しました。");
  EXPECT_EQ(injected[1].opcode, 0xA906u);
  EXPECT_EQ(CountOpcode(injected, 0x9090), 3u);
  ASSERT_NE(watch::FindTrackedBoss(kBossId), nullptr);
  EXPECT_EQ(watch::FindTrackedBoss(kBossId)->region, 3);
  EXPECT_TRUE(ReadFile("telop.txt").empty());  // appearances are not logged
}

// Bit 0x08 alone picks the wording. 0xFF has it and reads as appeared; 0xF7 lacks only that bit
// and reads as found.
TEST_F(BossesInView, FlagBitChoosesTheWording) {
  for (const auto& [flags, text] : std::vector<std::pair<uint8_t, std::u16string>>{
           {0x08, u"Yが出現しました。"}, {0xFF, u"Yが出現しました。"},
           {0x00, u"Yを発見しました。"}, {0xF7, u"Yを発見しました。"}}) {
    SCOPED_TRACE(flags);
    Receive(Appearance(kBossId, u"Y", kGiantRace, flags));
    EXPECT_EQ(ChatTexts(TakeInjected()), std::vector<std::u16string>{text});
  }
}

// Each case must inject nothing and track nothing: an id outside the monster range, a race in no
// group that is on, or an id element that is an Int.
TEST_F(BossesInView, NotABossMeansNothing) {
  struct Case {
    const char* name;
    Bytes packet;
  };
  const Case cases[] = {
      {"not a monster", Appearance(uint64_t{0x10F100} << 32, u"X", kGiantRace)},
      {"not a boss race", Appearance(kBossId, u"X", 300000)},
      {"quest race while quest bosses are off", Appearance(kBossId, u"X", kQuestRace)},
      {"id is not a Long",
       MakePacket(0x520C, 0, std::vector<PacketElement>(19, codec::MakeInt(0x10F000)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Receive(c.packet);
    EXPECT_TRUE(TakeInjected().empty());
    EXPECT_TRUE(watch::TrackedBosses().empty());
  }
}

TEST_F(BossesInView, NameThatIsNotAStringIsNeverReadAsText) {
  std::vector<PacketElement> e(19, codec::MakeInt(0));
  e[0] = codec::MakeLong(kBossId);
  e[2] = codec::MakeLong(0x4141414141414141ULL);  // would be a wild pointer
  e[5] = codec::MakeInt(kGiantRace);
  Receive(MakePacket(0x520C, 0, e));
  EXPECT_TRUE(TakeInjected().empty());
  EXPECT_TRUE(watch::TrackedBosses().empty());
}

// A String or Bin carries a buffer address where the packet should have a number:
// such a value is never used as a race, flags, region, position or kind.
TEST_F(BossesInView, BuffersWhereNumbersBelong) {
  static const uint8_t kBytes[] = {0x00, 0x04, 0x93, 0xE2};  // 300002 as the Int would be
  const PacketElement text = codec::MakeString(u"\x04", 2);
  // A Bin element is built by hand from its type, the address of kBytes and a length of 4.
  const PacketElement bin{static_cast<uint8_t>(codec::ElementType::kBin),
                          reinterpret_cast<uintptr_t>(kBytes), 4};
  struct Case {
    size_t index;
    size_t injected;  // notice, mark, columns
    bool tracked;
  };
  const Case cases[] = {
      {5, 0, false},   // race: not a boss
      {10, 0, false},  // flags: not a boss
      {16, 0, false},  // region: not a boss
      {17, 1, true},   // x: the notice and the list, no mark, no columns
      {18, 1, true},   // y: the same
  };
  // Each buffer type is tried at every index. A buffer at race, flags or region stops the boss
  // outright. One at x or y still gives the notice and the list entry, but no mark or columns.
  for (const PacketElement& buffer : {text, bin}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "type " << int{buffer.type} << " at " << c.index);
      std::vector<PacketElement> e(19, codec::MakeInt(0));
      e[0] = codec::MakeLong(kBossId);
      e[2] = codec::MakeString(u"B", 2);
      e[5] = codec::MakeInt(kGiantRace);
      e[16] = codec::MakeInt(3);
      e[17] = codec::MakeInt(1000);
      e[c.index] = buffer;
      Receive(MakePacket(0x520C, 0, e));
      EXPECT_EQ(TakeInjected().size(), c.injected);
      EXPECT_EQ(watch::FindTrackedBoss(kBossId) != nullptr, c.tracked);
      // Clearing between cases lets each start untracked.
      watch::ClearTrackedBosses();
    }
  }
  // Other number types are read as before: a Long race, a Short region.
  std::vector<PacketElement> e(19, codec::MakeInt(0));
  e[0] = codec::MakeLong(kBossId);
  e[2] = codec::MakeString(u"B", 2);
  // A Long race counts by its low 32 bits, here kGiantRace under an all-ones high half. A Short
  // region of 7 is taken as it is.
  e[5] = codec::MakeLong(0xFFFFFFFF00000000ULL | kGiantRace);
  e[16] = codec::MakeNumber(codec::ElementType::kShort, 7);
  Receive(MakePacket(0x520C, 0, e));
  EXPECT_EQ(CountOpcode(TakeInjected(), 0xA906), 1u);
  ASSERT_NE(watch::FindTrackedBoss(kBossId), nullptr);
  EXPECT_EQ(watch::FindTrackedBoss(kBossId)->region, 7);

  // A String or Bin kind of leaving reports nothing, alone or in a batch; the
  // boss stays tracked.
  TakeInjected();
  const PacketElement s16 = codec::MakeNumber(codec::ElementType::kShort, 16);
  for (const PacketElement& kind : {text, bin}) {
    Receive(MakePacket(0x520D, 0, {codec::MakeLong(kBossId), kind}));
    // The batch packet 0x5335 carries a leading element, then a Short 16, the id and the kind: the
    // same triple that BatchScanRules uses.
    Receive(MakePacket(0x5335, 0, {codec::MakeByte(0), s16, codec::MakeLong(kBossId), kind}));
    EXPECT_TRUE(TakeInjected().empty());
    EXPECT_NE(watch::FindTrackedBoss(kBossId), nullptr);
  }
}

TEST_F(BossesInView, OpcodeZeroIsTheSameHandler) {
  Bytes packet = Appearance(kBossId, u"Z", kGiantRace);
  // Bytes 2 and 3 of the built packet are zeroed to give opcode 0, which must still reach the
  // appearance handler.
  packet[2] = packet[3] = 0;
  Receive(packet);
  EXPECT_EQ(ChatTexts(TakeInjected()).size(), 1u);
}

// Each appearance sends the full notice, mark and three columns, while the list keeps a single
// entry updated to the later region.
TEST_F(BossesInView, SeenTwiceGivesTwoOfEverythingAndOneEntry) {
  Receive(Appearance(kBossId, u"First", kGiantRace, 0, 3, 1000, 0));
  Receive(Appearance(kBossId, u"Second", kGiantRace, 0, 4, 1000, 0));
  const auto injected = TakeInjected();
  EXPECT_EQ(CountOpcode(injected, 0x5273), 2u);
  EXPECT_EQ(CountOpcode(injected, 0xA906), 2u);
  EXPECT_EQ(CountOpcode(injected, 0x9090), 6u);
  ASSERT_EQ(watch::TrackedBosses().size(), 1u);
  EXPECT_EQ(watch::FindTrackedBoss(kBossId)->region, 4);
}

// With the mark and lights off, nothing needs x or y, so 17 elements give the notice and the
// entry. Flags 0 give the found wording.
TEST_F(BossesInView, WithoutMarkAndLightsSeventeenElementsAreEnough) {
  LoadSettings("Mark=0\r\nLightNum=0\r\n");
  Receive(Appearance(kBossId, u"Short", kGiantRace, 0, 3, 0, 0, 17));
  EXPECT_EQ(ChatTexts(TakeInjected()), std::vector<std::u16string>{u"Shortを発見しました。"});
  EXPECT_NE(watch::FindTrackedBoss(kBossId), nullptr);
}

TEST_F(BossesInView, MissingCoordinatesStopAfterNoticeAndListUpdate) {
  // Default settings want the mark and lights, but x and y are missing, so handling stops after
  // the notice and the list update.
  Receive(Appearance(kBossId, u"Cut", kGiantRace, 0, 3, 0, 0, 17));
  const auto injected = TakeInjected();
  ASSERT_EQ(injected.size(), 1u);  // the notice; no mark, no columns
  EXPECT_NE(watch::FindTrackedBoss(kBossId), nullptr);
}

// 80 units of name plus the 8-unit ending would not fit the notice. The chat line is cut to 63
// units, 55 of name and 8 of ending, while the list keeps all 80 units and the terminator.
TEST_F(BossesInView, LongNameIsShortenedToTheNoticeBuffer) {
  const std::u16string name(80, u'ア');
  Receive(Appearance(kBossId, name.c_str(), kGiantRace));
  const auto texts = ChatTexts(TakeInjected());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].size(), 63u);
  EXPECT_EQ(texts[0], std::u16string(55, u'ア') + u"を発見しました。");
  EXPECT_EQ(watch::FindTrackedBoss(kBossId)->name.size(), 81u);  // the list keeps it whole
}

// Every kind removes the entry. Kind 1 reads as vanished, is logged with a time suffix and takes
// the mark away. Kind 0 reads as lost and leaves the mark. Other kinds read as lost and take the
// mark away.
TEST_F(BossesInView, DisappearanceKinds) {
  struct Case {
    uint8_t kind;
    std::u16string notice;
    bool logged;
    bool markRemoved;
  };
  const Case cases[] = {
      {0, u"Bossを見失いました。", false, false},
      {1, u"Bossが消滅しました。", true, true},
      {2, u"Bossを見失いました。", false, true},
      {0xFF, u"Bossを見失いました。", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Measuring the log first lets each case tell whether it added to the log.
    const size_t logBefore = ReadFile("telop.txt").size();
    Receive(Appearance(kBossId, u"Boss", kGiantRace));
    TakeInjected();
    Receive(Disappearance(kBossId, c.kind));
    const auto injected = TakeInjected();
    const auto texts = ChatTexts(injected);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(c.logged ? WithoutTime(texts[0]) : texts[0], c.notice);
    EXPECT_EQ(CountOpcode(injected, 0xA906), c.markRemoved ? 1u : 0u);
    EXPECT_EQ(ReadFile("telop.txt").size() > logBefore, c.logged);
    EXPECT_TRUE(watch::TrackedBosses().empty());
  }
}

// Neither an untracked monster id nor an id sent as an Int produces anything.
TEST_F(BossesInView, UntrackedOrNonMonsterDisappearanceIsSilent) {
  Receive(Disappearance(kBossId, 1));
  Receive(MakePacket(0x520D, 0, {codec::MakeInt(0x10F000), codec::MakeByte(1)}));
  EXPECT_TRUE(TakeInjected().empty());
}

TEST_F(BossesInView, SettingsChangedBeforeTheDisappearanceApply) {
  Receive(Appearance(kBossId, u"Boss", kGiantRace));
  TakeInjected();
  // The switches in force when the boss leaves decide. Mark=0 and Message=0 drop the chat line and
  // the mark removal, yet the log is still written.
  LoadSettings("Mark=0\r\nMessage=0\r\n");
  Receive(Disappearance(kBossId, 1));
  EXPECT_TRUE(TakeInjected().empty());  // no chat line, no mark removal
  EXPECT_NE(ReadFile("telop.txt").find("Boss"), std::string::npos);  // still logged
  EXPECT_TRUE(watch::TrackedBosses().empty());
}

// A reload that ignores a tracked boss's race leaves the boss tracked: seen again
// it is no boss any more (no notice, the entry untouched), and its leaving is
// reported as before, so its minimap mark is taken away.
TEST_F(BossesInView, IgnoredByAReloadWhileTrackedLeavesAsBefore) {
  Receive(Appearance(kBossId, u"Boss", kGiantRace, 0, 3));
  TakeInjected();
  // Once its race is ignored, the next appearance makes no notice and leaves the entry's name and
  // region 3 as they were. The leaving is still reported from the stored entry.
  LoadSettings("IgnoreBossRaces=" + std::to_string(kGiantRace) + "\r\n");
  Receive(Appearance(kBossId, u"Renamed", kGiantRace, 0, 9));
  EXPECT_TRUE(TakeInjected().empty());
  ASSERT_NE(watch::FindTrackedBoss(kBossId), nullptr);
  EXPECT_EQ(watch::FindTrackedBoss(kBossId)->region, 3);
  Receive(Disappearance(kBossId, 2));
  const auto injected = TakeInjected();
  EXPECT_EQ(ChatTexts(injected), std::vector<std::u16string>{u"Bossを見失いました。"});
  ASSERT_EQ(CountOpcode(injected, 0xA906), 1u);
  EXPECT_TRUE(watch::TrackedBosses().empty());
  Receive(Appearance(kBossId, u"Boss", kGiantRace));  // now it is not tracked again
  EXPECT_TRUE(TakeInjected().empty());
  EXPECT_TRUE(watch::TrackedBosses().empty());
}

// Kind 0 removes the entry, so the next appearance adds a fresh entry and sends a new mark.
TEST_F(BossesInView, ReappearingAfterLeavingIsTrackedAnew) {
  Receive(Appearance(kBossId, u"Boss", kGiantRace));
  Receive(Disappearance(kBossId, 0));
  TakeInjected();
  Receive(Appearance(kBossId, u"Boss", kGiantRace));
  EXPECT_EQ(CountOpcode(TakeInjected(), 0xA906), 1u);
  EXPECT_NE(watch::FindTrackedBoss(kBossId), nullptr);
}

// The scan starts at element 1 and looks for a Short 16, a Long monster id and a kind. A match
// reports that boss, and bosses are reported in packet order. A Short 16 followed by a non-Long
// moves the scan on by one element. A Long outside the range skips all three elements: in that
// case the scan resumes at element 4, the boss id, and finds no Short 16 from there on.
TEST_F(BossesInView, BatchScanRules) {
  const uint64_t other = kBossId + 1;
  const uint64_t outsider = uint64_t{0x10F100} << 32;
  const PacketElement s16 = codec::MakeNumber(codec::ElementType::kShort, 16);
  struct Case {
    const char* name;
    std::vector<PacketElement> elements;
    std::vector<std::u16string> notices;
  };
  const Case cases[] = {
      {"two triples in packet order",
       {codec::MakeInt(0), s16, codec::MakeLong(other), codec::MakeByte(0), s16,
        codec::MakeLong(kBossId), codec::MakeByte(2)},
       {u"Bを見失いました。", u"Aを見失いました。"}},
      {"element 0 never starts a triple",
       {s16, codec::MakeLong(kBossId), codec::MakeByte(0)},
       {}},
      {"four elements examine 1 to 3",
       {codec::MakeByte(0), s16, codec::MakeLong(kBossId), codec::MakeByte(0)},
       {u"Aを見失いました。"}},
      {"short 16 then an Int moves on by one",
       {codec::MakeByte(0), s16, codec::MakeInt(0), s16, codec::MakeLong(kBossId),
        codec::MakeByte(0)},
       {u"Aを見失いました。"}},
      {"a Long outside the range skips the triple",
       {codec::MakeByte(0), s16, codec::MakeLong(outsider), s16, codec::MakeLong(kBossId),
        codec::MakeByte(0)},
       {}},
      {"short of another value",
       {codec::MakeByte(0), codec::MakeNumber(codec::ElementType::kShort, 17),
        codec::MakeLong(kBossId), codec::MakeByte(0)},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Receive(Appearance(kBossId, u"A", kGiantRace));
    Receive(Appearance(other, u"B", kGiantRace));
    TakeInjected();
    Receive(MakePacket(0x5335, 0, c.elements));
    EXPECT_EQ(ChatTexts(TakeInjected()), c.notices);
    watch::ClearTrackedBosses();
  }
}

TEST_F(BossesInView, WatchOffIgnoresAppearancesButKeepsTheList) {
  Receive(Appearance(kBossId, u"Boss", kGiantRace));
  // Sending 0x4E24 turns the watch off. Later appearances and leavings are ignored, and the
  // tracked boss stays in the list.
  Send(0x4E24);
  TakeInjected();
  Receive(Appearance(kBossId + 1, u"Other", kGiantRace));
  Receive(Disappearance(kBossId, 1));
  EXPECT_TRUE(TakeInjected().empty());
  EXPECT_EQ(watch::TrackedBosses().size(), 1u);
}

// ---- Announcements -----------------------------------------------------------------

class Announcements : public ModuleTest {
 protected:
  // Announcements are handled without StartWatching; only the settings are loaded.
  void SetUp() override {
    ModuleTest::SetUp();
    LoadSettings("");
  }
};

// Kind 1 lines must end in a known ending with the boss name before it. The defeated line passes
// at 22 units and fails at 16, and the reported line passes at 27. Logged lines carry the time
// suffix, so it is stripped before comparing.
TEST_F(Announcements, ShapesThatArePostedAndLogged) {
  struct Case {
    const char* name;
    const char* settings;
    uint8_t kind;
    std::u16string text;
    bool posted;
    bool logged;
  };
  // 33 units: ten letters, the six-unit name, seven digits and the 10-unit ending.
  const std::u16string reported = u"abcdefghijDragon1234567知らせてくれました。";
  const Case cases[] = {
      {"appeared", "", 1, u"Dragon!現れた！", true, true},
      {"appeared, quest name, quest off", "", 1, u"Spider!現れた！", false, false},
      {"appeared, quest name, quest on", "QuestBoss=1\r\n", 1, u"Spider!現れた！", true, true},
      {"two units before the ending", "", 1, u"Dragon!!現れた！", false, false},
      {"defeated", "", 1, u"xxxxxxxxxDragon!倒しました！", true, true},
      {"defeated, 16 units", "", 1, u"xxxDragon!倒しました！", false, false},
      {"reported, 27 units", "", 1, u"abcdDragon1234567知らせてくれました。", true, true},
      {"reported, longer", "", 1, reported, true, true},
      {"fled, 4 units", "", 4, u"逃げた！", true, true},
      {"fled, 6 units", "", 4, u"逃げました！", true, false},
      {"fled, giant off", "GiantBoss=0\r\nQuestBoss=1\r\n", 4, u"逃げた！", false, false},
      {"fled, one unit", "", 4, u"逃", false, false},
      {"kind 2", "", 2, u"Dragon!現れた！", false, false},
      {"empty text", "", 1, u"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadSettings(c.settings);
    const size_t logBefore = ReadFile("telop.txt").size();
    Receive(Announcement(c.kind, c.text));
    const auto texts = ChatTexts(TakeInjected());
    ASSERT_EQ(texts.size(), c.posted ? 1u : 0u);
    if (c.posted) {
      EXPECT_EQ(c.logged ? WithoutTime(texts[0]) : texts[0], c.text);
    }
    EXPECT_EQ(ReadFile("telop.txt").size() > logBefore, c.logged);
  }
}

TEST_F(Announcements, GatesAndMalformedElements) {
  static const uint8_t kOneByte[] = {1};
  struct Case {
    const char* name;
    Bytes packet;
  };
  const std::u16string text = u"Dragon!現れた！";
  const PacketElement textElement =
      codec::MakeString(text.c_str(), static_cast<uint32_t>(text.size() + 1));
  const Case cases[] = {
      {"not the broadcast id", MakePacket(0x526D, 1, {codec::MakeByte(1), textElement})},
      {"text is not a String",
       MakePacket(0x526D, codec::kBroadcastId,
                  {codec::MakeByte(1), codec::MakeLong(0x4141414141414141ULL)})},
      {"kind is a String", MakePacket(0x526D, codec::kBroadcastId,
                                      {codec::MakeString(u"\x01", 2), textElement})},
      {"kind is a Bin",
       MakePacket(0x526D, codec::kBroadcastId,
                  {PacketElement{static_cast<uint8_t>(codec::ElementType::kBin),
                                 reinterpret_cast<uintptr_t>(kOneByte), 1},
                   textElement})},
      {"one element", MakePacket(0x526D, codec::kBroadcastId, {codec::MakeByte(1)})},
  };
  // Each of these announcements is dropped: a wrong header id, a text that is not a String, a kind
  // that is a String or Bin, or no text element.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Receive(c.packet);
    EXPECT_TRUE(TakeInjected().empty());
  }
  // A kind of any number type counts by its low 8 bits.
  const PacketElement numberKinds[] = {
      codec::MakeNumber(codec::ElementType::kShort, 0x0101),
      codec::MakeInt(0x7F000001),
      codec::MakeLong(0x0100000000000101ULL),
  };
  // 0x0101, 0x7F000001 and 0x0100000000000101 all have 0x01 as their low byte, so each reads as
  // kind 1 and posts one notice.
  for (const PacketElement& kind : numberKinds) {
    SCOPED_TRACE(static_cast<int>(kind.type));
    Receive(MakePacket(0x526D, codec::kBroadcastId, {kind, textElement}));
    EXPECT_EQ(TakeInjected().size(), 1u);
  }
  // With CheckTelop=0 announcements are not handled, even though LightNum is nonzero.
  LoadSettings("CheckTelop=0\r\nLightNum=5\r\n");
  Receive(Announcement(1, text));
  EXPECT_TRUE(TakeInjected().empty());
}
