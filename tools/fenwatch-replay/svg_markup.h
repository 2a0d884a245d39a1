// A small builder for SVG markup: an element with attributes, text and
// children, written out with every text and attribute value escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace replay {

class SvgElement {
 public:
  explicit SvgElement(std::string name) : name_(std::move(name)) {}

  SvgElement& Attr(std::string_view name, std::string_view value);
  SvgElement& Attr(std::string_view name, const char* value) {
    return Attr(name, std::string_view(value));
  }
  SvgElement& Attr(std::string_view name, const std::string& value) {
    return Attr(name, std::string_view(value));
  }
  // A number with one decimal.
  SvgElement& Attr(std::string_view name, double value);
  // Text content, escaped; control characters become spaces.
  SvgElement& Text(std::string_view text);
  SvgElement& Add(const SvgElement& child);
  // A child within text (a tspan): no line breaks around it, which would show
  // as spaces.
  SvgElement& AddInline(const SvgElement& child);

  // The element and its children, one line each, ending in a newline.
  std::string Markup() const;

 private:
  std::string name_;
  std::string attributes_;
  std::string content_;  // escaped text and children's markup
  bool hasChildren_ = false;
};

// A number as the markup writes it: one decimal.
std::string SvgNumber(double value);

// `text` escaped for XML; bytes that are no UTF-8 character become U+FFFD and
// control characters spaces (XML 1.0 allows none of them).
std::string XmlEscape(std::string_view text);

}  // namespace replay
