// Client feedback: the bytes of minimap marks, light columns and chat notices,
// the placement of light columns, the announcement log, and the packets written
// directly held equal to the builder's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <regex>
#include <string>

#include "feedback/feedback.h"
#include "module_harness.h"
#include "position/position.h"
#include "protocol/elements.h"
#include "protocol/opcodes.h"

using namespace fenwatch_test;

namespace {

constexpr uint64_t kBossId = (uint64_t{0x10F000} << 32) | 42;

struct Column {
  float x, y;
};

Column ColumnOf(const Injected& p) {
  return Column{codec::FloatValue(p.elements.at(2)), codec::FloatValue(p.elements.at(3))};
}

}  // namespace

class Feedback : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    LoadSettings("");
    TakeInjected();
  }
};

// ---- Minimap marks -----------------------------------------------------------------

TEST_F(Feedback, MarkBytes) {
  feedback::SendMarkAdd(kBossId, 3, 1000, 2000);
  feedback::SendMarkRemove(kBossId, 3);
  feedback::SendMarkAdd(kBossId, -1, -1, 0);
  const auto injected = TakeInjected();
  ASSERT_EQ(injected.size(), 3u);
  EXPECT_EQ(injected[0].bytes,
            BytesFromHex("0000A906 0000000000000000 290800 0300000003 0300000001 040010F0000000002A 0101 "
                "03000003E8 03000007D0 03FFFF0000 0300000000"));
  EXPECT_EQ(injected[1].bytes,
            BytesFromHex("0000A906 0000000000000000 180400 0300000003 0300000000 0300000001 "
                "040010F0000000002A"));
  EXPECT_EQ(Bytes(injected[2].bytes.begin() + 15, injected[2].bytes.begin() + 20),
            BytesFromHex("03FFFFFFFF"));
  EXPECT_EQ(Bytes(injected[2].bytes.begin() + 36, injected[2].bytes.begin() + 41),
            BytesFromHex("03FFFFFFFF"));
}

TEST_F(Feedback, MarksCarryTheOwnCharacterId) {
  StartWatching(0x0102030405060708ULL);
  TakeInjected();
  feedback::SendMarkRemove(kBossId, 3);
  const auto injected = TakeInjected();
  ASSERT_EQ(injected.size(), 1u);
  EXPECT_EQ(Bytes(injected[0].bytes.begin() + 4, injected[0].bytes.begin() + 12),
            BytesFromHex("0102030405060708"));
}

// ---- Light columns -----------------------------------------------------------------

TEST_F(Feedback, LightColumnBytes) {
  feedback::SendLightColumns(7, 200, 0);
  feedback::SendLightColumns(7, 1000, 0);
  const auto injected = TakeInjected();
  ASSERT_EQ(injected.size(), 4u);
  EXPECT_EQ(injected[0].bytes,
            BytesFromHex("00009090 3000000000000000 160500 030000001D 0300000007 0500004843 0500000000 0102"));
  EXPECT_EQ(Bytes(injected[1].bytes.begin() + 25, injected[1].bytes.begin() + 35),
            BytesFromHex("0500009643 0500000000"));
  for (const Injected& p : injected) EXPECT_EQ(p.bytes.size(), 37u);
}

