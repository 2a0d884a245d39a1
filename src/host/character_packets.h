// Handlers of the received packets about the player's own character.
#pragma once

#include <cstdint>

namespace host {

void HandleCharacterInfo(const uint8_t* packet, int32_t length);     // 0x0030
void HandleCharacterConfirm(const uint8_t* packet, int32_t length);  // 0x4E23
void HandleTagUpdate(const uint8_t* packet, int32_t length);         // 0x4E33

}  // namespace host
