// Drawing the picture from what the SVG output collected: title, grid, path,
// marks, regions and light columns on the map; the chat and log panel; the legend.
#include "svg_picture.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "common.h"
#include "injected.h"
#include "svg_layout.h"
#include "svg_markup.h"

namespace replay {

namespace {

// Picture layout, in pixels.
constexpr double kWidth = 1000;
constexpr double kTitleHeight = 64;
constexpr double kMapLeft = 24, kMapTop = kTitleHeight, kMapSize = 560;
constexpr double kChatLeft = kMapLeft + kMapSize + 24;
constexpr double kChatWidth = kWidth - kChatLeft - 24;
constexpr double kLegendTop = kMapTop + kMapSize + 14;
constexpr double kHeight = kLegendTop + 40;
constexpr double kChatFont = 13, kChatLineHeight = 19;
constexpr double kLogFont = 11, kLogLineHeight = 15;
// With more lines than fit, the log keeps at most this share of the panel.
constexpr double kLogShare = 0.45;

constexpr const char* kFontFamily =
    "'Noto Sans CJK JP','Noto Sans JP','Hiragino Sans','Yu Gothic','Meiryo','IPAPGothic',"
    "'IPAGothic','DejaVu Sans',sans-serif";
constexpr const char* kBackground = "#10151c";

// Mark colours by region, in order of first sight; the first is the one
// picture of a one-region session has always had.
constexpr const char* kRegionColours[] = {"#ff5a5a", "#b57bff", "#3fd0a0",
                                          "#ffa94d", "#4dabf7", "#f783ac"};

SvgElement Line(double x1, double y1, double x2, double y2) {
  SvgElement e("line");
  e.Attr("x1", x1).Attr("y1", y1).Attr("x2", x2).Attr("y2", y2);
  return e;
}

SvgElement Circle(double x, double y, double r, const char* fill) {
  SvgElement e("circle");
  e.Attr("cx", x).Attr("cy", y).Attr("r", r).Attr("fill", fill);
  return e;
}

SvgElement PlainText(double x, double y, double size, const char* fill, std::string_view text) {
  SvgElement e("text");
  e.Attr("x", x).Attr("y", y).Attr("font-size", size).Attr("fill", fill).Text(text);
  return e;
}

// A text with a dark halo; `anchor` is start, middle or end.
SvgElement Label(double x, double y, std::string_view text, double size, const char* color,
                 const char* anchor, const char* weight = "normal") {
  SvgElement e("text");
  e.Attr("x", x).Attr("y", y).Attr("font-size", size).Attr("font-weight", weight)
      .Attr("fill", color).Attr("text-anchor", anchor).Attr("stroke", kBackground)
      .Attr("stroke-width", "3.5").Attr("stroke-linejoin", "round").Attr("paint-order", "stroke")
      .Text(text);
  return e;
}

// A mark: a diamond in its region's colour, solid while on the minimap,
// hollow once removed.
SvgElement Diamond(double x, double y, double r, bool removed, const char* colour) {
  const std::string points = SvgNumber(x) + "," + SvgNumber(y - r) + " " + SvgNumber(x + r) +
                             "," + SvgNumber(y) + " " + SvgNumber(x) + "," + SvgNumber(y + r) +
                             " " + SvgNumber(x - r) + "," + SvgNumber(y);
  SvgElement e("polygon");
  e.Attr("points", points);
  if (removed) {
    e.Attr("fill", "none").Attr("stroke", colour).Attr("stroke-width", "2")
        .Attr("stroke-dasharray", "3 2");
  } else {
    e.Attr("fill", colour).Attr("stroke", "#ffffff").Attr("stroke-width", "2");
  }
  return e;
}

SvgElement Glow(double x, double y) { return Circle(x, y, 9, "url(#glow)"); }

// ---- The side panel: the chat and the log ------------------------------------

// One section of the side panel: a heading, then each entry wrapped to the
// panel's width, continuation lines indented. `highlight` gives, for entry i,
// a prefix drawn in the system colour (or null). Stops at `bottom`, saying how
// many entries did not fit.
void Section(SvgElement& svg, const std::string& heading,
             const std::vector<std::string>& entries,
             const std::vector<std::string>* highlight, double font, double lineHeight,
             const char* color, double& y, double bottom) {
  const double textLeft = kChatLeft + 14;
  const double wrapWidth = kChatWidth - 28;
  SvgElement head("text");
  head.Attr("x", textLeft).Attr("y", y).Attr("font-size", "12").Attr("font-weight", "bold")
      .Attr("fill", "#8a9bb0").Attr("letter-spacing", "1").Text(heading);
  svg.Add(head);
  y += 24;
  size_t shown = 0;
  for (const std::string& entry : entries) {
    const std::vector<std::string> parts = Wrap(entry, font, wrapWidth - 12);
    // Room for this entry, and for the "… and N more" line after it.
    const double need = lineHeight * static_cast<double>(parts.size());
    const bool last = shown + 1 == entries.size();
    if (y + need + (last ? 0 : lineHeight) > bottom) break;
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string& body = parts[i];
      SvgElement line("text");
      line.Attr("x", textLeft + (i > 0 ? 12 : 0)).Attr("y", y).Attr("font-size", font)
          .Attr("fill", color);
      const std::string prefix = highlight != nullptr ? (*highlight)[shown] : std::string();
      if (i == 0 && !prefix.empty() && body.rfind(prefix, 0) == 0) {
        SvgElement span("tspan");
        span.Attr("fill", "#ffd54a").Text(prefix);
        line.AddInline(span);
        line.Text(body.substr(prefix.size()));
      } else {
        line.Text(body);
      }
      svg.Add(line);
      y += lineHeight;
    }
    y += 5;
    ++shown;
  }
  if (shown < entries.size()) {
    svg.Add(PlainText(textLeft, y, 12, "#8a9bb0",
                      "… and " + std::to_string(entries.size() - shown) + " more"));
    y += lineHeight;
  }
}

// Height the entries take in a section, heading included.
double SectionHeight(const std::vector<std::string>& entries, double font, double lineHeight) {
  double h = 24;
  for (const std::string& e : entries) {
    h += lineHeight * static_cast<double>(Wrap(e, font, kChatWidth - 40).size()) + 5;
  }
  return h;
}

// The side panel: the chat lines as the chat window shows them, then the
// lines written to the log. When both do not fit, the log keeps its share
// of the panel and each says how many lines it leaves out.
void Panel(SvgElement& svg, const Session& s) {
  SvgElement panel("rect");
  panel.Attr("x", kChatLeft).Attr("y", kMapTop).Attr("width", kChatWidth)
      .Attr("height", kMapSize).Attr("rx", "10").Attr("fill", "#05080c")
      .Attr("fill-opacity", "0.85").Attr("stroke", "#34465a");
  svg.Add(panel);
  const double top = kMapTop + 24;
  const double bottom = kMapTop + kMapSize - 6;
  double chatBottom = bottom;
  if (!s.log.empty()) {
    const double logNeed = SectionHeight(s.log, kLogFont, kLogLineHeight) + 10;
    const double chatNeed = SectionHeight(s.chat, kChatFont, kChatLineHeight);
    const double room = bottom - top;
    const double logRoom = chatNeed + logNeed <= room
                               ? logNeed
                               : std::max(room - chatNeed, std::min(logNeed, room * kLogShare));
    chatBottom = bottom - logRoom;
  }
  double y = top;
  const std::string captured = s.capturedTimes ? "  (times as captured)" : "";
  Section(svg, "CHAT" + captured, s.chat, &s.senders, kChatFont, kChatLineHeight, "#f2f5f8", y,
          chatBottom);
  if (!s.log.empty()) {
    y += 10;
    SvgElement rule = Line(kChatLeft + 14, y - 14, kChatLeft + kChatWidth - 14, y - 14);
    rule.Attr("stroke", "#34465a");
    svg.Add(rule);
    Section(svg, "LOG  " + s.logName + captured, s.log, nullptr, kLogFont, kLogLineHeight, "#b8c4d2", y,
            bottom);
  }
}

// ---- The legend under the map ---------------------------------------------------

void Legend(SvgElement& svg, const Session& s) {
  double x = kMapLeft + 6;
  const double y = kLegendTop + 14;
  SvgElement g("g");
  g.Attr("font-size", "12").Attr("fill", "#b8c4d2");
  auto text = [&](const std::string& t) {
    SvgElement e("text");
    e.Attr("x", x).Attr("y", y + 4).Text(t);
    g.Add(e);
    x += TextWidth(t, 12) + 26;
  };
  SvgElement path = Line(x, y, x + 26, y);
  path.Attr("stroke", "#5ec8ff").Attr("stroke-width", "3").Attr("stroke-linecap", "round");
  g.Add(path);
  x += 34;
  text(s.tracks.size() > 1 ? "your path, a colour per character" : "your path");
  g.Add(Diamond(x + 8, y, 8, false, kRegionColours[0]));
  x += 22;
  text("minimap mark");
  g.Add(Diamond(x + 8, y, 8, true, "#9aa6b4"));
  x += 22;
  text("mark removed");
  g.Add(Glow(x + 8, y));
  g.Add(Circle(x + 8, y, 2.2, "#fffbe0"));
  x += 22;
  text("light column");
  SvgElement row = Line(x, y, x + 26, y);
  row.Attr("stroke", "#ffd54a").Attr("stroke-opacity", "0.6").Attr("stroke-width", "1.5")
      .Attr("stroke-dasharray", "4 4");
  g.Add(row);
  x += 34;
  text("from the player to the row's end");
  svg.Add(g);
}

// ---- The map -------------------------------------------------------------------

class Picture {
 public:
  explicit Picture(const Session& s) : s_(s) { Fit(); }

