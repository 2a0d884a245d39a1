// Who the player is (own character id, log tag) and whether boss watching is on.
#pragma once

#include <cstdint>

namespace session {

inline constexpr int kLogTagCapacity = 32;  // bytes, terminator included

uint64_t OwnCharacterId();
const char* LogTag();  // "(name@server)" in ANSI, or empty
bool WatchActive();

void SetOwnCharacterId(uint64_t id);

// Sets the tag "(name@server)" from two texts of at most `nameLength` and
// `serverLength` units (each ends earlier at a 0 unit). A tag too long for the
// buffer is cut on a character boundary, never inside a double-byte character.
void SetLogTag(const char16_t* name, uint32_t nameLength, const char16_t* server,
               uint32_t serverLength);

void StartWatching();
void StopWatching();  // the client left the game world

// Back to the load-time state: no id, no tag, not watching.
void ResetCharacterState();

}  // namespace session
