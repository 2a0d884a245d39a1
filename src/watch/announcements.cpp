// Server announcements about bosses: recognised by the shape of their text and
// shown (and mostly logged) as they are.
#include "codec/codec.h"
#include "codec/element_reader.h"
#include "feedback/feedback.h"
#include "protocol/elements.h"
#include "rules/boss_match.h"
#include "session/decision_report.h"
#include "session/settings.h"
#include "session/sound_alert.h"
#include "watch/watch.h"

namespace watch {

namespace {

constexpr auto& kLayout = protocol::kAnnouncementLayout;
using protocol::EndingTest;
using protocol::kEndingTests;
using protocol::kFledLoggedLength;
using protocol::kFledStart;
using protocol::kFledStartLength;
using rules::EndsWith;
using protocol::Reason;
using session::ReportDecision;

// kReport: a tool hears each ending tried. The game's copy reports nothing and
// tests the sink once, before the loop.
template <bool kReport>
bool NamesBossIn(const char16_t* text, int32_t length) {
  for (const EndingTest& test : kEndingTests) {
    if (length < test.minimumLength) {
      if constexpr (kReport) ReportDecision(Reason::kEndingTooShort, length, test.minimumLength);
      return false;
    }
    if (!EndsWith(text, length, test.ending, test.endingLength)) {
      if constexpr (kReport) {
        ReportDecision(Reason::kEndingDiffers, 0, 0, 0, test.ending,
                       static_cast<uint32_t>(test.endingLength));
      }
      continue;
    }
    if (MatchBossName(text, length, test.gap)) return true;
    if constexpr (kReport) {
      ReportDecision(Reason::kNoNameAt, test.gap, 0, 0, test.ending,
                     static_cast<uint32_t>(test.endingLength));
    }
  }
  return false;
}

bool NamesBoss(const char16_t* text, int32_t length) {
  if (session::DecisionsWanted()) [[unlikely]] return NamesBossIn<true>(text, length);
  return NamesBossIn<false>(text, length);
}

}  // namespace

void HandleAnnouncement(const uint8_t* packet, int32_t length) {
  codec::ElementReader frame(packet, length, codec::kAllElements, kLayout.text.index);
  codec::TextRef text{};
  if (!frame.StringAt(kLayout.text.index, text)) {
    ReportDecision(Reason::kNoText, kLayout.text.index);
    return;
  }
  // The kind is the low 8 bits of whatever number stands there; a String, a Bin
  // or an empty record holds no kind, and the announcement is ignored.
  const uint8_t kind = codec::ByteValue(frame.NumberAt(kLayout.kind.index));
  const int32_t units = static_cast<int32_t>(text.length - 1);

  feedback::NoticeLog log = feedback::NoticeLog::kAlsoLogged;
  if (kind == protocol::kKindBossNews) {
    if (!NamesBoss(text.text, units)) return;
  } else if (kind == protocol::kKindBossFled && session::CurrentSettings().giantBoss != 0) {
    if (!rules::IsFledText(text.text, units)) {
      ReportDecision(Reason::kFledNoStart, 0, 0, 0, kFledStart, kFledStartLength);
      return;
    }
    if (units != kFledLoggedLength) log = feedback::NoticeLog::kChatOnly;
    ReportDecision(Reason::kFledShown, units, log == feedback::NoticeLog::kAlsoLogged ? 1 : 0);
  } else {
    ReportDecision(kind == protocol::kKindBossFled ? Reason::kFledNeedsGiant : Reason::kKindNotExamined,
                   kind);
    return;
  }
  feedback::PostNotice(text.text, units, log);
  if (kind == protocol::kKindBossNews) session::PlayAlertSound(session::AlertSound::kNews);
}

}  // namespace watch
