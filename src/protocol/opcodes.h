// The opcodes of the game protocol that the module knows: those it reads from
// the client's received traffic, the two sent ones it watches, the movement
// opcodes of position tracking, and those of the packets it injects.
//
// Data only, and nothing of the module: the module's rooms and fenwatch-replay
// both take their opcodes from here.
#pragma once

#include <cstdint>

namespace protocol {

// When a received opcode's handler may run: always, while watching, or for a
// server-wide announcement while CheckTelop is on; a position opcode's, while
// light columns are on. A closed gate drops the packet; it never falls through
// to position tracking.
enum class Gate : uint8_t {
  kAlways,     // no gate
  kWatching,   // WatchActive
  kBroadcast,  // CheckTelop not 0 and the header id is kBroadcastId
  kLights,     // LightsEnabled: every position opcode
};

// Received opcodes with a handler of their own, one row each: its name, value,
// gate, what it is called where people read it, and the note of its step in a
// capture. The enum, the list that routing's filter is made of, the router's
// cases and the names are all made from these rows; so a new received opcode is
// one row here and its handler in routing. Any other opcode goes to position
// tracking, and only while light columns are on.
#define FENWATCH_RECEIVED_OPCODES(OPCODE)                                                     \
  OPCODE(kEntityAppearOld, 0x0000, kWatching, "appear (older form)", "視界に入った")          \
  OPCODE(kSettingsReload, 0x001F, kAlways, "settings", "設定の読み込み")                      \
  OPCODE(kCharacterInfo, 0x0030, kAlways, "character info", "自分のキャラクター")             \
  OPCODE(kCharacterConfirm, 0x4E23, kAlways, "character confirm", "キャラクターの確定")       \
  OPCODE(kTagUpdate, 0x4E33, kAlways, "tag update", "名前の更新")                             \
  OPCODE(kEntityAppear, 0x520C, kWatching, "appear", "視界に入った")                          \
  OPCODE(kEntityDisappear, 0x520D, kWatching, "disappear", "視界から消えた")                  \
  OPCODE(kAnnouncement, 0x526D, kBroadcast, "announcement", "サーバーのお知らせ")             \
  OPCODE(kBatchDisappear, 0x5335, kWatching, "batch disappear", "いくつか視界から消えた")

enum ReceivedOpcode : uint32_t {
#define FENWATCH_OPCODE_NAME(name, value, ...) name = value,
  FENWATCH_RECEIVED_OPCODES(FENWATCH_OPCODE_NAME)
#undef FENWATCH_OPCODE_NAME
};

inline constexpr uint32_t kReceivedOpcodes[] = {
#define FENWATCH_OPCODE_VALUE(name, value, ...) name,
    FENWATCH_RECEIVED_OPCODES(FENWATCH_OPCODE_VALUE)
#undef FENWATCH_OPCODE_VALUE
};

// The note of an appearance's step when the entity is no monster and its name
// is written as '*' in the capture.
inline constexpr const char* kMaskedAppearNote = "視界に入った (モンスターではないので名前は *)";

// Sent opcodes that stop watching: the client leaves the game world.
#define FENWATCH_SENT_OPCODES(OPCODE)       \
  OPCODE(kLeaveWorldA, 0x4E24, "leave world") \
  OPCODE(kLeaveWorldB, 0x4E32, "leave world")

enum SentOpcode : uint32_t {
#define FENWATCH_OPCODE_NAME(name, value, ...) name = value,
  FENWATCH_SENT_OPCODES(FENWATCH_OPCODE_NAME)
#undef FENWATCH_OPCODE_NAME
};

inline constexpr uint32_t kSentOpcodes[] = {
#define FENWATCH_OPCODE_VALUE(name, value, ...) name,
    FENWATCH_SENT_OPCODES(FENWATCH_OPCODE_VALUE)
#undef FENWATCH_OPCODE_VALUE
};

// The note of a sent step in a capture.
inline constexpr const char* kLeaveWorldNote = "ゲーム世界を出る";

// Every opcode position tracking reacts to, with its name and what people call
// it: the one list from which both the names (enum PositionOpcode) and
// kPositionOpcodes are made.
// Routing sends no other opcode to position tracking, so a new position handler
// needs its opcode in this list.
#define FENWATCH_POSITION_OPCODES(OPCODE)                                                                  \
  /* Recognised in both modes, each with its own id test. */                                               \
  OPCODE(kPositionReport, 0x6597, "position report")       /* own position by element 0; no header test */ \
  OPCODE(kWarp, 0x7021, "warp")                            /* own character placed at float coordinates */ \
  OPCODE(kAnchorStart, 0xA8B3, "anchor start")             /* the player is anchored to another entity */  \
  OPCODE(kAnchorEnd, 0xA8B6, "anchor end")                 /* the player leaves the anchor */              \
  OPCODE(kControlledEntity, 0x1FBD4, "controlled entity")  /* which entity the player controls */          \
  /* Anchored: offsets from the anchor entity. */                                                          \
  OPCODE(kAnchorOffsetFloat, 0xA8C4, "anchor offset float")                                                \
  OPCODE(kAnchorOffsetInt, 0xA8C6, "anchor offset int")                                                    \
  OPCODE(kAnchorOffsetWide, 0xA8CE, "anchor offset wide")                                                  \
  /* Anchored: base from the player's own packets. */                                                      \
  OPCODE(kAnchorBaseA, 0x65B2, "anchor base")                                                              \
  OPCODE(kAnchorBaseB, 0x65B4, "anchor base")                                                              \
  OPCODE(kAnchorBaseC, 0x65B5, "anchor base")                                                              \
  OPCODE(kAnchorBaseD, 0x65B6, "anchor base")                                                              \
  /* Not anchored: movement of the controlled entity. */                                                   \
  OPCODE(kMoveA, 0x6591, "move")                                                                           \
  OPCODE(kMoveB, 0x6593, "move")                                                                           \
  OPCODE(kMoveC, 0x659A, "move")                                                                           \
  OPCODE(kMoveD, 0x659B, "move")                                                                           \
  OPCODE(kMoveFlagged, 0x6594, "move flagged")                                                             \
  OPCODE(kMoveConfirmed, 0x6599, "move confirmed")                                                         \
  OPCODE(kMoveFloat, 0x65AB, "move float")                                                                 \
  OPCODE(kMoveFloatWide, 0x65AE, "move float wide")

enum PositionOpcode : uint32_t {
#define FENWATCH_OPCODE_NAME(name, value, ...) name = value,
  FENWATCH_POSITION_OPCODES(FENWATCH_OPCODE_NAME)
#undef FENWATCH_OPCODE_NAME
};

inline constexpr uint32_t kPositionOpcodes[] = {
#define FENWATCH_OPCODE_VALUE(name, value, ...) name,
    FENWATCH_POSITION_OPCODES(FENWATCH_OPCODE_VALUE)
#undef FENWATCH_OPCODE_VALUE
};

// The note of a position step in a capture.
inline constexpr const char* kPositionNote = "位置";

// What people call a received, sent or position opcode (the names of the rows
// above), or null for any other.
constexpr const char* OpcodeName(uint32_t opcode) {
  switch (opcode) {
#define FENWATCH_RECEIVED_CASE(name, value, gate, said, note) case value: return said;
#define FENWATCH_OPCODE_CASE(name, value, said) case value: return said;
    FENWATCH_RECEIVED_OPCODES(FENWATCH_RECEIVED_CASE)
    FENWATCH_SENT_OPCODES(FENWATCH_OPCODE_CASE)
    FENWATCH_POSITION_OPCODES(FENWATCH_OPCODE_CASE)
#undef FENWATCH_RECEIVED_CASE
#undef FENWATCH_OPCODE_CASE
    default: break;
  }
  return nullptr;
}

// The note of an opcode's step in a capture: its row's note, or null for an
// opcode of no row.
constexpr const char* CaptureNote(uint32_t opcode) {
  switch (opcode) {
#define FENWATCH_RECEIVED_CASE(name, value, gate, said, note) case value: return note;
#define FENWATCH_SENT_CASE(name, value, said) case value: return kLeaveWorldNote;
#define FENWATCH_POSITION_CASE(name, value, said) case value: return kPositionNote;
    FENWATCH_RECEIVED_OPCODES(FENWATCH_RECEIVED_CASE)
    FENWATCH_SENT_OPCODES(FENWATCH_SENT_CASE)
    FENWATCH_POSITION_OPCODES(FENWATCH_POSITION_CASE)
#undef FENWATCH_RECEIVED_CASE
#undef FENWATCH_SENT_CASE
#undef FENWATCH_POSITION_CASE
    default: break;
  }
  return nullptr;
}

// The packets the module injects.
enum InjectedOpcode : uint32_t {
  kChatOpcode = 0x5273,   // a chat line
  kMarkOpcode = 0xA906,   // a minimap mark added or removed
  kLightOpcode = 0x9090,  // one light column
};

}  // namespace protocol
