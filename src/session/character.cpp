// Who the player is and whether boss watching is on.
#include "session/character.h"

#include <cstring>
#include <string>

#include "codec/codec.h"
#include "platform/platform.h"

namespace session {

namespace {

struct CharacterState {
  uint64_t ownId;                // own character's EntityId; 0 until first known
  char logTag[kLogTagCapacity];  // "(name@server)" in ANSI; empty until first set
  bool watchActive;              // appearance packets are examined
};
CharacterState g_character{};

// The text up to its first 0 unit, at most `length` units, in the ANSI code page.
std::string ToAnsi(const char16_t* text, uint32_t length) {
  return platform::Utf16ToAnsiString(text, static_cast<int>(codec::TextUnits(text, length)));
}

}  // namespace

uint64_t OwnCharacterId() { return g_character.ownId; }
const char* LogTag() { return g_character.logTag; }
bool WatchActive() { return g_character.watchActive; }

void SetOwnCharacterId(uint64_t id) { g_character.ownId = id; }

void SetLogTag(const char16_t* name, uint32_t nameLength, const char16_t* server,
               uint32_t serverLength) {
  std::string tag = "(";
  tag += ToAnsi(name, nameLength);
  tag += '@';
  tag += ToAnsi(server, serverLength);
  tag += ')';
  size_t cut = 0;
  while (cut < tag.size()) {
    const size_t next = cut + static_cast<size_t>(platform::AnsiCharSize(
                                  static_cast<unsigned char>(tag[cut])));
    if (next > static_cast<size_t>(kLogTagCapacity - 1) || next > tag.size()) break;
    cut = next;
  }
  std::memcpy(g_character.logTag, tag.data(), cut);
  g_character.logTag[cut] = 0;
}

void StartWatching() { g_character.watchActive = true; }
void StopWatching() { g_character.watchActive = false; }

void ResetCharacterState() { g_character = CharacterState{}; }

}  // namespace session
