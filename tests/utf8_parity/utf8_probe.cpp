// Differential probe of the UTF-8 to UTF-16 conversion of packet texts. Converts
// a table of byte sequences, most of them malformed, and prints what each
// becomes as UTF-16 code units in hex. The same source is built natively (our
// own converter, src/platform/utf_convert.cpp) and for Windows (the system's
// MultiByteToWideChar, run under Wine); both reports must equal
// tests/utf8_parity/expected.txt, which was made from the Windows report.
//
// Usage: utf8_probe <report-file>
//
// Every sequence of the table is converted three times: alone, at the end of a
// longer text (P + sequence) and inside one (P + sequence + S), where P is
// "あいうえおか" (18 bytes: long enough for the codec's vector path) and S is
// "きく". Report lines, one per text:
//   <case> <where> <input> -> <units> (<count>)
// <where> is "alone", "end" or "inside"; <input> the bytes in hex, <units> the
// converted units in hex (or "none"), with P and S standing for the units or
// bytes of those texts where they open or close the input and the result, and
// <count> the number of units.
//
// Each text goes through three paths, which must agree:
//   - platform::Utf8ToUtf16, the module's converter: once counting (capacity 0),
//     once converting into exactly that many units;
//   - a received packet whose one String element holds the text, decoded by
//     codec::DecodePacket as the module decodes every packet (its own fast path
//     for well-formed text first, the module's converter for the rest);
//   - for Windows also MultiByteToWideChar(65001, 0, ...) called directly.
// A disagreement adds a line "<case> <where> DIFFERS: ..." to the report.
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "codec/codec.h"
#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

struct Case {
  const char* name;
  std::string bytes;
};

// A literal with NULs inside, kept whole.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

