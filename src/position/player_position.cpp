// Follows the player's coordinates: the own character's position reports, the
// controlled entity's movement, and, while anchored to another entity, a base from
// the player's packets plus an offset from the anchor's.
#include "position/position.h"

#include <cmath>
#include <cstring>

#include "codec/codec.h"
#include "codec/element_reader.h"
#include "protocol/elements.h"
#include "session/character.h"
#include "session/decision_report.h"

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
using protocol::Coordinates;
constexpr auto& kReport = protocol::kPositionReportLayout;
constexpr auto& kWarpAt = protocol::kWarpLayout;
constexpr auto& kAnchor = protocol::kAnchorStartLayout;
constexpr auto& kControlled = protocol::kControlledEntityLayout;
using protocol::kAnchoredBaseAt;
using protocol::kMoveAt;
using protocol::kMoveConfirmedFlag;
using protocol::kMoveFlag;
using protocol::kMoveFloatAt;
using protocol::kMoveFloatWideAt;
using protocol::kMoveUnflaggedAt;
using protocol::kOffsetFloatAt;
using protocol::kOffsetIntAt;
using protocol::kOffsetWideAt;

using protocol::Reason;
using session::ReportDecision;

// How the player came to a place, as a tool hears it.
enum class Moved : int64_t { kReported = 0, kWarp = 1, kMove = 2, kRiding = 3 };

void ReportPlayerAt(PlayerPosition at, Moved how) {
  ReportDecision(Reason::kPlayerAt, at.x, at.y, static_cast<int64_t>(how));
}

