// Handing decision reports to the tool's sink and to the capture.
#include "session/decision_report.h"

#include "capture/capture.h"

namespace session {

namespace detail {
protocol::DecisionSinkFn g_decisionSink = nullptr;
}  // namespace detail

namespace {

protocol::DecisionSinkFn g_toolSink = nullptr;
bool g_toCapture = false;

void InstallSink();

// The sink while a capture is open: the capture notes the report for its step,
// then the tool's sink, if any, hears it. Once the capture has closed (its limit,
// Terminate), the reports go back to the tool's sink alone.
void ToCaptureAndTool(const protocol::DecisionReport* report) {
  if (!capture::CaptureOpen()) {
    g_toCapture = false;
    InstallSink();
  } else {
    capture::RecordDecision(*report);
  }
  const protocol::DecisionSinkFn tool = g_toolSink;
  if (tool != nullptr) tool(report);
}

// The one pointer ReportDecision tests: null in a game without a capture.
void InstallSink() { detail::g_decisionSink = g_toCapture ? &ToCaptureAndTool : g_toolSink; }

}  // namespace

void SetDecisionSink(protocol::DecisionSinkFn sink) {
  g_toolSink = sink;
  InstallSink();
}

void SendDecisionsToCapture(bool on) {
  g_toCapture = on;
  InstallSink();
}

void SendDecision(protocol::Reason reason, int64_t v0, int64_t v1, int64_t v2, const char16_t* t0,
                  uint32_t u0, const char16_t* t1, uint32_t u1) {
  const protocol::DecisionSinkFn sink = detail::g_decisionSink;
  if (sink == nullptr) return;
  const protocol::DecisionReport report{static_cast<uint32_t>(reason), {u0, u1}, {t0, t1}, {v0, v1, v2}};
  sink(&report);
}

}  // namespace session
