// The module's four entry points, called by the host by name, and one for tools. What they do, and
// how calls that the host makes from inside its own services are ordered, is in
// entry_points.cpp; no exception ever leaves them.
#include <cstdint>

#include "host/entry_points.h"
#include "platform/calling_convention.h"
#include "protocol/decisions.h"

extern "C" {

// The two numbers are the host's and mean nothing here. Returns 1 when the host's
// logger was found, else 0.
FENWATCH_EXPORT int32_t FENWATCH_STDCALL Initialize(uint32_t, uint32_t,
                                                    session::InjectMessageFn injectMessage) {
  return host::EntryInitialize(injectMessage);
}

// Closes the announcement log. Returns the close result, or 0 when none was open.
FENWATCH_EXPORT int32_t FENWATCH_STDCALL Terminate() { return host::EntryTerminate(); }

// Every packet the client sends; returned unchanged.
FENWATCH_EXPORT int32_t FENWATCH_STDCALL SendHook(const uint8_t* packet, int32_t length) {
  host::EntrySendHook(packet, length);
  return length;
}

// Every packet the client receives; returned unchanged.
FENWATCH_EXPORT int32_t FENWATCH_STDCALL RecvHook(const uint8_t* packet, int32_t length) {
  return host::EntryRecvHook(packet, length);
}

// Not the host's: a tool sets `sink` to hear why the module does what it does
// with each packet (null: no reports). Returns 1.
FENWATCH_EXPORT int32_t FENWATCH_STDCALL SetDecisionSink(protocol::DecisionSinkFn sink) {
  host::EntrySetDecisionSink(sink);
  return 1;
}

}  // extern "C"
