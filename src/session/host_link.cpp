// The link to the host: its packet-injection callback and its logger.
#include "session/host_link.h"

#include "platform/platform.h"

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
  return g_link.writeLog != nullptr ? 1 : 0;
}

void InjectPacket(const uint8_t* packet, int32_t length) {
  if (g_link.injectMessage != nullptr) g_link.injectMessage(packet, length);
}

void WriteHostLog(const char* text) {
  if (g_link.writeLog != nullptr) g_link.writeLog(text);
}

void ResetHostLink() { g_link = HostLink{}; }

}  // namespace session
