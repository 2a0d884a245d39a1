// --check: what this build does during each step (the packets it injects, the
// texts it gives WriteLog, the lines it adds to the announcement log) compared
// with the step's `expect` lines, which a capture holds for what the capturing
// build did. Times aside: the " (hh:mm:ss)" of a chat notice and the
// "[yyyy/mm/dd hh:mm:ss] " of a log line count as equal whatever they say.
//
// The packets and WriteLog texts reach the tool while the module runs, so their
// order is compared; the log's lines are read from the file after the call, so
// they are compared in order among themselves only. The run stops at the first
// difference, which is shown on both sides; with none, one summary line.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "check_gaps.h"
#include "file_watch.h"
#include "injected.h"
#include "output.h"
#include "text.h"
#include "time_check.h"

namespace replay {

namespace {

// One effect, as compared and as shown.
struct Effect {
  EffectKind kind = EffectKind::kInject;
  std::string key;    // equal keys: the same effect, times aside
  std::string shown;  // for the report
  Bytes bytes;        // kInject: the packet
  std::vector<bool> masked;  // kInject: bytes of a time, not compared
  const Expectation* from = nullptr;  // the capture's line, for an expected effect
};

Effect InjectEffect(const uint8_t* bytes, size_t size) {
  Effect e;
  e.kind = EffectKind::kInject;
  e.bytes.assign(bytes, bytes + size);
  e.masked.assign(size, false);
  WirePacket wire = ReadWire(bytes, size);
  if (wire.hasHeader && wire.opcode == kChatOpcode) {
    StepTimes ignored;
    for (WireElement& element : wire.elements) {
      if (element.type == kString) MaskChatTime(element, e.masked, ignored);
    }
  }
  const std::string hex = Hex(bytes, size, &e.masked);
  e.key = "inject " + hex;
  e.shown = "inject " + DescribeWire(wire) + " | " + hex;
  return e;
}

// A log line or WriteLog text as the capture writes it: quoted, with escapes.
Effect TextEffect(EffectKind kind, const std::string& quoted) {
  Effect e;
  e.kind = kind;
  e.key = std::string(kind == EffectKind::kLog       ? "log"
                      : kind == EffectKind::kSound ? "sound"
                                                   : "hostlog") +
          " \"" + quoted + "\"";
  e.shown = e.key;
  return e;
}

Effect Expected(const Expectation& x) {
  Effect e;
  if (x.kind == EffectKind::kInject) {
    e = InjectEffect(reinterpret_cast<const uint8_t*>(x.bytes.data()), x.bytes.size());
  } else {
    std::string text = x.bytes;
    if (x.kind == EffectKind::kLog) {
      StepTimes ignored;
      MaskStamp(text, ignored);
    }
    e = TextEffect(x.kind, QuoteUtf8(text));
  }
  e.from = &x;
  return e;
}

std::string Where(const std::string& file, int line) { return file + ":" + std::to_string(line); }

std::string StepText(const Step& step) {
  std::string text;
  switch (step.kind) {
    case StepKind::kInitialize:
      text = "initialize";
      break;
    case StepKind::kTerminate:
      text = "terminate";
      break;
    case StepKind::kPacket: {
      text = step.send ? "send" : "recv";
      uint32_t opcode = 0;
      if (OpcodeOf(step.bytes, opcode)) text += " " + OpcodeText(opcode);
      text += " len=" + std::to_string(step.bytes.size());
      break;
    }
    default:
      break;
  }
  if (step.line > 0) return Where(step.file, step.line) + " " + text;
  return text + (step.kind == StepKind::kInitialize ? " (before the first line)"
                                                    : " (after the last line)");
}

// The first index at which `a` and `b` differ; the shorter size if one is a
// start of the other; npos when equal.
size_t FirstDifference(const std::vector<Effect>& a, const std::vector<Effect>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i].key != b[i].key) return i;
  }
  return a.size() == b.size() ? std::string::npos : std::min(a.size(), b.size());
}

