// Text widths, wrapping, grid steps and the label placer of the picture.
#include "svg_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text.h"

namespace replay {

namespace {

// Bytes of the character at `i`: the texts drawn are valid UTF-8 (CleanUtf8),
// and a byte that starts no sequence counts as one.
size_t Utf8Length(std::string_view text, size_t i) {
  const size_t n = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + i,
                                      text.size() - i);
  return n == 0 ? 1 : n;
}

}  // namespace

double TextWidth(std::string_view text, double size) {
  double width = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Length(text, i);
    width += n >= 3 ? size : size * 0.6;
    i += n;
  }
  return width;
}

std::vector<std::string> Wrap(const std::string& text, double size, double width) {
  std::vector<std::string> lines;
  std::string line;
  size_t lastSpace = std::string::npos;
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Length(text, i);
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

double GridStep(double span, int lines) {
  const double raw = span / lines;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

std::string GridLabel(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  if (std::string(text) == "-0") return "0";
  return text;
}

size_t LabelPlacer::Covered(const Box& b) const {
  size_t covered = 0;
  for (const Box& o : obstacles_) covered += b.Overlaps(o) ? 1 : 0;
  return covered;
}

bool LabelPlacer::Free(const Box& b) const {
  if (!b.Inside(area_)) return false;
  for (const Box& l : labels_) {
    if (b.Overlaps(l)) return false;
  }
  for (const Box& k : keepClear_) {
    if (b.Overlaps(k)) return false;
  }
  return true;
}

LabelPlacer::Placement LabelPlacer::Place(double x, double y, double w, double h, double c) {
  // Beside the point first: right, left, above, below; then the same farther
  // off, and the diagonals; the first free place that covers nothing wins.
  Placement best{Box{x + c, y - h / 2, x + c + w, y + h / 2}, true};
  size_t bestCovered = SIZE_MAX;
  for (int ring = 0; ring < 6 && bestCovered != 0; ++ring) {
    const double d = c + ring * 18;
    const Box candidates[] = {
        {x + d, y - h / 2, x + d + w, y + h / 2},          // right
        {x - d - w, y - h / 2, x - d, y + h / 2},          // left
        {x - w / 2, y - d - h, x + w / 2, y - d},          // above
        {x - w / 2, y + d, x + w / 2, y + d + h},          // below
        {x + d * 0.7, y - d * 0.7 - h, x + d * 0.7 + w, y - d * 0.7},  // above right
        {x - d * 0.7 - w, y - d * 0.7 - h, x - d * 0.7, y - d * 0.7},  // above left
        {x + d * 0.7, y + d * 0.7, x + d * 0.7 + w, y + d * 0.7 + h},  // below right
        {x - d * 0.7 - w, y + d * 0.7, x - d * 0.7, y + d * 0.7 + h},  // below left
    };
    for (const Box& b : candidates) {
      if (!Free(b)) continue;
      const size_t covered = Covered(b);
      if (covered < bestCovered) {
        best = Placement{b, ring == 0};
        bestCovered = covered;
        if (covered == 0) break;
      }
    }
  }
  if (bestCovered == SIZE_MAX) {
    // Crowded: the free place nearest to the point, anywhere in the area.
    double bestDistance = INFINITY;
    for (double top = area_.top; top + h <= area_.bottom; top += 6) {
      for (double left = area_.left; left + w <= area_.right; left += 6) {
        const Box b{left, top, left + w, top + h};
        if (!Free(b)) continue;
        const double dx = std::max({b.left - x, 0.0, x - b.right});
        const double dy = std::max({b.top - y, 0.0, y - b.bottom});
        const double distance = dx * dx + dy * dy + 2000.0 * static_cast<double>(Covered(b));
        if (distance < bestDistance) {
          bestDistance = distance;
          best = Placement{b, false};
        }
      }
    }
  }
  labels_.push_back(best.box);
  return best;
}

}  // namespace replay
