// Bosses coming into view and leaving it: notices, the tracked list, minimap marks
// and light columns.
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "feedback/feedback.h"
#include "protocol/elements.h"
#include "protocol/notices.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace watch {

namespace {

// Elements of an appearance packet that are read; later ones are never decoded.
constexpr auto& kAppear = protocol::kAppearLayout;
constexpr auto& kDisappear = protocol::kDisappearLayout;
constexpr auto& kBatch = protocol::kBatchDisappearLayout;

// The element as an EntityId, when it is a Long.
bool ReadId(const codec::PacketElement& e, uint64_t& id) {
  if (codec::TypeOf(e) != codec::ElementType::kLong) return false;
  id = codec::LongValue(e);
  return true;
}

// The disappearance kind: the low 8 bits of a number. A String or Bin carries an
// address, not a kind: nothing is reported for it.
bool ReadKind(const codec::PacketElement& e, uint8_t& kind) {
  if (codec::HoldsBuffer(e)) return false;
  kind = codec::ByteValue(e);
  return true;
}

void PostNameNotice(const char16_t* format, const char16_t* name, uint32_t nameLength,
                    feedback::NoticeLog log) {
  char16_t notice[feedback::kNoticeCapacity];
  const int written =
      feedback::FormatNotice(notice, feedback::kNoticeCapacity, format, name, nameLength);
  feedback::PostNotice(notice, written, log);
}

}  // namespace

bool IsMonsterId(uint64_t id) {
  return (codec::HighHalf(id) & protocol::kMonsterIdMask) == protocol::kMonsterIdHigh;
}

// The host may call back into the module from inside each injection; such calls
// wait until this packet is done (entry_points.cpp), so the decoded packet and the
// tracked list stay as they are while a handler calls out. The handlers still take
// what they need from them before each call out: a copy, not a pointer.

void HandleEntityAppear(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, kAppear.cap);
  uint64_t id = 0;
  if (!ReadId(frame.At(kAppear.id.index), id) || !IsMonsterId(id)) return;
  // A String or Bin where a number belongs carries an address, not a race, a
  // region or flags: such an entity is not taken for a boss.
  const codec::PacketElement& race = frame.At(kAppear.race.index);
  if (codec::HoldsBuffer(race) || !IsBossRace(codec::SignedIntValue(race))) return;

  codec::TextRef name{};
  if (!codec::StringValue(frame.At(kAppear.name.index), name)) return;  // no name, no boss
  const codec::PacketElement& regionElement = frame.At(kAppear.region.index);
  const codec::PacketElement& flagsElement = frame.At(kAppear.flags.index);
  if (codec::HoldsBuffer(regionElement) || codec::HoldsBuffer(flagsElement)) return;
  const int32_t region = codec::SignedIntValue(regionElement);
  const uint8_t flags = codec::ByteValue(flagsElement);

  std::vector<char16_t> trackedName(name.text, name.text + name.length);
  PostNameNotice((flags & kAppear.justAppearedFlag) != 0 ? protocol::kAppearedNotice
                                                          : protocol::kFoundNotice, name.text,
                 name.length, feedback::NoticeLog::kChatOnly);
  AddOrUpdateTrackedBoss(id, std::move(trackedName), region);

  const session::Settings& settings = session::CurrentSettings();
  const bool lights = session::LightsEnabled();
  if (settings.mark == 0 && !lights) return;
  const codec::PacketElement& xElement = frame.At(kAppear.at.x);
  const codec::PacketElement& yElement = frame.At(kAppear.at.y);
  // No position to put a mark or columns at.
  if (codec::HoldsBuffer(xElement) || codec::HoldsBuffer(yElement)) return;
  const int32_t x = codec::SignedIntValue(xElement);
  const int32_t y = codec::SignedIntValue(yElement);
  if (settings.mark != 0) feedback::SendMarkAdd(id, region, x, y);
  if (lights) feedback::SendLightColumns(region, x, y);
}

void HandleEntityDisappear(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  uint64_t id = 0;
  if (!ReadId(frame.At(kDisappear.id.index), id) || !IsMonsterId(id)) return;
  uint8_t kind = 0;
  if (ReadKind(frame.At(kDisappear.kind.index), kind)) ReportBossGone(kind, id);
}

void HandleEntityBatchDisappear(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  const int64_t count = frame.Count();
  for (int64_t i = kBatch.firstTriple; i < count - 2;) {
    const codec::PacketElement& mark = frame.At(static_cast<uint32_t>(i));
    const codec::PacketElement& idElement = frame.At(static_cast<uint32_t>(i + 1));
    uint64_t id = 0;
    if (codec::TypeOf(mark) == kBatch.markType && codec::ShortValue(mark) == kBatch.mark && ReadId(idElement, id)) {
      uint8_t kind = 0;
      if (IsMonsterId(id) && ReadKind(frame.At(static_cast<uint32_t>(i + 2)), kind)) {
        ReportBossGone(kind, id);
      }
      i += 3;
    } else {
      i += 1;
    }
  }
}

void ReportBossGone(uint8_t kind, uint64_t id) {
  const TrackedBoss* boss = FindTrackedBoss(id);
  if (boss == nullptr) return;
  const bool vanished = kind == protocol::kKindVanished;
  // The notice text and the region are copied out of the entry before anything
  // is handed to the host.
  char16_t notice[feedback::kNoticeCapacity];
  const int written =
      feedback::FormatNotice(notice, feedback::kNoticeCapacity, vanished ? protocol::kVanishedNotice : protocol::kLostNotice,
                             boss->name.data(), static_cast<uint32_t>(boss->name.size()));
  const int32_t region = boss->region;
  boss = nullptr;

  using feedback::NoticeLog;
  feedback::PostNotice(notice, written, vanished ? NoticeLog::kAlsoLogged : NoticeLog::kChatOnly);
  if (kind != protocol::kKindOutOfSight && session::CurrentSettings().mark != 0) {
    feedback::SendMarkRemove(id, region);
  }
  RemoveTrackedBoss(id);
}

}  // namespace watch
