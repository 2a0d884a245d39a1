// Host boundary: settings and what they switch, the log tag, watch on and off,
// and the gates of the dispatcher.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>

#include "module_harness.h"
#include "position/position.h"
#include "watch/watch.h"

using namespace fenwatch_test;
using codec::PacketElement;

namespace {

constexpr uint64_t kOwn = 0x1234;

std::u16string Ascii16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

Bytes CharacterInfo(uint64_t id, const std::u16string& name, const std::u16string& server,
                    uint8_t flag = 1) {
  std::vector<PacketElement> e(10, codec::MakeInt(0));
  e[0] = codec::MakeByte(flag);
  e[1] = codec::MakeString(name.c_str(), static_cast<uint32_t>(name.size() + 1));
  e[2] = codec::MakeString(server.c_str(), static_cast<uint32_t>(server.size() + 1));
  e[9] = codec::MakeLong(id);
  return MakePacket(0x0030, id, e);
}

}  // namespace

class Host : public ModuleTest {};

TEST_F(Host, EverySettingIsZeroBeforeTheFirstReload) {
  const session::Settings& s = session::CurrentSettings();
  EXPECT_EQ(s.checkTelop | s.checkAppearance | s.giantBoss | s.message | s.mark | s.lightNum, 0);
  EXPECT_FALSE(session::LightsEnabled());
  EXPECT_EQ(session::AnnouncementLog(), nullptr);
}

TEST_F(Host, DefaultsWithoutAFile) {
  Receive(0x001F, 0, {});
  const session::Settings& s = session::CurrentSettings();
  EXPECT_EQ(s.checkTelop, 1);
  EXPECT_EQ(s.checkAppearance, 1);
  EXPECT_EQ(s.giantBoss, 1);
  EXPECT_EQ(s.questBoss, 0);
  EXPECT_EQ(s.message, 1);
  EXPECT_EQ(std::u16string(s.logFile), u"telop.txt");
  EXPECT_EQ(s.mark, 1);
  EXPECT_EQ(s.lightNum, 10);
  EXPECT_EQ(s.lightInterval, 300);
  EXPECT_TRUE(session::LightsEnabled());
  EXPECT_NE(session::AnnouncementLog(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "telop.txt"));
}

TEST_F(Host, ShippedSettingsFileHoldsTheDefaults) {
  // The file as players get it (release/package.py): code page 932, Japanese
  // comments, CR LF.
  std::filesystem::copy_file(std::filesystem::path(FENWATCH_RELEASE_TEXT_DIR) /
                                 "mod_fenwatch.ini",
                             folder_ / "mod" / "mod_fenwatch.ini");
  Receive(0x001F, 0, {});
  const session::Settings& values = session::CurrentSettings();
  for (const session::SettingKey& key : session::kSettingKeys) {
    SCOPED_TRACE(Utf8(key.name));
    // Read the file itself: a key missing from it would also give the default.
    if (key.number != nullptr) {
      EXPECT_EQ(platform::ReadProfileInt(session::kSettingsSection, key.name, -12345,
                                         session::kSettingsFile),
                key.numberDefault);
      EXPECT_EQ(values.*key.number, key.numberDefault);
    } else {
      // Paths hold their default; the lists are there and empty.
      const std::u16string fallback = key.path != nullptr ? key.pathDefault : u"";
      char16_t path[session::kPathCapacity];
      platform::ReadProfileString(session::kSettingsSection, key.name, u"<missing>", path,
                                  session::kPathCapacity, session::kSettingsFile);
      EXPECT_EQ(std::u16string(path), fallback);
      if (key.path != nullptr) {
        EXPECT_EQ(std::u16string(values.*key.path), fallback);
      } else if (key.races != nullptr) {
        EXPECT_EQ((values.*key.races).count, 0u);
      } else {
        EXPECT_EQ((values.*key.names).count, 0u);
      }
    }
  }
}

