// The opcodes of the game protocol that the module knows: those it reads from
// the client's received traffic, the two sent ones it watches, the movement
// opcodes of position tracking, and those of the packets it injects.
//
// Data only, and nothing of the module: the module's rooms and fenwatch-replay
// both take their opcodes from here.
#pragma once

#include <cstdint>

namespace protocol {

// Received opcodes with a handler of their own. Any other opcode goes to
// position tracking, and only while light columns are on.
enum ReceivedOpcode : uint32_t {
  kEntityAppearOld = 0x0000,   // an entity comes into view (older form)
  kSettingsReload = 0x001F,    // the client has started: read settings
  kCharacterInfo = 0x0030,     // own character id and names
  kCharacterConfirm = 0x4E23,  // own character confirmed: start watching
  kTagUpdate = 0x4E33,         // new names, or start watching
  kEntityAppear = 0x520C,      // an entity comes into view
  kEntityDisappear = 0x520D,   // an entity leaves the view
  kAnnouncement = 0x526D,      // a server-wide announcement
  kBatchDisappear = 0x5335,    // several entities leave the view
};

inline constexpr uint32_t kReceivedOpcodes[] = {
    kEntityAppearOld, kSettingsReload, kCharacterInfo,  kCharacterConfirm, kTagUpdate,
    kEntityAppear,    kEntityDisappear, kAnnouncement,  kBatchDisappear,
};

// Sent opcodes that stop watching: the client leaves the game world.
enum SentOpcode : uint32_t {
  kLeaveWorldA = 0x4E24,
  kLeaveWorldB = 0x4E32,
};

// Every opcode position tracking reacts to, with its name: the one list from
// which both the names (enum PositionOpcode) and kPositionOpcodes are made.
// Routing sends no other opcode to position tracking, so a new position handler
// needs its opcode in this list.
#define FENWATCH_POSITION_OPCODES(OPCODE)                                          \
  /* Recognised in both modes, each with its own id test. */                      \
  OPCODE(kPositionReport, 0x6597)   /* own position by element 0; no header test */ \
  OPCODE(kWarp, 0x7021)             /* own character placed at float coordinates */ \
  OPCODE(kAnchorStart, 0xA8B3)      /* the player is anchored to another entity */  \
  OPCODE(kAnchorEnd, 0xA8B6)        /* the player leaves the anchor */              \
  OPCODE(kControlledEntity, 0x1FBD4) /* which entity the player controls */         \
  /* Anchored: offsets from the anchor entity. */                                  \
  OPCODE(kAnchorOffsetFloat, 0xA8C4)                                               \
  OPCODE(kAnchorOffsetInt, 0xA8C6)                                                 \
  OPCODE(kAnchorOffsetWide, 0xA8CE)                                                \
  /* Anchored: base from the player's own packets. */                              \
  OPCODE(kAnchorBaseA, 0x65B2)                                                     \
  OPCODE(kAnchorBaseB, 0x65B4)                                                     \
  OPCODE(kAnchorBaseC, 0x65B5)                                                     \
  OPCODE(kAnchorBaseD, 0x65B6)                                                     \
  /* Not anchored: movement of the controlled entity. */                           \
  OPCODE(kMoveA, 0x6591)                                                           \
  OPCODE(kMoveB, 0x6593)                                                           \
  OPCODE(kMoveC, 0x659A)                                                           \
  OPCODE(kMoveD, 0x659B)                                                           \
  OPCODE(kMoveFlagged, 0x6594)                                                     \
  OPCODE(kMoveConfirmed, 0x6599)                                                   \
  OPCODE(kMoveFloat, 0x65AB)                                                       \
  OPCODE(kMoveFloatWide, 0x65AE)

enum PositionOpcode : uint32_t {
#define FENWATCH_OPCODE_NAME(name, value) name = value,
  FENWATCH_POSITION_OPCODES(FENWATCH_OPCODE_NAME)
#undef FENWATCH_OPCODE_NAME
};

inline constexpr uint32_t kPositionOpcodes[] = {
#define FENWATCH_OPCODE_VALUE(name, value) name,
    FENWATCH_POSITION_OPCODES(FENWATCH_OPCODE_VALUE)
#undef FENWATCH_OPCODE_VALUE
};

// The packets the module injects.
enum InjectedOpcode : uint32_t {
  kChatOpcode = 0x5273,   // a chat line
  kMarkOpcode = 0xA906,   // a minimap mark added or removed
  kLightOpcode = 0x9090,  // one light column
};

}  // namespace protocol
