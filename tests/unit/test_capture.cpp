// The capture: what is recorded and what is not, the header and settings line,
// the packets kept before the first settings packet, the limit, and the files
// the capture refuses.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "module_harness.h"
#include "platform/platform.h"
#include "session/capture.h"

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

std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Code page 932 to UTF-8, as the capture writes a log line.
std::string FromAnsi(const std::string& ansi) {
  const int size = static_cast<int>(ansi.size());
  const int units = platform::AnsiToUtf16(ansi.data(), size, nullptr, 0);
  if (units <= 0) return "";
  std::u16string text(static_cast<size_t>(units), u'\0');
  platform::AnsiToUtf16(ansi.data(), size, text.data(), units);
  return Utf8(text);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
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

Bytes Appearance(uint64_t id, int32_t race) {
  static const char16_t kName[] = u"ドラゴン";
  std::vector<PacketElement> e(19, codec::MakeByte(0));
  e[0] = codec::MakeLong(id);
  e[2] = codec::MakeString(kName, 5);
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
  EXPECT_EQ(capture.find('\r'), std::string::npos);

  const std::string logLine = FromAnsi(Lines(ReadFile("telop.txt")).at(0));  // ends in CR
  const std::vector<std::string> steps = Steps(capture);
  // The character packets as StartWatching built them: two steps, no effects.
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[2].rfind("recv raw 00000030", 0), 0u);
  EXPECT_EQ(steps[3].rfind("recv raw 00004E23", 0), 0u);
  std::vector<std::string> expected = {lines[1], "recv raw " + Hex(reload)};
  expected.push_back(steps[2]);
  expected.push_back(steps[3]);
  expected.push_back("recv raw " + Hex(position));
  expected.push_back("recv raw " + Hex(boss));
  for (const Injected& i : bossEffects) expected.push_back("expect inject " + Hex(i.bytes));
  expected.push_back("recv raw " + Hex(news));
  expected.push_back("expect log \"" + logLine.substr(0, logLine.size() - 1) + "\"");
  expected.push_back("expect inject " + Hex(newsEffects[0].bytes));
  expected.push_back("send raw " + Hex(MakePacket(0x4E24, 0, {})));
  EXPECT_EQ(steps, expected);
  EXPECT_NE(logLine.find("(Hero@Fen) Dragonが現れた！"), std::string::npos);

  // Each packet carries its time on the line before it.
  for (size_t i = 2; i < lines.size(); ++i) {
    if (lines[i].rfind("recv ", 0) == 0 || lines[i].rfind("send ", 0) == 0) {
      EXPECT_EQ(lines[i - 1].size(), 10u) << lines[i - 1];
      EXPECT_EQ(lines[i - 1].rfind("# ", 0), 0u);
    }
  }
}

// Host-logger texts are recorded under the packet that caused them, and a text
// value is written with the script's escapes.
TEST_F(Capture, HostLogTextsAndEscapedValues) {
  WriteSettings("CaptureFile=capture.txt\r\nLogFile=missing\\a\"b\t.txt\r\n");
  const Bytes reload = Reload();
  const std::vector<std::string> steps = Steps(ReadFile("capture.txt"));
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_NE(steps[0].find(" LogFile=\"missing\\\\a\\\"b\\t.txt\" "), std::string::npos) << steps[0];
  EXPECT_EQ(steps[1], "recv raw " + Hex(reload));
  EXPECT_EQ(steps[2], "expect hostlog \"mod_fenwatch : ログファイルを開けません。\"");
  ASSERT_EQ(g_hostLog.size(), 1u);  // the log's message; the capture opened
}

// The boss lists are recorded as the module took them, after CaptureLimit; an
// empty one is left out, as before the lists existed.
TEST_F(Capture, SettingsLineShowsTheListsAsTaken) {
  WriteSettings("CaptureFile=capture.txt\r\nExtraBossRaces=777001,x, 20603 777001\r\n"
                "IgnoreBossNames= Lion,\x8B\x90\x90\x6C ,\"q\"\r\nExtraBossNames=\r\n");
  Reload();
  const std::vector<std::string> steps = Steps(ReadFile("capture.txt"));
  ASSERT_FALSE(steps.empty());
  const std::string tail = " CaptureLimit=16777216 ExtraBossRaces=\"777001, 20603\" "
                           "IgnoreBossNames=\"Lion, 巨人, \\\"q\\\"\"";
  ASSERT_GE(steps[0].size(), tail.size());
  EXPECT_EQ(steps[0].substr(steps[0].size() - tail.size()), tail) << steps[0];
}

