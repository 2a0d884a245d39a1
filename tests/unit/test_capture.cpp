// The capture: what is recorded and what is not, the header and settings line,
// the packets kept before the first settings packet, the limit, and the files
// the capture refuses.
#include <dlfcn.h>
#include <sys/resource.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "module_harness.h"
#include "platform/platform.h"
#include "session/decision_report.h"

using namespace fenwatch_test;
using codec::PacketElement;

namespace {

constexpr uint64_t kOwn = 0x0010000000000001ULL;

// What the host logger (the replay tool's dinput8.dll, loaded here) was given.
std::vector<std::string> g_hostLog;
void CollectHostLog(const char* text) { g_hostLog.emplace_back(text); }

// "mod_fenwatch : キャプチャファイルを開けません。\n" and the log's own message,
// in code page 932.
const std::string kCaptureFailed =
    "mod_fenwatch : \x83\x4C\x83\x83\x83\x76\x83\x60\x83\x83\x83\x74\x83\x40\x83\x43"
    "\x83\x8B\x82\xF0\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x81\x42\n";

// Code page 932 to UTF-8, as the capture writes a log line.
std::string FromAnsi(const std::string& ansi) {
  const int size = static_cast<int>(ansi.size());
  const int units = platform::AnsiToUtf16(ansi.data(), size, nullptr, 0);
  if (units <= 0) return "";
  std::u16string text(static_cast<size_t>(units), u'\0');
  platform::AnsiToUtf16(ansi.data(), size, text.data(), units);
  return Utf8(text);
}

// The lines of a capture, without their CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// The lines that are not comments: the steps and their effects.
std::vector<std::string> Steps(const std::string& capture) {
  std::vector<std::string> out;
  for (std::string& line : Lines(capture)) {
    if (!line.empty() && line[0] != '#') out.push_back(std::move(line));
  }
  return out;
}

Bytes Appearance(uint64_t id, int32_t race, const std::u16string& name = u"ドラゴン") {
  std::vector<PacketElement> e(19, codec::MakeByte(0));
  e[0] = codec::MakeLong(id);
  e[2] = codec::MakeString(name.c_str(), static_cast<uint32_t>(name.size() + 1));
  e[5] = codec::MakeInt(race);
  e[10] = codec::MakeByte(0x08);
  e[16] = codec::MakeInt(7);
  e[17] = codec::MakeInt(2000);
  e[18] = codec::MakeInt(0);
  return MakePacket(0x520C, id, e);
}

Bytes Announcement(const char16_t* text, uint32_t units) {
  return MakePacket(0x526D, 0x3000000000000000ULL,
                    {codec::MakeByte(1), codec::MakeString(text, units)});
}

class Capture : public ModuleTest {
 protected:
  void SetUp() override {
    // Loaded before the module connects, so that it finds the logger.
    static void* const logger = dlopen(FENWATCH_LOGGER_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(logger, nullptr) << dlerror();
    using SetSink = void (*)(void (*)(const char*));
    reinterpret_cast<SetSink>(dlsym(logger, "FenwatchReplaySetLogSink"))(&CollectHostLog);
    g_hostLog.clear();
    ModuleTest::SetUp();
  }
  void TearDown() override {
    ModuleTest::TearDown();
    g_hostLog.clear();
  }

  Bytes Reload() {
    const Bytes packet = MakePacket(0x001F, 0, {});
    Receive(packet);
    return packet;
  }
  void WriteSettings(const std::string& lines) {
    std::ofstream(folder_ / "mod" / "mod_fenwatch.ini", std::ios::binary | std::ios::trunc)
        << "[FenWatch]\r\n" << lines;
  }
};

// A packet of `size` bytes: the opcode, then `fill` throughout.
Bytes Filled(size_t size, uint8_t fill, uint32_t opcode) {
  Bytes packet(size, fill);
  for (int i = 0; i < 4; ++i) packet[i] = static_cast<uint8_t>(opcode >> (24 - 8 * i));
  return packet;
}

// Every packet a handler takes, each sent packet that stops watching, and under
// each what the module did: nothing else.
TEST_F(Capture, RecordsThePacketsActedOnAndWhatEachCaused) {
  WriteSettings("CaptureFile=capture.txt\r\nLightNum=2\r\nLightInterval=0\r\n");
  const Bytes reload = Reload();
  StartWatching(kOwn);
  TakeInjected();
  const Bytes chat = MakePacket(0x5273, kOwn, {codec::MakeInt(1)});             // nobody's
  const Bytes unknownPosition = MakePacket(0x6598, kOwn, {codec::MakeInt(1)});  // nobody's
  const Bytes position =
      MakePacket(0x6597, 0, {codec::MakeLong(kOwn), codec::MakeByte(1), codec::MakeInt(0),
                             codec::MakeInt(1000), codec::MakeInt(0)});
  const Bytes boss = Appearance(0x0010F00000000A01ULL, 300002);
  const Bytes news = Announcement(u"Dragonが現れた！", 12);
  Receive(chat);
  Receive(unknownPosition);
  Receive(position);
  Receive(boss);
  const std::vector<Injected> bossEffects = TakeInjected();
  Receive(news);
  const std::vector<Injected> newsEffects = TakeInjected();
  Send(0x4E25);  // not a leave-world packet
  Send(0x4E24);
  ASSERT_EQ(bossEffects.size(), 4u);  // notice, mark, two columns
  ASSERT_EQ(newsEffects.size(), 1u);

  const std::string capture = ReadFile("capture.txt");
  const std::vector<std::string> lines = Lines(capture);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("# fenwatch capture: mod_fenwatch " FENWATCH_VERSION ", started ", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1],
            "settings CheckTelop=1 CheckAppearance=1 GiantBoss=1 QuestBoss=0 Message=1 "
            "LogFile=\"telop.txt\" Mark=1 LightNum=2 LightInterval=1 CaptureLimit=16777216");
  // Every line ends in CR LF, and no CR or LF stands elsewhere.
  EXPECT_EQ(std::count(capture.begin(), capture.end(), '\n'), static_cast<long>(lines.size()));
  EXPECT_EQ(std::count(capture.begin(), capture.end(), '\r'), static_cast<long>(lines.size()));
  EXPECT_EQ(capture.find("\n\r"), std::string::npos);
  EXPECT_EQ(capture.substr(capture.size() - 2), "\r\n");

