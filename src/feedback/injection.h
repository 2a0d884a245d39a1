// The one way feedback packets reach the client: build, hand the bytes to the
// host, release them.
#pragma once

#include <cstdint>

#include "codec/codec.h"

namespace feedback {

// Builds the packet from `count` elements and hands it to the host. Each call
// builds on a fresh empty DecodedPacket of its own: nothing is shared with the
// packet in hand or with another injection.
void BuildAndInject(uint32_t opcode, uint64_t id, const codec::PacketElement* elements,
                    int32_t count);

}  // namespace feedback
