// The link to the host: its packet-injection callback and its logger.
#include "session/host_link.h"

#include "platform/platform.h"
#include "capture/capture.h"

namespace session {

namespace {

// Filled by Initialize; null until then, and a missing service is skipped.
struct HostLink {
  InjectMessageFn injectMessage;  // the host's callback, as given to Initialize
  WriteLogFn writeLog;            // "WriteLog" of dinput8.dll or ws2_32.dll
};
HostLink g_link{};

}  // namespace

WriteLogFn FindHostLogger() {
  void* logger = platform::FindLoadedExport(u"dinput8.dll", "WriteLog");
  if (logger == nullptr) logger = platform::FindLoadedExport(u"ws2_32.dll", "WriteLog");
  return reinterpret_cast<WriteLogFn>(logger);
}

int32_t ConnectHost(InjectMessageFn injectMessage) {
  g_link.injectMessage = injectMessage;
  g_link.writeLog = FindHostLogger();
  // The capture's own messages (its limit, a failed write) go to the logger.
  capture::SetNoticeSink(&WriteHostLog);
  return g_link.writeLog != nullptr ? 1 : 0;
}

// What reaches the host is recorded in the capture before it is handed over: if
// the game stops inside the host, the capture already holds it.
void InjectPacket(const uint8_t* packet, int32_t length) {
  if (g_link.injectMessage == nullptr) return;
  if (capture::CaptureStepOpen()) capture::RecordInjected(packet, length);
  g_link.injectMessage(packet, length);
}

void WriteHostLog(const char* text) {
  if (g_link.writeLog == nullptr) return;
  if (capture::CaptureStepOpen()) capture::RecordHostLog(text);
  g_link.writeLog(text);
}

void ResetHostLink() { g_link = HostLink{}; }

}  // namespace session
