// What the four exports do, and the order in which calls from the host are
// carried out. A received packet takes three steps from its export to its
// handler: the filter (routing.h) turns away the packets no handler could take,
// the re-entry queue below runs the call now or after the call in hand, and the
// router (routing.h) hands it to its handler.
//
// The host may call any export again from inside InjectMessage or WriteLog (a
// host that passes each injected packet, or the packets it had queued, through
// every module's receive hook does so), with any packet. Such a nested call is
// not carried out in the middle of the one in hand: it is queued, with a copy of
// its packet, and carried out as soon as the call in hand is done, before control
// returns to the host. So every effect of a packet happens exactly as it would
// without the nested call: while a handler calls out to the host, the shared
// decoded packet, the tracked list, the settings, the log and the host link stay
// as they are, and the nested call's own effects follow in the order the host
// made the calls. A nested Initialize answers from the logger it finds now; a
// nested Terminate answers 0 and closes the log and the capture once the packet
// in hand is done. Code that calls out to the host (InjectPacket, WriteHostLog)
// still takes what it needs before the call, a copy and not a pointer into
// module state.
#include "host/entry_points.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "host/routing.h"
#include "position/position.h"
#include "capture/capture.h"
#include "session/character.h"
#include "session/decision_report.h"
#include "session/host_link.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace host {

namespace {

// Inside the catch block: a tool hears why the handler ended, an element it
// needed missing or holding no number, or memory run out.
[[gnu::cold, gnu::noinline]] void ReportContainedFailure() noexcept {
  if (!session::DecisionsWanted()) return;
  try {
    throw;
  } catch (const std::out_of_range&) {
    const codec::ElementFault& fault = codec::LastElementFault();
    session::ReportDecision(protocol::Reason::kPacketCut, fault.index, fault.count,
                            fault.notNumber ? 1 : 0);
  } catch (...) {
    session::ReportDecision(protocol::Reason::kPacketFailed);
  }
}

// Runs `call`; whatever it throws ends it there and goes no further than here.
// The observer is read only when something was contained.
template <typename Call>
void Contained(const FailureObserver& observer, Call&& call) noexcept {
  try {
    call();
  } catch (...) {
    ReportContainedFailure();
    if (observer != nullptr) observer();
  }
}

// The re-entry queue: a call from the host runs at once when no other is
// running; one made while another runs (from inside InjectMessage or WriteLog)
// is kept, with a copy of its packet, and run as soon as the running call is
// done, in the order the host made the calls.
class ReentryQueue {
 public:
  // The four calls of the host, each run now or queued.
  int32_t Initialize(session::InjectMessageFn injectMessage);
  int32_t Terminate();
  void Send(const uint8_t* packet, int32_t length);
  // Only packets that passed the filter come here, with the route it found.
  // Kept out of the export so that the way out for all the others is a few
  // instructions, inlined into it; the router is inlined here. Returns
  // `length`, the export's answer, so that the export ends in a jump here.
  [[gnu::noinline]] int32_t Receive(const uint8_t* packet, int32_t length, RouteIndex route);

  void Observe(FailureObserver observer) { observer_ = observer; }
  void Reset() {
    std::vector<Call>().swap(deferred_);
    busy_ = false;
  }

 private:
  enum class Kind : uint8_t { kInitialize, kTerminate, kSend, kReceive };
  struct Call {
    Kind kind;
    session::InjectMessageFn injectMessage;  // kInitialize: the host's callback
    std::vector<uint8_t> packet;             // kSend, kReceive: a copy of the packet
  };

  // A burst of nested calls leaves no large queue behind.
  static constexpr size_t kKeptCapacity = 16;

  template <typename Run>
  void RunOutermost(Run&& run) noexcept;
  // Out of line: the way of a packet with no nested call saves no registers
  // for it.
  [[gnu::noinline]] void CarryDeferred() noexcept;
  // Out of line: the way of a call that runs now keeps no room for it.
  [[gnu::noinline]] void Defer(Kind kind, session::InjectMessageFn injectMessage, const uint8_t* packet,
                               int32_t length);
  static void Carry(const Call& call);

