// Hostile and damaged packets at the edge of readable memory. Each packet is
// copied so that its last byte is the last byte of a readable page, the next page
// being inaccessible, and is handed to RecvHook (or SendHook) at its true length
// and at every shorter length, each shorter one again ending at the page edge.
// A read past the length given is a fault that ends the test run.
//
// Every feature is on (QuestBoss too) and, before each length, the state the
// packet's handler needs is set up again (watching on, two bosses tracked, an
// anchor or a controlled entity), so the handlers really run. At the true length
// a check confirms that the handler did its work, so the table keeps testing
// what it claims to test.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "module_harness.h"
#include "position/position.h"
#include "protocol/opcodes.h"
#include "position_cases.h"
#include "watch/watch.h"
#include "wire_writer.h"

extern "C" {
int32_t FENWATCH_STDCALL SendHook(const uint8_t* packet, int32_t length);
int32_t FENWATCH_STDCALL RecvHook(const uint8_t* packet, int32_t length);
}

using namespace fenwatch_test;
using namespace fenwatch_wire;

namespace {

// ---- Packets in wire form ---------------------------------------------------------

Bytes Cut(Bytes bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

constexpr uint64_t kOwn = kPositionOwnId;
constexpr uint64_t kAnchor = kAnchorId;
constexpr uint64_t kBroadcast = 0x3000000000000000ULL;
constexpr uint64_t kBoss = (uint64_t{0x10F000} << 32) | 42;
constexpr uint64_t kBoss2 = (uint64_t{0x10F0FF} << 32) | 7;
constexpr uint64_t kBoss3 = (uint64_t{0x10F001} << 32) | 9;
constexpr int32_t kGiantRace = 300002;
constexpr int32_t kQuestRace = 251105;

Bytes Appear(uint32_t opcode, uint64_t id, const std::string& name, int32_t race,
             uint8_t flags = 0x08) {
  std::vector<Bytes> e(19, I(0));
  e[0] = L(id);
  e[2] = T(name);
  e[5] = I(race);
  e[10] = B(flags);
  e[16] = I(3);
  e[17] = I(1000);
  e[18] = I(2000);
  return Packet(opcode, 0, e);
}

Bytes Announcement(uint8_t kind, const std::string& text, bool nul = true) {
  return Packet(0x526D, kBroadcast, {B(kind), T(text, nul)});
}

// ---- A packet that ends where readable memory ends --------------------------------

class GuardedPage {
 public:
  explicit GuardedPage(size_t capacity) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    readable_ = (capacity + page_ - 1) / page_ * page_;
    if (readable_ == 0) readable_ = page_;
    void* map = mmap(nullptr, readable_ + page_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(map);
    if (mprotect(base_ + readable_, page_, PROT_NONE) != 0) {
      munmap(base_, readable_ + page_);
      base_ = nullptr;
    }
  }
  ~GuardedPage() {
    if (base_ != nullptr) munmap(base_, readable_ + page_);
  }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  bool ok() const { return base_ != nullptr; }

  // The first `length` bytes of `packet`, ending at the inaccessible page.
  const uint8_t* Place(const Bytes& packet, size_t length) {
    uint8_t* at = base_ + readable_ - length;
    if (length > 0) std::memcpy(at, packet.data(), length);
    return at;
  }

 private:
  size_t page_ = 0;
  size_t readable_ = 0;
  uint8_t* base_ = nullptr;
};

// ---- The state a handler needs ------------------------------------------------

enum class Stage {
  kNone,        // settings only
  kWatching,    // logged in as kOwn, watching, kBoss and kBoss2 tracked
  kStopped,     // as kWatching, then the client left the world
  kControlled,  // as kWatching, the player controlling kMountId
  kAnchored,    // as kWatching, anchored to kAnchor: base (100, 200), offset (1, 2)
};

// With FENWATCH_GUARD_SCRIPT set to a file name, the packets this suite hands
// the module through its exports are also written there as a replay script, so
// that the same hostile traffic can be played through a built module, for
// example to record a capture of it: each case at every length up to
// kScriptedLengths and at its true length, and the packets that set up a stage
// when the stage changes. The direct resets between cases are not traffic and
// are not written, so the script's state runs on from case to case.
class TrafficScript {
 public:
  static constexpr size_t kScriptedLengths = 160;

  static void Write(bool sent, const uint8_t* bytes, size_t size) {
    static FILE* const file = [] {
      const char* path = std::getenv("FENWATCH_GUARD_SCRIPT");
      return path != nullptr && *path != 0 ? std::fopen(path, "w") : nullptr;
    }();
    if (file == nullptr) return;
    std::fputs(sent ? "send raw" : "recv raw", file);
    if (size > 0) std::fputc(' ', file);
    for (size_t i = 0; i < size; ++i) std::fprintf(file, "%02X", bytes[i]);
    std::fputc('\n', file);
    std::fflush(file);
  }
};

struct Case {
  const char* name;
  Stage stage;
  Bytes packet;
  bool sent = false;                  // SendHook, else RecvHook
  std::function<void()> ranCheck;     // after the true length; null: no effect to see
};

class PageGuard : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    LoadSettings(
        "CheckTelop=1\r\nCheckAppearance=1\r\nGiantBoss=1\r\nQuestBoss=1\r\nMessage=1\r\n"
        "LogFile=telop.txt\r\nMark=1\r\nLightNum=10\r\nLightInterval=300\r\n" +
        std::string(CaptureSettings()));
    ASSERT_TRUE(session::LightsEnabled());
  }
  virtual const char* CaptureSettings() const { return ""; }

