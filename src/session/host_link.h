// The link to the host: its packet-injection callback, given to Initialize, and
// its logger, found among the modules already loaded.
#pragma once

#include <cstdint>

#include "platform/calling_convention.h"

namespace session {

// The host's packet-injection callback: the whole packet in wire form and its
// length. The host copies what it keeps; the module frees the buffer on return.
using InjectMessageFn = int32_t(FENWATCH_STDCALL*)(const uint8_t* packet, int32_t length);

// The host's logger: one NUL-terminated ANSI string ending in a newline.
using WriteLogFn = void(FENWATCH_CDECL*)(const char* text);

// Stores the callback, then looks up "WriteLog" in the already loaded modules
// "dinput8.dll" and, failing that, "ws2_32.dll". Returns 1 when a logger was found,
// else 0 (the callback is stored all the same).
int32_t ConnectHost(InjectMessageFn injectMessage);

// The host's logger as ConnectHost would find it now, or null. Changes nothing.
WriteLogFn FindHostLogger();

// Hands a packet to the client; does nothing when the host gave no callback.
// The host may call the exports from inside (host/entry_points.cpp says how).
void InjectPacket(const uint8_t* packet, int32_t length);

// Writes to the host's logger; does nothing when none was found. The same holds
// as for InjectPacket.
void WriteHostLog(const char* text);

// Back to the load-time state: no callback, no logger.
void ResetHostLink();

}  // namespace session