  const std::string logLine = FromAnsi(Lines(ReadFile("telop.txt")).at(0));
  const std::vector<std::string> steps = Steps(capture);
  // The character packets as StartWatching built them: two steps, no effects.
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[2].rfind("recv raw 00000030", 0), 0u);
  EXPECT_EQ(steps[3].rfind("recv raw 00004E23", 0), 0u);
  std::vector<std::string> expected = {lines[1], "recv raw " + HexText(reload)};
  expected.push_back(steps[2]);
  expected.push_back(steps[3]);
  expected.push_back("recv raw " + HexText(position));
  expected.push_back("recv raw " + HexText(boss));
  for (const Injected& i : bossEffects) expected.push_back("expect inject " + HexText(i.bytes));
  expected.push_back("recv raw " + HexText(news));
  expected.push_back("expect log \"" + logLine + "\"");
  expected.push_back("expect inject " + HexText(newsEffects[0].bytes));
  expected.push_back("send raw " + HexText(MakePacket(0x4E24, 0, {})));
  EXPECT_EQ(steps, expected);
  EXPECT_NE(logLine.find("(Hero@Fen) Dragonが現れた！"), std::string::npos);

  // Each packet carries its time, opcode and what it is on the line before it.
  std::vector<std::string> comments;
  for (size_t i = 2; i < lines.size(); ++i) {
    if (lines[i].rfind("recv ", 0) == 0 || lines[i].rfind("send ", 0) == 0) {
      EXPECT_TRUE(std::regex_match(lines[i - 1], std::regex("# \\d\\d:\\d\\d:\\d\\d .+")))
          << lines[i - 1];
      comments.push_back(lines[i - 1].substr(11));
    }
  }
  EXPECT_EQ(comments, (std::vector<std::string>{
                          "0x001F 設定の読み込み", "0x0030 自分のキャラクター",
                          "0x4E23 キャラクターの確定", "0x6597 位置",
                          "0x520C 視界に入った \"ドラゴン\" 種族 300002: ボスとして表示（巨大ボス）",
                          "0x526D サーバーのお知らせ \"Dragonが現れた！\": "
                          "ボスのお知らせとして表示（巨大ボス）",
                          "0x4E24 ゲーム世界を出る"}));
}

// Host-logger texts are recorded under the packet that caused them, and a text
// value is written with the script's escapes.
TEST_F(Capture, HostLogTextsAndEscapedValues) {
  WriteSettings("CaptureFile=capture.txt\r\nLogFile=missing\\a\"b\t.txt\r\n");
  const Bytes reload = Reload();
  const std::vector<std::string> steps = Steps(ReadFile("capture.txt"));
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_NE(steps[0].find(" LogFile=\"missing\\\\a\\\"b\\t.txt\" "), std::string::npos) << steps[0];
  EXPECT_EQ(steps[1], "recv raw " + HexText(reload));
  EXPECT_EQ(steps[2], "expect hostlog \"mod_fenwatch : ログファイルを開けません。\"");
  ASSERT_EQ(g_hostLog.size(), 1u);  // the log's message; the capture opened
}