  void RunEveryHandledPacket();
  void RunOverlongNotice();

  // Puts the module in `stage`; the settings stay as read.
  void Enter(Stage stage) {
    scriptSetUp_ = stage != scriptedStage_;
    scriptedStage_ = stage;
    session::ResetCharacterState();
    watch::ClearTrackedBosses();
    position::ResetPosition();
    if (stage != Stage::kNone) {
      Deliver(fenwatch_wire::CharacterInfoPacket(kOwn));
      Deliver(fenwatch_wire::CharacterConfirmPacket(kOwn));
      Deliver(Appear(0x520C, kBoss, "Dragon", kGiantRace));
      Deliver(Appear(0x520C, kBoss2, "Gold Kiwi", kQuestRace));
    }
    if (stage == Stage::kStopped) {
      const Bytes leave = Packet(0x4E24, 0, {});
      if (scriptSetUp_) TrafficScript::Write(true, leave.data(), leave.size());
      Send(0x4E24);
    }
    const PositionStage position = stage == Stage::kControlled ? PositionStage::kControlled
                                   : stage == Stage::kAnchored  ? PositionStage::kAnchored
                                                                : PositionStage::kPlain;
    for (const Bytes& packet : StagePackets(position)) Deliver(packet);
    TakeInjected();
  }

  void Deliver(const Bytes& packet) {
    if (scriptSetUp_) TrafficScript::Write(false, packet.data(), packet.size());
    Receive(packet);
  }
  bool scriptSetUp_ = false;
  Stage scriptedStage_ = Stage::kNone;

  // The packet at its true length and at every shorter one, each at the page edge.
  void Sweep(const Case& c) {
    SCOPED_TRACE(c.name);
    GuardedPage page(c.packet.size());
    ASSERT_TRUE(page.ok());
    for (size_t length = c.packet.size() + 1; length-- > 0;) {
      Enter(c.stage);
      const uint8_t* at = page.Place(c.packet, length);
      const auto n = static_cast<int32_t>(length);
      if (length <= TrafficScript::kScriptedLengths || length == c.packet.size()) {
        TrafficScript::Write(c.sent, at, length);
      }
      ASSERT_EQ(c.sent ? SendHook(at, n) : RecvHook(at, n), n) << "length " << length;
      if (length == c.packet.size() && c.ranCheck) c.ranCheck();
      for (const Injected& p : TakeInjected()) {
        // What the module injects decodes to exactly the bytes it was built from.
        ASSERT_EQ(MakePacket(p.opcode, p.id, Reencode(p)), p.bytes) << "length " << length;
      }
      kept_.clear();
    }
  }

