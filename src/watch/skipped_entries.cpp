// The chat lines that tell the player which entries of their boss lists were
// skipped and why, once for each settings reload that skipped any.
#include <algorithm>
#include <cstdio>

#include "feedback/feedback.h"
#include "protocol/notices.h"
#include "protocol/settings_keys.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace watch {

namespace {

// The texts say "31" and "64": they follow the limits.
static_assert(protocol::kBossNameUnits == 31 && protocol::kBossListEntries == 64,
              "the skipped entries' texts name the limits");

const char16_t* WhyText(rules::EntrySkip why) {
  using rules::EntrySkip;
  switch (why) {
    case EntrySkip::kNotNumber: return protocol::kSkippedNotNumber;
    case EntrySkip::kFullWidthDigit: return protocol::kSkippedFullWidth;
    case EntrySkip::kOutOfRange: return protocol::kSkippedOutOfRange;
    case EntrySkip::kTooLong: return protocol::kSkippedTooLong;
    case EntrySkip::kControl: return protocol::kSkippedControl;
    case EntrySkip::kBrokenText: return protocol::kSkippedBroken;
    case EntrySkip::kPastLimit: return protocol::kSkippedPastLimit;
    case EntrySkip::kCutShort: return protocol::kSkippedCutShort;
    case EntrySkip::kRepeat:
    case EntrySkip::kBlank: break;
  }
  return protocol::kSkippedNotNumber;
}

// A line of at most this many units, terminator included: an entry's kept text
// and the longest key and reason fit.
constexpr int kLineCapacity = 128;

void Append(char16_t* out, int& at, const char16_t* text) {
  for (; *text != 0 && at < kLineCapacity - 1; ++text) out[at++] = *text;
  out[at] = 0;
}

void TellOne(const session::SkipToTell& skip) {
  // The key, the middle and why make the format; the entry is its "%s".
  char16_t format[kLineCapacity];
  int used = 0;
  Append(format, used, protocol::kSettingFacts[skip.key].name);
  Append(format, used, protocol::kSkippedMiddle);
  Append(format, used, WhyText(skip.why));
  Append(format, used, protocol::kSkippedEnd);

  char16_t entry[session::kSkipTextUnits + 1];
  uint32_t units = skip.units;
  std::copy(skip.text, skip.text + units, entry);
  if (skip.cut) entry[units++] = u'…';

  char16_t line[kLineCapacity];
  const int written = feedback::FormatNotice(line, kLineCapacity, format, entry, units);
  feedback::PostNotice(line, written, feedback::NoticeLog::kChatOnly);
}

}  // namespace

void TellSkippedEntries() {
  // Copied out and forgotten before the host hears of any: a reload that the
  // host causes meanwhile has its own to tell.
  session::SkipsToTell skips;
  if (!session::TakeSkipsToTell(skips)) return;
  for (uint32_t i = 0; i < skips.count; ++i) TellOne(skips.told[i]);
  if (skips.more == 0) return;

  // "%u" of kSkippedMore, in decimal.
  char16_t line[kLineCapacity];
  int used = 0;
  for (const char16_t* c = protocol::kSkippedMore; *c != 0 && used < kLineCapacity - 1; ++c) {
    if (c[0] == u'%' && c[1] == u'u') {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(skips.more));
      for (const char* d = digits; *d != 0 && used < kLineCapacity - 1; ++d) {
        line[used++] = static_cast<char16_t>(*d);
      }
      ++c;
    } else {
      line[used++] = *c;
    }
  }
  line[used] = 0;
  feedback::PostNotice(line, used, feedback::NoticeLog::kChatOnly);
}

}  // namespace watch