// The boss lists are recorded as the module took them, after CaptureLimit (a
// repeat changes nothing and is left out); an empty one is left out, as before
// the lists existed; a list with an entry that did not read, which the chat
// tells, is recorded as written, empty as taken or not, so that a replay tells
// the same.
TEST_F(Capture, SettingsLineShowsTheListsAsTaken) {
  WriteSettings("CaptureFile=capture.txt\r\nExtraBossRaces=777001,, 20603 777001\r\n"
                "IgnoreBossNames= Lion,\x8B\x90\x90\x6C ,\"q\"\r\nExtraBossNames=\r\n"
                "IgnoreBossRaces=x1\r\n");
  Reload();
  const std::vector<std::string> steps = Steps(ReadFile("capture.txt"));
  ASSERT_FALSE(steps.empty());
  const std::string tail = " CaptureLimit=16777216 ExtraBossRaces=\"777001, 20603\" "
                           "IgnoreBossRaces=\"x1\" IgnoreBossNames=\"Lion, 巨人, \\\"q\\\"\"";
  ASSERT_GE(steps[0].size(), tail.size());
  EXPECT_EQ(steps[0].substr(steps[0].size() - tail.size()), tail) << steps[0];
}

// A capture that cannot be opened, that is the log or the settings file (by name
// or as the same file under another name), whose earlier sessions would be moved
// onto the log, or whose path fills its buffer is reported once at each reload;
// the log is kept and neither it nor the settings file is written.
TEST_F(Capture, RefusedFilesAreReportedAtEachReload) {
  std::filesystem::create_directories(folder_ / "logs");
  std::ofstream(folder_ / "logs" / "telop.txt") << "";
  std::filesystem::create_symlink("logs/telop.txt", folder_ / "link.txt");
  std::filesystem::create_symlink("mod/mod_fenwatch.ini", folder_ / "ini-link.txt");
  std::string dots;
  for (int i = 0; i < 130; ++i) dots += "./";
  const std::string log = "logs\\telop.txt";
  const struct {
    std::string log, capture;
  } refused[] = {
      {log, "missing\\capture.txt"},      // no such folder
      {log, "logs\\telop.txt"},           // the log, by name
      {log, "./LOGS//Telop.txt"},         // the log, by a name written otherwise
      {log, "link.txt"},                  // the log, by the file
      {log, "mod/mod_fenwatch.ini"},      // the settings file, by name
      {log, ".\\MOD\\.\\Mod_FenWatch.ini"},  // the same written otherwise
      {log, "ini-link.txt"},              // the settings file, by the file
      {"capture.txt.old", "capture.txt"},  // earlier sessions onto the log, by name
      {log, "link"},                      // ... and by the file: link.old is the log
      {log, dots + "capture.txt"},        // fills its buffer
  };
  std::filesystem::create_symlink("logs/telop.txt", folder_ / "link.old");
  for (const auto& files : refused) {
    const std::string& capture = files.capture;
    SCOPED_TRACE(capture);
    const std::string settings = "LogFile=" + files.log + "\r\nCaptureFile=" + capture + "\r\n";
    WriteSettings(settings);
    for (int reload = 0; reload < 2; ++reload) {
      g_hostLog.clear();
      Reload();
      EXPECT_EQ(g_hostLog, std::vector<std::string>{kCaptureFailed});
      EXPECT_FALSE(capture::CaptureRecording());
      EXPECT_NE(session::AnnouncementLog(), nullptr);
    }
    EXPECT_EQ(ReadFile("mod/mod_fenwatch.ini"), "[FenWatch]\r\n" + settings);
  }
  EXPECT_EQ(ReadFile("logs/telop.txt"), "");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "capture.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "link"));

  // Off is no failure.
  WriteSettings("CaptureFile=\r\n");
  g_hostLog.clear();
  Reload();
  EXPECT_TRUE(g_hostLog.empty());
}

