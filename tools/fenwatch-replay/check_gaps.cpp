// --check where a capture has gaps: set by the check's output, read for the exit
// status.
#include "check_gaps.h"

namespace replay {

namespace {
bool g_cannotTell = false;
}  // namespace

std::string GapNote(const Step& step, bool beyondCapture) {
  if (step.gapLine != 0) {
    g_cannotTell = true;
    return ", which may come from the gap at line " + std::to_string(step.gapLine);
  }
  if (beyondCapture && step.lastOfCapture) {
    g_cannotTell = true;
    return ", which may come from the capture's end (copied before the step's last effects "
           "were written?)";
  }
  return {};
}

std::string NothingCompared(size_t wholeSteps) {
  if (wholeSteps != 0) return {};
  g_cannotTell = true;
  return "check: nothing compared: the capture holds no step whole, so it cannot tell";
}

bool CheckCannotTell() { return g_cannotTell; }

}  // namespace replay
