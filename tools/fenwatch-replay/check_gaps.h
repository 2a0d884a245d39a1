// What --check says where it cannot tell: a difference in a step after a gap in
// the capture (packets the module acted on that the capture does not hold), or
// a capture that holds no step whole.
#pragma once

#include <cstddef>
#include <string>

#include "script.h"

namespace replay {

// The exit status of a check that cannot tell.
inline constexpr int kExitCannotTell = 5;

// The words that end the first line of a difference found in `step`
// (`beyondCapture`: this build did an effect more than the step holds): empty
// when the difference is this build's own, else ", which may come from the gap
// at line N" or from the capture's end, and the run cannot tell.
std::string GapNote(const Step& step, bool beyondCapture);

// At the end of a check without a difference: empty when `wholeSteps` steps were
// compared with all their effects, else the line that says nothing was, and the
// run cannot tell.
std::string NothingCompared(size_t wholeSteps);

// True when the check could not tell, for the exit status.
bool CheckCannotTell();

}  // namespace replay
