// The one way feedback packets reach the client: build on the caller's empty
// DecodedPacket, hand the bytes to the host, release them.
#pragma once

#include <cstdint>

#include "codec/codec.h"

namespace feedback {

void BuildAndInject(const codec::DecodedPacket& scratch, uint32_t opcode, uint64_t id,
                    const codec::PacketElement* elements, int32_t count);

}  // namespace feedback
