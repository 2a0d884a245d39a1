// Who the player is (own character id, log tag) and whether boss watching is on.
#include <cstring>
#include <string>

#include "codec/codec.h"
#include "host/host.h"
#include "watch/watch.h"

namespace host {

namespace {

struct CharacterState {
  uint64_t ownId;                // own character's EntityId; 0 until first known
  char logTag[kLogTagCapacity];  // "(name@server)" in ANSI; empty until first set
  bool watchActive;              // appearance packets are examined
};
CharacterState g_character{};

// The whole text up to its terminator in the ANSI code page.
std::string ToAnsi(const codec::TextRef& text) {
  int units = 0;
  while (static_cast<uint32_t>(units) < text.length && text.text[units] != 0) ++units;
  return platform::Utf16ToAnsiString(text.text, units);
}

// Sets the tag "(first@second)" from two String records. A tag too long for the
// buffer is cut on a character boundary, never inside a double-byte character.
// Records that are not Strings leave the tag as it was.
void SetLogTag(const codec::PacketElement& first, const codec::PacketElement& second) {
  codec::TextRef a{}, b{};
  if (!codec::StringValue(first, a) || !codec::StringValue(second, b)) return;
  std::string tag = "(";
  tag += ToAnsi(a);
  tag += '@';
  tag += ToAnsi(b);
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

}  // namespace

uint64_t OwnCharacterId() { return g_character.ownId; }
const char* LogTag() { return g_character.logTag; }
bool WatchActive() { return g_character.watchActive; }
void StopWatching() { g_character.watchActive = false; }

void HandleCharacterInfo(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  if (codec::ByteValue(frame.At(0)) != 1) return;
  g_character.ownId = codec::LongValue(frame.At(9));
  SetLogTag(frame.At(1), frame.At(2));
}

void HandleTagUpdate(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  if (codec::ByteValue(frame.At(0)) == 1) {
    SetLogTag(frame.At(1), frame.At(2));
  } else {
    g_character.watchActive = true;  // regardless of CheckAppearance
  }
}

void HandleCharacterConfirm(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  if (codec::ByteValue(frame.At(0)) != 1) return;
  if (codec::LongValue(frame.At(1)) != g_character.ownId) return;
  watch::ClearTrackedBosses();
  if (CurrentSettings().checkAppearance != 0) g_character.watchActive = true;
}

void ResetCharacterState() { g_character = CharacterState{}; }

}  // namespace host
