// The picture of a session (--svg FILE), collected: the player's path (from the
// script's position packets, read as the module reads them), each boss's
// minimap mark (from the injected marks, with the name the boss had when it
// came into view), each row of light columns (from the injected columns, with
// where the player stood), the chat lines and the lines the module wrote to its
// log. svg_picture.cpp draws it at the end of the run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <vector>

#include "common.h"
#include "injected.h"
#include "output.h"
#include "session.h"
#include "settings_file.h"
#include "svg_picture.h"
#include "text.h"

namespace replay {

namespace {

class SvgOutput : public Output {
 public:
  SvgOutput(const std::string& path, const std::string& title, const SessionStory& story)
      : file_(path), story_(story) {
    s_.title = title;
  }

  bool TellsDecisions() const override { return true; }

  void Echo(const Step&) override {}
  void Initialize(const Step&, bool, int32_t) override {}
  void Terminate(const Step&, int32_t) override {}
  void WriteLog(const Step&, std::string_view) override {}
  void Sound(const Step&, const std::string&) override {}
  void File(const Step&, FileChange, const std::string&) override {}
  void FileLine(const Step& step, const std::string& name, std::string_view line) override {
    std::string text = CleanCp932(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (s_.logName.empty()) s_.logName = name;
    s_.log.push_back(WithCapturedStamp(step, text));
  }
  void Problem(const Step&, const std::string&) override {}

  void Packet(const Step&, const PacketNote& note) override {
    for (const Decision& d : note.decisions) {
      if (d.reason == protocol::Reason::kOwnIdSet) {
        // Another character: its path starts anew, unless the last one has
        // no position yet.
        const auto id = static_cast<uint64_t>(d.values[0]);
        if (s_.tracks.empty() || (ownIdKnown_ && id != ownId_ && !s_.tracks.back().points.empty())) {
          s_.tracks.emplace_back();
        } else if (ownIdKnown_ && id != ownId_) {
          s_.tracks.back().who.clear();
        }
        ownId_ = id;
        ownIdKnown_ = true;
      } else if (d.reason == protocol::Reason::kLogTagSet) {
        if (s_.tracks.empty()) s_.tracks.emplace_back();
        if (s_.tracks.back().who.empty()) {
          s_.tracks.back().who = Utf8FromUtf16(d.texts[0]) + "@" + Utf8FromUtf16(d.texts[1]);
        }
      }
    }
    if (!note.moved) return;
    if (s_.tracks.empty()) s_.tracks.emplace_back();
    s_.tracks.back().points.push_back(Point{double(story_.X()), double(story_.Y())});
  }

  void Inject(const Step& step, const Injection& injection) override {
    const Injected in = ClassifyInjected(injection.packet);
    if (in.kind != InjectedKind::kLight) inRow_ = false;
    switch (in.kind) {
      case InjectedKind::kLight:
        SeeRegion(in.light.region);
        if (!inRow_ || s_.rows.back().region != in.light.region) {
          Row row;
          row.region = in.light.region;
          row.fromKnown = story_.HasPosition();
          row.from = Point{double(story_.X()), double(story_.Y())};
          s_.rows.push_back(row);
          inRow_ = true;
        }
        s_.rows.back().columns.push_back(Point{in.light.x, in.light.y});
        ++s_.columns;
        return;
      case InjectedKind::kChat:
        s_.chat.push_back(in.chat.sender + " " + WithCapturedTime(step, in.chat.text));
        s_.senders.push_back(in.chat.sender);
        return;
      case InjectedKind::kMarkAdd: {
        SeeRegion(in.markAdd.region);
        Boss& boss = s_.bosses[in.markAdd.id];
        if (boss.number == 0) boss.number = ++s_.marks;
        boss.name = story_.NameOf(in.markAdd.id);
        boss.at = Point{double(in.markAdd.x), double(in.markAdd.y)};
        boss.region = in.markAdd.region;
        boss.removed = false;
        return;
      }
      case InjectedKind::kMarkRemove: {
        const auto it = s_.bosses.find(in.markRemove.id);
        if (it != s_.bosses.end()) it->second.removed = true;
        return;
      }
      case InjectedKind::kOther:
        return;
    }
  }

  void StepEnd(const Step&, const PacketNote&) override {
    inRow_ = false;
    logLinesOfStep_ = 0;
  }

  bool Finish(int) override {
    std::ofstream out(PathFromUtf8(file_), std::ios::binary | std::ios::trunc);
    out << DrawPicture(s_);
    out.close();
    if (!out) {
      std::fprintf(stderr, "fenwatch-replay: cannot write picture %s\n", file_.c_str());
      return false;
    }
    return true;
  }

 private:
  // A chat notice with the time the capture recorded for its packet in place
  // of the replay's " (hh:mm:ss)".
  std::string WithCapturedTime(const Step& step, const std::string& text) {
    static const std::regex kClock(R"( \(\d\d:\d\d:\d\d\)$)");
    if (step.capturedTime.empty() || !std::regex_search(text, kClock)) return text;
    s_.capturedTimes = true;
    return std::regex_replace(text, kClock, " (" + step.capturedTime + ")");
  }

  // A log line with the capture's stamp in place of the replay's: that of the
  // step's expected log line in the same place, else the captured time alone.
  std::string WithCapturedStamp(const Step& step, const std::string& text) {
    static const std::regex kStamp(R"(^\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\])");
    const size_t index = logLinesOfStep_++;
    if (!std::regex_search(text, kStamp)) return text;
    size_t seen = 0;
    for (const Expectation& x : step.expected) {
      if (x.kind != EffectKind::kLog || seen++ != index) continue;
      std::smatch stamp;
      if (!std::regex_search(x.bytes, stamp, kStamp)) break;
      s_.capturedTimes = true;
      return std::regex_replace(text, kStamp, stamp.str());
    }
    if (step.capturedTime.empty()) return text;
    s_.capturedTimes = true;
    return std::regex_replace(text, kStamp, "[" + step.capturedTime + "]");
  }

  void SeeRegion(int32_t region) {
    if (std::find(s_.regions.begin(), s_.regions.end(), region) == s_.regions.end()) {
      s_.regions.push_back(region);
    }
  }

  std::string file_;
  const SessionStory& story_;
  Session s_;
  bool inRow_ = false;
  uint64_t ownId_ = 0;        // the player's character, once the module said it
  bool ownIdKnown_ = false;
  size_t logLinesOfStep_ = 0;  // log lines the current step added so far
};

}  // namespace

std::unique_ptr<Output> MakeSvgOutput(const std::string& path, const std::string& title,
                                      const SessionStory& story) {
  return std::make_unique<SvgOutput>(path, title, story);
}

}  // namespace replay