TEST_F(Host, DerivedValues) {
  struct Case {
    const char* settings;
    bool lights;
    int32_t interval;
    int32_t columns;
  };
  const Case cases[] = {
      {"LightNum=0\r\n", false, 300, 0},
      {"LightNum=-3\r\n", false, 300, -3},
      {"CheckAppearance=0\r\n", false, 300, 10},
      {"LightInterval=0\r\n", true, 1, 10},
      {"LightInterval=-50\r\n", true, 1, 10},
      {"LightNum=1\r\nLightInterval=7\r\n", true, 7, 1},
      // The ceiling: no setting asks for more columns than this per boss.
      {"LightNum=100\r\n", true, 300, 100},
      {"LightNum=101\r\n", true, 300, 100},
      {"LightNum=2147483647\r\n", true, 300, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    LoadSettings(c.settings);
    EXPECT_EQ(session::LightsEnabled(), c.lights);
    EXPECT_EQ(session::CurrentSettings().lightInterval, c.interval);
    EXPECT_EQ(session::CurrentSettings().lightNum, c.columns);
  }
}

TEST_F(Host, LogFileSettings) {
  LoadSettings("LogFile=\r\n");
  EXPECT_EQ(session::AnnouncementLog(), nullptr);
  LoadSettings("LogFile=logs\\boss.txt\r\n");  // the folder does not exist
  EXPECT_EQ(session::AnnouncementLog(), nullptr);
  std::filesystem::create_directories(folder_ / "logs");
  LoadSettings("LogFile=logs\\boss.txt\r\n");
  EXPECT_NE(session::AnnouncementLog(), nullptr);
  EXPECT_EQ(session::CloseAnnouncementLog(), 0);
  EXPECT_EQ(session::CloseAnnouncementLog(), 0);  // nothing open any more
}

// A LogFile value that fills its 260-unit buffer may have been cut, and the cut
// path names another file: no log is opened then, not even the shorter one.
TEST_F(Host, LogFileThatFillsItsBufferIsNotOpened) {
  // Paths of 258 units and more that name telop.txt, so that a cut one would
  // name another file ("telop.tx", ...) in the same folder.
  std::string dots;
  for (int i = 0; i < 125; ++i) dots += "./";
  const std::string fits = dots + "telo.txt";  // 258 units
  LoadSettings("LogFile=" + fits + "\r\n");
  EXPECT_NE(session::AnnouncementLog(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "telo.txt"));
  session::CloseAnnouncementLog();
  std::filesystem::remove(folder_ / "telo.txt");
  // In quotes too: the reader drops the closing quote with the last unit it
  // copies, so a quoted 259 units must not come back as the 258 of "telop.tx".
  LoadSettings("LogFile=\"" + fits + "\"\r\n");
  EXPECT_NE(session::AnnouncementLog(), nullptr);
  session::CloseAnnouncementLog();
  std::filesystem::remove(folder_ / "telo.txt");
  for (const std::string& path : {dots + "telop.txt", dots + "telop.txtx", dots + dots + "a",
                                  "\"" + dots + "telop.txt\"", "'" + dots + "telop.txtx'",
                                  "\"" + dots + dots + "a\""}) {
    SCOPED_TRACE(path.size());
    LoadSettings("LogFile=" + path + "\r\n");
    EXPECT_EQ(session::AnnouncementLog(), nullptr);
    // No file is made from a cut path: the folder holds only mod/.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      files += entry.path().filename() == "mod" ? 0 : 1;
    }
    EXPECT_EQ(files, 0u);
  }
}

