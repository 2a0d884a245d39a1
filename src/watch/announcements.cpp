// Server announcements about bosses: recognised by the shape of their text and
// shown (and mostly logged) as they are.
#include <cstring>

#include "codec/codec.h"
#include "feedback/feedback.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace watch {

namespace {

// Elements of an announcement.
enum AnnouncementElement : uint32_t {
  kAnnouncementKind = 0,  // a number; its low 8 bits are the kind
  kAnnouncementText = 1,  // String: the text as the server shows it
};

// Announcement kinds.
constexpr uint8_t kKindBossNews = 1;  // appeared / defeated / reported
constexpr uint8_t kKindBossFled = 4;  // a boss has fled

// A kind 1 text names a boss when it ends with `ending` and a catalogue name ends
// `gap` units before the end of the text.
struct EndingTest {
  int32_t minimumLength;  // shorter texts stop the testing
  const char16_t* ending;
  int32_t endingLength;
  int32_t gap;
};
constexpr EndingTest kEndingTests[] = {
    {8, u"現れた！", 4, 5},               // "<name>?現れた！"
    {17, u"倒しました！", 6, 7},          // "...<name>?倒しました！"
    {27, u"知らせてくれました。", 10, 17},  // "...<name>???????知らせてくれました。"
};

constexpr char16_t kFledStart[] = u"逃げ";
constexpr int32_t kFledStartLength = 2;
constexpr int32_t kFledLoggedLength = 4;  // only the short form is logged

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
  if (!codec::StringValue(frame.At(kAnnouncementText), text)) return;
  // The kind is the low 8 bits of whatever number stands there; a String, a Bin
  // or an empty record holds no kind, and the announcement is ignored.
  const uint8_t kind = codec::ByteValue(frame.NumberAt(kAnnouncementKind));
  const int32_t units = static_cast<int32_t>(text.length - 1);

  feedback::NoticeLog log = feedback::NoticeLog::kAlsoLogged;
  if (kind == kKindBossNews) {
    if (!NamesBoss(text.text, units)) return;
  } else if (kind == kKindBossFled && session::CurrentSettings().giantBoss != 0) {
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