std::vector<Case> MakeCases() {
  return {
      // ---- Well formed, for comparison ----
      {"ascii", "A"},
      {"nul", Bytes("\0")},
      {"two_byte_U+00E9", "\xC3\xA9"},
      {"three_byte_U+3042", "\xE3\x81\x82"},
      {"three_byte_U+0800", "\xE0\xA0\x80"},
      {"three_byte_U+D7FF", "\xED\x9F\xBF"},
      {"three_byte_U+E000", "\xEE\x80\x80"},
      {"three_byte_U+FFFF", "\xEF\xBF\xBF"},
      {"four_byte_U+10000", "\xF0\x90\x80\x80"},
      {"four_byte_U+1F600", "\xF0\x9F\x98\x80"},
      {"four_byte_U+10FFFF", "\xF4\x8F\xBF\xBF"},

      // ---- Continuation bytes without a lead byte ----
      {"stray_80", "\x80"},
      {"stray_BF", "\xBF"},
      {"stray_80_BF_80", "\x80\xBF\x80"},
      {"two_byte_extra_continuation", "\xC3\xA9\xA9"},
      {"four_byte_extra_continuation", "\xF0\x9F\x98\x80\x80"},

      // ---- Bytes that never start a sequence ----
      {"lead_C0", "\xC0"},
      {"lead_C1", "\xC1"},
      {"lead_F5", "\xF5"},
      {"lead_F6", "\xF6"},
      {"lead_F7", "\xF7"},
      {"lead_F8", "\xF8"},
      {"lead_F9", "\xF9"},
      {"lead_FA", "\xFA"},
      {"lead_FB", "\xFB"},
      {"lead_FC", "\xFC"},
      {"lead_FD", "\xFD"},
      {"lead_FE", "\xFE"},
      {"lead_FF", "\xFF"},
      {"F5_as_four_byte", "\xF5\x80\x80\x80"},
      {"F7_as_four_byte", "\xF7\xBF\xBF\xBF"},
      {"FE_FF_pair", "\xFE\xFF"},
      {"FF_continuation", "\xFF\x80"},

      // ---- Five- and six-byte forms ----
      {"five_byte_U+200000", "\xF8\x88\x80\x80\x80"},
      {"five_byte_max", "\xFB\xBF\xBF\xBF\xBF"},
      {"six_byte_U+4000000", "\xFC\x84\x80\x80\x80\x80"},
      {"six_byte_max", "\xFD\xBF\xBF\xBF\xBF\xBF"},

      // ---- Overlong forms ----
      {"overlong_2_nul", "\xC0\x80"},
      {"overlong_2_slash", "\xC0\xAF"},
      {"overlong_2_max", "\xC1\xBF"},
      {"overlong_3_nul", "\xE0\x80\x80"},
      {"overlong_3_slash", "\xE0\x80\xAF"},
      {"overlong_3_max", "\xE0\x9F\xBF"},
      {"overlong_4_nul", "\xF0\x80\x80\x80"},
      {"overlong_4_slash", "\xF0\x80\x80\xAF"},
      {"overlong_4_max", "\xF0\x8F\xBF\xBF"},
      {"overlong_5_slash", "\xF8\x80\x80\x80\xAF"},
      {"overlong_6_slash", "\xFC\x80\x80\x80\x80\xAF"},

      // ---- Surrogates and values beyond U+10FFFF ----
      {"surrogate_D800", "\xED\xA0\x80"},
      {"surrogate_DB7F", "\xED\xAD\xBF"},
      {"surrogate_DC00", "\xED\xB0\x80"},
      {"surrogate_DFFF", "\xED\xBF\xBF"},
      {"surrogate_pair_encoded", "\xED\xA0\xBD\xED\xB8\x80"},
      {"beyond_U+10FFFF", "\xF4\x90\x80\x80"},
      {"beyond_F4_BF", "\xF4\xBF\xBF\xBF"},

      // ---- Cut off: the text ends inside the sequence ----
      {"cut_2_of_2", "\xC3"},
      {"cut_1_of_3", "\xE3"},
      {"cut_2_of_3", "\xE3\x81"},
      {"cut_1_of_4", "\xF0"},
      {"cut_2_of_4", "\xF0\x9F"},
      {"cut_3_of_4", "\xF0\x9F\x98"},
      {"cut_overlong_3", "\xE0\x80"},
      {"cut_surrogate", "\xED\xA0"},
      {"cut_beyond_U+10FFFF", "\xF4\x90\x80"},

      // ---- Cut off before ASCII (the ASCII byte ends the text or does not) ----
      {"cut_2_of_2_ascii", "\xC3" "A"},
      {"cut_1_of_3_ascii", "\xE3" "A"},
      {"cut_1_of_3_ascii2", "\xE3" "AB"},
      {"cut_2_of_3_ascii", "\xE3\x81" "A"},
      {"cut_1_of_4_ascii", "\xF0" "A"},
      {"cut_1_of_4_ascii3", "\xF0" "ABC"},
      {"cut_2_of_4_ascii", "\xF0\x9F" "A"},
      {"cut_2_of_4_ascii2", "\xF0\x9F" "AB"},
      {"cut_3_of_4_ascii", "\xF0\x9F\x98" "A"},
      {"cut_2_of_3_nul", Bytes("\xE3\x81\0")},
      {"cut_1_of_3_nul", Bytes("\xE3\0")},
      {"cut_1_of_3_ascii_nul", Bytes("\xE3" "A\0")},

      // ---- Cut off before another sequence ----
      {"cut_2_of_2_before_3", "\xC3\xE3\x81\x82"},
      {"cut_2_of_3_before_3", "\xE3\x81\xE3\x81\x82"},
      {"cut_3_of_4_before_3", "\xF0\x9F\x98\xE3\x81\x82"},
      {"cut_2_of_3_before_stray", "\xE3\x81\xFF"},
      {"cut_1_of_3_before_cut", "\xE3\xE3\x81"},

      // ---- Several faults in a row ----
      {"overlong_then_continuation", "\xE0\x80\x80\x80"},
      {"surrogate_then_ascii", "\xED\xA0\x80" "A"},
      {"beyond_then_ascii", "\xF4\x90\x80\x80" "A"},
      {"mixed", "\xFF\xFE\xED\xA0\x80\xF4\x90\x80\x80\xC0\xAF"},
  };
}

// The texts around a sequence: P opens "end" and "inside", S closes "inside".
const std::string kPrefix = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A\xE3\x81\x8B";
const std::u16string kPrefixUnits = u"\u3042\u3044\u3046\u3048\u304A\u304B";
const std::string kSuffix = "\xE3\x81\x8D\xE3\x81\x8F";
const std::u16string kSuffixUnits = u"\u304D\u304F";

// ---- Formatting --------------------------------------------------------------------

template <typename Unit>
std::string HexUnits(const Unit* data, size_t size, int digits) {
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%s%0*X", out.empty() ? "" : " ", digits,
                  static_cast<unsigned>(static_cast<typename std::make_unsigned<Unit>::type>(data[i])));
    out += hex;
  }
  return out;
}

// `items` in hex, with `head` and `tail` shown as P and S where they open and
// close it.
template <typename Text>
std::string Show(const Text& items, const Text& head, const Text& tail, int digits) {
  size_t begin = 0;
  size_t end = items.size();
  std::string out;
  if (!head.empty() && items.compare(0, head.size(), head) == 0) {
    out = "P";
    begin = head.size();
  }
  const bool hasTail = !tail.empty() && end - begin >= tail.size() &&
                       items.compare(end - tail.size(), tail.size(), tail) == 0;
  if (hasTail) end -= tail.size();
  if (end > begin) {
    if (!out.empty()) out += ' ';
    out += HexUnits(items.data() + begin, end - begin, digits);
  }
  if (hasTail) out += out.empty() ? "S" : " S";
  return out.empty() ? "none" : out;
}

