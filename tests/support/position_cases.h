// Every opcode that moves the player, each with a packet and where the player
// stands afterwards: the tests' own statement of what position tracking must get,
// kept apart from the module's list of the opcodes it routes. The unit, routing
// and page-guard tests all walk this one table.
#pragma once

#include <cstdint>
#include <vector>

#include "wire_writer.h"

namespace fenwatch_wire {

// The ids the cases use: the own character, the entity it is anchored to, and the
// entity it controls once 0x1FBD4 names one.
inline constexpr uint64_t kPositionOwnId = 0x000000010000002AULL;
inline constexpr uint64_t kAnchorId = 0x0000000300000005ULL;
inline constexpr uint64_t kMountId = 0x0000000200000007ULL;

// The state a case starts from. Each starts from a module with light columns on,
// logged in and watching as kPositionOwnId, position tracking fresh (the player
// at (0, 0), not anchored, the controlled entity id 0), then given StagePackets().
enum class PositionStage {
  kPlain,       // nothing more
  kControlled,  // the player controls kMountId
  kAnchored,    // anchored to kAnchorId: base (100, 200), offset (1, 2)
};

struct PositionCase {
  const char* name;
  PositionStage stage;
  Bytes packet;  // the packet of the opcode tested
  Bytes then;    // received after it when its effect shows only then; empty: none
  int32_t x, y;  // the player's position after `packet` (and `then`)
};

std::vector<Bytes> StagePackets(PositionStage stage);

// At least one case for each opcode that moves the player.
const std::vector<PositionCase>& PositionCases();

}  // namespace fenwatch_wire
