// The run proper: the host's callbacks, each step handed to the module's
// exports, and --dump, which prints the encoded packets without a module.
#include "run.h"

#include <cstring>
#include <string>

#include "check_gaps.h"
#include "common.h"
#include "settings_file.h"
#include "system.h"
#include "text.h"
#include "time_check.h"

namespace replay {

namespace {

// What the callbacks need; the host calls them as plain functions.
struct RunState {
  bool maskTime = false;
  int failures = 0;
  int toolFailures = 0;  // the tool's notes contradicted by what the module did
  size_t effects = 0;    // injections, WriteLog texts and log lines of the step in hand
  StepTimes times;  // of the step being run
  std::vector<std::unique_ptr<Output>>* outputs = nullptr;
  const Step* step = nullptr;  // the step being run
};
RunState g_run;

// The step that events belong to; a call into the callbacks before the first
// step belongs to none.
const Step& CurrentStep() {
  static const Step kNone;
  return g_run.step != nullptr ? *g_run.step : kNone;
}

template <typename Fn>
void ToOutputs(Fn&& fn) {
  if (g_run.outputs == nullptr) return;
  for (auto& out : *g_run.outputs) fn(*out);
}

void Misbehaviour(const std::string& what) {
  ToOutputs([&](Output& o) { o.Problem(CurrentStep(), what); });
  ++g_run.failures;
}

int32_t REPLAY_STDCALL InjectMessage(const uint8_t* packet, int32_t length) {
  if (length < 0 || (packet == nullptr && length != 0)) {
    Misbehaviour("inject with packet " + std::string(packet == nullptr ? "null" : "set") +
                 " and length " + std::to_string(length));
    return 0;
  }
  WirePacket wire = ReadWire(packet, static_cast<size_t>(length));
  std::vector<bool> masked(static_cast<size_t>(length), false);
  if (g_run.maskTime && wire.hasHeader && wire.opcode == kChatOpcode) {
    for (WireElement& e : wire.elements) {
      if (e.type == kString) MaskChatTime(e, masked, g_run.times);
    }
  }
  ++g_run.effects;
  const Injection injection{wire, packet, static_cast<size_t>(length), masked};
  ToOutputs([&](Output& o) { o.Inject(CurrentStep(), injection); });
  return length;
}

void REPLAY_CDECL LogSink(const char* text) {
  if (text == nullptr) {
    Misbehaviour("WriteLog(null)");
    return;
  }
  const std::string_view bytes(text);
  ++g_run.effects;
  ToOutputs([&](Output& o) { o.WriteLog(CurrentStep(), bytes); });
}

// Bytes a file gained, line by line; with --mask-time each line's stamp is
// recorded and masked.
void EmitFileLines(const std::string& name, std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t take = end == std::string_view::npos ? text.size() : end + 1;
    std::string line(text.substr(0, take));
    text.remove_prefix(take);
    if (g_run.maskTime) MaskStamp(line, g_run.times);
    ++g_run.effects;
    ToOutputs([&](Output& o) { o.FileLine(CurrentStep(), name, line); });
  }
}

void CheckStack(const char* name, const CallResult& result) {
  if (result.stackDelta < 0) {
    Misbehaviour(std::string(name) + " left " + std::to_string(-result.stackDelta) +
                 " bytes of arguments on the stack (not __stdcall?)");
  } else if (result.stackDelta > 0) {
    Misbehaviour(std::string(name) + " took " + std::to_string(result.stackDelta) +
                 " bytes too many off the stack");
  }
}

void RunPacket(const Module& module, const Step& step, const PacketNote& note) {
  const int32_t length = static_cast<int32_t>(step.bytes.size());
  const char* hook = step.send ? "SendHook" : "RecvHook";
  ToOutputs([&](Output& o) { o.Packet(step, note); });

  // A buffer of exactly the packet's length, so a sanitizer sees any read past it.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[step.bytes.size()]);
  if (length > 0) std::memcpy(buffer.get(), step.bytes.data(), step.bytes.size());
  const CallResult result =
      CallHook(step.send ? module.sendHook : module.recvHook, buffer.get(), length);
  CheckStack(hook, result);
  if (result.value != length) {
    Misbehaviour(std::string(hook) + " returned " + std::to_string(result.value) +
                 " for a packet of " + std::to_string(length) + " bytes");
  }
  if (length > 0 && std::memcmp(buffer.get(), step.bytes.data(), step.bytes.size()) != 0) {
    Misbehaviour(std::string(hook) + " changed the packet");
  }
}

// The tool's model against what the module did: a packet it says the module
// does nothing with that made the module show or write something, or one it
// says shows something that made it do nothing. Either is the tool's fault.
void CheckNote(const Step& step, const PacketNote& note) {
  if (step.kind != StepKind::kPacket || note.expect == Expect::kUnknown) return;
  const bool acted = g_run.effects > 0;
  if (acted == (note.expect == Expect::kSomething)) return;
  const std::string what =
      acted ? "the tool's notes disagree: they say the module does nothing with this packet" +
                  (note.why.empty() ? std::string() : " (" + note.why + ")") +
                  ", and it showed or wrote something"
            : "the tool's notes disagree: they say the module shows or writes something for "
              "this packet, and it did nothing";
  ToOutputs([&](Output& o) { o.Problem(step, what); });
  ++g_run.toolFailures;
}

std::string Where(const Step& step) { return step.file + ":" + std::to_string(step.line); }

}  // namespace

