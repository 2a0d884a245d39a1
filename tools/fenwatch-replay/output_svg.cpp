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
#include <vector>

#include "common.h"
#include "injected.h"
#include "output.h"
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
  void File(const Step&, FileChange, const std::string&) override {}
  void FileLine(const Step&, const std::string& name, std::string_view line) override {
    std::string text = CleanCp932(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (s_.logName.empty()) s_.logName = name;
    s_.log.push_back(text);
  }
  void Problem(const Step&, const std::string&) override {}

  void Packet(const Step&, const PacketNote& note) override {
    if (note.moved) s_.path.push_back(Point{double(story_.X()), double(story_.Y())});
  }

  void Inject(const Step&, const Injection& injection) override {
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
        s_.chat.push_back(in.chat.sender + " " + in.chat.text);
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

  void StepEnd(const Step&, const PacketNote&) override { inRow_ = false; }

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
  void SeeRegion(int32_t region) {
    if (std::find(s_.regions.begin(), s_.regions.end(), region) == s_.regions.end()) {
      s_.regions.push_back(region);
    }
  }

  std::string file_;
  const SessionStory& story_;
  Session s_;
  bool inRow_ = false;
};

}  // namespace

std::unique_ptr<Output> MakeSvgOutput(const std::string& path, const std::string& title,
                                      const SessionStory& story) {
  return std::make_unique<SvgOutput>(path, title, story);
}

}  // namespace replay
