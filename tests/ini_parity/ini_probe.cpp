// Differential probe of the settings-file reader. Writes a table of INI files,
// reads keys from each through platform::ReadProfileInt and ReadProfileString and
// prints every answer in a stable text form. The same source is built natively
// (our own reader) and for Windows (the system's GetPrivateProfile*W, run under
// Wine); both reports must equal tests/ini_parity/expected.txt.
//
// Usage: ini_probe <work-dir> <report-file> [<shipped-ini>]
//
// With a third argument, one more case, "shipped_ini", reads every module key
// from that file: the settings file of the player's package, with its Japanese
// comments in code page 932.
//
// Each case gets the folder <work-dir>/<case>/ holding mod/mod_fenwatch.ini, and
// the probe makes that folder the current directory before it reads, so the file
// is reached through the same relative path the module uses.
//
// Report lines, one per key read:
//   <case> "<key>" int=<n> str="<text>" ret=<n> short="<text>" sret=<n>
// int: ReadProfileInt with fallback -777; str/ret: ReadProfileString into 260
// units with fallback "<none>"; short/sret: the same into 5 units. <text> is the
// buffer up to its terminator: printable ASCII as is, every other unit (and
// '"', '\\', '{') as \uXXXX, and a run of 8 or more equal units once, followed
// by {count}. A buffer left without a terminator, or written beyond its
// capacity, adds " BAD-TERMINATOR" or " BAD-OVERRUN". Each case ends with a line
// for a key that no case has, read with a fallback in quotes and with trailing
// spaces ("'dflt'  ").
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/platform.h"  // the module's reader
namespace reader = platform;

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kFile = u".\\mod\\mod_fenwatch.ini";

struct Case {
  const char* name;
  std::string bytes;                 // exact file contents
  std::vector<std::u16string> keys;  // read in this order
  bool hasFile = true;               // false: the mod folder stays empty
  std::u16string section = u"FenWatch";
};

// ---- Building file contents ------------------------------------------------------