TEST_F(Feedback, LightColumnPlacements) {
  struct Case {
    const char* name;
    const char* settings;  // LightNum / LightInterval when not the defaults
    int32_t playerX, playerY;
    int32_t bossX, bossY;
    std::vector<Column> columns;
  };
  const Case cases[] = {
      {"three short of the boss", "", 0, 0, 1000, 0, {{300, 0}, {600, 0}, {900, 0}}},
      {"last one on the boss", "", 0, 0, 900, 0, {{300, 0}, {600, 0}, {900, 0}}},
      {"exactly one interval away", "", 0, 0, 300, 0, {{300, 0}}},
      {"nearer than one interval", "", 0, 0, 200, 0, {{200, 0}}},
      {"diagonal", "", 0, 0, 300, 400, {{180, 240}}},
      {"cut by LightNum", "", 0, 0, 3500, 0,
       {{300, 0}, {600, 0}, {900, 0}, {1200, 0}, {1500, 0}, {1800, 0}, {2100, 0}, {2400, 0},
        {2700, 0}, {3000, 0}}},
      {"towards negative x", "LightNum=3\r\n", 1000, 2000, -1000, 2000,
       {{700, 2000}, {400, 2000}, {100, 2000}}},
      {"same point", "", 50, 60, 50, 60, {{50, 60}}},
      {"interval 1", "LightInterval=1\r\n", 0, 0, 1, 1,
       {{0.7071067811865475f, 0.7071067811865475f}}},
      {"interval 0 becomes 1", "LightInterval=0\r\n", 0, 0, 1, 1,
       {{0.7071067811865475f, 0.7071067811865475f}}},
      {"extreme coordinates stay on the line", "LightNum=2\r\nLightInterval=1000000000\r\n",
       -2147483647 - 1, 0, 2147483647, 0, {{-1147483648.0f, 0}, {-147483648.0f, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadSettings(c.settings);
    // Place the player with a position report about the own character (id 0).
    Receive(0x6597, 0,
            {codec::MakeLong(0), codec::MakeByte(1), codec::MakeInt(0), codec::MakeInt(c.playerX),
             codec::MakeInt(c.playerY)});
    TakeInjected();
    feedback::SendLightColumns(7, c.bossX, c.bossY);
    const auto injected = TakeInjected();
    ASSERT_EQ(injected.size(), c.columns.size());
    for (size_t i = 0; i < injected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(injected[i].opcode, 0x9090u);
      EXPECT_EQ(injected[i].id, codec::kBroadcastId);
      EXPECT_EQ(codec::IntValue(injected[i].elements.at(1)), 7u);
      EXPECT_EQ(ColumnOf(injected[i]).x, c.columns[i].x);
      EXPECT_EQ(ColumnOf(injected[i]).y, c.columns[i].y);
    }
  }
}

// However large LightNum is set, one boss gets at most 100 columns: each is a
// packet injected while the game waits.
TEST_F(Feedback, ColumnsStopAtTheCeiling) {
  LoadSettings("LightNum=2147483647\r\nLightInterval=1\r\n");
  TakeInjected();
  feedback::SendLightColumns(7, 2000000000, 0);
  const auto injected = TakeInjected();
  ASSERT_EQ(injected.size(), 100u);
  EXPECT_EQ(ColumnOf(injected.back()).x, 100.0f);
}

TEST_F(Feedback, DiagonalFloatBytes) {
  LoadSettings("LightInterval=1\r\n");
  feedback::SendLightColumns(-1, 1, 1);
  const auto injected = TakeInjected();
  ASSERT_EQ(injected.size(), 1u);
  EXPECT_EQ(Bytes(injected[0].bytes.begin() + 20, injected[0].bytes.begin() + 35),
            BytesFromHex("03FFFFFFFF 05F304353F 05F304353F"));
}

// ---- Notices -----------------------------------------------------------------------

TEST_F(Feedback, PlainNoticeBytes) {
  feedback::PostNotice(u"ABC", 3, feedback::NoticeLog::kChatOnly);
  const auto injected = TakeInjected();
  ASSERT_EQ(injected.size(), 1u);
  EXPECT_EQ(injected[0].bytes,
            BytesFromHex("00005273 0000000000000000 130200 0600093C53595354454D3E00 0600044142 4300"));
  EXPECT_TRUE(ReadFile("telop.txt").empty());
}

TEST_F(Feedback, LoggedNoticeCarriesTheLogLinesTime) {
  StartWatching(5);  // tag "(Hero@Fen)"
  TakeInjected();
  feedback::PostNotice(u"ABC", 3, feedback::NoticeLog::kAlsoLogged);
  const auto injected = TakeInjected();
  ASSERT_EQ(injected.size(), 1u);
  ASSERT_EQ(injected[0].bytes.size(), 45u);
  EXPECT_EQ(injected[0].bytes[12], 0x1E);
  const std::string chat = Utf8(injected[0].texts.at(1));
  const std::string log = ReadFile("telop.txt");

  std::smatch chatTime, logLine;
  ASSERT_TRUE(std::regex_match(chat, chatTime, std::regex(R"(ABC \((\d\d:\d\d:\d\d)\))")));
  ASSERT_TRUE(std::regex_match(
      log, logLine, std::regex(R"(\[\d{4}/\d\d/\d\d (\d\d:\d\d:\d\d)\] \(Hero@Fen\) ABC\r\n)")));
  EXPECT_EQ(chatTime[1], logLine[1]);
}

TEST_F(Feedback, LogAndChatSettings) {
  struct Case {
    const char* name;
    const char* settings;
    feedback::NoticeLog log;
    bool chat;
    bool logged;
  };
  const Case cases[] = {
      {"message off, logged", "Message=0\r\n", feedback::NoticeLog::kAlsoLogged, false, true},
      {"message off, not logged", "Message=0\r\n", feedback::NoticeLog::kChatOnly, false, false},
      {"no log file", "LogFile=\r\n", feedback::NoticeLog::kAlsoLogged, true, false},
      {"not logged", "", feedback::NoticeLog::kChatOnly, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder_ / "telop.txt");
    LoadSettings(c.settings);
    feedback::PostNotice(u"Hi", 2, c.log);
    const auto injected = TakeInjected();
    EXPECT_EQ(injected.size(), c.chat ? 1u : 0u);
    if (c.chat && c.log == feedback::NoticeLog::kAlsoLogged) {
      EXPECT_TRUE(std::regex_match(Utf8(injected[0].texts.at(1)),
                                   std::regex(R"(Hi \(\d\d:\d\d:\d\d\))")));
    }
    EXPECT_EQ(!ReadFile("telop.txt").empty(), c.logged);
  }
}

TEST_F(Feedback, LogLineWithoutTagInCodePage932) {
  feedback::PostNotice(u"ドラゴン\uAC00\U0001F600", 7, feedback::NoticeLog::kAlsoLogged);
  const std::string log = ReadFile("telop.txt");
  // Empty tag: two blanks. Katakana in code page 932; each UTF-16 unit the code
  // page lacks (a Hangul syllable, both halves of a pair) becomes '?'.
  ASSERT_GE(log.size(), 22u);
  EXPECT_EQ(log.substr(log.size() - 16),
            "]  \x83\x68\x83\x89\x83\x53\x83\x93???\r\n");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  const auto texts = TakeInjected().at(0).texts;
  EXPECT_EQ(texts.at(1).substr(0, 7), u"ドラゴン\uAC00\U0001F600");  // the chat keeps it
}

TEST_F(Feedback, LongLoggedTextIsShortenedForTheChatOnly) {
  std::u16string text(300, u'あ');
  text[243] = 0xD83D;  // a pair straddling the cut at 244 units
  text[244] = 0xDE00;
  feedback::PostNotice(text.c_str(), 300, feedback::NoticeLog::kAlsoLogged);
  const auto texts = TakeInjected().at(0).texts;
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].size(), 243u + 11u);  // the pair is dropped whole
  EXPECT_EQ(texts[1].substr(0, 243), text.substr(0, 243));
  EXPECT_EQ(texts[1][243], u' ');
  EXPECT_NE(ReadFile("telop.txt").size(), 0u);
}

// A log line is put together in a fixed room, and a text too long for it is
// converted on its own: the line is the same on either side of the edge (244
// kana fill the room exactly when there is no tag).
TEST_F(Feedback, LogLinesOnEitherSideOfTheRoomAreWhole) {
  for (const size_t units : {1u, 244u, 245u, 1000u}) {
    SCOPED_TRACE(units);
    std::filesystem::remove(folder_ / "telop.txt");
    LoadSettings("");
    std::u16string text(units, u'あ');
    text.back() = u'\n';  // a control character is blanked in the log
    feedback::PostNotice(text.c_str(), static_cast<int32_t>(units), feedback::NoticeLog::kAlsoLogged);
    TakeInjected();
    std::string expected;
    for (size_t i = 0; i + 1 < units; ++i) expected += "\x82\xA0";
    expected += " \r\n";
    const std::string log = ReadFile("telop.txt");
    ASSERT_EQ(log.size(), 23 + expected.size());
    EXPECT_TRUE(std::regex_match(log.substr(0, 23),
                                 std::regex("\\[\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\]  ")))
        << log.substr(0, 23);
    EXPECT_EQ(log.substr(23), expected);
  }
}

TEST_F(Feedback, TextIsNeverAFormat) {
  feedback::PostNotice(u"%s%n%d", 6, feedback::NoticeLog::kAlsoLogged);
  const auto texts = TakeInjected().at(0).texts;
  EXPECT_EQ(texts.at(1).substr(0, 6), u"%s%n%d");
  EXPECT_NE(ReadFile("telop.txt").find("%s%n%d\r\n"), std::string::npos);
}

TEST_F(Feedback, TwoReloadsKeepEarlierLines) {
  feedback::PostNotice(u"one", 3, feedback::NoticeLog::kAlsoLogged);
  LoadSettings("");
  LoadSettings("");
  feedback::PostNotice(u"two", 3, feedback::NoticeLog::kAlsoLogged);
  const std::string log = ReadFile("telop.txt");
  EXPECT_NE(log.find("one\r\n"), std::string::npos);
  EXPECT_NE(log.find("two\r\n"), std::string::npos);
}

// A write that fails (here: the file may grow no further, as on a full disk)
// leaves a line cut short; the next line starts on a line of its own, so it is
// never glued to the cut one.
TEST_F(Feedback, LineAfterAFailedWriteStartsOnItsOwnLine) {
  feedback::PostNotice(u"one", 3, feedback::NoticeLog::kAlsoLogged);
  const auto before = std::filesystem::file_size(folder_ / "telop.txt");
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit saved = limit;
  limit.rlim_cur = before + 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  feedback::PostNotice(u"Dragon cut", 10, feedback::NoticeLog::kAlsoLogged);  // only 10 bytes of its line fit
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  sigaction(SIGXFSZ, &previous, nullptr);
  feedback::PostNotice(u"two", 3, feedback::NoticeLog::kAlsoLogged);

  const std::string log = ReadFile("telop.txt");
  ASSERT_GT(log.size(), before + 10);
  const std::string cut = log.substr(before, 10);
  EXPECT_EQ(cut.substr(0, 1), "[");
  // The cut line, then a line end, then the next line whole.
  const std::string rest = log.substr(before + 10);
  EXPECT_TRUE(std::regex_match(rest, std::regex(R"(\r\n\[[^\r\n]*\]  two\r\n)")))
      << rest;
}

TEST(NoticeFormat, ShortensTheArgumentNeverThePairOrTheWords) {
  char16_t out[8];
  EXPECT_EQ(feedback::FormatNotice(out, 8, u"%sを", u"abc", 9), 4);
  EXPECT_EQ(std::u16string(out), u"abcを");
  EXPECT_EQ(feedback::FormatNotice(out, 8, u"%sを", u"abcdefghij", 99), 7);
  EXPECT_EQ(std::u16string(out), u"abcdefを");
  EXPECT_EQ(feedback::FormatNotice(out, 8, u"%sを", u"abcde\U0001F600", 99), 6);
  EXPECT_EQ(std::u16string(out), u"abcdeを");
  EXPECT_EQ(feedback::FormatNotice(out, 8, u"%sを", u"ab\0cd", 6), 3);  // stops at a 0 unit
}

// ---- Packets written directly: the builder's bytes ----------------------------------
//
// The marks, light columns and chat notices are written from fixed layouts, not
// through BuildPacket; each must give exactly the bytes BuildPacket gives for the
// packet's records, whatever the values.

namespace {

Bytes BuiltBytes(uint32_t opcode, uint64_t id, const std::vector<codec::PacketElement>& elements) {
  const codec::DecodedPacket scratch;
  std::unique_ptr<uint8_t[]> buffer;
  const int32_t length = codec::BuildPacket(scratch, buffer, opcode, id, elements.data(),
                                            static_cast<int32_t>(elements.size()));
  return Bytes(buffer.get(), buffer.get() + length);
}

Bytes ChatWritten(uint64_t owner, const char16_t* text, uint32_t length) {
  codec::PacketBuffer out;
  const int32_t n = feedback::WriteChatPacket(out, owner, text, length);
  return Bytes(out.data(), out.data() + n);
}

Bytes ChatBuilt(uint64_t owner, const char16_t* text, uint32_t length) {
  return BuiltBytes(protocol::kChatOpcode, owner,
                    {codec::MakeString(protocol::kChatSender, protocol::kChatSenderLength),
                     codec::MakeString(text, length)});
}

float FloatOfBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

constexpr int32_t kEdgeInts[] = {0, 1, -1, 7, -65536, INT32_MIN, INT32_MAX, INT32_MIN + 1};

}  // namespace

TEST(DirectPackets, LightColumnEqualsTheBuilder) {
  auto check = [](int32_t region, float x, float y) {
    uint8_t written[feedback::kLightColumnBytes];
    feedback::WriteLightColumn(written, region, x, y);
    const Bytes built = BuiltBytes(protocol::kLightOpcode, codec::kBroadcastId,
                                   {codec::MakeInt(protocol::kLightEffect), codec::MakeInt(region),
                                    codec::MakeFloat(x), codec::MakeFloat(y),
                                    codec::MakeByte(protocol::kLightStyle)});
    ASSERT_EQ(Bytes(std::begin(written), std::end(written)), built)
        << "region " << region << " x " << x << " y " << y;
  };
  // Edge values: every pair of edge integers as region and coordinates, the
  // coordinates as the module makes them (an integer through double to float),
  // and floats of no integer (negative zero, infinities, NaN, the smallest).
  for (int32_t region : kEdgeInts) {
    for (int32_t c : kEdgeInts) {
      const double at = c;
      ASSERT_NO_FATAL_FAILURE(check(region, static_cast<float>(at), static_cast<float>(-at)));
    }
  }
  for (uint32_t bits :
       {0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00001u, 0x00000001u, 0x3F3504F3u}) {
    ASSERT_NO_FATAL_FAILURE(check(INT32_MIN, FloatOfBits(bits), FloatOfBits(~bits)));
  }
  std::mt19937 random(20261213);
  for (int i = 0; i < 20000; ++i) {
    const auto region = static_cast<int32_t>(random());
    // Half of them any bit pattern, half placed as columns are, between two points.
    if (i % 2 == 0) {
      const float x = FloatOfBits(static_cast<uint32_t>(random()));
      const float y = FloatOfBits(static_cast<uint32_t>(random()));
      ASSERT_NO_FATAL_FAILURE(check(region, x, y));
    } else {
      const double from = static_cast<int32_t>(random()), to = static_cast<int32_t>(random());
      const double share = std::uniform_real_distribution<double>(0, 1)(random);
      ASSERT_NO_FATAL_FAILURE(check(region, static_cast<float>(from + (to - from) * share),
                                    static_cast<float>(to * share)));
    }
  }
}

TEST(DirectPackets, MarksEqualTheBuilder) {
  auto check = [](uint64_t owner, uint64_t id, int32_t region, int32_t x, int32_t y) {
    uint8_t add[feedback::kMarkAddBytes];
    uint8_t remove[feedback::kMarkRemoveBytes];
    feedback::WriteMarkAdd(add, owner, id, region, x, y);
    feedback::WriteMarkRemove(remove, owner, id, region);
    ASSERT_EQ(Bytes(std::begin(add), std::end(add)),
              BuiltBytes(protocol::kMarkOpcode, owner,
                         {codec::MakeInt(region), codec::MakeInt(1), codec::MakeLong(id),
                          codec::MakeByte(1), codec::MakeInt(x), codec::MakeInt(y),
                          codec::MakeInt(protocol::kMarkColour), codec::MakeInt(0)}));
    ASSERT_EQ(Bytes(std::begin(remove), std::end(remove)),
              BuiltBytes(protocol::kMarkOpcode, owner,
                         {codec::MakeInt(region), codec::MakeInt(0), codec::MakeInt(1),
                          codec::MakeLong(id)}));
  };
  const uint64_t edgeIds[] = {0, kBossId, ~uint64_t{0}, 0x8000000000000000ULL, 0x0102030405060708ULL};
  for (uint64_t id : edgeIds) {
    for (int32_t v : kEdgeInts) ASSERT_NO_FATAL_FAILURE(check(~id, id, v, v, ~v));
  }
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t owner = random(), id = random(), place = random();
    ASSERT_NO_FATAL_FAILURE(check(owner, id, static_cast<int32_t>(place), static_cast<int32_t>(random()),
                                  static_cast<int32_t>(place >> 32)));
  }
}

