// Follows the player's coordinates: the own character's position reports, the
// controlled entity's movement, and, while anchored to another entity, a base from
// the player's packets plus an offset from the anchor's.
#include <cmath>

#include "codec/codec.h"
#include "host/host.h"
#include "position/position.h"

namespace position {

namespace {

struct AnchorState {
  bool anchored;     // the position is base + offset
  bool offsetKnown;  // an offset arrived since the last anchoring
  uint64_t anchorId; // the entity whose packets carry the offset
  double baseX, baseY;      // from the player's own packets
  double offsetX, offsetY;  // from the anchor's packets
};

// Never reset after load, except by ResetPosition for tests.
struct PositionState {
  PlayerPosition player;
  AnchorState anchor;
  uint64_t controlledId;  // while not anchored, its movement moves the player
};
PositionState g_position{};

enum PositionOpcode : uint32_t {
  // Recognised in both modes, each with its own id test.
  kPositionReport = 0x6597,   // own position by element 0; header id not tested
  kWarp = 0x7021,             // own character placed at float coordinates
  kAnchorStart = 0xA8B3,      // the player is anchored to another entity
  kAnchorEnd = 0xA8B6,        // the player leaves the anchor
  kControlledEntity = 0x1FBD4,// which entity the player controls
  // Anchored: offsets from the anchor entity.
  kAnchorOffsetFloat = 0xA8C4,
  kAnchorOffsetInt = 0xA8C6,
  kAnchorOffsetWide = 0xA8CE,
  // Anchored: base from the player's own packets.
  kAnchorBaseA = 0x65B2,
  kAnchorBaseB = 0x65B4,
  kAnchorBaseC = 0x65B5,
  kAnchorBaseD = 0x65B6,
  // Not anchored: movement of the controlled entity.
  kMoveA = 0x6591,
  kMoveB = 0x6593,
  kMoveC = 0x659A,
  kMoveD = 0x659B,
  kMoveFlagged = 0x6594,
  kMoveConfirmed = 0x6599,
  kMoveFloat = 0x65AB,
  kMoveFloatWide = 0x65AE,
};

void SetPlayer(int32_t x, int32_t y) { g_position.player = PlayerPosition{x, y}; }

void AnchoredUpdate() {
  const AnchorState& a = g_position.anchor;
  SetPlayer(RoundPosition(a.baseX + a.offsetX), RoundPosition(a.baseY + a.offsetY));
}

void SetOffset(double x, double y) {
  AnchorState& a = g_position.anchor;
  a.offsetKnown = true;
  a.offsetX = x;
  a.offsetY = y;
  AnchoredUpdate();
}

int32_t IntAt(const codec::ScopedDecode& f, uint32_t i) { return codec::SignedIntValue(f.At(i)); }
double FloatAt(const codec::ScopedDecode& f, uint32_t i) { return codec::FloatValue(f.At(i)); }

// Opcodes that are recognised whatever the mode. Returns false for other opcodes.
bool HandleAnyMode(uint32_t opcode, uint64_t headerId, const uint8_t* packet, int32_t length) {
  const uint64_t own = host::OwnCharacterId();
  switch (opcode) {
    case kPositionReport: {
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      if (codec::LongValue(f.At(0)) == own && codec::ByteValue(f.At(1)) == 1) {
        SetPlayer(IntAt(f, 3), IntAt(f, 4));
      }
      return true;
    }
    case kWarp: {
      if (headerId != own) return true;
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      if (codec::ByteValue(f.At(0)) == 1) {
        SetPlayer(RoundPosition(FloatAt(f, 1)), RoundPosition(FloatAt(f, 2)));
      }
      return true;
    }
    case kAnchorStart: {
      if (headerId != own) return true;
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      if (codec::ByteValue(f.At(1)) == 1) {
        AnchorState& a = g_position.anchor;
        const uint64_t anchorId = codec::LongValue(f.At(0));
        const double baseX = FloatAt(f, 2);
        const double baseY = FloatAt(f, 3);
        a.anchored = true;
        a.offsetKnown = false;
        a.anchorId = anchorId;
        a.baseX = baseX;
        a.baseY = baseY;
      }
      return true;
    }
    case kAnchorEnd:
      if (headerId == own) g_position.anchor.anchored = false;
      return true;
    case kControlledEntity: {
      if (headerId != own) return true;
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      g_position.controlledId = codec::LongValue(f.At(2));
      return true;
    }
    default:
      return false;
  }
}

void HandleAnchored(uint32_t opcode, uint64_t headerId, const uint8_t* packet, int32_t length) {
  AnchorState& a = g_position.anchor;
  switch (opcode) {
    case kAnchorOffsetFloat:
    case kAnchorOffsetInt:
    case kAnchorOffsetWide: {
      if (headerId != a.anchorId) return;
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      if (opcode == kAnchorOffsetFloat) {
        const double x = FloatAt(f, 0);
        SetOffset(x, FloatAt(f, 1));
      } else if (opcode == kAnchorOffsetInt) {
        // Unsigned: an Int with its top bit set is a large positive offset.
        const double x = codec::IntValue(f.At(0));
        SetOffset(x, codec::IntValue(f.At(1)));
      } else {
        const double x = FloatAt(f, 6);
        SetOffset(x, FloatAt(f, 8));
      }
      return;
    }
    case kAnchorBaseA:
    case kAnchorBaseB:
    case kAnchorBaseC:
    case kAnchorBaseD: {
      if (headerId != host::OwnCharacterId()) return;
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      const double x = IntAt(f, 2);
      const double y = IntAt(f, 3);
      a.baseX = x;
      a.baseY = y;
      if (a.offsetKnown) AnchoredUpdate();
      return;
    }
    default:
      return;
  }
}

void HandleControlled(uint32_t opcode, const uint8_t* packet, int32_t length) {
  switch (opcode) {
    case kMoveA:
    case kMoveB:
    case kMoveC:
    case kMoveD: {
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      const int32_t x = IntAt(f, 2);
      SetPlayer(x, IntAt(f, 3));
      return;
    }
    case kMoveFlagged: {
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      if (codec::ByteValue(f.At(0)) != 0) {
        const int32_t x = IntAt(f, 2);
        SetPlayer(x, IntAt(f, 3));
      } else {
        const int32_t x = IntAt(f, 1);
        SetPlayer(x, IntAt(f, 2));
      }
      return;
    }
    case kMoveConfirmed: {
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      if (codec::ByteValue(f.At(0)) == 1) {
        const int32_t x = IntAt(f, 2);
        SetPlayer(x, IntAt(f, 3));
      }
      return;
    }
    case kMoveFloat: {
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      const int32_t x = RoundPosition(FloatAt(f, 0));
      SetPlayer(x, RoundPosition(FloatAt(f, 1)));
      return;
    }
    case kMoveFloatWide: {
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      const int32_t x = RoundPosition(FloatAt(f, 0));
      SetPlayer(x, RoundPosition(FloatAt(f, 2)));
      return;
    }
    default:
      return;
  }
}

}  // namespace

PlayerPosition CurrentPlayerPosition() { return g_position.player; }

int32_t RoundPosition(double value) {
  const double shifted = value + 0.5;
  if (std::isnan(shifted)) return 0;
  if (shifted >= 2147483648.0) return INT32_MAX;
  if (shifted <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(shifted);  // truncates toward zero
}

void DispatchPosition(const uint8_t* packet, int32_t length) {
  if (packet == nullptr || length < static_cast<int32_t>(codec::kHeaderSize)) return;
  const uint32_t opcode = codec::PacketOpcode(packet);
  const uint64_t headerId = codec::PacketEntityId(packet);
  if (HandleAnyMode(opcode, headerId, packet, length)) return;
  if (g_position.anchor.anchored) {
    HandleAnchored(opcode, headerId, packet, length);
  } else if (headerId == g_position.controlledId) {
    HandleControlled(opcode, packet, length);
  }
}

void ResetPosition() { g_position = PositionState{}; }

}  // namespace position
