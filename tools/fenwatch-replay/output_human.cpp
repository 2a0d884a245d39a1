// The human output: the session as the player sees it. Each packet of the
// script is one dim line (its script line, hook, opcode and what it says); under
// it, what the module did because of it: chat lines as the chat shows them,
// minimap marks and rows of light columns with their places, lines appended to
// the log, WriteLog texts, and misbehaviour. A capture's chat and log lines carry
// the time it recorded for their packet. Colours on a terminal only.
#include <cstdio>
#include <map>
#include <vector>

#include "common.h"
#include "injected.h"
#include "output.h"
#include "text.h"

namespace replay {

namespace {

// ANSI styles.
constexpr const char* kDim = "\x1b[2m";
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kYellow = "\x1b[33m";
constexpr const char* kMagenta = "\x1b[35m";
constexpr const char* kCyan = "\x1b[36m";
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kBlue = "\x1b[34m";
constexpr const char* kRed = "\x1b[1;31m";
constexpr const char* kReset = "\x1b[0m";

// Columns: script line (right-aligned), then the hook and opcode, then what the
// packet says; the module's doings are indented under them with a tag.
constexpr int kLineWidth = 5;
constexpr int kPacketWidth = 14;   // "recv 0x12345  "
const std::string kEventIndent(kLineWidth + 2, ' ');
constexpr int kTagWidth = 7;       // "light  "
constexpr size_t kColumnsPerLine = 3;

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// "KEY=VALUE ..." for the settings as the module read them: numbers as it uses
// them (with the file's value where it kept one within bounds), paths and lists
// in quotes; an empty list or sound and an opt-in switch at its default are left out.
std::string SettingsText(const PacketNote& note) {
  std::string text;
  for (const ShownSetting& setting : note.settings) {
    if (((setting.isList || setting.isSound) && setting.text.empty()) || setting.quiet) continue;
    if (!text.empty()) text += ' ';
    text += setting.name + "=";
    if (setting.isText) {
      text += "\"" + DisplayUtf8(setting.text) + "\"";
      continue;
    }
    text += std::to_string(setting.number);
    if (setting.kept) text += " (" + std::to_string(setting.written) + " in the file)";
  }
  return text.empty() ? "(the module does not say which)" : text;
}

std::string CoordinateText(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
  return text;
}

// A row of light columns (at least one, all of one region): its places in
// order, a few to a line, the first line headed by the count and the region,
// the others indented under it.
std::vector<std::string> LightRowLines(const std::vector<LightColumn>& lights) {
  const std::string head =
      (lights.size() == 1 ? std::string("a column") : Plural(lights.size(), "", "columns")) +
      " in region " + std::to_string(lights.front().region) + " at ";
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < lights.size(); ++i) {
    if (i > 0 && i % kColumnsPerLine == 0) {
      lines.push_back((lines.empty() ? head : std::string(head.size(), ' ')) + line);
      line.clear();
    }
    if (!line.empty()) line += "  ";
    line += "(" + CoordinateText(lights[i].x) + ", " + CoordinateText(lights[i].y) + ")";
  }
  lines.push_back((lines.empty() ? head : std::string(head.size(), ' ')) + line);
  return lines;
}

class HumanOutput : public Output {
 public:
  HumanOutput(const HumanOptions& options, const SessionStory& story)
      : options_(options), story_(story) {}

  bool TellsDecisions() const override { return true; }

  // A heading; echo lines in a row make one heading of several lines.
  void Echo(const Step& step) override {
    Begin(step);
    if (printedAny_ && !lastWasEcho_) Emit("");
    Emit("  " + Paint(kBold, (lastWasEcho_ ? "   " : "── ") + DisplayUtf8(step.text)));
    lastWasEcho_ = true;
  }

  void Initialize(const Step& step, bool nullInject, int32_t result) override {
    Begin(step);
    Emit(LineColumn(step) + Paint(kDim, std::string("Initialize(0, 0, ") +
                                            (nullInject ? "null" : "inject") + ") returns " +
                                            std::to_string(result)));
  }

  void Terminate(const Step& step, int32_t result) override {
    Begin(step);
    Emit(LineColumn(step) + Paint(kDim, "Terminate() returns " + std::to_string(result)));
  }