// Before the first settings packet, what the module acts on is kept (at most 64
// packets and 64 KiB) and written at the head of the first session's capture;
// after it, nothing is kept any more, capture or not.
TEST_F(Capture, PacketsBeforeTheFirstReloadAreKeptWithinBounds) {
  std::vector<Bytes> early;
  for (int i = 0; i < 70; ++i) {
    early.push_back(MakePacket(0x4E33, kOwn, {codec::MakeInt(i)}));
    Receive(early.back());
  }
  Receive(MakePacket(0x1234, 0, {}));  // nobody's: not kept
  const Bytes leave = MakePacket(0x4E32, 0, {codec::MakeInt(9)});
  host::InspectSent(leave.data(), static_cast<int32_t>(leave.size()));
  WriteSettings("CaptureFile=capture.txt\r\n");
  const Bytes reload = Reload();

  std::string capture = ReadFile("capture.txt");
  // One gap line for the 7 dropped, the oldest, before the packets kept.
  const std::regex earlyGap(
      "# gap \\d\\d:\\d\\d:\\d\\d recv 0x4E33 and (\\d+) more until \\d\\d:\\d\\d:\\d\\d: not "
      "recorded, before the first settings packet, with the room for such packets full");
  // The match refers into the line, so the line must outlive it.
  const std::vector<std::string> lines = Lines(capture);
  ASSERT_GT(lines.size(), 2u);
  std::smatch found;
  EXPECT_TRUE(std::regex_match(lines[2], found, earlyGap)) << lines[2];
  EXPECT_EQ(found.size() > 1 ? found[1].str() : "", "6");
  std::vector<std::string> expected;
  for (size_t i = 7; i < early.size(); ++i) expected.push_back("recv raw " + HexText(early[i]));
  expected.push_back("send raw " + HexText(leave));
  expected.push_back("recv raw " + HexText(reload));
  std::vector<std::string> steps = Steps(capture);
  steps.erase(steps.begin());  // settings
  EXPECT_EQ(steps, expected);

  // The same by bytes: 40 packets of 2,000 bytes, and one too large to keep.
  host::ResetModuleState();
  std::filesystem::remove(folder_ / "capture.txt");
  session::ConnectHost(nullptr);
  const Bytes big = Filled(2000, 0xAB, 0x4E33);
  for (int i = 0; i < 40; ++i) Receive(big);
  const Bytes huge = Filled(70000, 0xCD, 0x4E33);
  Receive(huge);
  Reload();
  capture = ReadFile("capture.txt");
  const std::vector<std::string> bigLines = Lines(capture);
  ASSERT_GT(bigLines.size(), 2u);
  EXPECT_TRUE(std::regex_match(bigLines[2], found, earlyGap)) << bigLines[2];
  EXPECT_EQ(found.size() > 1 ? found[1].str() : "", "8");  // 8 + huge
  steps = Steps(capture);
  EXPECT_EQ(steps.size(), 1u + 32 + 1);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "recv raw " + HexText(big)), 32);

  // Kept packets are written once, and never kept after the first reload.
  Receive(MakePacket(0x4E33, kOwn, {codec::MakeInt(1)}));
  WriteSettings("CaptureFile=other.txt\r\n");
  Reload();
  EXPECT_EQ(Steps(ReadFile("other.txt")).size(), 2u);  // settings, the 0x001F
}

TEST_F(Capture, NoCaptureAtTheFirstReloadDropsTheKeptPackets) {
  Receive(MakePacket(0x4E33, kOwn, {codec::MakeInt(1)}));
  WriteSettings("CaptureFile=\r\n");
  Reload();
  EXPECT_FALSE(capture::CaptureRecording());
  WriteSettings("CaptureFile=capture.txt\r\n");
  const Bytes reload = Reload();
  const std::vector<std::string> steps = Steps(ReadFile("capture.txt"));
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1], "recv raw " + HexText(reload));
}

// The settings line of the capture's last session.
std::string LastSettingsLine(const std::string& capture) {
  std::string found;
  for (const std::string& line : Lines(capture)) {
    if (line.rfind("settings ", 0) == 0) found = line;
  }
  return found;
}

