// Routing of received packets by opcode, and the one look at sent packets.
#include "host/routing.h"

#include "codec/codec.h"
#include "host/character_packets.h"
#include "position/position.h"
#include "protocol/opcodes.h"
#include "session/capture.h"
#include "session/character.h"
#include "session/decision_report.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace host {

namespace {

// Received opcodes with a handler of their own; any other opcode goes to
// position tracking, and only while light columns are on.
using protocol::kReceivedOpcodes;
using protocol::ReceivedOpcode;
using protocol::SentOpcode;
using protocol::Reason;
using session::ReportDecision;

// Most received packets concern nobody here, and each one is paid for in the
// player's frame: a 1024-bit filter answers "nobody" for them with one multiply
// and one bit test, before any routing. A set bit only means "maybe": the switch
// below still decides. About 3 in 100 other opcodes share a bit with a routed one.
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

bool IsReceivedOpcode(uint32_t opcode) {
  for (uint32_t received : kReceivedOpcodes) {
    if (opcode == received) return true;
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

// The routing proper, for the packets the filter lets through.
[[gnu::always_inline]] inline void RouteTo(uint32_t opcode, const uint8_t* packet,
                                           int32_t length) {
  switch (opcode) {
    case ReceivedOpcode::kEntityAppearOld:
    case ReceivedOpcode::kEntityAppear:
      if (session::WatchActive()) {
        watch::HandleEntityAppear(packet, length);
      } else {
        ReportClosedGate(opcode, packet, length);
      }
      return;
    case ReceivedOpcode::kSettingsReload:
      // Recorded by the reload itself, after the new capture's header.
      session::ReloadSettings(packet, length);
      return;
    case ReceivedOpcode::kCharacterInfo:
      HandleCharacterInfo(packet, length);
      return;
    case ReceivedOpcode::kCharacterConfirm:
      HandleCharacterConfirm(packet, length);
      return;
    case ReceivedOpcode::kTagUpdate:
      HandleTagUpdate(packet, length);
      return;
    case ReceivedOpcode::kEntityDisappear:
      if (session::WatchActive()) {
        watch::HandleEntityDisappear(packet, length);
      } else {
        ReportClosedGate(opcode, packet, length);
      }
      return;
    case ReceivedOpcode::kAnnouncement:
      if (session::CurrentSettings().checkTelop != 0 &&
          length >= static_cast<int32_t>(codec::kHeaderSize) &&
          codec::PacketEntityId(packet) == codec::kBroadcastId) {
        watch::HandleAnnouncement(packet, length);
      } else {
        ReportClosedGate(opcode, packet, length);
      }
      return;
    case ReceivedOpcode::kBatchDisappear:
      if (session::WatchActive()) {
        watch::HandleEntityBatchDisappear(packet, length);
      } else {
        ReportClosedGate(opcode, packet, length);
      }
      return;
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


// What a recorded packet is, for the player who reads the capture.
const char* StepAbout(uint32_t opcode, bool nameMasked) {
  switch (opcode) {
    case ReceivedOpcode::kEntityAppearOld:
    case ReceivedOpcode::kEntityAppear:
      return nameMasked ? "視界に入った (モンスターではないので名前は *)" : "視界に入った";
    case ReceivedOpcode::kCharacterInfo: return "自分のキャラクター";
    case ReceivedOpcode::kCharacterConfirm: return "キャラクターの確定";
    case ReceivedOpcode::kTagUpdate: return "名前の更新";
    case ReceivedOpcode::kEntityDisappear: return "視界から消えた";
    case ReceivedOpcode::kAnnouncement: return "サーバーのお知らせ";
    case ReceivedOpcode::kBatchDisappear: return "いくつか視界から消えた";
    default: return "位置";
  }
}

// Routing while the capture records: a packet that goes to a handler is one step
// of the capture, and what the handler does is recorded under it. The opcodes of
// the dispatch are recorded whatever their gates decide; the position opcodes
// while light columns are on, as only then do they reach their handler. The name
// of an entity that is no monster (another player, say) is written as '*': no
// effect depends on it, so the replay stays exact.
[[gnu::noinline]] void RouteRecorded(uint32_t opcode, const uint8_t* packet, int32_t length) {
  const bool recorded =
      opcode != ReceivedOpcode::kSettingsReload &&
      (IsReceivedOpcode(opcode) || (session::LightsEnabled() && IsPositionOpcode(opcode)));
  if (!recorded) {
    RouteTo(opcode, packet, length);
    return;
  }
  session::MaskedBytes masked{};
  const bool appearance = opcode == ReceivedOpcode::kEntityAppear || opcode == ReceivedOpcode::kEntityAppearOld;
  if (appearance && !watch::FindUnusedName(packet, length, masked.offset, masked.size)) {
    masked = session::MaskedBytes{};
  }
  const session::CapturedStep step(session::Direction::kReceived, packet, length,
                                   StepAbout(opcode, masked.size > 0), masked);
  RouteTo(opcode, packet, length);
}

// Kept out of DispatchReceived so that the way out for all the others saves no
// registers and sets up no frame. With the capture off, it costs one test.
[[gnu::noinline]] void Route(uint32_t opcode, const uint8_t* packet, int32_t length) {
  if (session::CaptureRecording()) [[unlikely]] {
    RouteRecorded(opcode, packet, length);
    return;
  }
  RouteTo(opcode, packet, length);
}

}  // namespace

void DispatchReceived(const uint8_t* packet, int32_t length) {
  if (MayRoute(packet, length)) DispatchRoutable(packet, length);
}

void DispatchRoutable(const uint8_t* packet, int32_t length) {
  Route(codec::PacketOpcode(packet), packet, length);
}

bool MayRoute(const uint8_t* packet, int32_t length) {
  return packet != nullptr && length >= kOpcodeSize &&
         kAnyHandler.MayMatch(codec::PacketOpcode(packet));
}

void InspectSent(const uint8_t* packet, int32_t length) {
  if (packet == nullptr || length < kOpcodeSize) return;
  const uint32_t opcode = codec::PacketOpcode(packet);
  if (opcode != SentOpcode::kLeaveWorldA && opcode != SentOpcode::kLeaveWorldB) return;
  const session::CapturedStep step(session::Direction::kSent,
                                   session::CaptureRecording() ? packet : nullptr, length,
                                   "ゲーム世界を出る");
  session::StopWatching();
  ReportDecision(Reason::kWatchStopped, opcode);
}

}  // namespace host
