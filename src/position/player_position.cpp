// Follows the player's coordinates: the own character's position reports, the
// controlled entity's movement, and, while anchored to another entity, a base from
// the player's packets plus an offset from the anchor's.
#include "position/position.h"

#include <cmath>

#include "codec/codec.h"
#include "session/character.h"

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

// Where each packet keeps what is read: element indices. A coordinate pair is
// the indices of x and y.
struct Coordinates {
  uint32_t x;
  uint32_t y;
};
// Position report: the own character's id, a flag that must be 1, then x and y.
constexpr uint32_t kReportId = 0;
constexpr uint32_t kReportFlag = 1;
constexpr Coordinates kReportAt{3, 4};
// Warp: a flag that must be 1, then float x and y.
constexpr uint32_t kWarpFlag = 0;
constexpr Coordinates kWarpAt{1, 2};
// Anchor start: the anchor's id, a flag that must be 1, then the float base.
constexpr uint32_t kAnchorId = 0;
constexpr uint32_t kAnchorFlag = 1;
constexpr Coordinates kAnchorBaseAt{2, 3};
// Controlled entity: its id.
constexpr uint32_t kControlledId = 2;
// Anchor offsets: floats, unsigned ints, or floats further on.
constexpr Coordinates kOffsetFloatAt{0, 1};
constexpr Coordinates kOffsetIntAt{0, 1};
constexpr Coordinates kOffsetWideAt{6, 8};
// Anchored base from the player's own packets: ints.
constexpr Coordinates kBaseAt{2, 3};
// Movement: ints after two elements; a flagged move has its flag first and, when
// the flag is 0, its ints one place earlier; the float forms start at element 0.
constexpr Coordinates kMoveAt{2, 3};
constexpr uint32_t kMoveFlag = 0;
constexpr Coordinates kMoveUnflaggedAt{1, 2};
constexpr uint32_t kMoveConfirmedFlag = 0;
constexpr Coordinates kMoveFloatAt{0, 1};
constexpr Coordinates kMoveFloatWideAt{0, 2};

void AnchoredUpdate() {
  const AnchorState& a = g_position.anchor;
  g_position.player = {RoundPosition(a.baseX + a.offsetX), RoundPosition(a.baseY + a.offsetY)};
}

// The pair as signed ints, as unsigned ints, as floats, and as floats rounded
// to a position. Each reads both elements before anything changes: an element
// the packet lacks, or one that holds no number (a String or Bin holds a
// buffer's address), ends the handler there (the entry points contain the
// codec's exception), and the state stays as it was. Inlined into each handler,
// as the reads they replace.
struct Point {
  double x;
  double y;
};
[[gnu::always_inline]] inline PlayerPosition IntsAt(const codec::ScopedDecode& f, Coordinates at) {
  return {codec::SignedIntValue(f.NumberAt(at.x)), codec::SignedIntValue(f.NumberAt(at.y))};
}
[[gnu::always_inline]] inline Point UnsignedIntsAt(const codec::ScopedDecode& f, Coordinates at) {
  return {static_cast<double>(codec::IntValue(f.NumberAt(at.x))),
          static_cast<double>(codec::IntValue(f.NumberAt(at.y)))};
}
[[gnu::always_inline]] inline Point FloatsAt(const codec::ScopedDecode& f, Coordinates at) {
  return {codec::FloatValue(f.NumberAt(at.x)), codec::FloatValue(f.NumberAt(at.y))};
}
[[gnu::always_inline]] inline PlayerPosition RoundedFloatsAt(const codec::ScopedDecode& f, Coordinates at) {
  const Point p = FloatsAt(f, at);
  return {RoundPosition(p.x), RoundPosition(p.y)};
}

void SetPlayer(PlayerPosition at) { g_position.player = at; }

// Opcodes that are recognised whatever the mode. Returns false for other opcodes.
bool HandleAnyMode(uint32_t opcode, uint64_t headerId, const uint8_t* packet, int32_t length) {
  const uint64_t own = session::OwnCharacterId();
  switch (opcode) {
    case kPositionReport: {
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      if (codec::LongValue(f.NumberAt(kReportId)) == own &&
          codec::ByteValue(f.NumberAt(kReportFlag)) == 1) {
        SetPlayer(IntsAt(f, kReportAt));
      }
      return true;
    }
    case kWarp: {
      if (headerId != own) return true;
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      if (codec::ByteValue(f.NumberAt(kWarpFlag)) == 1) SetPlayer(RoundedFloatsAt(f, kWarpAt));
      return true;
    }
    case kAnchorStart: {
      if (headerId != own) return true;
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      if (codec::ByteValue(f.NumberAt(kAnchorFlag)) == 1) {
        const uint64_t anchorId = codec::LongValue(f.NumberAt(kAnchorId));
        const Point base = FloatsAt(f, kAnchorBaseAt);
        AnchorState& a = g_position.anchor;
        a.anchored = true;
        a.offsetKnown = false;
        a.anchorId = anchorId;
        a.baseX = base.x;
        a.baseY = base.y;
      }
      return true;
    }
    case kAnchorEnd:
      if (headerId == own) g_position.anchor.anchored = false;
      return true;
    case kControlledEntity: {
      if (headerId != own) return true;
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      g_position.controlledId = codec::LongValue(f.NumberAt(kControlledId));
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
      // Unsigned: an Int with its top bit set is a large positive offset.
      const Point offset = opcode == kAnchorOffsetInt ? UnsignedIntsAt(f, kOffsetIntAt)
                           : opcode == kAnchorOffsetFloat ? FloatsAt(f, kOffsetFloatAt)
                                                           : FloatsAt(f, kOffsetWideAt);
      a.offsetKnown = true;
      a.offsetX = offset.x;
      a.offsetY = offset.y;
      AnchoredUpdate();
      return;
    }
    case kAnchorBaseA:
    case kAnchorBaseB:
    case kAnchorBaseC:
    case kAnchorBaseD: {
      if (headerId != session::OwnCharacterId()) return;
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      const PlayerPosition base = IntsAt(f, kBaseAt);
      a.baseX = base.x;
      a.baseY = base.y;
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
      SetPlayer(IntsAt(f, kMoveAt));
      return;
    }
    case kMoveFlagged: {
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      SetPlayer(IntsAt(f, codec::ByteValue(f.NumberAt(kMoveFlag)) != 0 ? kMoveAt : kMoveUnflaggedAt));
      return;
    }
    case kMoveConfirmed: {
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      if (codec::ByteValue(f.NumberAt(kMoveConfirmedFlag)) == 1) SetPlayer(IntsAt(f, kMoveAt));
      return;
    }
    case kMoveFloat: {
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      SetPlayer(RoundedFloatsAt(f, kMoveFloatAt));
      return;
    }
    case kMoveFloatWide: {
      codec::ScopedDecode f(packet, length, codec::kAllElements);
      SetPlayer(RoundedFloatsAt(f, kMoveFloatWideAt));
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
