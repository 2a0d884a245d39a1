// Layout for the picture: text widths, wrapping, grid steps, and the placing
// of labels so that no label covers another.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace replay {

struct Box {
  double left, top, right, bottom;
  bool Overlaps(const Box& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
  bool Inside(const Box& o) const {
    return left >= o.left && right <= o.right && top >= o.top && bottom <= o.bottom;
  }
};

// Rough width of `text` at font size `size`: wide (CJK) characters take a full
// em, others a little over half of one.
double TextWidth(std::string_view text, double size);

// Splits `text` into lines no wider than `width`, at character boundaries; at
// the last space instead when that keeps the line at least half full.
std::vector<std::string> Wrap(const std::string& text, double size, double width);

// A round grid step (1, 2 or 5 times a power of ten) giving about `lines`
// lines across `span`.
double GridStep(double span, int lines);

// "12000"; never "-0".
std::string GridLabel(double value);

// Places labels of a given size near points inside an area. A label never
// covers another label nor a thing it must not hide (`keepClear`); among the
// places that satisfy that, the nearest that covers no obstacle wins, else the
// one that covers fewest.
class LabelPlacer {
 public:
  LabelPlacer(const Box& area, std::vector<Box> keepClear, std::vector<Box> obstacles)
      : area_(area), keepClear_(std::move(keepClear)), obstacles_(std::move(obstacles)) {}

  struct Placement {
    Box box;
    bool near = true;  // beside the point; else farther off (draw a leader line)
  };

  // A box of `width` x `height` for a label of the point (x, y), kept clear
  // of `clearance` pixels around it.
  Placement Place(double x, double y, double width, double height, double clearance);

 private:
  size_t Covered(const Box& b) const;
  bool Free(const Box& b) const;

  Box area_;
  std::vector<Box> keepClear_;
  std::vector<Box> obstacles_;
  std::vector<Box> labels_;
};

}  // namespace replay
