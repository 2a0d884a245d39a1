// SvgElement: building elements with attributes and children, and writing
// them out escaped.
#include "svg_markup.h"

#include <cstdio>

#include "text.h"

namespace replay {

std::string SvgNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The text goes through CleanUtf8 first, so multibyte characters pass through byte for byte; tab,
// CR and LF are below 0x20 too and so become spaces.
std::string XmlEscape(std::string_view text) {
  std::string out;
  for (const char c : CleanUtf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    }
  }
  return out;
}

SvgElement& SvgElement::Attr(std::string_view name, std::string_view value) {
  attributes_ += ' ';
  attributes_ += name;
  attributes_ += "=\"";
  attributes_ += XmlEscape(value);
  attributes_ += '"';
  return *this;
}

SvgElement& SvgElement::Attr(std::string_view name, double value) {
  return Attr(name, SvgNumber(value));
}

SvgElement& SvgElement::Text(std::string_view text) {
  content_ += XmlEscape(text);
  return *this;
}

SvgElement& SvgElement::Add(const SvgElement& child) {
  // A newline goes before the first child only, so the opening tag ends its line; each child's
  // markup brings its own trailing newline.
  if (!hasChildren_) content_ += '\n';
  hasChildren_ = true;
  content_ += child.Markup();
  return *this;
}

SvgElement& SvgElement::AddInline(const SvgElement& child) {
  std::string markup = child.Markup();
  // This relies on Markup always ending in '\n'.
  markup.pop_back();  // its newline
  content_ += markup;
  return *this;
}

std::string SvgElement::Markup() const {
  std::string out = "<" + name_ + attributes_;
  // An element with no text and no children closes itself, as in <rect .../>.
  if (content_.empty()) return out + "/>\n";
  return out + ">" + content_ + "</" + name_ + ">\n";
}

}  // namespace replay
