// Bosses coming into view and leaving it: notices, the tracked list, minimap marks
// and light columns.
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "feedback/feedback.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace watch {

namespace {

// Elements of an appearance packet that are read; later ones are never decoded.
enum AppearElement : uint32_t {
  kAppearId = 0,      // Long: EntityId
  kAppearName = 2,    // String: name
  kAppearRace = 5,    // Int: race id
  kAppearFlags = 10,  // Byte: bit 0x08 = the entity has just appeared
  kAppearRegion = 16, // Int: region
  kAppearX = 17,      // Int
  kAppearY = 18,      // Int
};
constexpr uint32_t kAppearCap = 19;
constexpr uint8_t kJustAppearedFlag = 0x08;

// Batch disappearance: a triple Short 16, Long id, Byte kind names one entity.
constexpr uint16_t kBatchTripleMark = 16;

// Disappearance kinds.
constexpr uint8_t kKindOutOfSight = 0;  // left the view; the mark stays
constexpr uint8_t kKindVanished = 1;    // gone from the world; logged

constexpr char16_t kAppearedText[] = u"%sが出現しました。";
constexpr char16_t kFoundText[] = u"%sを発見しました。";
constexpr char16_t kVanishedText[] = u"%sが消滅しました。";
constexpr char16_t kLostText[] = u"%sを見失いました。";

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

bool IsMonsterId(uint64_t id) { return (codec::HighHalf(id) & 0xFFFFFF00u) == 0x10F000u; }

// HandleEntityAppear stops at element 0 unless it finds a monster's id there (as
// a Long), and an element 0 that is missing or cut off stops it too.
bool FindUnusedName(const uint8_t* packet, int32_t length, int32_t& offset, int32_t& size) {
  codec::ElementBytes id{};
  if (codec::FindElementBytes(packet, length, kAppearId, id) &&
      id.type == codec::ElementType::kLong && IsMonsterId(codec::ReadBe64(packet + id.offset))) {
    return false;
  }
  codec::ElementBytes name{};
  if (!codec::FindElementBytes(packet, length, kAppearName, name) ||
      name.type != codec::ElementType::kString) {
    return false;
  }
  offset = name.offset;
  size = name.size;
  return true;
}

// The host may call back into the module from inside each injection; such calls
// wait until this packet is done (entry_points.cpp), so the decoded packet and the
// tracked list stay as they are while a handler calls out. The handlers still take
// what they need from them before each call out: a copy, not a pointer.

void HandleEntityAppear(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, kAppearCap);
  uint64_t id = 0;
  if (!ReadId(frame.At(kAppearId), id) || !IsMonsterId(id)) return;
  // A String or Bin where a number belongs carries an address, not a race, a
  // region or flags: such an entity is not taken for a boss.
  const codec::PacketElement& race = frame.At(kAppearRace);
  if (codec::HoldsBuffer(race) || !IsBossRace(codec::SignedIntValue(race))) return;

  codec::TextRef name{};
  if (!codec::StringValue(frame.At(kAppearName), name)) return;  // no name, no boss
  const codec::PacketElement& regionElement = frame.At(kAppearRegion);
  const codec::PacketElement& flagsElement = frame.At(kAppearFlags);
  if (codec::HoldsBuffer(regionElement) || codec::HoldsBuffer(flagsElement)) return;
  const int32_t region = codec::SignedIntValue(regionElement);
  const uint8_t flags = codec::ByteValue(flagsElement);

  std::vector<char16_t> trackedName(name.text, name.text + name.length);
  PostNameNotice((flags & kJustAppearedFlag) != 0 ? kAppearedText : kFoundText, name.text,
                 name.length, feedback::NoticeLog::kChatOnly);
  AddOrUpdateTrackedBoss(id, std::move(trackedName), region);

  const session::Settings& settings = session::CurrentSettings();
  const bool lights = session::LightsEnabled();
  if (settings.mark == 0 && !lights) return;
  const codec::PacketElement& xElement = frame.At(kAppearX);
  const codec::PacketElement& yElement = frame.At(kAppearY);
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
  if (!ReadId(frame.At(0), id) || !IsMonsterId(id)) return;
  uint8_t kind = 0;
  if (ReadKind(frame.At(1), kind)) ReportBossGone(kind, id);
}

void HandleEntityBatchDisappear(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  const int64_t count = frame.Count();
  // Element 0 never starts a triple.
  for (int64_t i = 1; i < count - 2;) {
    const codec::PacketElement& mark = frame.At(static_cast<uint32_t>(i));
    const codec::PacketElement& idElement = frame.At(static_cast<uint32_t>(i + 1));
    uint64_t id = 0;
    if (codec::TypeOf(mark) == codec::ElementType::kShort &&
        codec::ShortValue(mark) == kBatchTripleMark && ReadId(idElement, id)) {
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
  const bool vanished = kind == kKindVanished;
  // The notice text and the region are copied out of the entry before anything
  // is handed to the host.
  char16_t notice[feedback::kNoticeCapacity];
  const int written =
      feedback::FormatNotice(notice, feedback::kNoticeCapacity, vanished ? kVanishedText : kLostText,
                             boss->name.data(), static_cast<uint32_t>(boss->name.size()));
  const int32_t region = boss->region;
  boss = nullptr;

  using feedback::NoticeLog;
  feedback::PostNotice(notice, written, vanished ? NoticeLog::kAlsoLogged : NoticeLog::kChatOnly);
  if (kind != kKindOutOfSight && session::CurrentSettings().mark != 0) {
    feedback::SendMarkRemove(id, region);
  }
  RemoveTrackedBoss(id);
}

}  // namespace watch
