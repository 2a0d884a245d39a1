// Masking the module's times in chat notices and log lines, after checking that
// each lies between the step's start and end.
#include "time_check.h"

#include <cstdio>
#include <string_view>

namespace replay {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Every field is zero-padded to a fixed width, e.g. 9:05:03 gives "09:05:03", so two texts of the
// same form compare in time order as plain strings.
std::string TimeText(const WallTime& t, bool withDate) {
  char text[32];
  if (withDate) {
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  }
  return text;
}

// True when `value` lies between `from` and `to`, which are the same fixed-width
// form; a time of day may wrap past midnight.
bool Within(const std::string& value, const std::string& from, const std::string& to) {
  // When from is greater than to, the range crosses midnight: for "23:59:58" to "00:00:01", both
  // "23:59:59" and "00:00:00" count as within.
  if (from <= to) return from <= value && value <= to;
  return value >= from || value <= to;
}

}  // namespace

void MaskChatTime(WireElement& e, std::vector<bool>& masked, StepTimes& times) {
  std::string& s = e.data;
  size_t end = s.size();
  // Only one closing NUL is skipped, so the time must end the text or sit right before that NUL.
  if (end > 0 && s[end - 1] == '\0') --end;
  // 11 is the length of " (hh:mm:ss)".
  if (end < 11) return;
  const size_t at = end - 11;
  const char* t = s.data() + at;
  if (!(t[0] == ' ' && t[1] == '(' && IsDigit(t[2]) && IsDigit(t[3]) && t[4] == ':' &&
        IsDigit(t[5]) && IsDigit(t[6]) && t[7] == ':' && IsDigit(t[8]) && IsDigit(t[9]) &&
        t[10] == ')')) {
    return;
  }
  // Records only the eight characters between the parentheses.
  times.chat.push_back(s.substr(at + 2, 8));
  const char placeholder[] = "hh:mm:ss";
  // The colons stay, and the six digits become the placeholder's letters; each changed byte is
  // marked at e.payload + at + 2 + k, so masked must be long enough to reach those positions.
  for (size_t k = 0; k < 8; ++k) {
    if (placeholder[k] == ':') continue;
    s[at + 2 + k] = placeholder[k];
    masked[e.payload + at + 2 + k] = true;
  }
}

bool MaskStamp(std::string& line, StepTimes& times) {
  constexpr std::string_view shape = "[0000/00/00 00:00:00] ";
  // shape is 22 bytes long; a '0' in it stands for any digit, and every other character must match
  // exactly.
  if (line.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '0' ? !IsDigit(line[i]) : line[i] != shape[i]) return false;
  }
  // Characters 1 to 19 are the date and time, without the brackets and the trailing space.
  times.stamps.push_back(line.substr(1, 19));
  line.replace(0, 22, "[yyyy/mm/dd hh:mm:ss] ");
  return true;
}

std::vector<std::string> CheckTimes(const WallTime& start, const WallTime& end,
                                    const StepTimes& times) {
  std::vector<std::string> problems;
  // Log stamps are checked with their date, but chat times only as times of day, since a notice
  // carries no date.
  const std::string from = TimeText(start, true), to = TimeText(end, true);
  for (const std::string& stamp : times.stamps) {
    if (!Within(stamp, from, to)) {
      problems.push_back("time: log line stamped " + stamp + ", outside the call (" + from +
                         " to " + to + ")");
    }
  }
  const std::string fromTime = TimeText(start, false), toTime = TimeText(end, false);
  for (const std::string& chat : times.chat) {
    if (!Within(chat, fromTime, toTime)) {
      problems.push_back("time: chat notice at " + chat + ", outside the call (" + fromTime +
                         " to " + toTime + ")");
    }
  }
  // The pairing check runs only when both kinds were seen: the i-th stamp's part after "yyyy/mm/dd
  // " (substr(11)) must equal the i-th chat time.
  if (!times.stamps.empty() && !times.chat.empty()) {
    if (times.stamps.size() != times.chat.size()) {
      problems.push_back("time: " + std::to_string(times.stamps.size()) + " log lines but " +
                         std::to_string(times.chat.size()) + " timed chat notices");
    } else {
      for (size_t i = 0; i < times.stamps.size(); ++i) {
        if (times.stamps[i].substr(11) != times.chat[i]) {
          problems.push_back("time: chat notice at " + times.chat[i] + " but its log line at " +
                             times.stamps[i]);
        }
      }
    }
  }
  return problems;
}

}  // namespace replay