LogSinkFn RunLogSink() { return &LogSink; }

int Run(const std::vector<Step>& steps, const Module& module, SessionTracker& tracker,
        FileWatch& files, std::vector<std::unique_ptr<Output>>& outputs,
        const RunOptions& options) {
  g_run.maskTime = options.maskTime;
  g_run.outputs = &outputs;
  files.Start();
  const auto onChange = [](FileChange change, const std::string& name) {
    ToOutputs([&](Output& o) { o.File(CurrentStep(), change, name); });
  };
  for (const Step& step : steps) {
    g_run.step = &step;
    const PacketNote note = tracker.Feed(step);
    // The module opens the log the settings name while it handles the
    // settings packet.
    if (note.settingsRead) {
      files.QuietCapture(LogPathForSystem(note.settings.captureFile));
      files.FollowLog(LogPathForSystem(note.settings.logFile));
    }
    if (step.kind == StepKind::kEcho) {
      ToOutputs([&](Output& o) { o.Echo(step); });
      continue;
    }
    if (step.kind == StepKind::kSettings) {
      // Written for the steps after it; not an event of the module's.
      std::string reason;
      if (!WriteSettingsFile(step.settingsFile, reason)) {
        g_run.step = nullptr;
        g_run.outputs = nullptr;
        return options.fail(Where(step) + ": cannot write " + kSettingsPath + ": " + reason);
      }
      continue;
    }
    g_run.times = StepTimes{};
    g_run.effects = 0;
    const WallTime start = LocalNow();
    switch (step.kind) {
      case StepKind::kInitialize: {
        const CallResult r = CallInitialize(module.initialize, 0, 0,
                                            step.nullInject ? nullptr : &InjectMessage);
        ToOutputs([&](Output& o) { o.Initialize(step, step.nullInject, r.value); });
        CheckStack("Initialize", r);
        break;
      }
      case StepKind::kTerminate: {
        const CallResult r = CallTerminate(module.terminate);
        ToOutputs([&](Output& o) { o.Terminate(step, r.value); });
        CheckStack("Terminate", r);
        break;
      }
      case StepKind::kPacket:
        RunPacket(module, step, note);
        break;
      case StepKind::kEcho:
      case StepKind::kSettings:
        break;
    }
    const WallTime end = LocalNow();
    files.Report(onChange, &EmitFileLines);
    if (g_run.maskTime) {
      for (const std::string& problem : CheckTimes(start, end, g_run.times)) Misbehaviour(problem);
    }
    CheckNote(step, note);
    ToOutputs([&](Output& o) { o.StepEnd(step, note); });
    bool stop = false;
    for (auto& out : outputs) stop = stop || out->Failed();
    if (stop || Interrupted()) break;
  }
  g_run.step = nullptr;
  // Interrupted: no summary, as what was not played was not checked.
  if (Interrupted()) {
    g_run.outputs = nullptr;
    return InterruptedStatus();
  }
  bool written = true, failed = false;
  for (auto& out : outputs) {
    written = out->Finish(g_run.failures + g_run.toolFailures) && written;
    failed = failed || out->Failed();
  }
  g_run.outputs = nullptr;
  if (!written) return 2;
  if (g_run.failures == 0 && CheckCannotTell()) return kExitCannotTell;
  if (g_run.failures != 0 || failed) return 1;
  return g_run.toolFailures == 0 ? 0 : 4;
}

int Dump(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.kind == StepKind::kEcho) {
      EmitLine("== " + DisplayUtf8(step.text));
    } else if (step.kind == StepKind::kPacket) {
      EmitLine(std::string(step.send ? "send" : "recv") + " len=" +
               std::to_string(step.bytes.size()) + " | " +
               Hex(step.bytes.data(), step.bytes.size()));
      EmitLine("  = " + DescribeWire(ReadWire(step.bytes.data(), step.bytes.size())));
    }
  }
  return 0;
}

}  // namespace replay
