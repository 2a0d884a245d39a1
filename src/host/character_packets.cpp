// The three packets about the player's own character: who it is, that it is
// confirmed (watching starts), and new names or a start of watching.
#include "host/character_packets.h"

#include "codec/codec.h"
#include "protocol/elements.h"
#include "session/character.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace host {

namespace {

constexpr auto& kInfo = protocol::kCharacterInfoLayout;
constexpr auto& kConfirm = protocol::kCharacterConfirmLayout;
constexpr auto& kTag = protocol::kTagUpdateLayout;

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
  if (codec::ByteValue(frame.NumberAt(kInfo.kind.index)) != kInfo.ownKind) return;
  session::SetOwnCharacterId(codec::LongValue(frame.NumberAt(kInfo.id.index)));
  SetLogTagFrom(frame.At(kInfo.name.index), frame.At(kInfo.server.index));
}

void HandleTagUpdate(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  if (codec::ByteValue(frame.NumberAt(kTag.kind.index)) == kTag.namesKind) {
    SetLogTagFrom(frame.At(kTag.name.index), frame.At(kTag.server.index));
  } else {
    session::StartWatching();  // regardless of CheckAppearance
  }
}

void HandleCharacterConfirm(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  if (codec::ByteValue(frame.NumberAt(kConfirm.kind.index)) != kConfirm.confirmedKind) return;
  if (codec::LongValue(frame.NumberAt(kConfirm.id.index)) != session::OwnCharacterId()) return;
  watch::ClearTrackedBosses();
  if (session::CurrentSettings().checkAppearance != 0) session::StartWatching();
}

}  // namespace host
