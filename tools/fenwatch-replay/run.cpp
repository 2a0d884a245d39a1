// The run proper: the host's callbacks, the module's reports of its decisions,
// each step handed to the module's exports, and --dump, which prints the encoded
// packets without a module.
#include "run.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "check_gaps.h"
#include "common.h"
#include "injected.h"
#include "protocol/opcodes.h"
#include "protocol/settings_keys.h"
#include "settings_file.h"
#include "system.h"
#include "text.h"
#include "time_check.h"

namespace replay {

namespace {

// The module's export for tools.
using SetDecisionSinkFn = int32_t(REPLAY_STDCALL*)(protocol::DecisionSinkFn sink);

// What the callbacks need; the host calls them as plain functions.
struct RunState {
  bool maskTime = false;
  int failures = 0;
  int toolFailures = 0;  // the module's account contradicted by what it did
  size_t effects = 0;    // injections, WriteLog texts and log lines of the step in hand
  size_t calls = 0;      // of those, the injections and WriteLog texts: as they happen
  StepTimes times;  // of the step being run
  std::vector<std::unique_ptr<Output>>* outputs = nullptr;
  const Step* step = nullptr;  // the step being run
  SessionStory* story = nullptr;
  FileWatch* files = nullptr;
  // While a step runs, what it does is kept here for the outputs that tell the
  // module's decisions on the step's own line, and shown after that line; the
  // others show each event as it happens.
  bool holding = false;
  std::vector<std::pair<Output*, std::function<void(Output&)>>> held;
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

// An event of the step in hand: held while the step runs for the outputs that
// tell decisions, else shown at once.
void Tell(const std::function<void(Output&)>& event) {
  ToOutputs([&](Output& o) {
    if (g_run.holding && o.TellsDecisions()) {
      g_run.held.emplace_back(&o, event);
    } else {
      event(o);
    }
  });
}

void ShowHeld() {
  g_run.holding = false;
  std::vector<std::pair<Output*, std::function<void(Output&)>>> held;
  held.swap(g_run.held);
  for (const auto& [out, event] : held) event(*out);
}

// The module's report of a decision: copied out at once (its texts live only
// during the call). The log and the capture the settings name are followed from
// the moment the module reads them, before it opens them.
void REPLAY_CDECL DecisionSink(const protocol::DecisionReport* report) {
  if (report == nullptr || g_run.story == nullptr) return;
  Decision d;
  d.reason = static_cast<protocol::Reason>(report->reason);
  for (size_t i = 0; i < 3; ++i) d.values[i] = report->values[i];
  for (size_t i = 0; i < 2; ++i) {
    if (report->texts[i] != nullptr) d.texts[i].assign(report->texts[i], report->textUnits[i]);
  }
  d.effectsBefore = g_run.calls;
  if (d.reason == protocol::Reason::kSoundPlayed) {
    // A sound is an effect the module has no other way to show here.
    ++g_run.effects;
    ++g_run.calls;
    const Step& step = CurrentStep();
    Tell([&step, name = Utf8FromUtf16(d.texts[0])](Output& o) { o.Sound(step, name); });
  }
  if (d.reason == protocol::Reason::kSettingRead && g_run.files != nullptr) {
    const std::string path = LogPathForSystem(Utf8FromUtf16(d.texts[0]));
    if (d.values[0] == protocol::kLogFile) g_run.files->FollowLog(path);
    if (d.values[0] == protocol::kCaptureFile) g_run.files->QuietCapture(path);
  }
  g_run.story->Hear(d);
}

void Misbehaviour(const std::string& what) {
  const Step& step = CurrentStep();
  Tell([&step, what](Output& o) { o.Problem(step, what); });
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
  ++g_run.calls;
  const Step& step = CurrentStep();
  std::vector<uint8_t> bytes(packet, packet + length);
  Tell([&step, wire = std::move(wire), bytes = std::move(bytes),
        masked = std::move(masked)](Output& o) {
    o.Inject(step, Injection{wire, bytes.data(), bytes.size(), masked});
  });
  return length;
}

void REPLAY_CDECL LogSink(const char* text) {
  if (text == nullptr) {
    Misbehaviour("WriteLog(null)");
    return;
  }
  std::string bytes(text);
  ++g_run.effects;
  ++g_run.calls;
  const Step& step = CurrentStep();
  Tell([&step, bytes = std::move(bytes)](Output& o) { o.WriteLog(step, bytes); });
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
    const Step& step = CurrentStep();
    Tell([&step, name, line = std::move(line)](Output& o) { o.FileLine(step, name, line); });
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

void RunPacket(const Module& module, const Step& step) {
  const int32_t length = static_cast<int32_t>(step.bytes.size());
  const char* hook = step.send ? "SendHook" : "RecvHook";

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

// The module's account against what it did: a decision that ends the handling
// with nothing shown, followed by a chat line, a mark, a column or a WriteLog
// text before the module reports anything else.
void CheckNote(const Step& step, const PacketNote& note) {
  const std::vector<Decision>& ds = note.decisions;
  for (size_t i = 0; i < ds.size(); ++i) {
    if (!ReasonStops(ds[i].reason)) continue;
    const size_t next = i + 1 < ds.size() ? ds[i + 1].effectsBefore : g_run.calls;
    if (next == ds[i].effectsBefore) continue;
    const std::string what =
        "the notes disagree: the module said it goes no further (" +
        TellDecision(ds[i], std::map<uint64_t, std::string>()) + "), and it showed or wrote something";
    ToOutputs([&](Output& o) { o.Problem(step, what); });
    ++g_run.toolFailures;
    return;
  }
}

std::string Where(const Step& step) { return step.file + ":" + std::to_string(step.line); }

// False when the capture says that the module could not play the sound file
// `key` of the settings step `at` names: the settings packet after it (the one
// that reads the settings; in a capture, packets kept from before it may come
// first) gave the host's logger the text that says so. Where the capture was
// made the file was missing, so no stand-in is made here either.
bool SoundFoundWhenCaptured(const std::vector<Step>& steps, size_t at, const std::string& key) {
  const std::string said = "mod_fenwatch : " + key;
  for (size_t i = at + 1; i < steps.size(); ++i) {
    if (steps[i].kind == StepKind::kSettings) return true;
    uint32_t opcode = 0;
    if (steps[i].kind != StepKind::kPacket || steps[i].send ||
        !OpcodeOf(steps[i].bytes, opcode) || opcode != protocol::kSettingsReload) {
      continue;
    }
    for (const Expectation& x : steps[i].expected) {
      if (x.kind == EffectKind::kHostLog && x.bytes.compare(0, said.size(), said) == 0) return false;
    }
    return true;
  }
  return true;
}

// A sound file's name with "/" between names, as the tool's paths are.
std::string SoundFilePath(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

// The player's sound file is not in a capture: a silent WAVE file of no
// samples stands in for it, so that the module finds a file it can play. A
// file already there is left as it is.
bool MakeSoundStandIn(const std::string& path, std::string& reason) {
  static constexpr unsigned char kSilentWave[44] = {
      'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0,  // PCM, mono, 8000 Hz
      1, 0, 8, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};                   // 8 bits, no samples
  std::error_code ec;
  const std::filesystem::path file = PathFromUtf8(path);
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return true;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary);
  if (out) out.write(reinterpret_cast<const char*>(kSilentWave), sizeof kSilentWave);
  if (out) out.close();
  if (!out) {
    reason = ec ? ec.message() : "cannot write it";
    return false;
  }
  return true;
}

}  // namespace

LogSinkFn RunLogSink() { return &LogSink; }

int Run(const std::vector<Step>& steps, const Module& module, SessionStory& story,
        FileWatch& files, std::vector<std::unique_ptr<Output>>& outputs,
        const RunOptions& options) {
  g_run.maskTime = options.maskTime;
  g_run.outputs = &outputs;
  g_run.story = &story;
  g_run.files = &files;
  files.Start();
  if (module.setDecisionSink != nullptr) {
    reinterpret_cast<SetDecisionSinkFn>(module.setDecisionSink)(&DecisionSink);
  }
  story.SetModuleReports(module.setDecisionSink != nullptr);
  const auto onChange = [](FileChange change, const std::string& name) {
    const Step& step = CurrentStep();
    Tell([&step, change, name](Output& o) { o.File(step, change, name); });
  };
  for (size_t stepIndex = 0; stepIndex < steps.size(); ++stepIndex) {
    const Step& step = steps[stepIndex];
    g_run.step = &step;
    // A module that does not say which settings it read: the log of the
    // default settings is followed.
    if (module.setDecisionSink == nullptr && step.kind == StepKind::kPacket && !step.send) {
      uint32_t opcode = 0;
      if (OpcodeOf(step.bytes, opcode) && opcode == protocol::kSettingsReload) {
        const std::string path = Ascii(protocol::kSettingFacts[protocol::kLogFile].pathDefault);
        files.FollowLog(path);
        story.AssumeLogFile(path);
      }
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
      for (const SoundFile& sound : step.soundFiles) {
        if (!SoundFoundWhenCaptured(steps, stepIndex, sound.key)) continue;
        const std::string path = SoundFilePath(sound.name);
        files.AddOwnPath(path);
        if (!MakeSoundStandIn(path, reason)) {
          g_run.step = nullptr;
          g_run.outputs = nullptr;
          return options.fail(Where(step) + ": cannot make the sound file " +
                              DisplayUtf8(sound.name) + ": " + reason);
        }
      }
      continue;
    }
    g_run.times = StepTimes{};
    g_run.effects = 0;
    g_run.calls = 0;
    g_run.holding = true;
    // The step's own line, shown before what it did.
    std::function<void(Output&, const PacketNote&)> head;
    const WallTime start = LocalNow();
    switch (step.kind) {
      case StepKind::kInitialize: {
        const CallResult r = CallInitialize(module.initialize, 0, 0,
                                            step.nullInject ? nullptr : &InjectMessage);
        head = [&step, value = r.value](Output& o, const PacketNote&) {
          o.Initialize(step, step.nullInject, value);
        };
        CheckStack("Initialize", r);
        break;
      }
      case StepKind::kTerminate: {
        const CallResult r = CallTerminate(module.terminate);
        head = [&step, value = r.value](Output& o, const PacketNote&) { o.Terminate(step, value); };
        CheckStack("Terminate", r);
        break;
      }
      case StepKind::kPacket:
        // The others show the packet before it is handed over.
        ToOutputs([&](Output& o) {
          if (!o.TellsDecisions()) o.Packet(step, PacketNote{});
        });
        RunPacket(module, step);
        head = [&step](Output& o, const PacketNote& n) {
          if (o.TellsDecisions()) o.Packet(step, n);
        };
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
    PacketNote note = story.Tell(step);
    note.effects = g_run.effects;
    g_run.holding = false;
    if (head) ToOutputs([&](Output& o) { head(o, note); });
    ShowHeld();
    CheckNote(step, note);
    ToOutputs([&](Output& o) { o.StepEnd(step, note); });
    bool stop = false;
    for (auto& out : outputs) stop = stop || out->Failed();
    if (stop || Interrupted()) break;
  }
  g_run.step = nullptr;
  g_run.story = nullptr;
  g_run.files = nullptr;
  if (module.setDecisionSink != nullptr) {
    reinterpret_cast<SetDecisionSinkFn>(module.setDecisionSink)(nullptr);
  }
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
