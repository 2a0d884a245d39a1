// The road of a received packet after the export, in two of its three steps:
// the filter, which turns away at once the packets no handler could take, and
// the router, which hands a packet to at most one handler by its opcode's row
// and gate. (The step between them, the re-entry queue, is in entry_points.cpp.)
// And the one look at sent packets.
#pragma once

#include <cstdint>

namespace host {

inline constexpr int32_t kOpcodeSize = 4;

// The filter: false when no handler could take this packet, whatever the
// module's state; a few instructions for the many packets that concern nobody.
bool PassesOpcodeFilter(const uint8_t* packet, int32_t length);

// The router: one received packet that passed the filter, to at most one
// handler, by its opcode's row and gate; recorded as a step while the capture
// records.
void RouteReceived(const uint8_t* packet, int32_t length);

// The filter, then the router, without the re-entry queue: for tests that drive
// the module in-process.
inline void DispatchReceived(const uint8_t* packet, int32_t length) {
  if (PassesOpcodeFilter(packet, length)) RouteReceived(packet, length);
}

// Looks at one sent packet: only its opcode, to notice that watching stops (and
// records the two that stop it, whole, while the capture records).
void InspectSent(const uint8_t* packet, int32_t length);

}  // namespace host
