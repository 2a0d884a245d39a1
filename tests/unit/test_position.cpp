// Player position tracking: rounding, every opcode of the position table, plain
// and anchored modes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "module_harness.h"
#include "position/position.h"
#include "position_cases.h"

using namespace fenwatch_test;
using codec::PacketElement;

namespace {

// Ids for the player's own character, the entity the player gets anchored to, and the controlled
// entity that 0x1FBD4 selects; kOwn is also the id the fixture watches for.
constexpr uint64_t kOwn = 0x77;
constexpr uint64_t kAnchor = 0x99;
constexpr uint64_t kMount = 0x55;

// One-letter builders for Int, Float, Byte and Long elements keep the packet lists below short.
PacketElement I(int32_t v) { return codec::MakeInt(v); }
PacketElement F(float v) { return codec::MakeFloat(v); }
PacketElement B(uint8_t v) { return codec::MakeByte(v); }
PacketElement L(uint64_t v) { return codec::MakeLong(v); }

}  // namespace

// Rounding adds 0.5, truncates toward zero and clamps to int32. So -0.7 becomes -0.2 and then 0,
// -3.5 becomes -3.0 and then -3, and 2147483646.6 becomes 2147483647.1 and then INT32_MAX. Values
// past the int32 range and infinity saturate, and NaN gives 0.
TEST(Rounding, AddHalfThenTruncate) {
  struct Case {
    double in;
    int32_t out;
  };
  const Case cases[] = {
      {12.5, 13}, {12.49f, 12}, {-0.5, 0}, {-0.7, 0}, {-2.7, -2}, {-3.5, -3}, {0, 0},
      {3e9, std::numeric_limits<int32_t>::max()}, {-3e9, std::numeric_limits<int32_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
      {std::nan(""), 0}, {2147483646.6, 2147483647}, {-2147483648.4, -2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(position::RoundPosition(c.in), c.out);
  }
}

// Each test starts from default settings with kOwn as the watched character.
class Position : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    LoadSettings("");
    StartWatching(kOwn);
  }
  static std::pair<int32_t, int32_t> At() {
    const auto p = position::CurrentPlayerPosition();
    return {p.x, p.y};
  }
  using XY = std::pair<int32_t, int32_t>;
};

TEST_F(Position, OwnCharacterReportsInAnyMode) {
  // The header id is not kOwn, yet the report counts because the own id is read from element 0
  // with flag 1. The next two reports are ignored: one has flag 0, the other another id.
  Receive(0x6597, 12345, {L(kOwn), B(1), I(0), I(10), I(20)});  // header id not tested
  EXPECT_EQ(At(), XY(10, 20));
  Receive(0x6597, kOwn, {L(kOwn), B(0), I(0), I(11), I(21)});
  Receive(0x6597, kOwn, {L(kOwn + 1), B(1), I(0), I(12), I(22)});
  EXPECT_EQ(At(), XY(10, 20));
  // 0x7021 needs the own id in the header and flag 1. Its floats are rounded, 12.5 to 13 and -2.7
  // to -2.
  Receive(0x7021, kOwn, {B(1), F(12.5f), F(-2.7f)});
  EXPECT_EQ(At(), XY(13, -2));
  Receive(0x7021, kOwn + 1, {B(1), F(1), F(1)});
  Receive(0x7021, kOwn, {B(2), F(1), F(1)});
  EXPECT_EQ(At(), XY(13, -2));
}

// Every case of the position table, each from a fresh position.
TEST_F(Position, EveryOpcodeOfThePositionTable) {
  // The table's cases are built for their own id, so watching restarts with it.
  StartWatching(fenwatch_wire::kPositionOwnId);
  for (const fenwatch_wire::PositionCase& c : fenwatch_wire::PositionCases()) {
    SCOPED_TRACE(c.name);
    // Resetting before each case keeps one case's end position from leaking into the next.
    position::ResetPosition();
    // Staging packets set up the state a case needs, such as anchoring, before the packet under
    // test and its optional follow-up.
    for (const Bytes& packet : fenwatch_wire::StagePackets(c.stage)) Receive(packet);
    Receive(c.packet);
    if (!c.then.empty()) Receive(c.then);
    EXPECT_EQ(At(), XY(c.x, c.y));
  }
}