// What a session's settings and the file it finds give: the limit in effect (any
// value counts as at least 64 KiB and at most 1 GiB, 2^31 and more as above the
// ceiling), and where the session starts: after the earlier sessions, on a line
// of its own, or in a new file when the earlier ones hold more than half the
// limit (they are kept once as .old, replacing only an older capture). A file
// that is no capture (a file of the player's) is refused and left as it is.
TEST_F(Capture, WhatTheSettingsAndTheFileFoundGive) {
  const std::string kHeader = "# fenwatch capture: ";
  const std::string ours = "# fenwatch capture: mod_fenwatch 1.1.0, started 2026/12/13 05:40:00\r\n";
  const std::string cutLine =
      "\r\n# the session above ended inside its last line (the game stopped while writing it)"
      "\r\n";
  const std::string half(50000 - 2 - ours.size(), 'x');
  const std::string refused = "refused";
  const struct {
    const char* limit;     // CaptureLimit as written
    std::string before;    // capture.txt before the reload, if any
    std::string older;     // capture.txt.old before the reload, if any
    int32_t inEffect;      // CaptureLimit on the settings line
    std::string kept;      // what stands before the new session's header
    std::string old;       // capture.txt.old afterwards
  } cases[] = {
      {"0", "", "", 65536, "", ""},
      {"-1", "", "", 65536, "", ""},
      {"abc", "", "", 65536, "", ""},
      {"128", "", "", 65536, "", ""},
      {"65535", "", "", 65536, "", ""},
      {"2147483647", "", "", 1073741824, "", ""},
      {"2147483648", "", "", 1073741824, "", ""},
      {"4294967295", "", "", 1073741824, "", ""},
      {"4294967296", "", "", 1073741824, "", ""},
      {"99999999999", "", "", 1073741824, "", ""},
      {"1073741825", "", "", 1073741824, "", ""},
      {"100000", "", "", 100000, "", ""},
      // Earlier sessions: the new one follows; one that ended inside a line gets
      // its line end and a line that says so.
      {"100000", ours + "a\r\n", "", 100000, ours + "a\r\n", ""},
      {"100000", ours + "cut", "", 100000, ours + "cut" + cutLine, ""},
      {"100000", "# fenwatch cap", "", 100000, "# fenwatch cap" + cutLine, ""},
      {"100000", ours + half + "\r\n", "", 100000, ours + half + "\r\n", ""},  // exactly half
      // More than half: moved to .old, replacing an older capture.
      {"100000", ours + half + "y\r\n", ours, 100000, "", ours + half + "y\r\n"},
      {"abc", ours + std::string(40000, 'z'), "", 65536, "", ours + std::string(40000, 'z')},
      // A file of the player's is never written, nor a .old of the player's
      // replaced.
      {"100000", "my notes\r\n", "", 100000, refused, ""},
      {"100000", ours + half + "y\r\n", "my notes", 100000, refused, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.limit) + " with " + std::to_string(c.before.size()) + " bytes");
    std::filesystem::remove(folder_ / "capture.txt");
    std::filesystem::remove(folder_ / "capture.txt.old");
    if (!c.before.empty()) std::ofstream(folder_ / "capture.txt", std::ios::binary) << c.before;
    if (!c.older.empty()) std::ofstream(folder_ / "capture.txt.old", std::ios::binary) << c.older;
    WriteSettings(std::string("CaptureFile=capture.txt\r\nCaptureLimit=") + c.limit + "\r\n");
    g_hostLog.clear();
    const Bytes reload = Reload();
    if (c.kept == refused) {
      EXPECT_EQ(g_hostLog, std::vector<std::string>{kCaptureFailed});
      EXPECT_FALSE(capture::CaptureRecording());
      EXPECT_EQ(ReadFile("capture.txt"), c.before);
      EXPECT_EQ(ReadFile("capture.txt.old"), c.older);
      continue;
    }
    EXPECT_TRUE(g_hostLog.empty());
    EXPECT_TRUE(capture::CaptureRecording());

    const std::string capture = ReadFile("capture.txt");
    ASSERT_EQ(capture.substr(0, c.kept.size()), c.kept);
    const std::string session = capture.substr(c.kept.size());
    EXPECT_EQ(session.rfind(kHeader, 0), 0u) << session.substr(0, 40);
    EXPECT_EQ(LastSettingsLine(session).substr(LastSettingsLine(session).rfind(' ') + 1),
              "CaptureLimit=" + std::to_string(c.inEffect));
    EXPECT_EQ(Steps(session).back(), "recv raw " + HexText(reload));
    EXPECT_EQ(std::filesystem::exists(folder_ / "capture.txt.old"), !c.old.empty() || !c.older.empty());
    if (!c.old.empty()) {
      EXPECT_EQ(ReadFile("capture.txt.old"), c.old);
    }
  }
}

// A session that reaches its limit ends with a line that says so, and the player
// hears of it once through the host's logger; the file never passes the limit,
// and the next session starts a new file, the full one kept as .old.
TEST_F(Capture, TheLimitEndsTheSessionAndTheNextStartsAfresh) {
  const std::string limitLine =
      "# capture limit of 65536 bytes reached: nothing more is recorded in this session";
  // "mod_fenwatch : キャプチャファイルが上限に達しました。\n" in code page 932.
  const std::string reached =
      "mod_fenwatch : \x83\x4C\x83\x83\x83\x76\x83\x60\x83\x83\x83\x74\x83\x40\x83\x43"
      "\x83\x8B\x82\xAA\x8F\xE3\x8C\xC0\x82\xC9\x92\x42\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42\n";
  WriteSettings("CaptureFile=capture.txt\r\nCaptureLimit=1000\r\n");
  Reload();
  StartWatching(kOwn);
  g_hostLog.clear();
  const Bytes boss = Appearance(0x0010F00000000A01ULL, 300002);  // 8 packets injected
  for (int i = 0; i < 70; ++i) Receive(boss);
  const std::string full = ReadFile("capture.txt");
  EXPECT_LE(full.size(), 65536u);
  EXPECT_GT(full.size(), 65536u - 128 - 200);  // no more than an injected line short of it
  EXPECT_EQ(Lines(full).back(), limitLine);
  EXPECT_EQ(g_hostLog, std::vector<std::string>{reached});
  EXPECT_FALSE(capture::CaptureRecording());

  Reload();
  EXPECT_EQ(ReadFile("capture.txt.old"), full);
  EXPECT_EQ(Lines(ReadFile("capture.txt")).size(), 4u);  // header, settings, the reload
  EXPECT_EQ(g_hostLog.size(), 1u);
}

// A packet too large for the room left is a gap line, with its time, direction
// and opcode, and recording goes on.
TEST_F(Capture, APacketTooLargeForTheRoomLeftIsOneLine) {
  WriteSettings("CaptureFile=capture.txt\r\nCaptureLimit=65536\r\n");
  Reload();
  const Bytes huge = Filled(40000, 0x11, 0x520D);
  const Bytes next = MakePacket(0x526D, 0, {codec::MakeByte(1)});
  Receive(huge);
  Receive(next);
  const std::vector<std::string> lines = Lines(ReadFile("capture.txt"));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_TRUE(std::regex_match(lines[4], std::regex("# gap \\d\\d:\\d\\d:\\d\\d recv 0x520D: not "
                                                    "recorded, larger than the room left below "
                                                    "the capture limit")))
      << lines[4];
  EXPECT_EQ(lines[6], "recv raw " + HexText(next));
  EXPECT_TRUE(capture::CaptureRecording());
}

