// The filter and the router of received packets, both made from one table of
// routes, which is made from the rows of the received opcodes and the list of
// position opcodes; and the one look at sent packets.
#include "host/routing.h"

#include "capture/capture.h"
#include "codec/codec.h"
#include "host/character_packets.h"
#include "position/position.h"
#include "protocol/elements.h"
#include "protocol/opcodes.h"
#include "session/character.h"
#include "session/decision_report.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace host {

namespace {

using protocol::Gate;
using protocol::PositionOpcode;
using protocol::Reason;
using protocol::ReceivedOpcode;
using session::ReportDecision;

// ---- The routes --------------------------------------------------------------------

using Handler = void (*)(const uint8_t* packet, int32_t length);

void ReloadSettingsFrom(const uint8_t* packet, int32_t length) {
  // Recorded by the reload itself, after the new capture's header.
  session::ReloadSettings(packet, length);
  // A new session: its races are told anew, and the list entries it skipped are
  // told at once while the player is in the game world, else at the
  // confirmation of their character.
  watch::ForgetRacesShown();
  if (session::WatchActive()) watch::TellSkippedEntries();
}

// The handler of each received row. A row without one fails to compile below.
constexpr Handler HandlerOf(ReceivedOpcode opcode) {
  switch (opcode) {
    case ReceivedOpcode::kEntityAppearOld:
    case ReceivedOpcode::kEntityAppear: return &watch::HandleEntityAppear;
    case ReceivedOpcode::kSettingsReload: return &ReloadSettingsFrom;
    case ReceivedOpcode::kCharacterInfo: return &HandleCharacterInfo;
    case ReceivedOpcode::kCharacterConfirm: return &HandleCharacterConfirm;
    case ReceivedOpcode::kTagUpdate: return &HandleTagUpdate;
    case ReceivedOpcode::kEntityDisappear: return &watch::HandleEntityDisappear;
    case ReceivedOpcode::kAnnouncement: return &watch::HandleAnnouncement;
    case ReceivedOpcode::kBatchDisappear: return &watch::HandleEntityBatchDisappear;
  }
  return nullptr;
}
#define FENWATCH_HAS_HANDLER(name, ...) \
  static_assert(HandlerOf(ReceivedOpcode::name) != nullptr, "received opcode " #name " has no handler");
FENWATCH_RECEIVED_OPCODES(FENWATCH_HAS_HANDLER)
#undef FENWATCH_HAS_HANDLER
#define FENWATCH_HAS_HANDLER(name, ...)                                         \
  static_assert(position::HandlerOf(PositionOpcode::name) != nullptr, \
                "position opcode " #name " has no handler");
FENWATCH_POSITION_OPCODES(FENWATCH_HAS_HANDLER)
#undef FENWATCH_HAS_HANDLER

// Every opcode with a handler, one route each: the received rows with their
// gates, then the position opcodes, whose handlers run while light columns are
// on. A route is all the router needs to know of a packet.
struct Route {
  uint32_t opcode;
  Gate gate;
  Handler handler;
};
constexpr Route kRoutes[] = {
    // kNoRoute. Its opcode is one that has a route of its own (static_assert
    // below), so an opcode whose slot is empty never matches it.
    {ReceivedOpcode::kEntityAppearOld, Gate::kAlways, nullptr},
#define FENWATCH_RECEIVED_ROUTE(name, value, gate, ...) \
  {ReceivedOpcode::name, Gate::gate, HandlerOf(ReceivedOpcode::name)},
    FENWATCH_RECEIVED_OPCODES(FENWATCH_RECEIVED_ROUTE)
#undef FENWATCH_RECEIVED_ROUTE
#define FENWATCH_POSITION_ROUTE(name, ...) \
  {PositionOpcode::name, Gate::kLights, position::HandlerOf(PositionOpcode::name)},
    FENWATCH_POSITION_OPCODES(FENWATCH_POSITION_ROUTE)
#undef FENWATCH_POSITION_ROUTE
};
constexpr size_t kRouteCount = sizeof kRoutes / sizeof kRoutes[0];
static_assert(kRouteCount <= 256, "a route's index is one byte");

// The index of each route, by its opcode's name: kRouteTo<name>.
enum RouteName : RouteIndex {
  kRouteToNothing = kNoRoute,
#define FENWATCH_ROUTE_NAME(name, ...) kRouteTo##name,
  FENWATCH_RECEIVED_OPCODES(FENWATCH_ROUTE_NAME)
  FENWATCH_POSITION_OPCODES(FENWATCH_ROUTE_NAME)
#undef FENWATCH_ROUTE_NAME
};
#define FENWATCH_ROUTE_NAMED(name, value, ...) \
  static_assert(kRoutes[kRouteTo##name].opcode == (value), "route of " #name " out of order");
FENWATCH_RECEIVED_OPCODES(FENWATCH_ROUTE_NAMED)
FENWATCH_POSITION_OPCODES(FENWATCH_ROUTE_NAMED)
#undef FENWATCH_ROUTE_NAMED

// ---- The filter --------------------------------------------------------------------

// Most received packets concern nobody here, and each one is paid for in the
// player's frame: a table of 1024 slots answers with one multiply, one load and
// one compare. Each routed opcode has a slot of its own, holding its route's
// index; about 3 in 100 other opcodes land on an occupied slot, and the compare
// with the route's opcode turns them away.
//
// Fibonacci hashing: the top 10 bits of the opcode times a multiplier near
// 2^32 / phi, the first from there up under which no two routed opcodes share a
// slot, found at compile time.
constexpr uint32_t SlotOf(uint32_t opcode, uint32_t multiplier) { return (opcode * multiplier) >> 22; }

constexpr bool SlotsDistinct(uint32_t multiplier) {
  for (size_t i = 1; i < kRouteCount; ++i) {
    for (size_t j = 1; j < i; ++j) {
      if (SlotOf(kRoutes[i].opcode, multiplier) == SlotOf(kRoutes[j].opcode, multiplier)) return false;
    }
  }
  return true;
}

constexpr uint32_t FindMultiplier() {
  for (uint32_t multiplier = 0x9E3779B1u; multiplier < 0x9E3779B1u + 2 * 4096; multiplier += 2) {
    if (SlotsDistinct(multiplier)) return multiplier;
  }
  return 0;
}
constexpr uint32_t kSlotMultiplier = FindMultiplier();
static_assert(kSlotMultiplier != 0, "no multiplier gives every routed opcode a slot of its own");

// The route in each slot (kNoRoute in most), and the opcode of each route.
struct RouteSlots {
  RouteIndex route[1024];
  uint32_t opcode[kRouteCount];
};
constexpr RouteSlots MakeRouteSlots() {
  RouteSlots slots{};
  for (size_t i = 0; i < kRouteCount; ++i) {
    slots.opcode[i] = kRoutes[i].opcode;
    if (i != kNoRoute) slots.route[SlotOf(kRoutes[i].opcode, kSlotMultiplier)] = static_cast<RouteIndex>(i);
  }
  return slots;
}
constexpr RouteSlots kRouteSlots = MakeRouteSlots();

// True when `opcode` has a route, with its index in `route`. An opcode whose
// slot is empty is compared with kNoRoute's opcode, which is found in a slot of
// its own (static_assert below): so it never matches.
constexpr bool RouteOf(uint32_t opcode, RouteIndex& route) {
  route = kRouteSlots.route[SlotOf(opcode, kSlotMultiplier)];
  return kRouteSlots.opcode[route] == opcode;
}
constexpr RouteIndex RouteOf(uint32_t opcode) {
  RouteIndex route = kNoRoute;
  return RouteOf(opcode, route) ? route : kNoRoute;
}
static_assert(RouteOf(kRoutes[kNoRoute].opcode) != kNoRoute, "kNoRoute's opcode must have a route");
#define FENWATCH_ROUTED(name, value, ...) \
  static_assert(RouteOf(value) == kRouteTo##name, #name " is not found by its opcode");
FENWATCH_RECEIVED_OPCODES(FENWATCH_ROUTED)
FENWATCH_POSITION_OPCODES(FENWATCH_ROUTED)
#undef FENWATCH_ROUTED

// ---- The router --------------------------------------------------------------------

template <Gate gate>
[[gnu::always_inline]] inline bool GateOpen(const uint8_t* packet, int32_t length) {
  if constexpr (gate == Gate::kWatching) return session::WatchActive();
  if constexpr (gate == Gate::kLights) return session::LightsEnabled();
  if constexpr (gate == Gate::kBroadcast) {
    return session::CurrentSettings().checkTelop != 0 &&
           length >= static_cast<int32_t>(codec::kHeaderSize) &&
           codec::PacketEntityId(packet) == codec::kBroadcastId;
  }
  return true;
}

// Every sent opcode of a row stops watching.
constexpr bool IsSentOpcode(uint32_t opcode) {
  for (uint32_t sent : protocol::kSentOpcodes) {
    if (opcode == sent) return true;
  }
  return false;
}

// Which gate kept a packet from its handler, for a tool; out of the way of the
// routing, which only calls it when a gate is closed.
[[gnu::cold, gnu::noinline]] void ReportClosedGate(Gate gate, const uint8_t* packet, int32_t length) {
  if (!session::DecisionsWanted()) return;
  switch (gate) {
    case Gate::kBroadcast:
      if (session::CurrentSettings().checkTelop == 0) {
        ReportDecision(Reason::kAnnouncementsOff);
      } else if (length < static_cast<int32_t>(codec::kHeaderSize)) {
        ReportDecision(Reason::kPacketCut, -1, 0, 0);
      } else {
        ReportDecision(Reason::kNotBroadcast, static_cast<int64_t>(codec::PacketEntityId(packet)));
      }
      return;
    case Gate::kWatching: ReportDecision(Reason::kNotWatching); return;
    case Gate::kLights: ReportDecision(Reason::kLightsOff); return;
    case Gate::kAlways: return;
  }
}

// A packet on its route: the route's gate, then its handler. A closed gate
// drops the packet (a tool hears which gate).
template <RouteIndex index>
void Follow(const uint8_t* packet, int32_t length) {
  constexpr Route route = kRoutes[index];
  if constexpr (route.handler != nullptr) {
    if (GateOpen<route.gate>(packet, length)) {
      route.handler(packet, length);
    } else {
      ReportClosedGate(route.gate, packet, length);
    }
  }
}

}  // namespace

// The way of each route, by its index: one call from a packet's route to its
// gate and handler.
extern const RouteFollower kRouteFollowers[] = {
    &Follow<kNoRoute>,
#define FENWATCH_ROUTE_FOLLOWER(name, ...) &Follow<kRouteTo##name>,
    FENWATCH_RECEIVED_OPCODES(FENWATCH_ROUTE_FOLLOWER)
    FENWATCH_POSITION_OPCODES(FENWATCH_ROUTE_FOLLOWER)
#undef FENWATCH_ROUTE_FOLLOWER
};
static_assert(sizeof kRouteFollowers / sizeof kRouteFollowers[0] == kRouteCount, "one follower per route");

namespace {

// The String element `index` of a packet, for the capture's comment to show.
capture::ShownText StringToShow(const uint8_t* packet, int32_t length, uint32_t index) {
  codec::ElementBytes element{};
  if (!codec::FindElementBytes(packet, length, index, element) ||
      element.type != codec::ElementType::kString) {
    return {};
  }
  return capture::ShownText{element.offset, element.size};
}

}  // namespace

// Routing while the capture records: a packet that goes to a handler is one step
// of the capture, and what the handler does is recorded under it. The received
// rows are recorded whatever their gates decide; the position opcodes while
// light columns are on, as only then do they reach their handler. The name
// of an entity that is no monster (another player, say) is written as '*': no
// effect depends on it, so the replay stays exact; the comment shows it neither.
// A monster's name and an announcement's text are shown as text in the comment.
[[gnu::noinline]] void RouteRecorded(const uint8_t* packet, int32_t length, RouteIndex route) {
  const uint32_t opcode = kRoutes[route].opcode;
  const bool recorded = opcode != ReceivedOpcode::kSettingsReload &&
                        (kRoutes[route].gate != Gate::kLights || session::LightsEnabled());
  if (!recorded) {
    kRouteFollowers[route](packet, length);
    return;
  }
  capture::MaskedBytes masked{};
  const bool appearance = opcode == ReceivedOpcode::kEntityAppear || opcode == ReceivedOpcode::kEntityAppearOld;
  if (appearance && !watch::FindUnusedName(packet, length, masked.offset, masked.size)) {
    masked = capture::MaskedBytes{};
  }
  capture::ShownText shown{};
  if (appearance && masked.size == 0) {
    shown = StringToShow(packet, length, protocol::kAppearLayout.name.index);
  } else if (opcode == ReceivedOpcode::kAnnouncement) {
    shown = StringToShow(packet, length, protocol::kAnnouncementLayout.text.index);
  }
  const capture::CapturedStep step(capture::Direction::kReceived, packet, length,
                                   masked.size > 0 ? protocol::kMaskedAppearNote : protocol::CaptureNote(opcode),
                                   masked, shown);
  kRouteFollowers[route](packet, length);
}

bool FindRoute(const uint8_t* packet, int32_t length, RouteIndex& route) {
  return packet != nullptr && length >= kOpcodeSize && RouteOf(codec::PacketOpcode(packet), route);
}

void InspectSent(const uint8_t* packet, int32_t length) {
  if (packet == nullptr || length < kOpcodeSize) return;
  const uint32_t opcode = codec::PacketOpcode(packet);
  if (!IsSentOpcode(opcode)) return;
  const capture::CapturedStep step(capture::Direction::kSent,
                                   capture::CaptureRecording() ? packet : nullptr, length,
                                   protocol::CaptureNote(opcode));
  session::StopWatching();
  ReportDecision(Reason::kWatchStopped, opcode);
}

}  // namespace host