  std::string Markup() const {
    SvgElement svg("svg");
    svg.Attr("xmlns", "http://www.w3.org/2000/svg").Attr("width", kWidth).Attr("height", kHeight)
        .Attr("viewBox", "0 0 " + SvgNumber(kWidth) + " " + SvgNumber(kHeight))
        .Attr("font-family", kFontFamily);
    svg.Add(Defs());
    SvgElement background("rect");
    background.Attr("width", "100%").Attr("height", "100%").Attr("fill", kBackground);
    svg.Add(background);
    Title(svg);
    SvgElement frame("rect");
    frame.Attr("x", kMapLeft).Attr("y", kMapTop).Attr("width", kMapSize).Attr("height", kMapSize)
        .Attr("rx", "10").Attr("fill", "#1b2633").Attr("stroke", "#34465a");
    svg.Add(frame);
    SvgElement map("g");
    map.Attr("clip-path", "url(#map)");
    Grid(map);
    Rows(map);
    Path(map);
    Bosses(map);
    Regions(map);
    svg.Add(map);
    Panel(svg, s_);
    Legend(svg, s_);
    return svg.Markup();
  }

 private:
  // ---- Map coordinates --------------------------------------------------------

  void Fit() {
    std::vector<Point> all;
    for (const Track& track : s_.tracks) all.insert(all.end(), track.points.begin(), track.points.end());
    for (const auto& [id, boss] : s_.bosses) all.push_back(boss.at);
    for (const Row& row : s_.rows) {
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
    // Room around the content for the labels.
    const double span = std::max({maxX - minX, maxY - minY, 100.0}) * 1.3;
    centerX_ = (minX + maxX) / 2;
    centerY_ = (minY + maxY) / 2;
    scale_ = kMapSize / span;
  }

  double Sx(double x) const { return kMapLeft + kMapSize / 2 + (x - centerX_) * scale_; }
  double Sy(double y) const { return kMapTop + kMapSize / 2 - (y - centerY_) * scale_; }

  const char* RegionColour(int32_t region) const {
    const auto it = std::find(s_.regions.begin(), s_.regions.end(), region);
    const size_t i = static_cast<size_t>(it - s_.regions.begin());
    return kRegionColours[i % std::size(kRegionColours)];
  }

  // ---- Parts ----------------------------------------------------------------------

  static SvgElement Defs() {
    SvgElement defs("defs");
    SvgElement glow("radialGradient");
    glow.Attr("id", "glow");
    SvgElement stop0("stop"), stop1("stop"), stop2("stop");
    stop0.Attr("offset", "0").Attr("stop-color", "#fffbe0");
    stop1.Attr("offset", "0.35").Attr("stop-color", "#ffd54a");
    stop2.Attr("offset", "1").Attr("stop-color", "#ffb300").Attr("stop-opacity", "0");
    glow.Add(stop0).Add(stop1).Add(stop2);
    SvgElement clip("clipPath");
    SvgElement rect("rect");
    rect.Attr("x", kMapLeft).Attr("y", kMapTop).Attr("width", kMapSize).Attr("height", kMapSize)
        .Attr("rx", "10");
    clip.Attr("id", "map").Add(rect);
    defs.Add(glow).Add(clip);
    return defs;
  }

  void Title(SvgElement& svg) const {
    SvgElement title("text");
    title.Attr("x", kMapLeft).Attr("y", "34").Attr("font-size", "20").Attr("font-weight", "bold")
        .Attr("fill", "#e8eef5").Text(s_.title);
    svg.Add(title);
    std::string counts = Plural(s_.chat.size(), "chat line", "chat lines") + " · " +
                         Plural(static_cast<size_t>(s_.marks), "minimap mark", "minimap marks") +
                         " · " + Plural(s_.columns, "light column", "light columns") + " · " +
                         Plural(s_.log.size(), "log line", "log lines") +
                         " · the map in game coordinates, y upwards";
    if (s_.regions.size() > 1) {
      counts += " · " + std::to_string(s_.regions.size()) + " regions, by colour";
    }
    svg.Add(PlainText(kMapLeft, 54, 12, "#8a9bb0", counts));
  }

  void Grid(SvgElement& map) const {
    const double span = kMapSize / scale_;
    const double step = GridStep(span, 6);
    const double left = centerX_ - span / 2, bottom = centerY_ - span / 2;
    SvgElement lines("g"), labels("g");
    lines.Attr("stroke", "#263444").Attr("stroke-width", "1");
    labels.Attr("font-size", "10").Attr("fill", "#5f738a");
    for (double x = std::ceil(left / step) * step; x <= left + span; x += step) {
      lines.Add(Line(Sx(x), kMapTop, Sx(x), kMapTop + kMapSize));
      // A label that would run past the map's right edge is left out.
      const std::string text = GridLabel(x);
      if (Sx(x) + 3 + TextWidth(text, 10) <= kMapLeft + kMapSize - 6) {
        SvgElement t("text");
        t.Attr("x", Sx(x) + 3).Attr("y", kMapTop + kMapSize - 5).Text(text);
        labels.Add(t);
      }
    }
    for (double y = std::ceil(bottom / step) * step; y <= bottom + span; y += step) {
      lines.Add(Line(kMapLeft, Sy(y), kMapLeft + kMapSize, Sy(y)));
      if (Sy(y) - 3 > kMapTop + 14 && Sy(y) - 3 < kMapTop + kMapSize - 18) {
        SvgElement t("text");
        t.Attr("x", kMapLeft + 4).Attr("y", Sy(y) - 3).Text(GridLabel(y));
        labels.Add(t);
      }
    }
    map.Add(lines).Add(labels);
  }

  void Rows(SvgElement& map) const {
    for (const Row& row : s_.rows) {
      if (row.fromKnown && !row.columns.empty()) {
        SvgElement line = Line(Sx(row.from.x), Sy(row.from.y), Sx(row.columns.back().x),
                               Sy(row.columns.back().y));
        line.Attr("stroke", "#ffd54a").Attr("stroke-opacity", "0.35").Attr("stroke-width", "1.5")
            .Attr("stroke-dasharray", "4 4");
        map.Add(line);
      }
      for (const Point& c : row.columns) {
        map.Add(Glow(Sx(c.x), Sy(c.y)));
        map.Add(Circle(Sx(c.x), Sy(c.y), 2.2, "#fffbe0"));
      }
    }
  }

  // Each character's path in its own colour, with its start and its end; the
  // start is named after the character when there are several.
  void Path(SvgElement& map) const {
    for (size_t t = 0; t < s_.tracks.size(); ++t) {
      const Track& track = s_.tracks[t];
      const std::string name = s_.tracks.size() > 1 && !track.who.empty() ? " " + track.who : "";
      TrackPath(map, track.points, TrackColour(t), name);
    }
  }

  static const char* TrackColour(size_t t) {
    static const char* const kColours[] = {"#5ec8ff", "#ff9e5e", "#b98cff", "#7be08a"};
    return kColours[t % std::size(kColours)];
  }

  void TrackPath(SvgElement& map, const std::vector<Point>& path, const char* colour,
                 const std::string& name) const {
    if (path.empty()) return;
    if (path.size() > 1) {
      std::string points;
      for (const Point& p : path) points += SvgNumber(Sx(p.x)) + "," + SvgNumber(Sy(p.y)) + " ";
      points.pop_back();
      SvgElement line("polyline");
      line.Attr("fill", "none").Attr("stroke", colour).Attr("stroke-width", "3")
          .Attr("stroke-linejoin", "round").Attr("stroke-linecap", "round").Attr("points", points);
      map.Add(line);
    }
    for (size_t i = 1; i + 1 < path.size(); ++i) {
      map.Add(Circle(Sx(path[i].x), Sy(path[i].y), 3, colour));
    }
    const Point& start = path.front();
    const Point& end = path.back();
    SvgElement first = Circle(Sx(start.x), Sy(start.y), 6, "#1b2633");
    first.Attr("stroke", colour).Attr("stroke-width", "2.5");
    map.Add(first);
    map.Add(Label(Sx(start.x), Sy(start.y) + 22, "start" + name, 12, "#9fdcff", "middle"));
    if (path.size() > 1) {
      SvgElement last = Circle(Sx(end.x), Sy(end.y), 7, colour);
      last.Attr("stroke", "#ffffff").Attr("stroke-width", "2");
      map.Add(last);
      map.Add(Label(Sx(end.x), Sy(end.y) + 24, "end", 12, "#9fdcff", "middle"));
    }
  }

  Box Around(const Point& p, double r) const {
    return Box{Sx(p.x) - r, Sy(p.y) - r, Sx(p.x) + r, Sy(p.y) + r};
  }

  // What a boss's label must not cover: the marks.
  std::vector<Box> Marks() const {
    std::vector<Box> boxes;
    for (const auto& [id, boss] : s_.bosses) boxes.push_back(Around(boss.at, 12));
    return boxes;
  }

  // What it should rather not cover: the path and the columns.
  std::vector<Box> Obstacles() const {
    std::vector<Box> boxes;
    for (const Track& track : s_.tracks) {
      for (const Point& p : track.points) boxes.push_back(Around(p, 5));
    }
    for (const Row& row : s_.rows) {
      for (const Point& c : row.columns) boxes.push_back(Around(c, 6));
    }
    return boxes;
  }

  // The marks, then their labels: two lines each, the name and under it the
  // mark. No label covers another; one set farther off gets a thin line to its
  // mark.
  void Bosses(SvgElement& map) const {
    for (const auto& [id, boss] : s_.bosses) {
      map.Add(Diamond(Sx(boss.at.x), Sy(boss.at.y), boss.removed ? 11 : 9, boss.removed,
                      RegionColour(boss.region)));
    }
    LabelPlacer placer(Box{kMapLeft + 4, kMapTop + 4, kMapLeft + kMapSize - 4,
                           kMapTop + kMapSize - 18},
                       Marks(), Obstacles());
    for (const auto& [id, boss] : s_.bosses) {
      const double x = Sx(boss.at.x), y = Sy(boss.at.y);
      const std::string name = boss.name.empty() ? IdText(id) : boss.name;
      const std::string detail = "mark #" + std::to_string(boss.number) + " · region " +
                                 std::to_string(boss.region) + (boss.removed ? " · removed" : "");
      const double w = std::max(TextWidth(name, 15), TextWidth(detail, 11));
      const LabelPlacer::Placement place = placer.Place(x, y, w, 34, 15);
      const Box& b = place.box;
      if (!place.near) {
        const double lx = std::clamp(x, b.left, b.right), ly = std::clamp(y, b.top, b.bottom);
        SvgElement leader = Line(x, y, lx, ly);
        leader.Attr("stroke", "#9aa6b4").Attr("stroke-width", "1").Attr("stroke-opacity", "0.7");
        map.Add(leader);
      }
      // Anchored on the side that faces the mark: the widths are estimates, so
      // the text keeps to the mark and any slack falls on the far side.
      const char* anchor = b.right <= x ? "end" : b.left >= x ? "start" : "middle";
      const double tx = b.right <= x ? b.right : b.left >= x ? b.left : (b.left + b.right) / 2;
      map.Add(Label(tx, b.top + 15, name, 15, boss.removed ? "#c3ccd6" : "#ffffff", anchor,
                    "bold"));
      map.Add(Label(tx, b.top + 30, detail, 11, "#9aa6b4", anchor));
    }
  }

  // With more than one region on the map, a key of their colours in its top
  // right corner.
  void Regions(SvgElement& map) const {
    if (s_.regions.size() < 2) return;
    const double right = kMapLeft + kMapSize - 10;
    double y = kMapTop + 18;
    for (const int32_t region : s_.regions) {
      map.Add(Label(right - 18, y + 4, "region " + std::to_string(region), 11, "#d6dee8", "end"));
      map.Add(Diamond(right - 8, y, 6, false, RegionColour(region)));
      y += 18;
    }
  }

  const Session& s_;
  double centerX_ = 0, centerY_ = 0, scale_ = 1;
};

}  // namespace

std::string DrawPicture(const Session& session) { return Picture(session).Markup(); }

}  // namespace replay