// A double as a report's value: its bits.
int64_t Bits(double value) {
  int64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void AnchoredUpdate() {
  const AnchorState& a = g_position.anchor;
  g_position.player = {RoundPosition(a.baseX + a.offsetX), RoundPosition(a.baseY + a.offsetY)};
  ReportPlayerAt(g_position.player, Moved::kRiding);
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
template <typename Reader>
[[gnu::always_inline]] inline PlayerPosition IntsAt(Reader& f, Coordinates at) {
  return {codec::SignedIntValue(f.NumberAt(at.x)), codec::SignedIntValue(f.NumberAt(at.y))};
}
template <typename Reader>
[[gnu::always_inline]] inline Point UnsignedIntsAt(Reader& f, Coordinates at) {
  return {static_cast<double>(codec::IntValue(f.NumberAt(at.x))),
          static_cast<double>(codec::IntValue(f.NumberAt(at.y)))};
}
template <typename Reader>
[[gnu::always_inline]] inline Point FloatsAt(Reader& f, Coordinates at) {
  return {codec::FloatValue(f.NumberAt(at.x)), codec::FloatValue(f.NumberAt(at.y))};
}
template <typename Reader>
[[gnu::always_inline]] inline PlayerPosition RoundedFloatsAt(Reader& f, Coordinates at) {
  const Point p = FloatsAt(f, at);
  return {RoundPosition(p.x), RoundPosition(p.y)};
}

void SetPlayer(PlayerPosition at, Moved how) {
  g_position.player = at;
  ReportPlayerAt(at, how);
}

// The header id of a packet that has a header; false for a shorter one, which
// every position handler ignores.
[[gnu::always_inline]] inline bool HeaderId(const uint8_t* packet, int32_t length, uint64_t& id) {
  if (length < static_cast<int32_t>(codec::kHeaderSize)) return false;
  id = codec::PacketEntityId(packet);
  return true;
}

// A packet whose header id is the own character's.
[[gnu::always_inline]] inline bool FromOwnCharacter(const uint8_t* packet, int32_t length) {
  uint64_t headerId = 0;
  return HeaderId(packet, length, headerId) && headerId == session::OwnCharacterId();
}

// Movement of the controlled entity while not anchored: true when `packet` is one.
[[gnu::always_inline]] inline bool ControlledMove(const uint8_t* packet, int32_t length) {
  uint64_t headerId = 0;
  return HeaderId(packet, length, headerId) && !g_position.anchor.anchored &&
         headerId == g_position.controlledId;
}

}  // namespace

// ---- Whatever the mode, each with its own id test ----------------------------------

void HandlePositionReport(const uint8_t* packet, int32_t length) {
  if (length < static_cast<int32_t>(codec::kHeaderSize)) return;
  codec::ReadNumbers<kReport.at.y>(packet, length, codec::kAllElements, [](auto& f) {
    if (codec::LongValue(f.NumberAt(kReport.id.index)) == session::OwnCharacterId() &&
        codec::ByteValue(f.NumberAt(kReport.flag.index)) == 1) {
      SetPlayer(IntsAt(f, kReport.at), Moved::kReported);
    }
  });
}

void HandleWarp(const uint8_t* packet, int32_t length) {
  if (!FromOwnCharacter(packet, length)) return;
  codec::ReadNumbers<kWarpAt.at.y>(packet, length, codec::kAllElements, [&](auto& f) {
    if (codec::ByteValue(f.NumberAt(kWarpAt.flag.index)) == 1) SetPlayer(RoundedFloatsAt(f, kWarpAt.at), Moved::kWarp);
  });
}

void HandleAnchorStart(const uint8_t* packet, int32_t length) {
  if (!FromOwnCharacter(packet, length)) return;
  codec::ReadNumbers<kAnchor.base.y>(packet, length, codec::kAllElements, [&](auto& f) {
    if (codec::ByteValue(f.NumberAt(kAnchor.flag.index)) != 1) return;
    const uint64_t anchorId = codec::LongValue(f.NumberAt(kAnchor.anchorId.index));
    const Point base = FloatsAt(f, kAnchor.base);
    AnchorState& a = g_position.anchor;
    a.anchored = true;
    a.offsetKnown = false;
    a.anchorId = anchorId;
    a.baseX = base.x;
    a.baseY = base.y;
    ReportDecision(Reason::kRideStarted, static_cast<int64_t>(anchorId));
  });
}

void HandleAnchorEnd(const uint8_t* packet, int32_t length) {
  if (!FromOwnCharacter(packet, length)) return;
  g_position.anchor.anchored = false;
  ReportDecision(Reason::kRideEnded);
}

void HandleControlledEntity(const uint8_t* packet, int32_t length) {
  if (!FromOwnCharacter(packet, length)) return;
  codec::ReadNumbers<kControlled.id.index>(packet, length, codec::kAllElements, [&](auto& f) {
    g_position.controlledId = codec::LongValue(f.NumberAt(kControlled.id.index));
  });
  ReportDecision(Reason::kControlling, static_cast<int64_t>(g_position.controlledId));
}

// ---- Anchored: offsets from the anchor entity, base from the player's packets ------

void HandleAnchorOffset(const uint8_t* packet, int32_t length) {
  AnchorState& a = g_position.anchor;
  uint64_t headerId = 0;
  if (!HeaderId(packet, length, headerId) || !a.anchored || headerId != a.anchorId) return;
  const uint32_t opcode = codec::PacketOpcode(packet);
  Point offset{};
  codec::ReadNumbers<kOffsetWideAt.y>(packet, length, codec::kAllElements, [&](auto& f) {
    // Unsigned: an Int with its top bit set is a large positive offset.
    offset = opcode == PositionOpcode::kAnchorOffsetInt     ? UnsignedIntsAt(f, kOffsetIntAt)
             : opcode == PositionOpcode::kAnchorOffsetFloat ? FloatsAt(f, kOffsetFloatAt)
                                                            : FloatsAt(f, kOffsetWideAt);
  });
  a.offsetKnown = true;
  a.offsetX = offset.x;
  a.offsetY = offset.y;
  ReportDecision(Reason::kRideOffset, Bits(offset.x), Bits(offset.y), static_cast<int64_t>(a.anchorId));
  AnchoredUpdate();
}

void HandleAnchorBase(const uint8_t* packet, int32_t length) {
  AnchorState& a = g_position.anchor;
  uint64_t headerId = 0;
  if (!HeaderId(packet, length, headerId) || !a.anchored || headerId != session::OwnCharacterId()) return;
  PlayerPosition base{};
  codec::ReadNumbers<kAnchoredBaseAt.y>(packet, length, codec::kAllElements,
                                        [&](auto& f) { base = IntsAt(f, kAnchoredBaseAt); });
  a.baseX = base.x;
  a.baseY = base.y;
  ReportDecision(Reason::kRideBase, base.x, base.y, a.offsetKnown ? 1 : 0);
  if (a.offsetKnown) AnchoredUpdate();
}

// ---- Not anchored: movement of the controlled entity --------------------------------

void HandleMove(const uint8_t* packet, int32_t length) {
  if (!ControlledMove(packet, length)) return;
  codec::ReadNumbers<kMoveAt.y>(packet, length, codec::kAllElements,
                                [&](auto& f) { SetPlayer(IntsAt(f, kMoveAt), Moved::kMove); });
}

void HandleMoveFlagged(const uint8_t* packet, int32_t length) {
  if (!ControlledMove(packet, length)) return;
  codec::ReadNumbers<kMoveAt.y>(packet, length, codec::kAllElements, [&](auto& f) {
    SetPlayer(IntsAt(f, codec::ByteValue(f.NumberAt(kMoveFlag.index)) != 0 ? kMoveAt : kMoveUnflaggedAt),
              Moved::kMove);
  });
}

void HandleMoveConfirmed(const uint8_t* packet, int32_t length) {
  if (!ControlledMove(packet, length)) return;
  codec::ReadNumbers<kMoveAt.y>(packet, length, codec::kAllElements, [&](auto& f) {
    if (codec::ByteValue(f.NumberAt(kMoveConfirmedFlag.index)) == 1) SetPlayer(IntsAt(f, kMoveAt), Moved::kMove);
  });
}

void HandleMoveFloat(const uint8_t* packet, int32_t length) {
  if (!ControlledMove(packet, length)) return;
  codec::ReadNumbers<kMoveFloatAt.y>(packet, length, codec::kAllElements,
                                     [&](auto& f) { SetPlayer(RoundedFloatsAt(f, kMoveFloatAt), Moved::kMove); });
}

void HandleMoveFloatWide(const uint8_t* packet, int32_t length) {
  if (!ControlledMove(packet, length)) return;
  codec::ReadNumbers<kMoveFloatWideAt.y>(packet, length, codec::kAllElements, [&](auto& f) {
    SetPlayer(RoundedFloatsAt(f, kMoveFloatWideAt), Moved::kMove);
  });
}

PlayerPosition CurrentPlayerPosition() { return g_position.player; }

int32_t RoundPosition(double value) {
  const double shifted = value + 0.5;
  if (std::isnan(shifted)) return 0;
  if (shifted >= 2147483648.0) return INT32_MAX;
  if (shifted <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(shifted);  // truncates toward zero
}

void ResetPosition() { g_position = PositionState{}; }

}  // namespace position
