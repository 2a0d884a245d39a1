// Handing feedback packets to the client.
#include "feedback/injection.h"

#include "session/host_link.h"

namespace feedback {

void Inject(const uint8_t* packet, int32_t length) { session::InjectPacket(packet, length); }

}  // namespace feedback
