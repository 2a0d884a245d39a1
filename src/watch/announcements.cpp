// Server announcements about bosses: recognised by the shape of their text and
// shown (and mostly logged) as they are.
#include "codec/codec.h"
#include "feedback/feedback.h"
#include "protocol/elements.h"
#include "rules/boss_match.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace watch {

namespace {

constexpr auto& kLayout = protocol::kAnnouncementLayout;
using protocol::kFledLoggedLength;

bool NamesBoss(const char16_t* text, int32_t length) {
  return rules::MatchBossNews(&BossNameSources, text, length).name.matched;
}

}  // namespace

void HandleAnnouncement(const uint8_t* packet, int32_t length) {
  codec::ScopedDecode frame(packet, length, codec::kAllElements);
  codec::TextRef text{};
  if (!codec::StringValue(frame.At(kLayout.text.index), text)) return;
  // The kind is the low 8 bits of whatever number stands there; a String, a Bin
  // or an empty record holds no kind, and the announcement is ignored.
  const uint8_t kind = codec::ByteValue(frame.NumberAt(kLayout.kind.index));
  const int32_t units = static_cast<int32_t>(text.length - 1);

  feedback::NoticeLog log = feedback::NoticeLog::kAlsoLogged;
  if (kind == protocol::kKindBossNews) {
    if (!NamesBoss(text.text, units)) return;
  } else if (kind == protocol::kKindBossFled && session::CurrentSettings().giantBoss != 0) {
    if (!rules::IsFledText(text.text, units)) return;
    if (units != kFledLoggedLength) log = feedback::NoticeLog::kChatOnly;
  } else {
    return;
  }
  feedback::PostNotice(text.text, units, log);
}

}  // namespace watch
