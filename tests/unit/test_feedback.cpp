// Client feedback: the bytes of minimap marks, light columns and chat notices,
// the placement of light columns, and the announcement log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <string>

#include "feedback/feedback.h"
#include "module_harness.h"
#include "position/position.h"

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