// A capture that cannot be opened, that is the log itself (by name or as the
// same file under another name), or whose path fills its buffer is reported once
// at each reload, and the log is kept.
TEST_F(Capture, RefusedFilesAreReportedAtEachReload) {
  std::filesystem::create_directories(folder_ / "logs");
  std::ofstream(folder_ / "logs" / "telop.txt") << "";
  std::filesystem::create_symlink("logs/telop.txt", folder_ / "link.txt");
  std::string dots;
  for (int i = 0; i < 130; ++i) dots += "./";
  const std::string refused[] = {
      "missing\\capture.txt",    // no such folder
      "logs\\telop.txt",         // the log, by name
      "./LOGS//Telop.txt",       // the log, by a name written otherwise
      "link.txt",                // the log, by the file
      dots + "capture.txt",      // fills its buffer
  };
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    WriteSettings("LogFile=logs\\telop.txt\r\nCaptureFile=" + path + "\r\n");
    for (int reload = 0; reload < 2; ++reload) {
      g_hostLog.clear();
      Reload();
      EXPECT_EQ(g_hostLog, std::vector<std::string>{kCaptureFailed});
      EXPECT_FALSE(session::CaptureRecording());
      EXPECT_NE(session::AnnouncementLog(), nullptr);
    }
  }
  EXPECT_EQ(ReadFile("logs/telop.txt"), "");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "capture.txt"));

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
  EXPECT_NE(capture.find("\n# earlier packets not kept: 7\n"), std::string::npos);
  std::vector<std::string> expected;
  for (size_t i = 7; i < early.size(); ++i) expected.push_back("recv raw " + Hex(early[i]));
  expected.push_back("send raw " + Hex(leave));
  expected.push_back("recv raw " + Hex(reload));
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
  EXPECT_NE(capture.find("\n# earlier packets not kept: 9\n"), std::string::npos);  // 8 + huge
  steps = Steps(capture);
  EXPECT_EQ(steps.size(), 1u + 32 + 1);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "recv raw " + Hex(big)), 32);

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
  EXPECT_FALSE(session::CaptureRecording());
  WriteSettings("CaptureFile=capture.txt\r\n");
  const Bytes reload = Reload();
  const std::vector<std::string> steps = Steps(ReadFile("capture.txt"));
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1], "recv raw " + Hex(reload));
}

// The file never passes CaptureLimit: the last line says it is reached, and
// nothing more is written until a reload finds room again.
TEST_F(Capture, TheLimitHolds) {
  const std::string limitLine = "# capture limit of 3000 bytes reached: nothing more is recorded";
  WriteSettings("CaptureFile=capture.txt\r\nCaptureLimit=3000\r\n");
  Reload();
  StartWatching(kOwn);
  const Bytes boss = Appearance(0x0010F00000000A01ULL, 300002);  // 12 packets injected
  for (int i = 0; i < 20; ++i) Receive(boss);
  std::string capture = ReadFile("capture.txt");
  EXPECT_LE(capture.size(), 3000u);
  EXPECT_GT(capture.size(), 3000u - 128 - 700);  // no more than a line short of it
  EXPECT_EQ(Lines(capture).back(), limitLine);
  EXPECT_FALSE(session::CaptureRecording());

  // A reload with the file at its limit writes nothing, not even a line.
  Reload();
  EXPECT_EQ(ReadFile("capture.txt"), capture);

  // A packet too large for the room left ends the capture at once; the next
  // session starts again below the limit.
  std::filesystem::remove(folder_ / "capture.txt");
  Reload();
  const Bytes huge = Filled(2000, 0x11, 0x520D);
  Receive(huge);
  capture = ReadFile("capture.txt");
  EXPECT_EQ(Lines(capture).back(), limitLine);
  EXPECT_EQ(capture.find("recv raw 0000520D"), std::string::npos);
  Reload();
  capture = ReadFile("capture.txt");
  const std::vector<std::string> after = Lines(capture);
  ASSERT_EQ(after.size(), 9u);  // header, settings, time, the reload, the limit; again
  EXPECT_EQ(after[4], limitLine);
  EXPECT_EQ(after[5].rfind("# fenwatch capture: ", 0), 0u);
  EXPECT_EQ(after[8].rfind("recv raw 0000001F", 0), 0u);
  EXPECT_LE(capture.size(), 3000u);

  // Below the room for the last line, nothing is ever written.
  std::filesystem::remove(folder_ / "capture.txt");
  WriteSettings("CaptureFile=capture.txt\r\nCaptureLimit=128\r\n");
  Reload();
  Receive(boss);
  EXPECT_EQ(ReadFile("capture.txt"), "");
}

// With the capture off after the first reload, routing records nothing and
// keeps nothing.
TEST_F(Capture, OffByDefault) {
  Reload();
  EXPECT_FALSE(session::CaptureRecording());
  EXPECT_EQ(std::u16string(session::CurrentSettings().captureFile), u"");
  EXPECT_EQ(session::CurrentSettings().captureLimit, 16 * 1024 * 1024);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    files += entry.path().filename() == "mod" || entry.path().filename() == "telop.txt" ? 0 : 1;
  }
  EXPECT_EQ(files, 0u);
}

}  // namespace
