// --mask-time: the times the module writes (" (hh:mm:ss)" at the end of a chat
// notice, "[yyyy/mm/dd hh:mm:ss] " at the start of a log line) are replaced by
// placeholders so that outputs compare equal, after checking that each lies
// within the call that made it and that a notice's chat time equals its log
// line's.
#pragma once

#include <string>
#include <vector>

#include "system.h"
#include "wire.h"

namespace replay {

// The times seen during one step.
struct StepTimes {
  std::vector<std::string> chat;    // "hh:mm:ss" of timed chat notices
  std::vector<std::string> stamps;  // "yyyy/mm/dd hh:mm:ss" of log lines
};

// The " (hh:mm:ss)" at the end of a chat text (before one closing NUL): records
// its time, replaces the digits with letters and marks their bytes in `masked`.
void MaskChatTime(WireElement& e, std::vector<bool>& masked, StepTimes& times);

// A log line's leading stamp: recorded and replaced. False when it has none.
bool MaskStamp(std::string& line, StepTimes& times);

// Each mismatch as a sentence, for the outputs' misbehaviour lines.
std::vector<std::string> CheckTimes(const WallTime& start, const WallTime& end,
                                    const StepTimes& times);

}  // namespace replay
