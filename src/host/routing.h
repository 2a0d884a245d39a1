// The road of a received packet after the export, in two of its three steps:
// the filter, which finds the route of the packet's opcode and turns away at
// once the packets no handler could take, and the router, which hands a packet
// to its route's handler when the route's gate is open. (The step between them,
// the re-entry queue, is in entry_points.cpp.)
// And the one look at sent packets.
#pragma once

#include <cstdint>

#include "capture/capture.h"

namespace host {

inline constexpr int32_t kOpcodeSize = 4;

// Which handler an opcode has, and behind which gate: an index into the routes
// made in routing.cpp from the rows of opcodes (protocol/opcodes.h). kNoRoute:
// no handler takes it.
using RouteIndex = uint8_t;
inline constexpr RouteIndex kNoRoute = 0;

// The filter: false when no handler could take this packet, whatever the
// module's state; else true, with the route of its opcode in `route`. A few
// instructions, one lookup and one compare, for the many packets that concern
// nobody.
bool FindRoute(const uint8_t* packet, int32_t length, RouteIndex& route);

// The way of each route, by its index: the route's gate, then its handler; a
// closed gate drops the packet (a tool hears which gate).
using RouteFollower = void (*)(const uint8_t* packet, int32_t length);
extern const RouteFollower kRouteFollowers[];

// The router while the capture records: the packet recorded as a step, with
// what its handler does under it.
void RouteRecorded(const uint8_t* packet, int32_t length, RouteIndex route);

// The router: one received packet that passed the filter, with the route the
// filter found, to its handler when the route's gate is open; recorded as a
// step while the capture records. Inline, so that the re-entry queue reaches the
// handler in one call: with the capture off, the capture costs one test.
inline void RouteReceived(const uint8_t* packet, int32_t length, RouteIndex route) {
  if (capture::CaptureRecording()) [[unlikely]] {
    RouteRecorded(packet, length, route);
    return;
  }
  kRouteFollowers[route](packet, length);
}

// The filter, then the router, without the re-entry queue: for tests that drive
// the module in-process.
inline void DispatchReceived(const uint8_t* packet, int32_t length) {
  RouteIndex route = kNoRoute;
  if (FindRoute(packet, length, route)) RouteReceived(packet, length, route);
}

// Looks at one sent packet: only its opcode, to notice that watching stops (and
// records the two that stop it, whole, while the capture records).
void InspectSent(const uint8_t* packet, int32_t length);

}  // namespace host