// The name of an entity that is no monster (another player) is written as '*',
// byte for byte; a monster's stays. Nothing the module does depends on it.
TEST_F(Capture, NamesOfOtherEntitiesAreMasked) {
  WriteSettings("CaptureFile=capture.txt\r\n");
  Reload();
  StartWatching(kOwn);
  static const char16_t kPlayer[] = u"通りすがりの剣士";
  std::vector<PacketElement> e(19, codec::MakeByte(0));
  e[0] = codec::MakeLong(0x0010000000000777ULL);
  e[2] = codec::MakeString(kPlayer, 9);
  e[5] = codec::MakeInt(300002);
  const Bytes player = MakePacket(0x520C, 0x0010000000000777ULL, e);
  Bytes masked = player;
  const std::string text = Utf8(kPlayer);
  const Bytes name(text.begin(), text.end());
  const auto at = std::search(masked.begin(), masked.end(), name.begin(), name.end());
  ASSERT_NE(at, masked.end());
  std::fill(at, at + static_cast<long>(name.size()), '*');  // the closing NUL stays
  const Bytes boss = Appearance(0x0010F00000000A01ULL, 300002);
  Receive(player);
  Receive(boss);
  EXPECT_TRUE(TakeInjected().size() > 1);
  const std::string capture = ReadFile("capture.txt");
  std::vector<std::string> steps = Steps(capture);
  EXPECT_NE(std::find(steps.begin(), steps.end(), "recv raw " + HexText(masked)), steps.end());
  EXPECT_NE(std::find(steps.begin(), steps.end(), "recv raw " + HexText(boss)), steps.end());
  EXPECT_NE(capture.find(" 0x520C 視界に入った (モンスターではないので名前は *)\r\n"), std::string::npos);
}