class CheckOutput : public Output {
 public:
  CheckOutput(const SessionStory& story, const CheckOptions& options)
      : story_(story), options_(options) {
    if (options_.json) return;
    EmitLine("check: " + options_.versions);
    if (!options_.cutNote.empty()) EmitLine("check: " + options_.cutNote);
  }

  void Echo(const Step& step) override {
    if (step.toolNote) EmitLine("check: " + StepWhere(step) + ": " + step.text);
  }
  void Initialize(const Step&, bool, int32_t) override {}
  void Terminate(const Step&, int32_t) override {}
  void Packet(const Step&, const PacketNote&) override {}
  void File(const Step&, FileChange, const std::string&) override {}

  void Inject(const Step&, const Injection& injection) override {
    calls_.push_back(InjectEffect(injection.bytes, injection.size));
  }

  void WriteLog(const Step&, std::string_view text) override {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    calls_.push_back(TextEffect(EffectKind::kHostLog, QuoteCp932(text)));
  }

  void Sound(const Step&, const std::string& name) override {
    calls_.push_back(TextEffect(EffectKind::kSound, QuoteUtf8(name)));
  }

  void FileLine(const Step&, const std::string& name, std::string_view line) override {
    // Only the log the settings in effect name; a line of it ends in CR LF.
    if (name != story_.LogFile()) return;
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    StepTimes ignored;
    MaskStamp(text, ignored);
    lines_.push_back(TextEffect(EffectKind::kLog, QuoteCp932(text)));
  }

  void Problem(const Step&, const std::string& what) override { problems_.push_back(what); }

  void StepEnd(const Step& step, const PacketNote&) override {
    std::vector<Effect> callsWanted, linesWanted;
    for (const Expectation& x : step.expected) {
      (x.kind == EffectKind::kLog ? linesWanted : callsWanted).push_back(Expected(x));
    }
    if (step.cutShort) {
      // The capture ends inside this step: what it holds must match, and what
      // this build did beyond it is not known to differ.
      if (calls_.size() > callsWanted.size()) calls_.resize(callsWanted.size());
      if (lines_.size() > linesWanted.size()) lines_.resize(linesWanted.size());
    }
    Compare(step, callsWanted, linesWanted);
    if (step.kind == StepKind::kPacket) ++steps_;
    if (step.kind == StepKind::kPacket && !step.cutShort) ++wholeSteps_;
    effects_ += step.expected.size();
    calls_.clear();
    lines_.clear();
    problems_.clear();
  }

  bool Failed() const override { return failed_; }

  bool Finish(int) override {
    const std::string nothing = failed_ ? std::string() : NothingCompared(wholeSteps_);
    if (options_.json) {
      EmitLine(JsonOutcome());
    } else if (!failed_) {
      EmitLine(!nothing.empty() ? nothing
                                : "check: " + Plural(steps_, "step", "steps") + ", " +
                                      Plural(effects_, "effect", "effects") + ", all as captured");
    }
    return true;
  }

