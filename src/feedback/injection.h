// The one way feedback packets reach the client: build, hand the bytes to the
// host, release them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "codec/codec.h"

namespace feedback {

// Builds the packet from `count` elements and hands it to the host. Each call
// builds on a fresh empty DecodedPacket of its own: nothing is shared with the
// packet in hand or with another injection.
void BuildAndInject(uint32_t opcode, uint64_t id, const codec::PacketElement* elements,
                    int32_t count);

// The same for the elements of a packet laid out by `kLayout` (one of the
// injected layouts of protocol/elements.h): an array of another size does not
// compile.
template <const auto& kLayout, size_t N>
void InjectLaidOut(uint32_t opcode, uint64_t id, const codec::PacketElement (&elements)[N]) {
  static_assert(N == std::size(kLayout), "an injected packet has the elements of its layout");
  BuildAndInject(opcode, id, elements, static_cast<int32_t>(N));
}

}  // namespace feedback
