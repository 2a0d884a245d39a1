// ShowRaces: each race of monster that comes into view, told once a session in
// the chat with whether it counts as a boss, so that a player finds a race id
// in the game. The races told are held in a set of fixed size.
#include <algorithm>
#include <cstdio>

#include "feedback/feedback.h"
#include "protocol/notices.h"
#include "session/decision_report.h"
#include "watch/watch.h"

namespace watch {

namespace {

using protocol::Reason;
using session::ReportDecision;

// The races told since the last settings packet, ascending.
struct RacesShown {
  uint32_t count;
  bool fullTold;  // the line that the set is full has been shown
  int32_t races[protocol::kRacesShownCapacity];
};
RacesShown g_racesShown{};

const char16_t* SuffixOf(RaceShown shown) {
  switch (shown) {
    case RaceShown::kBoss: return protocol::kRaceShownBoss;
    case RaceShown::kIgnored: return protocol::kRaceShownIgnored;
    case RaceShown::kNoBoss: break;
  }
  return protocol::kRaceShownNoBoss;
}

// Appends `text` (up to its terminator) to `out` at `at`, within `capacity`
// units with room for a terminator.
void Append(char16_t* out, int capacity, int& at, const char16_t* text) {
  for (; *text != 0 && at < capacity - 1; ++text) out[at++] = *text;
  out[at] = 0;
}

}  // namespace

void TellRaceOnce(int32_t race, NameInView name, RaceShown shown) {
  RacesShown& set = g_racesShown;
  int32_t* const end = set.races + set.count;
  int32_t* const at = std::lower_bound(set.races, end, race);
  if (at != end && *at == race) return;
  if (set.count == protocol::kRacesShownCapacity) {
    if (set.fullTold) return;
    set.fullTold = true;
    ReportDecision(Reason::kRacesShownFull, set.count);
    feedback::PostNotice(protocol::kRacesShownFullNotice,
                         static_cast<int32_t>(std::size(protocol::kRacesShownFullNotice) - 1),
                         feedback::NoticeLog::kChatOnly);
    return;
  }
  // Remembered before the host hears of it, so that a packet the host hands in
  // meanwhile finds the race told.
  std::copy_backward(at, end, end + 1);
  *at = race;
  ++set.count;

  // The notice's format, with the race and what it is written in: the name
  // alone is "%s", shortened by FormatNotice when the line is too long.
  char16_t format[feedback::kNoticeCapacity];
  int used = 0;
  Append(format, feedback::kNoticeCapacity, used, protocol::kRaceShownMiddle);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(race));
  for (const char* d = digits; *d != 0 && used < feedback::kNoticeCapacity - 1; ++d) {
    format[used++] = static_cast<char16_t>(*d);
  }
  format[used] = 0;
  Append(format, feedback::kNoticeCapacity, used, SuffixOf(shown));

  char16_t line[feedback::kNoticeCapacity];
  const int written =
      feedback::FormatNotice(line, feedback::kNoticeCapacity, format, name.text, name.units);
  ReportDecision(Reason::kRaceShown, race, static_cast<int64_t>(shown), 0, name.text, name.units);
  feedback::PostNotice(line, written, feedback::NoticeLog::kChatOnly);
}

void ForgetRacesShown() { g_racesShown = RacesShown{}; }

}  // namespace watch