 private:
  void Compare(const Step& step, const std::vector<Effect>& callsWanted,
               const std::vector<Effect>& linesWanted) {
    if (failed_) return;
    if (!problems_.empty()) {
      Report(step, StepWhere(step), "no misbehaviour", "!! " + problems_.front(), "", "");
      return;
    }
    const size_t callAt = FirstDifference(callsWanted, calls_);
    const size_t lineAt = FirstDifference(linesWanted, lines_);
    if (callAt == std::string::npos && lineAt == std::string::npos) return;
    // The capture's line of each difference; one past what the capture says
    // when this build did more.
    const auto lineOf = [](const std::vector<Effect>& wanted, size_t at) {
      return at == std::string::npos ? INT32_MAX
             : at < wanted.size()    ? wanted[at].from->line
                                     : INT32_MAX - 1;
    };
    const bool calls = lineOf(callsWanted, callAt) <= lineOf(linesWanted, lineAt);
    const std::vector<Effect>& wanted = calls ? callsWanted : linesWanted;
    const std::vector<Effect>& got = calls ? calls_ : lines_;
    const size_t at = calls ? callAt : lineAt;
    const Effect* captured = at < wanted.size() ? &wanted[at] : nullptr;
    const Effect* here = at < got.size() ? &got[at] : nullptr;
    // One effect more or less shows as every later one out of place; say so
    // when the next effect on one side is the one in hand on the other.
    std::string note;
    if (captured != nullptr && here != nullptr) {
      if (at + 1 < got.size() && got[at + 1].key == captured->key) {
        note = "this build did one effect more here: its next one is the captured one";
      } else if (at + 1 < wanted.size() && wanted[at + 1].key == here->key) {
        note = "this build left out the captured effect: the capture's next one is this build's";
      } else if (captured->kind == EffectKind::kInject && here->kind == EffectKind::kInject) {
        note = ByteDifference(*captured, *here);
      }
    }
    const std::string where = captured != nullptr
                                  ? Where(captured->from->file, captured->from->line)
                                  : StepWhere(step);
    Report(step, where, captured != nullptr ? captured->shown : "nothing more",
           here != nullptr ? here->shown : "nothing more", note,
           GapNote(step, captured == nullptr));
  }

  // The step's place in the script; the script itself for the implicit
  // Initialize and Terminate.
  std::string StepWhere(const Step& step) const {
    return step.line > 0 ? Where(step.file, step.line) : options_.script;
  }

  // The whole check as one JSON object: the outcome, what was compared, and
  // the first difference (null when there is none).
  std::string JsonOutcome() const {
    std::string out = "{\"check\":" + JsonString(failed_ ? "differs" : "as_captured") +
                      ",\"versions\":" + JsonString(options_.versions) +
                      ",\"cut_short\":" +
                      (options_.cutNote.empty() ? "null" : JsonString(options_.cutNote)) +
                      ",\"steps\":" + std::to_string(steps_) +
                      ",\"effects\":" + std::to_string(effects_) + ",\"difference\":";
    if (!failed_) return out + "null}";
    return out + "{\"at\":" + JsonString(difference_.where) +
           ",\"step\":" + JsonString(difference_.step) +
           ",\"captured\":" + JsonString(difference_.captured) +
           ",\"this_build\":" + JsonString(difference_.here) +
           ",\"note\":" + (difference_.note.empty() ? "null" : JsonString(difference_.note)) +
           "}}";
  }

  static std::string ByteDifference(const Effect& a, const Effect& b) {
    size_t i = 0;
    while (i < a.bytes.size() && i < b.bytes.size() &&
           (a.bytes[i] == b.bytes[i] || a.masked[i] || b.masked[i])) {
      ++i;
    }
    return "the bytes differ from byte " + std::to_string(i) + " on (" +
           std::to_string(a.bytes.size()) + " captured, " + std::to_string(b.bytes.size()) +
           " here)";
  }

  void Report(const Step& step, const std::string& where, const std::string& captured,
              const std::string& here, const std::string& note, const std::string& gap) {
    failed_ = true;
    difference_ = Difference{where, StepText(step), captured, here, note};
    if (options_.json) return;
    EmitLine("check: " + where + ": this build does not do as captured" + gap);
    EmitLine("  step:       " + StepText(step));
    EmitLine("  captured:   " + captured);
    EmitLine("  this build: " + here);
    if (!note.empty()) EmitLine("  " + note);
  }

  // The first difference, as reported.
  struct Difference {
    std::string where, step, captured, here, note;
  };

  const SessionStory& story_;
  const CheckOptions options_;
  Difference difference_;
  std::vector<Effect> calls_;  // injected packets and WriteLog texts, in order
  std::vector<Effect> lines_;  // lines added to the log
  std::vector<std::string> problems_;
  size_t steps_ = 0;
  size_t effects_ = 0;
  size_t wholeSteps_ = 0;  // packet steps the capture holds with all their effects
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<Output> MakeCheckOutput(const SessionStory& story, const CheckOptions& options) {
  return std::make_unique<CheckOutput>(story, options);
}

}  // namespace replay
