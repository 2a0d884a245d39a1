// The router's opcode filter (src/host/routing.cpp) lets a packet reach a handler
// only when its opcode is in the filter's lists. This sends every case of the
// position table through RecvHook, as the host does, and checks that each still
// has its effect, so an opcode missing from the router's list fails here; and
// the same packets under the opcodes of no row, which must reach no handler.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "module_harness.h"
#include "position/position.h"
#include "protocol/decisions.h"
#include "protocol/opcodes.h"
#include "session/decision_report.h"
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

  // A fresh session under `settings`, then the packets of `stage`.
  void Stage(const std::string& settings, fenwatch_wire::PositionStage stage) {
    LoadSettings(settings);
    StartWatching(fenwatch_wire::kPositionOwnId);
    position::ResetPosition();
    for (const fenwatch_wire::Bytes& packet : fenwatch_wire::StagePackets(stage)) Hook(packet);
  }

  // A fresh session under `settings`, then the case's stage, packet and follow-up.
  position::PlayerPosition Run(const std::string& settings, const PositionCase& c) {
    Stage(settings, c.stage);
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

// The filter finds an opcode's route by a hash of it: the opcodes of no row,
// those that share a slot with a row's opcode among them (about 3 in 100), are
// turned away with their packets, whatever they hold. Each position case's
// packet, under every opcode up to 0x20000 and a few high ones that is in no
// row, moves nobody and makes no report, with light columns on and watching.
namespace {
size_t g_reports = 0;
void CountReport(const protocol::DecisionReport*) { ++g_reports; }
}  // namespace

TEST_F(RoutingFilter, OpcodesOfNoRowReachNoHandler) {
  std::vector<uint32_t> opcodes;
  for (uint32_t opcode = 0; opcode <= 0x20000; ++opcode) opcodes.push_back(opcode);
  for (uint32_t high : {0x00FFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xA8B30000u, 0xFFFF6597u, 0xFFFFFFFFu}) {
    opcodes.push_back(high);
  }
  for (const PositionCase& c : fenwatch_wire::PositionCases()) {
    SCOPED_TRACE(c.name);
    Stage("", c.stage);
    const position::PlayerPosition before = position::CurrentPlayerPosition();
    session::SetDecisionSink(&CountReport);
    g_reports = 0;
    fenwatch_wire::Bytes packet = c.packet;
    size_t sent = 0;
    for (const uint32_t opcode : opcodes) {
      if (protocol::OpcodeName(opcode) != nullptr) continue;  // a row's opcode
      const uint8_t be[4] = {static_cast<uint8_t>(opcode >> 24), static_cast<uint8_t>(opcode >> 16),
                             static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(opcode)};
      std::memcpy(packet.data(), be, sizeof be);
      RecvHook(packet.data(), static_cast<int32_t>(packet.size()));
      ++sent;
    }
    session::SetDecisionSink(nullptr);
    EXPECT_GT(sent, 0x1FF00u);
    EXPECT_EQ(g_reports, 0u);
    const position::PlayerPosition after = position::CurrentPlayerPosition();
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
  }
}
