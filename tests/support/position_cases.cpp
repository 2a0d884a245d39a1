// The cases of the position table, grouped by the state they need.
#include "position_cases.h"

#include <cstdint>

namespace fenwatch_wire {

namespace {

constexpr uint64_t kOwn = kPositionOwnId;
constexpr uint64_t kAnchor = kAnchorId;
constexpr uint64_t kMount = kMountId;
// The expected x when the offset 0xFFFFFFFF is added to the base of 100: the case expects
// INT32_MAX rather than a wrapped or negative value.
constexpr int32_t kIntMax = INT32_MAX;

// Each case starts from the state its Stage names. For example, "anchor base 65B2" takes base (10,
// 20) plus the staged offset (1, 2), giving (11, 22). "anchor offset, float" adds (5.25, 6.75) to
// base (100, 200) and expects 105.25 as 105 and 206.75 as 207. In "anchor offset, wide", the
// seventh and ninth floats (3 and 4) are what the expectation adds: 100+3 and 200+4. With the flag
// byte 0, "move flagged, clear" writes one int fewer before x and y than "set" does.
std::vector<PositionCase> MakeCases() {
  using Stage = PositionStage;
  return {
      // Own character, in either mode.
      {"position report", Stage::kPlain, Packet(0x6597, 0, {L(kOwn), B(1), I(0), I(10), I(20)}), {},
       10, 20},
      {"warp", Stage::kPlain, Packet(0x7021, kOwn, {B(1), F(12.5f), F(-2.7f)}), {}, 13, -2},
      {"controlled entity", Stage::kPlain, Packet(0x1FBD4, kOwn, {I(0), I(0), L(kMount)}),
       Packet(0x6591, kMount, {I(0), I(0), I(1), I(2)}), 1, 2},
      {"anchor start", Stage::kPlain, Packet(0xA8B3, kOwn, {L(kAnchor), B(1), F(100), F(200)}),
       Packet(0xA8C4, kAnchor, {F(1), F(2)}), 101, 202},
      {"anchor end", Stage::kAnchored, Packet(0xA8B6, kOwn, {}),
       Packet(0x6591, 0, {I(0), I(0), I(7), I(8)}), 7, 8},
      // Anchored: the anchor's offset plus the own base.
      {"anchor offset, float", Stage::kAnchored, Packet(0xA8C4, kAnchor, {F(5.25f), F(6.75f)}), {},
       105, 207},
      {"anchor offset, int", Stage::kAnchored, Packet(0xA8C6, kAnchor, {I(0xFFFFFFFF), I(7)}), {},
       kIntMax, 207},
      {"anchor offset, wide", Stage::kAnchored,
       Packet(0xA8CE, kAnchor, {F(0), F(0), F(0), F(0), F(0), F(0), F(3), F(0), F(4)}), {}, 103, 204},
      {"anchor base 65B2", Stage::kAnchored, Packet(0x65B2, kOwn, {I(0), I(0), I(10), I(20)}), {},
       11, 22},
      {"anchor base 65B4", Stage::kAnchored, Packet(0x65B4, kOwn, {I(0), I(0), I(11), I(21)}), {},
       12, 23},
      {"anchor base 65B5", Stage::kAnchored, Packet(0x65B5, kOwn, {I(0), I(0), I(12), I(22)}), {},
       13, 24},
      {"anchor base 65B6", Stage::kAnchored, Packet(0x65B6, kOwn, {I(0), I(0), I(13), I(23)}), {},
       14, 25},
      // The controlled entity moves.
      {"move 6591", Stage::kControlled, Packet(0x6591, kMount, {I(0), I(0), I(500), I(600)}), {},
       500, 600},
      {"move 6593", Stage::kControlled, Packet(0x6593, kMount, {I(0), I(0), I(501), I(601)}), {},
       501, 601},
      {"move 659A", Stage::kControlled, Packet(0x659A, kMount, {I(0), I(0), I(502), I(602)}), {},
       502, 602},
      {"move 659B", Stage::kControlled, Packet(0x659B, kMount, {I(0), I(0), I(503), I(603)}), {},
       503, 603},
      {"move flagged, set", Stage::kControlled,
       Packet(0x6594, kMount, {B(1), I(0), I(504), I(604)}), {}, 504, 604},
      {"move flagged, clear", Stage::kControlled, Packet(0x6594, kMount, {B(0), I(505), I(605)}), {},
       505, 605},
      {"move confirmed", Stage::kControlled, Packet(0x6599, kMount, {B(1), I(0), I(506), I(606)}), {},
       506, 606},
      {"move float", Stage::kControlled, Packet(0x65AB, kMount, {F(507.25f), F(607.75f)}), {}, 507,
       608},
      {"move float, wide", Stage::kControlled, Packet(0x65AE, kMount, {F(508.5f), F(0), F(608.5f)}),
       {}, 509, 609},
  };
}

}  // namespace

// The packets that bring a fresh module to `stage`, delivered before the case's own packet.
std::vector<Bytes> StagePackets(PositionStage stage) {
  switch (stage) {
    case PositionStage::kPlain:
      return {};
    case PositionStage::kControlled:
      // The same packet as the "controlled entity" case, after which the moves of kMountId count
      // as the player's.
      return {Packet(0x1FBD4, kOwn, {I(0), I(0), L(kMount)})};
    case PositionStage::kAnchored:
      // This gives anchor base (100, 200) and offset (1, 2). That is why the anchored cases expect
      // base plus offset, such as 100 + 5.25.
      return {Packet(0xA8B3, kOwn, {L(kAnchor), B(1), F(100), F(200)}),
              Packet(0xA8C4, kAnchor, {F(1), F(2)})};
  }
  // Reached only for a value outside the three enumerators, and then stages nothing.
  return {};
}

const std::vector<PositionCase>& PositionCases() {
  // Built once, at the first call; a function-local static is initialised thread-safely. Every
  // test then walks the same vector.
  static const std::vector<PositionCase> cases = MakeCases();
  return cases;
}

}  // namespace fenwatch_wire
