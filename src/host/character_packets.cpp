// The three packets about the player's own character: who it is, that it is
// confirmed (watching starts), and new names or a start of watching.
#include "host/character_packets.h"

#include "codec/codec.h"
#include "session/character.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace host {

namespace {

// Elements read from the character packets.
enum CharacterInfoElement : uint32_t {
  kInfoKind = 0,    // Byte: 1 = the own character
  kInfoName = 1,    // String: character name
  kInfoServer = 2,  // String: server name
  kInfoId = 9,      // Long: the own character's EntityId
};
enum CharacterConfirmElement : uint32_t {
  kConfirmKind = 0,  // Byte: 1 = confirmed
  kConfirmId = 1,    // Long: the character confirmed
};
enum TagUpdateElement : uint32_t {
  kTagKind = 0,    // Byte: 1 = new names, anything else = start watching
  kTagName = 1,    // String: character name
  kTagServer = 2,  // String: server name
};

// Sets the log tag from two String records; records that are not Strings leave
// the tag as it was.
void SetLogTagFrom(const codec::PacketElement& name, const codec::PacketElement& server) {
  codec::TextRef a{}, b{};
  if (!codec::StringValue(name, a) || !codec::StringValue(server, b)) return;
  session::SetLogTag(a.text, a.length, b.text, b.length);
}

}  // namespace

// Every number is read before anything changes: a String, a Bin or an empty
// record where a number belongs ends the handler (NumberAt) and the packet has
// no effect, so a buffer's address never becomes the own character's id.

void HandleCharacterInfo(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  if (codec::ByteValue(frame.NumberAt(kInfoKind)) != 1) return;
  session::SetOwnCharacterId(codec::LongValue(frame.NumberAt(kInfoId)));
  SetLogTagFrom(frame.At(kInfoName), frame.At(kInfoServer));
}

void HandleTagUpdate(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  if (codec::ByteValue(frame.NumberAt(kTagKind)) == 1) {
    SetLogTagFrom(frame.At(kTagName), frame.At(kTagServer));
  } else {
    session::StartWatching();  // regardless of CheckAppearance
  }
}

void HandleCharacterConfirm(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  if (codec::ByteValue(frame.NumberAt(kConfirmKind)) != 1) return;
  if (codec::LongValue(frame.NumberAt(kConfirmId)) != session::OwnCharacterId()) return;
  watch::ClearTrackedBosses();
  if (session::CurrentSettings().checkAppearance != 0) session::StartWatching();
}

}  // namespace host
