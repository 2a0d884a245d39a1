// The picture of a session (--svg FILE): a map with the player's path (from the
// script's position packets, read as the module reads them), each boss's
// minimap mark (from the injected marks, labelled with the name the boss had
// when it came into view), each row of light columns (from the injected
// columns, with a faint line from where the player stood), and beside the map
// the chat lines as the chat window shows them. Game coordinates are scaled
// alike on both axes to fit; y grows upwards.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <map>
#include <vector>

#include "output.h"
#include "text.h"

namespace replay {

namespace {

struct Point {
  double x, y;
};

struct Boss {
  std::string name;
  Point at{};
  int32_t region = 0;
  int number = 0;        // the mark's number, in order of marking; 0: no mark
  bool removed = false;  // its mark was taken away
};

struct Row {
  std::vector<Point> columns;
  bool fromKnown = false;
  Point from{};  // where the player stood
};

// Picture layout, in pixels.
constexpr double kWidth = 1000;
constexpr double kTitleHeight = 64;
constexpr double kMapLeft = 24, kMapTop = kTitleHeight, kMapSize = 560;
constexpr double kChatLeft = kMapLeft + kMapSize + 24;
constexpr double kChatWidth = kWidth - kChatLeft - 24;
constexpr double kLegendTop = kMapTop + kMapSize + 14;
constexpr double kHeight = kLegendTop + 40;
constexpr double kChatFont = 13, kChatLineHeight = 19;

constexpr const char* kFontFamily =
    "'Noto Sans CJK JP','Noto Sans JP','Hiragino Sans','Yu Gothic','Meiryo','IPAPGothic',"
    "'IPAGothic','DejaVu Sans',sans-serif";

std::string Xml(std::string_view text) {
  std::string out;
  for (const char c : CleanUtf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // XML 1.0 allows no control characters but tab, LF and CR.
        out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    }
  }
  return out;
}

std::string Num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Rough width of `text` at font size `size`: wide (CJK) characters take a full
// em, others a little over half of one. Used to wrap chat lines and to keep
// labels inside the map.
double TextWidth(std::string_view text, double size) {
  double width = 0;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    width += n >= 3 ? size : size * 0.6;
    i += n;
  }
  return width;
}