  // An injected packet's records with its texts put back, for building it again.
  std::vector<codec::PacketElement> Reencode(const Injected& p) {
    std::vector<codec::PacketElement> out = p.elements;
    size_t text = 0;
    for (codec::PacketElement& e : out) {
      if (codec::TypeOf(e) != codec::ElementType::kString) continue;
      const std::u16string& t = p.texts.at(text++);
      kept_.push_back(t);
      e = codec::MakeString(kept_.back().c_str(), static_cast<uint32_t>(t.size() + 1));
    }
    return out;
  }

  void ExpectPosition(int32_t x, int32_t y) {
    const position::PlayerPosition p = position::CurrentPlayerPosition();
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
  }

  std::vector<uint32_t> InjectedOpcodes() {
    std::vector<uint32_t> out;
    for (const Injected& p : TakeInjected()) out.push_back(p.opcode);
    return out;
  }

  std::deque<std::u16string> kept_;  // texts of Reencode's records; a deque keeps them in place
};

using Opcodes = std::vector<uint32_t>;

void ExpectEveryOpcodeRow(const std::vector<Case>& cases);

// The same with the capture on: every packet and all it causes is also written
// to the capture, which reads the packet no further than its length either.
class PageGuardCaptured : public PageGuard {
 protected:
  const char* CaptureSettings() const override {
    return "CaptureFile=capture.txt\r\nCaptureLimit=8000000\r\n";
  }
  void TearDown() override {
    const std::string capture = ReadFile("capture.txt");
    EXPECT_LE(capture.size(), 8000000u);
    EXPECT_NE(capture.find("\nrecv raw "), std::string::npos);
    PageGuard::TearDown();
  }
};

TEST_F(PageGuard, EveryHandledPacketAtEveryLength) { RunEveryHandledPacket(); }
TEST_F(PageGuardCaptured, EveryHandledPacketAtEveryLength) { RunEveryHandledPacket(); }

