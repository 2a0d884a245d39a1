// What the four exports do. No exception leaves these functions. How a call the
// host makes from inside InjectMessage or WriteLog is carried out: see
// entry_points.cpp.
#pragma once

#include <cstdint>

#include "protocol/decisions.h"
#include "session/host_link.h"

namespace host {

int32_t EntryInitialize(session::InjectMessageFn injectMessage);
int32_t EntryTerminate();
void EntrySendHook(const uint8_t* packet, int32_t length);
// Returns `length`, the export's answer, so that the export ends in a jump.
int32_t EntryRecvHook(const uint8_t* packet, int32_t length);
// A tool's sink for the module's decisions (protocol/decisions.h); null: none.
void EntrySetDecisionSink(protocol::DecisionSinkFn sink);

// Called inside the catch block whenever an entry point contains an exception, so
// that tests and the fuzzer can tell which ones they expected. Null by default.
using FailureObserver = void (*)();
void ObserveContainedFailures(FailureObserver observer);

// Puts every piece of module state back as it is when the library is loaded (the
// log is closed). For tests that drive the module in-process.
void ResetModuleState();

}  // namespace host
