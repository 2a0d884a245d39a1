// The router's opcode filter (src/host/routing.cpp) lets a packet reach a handler
// only when its opcode is in the filter's lists. This sends every case of the
// position table through RecvHook, as the host does, and checks that each still
// has its effect, so an opcode missing from the router's list fails here.
#include <gtest/gtest.h>

#include <cstdint>

#include "module_harness.h"
#include "position/position.h"
#include "position_cases.h"
#include "wire_writer.h"

extern "C" {
int32_t FENWATCH_STDCALL RecvHook(const uint8_t* packet, int32_t length);
}

namespace {

using fenwatch_wire::PositionCase;

class RoutingFilter : public fenwatch_test::ModuleTest {
 protected:
  // Through the exported hook, from an exact-size heap copy.
  static void Hook(const fenwatch_wire::Bytes& packet) {
    const fenwatch_wire::Bytes copy = packet;
    RecvHook(copy.data(), static_cast<int32_t>(copy.size()));
  }

  // A fresh session under `settings`, then the case's stage, packet and follow-up.
  position::PlayerPosition Run(const std::string& settings, const PositionCase& c) {
    LoadSettings(settings);
    StartWatching(fenwatch_wire::kPositionOwnId);
    position::ResetPosition();
    for (const fenwatch_wire::Bytes& packet : fenwatch_wire::StagePackets(c.stage)) Hook(packet);
    Hook(c.packet);
    if (!c.then.empty()) Hook(c.then);
    return position::CurrentPlayerPosition();
  }
};

}  // namespace

TEST_F(RoutingFilter, EveryPositionOpcodeReachesPositionTracking) {
  for (const PositionCase& c : fenwatch_wire::PositionCases()) {
    SCOPED_TRACE(c.name);
    const position::PlayerPosition at = Run("", c);
    EXPECT_EQ(at.x, c.x);
    EXPECT_EQ(at.y, c.y);
  }
}

// Light columns off: position tracking gets nothing, whatever the opcode.
TEST_F(RoutingFilter, LightsOffRoutesNothingToPositionTracking) {
  for (const PositionCase& c : fenwatch_wire::PositionCases()) {
    SCOPED_TRACE(c.name);
    const position::PlayerPosition at = Run("LightNum=0\r\n", c);
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 0);
  }
}