void PageGuard::RunEveryHandledPacket() {
  // A boss at (1000, 2000) seen from (0, 0): a notice, a mark and 7 columns 300 apart.
  const Opcodes appeared = {0x5273, 0xA906, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090, 0x9090};
  auto tracked = [](uint64_t id) { return watch::FindTrackedBoss(id) != nullptr; };
  // A String, a Bin or an empty record where a number belongs holds no number (a
  // buffer's address differs between runs and builds): the packet changes
  // nothing. These come first, those of the appearances' stage last, so that in
  // the traffic script an own id taken from an address would go into the header
  // of every packet the appearances after them inject.
  const auto unchangedCharacter = [&] {
    EXPECT_EQ(session::OwnCharacterId(), kOwn);
    EXPECT_STREQ(session::LogTag(), "(Hero@Fen)");
    EXPECT_EQ(watch::TrackedBosses().size(), 2u);
    EXPECT_TRUE(InjectedOpcodes().empty());
  };
  const std::vector<Bytes> padding(6, I(0));
  auto info = [&](const Bytes& kind, const Bytes& id) {
    std::vector<Bytes> e = {kind, T("Hero2"), T("Fen2")};
    e.insert(e.end(), padding.begin(), padding.end());
    e.push_back(id);
    return Packet(0x0030, kOwn, e);
  };
  std::vector<Case> cases = {
      // Numbers of the wrong type.
      {"tag update, String kind", Stage::kStopped, Packet(0x4E33, kOwn, {T("\x01"), T("Ann"), T("Isle")}),
       false,
       [&] {
         EXPECT_FALSE(session::WatchActive());
         EXPECT_STREQ(session::LogTag(), "(Hero@Fen)");
       }},
      {"announcement, Bin kind", Stage::kNone, Packet(0x526D, kBroadcast, {X({1}), T("Dragon!現れた！")}),
       false, [&] { EXPECT_TRUE(InjectedOpcodes().empty()); }},
      {"character info, String id", Stage::kWatching, info(B(1), T("id")), false, unchangedCharacter},
      {"character info, Bin id", Stage::kWatching, info(B(1), X({1, 2, 3, 4, 5, 6, 7, 8})), false,
       unchangedCharacter},
      {"character info, String kind", Stage::kWatching, info(T("\x01"), L(kOwn)), false,
       unchangedCharacter},
      {"character info, unknown type code at the id", Stage::kWatching, info(B(1), Bytes{9}), false,
       unchangedCharacter},
      {"character confirm, String id", Stage::kWatching, Packet(0x4E23, kOwn, {B(1), T("id")}), false,
       unchangedCharacter},
      {"character confirm, Bin kind", Stage::kWatching, Packet(0x4E23, kOwn, {X({1}), L(kOwn)}), false,
       unchangedCharacter},
      {"disappearance, String kind", Stage::kWatching, Packet(0x520D, 0, {L(kBoss), T("\x01")}), false,
       [&] { EXPECT_TRUE(tracked(kBoss)); }},

      // Boss watch.
      {"appear, older form", Stage::kWatching, Appear(0x0000, kBoss3, "Mammoth", kGiantRace), false,
       [&] {
         EXPECT_TRUE(tracked(kBoss3));
         EXPECT_EQ(InjectedOpcodes(), appeared);
       }},
      {"appear", Stage::kWatching, Appear(0x520C, kBoss3, "ドラゴン", kGiantRace), false,
       [&] {
         EXPECT_TRUE(tracked(kBoss3));
         EXPECT_EQ(InjectedOpcodes(), appeared);
       }},
      {"disappear, vanished", Stage::kWatching, Packet(0x520D, 0, {L(kBoss), B(1)}), false,
       [&] {
         EXPECT_FALSE(tracked(kBoss));
         EXPECT_EQ(InjectedOpcodes(), (Opcodes{0x5273, 0xA906}));
       }},
      {"batch disappear", Stage::kWatching,
       Packet(0x5335, 0, {I(0), S(16), L(kBoss), B(0), S(16), L(kBoss2), B(1)}), false,
       [&] { EXPECT_TRUE(watch::TrackedBosses().empty()); }},
      {"announcement, appeared", Stage::kNone, Announcement(1, "Dragon!現れた！"), false,
       [&] { EXPECT_EQ(InjectedOpcodes(), Opcodes{0x5273}); }},
      {"announcement, reported", Stage::kNone,
       Announcement(1, "abcdefghijDragon1234567知らせてくれました。"), false,
       [&] { EXPECT_EQ(InjectedOpcodes(), Opcodes{0x5273}); }},
      {"announcement, fled", Stage::kNone, Announcement(4, "逃げた！"), false,
       [&] { EXPECT_EQ(InjectedOpcodes(), Opcodes{0x5273}); }},
      // Settings, character and watch state.
      {"settings", Stage::kNone, Packet(0x001F, 0, {}), false, nullptr},
      {"character info", Stage::kWatching,
       Packet(0x0030, kOwn, {B(1), T("Hero2"), T("Fen2"), I(0), I(0), I(0), I(0), I(0), I(0), L(kOwn)}),
       false, [&] { EXPECT_STREQ(session::LogTag(), "(Hero2@Fen2)"); }},
      {"character confirm", Stage::kWatching, Packet(0x4E23, kOwn, {B(1), L(kOwn)}), false,
       [&] { EXPECT_TRUE(watch::TrackedBosses().empty()); }},
      {"tag update, names", Stage::kWatching, Packet(0x4E33, kOwn, {B(1), T("Ann"), T("Isle")}), false,
       [&] { EXPECT_STREQ(session::LogTag(), "(Ann@Isle)"); }},
      {"tag update, watch", Stage::kStopped, Packet(0x4E33, kOwn, {B(0)}), false,
       [&] { EXPECT_TRUE(session::WatchActive()); }},
      {"sent: leave world", Stage::kWatching, Packet(0x4E24, 0, {}), true,
       [&] { EXPECT_FALSE(session::WatchActive()); }},
      {"sent: leave world, other form", Stage::kWatching, Packet(0x4E32, 0, {}), true,
       [&] { EXPECT_FALSE(session::WatchActive()); }},

      // Damaged and hostile packets: they must only not fault.
      {"header cut to 11 bytes", Stage::kWatching, Cut(Header(0x520C, 0), 11), false, nullptr},
      {"element count 2^32-1", Stage::kWatching,
       Cat({Header(0x520D, 0), Varint(0), Varint(0xFFFFFFFF), {0}, L(kBoss)}), false, nullptr},
      {"varint never ends", Stage::kWatching, Cat({Header(0x520D, 0), Bytes(9, 0x80)}), false, nullptr},
      {"String count past the end", Stage::kNone,
       Cat({Packet(0x526D, kBroadcast, {B(1)}, 2), {6, 0xFF, 0xFF, 'a', 'b'}}), false, nullptr},
      {"String ends inside a UTF-8 sequence", Stage::kNone,
       Announcement(4, "逃げ\xE3\x81", false), false, nullptr},
      {"String ends inside a surrogate pair's sequence", Stage::kNone,
       Announcement(4, "逃げ\xF0\x9F\x98", false), false, nullptr},
      {"String of malformed UTF-8", Stage::kNone,
       Announcement(4, "\xFF\xFE\xED\xA0\x80\xF4\x90\x80\x80\xC0\xAF"), false, nullptr},
      {"String starting with NUL", Stage::kNone, Announcement(1, std::string("\0Dragon!現れた！", 20)), false, nullptr},
      {"empty String, no NUL", Stage::kNone, Announcement(1, "", false), false, nullptr},
      {"ending without a name before it", Stage::kNone, Announcement(1, "現れた！"), false, nullptr},
      {"fled, one unit", Stage::kNone, Announcement(4, "逃"), false, nullptr},
      {"Bin where an id belongs", Stage::kWatching,
       Packet(0x520D, 0, {Cat({{7}, Be(3, 2), {1, 2, 3}}), L(kBoss), B(0)}), false, nullptr},
      {"unknown type code", Stage::kWatching, Packet(0x520C, 0, {L(kBoss3), {9}}, 19), false, nullptr},
      {"appearance of 6 elements", Stage::kWatching,
       Packet(0x520C, 0, {L(kBoss3), I(0), T("Dragon"), I(0), I(0), I(kGiantRace)}), false, nullptr},
      {"appearance of 17 elements", Stage::kWatching,
       Packet(0x520C, 0, {L(kBoss3), I(0), T("Dragon"), I(0), I(0), I(kGiantRace), I(0), I(0),
                          I(0), I(0), B(8), I(0), I(0), I(0), I(0), I(0), I(3)}), false, nullptr},
      {"batch with a cut triple", Stage::kWatching, Packet(0x5335, 0, {I(0), S(16), L(kBoss)}), false, nullptr},
      {"numbers of the wrong type", Stage::kAnchored,
       Packet(0xA8CE, kAnchor, {T("x"), L(1), B(1), S(2), T(""), I(3), T("y"), F(0), T("z")}), false, nullptr},
      {"NaN and huge floats", Stage::kWatching,
       Packet(0x7021, kOwn, {B(1), {5, 0x00, 0x00, 0xC0, 0x7F}, F(3e38f)}), false, nullptr},
      {"name cut inside a surrogate pair", Stage::kWatching,
       Appear(0x520C, kBoss3, Repeat("\xF0\xA0\x80\x8B", 60), kGiantRace), false,
       [&] {
         for (const Injected& p : TakeInjected()) {
           for (const std::u16string& t : p.texts) EXPECT_EQ(t.find(u'\uFFFD'), std::u16string::npos);
         }
       }},
      {"names too long for the log tag", Stage::kWatching,
       Packet(0x0030, kOwn, {B(1), T(Repeat("あ", 40)), T(Repeat("い", 40)), I(0), I(0), I(0), I(0),
                             I(0), I(0), L(kOwn)}),
       false, [&] { EXPECT_EQ(std::strlen(session::LogTag()), 31u); }},
      {"announcement of 22000 malformed bytes", Stage::kNone,
       Announcement(4, "逃げ" + std::string(22000, '\xFF')), false,
       [&] { EXPECT_EQ(InjectedOpcodes(), Opcodes{0x5273}); }},
  };
  // Position, in either mode: every case of the position table.
  for (const PositionCase& p : PositionCases()) {
    const Stage stage = p.stage == PositionStage::kControlled ? Stage::kControlled
                        : p.stage == PositionStage::kAnchored ? Stage::kAnchored
                                                              : Stage::kWatching;
    cases.push_back({p.name, stage, p.packet, false, [this, &p] {
                       if (!p.then.empty()) Receive(p.then);
                       ExpectPosition(p.x, p.y);
                     }});
  }
  ExpectEveryOpcodeRow(cases);
  for (const Case& c : cases) Sweep(c);
}

