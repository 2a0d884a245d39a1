// The three packets about the player's own character: who it is, that it is
// confirmed (watching starts), and new names or a start of watching.
#include "host/character_packets.h"

#include "codec/codec.h"
#include "protocol/elements.h"
#include "session/character.h"
#include "session/decision_report.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace host {

namespace {

constexpr auto& kInfo = protocol::kCharacterInfoLayout;
constexpr auto& kConfirm = protocol::kCharacterConfirmLayout;
constexpr auto& kTag = protocol::kTagUpdateLayout;
using protocol::Reason;
using session::ReportDecision;

// Sets the log tag from two String records; records that are not Strings leave
// the tag as it was.
void SetLogTagFrom(const codec::PacketElement& name, const codec::PacketElement& server) {
  codec::TextRef a{}, b{};
  if (!codec::StringValue(name, a) || !codec::StringValue(server, b)) {
    ReportDecision(Reason::kLogTagKept);
    return;
  }
  session::SetLogTag(a.text, a.length, b.text, b.length);
  if (session::DecisionsWanted()) {
    ReportDecision(Reason::kLogTagSet, 0, 0, 0, a.text, codec::TextUnits(a.text, a.length), b.text,
                   codec::TextUnits(b.text, b.length));
  }
}

}  // namespace

// Every number is read before anything changes: a String, a Bin or an empty
// record where a number belongs ends the handler (NumberAt) and the packet has
// no effect, so a buffer's address never becomes the own character's id.

void HandleCharacterInfo(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  const uint8_t kind = codec::ByteValue(frame.NumberAt(kInfo.kind.index));
  if (kind != kInfo.ownKind) {
    ReportDecision(Reason::kNotOwnCharacter, kind);
    return;
  }
  const uint64_t id = codec::LongValue(frame.NumberAt(kInfo.id.index));
  session::SetOwnCharacterId(id);
  ReportDecision(Reason::kOwnIdSet, static_cast<int64_t>(id));
  SetLogTagFrom(frame.At(kInfo.name.index), frame.At(kInfo.server.index));
}

void HandleTagUpdate(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  if (codec::ByteValue(frame.NumberAt(kTag.kind.index)) == kTag.namesKind) {
    SetLogTagFrom(frame.At(kTag.name.index), frame.At(kTag.server.index));
  } else {
    session::StartWatching();  // regardless of CheckAppearance
    ReportDecision(Reason::kWatchStarted, 0);
  }
}

void HandleCharacterConfirm(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  const uint8_t kind = codec::ByteValue(frame.NumberAt(kConfirm.kind.index));
  if (kind != kConfirm.confirmedKind) {
    ReportDecision(Reason::kNotConfirmed, kind);
    return;
  }
  const uint64_t id = codec::LongValue(frame.NumberAt(kConfirm.id.index));
  if (id != session::OwnCharacterId()) {
    ReportDecision(Reason::kOtherCharacter, static_cast<int64_t>(id),
                   static_cast<int64_t>(session::OwnCharacterId()));
    return;
  }
  ReportDecision(Reason::kTrackedCleared, static_cast<int64_t>(watch::TrackedBosses().size()));
  watch::ClearTrackedBosses();
  const int32_t checkAppearance = session::CurrentSettings().checkAppearance;
  if (checkAppearance != 0) {
    session::StartWatching();
    ReportDecision(Reason::kWatchStarted, 1);
  } else {
    ReportDecision(Reason::kWatchNotStarted, checkAppearance);
  }
  // The character is in the game world: the chat can tell what the last
  // settings reload skipped.
  watch::TellSkippedEntries();
}

}  // namespace host