// The boss lists as the module takes them: each case is one value written for
// both list kinds, and what the module made of it, written back as the capture
// shows it. What does not read as an entry is skipped, and nothing else changes.
TEST_F(Host, BossListsAreTakenEntryByEntry) {
  std::u16string many;
  for (int i = 1; i <= 5000; ++i) many += Ascii16(std::to_string(i) + ",");
  std::string first64;
  for (int i = 1; i <= 64; ++i) first64 += (i > 1 ? ", " : "") + std::to_string(i);
  const std::u16string huge(5000, u'7');
  const std::u16string name31(31, u'N');
  // A value longer than the read buffer is cut inside its last entry: "23456"
  // would be read as "234", another race, and is skipped instead.
  const std::u16string cut = u"1," + std::u16string(4090, u' ') + u"23456";
  struct Case {
    std::u16string value;
    std::string races;  // as taken from ExtraBossRaces
    std::string names;  // as taken from ExtraBossNames
  };
  const Case cases[] = {
      {u"", "", ""},
      {u"777001", "777001", "777001"},
      {u" 777001,20603 300002 , ,\t-5 ", "777001, 20603, 300002, -5", "777001, 20603 300002, -5"},
      {u"+12, 007", "12, 7", "+12, 007"},
      {u"2147483647 -2147483648 2147483648 -2147483649 99999999999999999999",
       "2147483647, -2147483648", ""},  // as a name: longer than 31 units
      {u"12a,0x10,\uFF11,1.5,-,+,--3,3", "3", "12a, 0x10, \uFF11, 1.5, -, +, --3, 3"},
      {u"5, 5, 6, 5", "5, 6", "5, 6"},
      {u"Dragon , Gold Kiwi,dragon,Dragon,\u30C9\u30E9\u30B4\u30F3", "",
       "Dragon, Gold Kiwi, dragon, \u30C9\u30E9\u30B4\u30F3"},
      {many, first64, first64},
      {std::u16string(3000, u'7') + u",4", "4", "4"},  // an entry of thousands of units
      {u"4," + huge + u",5", "4", "4"},  // the value cut inside an entry: the rest is lost
      {name31 + u"," + name31 + u"N", "", Utf8(name31)},
      {u"\"Dragon, Lion\"", "", "Dragon, Lion"},  // the reader takes off one pair of quotes
      {u"Bad\x01name, \x7F, Ok", "", "Ok"},
      {cut, "1", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.value.substr(0, 80)));
    // Written in code page 932, the encoding of a file without a byte-order mark.
    const std::string ansi =
        platform::Utf16ToAnsiString(c.value.data(), static_cast<int>(c.value.size()));
    LoadSettings("ExtraBossRaces=" + ansi + "\r\nExtraBossNames=" + ansi + "\r\n");
    const session::Settings& s = session::CurrentSettings();
    EXPECT_EQ(Utf8(rules::FormatBossRaces(s.extraBossRaces)), c.races);
    EXPECT_EQ(Utf8(rules::FormatBossNames(s.extraBossNames)), c.names);
    EXPECT_EQ(s.lightNum, 10);  // the keys around them are read as before
    EXPECT_EQ(s.ignoreBossRaces.count + s.ignoreBossNames.count, 0u);
  }
}

// The ignore keys fill their own lists; a UTF-16 file may hold what code page
// 932 cannot (half a surrogate pair, a C1 control), and such a name is skipped.
TEST_F(Host, IgnoreListsAndMalformedNames) {
  const std::u16string text =
      u"\uFEFF[FenWatch]\r\nIgnoreBossRaces=300002, x\r\n"
      u"IgnoreBossNames=\xD800, Lion, \U0001F409Dragon, \xDC00x, a\x85" u"b, \u9F8D\u738B\r\n";
  std::ofstream ini(folder_ / "mod" / "mod_fenwatch.ini", std::ios::binary | std::ios::trunc);
  for (const char16_t unit : text) ini.put(static_cast<char>(unit & 0xFF)).put(static_cast<char>(unit >> 8));
  ini.close();
  Receive(0x001F, 0, {});
  const session::Settings& s = session::CurrentSettings();
  EXPECT_EQ(Utf8(rules::FormatBossRaces(s.ignoreBossRaces)), "300002");
  EXPECT_EQ(rules::FormatBossNames(s.ignoreBossNames), u"Lion, \U0001F409Dragon, \u9F8D\u738B");
  EXPECT_EQ(s.extraBossRaces.count + s.extraBossNames.count, 0u);
}

// A pipe where the settings file or the log should be would wait for a writer or
// a reader that never comes: both are turned away at once.
TEST_F(Host, PipesAreNotReadOrOpenedAsFiles) {
  ASSERT_EQ(mkfifo((folder_ / "mod" / "mod_fenwatch.ini").c_str(), 0600), 0);
  Receive(0x001F, 0, {});  // would block without the check
  EXPECT_EQ(session::CurrentSettings().lightNum, 10);  // the defaults
  EXPECT_NE(session::AnnouncementLog(), nullptr);      // telop.txt, a file
  std::filesystem::remove(folder_ / "mod" / "mod_fenwatch.ini");
  ASSERT_EQ(mkfifo((folder_ / "pipe.txt").c_str(), 0600), 0);
  LoadSettings("LogFile=pipe.txt\r\n");
  EXPECT_EQ(session::AnnouncementLog(), nullptr);
  LoadSettings("LogFile=/dev/null\r\n");  // a device is no log either
  EXPECT_EQ(session::AnnouncementLog(), nullptr);
}