// The table above holds a case for every opcode of the rows the module routes
// by: a new row without a case fails here.
void ExpectEveryOpcodeRow(const std::vector<Case>& cases) {
  std::set<uint32_t> received, sent;
  for (const Case& c : cases) {
    if (c.packet.size() < 4) continue;
    const uint32_t opcode = uint32_t{c.packet[0]} << 24 | uint32_t{c.packet[1]} << 16 |
                            uint32_t{c.packet[2]} << 8 | c.packet[3];
    (c.sent ? sent : received).insert(opcode);
  }
  for (uint32_t opcode : protocol::kReceivedOpcodes) EXPECT_EQ(received.count(opcode), 1u) << std::hex << opcode;
  for (uint32_t opcode : protocol::kPositionOpcodes) EXPECT_EQ(received.count(opcode), 1u) << std::hex << opcode;
  for (uint32_t opcode : protocol::kSentOpcodes) EXPECT_EQ(sent.count(opcode), 1u) << std::hex << opcode;
}

// A server text whose UTF-8 grows past the 16-bit count when the module builds
// its chat notice (each malformed byte becomes the three bytes of U+FFFD) is cut
// after the last whole character that fits with the closing NUL, whatever the
// width of the character at the cut.
TEST_F(PageGuard, OverlongNoticeIsCutAfterAWholeCharacter) { RunOverlongNotice(); }
TEST_F(PageGuardCaptured, OverlongNoticeIsCutAfterAWholeCharacter) { RunOverlongNotice(); }

