// Bosses coming into view and leaving it: notices, the tracked list, minimap marks
// and light columns.
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "codec/element_reader.h"
#include "feedback/feedback.h"
#include "protocol/elements.h"
#include "protocol/notices.h"
#include "session/decision_report.h"
#include "session/settings.h"
#include "session/sound_alert.h"
#include "watch/watch.h"

namespace watch {

namespace {

// Elements of an appearance packet that are read; later ones are never looked at.
constexpr auto& kAppear = protocol::kAppearLayout;
constexpr auto& kDisappear = protocol::kDisappearLayout;
constexpr auto& kBatch = protocol::kBatchDisappearLayout;
using protocol::Reason;
using session::ReportDecision;

void PostNameNotice(const char16_t* format, const char16_t* name, uint32_t nameLength,
                    feedback::NoticeLog log) {
  char16_t notice[feedback::kNoticeCapacity];
  const int written =
      feedback::FormatNotice(notice, feedback::kNoticeCapacity, format, name, nameLength);
  feedback::PostNotice(notice, written, log);
}

NameInView NameOf(codec::ElementReader& frame) {
  codec::TextRef name{};
  if (!frame.StringAt(kAppear.name.index, name)) return {nullptr, 0};
  return {name.text, codec::TextUnits(name.text, name.length)};
}

}  // namespace

// HandleEntityAppear stops at element 0 unless it finds a monster's id there (as
// a Long), and an element 0 that is missing or cut off stops it too.
bool FindUnusedName(const uint8_t* packet, int32_t length, int32_t& offset, int32_t& size) {
  codec::ElementBytes id{};
  if (codec::FindElementBytes(packet, length, kAppear.id.index, id) &&
      id.type == codec::ElementType::kLong && IsMonsterId(codec::ReadBe64(packet + id.offset))) {
    return false;
  }
  codec::ElementBytes name{};
  if (!codec::FindElementBytes(packet, length, kAppear.name.index, name) ||
      name.type != codec::ElementType::kString) {
    return false;
  }
  offset = name.offset;
  size = name.size;
  return true;
}

// Calls out to the host follow the rule in host/entry_points.cpp.

// Numbers are read through NumberAt: a String, a Bin or an empty record where a
// number belongs holds no race, region, flags, position or kind, and ends the
// handler there as a missing element would. Elements are read where they lie,
// and only as far as the highest index asked for.

void HandleEntityAppear(const uint8_t* packet, int32_t length) {
  // Read at once as far as the race, which decides for nearly every packet; the
  // elements of a boss beyond it are read when asked for.
  codec::ElementReader frame(packet, length, kAppear.cap, kAppear.race.index);
  const uint64_t id = codec::LongValue(frame.NumberAt(kAppear.id.index));
  if (!IsMonsterId(id)) {
    ReportDecision(Reason::kNotMonster, static_cast<int64_t>(id));
    return;
  }
  const int32_t race = codec::SignedIntValue(frame.NumberAt(kAppear.race.index));
  if (!(NamesMatterInView() ? IsBossInView(race, NameOf(frame))
                            : IsBossRace(race))) {
    return;
  }

  codec::TextRef name{};
  if (!frame.StringAt(kAppear.name.index, name)) {  // no name, no boss
    ReportDecision(Reason::kNoName, kAppear.name.index);
    return;
  }
  const int32_t region = codec::SignedIntValue(frame.NumberAt(kAppear.region.index));
  const uint8_t flags = codec::ByteValue(frame.NumberAt(kAppear.flags.index));
  if (session::DecisionsWanted()) {
    ReportDecision(Reason::kBossInView, static_cast<int64_t>(id), region, flags, name.text,
                   codec::TextUnits(name.text, name.length));
  }

  std::vector<char16_t> trackedName(name.text, name.text + name.length);
  PostNameNotice((flags & kAppear.justAppearedFlag) != 0 ? protocol::kAppearedNotice
                                                          : protocol::kFoundNotice, name.text,
                 name.length, feedback::NoticeLog::kChatOnly);
  AddOrUpdateTrackedBoss(id, std::move(trackedName), region);
  // One sound for the boss, however many columns and marks follow.
  session::PlayAlertSound(session::AlertSound::kBoss);

  const session::Settings& settings = session::CurrentSettings();
  const bool lights = session::LightsEnabled();
  if (settings.mark == 0 && !lights) {
    ReportDecision(Reason::kNoMarkNoLights);
    return;
  }
  // Without a position there is nothing to put a mark or columns at; the notice
  // and the list entry stay.
  const int32_t x = codec::SignedIntValue(frame.NumberAt(kAppear.at.x));
  const int32_t y = codec::SignedIntValue(frame.NumberAt(kAppear.at.y));
  if (settings.mark != 0) feedback::SendMarkAdd(id, region, x, y);
  if (lights) feedback::SendLightColumns(region, x, y);
}

void HandleEntityDisappear(const uint8_t* packet, int32_t length) {
  codec::ReadNumbers<kDisappear.kind.index>(packet, length, codec::kAllElements, [&](auto& frame) {
    const uint64_t id = codec::LongValue(frame.NumberAt(kDisappear.id.index));
    if (!IsMonsterId(id)) {
      ReportDecision(Reason::kNotMonster, static_cast<int64_t>(id));
      return;
    }
    ReportBossGone(codec::ByteValue(frame.NumberAt(kDisappear.kind.index)), id);
  });
}

// A streaming scan: a window of three records slides over the elements, each
// element read once, so the cost follows the packet's length and nothing is held
// but the window. The records are those a decoded list would hold, so a triple
// is found exactly where a decoded list has one.
void HandleEntityBatchDisappear(const uint8_t* packet, int32_t length) {
  codec::ElementStream stream(packet, length);
  codec::PacketElement window[3];
  uint32_t have = 0;  // records in the window
  codec::PacketElement skipped;
  for (uint32_t i = 0; i < kBatch.firstTriple; ++i) {
    if (!stream.Next(skipped)) return;
  }
  for (int64_t i = kBatch.firstTriple;;) {  // index of window[0]
    while (have < 3 && stream.Next(window[have])) ++have;
    if (have < 3) return;
    const codec::PacketElement& mark = window[0];
    const codec::PacketElement& idElement = window[1];
    if (codec::TypeOf(mark) == kBatch.markType && codec::ShortValue(mark) == kBatch.mark &&
        codec::TypeOf(idElement) == kBatch.idType) {
      const uint64_t id = codec::LongValue(idElement);
      // A kind that is no number reports nothing for its triple; the scan goes on.
      const codec::PacketElement& kind = window[2];
      if (!codec::HoldsNumber(kind)) {
        if (session::DecisionsWanted()) {
          ReportDecision(Reason::kPacketCut, i + 2,
                         codec::ElementReader(packet, length, codec::kAllElements).Count(), 1);
        }
      } else if (!IsMonsterId(id)) {
        ReportDecision(Reason::kNotMonster, static_cast<int64_t>(id));
      } else {
        ReportBossGone(codec::ByteValue(kind), id);
      }
      have = 0;
      i += 3;
    } else {
      window[0] = window[1];
      window[1] = window[2];
      have = 2;
      i += 1;
    }
  }
}

void ReportBossGone(uint8_t kind, uint64_t id) {
  const TrackedBoss* boss = FindTrackedBoss(id);
  if (boss == nullptr) {
    ReportDecision(Reason::kNotTracked, static_cast<int64_t>(id));
    return;
  }
  const bool vanished = kind == protocol::kKindVanished;
  const bool removeMark = kind != protocol::kKindOutOfSight && session::CurrentSettings().mark != 0;
  if (session::DecisionsWanted()) {
    ReportDecision(Reason::kBossGone, static_cast<int64_t>(id), kind, removeMark ? 1 : 0,
                   boss->name.data(),
                   codec::TextUnits(boss->name.data(), static_cast<uint32_t>(boss->name.size())));
  }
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
  if (removeMark) feedback::SendMarkRemove(id, region);
  RemoveTrackedBoss(id);
}

}  // namespace watch