std::string Utf16(std::u16string_view text, bool bigEndian) {
  std::string out;
  for (char16_t unit : text) {
    const char lo = static_cast<char>(unit & 0xFF);
    const char hi = static_cast<char>(unit >> 8);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

std::string Utf16LeBom(std::u16string_view text) {
  return Utf16(u"\uFEFF", false) + Utf16(text, false);
}
std::string Utf16BeBom(std::u16string_view text) {
  return Utf16(u"\uFEFF", true) + Utf16(text, true);
}

// Narrow literals in this file are UTF-8 (the compilers' default execution set).
std::string Utf8Bom(std::string_view text) { return "\xEF\xBB\xBF" + std::string(text); }

// A literal with NULs inside, kept whole.
template <typename Char, size_t N>
std::basic_string<Char> WithNuls(const Char (&literal)[N]) {
  return std::basic_string<Char>(literal, N - 1);
}

const std::vector<std::u16string> kModuleKeys = {
    u"CheckTelop", u"CheckAppearance", u"GiantBoss",    u"QuestBoss", u"Message", u"LogFile",
    u"Mark",       u"LightNum",        u"LightInterval"};

std::vector<Case> MakeCases() {
  std::vector<Case> cases;

  // ---- Layout: sections, names, whitespace, comments, line ends ----
  const std::string basic =
      "[FenWatch]\nCheckTelop=1\nCheckAppearance=0\nGiantBoss=1\nQuestBoss=0\nMessage=1\n"
      "LogFile=telop.txt\nMark=1\nLightNum=10\nLightInterval=300\n";
  cases.push_back({"basic_lf", basic, kModuleKeys});
  std::string crlf;
  for (char c : basic) crlf += (c == '\n') ? std::string("\r\n") : std::string(1, c);
  cases.push_back({"basic_crlf", crlf, kModuleKeys});
  std::string crOnly = basic;
  for (char& c : crOnly) c = (c == '\n') ? '\r' : c;
  cases.push_back({"cr_only", crOnly, kModuleKeys});
  // The caller's section and key names are trimmed and compared without case.
  cases.push_back({"query_names_spaced",
                   basic,
                   {u" checktelop ", u"\tLOGFILE", u"Light Num", u"LightNum\u3000"},
                   true,
                   u"  fenWATCH\t"});
  cases.push_back(
      {"no_trailing_newline", "[FenWatch]\nMark=5\nLogFile=last line", {u"Mark", u"LogFile"}});
  cases.push_back({"mixed_line_ends",
                   "[FenWatch]\r\n\r\nMark=2\n\rLogFile=a\r\r\nLightNum=3\n\n",
                   {u"Mark", u"LogFile", u"LightNum"}});

  cases.push_back({"case_insensitive",
                   "[fenwatch]\nCHECKTELOP=2\nlogfile=Lower.TXT\nmArK=3\n",
                   {u"CheckTelop", u"LogFile", u"Mark"}});
  cases.push_back({"whitespace",
                   "  [FenWatch]  \n"
                   "   CheckTelop   =   7   \n"
                   "\tLogFile\t=\t  a b  \t\n"
                   "Light Num = 4\n"
                   "Mark\t=\t\t\n"
                   "Message =\v\f5\v\f\n",
                   {u"CheckTelop", u"LogFile", u"Light Num", u"LightNum", u"Mark", u"Message"}});
  cases.push_back(
      {"section_name_spaces", "[ FenWatch ]\nMark=6\n[\tFenWatch]\nMark=7\n", {u"Mark"}});
  cases.push_back({"section_trailing_text", "[FenWatch] ; comment\nMark=8\n", {u"Mark"}});
  cases.push_back({"section_brackets",
                   "[Fen]Watch]\nMark=1\n[Fen]\nMark=2\n[FenWatch]]\nMark=3\n[FenWatch]\nMark=4\n",
                   {u"Mark"}});
  cases.push_back({"section_unclosed",
                   "[FenWatch]\nMark=1\n[Other\nLightNum=2\n[FenWatch\nMessage=3\n",
                   {u"Mark", u"LightNum", u"Message", u"[Other", u"[FenWatch"}});
  cases.push_back({"comments",
                   "; settings\n[FenWatch]\n;Mark=9\n# LightNum=9\nCheckTelop=3 ; note\n"
                   "; [FenWatch]\nLogFile=x.txt # note\n",
                   {u"Mark", u"LightNum", u"CheckTelop", u"LogFile", u";Mark", u"# LightNum"}});
  cases.push_back({"lines_without_equals",
                   "[FenWatch]\nCheckTelop\nLogFile\n  Mark  \nMessage=4\n",
                   {u"CheckTelop", u"LogFile", u"Mark", u"Message"}});
  cases.push_back({"equals_in_value",
                   "[FenWatch]\nLogFile=a=b\nMark = = 3\n=5\nLightNum==6\n",
                   {u"LogFile", u"Mark", u"", u"LightNum"}});
  cases.push_back({"keys_before_section",
                   "Mark=4\nLogFile=top.txt\n[FenWatch]\nMessage=2\n",
                   {u"Mark", u"LogFile", u"Message"}});
  cases.push_back({"duplicate_sections",
                   "[FenWatch]\nMark=1\n[Other]\nMark=5\n[FENWATCH]\nMark=2\nLightNum=3\n",
                   {u"Mark", u"LightNum"}});
  cases.push_back({"duplicate_keys",
                   "[FenWatch]\nMark=1\nMARK=2\nLogFile=one\nlogfile=two\n",
                   {u"Mark", u"LogFile"}});
  cases.push_back({"empty_values",
                   "[FenWatch]\nCheckTelop=\nLogFile=\nMessage=   \nMark=\"\"\nLightNum=''\n",
                   {u"CheckTelop", u"LogFile", u"Message", u"Mark", u"LightNum"}});

  // ---- Values: quotes, integers, length ----
  cases.push_back({"quotes",
                   "[FenWatch]\n"
                   "Q1=\"abc\"\nQ2='abc'\nQ3=\"abc'\nQ4=\"\nQ5=\"a\"b\"\nQ6=' spaced '\n"
                   "Q7=abc\"\nQ8=\"12\"\nQ9= \" x \" \nQ10=\"abcd\"\nQ11=\"abcdefgh\"\nQ12='abc\n"
                   "Q13=\"ab\"\nQ14=\"abcde\"\n",
                   {u"Q1", u"Q2", u"Q3", u"Q4", u"Q5", u"Q6", u"Q7", u"Q8", u"Q9", u"Q10", u"Q11",
                    u"Q12", u"Q13", u"Q14"}});
  cases.push_back(
      {"integers",
       "[FenWatch]\n"
       "I1=12abc\nI2=-5\nI3=+7\nI4=0x10\nI5=0X10\nI6=0x1g\nI7=-0x10\nI8=2147483647\n"
       "I9=2147483648\nI10=4294967295\nI11=4294967296\nI12=99999999999\nI13=- 5\n"
       "I14=abc\nI15=0b101\nI16=0o17\nI17=010\nI18=3.9\nI19=0xffffffff\nI20=-2147483648\n"
       "I21=00000000000000000000000000000012\nI22=0000000000000000000000000000012\n"
       "I23=0x\nI24=--3\nI25=+-3\nI26=0B11\nI27=1 2\nI28=\x01"
       "5\n"
       "I29=000000000000000000000000000012\nI30=00000000000000000000000000012\n",
       {u"I1",  u"I2",  u"I3",  u"I4",  u"I5",  u"I6",  u"I7",  u"I8",  u"I9",  u"I10",
        u"I11", u"I12", u"I13", u"I14", u"I15", u"I16", u"I17", u"I18", u"I19", u"I20",
        u"I21", u"I22", u"I23", u"I24", u"I25", u"I26", u"I27", u"I28", u"I29", u"I30"}});
  {
    // 258, 259, 260 and 300 units: around the 260-unit buffer of the module.
    std::string text = "[FenWatch]\n";
    text += "L258=" + std::string(257, 'a') + "Z\n";
    text += "L259=" + std::string(258, 'b') + "Z\n";
    text += "L260=" + std::string(259, 'c') + "Z\n";
    text += "L300=" + std::string(299, 'd') + "Z\n";
    text += "Q259=\"" + std::string(258, 'e') + "Z\"\n";
    text += "Q260=\"" + std::string(259, 'f') + "Z\"\n";
    text += "Q261=\"" + std::string(260, 'g') + "Z\"\n";
    cases.push_back(
        {"long_values", text, {u"L258", u"L259", u"L260", u"L300", u"Q259", u"Q260", u"Q261"}});
  }
  {
    std::string text = "[FenWatch]\n";
    text += "Long" + std::string(5000, 'k') + "=1\n";  // a long key line must not hide the next one
    text += "Mark=" + std::string(20000, '7') + "\n";
    text += "LightNum=9\n";
    cases.push_back({"long_lines", text, {u"Mark", u"LightNum"}});
  }

  // ---- Files that are not there or are not text ----
  cases.push_back({"missing_file", "", kModuleKeys, false});
  cases.push_back({"empty_file", "", {u"Mark", u"LogFile"}});
  cases.push_back({"missing_section", "[Other]\nMark=5\nLogFile=x\n", {u"Mark", u"LogFile"}});
  cases.push_back({"missing_keys", "[FenWatch]\nOtherKey=1\n", {u"Mark", u"LogFile"}});
  cases.push_back(
      {"ctrl_z_end", "[FenWatch]\nMark=5\nLogFile=end.txt\x1A\x1A\n\x1A", {u"Mark", u"LogFile"}});
  cases.push_back({"nul_bytes",
                   WithNuls("[FenWatch]\nMark=1\0junk\nLog\0File=x\nLightNum=4\nLight \0Num=7\n"),
                   {u"Mark", u"LogFile", u"Log", u"LightNum", u"Light"}});

  // ---- Encodings ----
  // Code page 932: "ログ\ソフト表.txt" (two trail bytes are 0x5C), "　12　" with
  // ideographic spaces, "名前～値", the key "名前", full-width digits "１２",
  // "ハート" in quotes, a section name in full-width letters.
  const std::string cp932 =
      "[FenWatch]\r\n"
      "LogFile=\x83\x8D\x83\x4F\x5C\x83\x5C\x83\x74\x83\x67\x95\x5C.txt\r\n"
      "Message=\x81\x40"
      "12\x81\x40\r\n"
      "Name=\x96\xBC\x91\x4F\x81\x60\x92\x6C\r\n"
      "\x96\xBC\x91\x4F=\x92\x6C\r\n"
      "CheckTelop=\x82\x50\x82\x51\r\n"
      "Mark=\"\x83\x6E\x81\x5B\x83\x67\"\r\n"
      "[\x82\x65\x82\x85\x82\x8E\x82\x76\x82\x81\x82\x94\x82\x83\x82\x88]\r\n"
      "LightNum=5\r\n";
  cases.push_back(
      {"cp932",
       cp932,
       {u"LogFile", u"Message", u"Name", u"名前", u"CheckTelop", u"Mark", u"LightNum"}});
  cases.push_back({"cp932_fullwidth_section", cp932, {u"LightNum"}, true, u"ＦｅｎＷａｔｃｈ"});
  // Bytes that code page 932 leaves undefined or that break a double-byte pair.
  cases.push_back({"cp932_invalid",
                   "[FenWatch]\n"
                   "B1=<\x80>\nB2=<\xA0>\nB3=<\xFD\xFE\xFF>\nB4=<\x81\x20>\nB5=<\x85\x40>\n"
                   "B6=<\xF0\x40\xF9\xFC>\nB7=<\x87\x40\xED\x40\xFA\x40>\nB8=<\x81>\n"
                   "B9=<\x81\nB10=9\nB11=<\xA5\xDF>\n" +
                       WithNuls("B12=<\x81\0>\n") + "B13=x\x81",
                   {u"B1", u"B2", u"B3", u"B4", u"B5", u"B6", u"B7", u"B8", u"B9", u"B10", u"B11",
                    u"B12", u"B13"}});

  // The same kind of settings in UTF-16 and UTF-8. "Pair" holds U+20BB7, a
  // surrogate pair, which the 5-unit buffer cuts in half.
  const std::u16string utf16Text =
      u"[FenWatch]\r\n"
      u"CheckTelop=2\r\nMessage=\u3000"
      u"12\u3000\r\nLogFile=ログ\\ソフト表.txt\r\n"
      u"名前=値～\r\nName=\"ハート\"\r\nPair=abc\U00020BB7x\r\nMark=4\r\n";
  const std::vector<std::u16string> utf16Keys = {u"CheckTelop", u"Message", u"LogFile", u"名前",
                                                 u"Name",       u"Pair",    u"Mark"};
  cases.push_back({"utf16le_bom", Utf16LeBom(utf16Text), utf16Keys});
  cases.push_back({"utf16be_bom", Utf16BeBom(utf16Text), utf16Keys});
  cases.push_back({"utf16le_no_bom", Utf16(utf16Text, false), utf16Keys});
  cases.push_back({"utf16le_odd_length", Utf16LeBom(utf16Text) + "M", utf16Keys});
  cases.push_back({"utf16le_bom_only", Utf16LeBom(u""), {u"Mark"}});
  const std::string utf8Text =
      "[FenWatch]\r\nCheckTelop=2\r\nMessage=\u3000"
      "12\u3000\r\nLogFile=ログ\\ソフト表.txt\r\n"
      "名前=値～\r\nName=\"ハート\"\r\nPair=abc\U00020BB7x\r\nMark=4\r\n";
  cases.push_back({"utf8_bom", Utf8Bom(utf8Text), utf16Keys});
  cases.push_back({"utf8_no_bom", utf8Text, utf16Keys});
  cases.push_back(
      {"utf8_invalid",
       Utf8Bom("[FenWatch]\nB1=<\xC3>\nB2=<\xE3\x81>\nB3=<\xF0\x9F\x98>\nB4=<\xC0\xAF>\n"
               "B5=<\xED\xA0\x80>\nB6=<\xFF\xFE>\nB7=<\xF4\x90\x80\x80>\nB8=<\x80\xBF>\n"
               "B9=<\xE0\x80\x80>\nB10=<\xF0\x8F\xBF\xBF>\nB11=<\xF5\x80>\nB12=<\xED\x9F\xBF>\n"
               "B13=<\xE3\x81\xE3\x81\x82>\n"),
       {u"B1", u"B2", u"B3", u"B4", u"B5", u"B6", u"B7", u"B8", u"B9", u"B10", u"B11", u"B12",
        u"B13"}});
  // A sequence cut off by the end of the file.
  cases.push_back({"utf8_cut_at_end",
                   Utf8Bom("[FenWatch]\nMark=1\nLogFile=x\xE3"
                           "A"),
                   {u"Mark", u"LogFile"}});
  // Which spaces around names and values are trimmed.
  cases.push_back({"unicode_spaces",
                   Utf16LeBom(u"[FenWatch]\r\n"
                              u"S1=\u3000a\u3000\r\nS2=\u00A0a\u00A0\r\nS3=\u2003a\u2003\r\n"
                              u"S4=\u200Ba\u200B\r\nS5=\uFEFFa\uFEFF\r\nS6=\u0085a\u0085\r\n"
                              u"S7=\u1680a\u1680\r\nS8=\u2028a\u2029\r\nS9=\u001Fa\u001F\r\n"
                              u"\u3000S10\u3000=1\r\n"),
                   {u"S1", u"S2", u"S3", u"S4", u"S5", u"S6", u"S7", u"S8", u"S9", u"S10"}});
  cases.push_back(
      {"unicode_case_fold",
       Utf16LeBom(u"[FenWatch]\r\nMar\u212A=1\r\nL\u0130ghtNum=2\r\nMe\u017Fsage=3\r\n"
                  u"\u00C9t\u00E9=4\r\n\u0394elta=5\r\n\uFF2D\uFF41\uFF52\uFF4B=6\r\n"),
       {u"Mark", u"LightNum", u"Message", u"\u00E9T\u00C9", u"\u03B4ELTA", u"ｍＡＲｋ"}});
  cases.push_back({"utf16_nul_units",
                   Utf16LeBom(WithNuls(u"[FenWatch]\r\nMark=1\0junk\r\nLog\0File=x\r\n")),
                   {u"Mark", u"LogFile", u"Log"}});
  return cases;
}

// ---- Running and reporting ---------------------------------------------------------

std::string Escape(const char16_t* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length;) {
    const char16_t unit = text[i];
    size_t run = 1;
    while (i + run < length && text[i + run] == unit) ++run;
    if (unit >= 0x20 && unit < 0x7F && unit != u'\\' && unit != u'"' && unit != u'{') {
      out += static_cast<char>(unit);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(unit));
      out += hex;
    }
    if (run >= 8) {
      // A long run is written once with its count: c{N}.
      char count[24];
      std::snprintf(count, sizeof count, "{%u}", static_cast<unsigned>(run));
      out += count;
      i += run;
    } else {
      ++i;
    }
  }
  return out;
}

