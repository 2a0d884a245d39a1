// Routing: which handler a received packet goes to, and the one look at sent
// packets.
#pragma once

#include <cstdint>

namespace host {

inline constexpr int32_t kOpcodeSize = 4;

// Routes one received packet by opcode and gate to at most one handler.
void DispatchReceived(const uint8_t* packet, int32_t length);

// False when no handler could take this packet, whatever the module's state.
bool MayRoute(const uint8_t* packet, int32_t length);

// DispatchReceived for a packet that MayRoute let through.
void DispatchRoutable(const uint8_t* packet, int32_t length);

// Looks at one sent packet: only its opcode, to notice that watching stops.
void InspectSent(const uint8_t* packet, int32_t length);

}  // namespace host
