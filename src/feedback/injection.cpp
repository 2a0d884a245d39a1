// Building a feedback packet and handing it to the client.
#include "feedback/injection.h"

#include "host/host.h"

namespace feedback {

void BuildAndInject(const codec::DecodedPacket& scratch, uint32_t opcode, uint64_t id,
                    const codec::PacketElement* elements, int32_t count) {
  std::unique_ptr<uint8_t[]> packet;
  const int32_t length = codec::BuildPacket(scratch, packet, opcode, id, elements, count);
  host::InjectPacket(packet.get(), length);
}  // the host has copied what it keeps; the buffer goes here

}  // namespace feedback