// ---- The three paths ---------------------------------------------------------------

// Through the module's converter: count, then convert into exactly that many
// units. Adds to `faults` what breaks the converter's calling rule.
std::u16string ThroughPlatform(const std::string& text, std::string& faults) {
  const int n = static_cast<int>(text.size());
  const int count = platform::Utf8ToUtf16(text.data(), n, nullptr, 0);
  std::u16string units(static_cast<size_t>(count) + 1, u'\xCCCC');
  const int written = count > 0 ? platform::Utf8ToUtf16(text.data(), n, units.data(), count) : 0;
  if (written != count) faults += " count " + std::to_string(count) + " but wrote " + std::to_string(written);
  if (units[static_cast<size_t>(count)] != u'\xCCCC') faults += " wrote past its capacity";
  units.resize(static_cast<size_t>(written));
  return units;
}

void PutVarint(std::string& out, uint32_t value) {
  while (value >= 0x80) {
    out += static_cast<char>(0x80 | (value & 0x7F));
    value >>= 7;
  }
  out += static_cast<char>(value);
}

// The text as the one String element of a received packet, decoded as the
// module decodes packets: its units, terminator included.
std::u16string ThroughPacket(const std::string& text) {
  std::string packet = Bytes("\0\0\x52\x6D\x30\0\0\0\0\0\0\0");
  PutVarint(packet, static_cast<uint32_t>(text.size()) + 3);
  PutVarint(packet, 1);
  packet += '\0';
  packet += '\x06';
  packet += static_cast<char>(text.size() >> 8);
  packet += static_cast<char>(text.size() & 0xFF);
  packet += text;
  codec::DecodedPacket decoded;
  codec::DecodePacket(decoded, reinterpret_cast<const uint8_t*>(packet.data()),
                      static_cast<int32_t>(packet.size()), codec::kAllElements);
  codec::TextRef ref{};
  std::u16string units = u"(no String)";
  if (codec::ElementCount(decoded) == 1 && codec::StringValue(codec::ElementAt(decoded, 0), ref)) {
    units.assign(ref.text, ref.length);
  }
  codec::ClearDecodedPacket(decoded);
  return units;
}

// What the packet path must give for a text that converts to `units`: a String
// ending in a NUL byte keeps that as its terminator (whatever it converted to),
// any other gets one added.
std::u16string WithTerminator(const std::string& text, std::u16string units) {
  if (text.empty() || text.back() != '\0') {
    units += u'\0';
  } else if (!units.empty()) {
    units.back() = u'\0';
  }
  return units;
}

#if defined(_WIN32)
std::u16string ThroughSystem(const std::string& text) {
  const int n = static_cast<int>(text.size());
  const int count = MultiByteToWideChar(65001, 0, text.data(), n, nullptr, 0);
  std::u16string units(static_cast<size_t>(count), u'\0');
  if (count > 0) {
    MultiByteToWideChar(65001, 0, text.data(), n, reinterpret_cast<wchar_t*>(units.data()), count);
  }
  return units;
}
#endif

void Probe(std::FILE* report, const char* name, const char* where, const std::string& text,
           const std::string& head, const std::string& tail) {
  std::string faults;
  const std::u16string units = ThroughPlatform(text, faults);
  const std::u16string headUnits = head.empty() ? u"" : kPrefixUnits;
  const std::u16string tailUnits = tail.empty() ? u"" : kSuffixUnits;
  std::fprintf(report, "%s %s %s -> %s (%u)\n", name, where, Show(text, head, tail, 2).c_str(),
               Show(units, headUnits, tailUnits, 4).c_str(), static_cast<unsigned>(units.size()));
  const std::u16string packet = ThroughPacket(text);
  if (packet != WithTerminator(text, units)) {
    faults += " packet text " + Show(packet, headUnits, tailUnits, 4);
  }
#if defined(_WIN32)
  const std::u16string system = ThroughSystem(text);
  if (system != units) faults += " MultiByteToWideChar gives " + Show(system, headUnits, tailUnits, 4);
#endif
  if (!faults.empty()) std::fprintf(report, "%s %s DIFFERS:%s\n", name, where, faults.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: utf8_probe <report-file>\n");
    return 2;
  }
  // Binary mode, so that both builds write LF line ends.
  std::FILE* report = std::fopen(argv[1], "wb");
  if (report == nullptr) {
    std::fprintf(stderr, "utf8_probe: cannot write %s\n", argv[1]);
    return 1;
  }
  for (const Case& c : MakeCases()) {
    Probe(report, c.name, "alone", c.bytes, "", "");
    Probe(report, c.name, "end", kPrefix + c.bytes, kPrefix, "");
    Probe(report, c.name, "inside", kPrefix + c.bytes + kSuffix, kPrefix, kSuffix);
  }
  return std::fclose(report) == 0 ? 0 : 1;
}
