// What the four exports do, and the order in which calls from the host are
// carried out.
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
#include "session/capture.h"
#include "session/character.h"
#include "session/decision_report.h"
#include "session/host_link.h"
#include "session/settings.h"
#include "watch/watch.h"

namespace host {

namespace {

enum class CallKind : uint8_t { kInitialize, kTerminate, kSend, kReceive };

struct DeferredCall {
  CallKind kind;
  session::InjectMessageFn injectMessage;  // kInitialize: the host's callback
  std::vector<uint8_t> packet;    // kSend, kReceive: a copy of the packet
};

struct EntryState {
  bool inCall;                          // an export is running
  FailureObserver observer;             // tests and fuzzing; null in the module
  std::vector<DeferredCall> deferred;   // calls made meanwhile, oldest first
};
EntryState g_entry{};

// A burst of nested calls leaves no large queue behind.
constexpr size_t kKeptQueueCapacity = 16;

// Runs `call`; whatever it throws ends it there and goes no further than here.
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

template <typename Call>
void Contained(Call&& call) noexcept {
  try {
    call();
  } catch (...) {
    ReportContainedFailure();
    if (g_entry.observer != nullptr) g_entry.observer();
  }
}

void Carry(const DeferredCall& call) {
  switch (call.kind) {
    case CallKind::kInitialize:
      session::ConnectHost(call.injectMessage);
      return;
    case CallKind::kTerminate:
      session::CloseAnnouncementLog();
      session::CloseCapture();
      return;
    case CallKind::kSend:
      InspectSent(call.packet.data(), static_cast<int32_t>(call.packet.size()));
      return;
    case CallKind::kReceive:
      DispatchRoutable(call.packet.data(), static_cast<int32_t>(call.packet.size()));
      return;
  }
}

// Runs `call` as the outermost call, then every call the host made meanwhile
// (and every call made during those), in order.
template <typename Call>
void RunOutermost(Call&& call) noexcept {
  g_entry.inCall = true;
  Contained(call);
  std::vector<DeferredCall>& deferred = g_entry.deferred;
  if (!deferred.empty()) {
    // Carrying one call may queue more; they join the end and are carried too.
    for (size_t i = 0; i < deferred.size(); ++i) {
      const DeferredCall next = std::move(deferred[i]);
      Contained([&] { Carry(next); });
    }
    deferred.clear();
    if (deferred.capacity() > kKeptQueueCapacity) std::vector<DeferredCall>().swap(deferred);
  }
  g_entry.inCall = false;
}

// Queues a nested call. Without memory for it, the call is lost: there is no
// other place to keep it.
void Defer(CallKind kind, session::InjectMessageFn injectMessage, const uint8_t* packet,
           int32_t length) {
  Contained([&] {
    std::vector<uint8_t> copy;
    if (packet != nullptr && length > 0) copy.assign(packet, packet + length);
    g_entry.deferred.push_back(DeferredCall{kind, injectMessage, std::move(copy)});
  });
}

}  // namespace

int32_t EntryInitialize(session::InjectMessageFn injectMessage) {
  int32_t result = 0;
  if (g_entry.inCall) {
    // The callback changes once the call in hand is done; the answer is known now.
    Contained([&] { result = session::FindHostLogger() != nullptr ? 1 : 0; });
    Defer(CallKind::kInitialize, injectMessage, nullptr, 0);
    return result;
  }
  // Connecting calls nothing of the host's: nothing can be queued meanwhile.
  Contained([&] { result = session::ConnectHost(injectMessage); });
  return result;
}

int32_t EntryTerminate() {
  if (g_entry.inCall) {
    // The log closes once the packet in hand is done; its lines are all written.
    Defer(CallKind::kTerminate, nullptr, nullptr, 0);
    return 0;
  }
  int32_t result = 0;
  Contained([&] {
    result = session::CloseAnnouncementLog();
    session::CloseCapture();
  });
  return result;
}

void EntrySendHook(const uint8_t* packet, int32_t length) {
  if (g_entry.inCall) {
    // Kept whole: the capture records the packet as it was sent.
    if (packet != nullptr && length >= kOpcodeSize) Defer(CallKind::kSend, nullptr, packet, length);
    return;
  }
  Contained([&] { InspectSent(packet, length); });
}

namespace {

// A received packet that some handler may take. Kept out of EntryRecvHook so
// that the way out for all the others is a few instructions, inlined into the
// export.
[[gnu::noinline]] void ReceiveRoutable(const uint8_t* packet, int32_t length) {
  if (g_entry.inCall) {
    Defer(CallKind::kReceive, nullptr, packet, length);
    return;
  }
  RunOutermost([&] { DispatchRoutable(packet, length); });
}

}  // namespace

void EntryRecvHook(const uint8_t* packet, int32_t length) {
  // Most packets concern no handler: nothing to run, nothing to queue.
  if (MayRoute(packet, length)) ReceiveRoutable(packet, length);
}

void EntrySetDecisionSink(protocol::DecisionSinkFn sink) { session::SetDecisionSink(sink); }

void ObserveContainedFailures(FailureObserver observer) { g_entry.observer = observer; }

void ResetModuleState() {
  std::vector<DeferredCall>().swap(g_entry.deferred);
  g_entry.inCall = false;
  session::ResetHostLink();
  session::SetDecisionSink(nullptr);
  session::ResetSettings();
  session::ResetCapture();
  session::ResetCharacterState();
  watch::ClearTrackedBosses();
  position::ResetPosition();
  codec::ClearDecodedPacket(codec::SharedDecodedPacket());
  codec::SharedDecodedPacket().opcode = 0;
  codec::SharedDecodedPacket().id = 0;
}

}  // namespace host