// The comment above an appearance names the monster, its race and what the
// module decided; above an announcement it shows the text and the decision.
// Texts are escaped so that they stay on their line.
TEST_F(Capture, CommentsSayWhatTheModuleDecided) {
  constexpr uint64_t kMonster = 0x0010F00000000A01ULL;
  struct Case {
    const char* settings;
    Bytes packet;
    const char* comment;  // after "# hh:mm:ss "
  };
  const Case cases[] = {
      {"", Appearance(kMonster, 300002),
       "0x520C 視界に入った \"ドラゴン\" 種族 300002: ボスとして表示（巨大ボス）"},
      {"", Appearance(kMonster, 110101, u"ゴブリン"),
       "0x520C 視界に入った \"ゴブリン\" 種族 110101: ボスではない"},
      {"GiantBoss=0\r\n", Appearance(kMonster, 300002),
       "0x520C 視界に入った \"ドラゴン\" 種族 300002: ボスではない（GiantBoss=0）"},
      {"IgnoreBossRaces=300002\r\n", Appearance(kMonster, 300002),
       "0x520C 視界に入った \"ドラゴン\" 種族 300002: IgnoreBossRaces により無視"},
      {"ExtraBossRaces=110101\r\n", Appearance(kMonster, 110101, u"ゴブ\r\nリン\x1b"),
       "0x520C 視界に入った \"ゴブ\\r\\nリン\\x1B\" 種族 110101: ボスとして表示（ExtraBossRaces）"},
      {"IgnoreBossNames=\x83\x68\x83\x89\x83\x53\x83\x93\r\n"  // ドラゴン in code page 932
      , Appearance(kMonster, 300002),
       "0x520C 視界に入った \"ドラゴン\" 種族 300002: IgnoreBossNames により無視"},
      {"ExtraBossNames=\x83\x53\x83\x75\x83\x8A\x83\x93\r\n"  // ゴブリン
      , Appearance(kMonster, 110101, u"ゴブリン"),
       "0x520C 視界に入った \"ゴブリン\" 種族 110101: ボスとして表示（ExtraBossNames）"},
      {"", Announcement(u"Dragonが現れた！", 12),
       "0x526D サーバーのお知らせ \"Dragonが現れた！\": ボスのお知らせとして表示（巨大ボス）"},
      {"IgnoreBossNames=Dragon\r\n", Announcement(u"Dragonが現れた！", 12),
       "0x526D サーバーのお知らせ \"Dragonが現れた！\": IgnoreBossNames により無視"},
      {"", Announcement(u"メンテナンスのお知らせ", 12),
       "0x526D サーバーのお知らせ \"メンテナンスのお知らせ\": ボスのお知らせではない"},
      {"CheckTelop=0\r\n", Announcement(u"Dragonが現れた！", 12),
       "0x526D サーバーのお知らせ \"Dragonが現れた！\": CheckTelop=0 なので無視"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    std::filesystem::remove(folder_ / "capture.txt");
    WriteSettings(std::string("CaptureFile=capture.txt\r\n") + c.settings);
    Reload();
    StartWatching(kOwn);
    Receive(c.packet);
    TakeInjected();
    const std::vector<std::string> lines = Lines(ReadFile("capture.txt"));
    const auto packet = std::find(lines.begin(), lines.end(), "recv raw " + HexText(c.packet));
    ASSERT_NE(packet, lines.end());
    ASSERT_GE((packet - 1)->size(), 11u);
    EXPECT_EQ((packet - 1)->substr(11), c.comment);
  }

  // A batch that names another player before a boss that leaves says the boss
  // was shown, not that there was no monster.
  std::filesystem::remove(folder_ / "capture.txt");
  WriteSettings("CaptureFile=capture.txt\r\n");
  Reload();
  StartWatching(kOwn);
  Receive(Appearance(kMonster, 300002));
  const Bytes batch = MakePacket(
      0x5335, 0, {codec::MakeNumber(codec::ElementType::kShort, 2), codec::MakeNumber(codec::ElementType::kShort, 16), codec::MakeLong(0x0010000000051234ULL),
                  codec::MakeByte(0), codec::MakeNumber(codec::ElementType::kShort, 16), codec::MakeLong(kMonster),
                  codec::MakeByte(1)});
  Receive(batch);
  TakeInjected();
  {
    const std::vector<std::string> lines = Lines(ReadFile("capture.txt"));
    const auto packet = std::find(lines.begin(), lines.end(), "recv raw " + HexText(batch));
    ASSERT_NE(packet, lines.end());
    EXPECT_EQ((packet - 1)->substr(11), "0x5335 いくつか視界から消えた: ボスとして表示");
  }

  // A long text is shown in part, never half a surrogate pair.
  std::u16string text(299, u'あ');
  text[255] = 0xD83D;  // a pair straddling the cut at 256 units
  text[256] = 0xDE00;
  std::filesystem::remove(folder_ / "capture.txt");
  WriteSettings("CaptureFile=capture.txt\r\n");
  Reload();
  const Bytes news = Announcement(text.c_str(), 300);
  Receive(news);
  const std::vector<std::string> lines = Lines(ReadFile("capture.txt"));
  const auto packet = std::find(lines.begin(), lines.end(), "recv raw " + HexText(news));
  ASSERT_NE(packet, lines.end());
  EXPECT_EQ((packet - 1)->substr(11), "0x526D サーバーのお知らせ \"" + Utf8(text.substr(0, 255)) +
                                          "\"…: ボスのお知らせではない");
}

// Reports reach the tool's sink whether or not a capture takes them too, and
// without a capture nothing takes them.
std::vector<protocol::Reason> g_toolReasons;
void CollectReason(const protocol::DecisionReport* report) {
  g_toolReasons.push_back(static_cast<protocol::Reason>(report->reason));
}

TEST_F(Capture, DecisionsGoToTheCaptureAndTheToolAlike) {
  WriteSettings("LogFile=\r\n");
  Reload();
  EXPECT_FALSE(session::DecisionsWanted());
  WriteSettings("LogFile=\r\nCaptureFile=capture.txt\r\n");
  Reload();
  EXPECT_TRUE(session::DecisionsWanted());
  StartWatching(kOwn);
  g_toolReasons.clear();
  session::SetDecisionSink(&CollectReason);
  Receive(Appearance(0x0010F00000000A01ULL, 110101));
  EXPECT_EQ(g_toolReasons, std::vector<protocol::Reason>{protocol::Reason::kRaceNoBoss});
  EXPECT_NE(ReadFile("capture.txt").find("種族 110101: ボスではない\r\n"), std::string::npos);

  session::SetDecisionSink(nullptr);
  WriteSettings("LogFile=\r\n");
  Reload();
  EXPECT_FALSE(session::DecisionsWanted());
}

// With the capture off after the first reload, routing records nothing and
// keeps nothing.
// Where writes fail (a full disk: here the process's file size limit), the
// packets go missing, and once the disk has room a gap line stands in their
// place, after the header of a session that started on the full disk. The
// host's logger hears of the session's first failed write once.
TEST_F(Capture, AFullDiskLeavesAGapLine) {
  // "mod_fenwatch : キャプチャファイルに書き込めません。\n" in code page 932.
  const std::string writeFailed =
      "mod_fenwatch : \x83\x4C\x83\x83\x83\x76\x83\x60\x83\x83\x83\x74\x83\x40\x83\x43"
      "\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x81\x42\n";
  WriteSettings("LogFile=\r\nCaptureFile=capture.txt\r\n");
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit full = saved;
  full.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  Reload();  // the session starts on the full disk
  Receive(MakePacket(0x4E33, kOwn, {codec::MakeInt(1)}));
  setrlimit(RLIMIT_FSIZE, &saved);
  const Bytes after = MakePacket(0x4E33, kOwn, {codec::MakeInt(2)});
  Receive(after);

  const std::vector<std::string> lines = Lines(ReadFile("capture.txt"));
  ASSERT_EQ(lines.size(), 5u) << ReadFile("capture.txt");
  EXPECT_EQ(lines[0].rfind("# fenwatch capture: ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("settings ", 0), 0u);
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("# gap \\d\\d:\\d\\d:\\d\\d recv 0x001F and 1 "
                                                    "more until \\d\\d:\\d\\d:\\d\\d: not recorded, "
                                                    "a write failed \\(a full disk\\?\\)")))
      << lines[2];
  EXPECT_EQ(lines[4], "recv raw " + HexText(after));
  EXPECT_EQ(g_hostLog, std::vector<std::string>{writeFailed});
}

TEST_F(Capture, OffByDefault) {
  Reload();
  EXPECT_FALSE(capture::CaptureRecording());
  EXPECT_EQ(std::u16string(session::CurrentSettings().captureFile), u"");
  EXPECT_EQ(session::CurrentSettings().captureLimit, 16 * 1024 * 1024);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    files += entry.path().filename() == "mod" || entry.path().filename() == "telop.txt" ? 0 : 1;
  }
  EXPECT_EQ(files, 0u);
}

}  // namespace