void PageGuard::RunOverlongNotice() {
  constexpr size_t kMalformed = 21801;  // 65403 bytes once re-encoded
  struct Cut {
    const char* tail;  // one character, repeated past the limit
    size_t bytes;      // its UTF-8 width
    std::u16string unit;
  };
  const Cut cuts[] = {
      {"a", 1, u"a"}, {"é", 2, u"é"}, {"あ", 3, u"あ"}, {"\xF0\x9F\x98\x80", 4, u"\U0001F600"}};
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.tail);
    const size_t room = 65534 - 6 - 3 * kMalformed;  // bytes left before the NUL
    const std::string text = "逃げ" + std::string(kMalformed, '\x80') + Repeat(c.tail, room / c.bytes + 8);
    const Bytes packet = Announcement(4, text);
    GuardedPage page(packet.size());
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(RecvHook(page.Place(packet, packet.size()), static_cast<int32_t>(packet.size())),
              static_cast<int32_t>(packet.size()));
    const std::vector<Injected> injected = TakeInjected();
    ASSERT_EQ(injected.size(), 1u);
    std::u16string want(u"逃げ");
    want.append(kMalformed, u'\uFFFD');
    for (size_t i = 0; i < room / c.bytes; ++i) want += c.unit;
    EXPECT_EQ(injected[0].texts.at(1), want);
  }
}

}  // namespace
