// Bosses coming into view and leaving it: notices, the tracked list, minimap marks
// and light columns.
#include "codec/codec.h"
#include "feedback/feedback.h"
#include "host/host.h"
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

void PostNameNotice(const char16_t* format, const char16_t* name, uint32_t nameLength,
                    bool logFlag) {
  char16_t notice[feedback::kNoticeCapacity];
  const int written =
      feedback::FormatNotice(notice, feedback::kNoticeCapacity, format, name, nameLength);
  feedback::PostNotice(notice, written, logFlag);
}

}  // namespace

bool IsMonsterId(uint64_t id) { return (codec::HighHalf(id) & 0xFFFFFF00u) == 0x10F000u; }

void HandleEntityAppear(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, kAppearCap);
  uint64_t id = 0;
  if (!ReadId(frame.At(kAppearId), id) || !IsMonsterId(id)) return;
  if (!IsBossRace(codec::SignedIntValue(frame.At(kAppearRace)))) return;

  codec::TextRef name{};
  if (!codec::StringValue(frame.At(kAppearName), name)) return;  // no name, no boss
  const int32_t region = codec::SignedIntValue(frame.At(kAppearRegion));
  const uint8_t flags = codec::ByteValue(frame.At(kAppearFlags));

  PostNameNotice((flags & kJustAppearedFlag) != 0 ? kAppearedText : kFoundText, name.text,
                 name.length, false);
  AddOrUpdateTrackedBoss(id, name.text, name.length, region);

  const host::Settings& settings = host::CurrentSettings();
  const bool lights = host::LightsEnabled();
  if (settings.mark == 0 && !lights) return;
  const int32_t x = codec::SignedIntValue(frame.At(kAppearX));
  const int32_t y = codec::SignedIntValue(frame.At(kAppearY));
  if (settings.mark != 0) feedback::SendMarkAdd(id, region, x, y);
  if (lights) feedback::SendLightColumns(region, x, y);
}

void HandleEntityDisappear(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  uint64_t id = 0;
  if (!ReadId(frame.At(0), id) || !IsMonsterId(id)) return;
  ReportBossGone(codec::ByteValue(frame.At(1)), id);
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
      if (IsMonsterId(id)) {
        ReportBossGone(codec::ByteValue(frame.At(static_cast<uint32_t>(i + 2))), id);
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
  PostNameNotice(vanished ? kVanishedText : kLostText, boss->name.data(),
                 static_cast<uint32_t>(boss->name.size()), vanished);
  if (kind != kKindOutOfSight && host::CurrentSettings().mark != 0) {
    feedback::SendMarkRemove(id, boss->region);
  }
  RemoveTrackedBoss(id);
}

}  // namespace watch