// A sound is recorded under the step that started it, by its file's name (the
// folders may name the player) or "1"; one for a boss however many columns it
// gets. With no sound set, the settings line names none.
TEST_F(Capture, SoundsAreRecordedUnderTheirStep) {
  std::filesystem::create_directories(folder_ / "sounds");
  static const char kWave[] = "RIFF\x04\0\0\0WAVE";
  std::ofstream(folder_ / "sounds" / "boss.wav", std::ios::binary).write(kWave, 12);
  WriteSettings("CaptureFile=capture.txt\r\nLightNum=3\r\nBossSound=sounds\\boss.wav\r\n"
                "NewsSound=1\r\n");
  Reload();
  StartWatching(kOwn);
  Receive(Appearance(0x0010F00000000001ULL, 300002));
  Receive(Announcement(u"Dragonが現れた！", 12));
  WriteSettings("CaptureFile=capture.txt\r\n");
  Reload();
  Receive(Appearance(0x0010F00000000002ULL, 300002));

  // Each sound line with the opcode of the step it is under; the settings lines.
  std::vector<std::string> sounds;
  std::vector<std::string> settings;
  std::string opcode;
  for (const std::string& line : Steps(ReadFile("capture.txt"))) {
    if (line.rfind("recv raw ", 0) == 0) opcode = line.substr(9, 8);
    if (line.rfind("expect sound ", 0) == 0) sounds.push_back(opcode + " " + line.substr(13));
    if (line.rfind("settings ", 0) == 0) settings.push_back(line);
  }
  EXPECT_EQ(sounds, (std::vector<std::string>{"0000520C \"boss.wav\"", "0000526D \"1\""}));
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_NE(settings[0].find(" NewsSound=\"1\""), std::string::npos) << settings[0];
  EXPECT_NE(settings[0].find(" BossSound=\"sounds"), std::string::npos) << settings[0];
  EXPECT_EQ(settings[1].find("Sound="), std::string::npos) << settings[1];
}

// A sound file that cannot be played is said once, not at every settings
// packet; again once the setting names another such file, or after the file
// could be played meanwhile.
TEST_F(Capture, AnUnplayableSoundFileIsSaidOnce) {
  const std::string said =
      "mod_fenwatch : BossSound\x82\xCC\x89\xB9\x90\xBA\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0"
      "\x8D\xC4\x90\xB6\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42\n";
  std::ofstream(folder_ / "text.wav", std::ios::binary) << "not a WAVE file";
  static const char kWave[] = "RIFF\x04\0\0\0WAVE";
  struct Case {
    const char* settings;
    size_t saidSoFar;
  };
  const Case cases[] = {
      {"BossSound=missing.wav\r\n", 1}, {"BossSound=missing.wav\r\n", 1},
      {"BossSound=text.wav\r\n", 2},    {"BossSound=text.wav\r\n", 2},
      {"BossSound=1\r\n", 2},           {"BossSound=text.wav\r\n", 3},
  };
  for (const Case& c : cases) {
    WriteSettings(c.settings);
    Reload();
    EXPECT_EQ(g_hostLog, std::vector<std::string>(c.saidSoFar, said)) << c.settings;
    g_hostLog.resize(std::min(g_hostLog.size(), c.saidSoFar));
  }
  // The file made playable, then broken again: said again.
  std::ofstream(folder_ / "text.wav", std::ios::binary).write(kWave, 12);
  Reload();
  std::ofstream(folder_ / "text.wav", std::ios::binary | std::ios::trunc) << "broken";
  Reload();
  EXPECT_EQ(g_hostLog.size(), 4u);
}