  void Packet(const Step& step, const PacketNote& note) override {
    Begin(step);
    const Bytes& b = step.bytes;
    std::string what = step.send ? "send" : "recv";
    uint32_t opcode = 0;
    if (OpcodeOf(b, opcode)) what += " " + OpcodeText(opcode);
    std::string about = note.about;
    // A packet the tool has no words for (the position packets): what the
    // module made of it stands on its line.
    toldOnLine_ = about.empty() && !note.told.empty() && !note.stopped;
    if (toldOnLine_) about = note.told;
    if (about.empty()) about = Plural(b.size(), "byte", "bytes");
    Emit(LineColumn(step) + Paint(kDim, Padded(what, kPacketWidth) + about));
    if (note.settingsRead) Event(kDim, "set", Paint(kDim, SettingsText(note)));
    eventsInStep_ = 0;
  }

  void Inject(const Step& step, const Injection& injection) override {
    Begin(step);
    const WirePacket& p = injection.packet;
    const Injected in = ClassifyInjected(p);
    if (in.kind != InjectedKind::kLight) FlushLights();
    switch (in.kind) {
      case InjectedKind::kLight:
        if (!lights_.empty() && lights_.back().region != in.light.region) FlushLights();
        if (lights_.empty()) lightsFromKnown_ = story_.HasPosition();
        lights_.push_back(in.light);
        ++lightCount_;
        return;
      case InjectedKind::kChat:
        ++chatCount_;
        Event(kYellow, "chat", Paint(kYellow, DisplayUtf8(in.chat.sender)) + " " +
                                   DisplayUtf8(in.chat.text) + CapturedAt(step));
        return;
      case InjectedKind::kMarkAdd:
        ++markCount_;
        Event(kMagenta, "mark",
              "+ #" + std::to_string(MarkNumber(in.markAdd.id)) + " region " +
                  std::to_string(in.markAdd.region) + " at (" + std::to_string(in.markAdd.x) +
                  ", " + std::to_string(in.markAdd.y) + ")" + NameSuffix(in.markAdd.id));
        return;
      case InjectedKind::kMarkRemove:
        ++removedCount_;
        Event(kMagenta, "mark",
              "- #" + std::to_string(MarkNumber(in.markRemove.id)) + " region " +
                  std::to_string(in.markRemove.region) + " removed" + NameSuffix(in.markRemove.id));
        return;
      case InjectedKind::kOther:
        Event(kDim, "inject", DisplayUtf8("packet " + DescribeWire(p)));
        return;
    }
  }

  void WriteLog(const Step& step, std::string_view text) override {
    Begin(step);
    FlushLights();
    Event(kBlue, "host", "WriteLog: " + DisplayCp932(text));
  }

  void Sound(const Step& step, const std::string& name) override {
    Begin(step);
    FlushLights();
    Event(kBlue, "sound", name == "1" ? std::string("the system's notification sound")
                                      : DisplayUtf8(name));
  }

  void File(const Step& step, FileChange change, const std::string& name) override {
    Begin(step);
    FlushLights();
    Event(kDim, "file", Paint(kDim, DisplayUtf8(name) + " " + FileChangeText(change)));
  }

  void FileLine(const Step& step, const std::string& name, std::string_view line) override {
    Begin(step);
    FlushLights();
    ++logCount_;
    std::string_view body = line;
    std::string ending;
    if (body.size() >= 2 && body.substr(body.size() - 2) == "\r\n") {
      body.remove_suffix(2);
    } else {
      if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
      ending = Paint(kRed, "  (no CR LF at its end)");
    }
    Event(kGreen, "log",
          Paint(kDim, DisplayUtf8(name) + ": ") + DisplayCp932(body) + ending + CapturedAt(step));
  }

  void Problem(const Step& step, const std::string& what) override {
    Begin(step);
    FlushLights();
    ++problemCount_;
    Event(kRed, "!!", Paint(kRed, DisplayUtf8(what)));
  }

  // What the module reported deciding about the packet; "nothing" when it went
  // no further and showed and wrote nothing.
  void StepEnd(const Step& step, const PacketNote& note) override {
    FlushLights();
    if (step.kind != StepKind::kPacket || note.told.empty() || toldOnLine_) return;
    Event(kDim, "", Paint(kDim, "(" + std::string(note.effects == 0 && note.stopped ? "nothing: " : "") + note.told + ")"));
  }