TEST_F(Position, ControlledEntityMoves) {
  // Before 0x1FBD4 the controlled entity is id 0.
  Receive(0x6591, 0, {I(0), I(0), I(5), I(6)});
  EXPECT_EQ(At(), XY(5, 6));
  // Element 2 of 0x1FBD4 becomes the controlled id, so the 0x6591 from id 0 that follows no longer
  // moves the player.
  Receive(0x1FBD4, kOwn, {I(0), I(0), L(kMount)});
  Receive(0x6591, 0, {I(0), I(0), I(7), I(8)});
  EXPECT_EQ(At(), XY(5, 6));

  struct Case {
    uint32_t opcode;
    std::vector<PacketElement> elements;
    XY expected;
  };
  // Beyond the position table: any set flag, a refused confirmation, rounding.
  const Case cases[] = {
      {0x6594, {B(2), I(7), I(8), I(9)}, {8, 9}},
      {0x6594, {B(0), I(7), I(8), I(9)}, {7, 8}},
      {0x6599, {B(2), I(0), I(100), I(100)}, {7, 8}},
      {0x6599, {B(1), I(0), I(10), I(11)}, {10, 11}},
      {0x65AB, {F(1.5f), F(-0.5f)}, {2, 0}},
      {0x65AE, {F(3.49f), F(99), F(4.5f)}, {3, 5}},
  };
  // Cases run in order on one position, so the refused 0x6599 keeps the (7, 8) left by the row
  // before it. 0x6594 takes elements 2 and 3 when its flag is nonzero, and elements 1 and 2 when
  // it is zero.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    Receive(c.opcode, kMount, c.elements);
    EXPECT_EQ(At(), c.expected);
  }
}

TEST_F(Position, AnchoredSequence) {
  Receive(0x6597, 0, {L(kOwn), B(1), I(0), I(1), I(2)});
  Receive(0xA8B3, kOwn, {L(kAnchor), B(0), F(100), F(200)});  // element 1 = 0: nothing
  Receive(0xA8C4, kAnchor, {F(5), F(5)});                      // not anchored: ignored
  EXPECT_EQ(At(), XY(1, 2));

  Receive(0xA8B3, kOwn, {L(kAnchor), B(1), F(100), F(200)});
  EXPECT_EQ(At(), XY(1, 2));
  // The offset (10, 20) is stored, but the position waits for the anchor's own coordinates.
  Receive(0x65B2, kOwn, {I(0), I(0), I(10), I(20)});
  EXPECT_EQ(At(), XY(1, 2));  // no offset yet
  Receive(0x6591, 0, {I(0), I(0), I(500), I(500)});  // controlled movement: ignored
  EXPECT_EQ(At(), XY(1, 2));
  // Anchor (5.25, 6.75) plus offset (10, 20) rounds to (15, 27). A new offset then applies at
  // once: 35.25 and 46.75 give (35, 47).
  Receive(0xA8C4, kAnchor, {F(5.25f), F(6.75f)});
  EXPECT_EQ(At(), XY(15, 27));
  Receive(0x65B2, kOwn, {I(0), I(0), I(30), I(40)});
  EXPECT_EQ(At(), XY(35, 47));
  Receive(0x65B6, kOwn + 1, {I(0), I(0), I(0), I(0)});  // not the own id
  EXPECT_EQ(At(), XY(35, 47));
  // 0xA8CE carries the anchor's new coordinates in elements 6 and 8, here (1, 2), so the player
  // lands at (31, 42).
  Receive(0xA8CE, kAnchor, {F(0), F(0), F(0), F(0), F(0), F(0), F(1), F(0), F(2)});
  EXPECT_EQ(At(), XY(31, 42));
  Receive(0xA8C4, kAnchor + 1, {F(1000), F(1000)});  // another entity
  EXPECT_EQ(At(), XY(31, 42));

  // 0xA8B6 ends anchoring and keeps the last position; later anchor moves no longer count.
  Receive(0xA8B6, kOwn, {});
  EXPECT_EQ(At(), XY(31, 42));
  Receive(0xA8C4, kAnchor, {F(1000), F(1000)});
  EXPECT_EQ(At(), XY(31, 42));
}