TEST_F(Host, LogTag) {
  struct Case {
    std::u16string name, server;
    std::string tag;
  };
  const std::u16string kana15(15, u'ア');  // 30 bytes in code page 932
  std::string kanaBytes;
  for (int i = 0; i < 15; ++i) kanaBytes += "\x83\x41";
  const Case cases[] = {
      {u"Hero", u"Fen", "(Hero@Fen)"},
      {u"", u"", "(@)"},
      {kana15, u"S", "(" + kanaBytes},                          // exactly 31 bytes
      {u"a" + kana15, u"S", "(a" + kanaBytes.substr(0, 28)},   // no half character
      {u"abcdefghijklmnopqrstuvwxyz", u"server", "(abcdefghijklmnopqrstuvwxyz@ser"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Receive(CharacterInfo(kOwn, c.name, c.server));
    EXPECT_EQ(std::string(session::LogTag()), c.tag);
    EXPECT_LE(std::strlen(session::LogTag()), 31u);
  }
  EXPECT_EQ(session::OwnCharacterId(), kOwn);
}

TEST_F(Host, CharacterInfoAndTagUpdateRules) {
  Receive(CharacterInfo(kOwn, u"A", u"B", 0));  // element 0 not 1: nothing
  EXPECT_EQ(session::OwnCharacterId(), 0u);
  EXPECT_STREQ(session::LogTag(), "");
  Receive(CharacterInfo(kOwn, u"A", u"B"));
  Receive(MakePacket(0x4E33, 0,
                     {codec::MakeByte(1), codec::MakeString(u"C", 2), codec::MakeString(u"D", 2)}));
  EXPECT_STREQ(session::LogTag(), "(C@D)");
  EXPECT_FALSE(session::WatchActive());
  // Names that are not texts leave the tag alone.
  Receive(MakePacket(0x4E33, 0, {codec::MakeByte(1), codec::MakeLong(0x41414141), codec::MakeInt(0)}));
  EXPECT_STREQ(session::LogTag(), "(C@D)");
}

TEST_F(Host, WatchOnAndOff) {
  struct Step {
    const char* what;
    std::function<void(Host&)> act;
    bool watching;
  };
  const Step steps[] = {
      {"confirm before settings: CheckAppearance is 0",
       [](Host& t) { t.Receive(0x4E23, 0, {codec::MakeByte(1), codec::MakeLong(0)}); }, false},
      {"settings", [](Host& t) { t.LoadSettings(""); }, false},
      {"confirm of another character",
       [](Host& t) { t.Receive(0x4E23, 0, {codec::MakeByte(1), codec::MakeLong(5)}); }, false},
      {"confirm with flag 0",
       [](Host& t) { t.Receive(0x4E23, 0, {codec::MakeByte(0), codec::MakeLong(0)}); }, false},
      {"confirm of own id 0",
       [](Host& t) { t.Receive(0x4E23, 0, {codec::MakeByte(1), codec::MakeLong(0)}); }, true},
      {"sent 0x4E24", [](Host& t) { t.Send(0x4E24); }, false},
      {"tag update with flag 0 and CheckAppearance 0",
       [](Host& t) {
         t.LoadSettings("CheckAppearance=0\r\n");
         t.Receive(0x4E33, 0, {codec::MakeByte(0)});
       },
       true},
      {"sent 0x4E32", [](Host& t) { t.Send(0x4E32); }, false},
      {"confirm with CheckAppearance 0",
       [](Host& t) { t.Receive(0x4E23, 0, {codec::MakeByte(1), codec::MakeLong(0)}); }, false},
      {"other sent opcode", [](Host& t) {
         t.Receive(0x4E33, 0, {codec::MakeByte(0)});
         t.Send(0x4E25);
       }, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act(*this);
    EXPECT_EQ(session::WatchActive(), s.watching);
  }
}

TEST_F(Host, ConfirmEmptiesTheTrackedListWithoutPackets) {
  LoadSettings("");
  watch::AddOrUpdateTrackedBoss(1, u"A", 2, 0);
  Send(0x4E24);
  EXPECT_EQ(watch::TrackedBosses().size(), 1u);
  TakeInjected();
  Receive(0x4E23, 0, {codec::MakeByte(1), codec::MakeLong(0)});
  EXPECT_TRUE(watch::TrackedBosses().empty());
  EXPECT_TRUE(TakeInjected().empty());
}

// Each gate of the dispatcher, closed, with a packet its handler would act on:
// nothing is shown, the tracked list and the position stay as they were. Opened
// again, the same packet has its effect, so each row tests a gate that matters.
TEST_F(Host, ClosedGatesKeepPacketsFromTheirHandlers) {
  constexpr uint64_t kBoss = uint64_t{0x10F000} << 32 | 42;
  const std::u16string name = u"Dragon";
  const std::u16string news = u"Dragon!現れた！";
  const PacketElement nameElement =
      codec::MakeString(name.c_str(), static_cast<uint32_t>(name.size() + 1));
  const auto appear = [&](uint32_t opcode) {
    std::vector<PacketElement> e(19, codec::MakeInt(0));
    e[0] = codec::MakeLong(kBoss);
    e[2] = nameElement;
    e[5] = codec::MakeInt(300002);  // a giant boss
    e[10] = codec::MakeByte(0x08);
    return MakePacket(opcode, 0, e);
  };
  const Bytes announcement = MakePacket(
      0x526D, codec::kBroadcastId,
      {codec::MakeByte(1), codec::MakeString(news.c_str(), static_cast<uint32_t>(news.size() + 1))});
  const Bytes position = MakePacket(
      0x6597, 0,
      {codec::MakeLong(kOwn), codec::MakeByte(1), codec::MakeInt(0), codec::MakeInt(50),
       codec::MakeInt(60)});

  enum class Gate { kWatching, kCheckTelop, kLights };
  struct Case {
    const char* name;
    Gate gate;
    Bytes packet;
  };
  const Case cases[] = {
      {"0x520C appearance, watching off", Gate::kWatching, appear(0x520C)},
      {"0x0000 appearance, watching off", Gate::kWatching, appear(0x0000)},
      {"0x520D disappearance, watching off", Gate::kWatching,
       MakePacket(0x520D, 0, {codec::MakeLong(kBoss), codec::MakeByte(1)})},
      {"0x5335 batch disappearance, watching off", Gate::kWatching,
       MakePacket(0x5335, 0,
                  {codec::MakeInt(0), codec::MakeNumber(codec::ElementType::kShort, 16),
                   codec::MakeLong(kBoss), codec::MakeByte(1)})},
      {"0x526D announcement, CheckTelop 0", Gate::kCheckTelop, announcement},
      {"0x6597 position report, light columns off", Gate::kLights, position},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool open : {false, true}) {
      watch::ClearTrackedBosses();
      position::ResetPosition();
      LoadSettings(c.gate == Gate::kCheckTelop && !open ? "CheckTelop=0\r\n"
                   : c.gate == Gate::kLights && !open  ? "LightNum=0\r\n"
                                                       : "");
      StartWatching(kOwn);
      watch::AddOrUpdateTrackedBoss(kBoss, name.c_str(), static_cast<uint32_t>(name.size()), 0);
      if (c.gate == Gate::kWatching && !open) Send(0x4E24);
      TakeInjected();
      Receive(c.packet);
      const bool acted = !TakeInjected().empty() || watch::TrackedBosses().size() != 1 ||
                         position::CurrentPlayerPosition().x != 0;
      EXPECT_EQ(acted, open) << (open ? "open gate" : "closed gate");
    }
  }
}

TEST_F(Host, DamagedPacketsAreContained) {
  LoadSettings("");
  StartWatching();
  TakeInjected();
  const Bytes appear = MakePacket(0x520C, 0, {codec::MakeLong(uint64_t{0x10F000} << 32)});
  for (size_t length = 0; length <= appear.size(); ++length) {
    SCOPED_TRACE(length);
    const Bytes cut(appear.begin(), appear.begin() + static_cast<long>(length));
    const auto exact = ExactCopy(cut);
    EXPECT_NO_THROW({
      try {
        host::DispatchReceived(exact.get(), static_cast<int32_t>(length));
      } catch (const std::out_of_range&) {
        // too few elements: RecvHook ignores the packet
      }
    });
    EXPECT_EQ(codec::ElementCount(codec::SharedDecodedPacket()), 0u);  // emptied on every path
    EXPECT_EQ(codec::SharedDecodedPacket().opcode, 0u);
  }
  host::DispatchReceived(nullptr, 100);
  host::InspectSent(nullptr, 100);
  EXPECT_TRUE(TakeInjected().empty());
}
