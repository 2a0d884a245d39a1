// The router's opcode filter (src/host/routing.cpp) lets a packet reach a handler
// only when its opcode is in the filter's lists. This walks every opcode position
// tracking reacts to, through RecvHook, and checks that each still has its effect,
// so an opcode missing from the router's list fails here.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "codec/codec.h"
#include "native_module.h"
#include "position/position.h"

using codec::PacketElement;

namespace {

constexpr uint64_t kOwn = fenwatch_bench::kOwnId;
constexpr uint64_t kAnchor = 0x99;
constexpr uint64_t kMount = 0x55;

PacketElement I(int32_t v) { return codec::MakeInt(v); }
PacketElement F(float v) { return codec::MakeFloat(v); }
PacketElement B(uint8_t v) { return codec::MakeByte(v); }
PacketElement L(uint64_t v) { return codec::MakeLong(v); }

void Receive(uint32_t opcode, uint64_t id, const std::vector<PacketElement>& elements) {
  const codec::DecodedPacket scratch;
  std::unique_ptr<uint8_t[]> buffer;
  const int32_t length = codec::BuildPacket(scratch, buffer, opcode, id, elements.data(),
                                            static_cast<int32_t>(elements.size()));
  fenwatch_bench::RecvHookEntry()(buffer.get(), length);
}

struct Step {
  uint32_t opcode;
  uint64_t id;
  std::vector<PacketElement> elements;
  int32_t x, y;  // the player's position after the step
};

void Walk(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << step.opcode);
    Receive(step.opcode, step.id, step.elements);
    const position::PlayerPosition at = position::CurrentPlayerPosition();
    EXPECT_EQ(at.x, step.x);
    EXPECT_EQ(at.y, step.y);
  }
}

}  // namespace

TEST(RoutingFilter, EveryPositionOpcodeReachesPositionTracking) {
  fenwatch_bench::PrepareModule(true);
  // Not anchored; the controlled entity is id 0 until 0x1FBD4 names another.
  Walk({
      {0x6597, 0, {L(kOwn), B(1), I(0), I(10), I(20)}, 10, 20},
      {0x7021, kOwn, {B(1), F(30.0f), F(40.0f)}, 30, 40},
      {0x6591, 0, {I(0), I(0), I(1), I(2)}, 1, 2},
      {0x6593, 0, {I(0), I(0), I(3), I(4)}, 3, 4},
      {0x659A, 0, {I(0), I(0), I(5), I(6)}, 5, 6},
      {0x659B, 0, {I(0), I(0), I(7), I(8)}, 7, 8},
      {0x6594, 0, {B(1), I(0), I(9), I(10)}, 9, 10},
      {0x6599, 0, {B(1), I(0), I(11), I(12)}, 11, 12},
      {0x65AB, 0, {F(13.0f), F(14.0f)}, 13, 14},
      {0x65AE, 0, {F(15.0f), F(0.0f), F(16.0f)}, 15, 16},
      // The controlled entity becomes kMount: id 0 no longer moves the player.
      {0x1FBD4, kOwn, {I(0), I(0), L(kMount)}, 15, 16},
      {0x6591, 0, {I(0), I(0), I(99), I(99)}, 15, 16},
      {0x6591, kMount, {I(0), I(0), I(17), I(18)}, 17, 18},
  });
  // Anchored to kAnchor: base from the own packets, offset from the anchor's.
  Walk({
      {0xA8B3, kOwn, {L(kAnchor), B(1), F(100.0f), F(200.0f)}, 17, 18},
      {0xA8C4, kAnchor, {F(1.0f), F(2.0f)}, 101, 202},
      {0xA8C6, kAnchor, {I(3), I(4)}, 103, 204},
      {0xA8CE, kAnchor, {F(0), F(0), F(0), F(0), F(0), F(0), F(5.0f), F(0), F(6.0f)}, 105, 206},
      {0x65B2, kOwn, {I(0), I(0), I(1000), I(2000)}, 1005, 2006},
      {0x65B4, kOwn, {I(0), I(0), I(1100), I(2100)}, 1105, 2106},
      {0x65B5, kOwn, {I(0), I(0), I(1200), I(2200)}, 1205, 2206},
      {0x65B6, kOwn, {I(0), I(0), I(1300), I(2300)}, 1305, 2306},
      // Leaving the anchor: its offsets no longer move the player.
      {0xA8B6, kOwn, {}, 1305, 2306},
      {0xA8C4, kAnchor, {F(50.0f), F(50.0f)}, 1305, 2306},
  });
}

// Light columns off: position tracking gets nothing, whatever the opcode.
TEST(RoutingFilter, LightsOffRoutesNothingToPositionTracking) {
  fenwatch_bench::PrepareModule(true);
  Walk({{0x6597, 0, {L(kOwn), B(1), I(0), I(10), I(20)}, 10, 20}});
  fenwatch_bench::PrepareModule(false);  // fresh state, LightNum 0
  Walk({{0x6597, 0, {L(kOwn), B(1), I(0), I(30), I(40)}, 0, 0},
        {0x6591, 0, {I(0), I(0), I(1), I(2)}, 0, 0}});
}
