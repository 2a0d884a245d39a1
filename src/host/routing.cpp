// The filter and the router of received packets, made from the rows of the
// received opcodes, and the one look at sent packets.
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
using protocol::kReceivedOpcodes;
using protocol::Reason;
using protocol::ReceivedOpcode;
using session::ReportDecision;

// ---- The filter --------------------------------------------------------------------

// Most received packets concern nobody here, and each one is paid for in the
// player's frame: a 1024-bit filter answers "nobody" for them with one multiply
// and one bit test, before any routing. A set bit only means "maybe": the router
// still decides. About 3 in 100 other opcodes share a bit with a routed one.
class OpcodeFilter {
 public:
  template <size_t N>
  constexpr void Add(const uint32_t (&opcodes)[N]) {
    for (uint32_t opcode : opcodes) bits_[Slot(opcode) / 64] |= uint64_t{1} << (Slot(opcode) % 64);
  }
  constexpr bool MayMatch(uint32_t opcode) const {
    return ((bits_[Slot(opcode) / 64] >> (Slot(opcode) % 64)) & 1) != 0;
  }

 private:
  // Fibonacci hashing: the top 10 bits of the opcode times 2^32 / phi.
  static constexpr uint32_t Slot(uint32_t opcode) { return (opcode * 0x9E3779B1u) >> 22; }
  uint64_t bits_[1024 / 64] = {};
};

constexpr OpcodeFilter MakeFilter(bool received, bool position) {
  OpcodeFilter filter;
  if (received) filter.Add(kReceivedOpcodes);
  if (position) filter.Add(protocol::kPositionOpcodes);
  return filter;
}
constexpr OpcodeFilter kAnyHandler = MakeFilter(true, true);
constexpr OpcodeFilter kPositionHandler = MakeFilter(false, true);

// ---- The router --------------------------------------------------------------------

using Handler = void (*)(const uint8_t* packet, int32_t length);

void ReloadSettingsFrom(const uint8_t* packet, int32_t length) {
  // Recorded by the reload itself, after the new capture's header.
  session::ReloadSettings(packet, length);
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

template <Gate gate>
[[gnu::always_inline]] inline bool GateOpen(const uint8_t* packet, int32_t length) {
  if constexpr (gate == Gate::kWatching) return session::WatchActive();
  if constexpr (gate == Gate::kBroadcast) {
    return session::CurrentSettings().checkTelop != 0 &&
           length >= static_cast<int32_t>(codec::kHeaderSize) &&
           codec::PacketEntityId(packet) == codec::kBroadcastId;
  }
  return true;
}

bool IsReceivedOpcode(uint32_t opcode) {
  for (uint32_t received : kReceivedOpcodes) {
    if (opcode == received) return true;
  }
  return false;
}

// Every sent opcode of a row stops watching.
constexpr bool IsSentOpcode(uint32_t opcode) {
  for (uint32_t sent : protocol::kSentOpcodes) {
    if (opcode == sent) return true;
  }
  return false;
}

bool IsPositionOpcode(uint32_t opcode) {
  for (uint32_t position : protocol::kPositionOpcodes) {
    if (opcode == position) return true;
  }
  return false;
}

// Which gate kept a packet from its handler, for a tool; out of the way of the
// routing, which only calls it when a gate is closed.
[[gnu::cold, gnu::noinline]] void ReportClosedGate(uint32_t opcode, const uint8_t* packet,
                                                   int32_t length) {
  if (!session::DecisionsWanted()) return;
  if (opcode == ReceivedOpcode::kAnnouncement) {
    if (session::CurrentSettings().checkTelop == 0) {
      ReportDecision(Reason::kAnnouncementsOff);
    } else if (length < static_cast<int32_t>(codec::kHeaderSize)) {
      ReportDecision(Reason::kPacketCut, -1, 0, 0);
    } else {
      ReportDecision(Reason::kNotBroadcast, static_cast<int64_t>(codec::PacketEntityId(packet)));
    }
  } else if (IsReceivedOpcode(opcode)) {
    ReportDecision(Reason::kNotWatching);
  } else if (IsPositionOpcode(opcode)) {
    ReportDecision(Reason::kLightsOff);
  }
}

// One case per received row: its gate, then its handler. A closed gate drops
// the packet (a tool hears which gate). Any other opcode goes to position
// tracking while light columns are on.
[[gnu::always_inline]] inline void RouteByRow(uint32_t opcode, const uint8_t* packet,
                                              int32_t length) {
  switch (opcode) {
#define FENWATCH_ROUTE_CASE(name, value, gate, ...)         \
  case ReceivedOpcode::name:                                 \
    if (GateOpen<Gate::gate>(packet, length)) {              \
      HandlerOf(ReceivedOpcode::name)(packet, length);       \
    } else {                                                 \
      ReportClosedGate(opcode, packet, length);              \
    }                                                        \
    return;
    FENWATCH_RECEIVED_OPCODES(FENWATCH_ROUTE_CASE)
#undef FENWATCH_ROUTE_CASE
    default:
      if (kPositionHandler.MayMatch(opcode)) {
        if (session::LightsEnabled()) {
          position::DispatchPosition(packet, length);
        } else {
          ReportClosedGate(opcode, packet, length);
        }
      }
      return;
  }
}

// The String element `index` of a packet, for the capture's comment to show.
capture::ShownText StringToShow(const uint8_t* packet, int32_t length, uint32_t index) {
  codec::ElementBytes element{};
  if (!codec::FindElementBytes(packet, length, index, element) ||
      element.type != codec::ElementType::kString) {
    return {};
  }
  return capture::ShownText{element.offset, element.size};
}

// Routing while the capture records: a packet that goes to a handler is one step
// of the capture, and what the handler does is recorded under it. The opcodes of
// the dispatch are recorded whatever their gates decide; the position opcodes
// while light columns are on, as only then do they reach their handler. The name
// of an entity that is no monster (another player, say) is written as '*': no
// effect depends on it, so the replay stays exact; the comment shows it neither.
// A monster's name and an announcement's text are shown as text in the comment.
[[gnu::noinline]] void RouteRecorded(uint32_t opcode, const uint8_t* packet, int32_t length) {
  const bool recorded =
      opcode != ReceivedOpcode::kSettingsReload &&
      (IsReceivedOpcode(opcode) || (session::LightsEnabled() && IsPositionOpcode(opcode)));
  if (!recorded) {
    RouteByRow(opcode, packet, length);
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
  RouteByRow(opcode, packet, length);
}

}  // namespace

bool PassesOpcodeFilter(const uint8_t* packet, int32_t length) {
  return packet != nullptr && length >= kOpcodeSize &&
         kAnyHandler.MayMatch(codec::PacketOpcode(packet));
}

// Kept out of line so that the export's way out for the packets the filter
// turns away saves no registers and sets up no frame. With the capture off, the
// capture costs one test.
[[gnu::noinline]] void RouteReceived(const uint8_t* packet, int32_t length) {
  const uint32_t opcode = codec::PacketOpcode(packet);
  if (capture::CaptureRecording()) [[unlikely]] {
    RouteRecorded(opcode, packet, length);
    return;
  }
  RouteByRow(opcode, packet, length);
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
