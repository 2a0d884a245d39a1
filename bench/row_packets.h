// The packets the measurements feed to the module, one per row, and the settings
// file they run with. Written with the tests' wire writer (tests/support), so the
// bytes do not depend on the module's builder, and free of module headers, so the
// Windows timing host (which only loads the DLL) uses the same packets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fenwatch_bench {

using Bytes = std::vector<uint8_t>;

// The own character's EntityId and the monster the appearance rows show.
inline constexpr uint64_t kOwnId = 0x0010000000000001ULL;
inline constexpr uint64_t kMonsterId = 0x0010F00100000042ULL;

// What a row measures.
enum class RowKind {
  kReceive,    // one received packet through RecvHook
  kBuildChat,  // BuildPacket of a chat notice (no received packet)
};

// The baseline a row's time is compared with.
enum class Baseline {
  kIndirectCall,  // a call through a function pointer that returns the length
  kMemcpy,        // a memcpy of the row's packet
};

struct Row {
  const char* name;         // short, for command lines and tables
  const char* description;  // one line for the tables
  RowKind kind;
  bool lightsOn;            // LightNum 10 (on) or 0 (off)
  bool captureOn;           // CaptureFile set: each packet recorded
  Baseline baseline;
  Bytes packet;             // the received packet; for kBuildChat, the packet it builds
  bool fullLists = false;   // every boss list of the settings full (64 entries each)
  uint32_t trackedBosses = 0;  // bosses put in the tracked list before the row runs
};

// Every row, in table order.
const std::vector<Row>& Rows();

// The row called `name`, or null.
const Row* FindRow(const std::string& name);

// The capture file of the rows that record, in the working folder.
inline constexpr char kCaptureFile[] = "capture.txt";

// mod_fenwatch.ini: every key written out, watching and announcements on, the
// announcement log at `logFile`, LightNum 10 or 0, with `captureOn` the capture
// at kCaptureFile with the largest limit (else no capture), and with `fullLists`
// 64 extra and 64 ignored races and names, none of them a row's race or name
// (else the lists are left out, so empty).
std::string SettingsFile(bool lightsOn, const std::string& logFile, bool captureOn = false,
                         bool fullLists = false);

// The packets that start a session: 0x001F (read settings), then 0x0030 (own
// character) and 0x4E23 (confirmed), after which appearances are watched.
Bytes SettingsPacket();
Bytes CharacterInfoPacket();
Bytes CharacterConfirmPacket();

// The chat notice that the build row builds: opcode, id and the two texts.
inline constexpr uint32_t kChatOpcode = 0x5273;
extern const char16_t kChatSender[];  // u"<SYSTEM>"
extern const char16_t kChatText[];    // the notice a boss's appearance gives

}  // namespace fenwatch_bench
