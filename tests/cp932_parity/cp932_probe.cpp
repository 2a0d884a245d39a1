// Probe of the module's code page 932 conversions, built in both builds against
// fenwatch_core: for Windows they are the system's WideCharToMultiByte and
// MultiByteToWideChar with the ANSI code page and no flags, exactly as the DLL
// calls them (run under Wine, where the ANSI code page is 932); natively they
// are our own converter and its table (src/platform/cp932_table.cpp).
//
// Usage: cp932_probe <dump-file> <report-file>
//
// The dump holds every answer, one a line, and is what
// scripts/cp932-table turns into the table:
//   U XXXX HH[HH]     the UTF-16 unit XXXX alone, as bytes
//   B HH XXXX         the single byte HH alone, as UTF-16 units
//   P HHHH XXXX...    the two bytes HHHH (every lead byte with every byte
//                     after it), as UTF-16 units
// (several units are separated by blanks, none is written "-").
//
// The report holds the cases that a table cannot show: texts of several
// characters, where the converter's reading of a sequence matters (a lead byte
// at the end of the text or before a NUL, a line end or another lead byte; a
// surrogate pair), and the counting calls, which must agree with the
// converting ones. Its lines are
//   <case> <input> -> <output> (<count>)
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

std::string HexBytes(const char* bytes, int size, bool spaced) {
  std::string out;
  for (int i = 0; i < size; ++i) {
    if (spaced && i > 0) out += ' ';
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out.empty() ? "-" : out;
}

std::string HexUnits(const char16_t* units, int size) {
  std::string out;
  for (int i = 0; i < size; ++i) {
    if (i > 0) out += ' ';
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(units[i] >> shift) & 15];
  }
  return out.empty() ? "-" : out;
}

// Counting first, then converting into exactly that room; a disagreement
// between the two is part of the answer.
std::string ToBytes(const std::u16string& text, bool spaced) {
  const int length = static_cast<int>(text.size());
  const int count = platform::Utf16ToAnsi(text.data(), length, nullptr, 0);
  std::vector<char> out(static_cast<size_t>(count) + 1);
  const int written = count > 0 ? platform::Utf16ToAnsi(text.data(), length, out.data(), count) : 0;
  std::string answer = HexBytes(out.data(), written, spaced);
  if (written != count) answer += " (counted " + std::to_string(count) + ")";
  return answer;
}

std::string ToUnits(const std::string& bytes) {
  const int length = static_cast<int>(bytes.size());
  const int count = platform::AnsiToUtf16(bytes.data(), length, nullptr, 0);
  std::vector<char16_t> out(static_cast<size_t>(count) + 1);
  const int written = count > 0 ? platform::AnsiToUtf16(bytes.data(), length, out.data(), count) : 0;
  std::string answer = HexUnits(out.data(), written);
  if (written != count) answer += " (counted " + std::to_string(count) + ")";
  return answer;
}

void WriteDump(std::FILE* dump) {
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const std::u16string text(1, static_cast<char16_t>(unit));
    std::fprintf(dump, "U %04X %s\n", unit, ToBytes(text, false).c_str());
  }
  for (uint32_t byte = 0; byte <= 0xFF; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    std::fprintf(dump, "B %02X %s\n", byte, ToUnits(text).c_str());
  }
  for (uint32_t lead = 0; lead <= 0xFF; ++lead) {
    if (platform::AnsiCharSize(static_cast<unsigned char>(lead)) != 2) continue;
    for (uint32_t trail = 0; trail <= 0xFF; ++trail) {
      const std::string text{static_cast<char>(lead), static_cast<char>(trail)};
      std::fprintf(dump, "P %02X%02X %s\n", lead, trail, ToUnits(text).c_str());
    }
  }
}

struct WideCase {
  const char* name;
  std::u16string text;
};

struct ByteCase {
  const char* name;
  std::string bytes;
};

void WriteReport(std::FILE* report) {
  const WideCase wide[] = {
      {"surrogate_pair", u"A\U0001F600B"},
      {"high_surrogate_alone", std::u16string{u'A', char16_t{0xD83D}, u'B'}},
      {"low_surrogate_alone", std::u16string{u'A', char16_t{0xDE00}, u'B'}},
      {"swapped_pair", std::u16string{char16_t{0xDE00}, char16_t{0xD83D}}},
      {"best_fit_in_text", u"\u00C0lice\u00E9\u00AB"},
      {"wave_dash_and_tilde", u"Bob\u301C\uFF5E"},
      {"nul_inside", std::u16string(u"A\0\u3042", 3)},
      {"name_with_kana", u"\u3094\u30F4\u00A5\u203E"},
  };
  for (const WideCase& c : wide) {
    std::fprintf(report, "%s %s -> %s\n", c.name, HexUnits(c.text.data(), static_cast<int>(c.text.size())).c_str(),
                 ToBytes(c.text, true).c_str());
  }
  const ByteCase bytes[] = {
      {"lead_at_end", "A\x82"},
      {"lead_before_nul", std::string("\x82\0A", 3)},
      {"lead_before_lf", "\x82\nB=1"},
      {"lead_before_cr_lf", "\x82\r\nB=1"},
      {"lead_before_lead", "\x82\x82\xA0"},
      {"lead_before_ascii", "\x82" "A"},
      {"fullwidth_two_then_lf", "\x82\x51\nB"},
      {"lead_before_kana", "\x82\xB1\xB1"},
      {"user_defined_area", "\xF0\x40\xF9\xFC"},
      {"nec_and_ibm_rows", "\x87\x40\xED\x40\xFA\x40"},
      {"undefined_single_bytes", "\x80\xA0\xFD\xFE\xFF"},
  };
  for (const ByteCase& c : bytes) {
    std::fprintf(report, "%s %s -> %s\n", c.name,
                 HexBytes(c.bytes.data(), static_cast<int>(c.bytes.size()), true).c_str(),
                 ToUnits(c.bytes).c_str());
  }
  // A room one unit or byte too small converts nothing.
  const std::u16string text = u"\u3042\u3044";
  char small[3];
  std::fprintf(report, "bytes_room_too_small 3042 3044 -> %d\n",
               platform::Utf16ToAnsi(text.data(), 2, small, 3));
  char16_t one[1];
  std::fprintf(report, "units_room_too_small 82 A0 82 A2 -> %d\n",
               platform::AnsiToUtf16("\x82\xA0\x82\xA2", 4, one, 1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cp932_probe <dump-file> <report-file>\n");
    return 2;
  }
  // Binary mode: both builds write LF line ends.
  std::FILE* dump = std::fopen(argv[1], "wb");
  std::FILE* report = std::fopen(argv[2], "wb");
  if (dump == nullptr || report == nullptr) {
    std::fprintf(stderr, "cp932_probe: cannot write %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  WriteDump(dump);
  WriteReport(report);
  const bool written = std::fclose(dump) == 0 && std::fclose(report) == 0;
  return written ? 0 : 1;
}
