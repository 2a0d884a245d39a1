// Reads every two-byte sequence of code page 932 (each lead byte with each byte
// after it) through a settings value, with the module's settings reader: natively
// our own (src/platform/profile_posix.cpp), for Windows the system's
// GetPrivateProfileStringW, run under Wine. Both builds must report the same.
//
// Usage: settings_sweep_probe <report-file>
//
// Writes sweep.ini in the current folder, without a byte-order mark (so the
// reader takes it as code page 932): section [S] with a key "Kllhh" for each
// lead byte ll and each run of 16 bytes from hh, whose value is "<", the 16
// pairs, ">". Lines end in CR LF. Section [E] holds lead bytes at the ends of
// lines (before CR LF, before LF alone, at the end of the file), each line
// followed by a key that must still be found.
//
// Report lines: "lead ll <units> <hash>", the UTF-16 units of the lead byte's
// 16 values and their FNV-1a hash, then each key of [E] with its units in hex.
// All values, unit by unit, go to values.txt beside it, for a comparison of
// the two builds when a hash differs.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/cp932_table.h"
#include "platform/platform.h"

namespace {

constexpr char16_t kFile[] = u".\\sweep.ini";
constexpr uint32_t kCapacity = 64;

std::string Hex2(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", v);
  return text;
}

std::u16string Key(const std::string& name) { return std::u16string(name.begin(), name.end()); }

// The value of `key` in `section`, or "(none)" when the fallback came back.
std::string ReadValue(const char16_t* section, const std::string& key, std::u16string& units) {
  char16_t buffer[kCapacity];
  const std::u16string name = Key(key);
  const uint32_t n = platform::ReadProfileString(section, name.c_str(), u"(none)", buffer, kCapacity, kFile);
  units.assign(buffer, n);
  std::string hex;
  for (uint32_t i = 0; i < n; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%s%04X", i > 0 ? " " : "", buffer[i]);
    hex += text;
  }
  return hex.empty() ? "-" : hex;
}

uint64_t Fnv1a(const std::u16string& units) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const char16_t u : units) {
    for (const int shift : {0, 8}) {
      hash ^= (u >> shift) & 0xFF;
      hash *= 0x100000001B3ull;
    }
  }
  return hash;
}

// Lines of [E]: a name, the bytes of its value, and the line end after it.
struct EndCase {
  const char* key;
  std::string value;
  const char* end;
};
const EndCase kEndCases[] = {
    {"LeadBeforeCrLf", "12\x82", "\r\n"},
    {"AfterCrLf", "5", "\r\n"},
    {"LeadBeforeLf", "\x82\x50\x82", "\n"},
    {"AfterLf", "6", "\n"},
    {"TwoThenLf", "\x82\x50\x82\x51", "\n"},
    {"AfterTwo", "7", "\n"},
    {"LeadAtEnd", "\x82", ""},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: settings_sweep_probe <report-file>\n");
    return 2;
  }
  std::string ini = "[S]\r\n";
  for (int lead = 0; lead < 256; ++lead) {
    if (!platform::cp932::IsLeadByte(static_cast<unsigned char>(lead))) continue;
    for (int from = 0; from < 256; from += 16) {
      ini += "K" + Hex2(lead) + Hex2(from) + "=<";
      for (int trail = from; trail < from + 16; ++trail) {
        ini += static_cast<char>(lead);
        ini += static_cast<char>(trail);
      }
      ini += ">\r\n";
    }
  }
  ini += "[E]\r\n";
  for (const EndCase& c : kEndCases) ini += std::string(c.key) + "=" + c.value + c.end;
  std::FILE* file = std::fopen("sweep.ini", "wb");
  std::FILE* report = std::fopen(argv[1], "wb");
  std::FILE* values = std::fopen("values.txt", "wb");
  if (file == nullptr || report == nullptr || values == nullptr ||
      std::fwrite(ini.data(), 1, ini.size(), file) != ini.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "settings_sweep_probe: cannot write the files\n");
    return 1;
  }
  const platform::ProfileReadRound round;  // the file is read once
  for (int lead = 0; lead < 256; ++lead) {
    if (!platform::cp932::IsLeadByte(static_cast<unsigned char>(lead))) continue;
    std::u16string all;
    for (int from = 0; from < 256; from += 16) {
      const std::string key = "K" + Hex2(lead) + Hex2(from);
      std::u16string units;
      std::fprintf(values, "%s %s\n", key.c_str(), ReadValue(u"S", key, units).c_str());
      all += units;
      all += u'|';
    }
    std::fprintf(report, "lead %02X %zu %016llX\n", lead, all.size(),
                 static_cast<unsigned long long>(Fnv1a(all)));
  }
  for (const EndCase& c : kEndCases) {
    std::u16string units;
    std::fprintf(report, "%s %s\n", c.key, ReadValue(u"E", c.key, units).c_str());
  }
  const bool closed = std::fclose(values) == 0;
  return std::fclose(report) == 0 && closed ? 0 : 1;
}
