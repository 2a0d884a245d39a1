// Server announcements about bosses: recognised by the shape of their text and
// shown (and mostly logged) as they are.
#include <cstring>

#include "codec/codec.h"
#include "feedback/feedback.h"
#include "protocol/elements.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace watch {

namespace {

constexpr auto& kLayout = protocol::kAnnouncementLayout;
using protocol::EndingTest;
using protocol::kEndingTests;
using protocol::kFledLoggedLength;
using protocol::kFledStart;
using protocol::kFledStartLength;

bool EndsWith(const char16_t* text, int32_t length, const char16_t* ending, int32_t endingLength) {
  return length >= endingLength &&
         std::memcmp(text + length - endingLength, ending,
                     static_cast<size_t>(endingLength) * sizeof(char16_t)) == 0;
}

bool NamesBoss(const char16_t* text, int32_t length) {
  for (const EndingTest& test : kEndingTests) {
    if (length < test.minimumLength) return false;
    if (EndsWith(text, length, test.ending, test.endingLength) &&
        MatchBossName(text, length, test.gap)) {
      return true;
    }
  }
  return false;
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
    if (units < kFledStartLength ||
        std::memcmp(text.text, kFledStart, kFledStartLength * sizeof(char16_t)) != 0) {
      return;
    }
    if (units != kFledLoggedLength) log = feedback::NoticeLog::kChatOnly;
  } else {
    return;
  }
  feedback::PostNotice(text.text, units, log);
}

}  // namespace watch
