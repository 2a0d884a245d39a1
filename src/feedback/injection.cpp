// Building a feedback packet and handing it to the client.
#include "feedback/injection.h"

#include <memory>

#include "session/host_link.h"

namespace feedback {

void BuildAndInject(uint32_t opcode, uint64_t id, const codec::PacketElement* elements,
                    int32_t count) {
  const codec::DecodedPacket scratch;
  std::unique_ptr<uint8_t[]> packet;
  const int32_t length = codec::BuildPacket(scratch, packet, opcode, id, elements, count);
  session::InjectPacket(packet.get(), length);
}  // the host has copied what it keeps; the buffer goes here

}  // namespace feedback