TEST_F(Position, UnsignedIntOffsets) {
  Receive(0xA8B3, kOwn, {L(kAnchor), B(1), F(0), F(0)});
  // 0x65B4 sets the offset from elements 2 and 3 as signed Ints, while 0xA8C6 reads the anchor's
  // Ints as unsigned.
  Receive(0x65B4, kOwn, {I(0), I(0), I(-2147483647 - 1), I(0)});
  Receive(0xA8C6, kAnchor, {I(-1), I(7)});  // 0xFFFFFFFF as 4294967295
  EXPECT_EQ(At(), XY(2147483647, 7));  // -2147483648 + 4294967295
}

TEST_F(Position, NothingMovesWithLightsOff) {
  Receive(0x6597, 0, {L(kOwn), B(1), I(0), I(10), I(20)});
  // Turning off LightNum or CheckAppearance stops position updates, and reloading settings keeps
  // the last position.
  LoadSettings("LightNum=0\r\n");
  Receive(0x6597, 0, {L(kOwn), B(1), I(0), I(99), I(99)});
  EXPECT_EQ(At(), XY(10, 20));
  LoadSettings("CheckAppearance=0\r\n");
  Receive(0x6597, 0, {L(kOwn), B(1), I(0), I(99), I(99)});
  EXPECT_EQ(At(), XY(10, 20));
}

// A packet that lacks an element its handler reads is dropped whole, not applied in part.
TEST_F(Position, ShortPacketsChangeNothing) {
  Receive(0x6597, 0, {L(kOwn), B(1), I(0), I(10), I(20)});
  Receive(0x6597, 0, {L(kOwn), B(1), I(0), I(99)});  // element 4 missing
  Receive(0xA8B3, kOwn, {L(kAnchor), B(1), F(1)});    // element 3 missing
  Receive(0x6597, 0, {});
  EXPECT_EQ(At(), XY(10, 20));
  Receive(0xA8C4, kAnchor, {F(1), F(1)});  // the cut anchoring did not take
  EXPECT_EQ(At(), XY(10, 20));
}

TEST_F(Position, BuffersWhereNumbersBelongChangeNothing) {
  // A String where a number belongs carries a buffer's address, which differs
  // between runs and builds: the packet is ignored, as one that lacks the element.
  const PacketElement s = codec::MakeString(u"x", 2);
  struct Case {
    const char* name;
    uint32_t opcode;
    uint64_t id;
    std::vector<PacketElement> elements;
  };
  const Case cases[] = {
      {"report, x", 0x6597, 0, {L(kOwn), B(1), I(0), s, I(20)}},
      {"report, id", 0x6597, 0, {s, B(1), I(0), I(1), I(2)}},
      {"report, flag", 0x6597, 0, {L(kOwn), s, I(0), I(1), I(2)}},
      {"warp, y", 0x7021, kOwn, {B(1), F(1), s}},
      {"move, y", 0x6591, 0, {I(0), I(0), I(5), s}},
      {"flagged move, flag", 0x6594, 0, {s, I(7), I(8), I(9)}},
      {"float move, x", 0x65AB, 0, {s, F(1)}},
      {"anchoring, base", 0xA8B3, kOwn, {L(kAnchor), B(1), s, F(2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    position::ResetPosition();
    // Each case starts from (10, 20). The final 0xA8C4 moves the player only if the case's packet
    // anchored it, so any change means a buffer was read as a number.
    Receive(0x6597, 0, {L(kOwn), B(1), I(0), I(10), I(20)});
    Receive(c.opcode, c.id, c.elements);
    Receive(0xA8C4, kAnchor, {F(1), F(1)});  // moves the player only if anchored
    EXPECT_EQ(At(), XY(10, 20));
  }
}