  bool busy_;                     // a call of the host's is running
  FailureObserver observer_;      // tests and fuzzing; null in the module
  std::vector<Call> deferred_;    // calls made meanwhile, oldest first
};
ReentryQueue g_queue{};

void ReentryQueue::Carry(const Call& call) {
  switch (call.kind) {
    case Kind::kInitialize:
      session::ConnectHost(call.injectMessage);
      return;
    case Kind::kTerminate:
      session::CloseAnnouncementLog();
      capture::CloseCapture();
      return;
    case Kind::kSend:
      InspectSent(call.packet.data(), static_cast<int32_t>(call.packet.size()));
      return;
    case Kind::kReceive: {
      // The copy is the packet that passed the filter: it has its route.
      const auto length = static_cast<int32_t>(call.packet.size());
      RouteIndex route = kNoRoute;
      if (FindRoute(call.packet.data(), length, route)) RouteReceived(call.packet.data(), length, route);
      return;
    }
  }
}

// Runs `run` as the outermost call, then every call the host made meanwhile
// (and every call made during those), in order.
template <typename Run>
void ReentryQueue::RunOutermost(Run&& run) noexcept {
  busy_ = true;
  Contained(observer_, run);
  if (!deferred_.empty()) [[unlikely]] CarryDeferred();
  busy_ = false;
}

void ReentryQueue::CarryDeferred() noexcept {
  // Carrying one call may queue more; they join the end and are carried too.
  for (size_t i = 0; i < deferred_.size(); ++i) {
    const Call next = std::move(deferred_[i]);
    Contained(observer_, [&] { Carry(next); });
  }
  deferred_.clear();
  if (deferred_.capacity() > kKeptCapacity) std::vector<Call>().swap(deferred_);
}

// Without memory for it, the call is lost: there is no other place to keep it.
void ReentryQueue::Defer(Kind kind, session::InjectMessageFn injectMessage, const uint8_t* packet,
                         int32_t length) {
  Contained(observer_, [&] {
    std::vector<uint8_t> copy;
    if (packet != nullptr && length > 0) copy.assign(packet, packet + length);
    deferred_.push_back(Call{kind, injectMessage, std::move(copy)});
  });
}

int32_t ReentryQueue::Initialize(session::InjectMessageFn injectMessage) {
  int32_t result = 0;
  if (busy_) {
    // The callback changes once the call in hand is done; the answer is known now.
    Contained(observer_, [&] { result = session::FindHostLogger() != nullptr ? 1 : 0; });
    Defer(Kind::kInitialize, injectMessage, nullptr, 0);
    return result;
  }
  // Connecting calls nothing of the host's: nothing can be queued meanwhile.
  Contained(observer_, [&] { result = session::ConnectHost(injectMessage); });
  return result;
}

int32_t ReentryQueue::Terminate() {
  if (busy_) {
    // The log closes once the packet in hand is done; its lines are all written.
    Defer(Kind::kTerminate, nullptr, nullptr, 0);
    return 0;
  }
  int32_t result = 0;
  Contained(observer_, [&] {
    result = session::CloseAnnouncementLog();
    capture::CloseCapture();
  });
  return result;
}

void ReentryQueue::Send(const uint8_t* packet, int32_t length) {
  if (busy_) {
    // Kept whole: the capture records the packet as it was sent.
    if (packet != nullptr && length >= kOpcodeSize) Defer(Kind::kSend, nullptr, packet, length);
    return;
  }
  Contained(observer_, [&] { InspectSent(packet, length); });
}

int32_t ReentryQueue::Receive(const uint8_t* packet, int32_t length, RouteIndex route) {
  if (busy_) {
    Defer(Kind::kReceive, nullptr, packet, length);
    return length;
  }
  RunOutermost([&] { RouteReceived(packet, length, route); });
  return length;
}

}  // namespace

int32_t EntryInitialize(session::InjectMessageFn injectMessage) {
  return g_queue.Initialize(injectMessage);
}

int32_t EntryTerminate() { return g_queue.Terminate(); }

void EntrySendHook(const uint8_t* packet, int32_t length) { g_queue.Send(packet, length); }

int32_t EntryRecvHook(const uint8_t* packet, int32_t length) {
  // Most packets concern no handler: nothing to run, nothing to queue.
  RouteIndex route = kNoRoute;
  if (FindRoute(packet, length, route)) return g_queue.Receive(packet, length, route);
  return length;
}

void EntrySetDecisionSink(protocol::DecisionSinkFn sink) { session::SetDecisionSink(sink); }

void ObserveContainedFailures(FailureObserver observer) { g_queue.Observe(observer); }

void ResetModuleState() {
  g_queue.Reset();
  session::ResetHostLink();
  session::SetDecisionSink(nullptr);
  session::SendDecisionsToCapture(false);
  session::ResetSettings();
  capture::ResetCapture();
  session::ResetCharacterState();
  watch::ClearTrackedBosses();
  position::ResetPosition();
  codec::ClearDecodedPacket(codec::SharedDecodedPacket());
  codec::SharedDecodedPacket().opcode = 0;
  codec::SharedDecodedPacket().id = 0;
}

}  // namespace host
