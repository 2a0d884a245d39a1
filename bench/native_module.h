// Drives the native build of the module as the host does: through RecvHook, with an
// injection callback that does nothing, in a private working folder that holds
// mod/mod_fenwatch.ini. Shared by the benchmark, the instruction-count driver and
// the allocation test.
#pragma once

#include <cstdint>

#include "row_packets.h"

namespace fenwatch_bench {

using HookFn = int32_t (*)(const uint8_t* packet, int32_t length);

// The module's RecvHook export, linked into this program.
HookFn RecvHookEntry();

// Fresh module state, then a session as the host would start it: Initialize with
// a no-op callback, settings read (LightNum 10 or 0, the log in the working folder,
// a new capture there or none), own character confirmed, watching on. The working
// folder is made at the first call and removed at exit.
void PrepareModule(bool lightsOn, bool captureOn = false, bool fullLists = false);

// Prepares the module for `row`, then runs the row once so that what is kept
// between packets (the shared record list's capacity, the tracked boss, the log's
// buffer) is in place before anything is measured or counted.
void PrepareRow(const Row& row);

// One packet of the row: RecvHook for a received packet, BuildPacket for the build
// row. Returns what RecvHook returned or the built length.
int32_t RunRowOnce(const Row& row);

// BuildPacket of the chat notice into a PacketBuffer of its own call, as the
// module builds the packets it injects.
int32_t BuildChatNotice();

}  // namespace fenwatch_bench
