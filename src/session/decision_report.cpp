// Handing decision reports to the tool's sink.
#include "session/decision_report.h"

namespace session {

namespace detail {
protocol::DecisionSinkFn g_decisionSink = nullptr;
}  // namespace detail

void SetDecisionSink(protocol::DecisionSinkFn sink) { detail::g_decisionSink = sink; }

void SendDecision(protocol::Reason reason, int64_t v0, int64_t v1, int64_t v2, const char16_t* t0,
                  uint32_t u0, const char16_t* t1, uint32_t u1) {
  const protocol::DecisionSinkFn sink = detail::g_decisionSink;
  if (sink == nullptr) return;
  const protocol::DecisionReport report{static_cast<uint32_t>(reason), {u0, u1}, {t0, t1}, {v0, v1, v2}};
  sink(&report);
}

}  // namespace session
