// The module's account of its decisions: reports to the sink a tool may set
// (SetDecisionSink) and, while a capture is open, to the capture, which says
// them in its comments. Without either each report is one test of a pointer
// that is never set in a game without a capture, so the branch is always
// predicted.
#pragma once

#include <cstdint>

#include "platform/calling_convention.h"
#include "protocol/decisions.h"

namespace session {

namespace detail {
FENWATCH_HIDDEN extern protocol::DecisionSinkFn g_decisionSink;
}  // namespace detail

// Sets the sink (null: none). Only a tool calls this.
void SetDecisionSink(protocol::DecisionSinkFn sink);

// Sends the reports to the capture as well (on), or no longer (off): set when a
// session's capture opens, and when the settings reload opens none.
void SendDecisionsToCapture(bool on);

// True when a sink or a capture takes reports: for reports whose values cost
// work to gather.
[[gnu::always_inline]] inline bool DecisionsWanted() {
  return detail::g_decisionSink != nullptr;
}

// Hands one report to the sink; out of line, as it is never called in the game.
[[gnu::cold]] void SendDecision(protocol::Reason reason, int64_t v0, int64_t v1, int64_t v2,
                                const char16_t* t0, uint32_t u0, const char16_t* t1, uint32_t u1);

// Reports a decision (see protocol/decisions.h for what each reason holds).
[[gnu::always_inline]] inline void ReportDecision(protocol::Reason reason, int64_t v0 = 0,
                                                  int64_t v1 = 0, int64_t v2 = 0,
                                                  const char16_t* t0 = nullptr, uint32_t u0 = 0,
                                                  const char16_t* t1 = nullptr, uint32_t u1 = 0) {
  if (detail::g_decisionSink != nullptr) [[unlikely]] {
    SendDecision(reason, v0, v1, v2, t0, u0, t1, u1);
  }
}

}  // namespace session