std::string Escape(const std::u16string& text) { return Escape(text.data(), text.size()); }

constexpr char16_t kSentinel = 0xCCCC;
constexpr uint32_t kGuard = 8;

// Reads into a buffer of `capacity` units followed by guard units, and checks
// the terminator and the guard.
std::string ReadString(const std::u16string& section, const std::u16string& key,
                       const char16_t* fallback, uint32_t capacity, uint32_t& ret) {
  std::vector<char16_t> buffer(capacity + kGuard, kSentinel);
  ret = reader::ReadProfileString(section.c_str(), key.c_str(), fallback, buffer.data(), capacity,
                                    kFile);
  size_t length = 0;
  while (length < capacity && buffer[length] != 0) ++length;
  std::string text = "\"";
  text += Escape(buffer.data(), length);
  text += '"';
  if (length == capacity) text += " BAD-TERMINATOR";
  for (uint32_t i = capacity; i < capacity + kGuard; ++i) {
    if (buffer[i] != kSentinel) {
      text += " BAD-OVERRUN";
      break;
    }
  }
  return text;
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

bool ReadFile(const char* path, std::string& bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

bool RunCase(const Case& c, const fs::path& work, std::FILE* report) {
  const fs::path dir = work / c.name;
  std::error_code error;
  fs::remove_all(dir, error);
  fs::create_directories(dir / "mod", error);
  if (error) return false;
  if (c.hasFile && !WriteFile(dir / "mod" / "mod_fenwatch.ini", c.bytes)) return false;
  fs::current_path(dir, error);
  if (error) return false;

  for (const std::u16string& key : c.keys) {
    const int32_t value = reader::ReadProfileInt(c.section.c_str(), key.c_str(), -777, kFile);
    uint32_t ret = 0, shortRet = 0;
    const std::string text = ReadString(c.section, key, u"<none>", 260, ret);
    const std::string shortText = ReadString(c.section, key, u"<none>", 5, shortRet);
    std::fprintf(report, "%s \"%s\" int=%d str=%s ret=%u short=%s sret=%u\n", c.name,
                 Escape(key).c_str(), static_cast<int>(value), text.c_str(),
                 static_cast<unsigned>(ret), shortText.c_str(), static_cast<unsigned>(shortRet));
  }
  uint32_t ret = 0;
  const std::string text = ReadString(c.section, u"NoSuchKey", u"'dflt'  ", 260, ret);
  std::fprintf(report, "%s fallback str=%s ret=%u\n", c.name, text.c_str(),
               static_cast<unsigned>(ret));

  fs::current_path(work, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: ini_probe <work-dir> <report-file> [<shipped-ini>]\n");
    return 2;
  }
  std::vector<Case> cases = MakeCases();
  if (argc == 4) {
    std::string bytes;
    if (!ReadFile(argv[3], bytes)) {
      std::fprintf(stderr, "ini_probe: cannot read %s\n", argv[3]);
      return 1;
    }
    cases.push_back({"shipped_ini", bytes, kModuleKeys});
  }
  // The report is opened in binary mode so that both builds write LF line ends.
  std::FILE* report = std::fopen(argv[2], "wb");
  if (report == nullptr) {
    std::fprintf(stderr, "ini_probe: cannot write %s\n", argv[2]);
    return 1;
  }
  std::error_code error;
  fs::create_directories(argv[1], error);
  const fs::path work = fs::absolute(argv[1], error);
  if (error) {
    std::fprintf(stderr, "ini_probe: cannot use %s\n", argv[1]);
    return 1;
  }
  int status = 0;
  for (const Case& c : cases) {
    if (!RunCase(c, work, report)) {
      std::fprintf(stderr, "ini_probe: cannot set up case %s\n", c.name);
      status = 1;
    }
  }
  if (std::fclose(report) != 0) status = 1;
  return status;
}
