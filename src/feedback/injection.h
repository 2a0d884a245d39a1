// The one way feedback packets reach the client.
#pragma once

#include <cstdint>

namespace feedback {

// Hands `length` bytes of a packet to the host. The bytes are the caller's, in a
// buffer of its own call: the host copies what it keeps, and nothing it does from
// inside the injection can reach them.
void Inject(const uint8_t* packet, int32_t length);

}  // namespace feedback