// Splits `text` into lines no wider than `width`, at character boundaries; at
// the last space instead when that keeps the line at least half full.
std::vector<std::string> Wrap(const std::string& text, double size, double width) {
  std::vector<std::string> lines;
  std::string line;
  size_t lastSpace = std::string::npos;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t n = std::min(text.size() - i, size_t{b < 0x80 ? 1u : b < 0xE0 ? 2u : b < 0xF0 ? 3u : 4u});
    const std::string ch = text.substr(i, n);
    if (!line.empty() && TextWidth(line + ch, size) > width) {
      if (ch != " " && lastSpace != std::string::npos &&
          TextWidth(line.substr(0, lastSpace), size) >= width / 2) {
        lines.push_back(line.substr(0, lastSpace));
        line = line.substr(lastSpace + 1);
      } else {
        lines.push_back(line);
        line.clear();
      }
      lastSpace = std::string::npos;
      if (ch == " ") {
        i += n;
        continue;
      }
    }
    if (ch == " ") lastSpace = line.size();
    line += ch;
    i += n;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A round grid step (1, 2 or 5 times a power of ten) giving about `lines`
// lines across `span`.
double GridStep(double span, int lines) {
  const double raw = span / lines;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

// "1 chat line", "2 chat lines".
std::string Count(size_t n, const std::string& what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

std::string GridLabel(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  if (std::string(text) == "-0") return "0";
  return text;
}

class SvgOutput : public Output {
 public:
  SvgOutput(const std::string& path, const std::string& title, const SessionTracker& tracker)
      : file_(path), title_(title), tracker_(tracker) {}

  void Echo(const Step&) override {}
  void Initialize(const Step&, bool, int32_t) override {}
  void Terminate(const Step&, int32_t) override {}
  void WriteLog(const Step&, std::string_view) override {}
  void File(const Step&, FileChange, const std::string&) override {}
  void FileLine(const Step&, const std::string& name, std::string_view line) override {
    std::string text = CleanCp932(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (logName_.empty()) logName_ = name;
    log_.push_back(text);
  }
  void Problem(const Step&, const std::string&) override {}

  void Packet(const Step&, const PacketNote& note) override {
    if (note.moved) path_.push_back(Point{double(tracker_.X()), double(tracker_.Y())});
  }

  void Inject(const Step&, const Injection& injection) override {
    const WirePacket& p = injection.packet;
    if (const auto light = AsLight(p)) {
      if (!inRow_) {
        rows_.push_back(Row{});
        rows_.back().fromKnown = tracker_.HasPosition();
        rows_.back().from = Point{double(tracker_.X()), double(tracker_.Y())};
        inRow_ = true;
      }
      rows_.back().columns.push_back(Point{light->x, light->y});
      ++columns_;
      return;
    }
    inRow_ = false;
    if (const auto chat = AsChat(p)) {
      chat_.push_back(chat->sender + " " + chat->text);
      senders_.push_back(chat->sender);
    } else if (const auto mark = AsMarkAdd(p)) {
      Boss& boss = bosses_[mark->id];
      if (boss.number == 0) boss.number = ++marks_;
      boss.name = tracker_.NameOf(mark->id);
      boss.at = Point{double(mark->x), double(mark->y)};
      boss.region = mark->region;
      boss.removed = false;
    } else if (const auto removal = AsMarkRemove(p)) {
      const auto it = bosses_.find(removal->id);
      if (it != bosses_.end()) it->second.removed = true;
    }
  }

  void StepEnd(const Step&, const PacketNote&) override { inRow_ = false; }

  bool Finish(int) override {
    std::ofstream out(std::filesystem::path(std::u8string(file_.begin(), file_.end())),
                      std::ios::binary | std::ios::trunc);
    out << Draw();
    out.close();
    if (!out) {
      std::fprintf(stderr, "fenwatch-replay: cannot write picture %s\n", file_.c_str());
      return false;
    }
    return true;
  }

 private:
  // ---- Map coordinates --------------------------------------------------------

  void FitMap() {
    std::vector<Point> all = path_;
    for (const auto& [id, boss] : bosses_) all.push_back(boss.at);
    for (const Row& row : rows_) {
      all.insert(all.end(), row.columns.begin(), row.columns.end());
      if (row.fromKnown) all.push_back(row.from);
    }
    if (all.empty()) all.push_back(Point{0, 0});
    double minX = all[0].x, maxX = all[0].x, minY = all[0].y, maxY = all[0].y;
    for (const Point& p : all) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
    double span = std::max({maxX - minX, maxY - minY, 100.0});
    // Room around the content for the labels.
    span *= 1.3;
    centerX_ = (minX + maxX) / 2;
    centerY_ = (minY + maxY) / 2;
    scale_ = kMapSize / span;
  }

  double Sx(double x) const { return kMapLeft + kMapSize / 2 + (x - centerX_) * scale_; }
  double Sy(double y) const { return kMapTop + kMapSize / 2 - (y - centerY_) * scale_; }

  // ---- Drawing -------------------------------------------------------------------

  std::string Draw() {
    FitMap();
    std::string s;
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(kWidth) + "\" height=\"" +
         Num(kHeight) + "\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(kHeight) +
         "\" font-family=\"" + Xml(kFontFamily) + "\">\n";
    s += R"(<defs>
  <radialGradient id="glow">
    <stop offset="0" stop-color="#fffbe0"/>
    <stop offset="0.35" stop-color="#ffd54a"/>
    <stop offset="1" stop-color="#ffb300" stop-opacity="0"/>
  </radialGradient>
  <clipPath id="map"><rect x=")" +
         Num(kMapLeft) + "\" y=\"" + Num(kMapTop) + "\" width=\"" + Num(kMapSize) + "\" height=\"" +
         Num(kMapSize) + R"(" rx="10"/></clipPath>
</defs>
)";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#10151c\"/>\n";
    s += Title();
    s += "<rect x=\"" + Num(kMapLeft) + "\" y=\"" + Num(kMapTop) + "\" width=\"" + Num(kMapSize) +
         "\" height=\"" + Num(kMapSize) + "\" rx=\"10\" fill=\"#1b2633\" stroke=\"#34465a\"/>\n";
    s += "<g clip-path=\"url(#map)\">\n";
    s += Grid();
    s += Rows();
    s += Path();
    s += Bosses();
    s += "</g>\n";
    s += Chat();
    s += Legend();
    s += "</svg>\n";
    return s;
  }

  std::string Title() const {
    std::string s = "<text x=\"" + Num(kMapLeft) +
                    "\" y=\"34\" font-size=\"20\" font-weight=\"bold\" fill=\"#e8eef5\">" +
                    Xml(title_) + "</text>\n";
    const std::string counts = Count(chat_.size(), "chat line") + " · " +
                               Count(static_cast<size_t>(marks_), "minimap mark") + " · " +
                               Count(columns_, "light column") + " · " +
                               Count(log_.size(), "log line") +
                               " · the map in game coordinates, y upwards";
    s += "<text x=\"" + Num(kMapLeft) + "\" y=\"54\" font-size=\"12\" fill=\"#8a9bb0\">" +
         Xml(counts) + "</text>\n";
    return s;
  }

  std::string Grid() const {
    const double span = kMapSize / scale_;
    const double step = GridStep(span, 6);
    const double left = centerX_ - span / 2, bottom = centerY_ - span / 2;
    std::string s = "<g stroke=\"#263444\" stroke-width=\"1\">\n";
    std::string labels = "<g font-size=\"10\" fill=\"#5f738a\">\n";
    for (double x = std::ceil(left / step) * step; x <= left + span; x += step) {
      s += "  <line x1=\"" + Num(Sx(x)) + "\" y1=\"" + Num(kMapTop) + "\" x2=\"" + Num(Sx(x)) +
           "\" y2=\"" + Num(kMapTop + kMapSize) + "\"/>\n";
      labels += "  <text x=\"" + Num(Sx(x) + 3) + "\" y=\"" + Num(kMapTop + kMapSize - 5) + "\">" +
                GridLabel(x) + "</text>\n";
    }
    for (double y = std::ceil(bottom / step) * step; y <= bottom + span; y += step) {
      s += "  <line x1=\"" + Num(kMapLeft) + "\" y1=\"" + Num(Sy(y)) + "\" x2=\"" +
           Num(kMapLeft + kMapSize) + "\" y2=\"" + Num(Sy(y)) + "\"/>\n";
      if (Sy(y) - 3 > kMapTop + 14) {
        labels += "  <text x=\"" + Num(kMapLeft + 4) + "\" y=\"" + Num(Sy(y) - 3) + "\">" +
                  GridLabel(y) + "</text>\n";
      }
    }
    s += "</g>\n" + labels + "</g>\n";
    return s;
  }

  std::string Rows() const {
    std::string s;
    for (const Row& row : rows_) {
      if (row.fromKnown && !row.columns.empty()) {
        s += "<line x1=\"" + Num(Sx(row.from.x)) + "\" y1=\"" + Num(Sy(row.from.y)) + "\" x2=\"" +
             Num(Sx(row.columns.back().x)) + "\" y2=\"" + Num(Sy(row.columns.back().y)) +
             "\" stroke=\"#ffd54a\" stroke-opacity=\"0.35\" stroke-width=\"1.5\" "
             "stroke-dasharray=\"4 4\"/>\n";
      }
      for (const Point& c : row.columns) {
        s += "<circle cx=\"" + Num(Sx(c.x)) + "\" cy=\"" + Num(Sy(c.y)) +
             "\" r=\"9\" fill=\"url(#glow)\"/>\n";
        s += "<circle cx=\"" + Num(Sx(c.x)) + "\" cy=\"" + Num(Sy(c.y)) +
             "\" r=\"2.2\" fill=\"#fffbe0\"/>\n";
      }
    }
    return s;
  }

  std::string Path() const {
    if (path_.empty()) return {};
    std::string s;
    if (path_.size() > 1) {
      s += "<polyline fill=\"none\" stroke=\"#5ec8ff\" stroke-width=\"3\" stroke-linejoin=\"round\" "
           "stroke-linecap=\"round\" points=\"";
      for (const Point& p : path_) s += Num(Sx(p.x)) + "," + Num(Sy(p.y)) + " ";
      s.pop_back();
      s += "\"/>\n";
    }
    for (size_t i = 1; i + 1 < path_.size(); ++i) {
      s += "<circle cx=\"" + Num(Sx(path_[i].x)) + "\" cy=\"" + Num(Sy(path_[i].y)) +
           "\" r=\"3\" fill=\"#5ec8ff\"/>\n";
    }
    const Point& start = path_.front();
    const Point& end = path_.back();
    s += "<circle cx=\"" + Num(Sx(start.x)) + "\" cy=\"" + Num(Sy(start.y)) +
         "\" r=\"6\" fill=\"#1b2633\" stroke=\"#5ec8ff\" stroke-width=\"2.5\"/>\n";
    s += Label(Sx(start.x), Sy(start.y) + 22, "start", 12, "#9fdcff", "middle");
    if (path_.size() > 1) {
      s += "<circle cx=\"" + Num(Sx(end.x)) + "\" cy=\"" + Num(Sy(end.y)) +
           "\" r=\"7\" fill=\"#5ec8ff\" stroke=\"#ffffff\" stroke-width=\"2\"/>\n";
      s += Label(Sx(end.x), Sy(end.y) + 24, "end", 12, "#9fdcff", "middle");
    }
    return s;
  }

  // A text with a dark halo; `anchor` is start, middle or end.
  static std::string Label(double x, double y, const std::string& text, double size,
                           const char* color, const char* anchor, const char* weight = "normal") {
    return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" font-size=\"" + Num(size) +
           "\" font-weight=\"" + weight + "\" fill=\"" + color + "\" text-anchor=\"" + anchor +
           "\" stroke=\"#10151c\" stroke-width=\"3.5\" stroke-linejoin=\"round\" "
           "paint-order=\"stroke\">" +
           Xml(text) + "</text>\n";
  }

  // A mark: a diamond, solid while on the minimap, hollow once removed.
  static std::string Diamond(double x, double y, double r, bool removed) {
    const std::string points = Num(x) + "," + Num(y - r) + " " + Num(x + r) + "," + Num(y) + " " +
                               Num(x) + "," + Num(y + r) + " " + Num(x - r) + "," + Num(y);
    if (removed) {
      return "<polygon points=\"" + points +
             "\" fill=\"none\" stroke=\"#9aa6b4\" stroke-width=\"2\" stroke-dasharray=\"3 2\"/>\n";
    }
    return "<polygon points=\"" + points +
           "\" fill=\"#ff5a5a\" stroke=\"#ffffff\" stroke-width=\"2\"/>\n";
  }

  struct Box {
    double left, top, right, bottom;
    bool Overlaps(const Box& o) const {
      return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
  };

  // Everything a boss's label should not cover: the path, the columns, the
  // marks.
  std::vector<Box> Obstacles() const {
    std::vector<Box> boxes;
    auto add = [&](const Point& p, double r) {
      boxes.push_back(Box{Sx(p.x) - r, Sy(p.y) - r, Sx(p.x) + r, Sy(p.y) + r});
    };
    for (const Point& p : path_) add(p, 5);
    for (const Row& row : rows_) {
      for (const Point& c : row.columns) add(c, 6);
    }
    for (const auto& [id, boss] : bosses_) add(boss.at, 10);
    return boxes;
  }

  std::string Bosses() const {
    std::string s;
    std::vector<Box> taken = Obstacles();
    const Box map{kMapLeft + 4, kMapTop + 4, kMapLeft + kMapSize - 4, kMapTop + kMapSize - 18};
    for (const auto& [id, boss] : bosses_) {
      const double x = Sx(boss.at.x), y = Sy(boss.at.y);
      s += Diamond(x, y, boss.removed ? 11 : 9, boss.removed);
      const std::string name = boss.name.empty() ? IdText(id) : boss.name;
      const std::string detail = "mark #" + std::to_string(boss.number) + " · region " +
                                 std::to_string(boss.region) +
                                 (boss.removed ? " · removed" : "");
      // Two lines: the name, and under it the mark. Tried right of the mark,
      // left of it, above and below; the first place inside the map that
      // covers nothing wins, else the one that covers least.
      const double w = std::max(TextWidth(name, 15), TextWidth(detail, 11));
      struct Place {
        double x;           // the texts' anchor
        double nameY;       // baseline of the name
        const char* anchor;
        Box box;
      };
      const Place places[] = {
          {x + 15, y - 1, "start", Box{x + 15, y - 16, x + 15 + w, y + 18}},
          {x - 15, y - 1, "end", Box{x - 15 - w, y - 16, x - 15, y + 18}},
          {x, y - 34, "middle", Box{x - w / 2, y - 49, x + w / 2, y - 15}},
          {x, y + 28, "middle", Box{x - w / 2, y + 13, x + w / 2, y + 47}},
      };
      const Place* best = nullptr;
      size_t bestCovered = SIZE_MAX;
      for (const Place& place : places) {
        const Box& b = place.box;
        if (b.left < map.left || b.right > map.right || b.top < map.top || b.bottom > map.bottom) {
          continue;
        }
        size_t covered = 0;
        for (const Box& t : taken) covered += b.Overlaps(t) ? 1 : 0;
        // Its own mark is beside the label, never under it.
        if (covered < bestCovered) {
          best = &place;
          bestCovered = covered;
        }
        if (covered == 0) break;
      }
      if (best == nullptr) best = &places[0];
      taken.push_back(best->box);
      s += Label(best->x, best->nameY, name, 15, boss.removed ? "#c3ccd6" : "#ffffff",
                 best->anchor, "bold");
      s += Label(best->x, best->nameY + 15, detail, 11, "#9aa6b4", best->anchor);
    }
    return s;
  }

  // One section of the side panel: a heading, then each entry wrapped to the
  // panel's width, continuation lines indented. `highlight` gives, for entry i,
  // a prefix drawn in the system colour (or ""). Stops at `bottom`, saying how
  // many entries did not fit.
  std::string Section(const std::string& heading, const std::vector<std::string>& entries,
                      const std::vector<std::string>* highlight, double font, double lineHeight,
                      const char* color, double& y, double bottom) const {
    const double textLeft = kChatLeft + 14;
    const double wrapWidth = kChatWidth - 28;
    std::string s = "<text x=\"" + Num(textLeft) + "\" y=\"" + Num(y) +
                    "\" font-size=\"12\" font-weight=\"bold\" fill=\"#8a9bb0\" "
                    "letter-spacing=\"1\">" + Xml(heading) + "</text>\n";
    y += 24;
    size_t shown = 0;
    for (const std::string& entry : entries) {
      const std::vector<std::string> parts = Wrap(entry, font, wrapWidth - 12);
      if (y + lineHeight * static_cast<double>(parts.size() - 1) > bottom - lineHeight) break;
      for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& body = parts[i];
        s += "<text x=\"" + Num(textLeft + (i > 0 ? 12 : 0)) + "\" y=\"" + Num(y) +
             "\" font-size=\"" + Num(font) + "\" fill=\"" + color + "\">";
        const std::string prefix = highlight != nullptr ? (*highlight)[shown] : std::string();
        if (i == 0 && !prefix.empty() && body.rfind(prefix, 0) == 0) {
          s += "<tspan fill=\"#ffd54a\">" + Xml(prefix) + "</tspan>" +
               Xml(body.substr(prefix.size()));
        } else {
          s += Xml(body);
        }
        s += "</text>\n";
        y += lineHeight;
      }
      y += 5;
      ++shown;
    }
    if (shown < entries.size()) {
      s += "<text x=\"" + Num(textLeft) + "\" y=\"" + Num(y) +
           "\" font-size=\"12\" fill=\"#8a9bb0\">… and " + std::to_string(entries.size() - shown) +
           " more</text>\n";
      y += lineHeight;
    }
    return s;
  }

  // The side panel: the chat lines as the chat window shows them, then the
  // lines written to the log.
  std::string Chat() const {
    std::string s = "<rect x=\"" + Num(kChatLeft) + "\" y=\"" + Num(kMapTop) + "\" width=\"" +
                    Num(kChatWidth) + "\" height=\"" + Num(kMapSize) +
                    "\" rx=\"10\" fill=\"#05080c\" fill-opacity=\"0.85\" stroke=\"#34465a\"/>\n";
    const double bottom = kMapTop + kMapSize - 6;
    double y = kMapTop + 24;
    s += Section("CHAT", chat_, &senders_, kChatFont, kChatLineHeight, "#f2f5f8", y, bottom);
    if (!log_.empty() && y + 60 < bottom) {
      y += 10;
      s += "<line x1=\"" + Num(kChatLeft + 14) + "\" y1=\"" + Num(y - 14) + "\" x2=\"" +
           Num(kChatLeft + kChatWidth - 14) + "\" y2=\"" + Num(y - 14) +
           "\" stroke=\"#34465a\"/>\n";
      s += Section("LOG  " + logName_, log_, nullptr, 11, 15, "#b8c4d2", y, bottom);
    }
    return s;
  }

  std::string Legend() const {
    double x = kMapLeft + 6;
    const double y = kLegendTop + 14;
    std::string s = "<g font-size=\"12\" fill=\"#b8c4d2\">\n";
    auto text = [&](const std::string& t) {
      s += "<text x=\"" + Num(x) + "\" y=\"" + Num(y + 4) + "\">" + Xml(t) + "</text>\n";
      x += TextWidth(t, 12) + 26;
    };
    s += "<line x1=\"" + Num(x) + "\" y1=\"" + Num(y) + "\" x2=\"" + Num(x + 26) + "\" y2=\"" +
         Num(y) + "\" stroke=\"#5ec8ff\" stroke-width=\"3\" stroke-linecap=\"round\"/>\n";
    x += 34;
    text("your path");
    s += Diamond(x + 8, y, 8, false);
    x += 22;
    text("minimap mark");
    s += Diamond(x + 8, y, 8, true);
    x += 22;
    text("mark removed");
    s += "<circle cx=\"" + Num(x + 8) + "\" cy=\"" + Num(y) + "\" r=\"9\" fill=\"url(#glow)\"/>\n";
    s += "<circle cx=\"" + Num(x + 8) + "\" cy=\"" + Num(y) + "\" r=\"2.2\" fill=\"#fffbe0\"/>\n";
    x += 22;
    text("light column");
    s += "<line x1=\"" + Num(x) + "\" y1=\"" + Num(y) + "\" x2=\"" + Num(x + 26) + "\" y2=\"" +
         Num(y) + "\" stroke=\"#ffd54a\" stroke-opacity=\"0.6\" stroke-width=\"1.5\" "
         "stroke-dasharray=\"4 4\"/>\n";
    x += 34;
    text("from the player to the row's end");
    s += "</g>\n";
    return s;
  }

  std::string file_;
  std::string title_;
  const SessionTracker& tracker_;
  std::vector<Point> path_;  // the player's positions in order
  std::map<uint64_t, Boss> bosses_;
  std::vector<Row> rows_;
  std::vector<std::string> chat_;     // each chat line: sender, space, text
  std::vector<std::string> senders_;  // the sender of each
  bool inRow_ = false;
  double centerX_ = 0, centerY_ = 0, scale_ = 1;
  int marks_ = 0;
  size_t columns_ = 0;
  std::string logName_;           // the first file the module wrote lines to
  std::vector<std::string> log_;  // the lines appended to files, without CR LF
};

}  // namespace

std::unique_ptr<Output> MakeSvgOutput(const std::string& path, const std::string& title,
                                      const SessionTracker& tracker) {
  return std::make_unique<SvgOutput>(path, title, tracker);
}

}  // namespace replay
