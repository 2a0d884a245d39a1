// Packets of the measured rows, written byte by byte in the wire format.
#include "row_packets.h"

#include <cstring>

namespace fenwatch_bench {

const char16_t kChatSender[] = u"<SYSTEM>";
const char16_t kChatText[] = u"古代の炎のドラゴン王が出現しました。";

namespace {

// Appends elements to a body, then puts the header and body header in front.
class WireWriter {
 public:
  WireWriter& Byte(uint8_t v) { return Type(1).Be(v, 1); }
  WireWriter& Short(uint16_t v) { return Type(2).Be(v, 2); }
  WireWriter& Int(int32_t v) { return Type(3).Be(static_cast<uint32_t>(v), 4); }
  WireWriter& Long(uint64_t v) { return Type(4).Be(v, 8); }
  WireWriter& Float(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    Type(5);
    for (int i = 0; i < 4; ++i) body_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return *this;
  }
  // UTF-8 text with a closing NUL, as the game's server writes it.
  WireWriter& String(const char* utf8) {
    const size_t n = std::strlen(utf8) + 1;
    Type(6).Be(n, 2);
    body_.insert(body_.end(), utf8, utf8 + n);
    return *this;
  }

  Bytes Finish(uint32_t opcode, uint64_t id) const {
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(opcode >> shift));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(id >> shift));
    if (count_ == 0) return out;  // header only
    Varint(out, static_cast<uint32_t>(body_.size()));
    Varint(out, count_);
    out.push_back(0);  // reserved
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
  }

 private:
  WireWriter& Type(uint8_t code) {
    body_.push_back(code);
    ++count_;
    return *this;
  }
  WireWriter& Be(uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) body_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  static void Varint(Bytes& out, uint32_t v) {
    while (v > 127) {
      out.push_back(static_cast<uint8_t>((v & 0x7F) | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
  }

  Bytes body_;
  uint32_t count_ = 0;
};

// An entity comes into view: 19 elements of every number type around the ones the
// module reads (0 id, 2 name, 5 race, 10 flags, 16 region, 17 x, 18 y).
Bytes AppearancePacket(int32_t race) {
  WireWriter w;
  w.Long(kMonsterId)                 // 0  id
      .Int(7)                        // 1
      .String("古代の炎のドラゴン王")  // 2  name, 10 characters
      .Short(3)                      // 3
      .Byte(1)                       // 4
      .Int(race)                     // 5  race
      .Float(1.5f)                   // 6
      .Float(-0.25f)                 // 7
      .Int(1200)                     // 8
      .Short(90)                     // 9
      .Byte(0x08)                    // 10 flags: has just appeared
      .Int(0)                        // 11
      .Byte(0)                       // 12
      .Long(0x0000000100000002ULL)   // 13
      .Float(3.0f)                   // 14
      .Byte(2)                       // 15
      .Int(101)                      // 16 region
      .Int(20000)                    // 17 x: far from the player, so a full row of
      .Int(20000);                   // 18 y  light columns
  return w.Finish(0x520C, kMonsterId);
}

Bytes AnnouncementPacket(const char* text) {
  return WireWriter().Byte(1).String(text).Finish(0x526D, 0x3000000000000000ULL);
}

// UTF-16 to UTF-8 for the build row's expected bytes (BMP only, as its texts are).
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) {
    const char16_t c = *text;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::vector<Row> MakeRows() {
  std::vector<Row> rows;
  // 0x1234 is in no handler's list, the position tracker's included.
  const Bytes unhandled = WireWriter().Int(5).Int(6).Finish(0x1234, kOwnId);
  rows.push_back({"pass_lights_off", "unhandled opcode, light columns off", RowKind::kReceive,
                  false, false, Baseline::kIndirectCall, unhandled});
  rows.push_back({"pass_lights_on", "unhandled opcode, light columns on (position routing)",
                  RowKind::kReceive, true, false, Baseline::kIndirectCall, unhandled});
  rows.push_back({"position", "0x6597 own position report (Long, Byte, 3 Int)", RowKind::kReceive,
                  true, false, Baseline::kMemcpy,
                  WireWriter().Long(kOwnId).Byte(1).Int(0).Int(1000).Int(2000).Finish(0x6597, 0)});
  rows.push_back({"appear_monster", "0x520C 19 elements, not a boss (race 123)", RowKind::kReceive,
                  true, false, Baseline::kMemcpy, AppearancePacket(123)});
  rows.push_back({"appear_boss", "0x520C 19 elements, boss: notice, mark, 10 light columns",
                  RowKind::kReceive, true, false, Baseline::kMemcpy, AppearancePacket(300002)});
  rows.push_back({"announce_plain", "0x526D announcement, not about a boss", RowKind::kReceive,
                  true, false, Baseline::kMemcpy,
                  AnnouncementPacket("本日のメンテナンスは終了しました。")});
  rows.push_back({"announce_boss", "0x526D announcement of a boss: logged and shown",
                  RowKind::kReceive, true, false, Baseline::kMemcpy,
                  AnnouncementPacket("Dragon!現れた！")});
  rows.push_back({"build_chat", "BuildPacket of a chat notice (2 Strings)", RowKind::kBuildChat,
                  true, false, Baseline::kMemcpy,
                  WireWriter()
                      .String(Narrow(kChatSender).c_str())
                      .String(Narrow(kChatText).c_str())
                      .Finish(kChatOpcode, kOwnId)});
  // Last, so that the rows above keep their places in every table.
  rows.push_back({"capture", "appear_monster with the capture on: the packet recorded",
                  RowKind::kReceive, true, true, Baseline::kMemcpy, AppearancePacket(123)});
  return rows;
}

}  // namespace

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = MakeRows();
  return rows;
}

const Row* FindRow(const std::string& name) {
  for (const Row& row : Rows()) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

std::string SettingsFile(bool lightsOn, const std::string& logFile, bool captureOn) {
  return "[FenWatch]\r\n"
         "CheckTelop=1\r\n"
         "CheckAppearance=1\r\n"
         "GiantBoss=1\r\n"
         "QuestBoss=0\r\n"
         "Message=1\r\n"
         "LogFile=" + logFile + "\r\n"
         "Mark=1\r\n"
         "LightNum=" + std::string(lightsOn ? "10" : "0") + "\r\n"
         "LightInterval=300\r\n" +
         (captureOn ? "CaptureFile=" + std::string(kCaptureFile) + "\r\nCaptureLimit=2147483647\r\n"
                    : std::string());
}

Bytes SettingsPacket() { return WireWriter().Finish(0x001F, 0); }

Bytes CharacterInfoPacket() {
  WireWriter w;
  w.Byte(1).String("Hero").String("Fen");
  for (int i = 3; i < 9; ++i) w.Int(0);
  w.Long(kOwnId);
  return w.Finish(0x0030, kOwnId);
}

Bytes CharacterConfirmPacket() { return WireWriter().Byte(1).Long(kOwnId).Finish(0x4E23, kOwnId); }

}  // namespace fenwatch_bench