  bool Finish(int failures) override {
    FlushLights();
    std::string summary = Plural(chatCount_, "chat line", "chat lines") + ", " +
                          Plural(markCount_, "mark", "marks") + " (" +
                          std::to_string(removedCount_) + " removed), " +
                          Plural(lightCount_, "light column", "light columns") + ", " +
                          Plural(logCount_, "log line", "log lines") + "; ";
    summary += failures == 0 ? Paint(kGreen, "no misbehaviour")
                             : Paint(kRed, Plural(static_cast<size_t>(failures), "misbehaviour",
                                                  "misbehaviours"));
    Emit("");
    Emit("  " + summary);
    return true;
  }

 private:
  std::string Paint(const char* style, const std::string& text) const {
    return options_.color && !text.empty() ? style + text + kReset : text;
  }

  void Emit(const std::string& line) {
    EmitLine(line);
    printedAny_ = true;
    lastWasEcho_ = false;
  }

  // The heading, before the first line of the run.
  void Begin(const Step&) {
    if (begun_) return;
    begun_ = true;
    Emit(Paint(kBold, "fenwatch-replay") + "  " + DisplayUtf8(options_.script) + " into " +
         DisplayUtf8(options_.module));
    if (!options_.newFolderReason.empty()) {
      Emit(Paint(kDim, "runs in a new game folder, not the current one: " +
                           options_.newFolderReason));
    }
    Emit("");
    printedAny_ = false;
  }

  // The time a capture recorded for the packet of `step`, to set beside what
  // the replay shows with today's clock.
  std::string CapturedAt(const Step& step) const {
    if (step.capturedTime.empty()) return "";
    return Paint(kDim, "  (captured at " + step.capturedTime + ")");
  }

  std::string LineColumn(const Step& step) const {
    std::string number;
    if (step.line > 0) {
      number = std::to_string(step.line);
      if (step.file != options_.script) number = DisplayUtf8(step.file) + ":" + number;
    }
    std::string text(number.size() < kLineWidth ? kLineWidth - number.size() : 0, ' ');
    return Paint(kDim, text + number) + "  ";
  }

  void Event(const char* style, const std::string& tag, const std::string& text) {
    ++eventsInStep_;
    Emit(kEventIndent + Paint(style, Padded(tag, kTagWidth)) + text);
  }

  int MarkNumber(uint64_t id) {
    const auto it = markNumbers_.find(id);
    if (it != markNumbers_.end()) return it->second;
    const int number = static_cast<int>(markNumbers_.size()) + 1;
    markNumbers_[id] = number;
    return number;
  }

  std::string NameSuffix(uint64_t id) const {
    const std::string name = story_.NameOf(id);
    return name.empty() ? "" : "  " + Paint(kBold, DisplayUtf8(name));
  }

  // A row of light columns, as its lines say it.
  void FlushLights() {
    if (lights_.empty()) return;
    const std::vector<std::string> lines = LightRowLines(lights_);
    for (size_t i = 0; i < lines.size(); ++i) Event(kCyan, i == 0 ? "light" : "", lines[i]);
    if (!lightsFromKnown_) {
      Event(kDim, "", Paint(kDim, "(no position of yours known yet: the row starts at (0, 0))"));
    }
    lights_.clear();
  }

  HumanOptions options_;
  const SessionStory& story_;
  bool begun_ = false;
  bool printedAny_ = false;
  bool lastWasEcho_ = false;
  std::vector<LightColumn> lights_;
  bool lightsFromKnown_ = true;  // the player's position was known for this row
  size_t eventsInStep_ = 0;      // lines under the current packet
  bool toldOnLine_ = false;      // the module's account is on the packet's line
  std::map<uint64_t, int> markNumbers_;
  size_t chatCount_ = 0, markCount_ = 0, removedCount_ = 0, lightCount_ = 0, logCount_ = 0,
         problemCount_ = 0;
};

}  // namespace

std::unique_ptr<Output> MakeHumanOutput(const HumanOptions& options, const SessionStory& story) {
  return std::make_unique<HumanOutput>(options, story);
}

}  // namespace replay