TEST(DirectPackets, ChatEqualsTheBuilder) {
  char16_t cut[feedback::kNoticeCapacity];
  const std::u16string longName(200, u'竜');
  const int cutUnits = feedback::FormatNotice(cut, feedback::kNoticeCapacity, u"%sが出現しました。",
                                              longName.c_str(), 0xFFFFFFFFu);
  const std::u16string manyKana(700, u'あ');         // beyond the packet buffer's own room
  const std::u16string overlong(30000, u'\u3042');   // beyond the 16-bit wire count
  std::u16string overlongPair(21843, u'\u3042');     // the wire count's cut falls in a pair
  overlongPair += u"ab\U0001F600\U0001F600";
  const std::u16string ascii127(127, u'a');          // the body's size crosses one varint byte
  struct Case {
    const char* name;
    std::u16string text;  // the units given, with whatever ends them
    uint32_t length;      // as a String record counts it
  };
  const Case cases[] = {
      {"plain text, terminator counted", u"ABC", 4},
      {"terminator not counted", u"ABC", 3},
      {"empty text", u"", 1},
      {"length 0", u"ABC", 0},
      {"a 0 unit inside the length", std::u16string(u"ab\0cd", 5), 6},
      {"kana and a pair", u"ドラゴン\U0001F409が出現しました。", 16},
      {"lone high surrogate at the end", u"竜\xD800", 3},
      {"lone high surrogate, terminator not counted", u"竜\xD800", 2},
      {"lone low surrogate first", u"\xDC00竜", 3},
      {"halves in the wrong order", u"a\xDC00\xD800z", 5},
      {"name cut at the notice capacity", std::u16string(cut, static_cast<size_t>(cutUnits)),
       static_cast<uint32_t>(cutUnits) + 1},
      {"empty name in a notice", u"が出現しました。", 9},
      {"two-byte characters", u"Ωé\u07FF\u0080", 5},
      {"127 ASCII", ascii127, 128},
      {"700 kana", manyKana, 701},
      {"30000 kana", overlong, 30001},
      {"pair at the wire count's cut", overlongPair, static_cast<uint32_t>(overlongPair.size()) + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string text = c.text + u'\0';  // room for a counted terminator
    for (uint64_t owner : {uint64_t{0}, uint64_t{0x0102030405060708}}) {
      EXPECT_EQ(ChatWritten(owner, text.c_str(), c.length), ChatBuilt(owner, text.c_str(), c.length));
    }
  }

  // Random texts: ASCII, two- and three-byte characters, pairs, lone halves and 0
  // units, at lengths around the varint's and the buffer's limits.
  const char16_t pool[] = {u'a', u'~', 0x7F, 0x80, 0x7FF, 0x800, u'竜', 0xFFFD, 0xFFFF,
                           0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0};
  std::mt19937 random(31);
  for (int i = 0; i < 3000; ++i) {
    const size_t units = random() % (i % 10 == 0 ? 1200 : 140);
    std::u16string text(units + 1, u'\0');
    for (size_t k = 0; k < units; ++k) text[k] = pool[random() % std::size(pool)];
    const uint32_t length = static_cast<uint32_t>(units) + (random() % 2);
    ASSERT_EQ(ChatWritten(i, text.c_str(), length), ChatBuilt(i, text.c_str(), length))
        << "text " << i;
  }
}
