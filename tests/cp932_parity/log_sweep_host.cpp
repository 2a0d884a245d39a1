// Plays every character of the Basic Multilingual Plane into the built module
// (the .so natively, the DLL under Wine) and reports what its announcement log
// holds, so that both builds can be held to one report.
//
//   log_sweep_host MODULE REPORT
//
// Run in an empty game folder: writes mod/mod_fenwatch.ini (log to sweep.txt,
// no chat lines, no marks), then
//   - the announcement pass: the characters in lines of 100, each line a
//     logged announcement "<100 characters>Dragonが現れた！";
//   - the tag pass: the characters 14 at a time as the player's name (a tag
//     "(name@)" fills the 31 bytes of the tag when each takes two bytes),
//     each followed by the announcement "Dragonが現れた！"; seven of them,
//     98 characters, make one line of the report.
// U+0000 ends a text and the surrogates cannot travel in a packet's UTF-8, so
// they are left out; the table test covers them.
//
// Report lines: "<pass> U+XXXX-U+YYYY <bytes> <hash>", the bytes those steps
// appended to the log, with the time of each line masked, and their FNV-1a
// hash. The log stays in the folder as sweep.txt, for a byte-wise comparison
// of the two builds' logs when a hash differs.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/calling_convention.h"
#include "wire_writer.h"

namespace {

namespace fs = std::filesystem;
namespace wire = fenwatch_wire;

using InjectFn = int32_t(FENWATCH_STDCALL*)(const uint8_t*, int32_t);
using InitializeFn = int32_t(FENWATCH_STDCALL*)(uint32_t, uint32_t, InjectFn);
using TerminateFn = int32_t(FENWATCH_STDCALL*)();
using HookFn = int32_t(FENWATCH_STDCALL*)(const uint8_t*, int32_t);

#if defined(_WIN32)
void* LoadModule(const std::string& path) { return LoadLibraryA(path.c_str()); }
void* Find(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
#else
void* LoadModule(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* Find(void* module, const char* name) { return dlsym(module, name); }
#endif

int32_t FENWATCH_STDCALL IgnoreInjection(const uint8_t*, int32_t) { return 0; }

// Every character that can travel in a packet's text, in order.
std::vector<char16_t> SweptCharacters() {
  std::vector<char16_t> out;
  for (uint32_t c = 1; c <= 0xFFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) out.push_back(static_cast<char16_t>(c));
  }
  return out;
}

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const char b : bytes) {
    hash ^= static_cast<unsigned char>(b);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

class Sweep {
 public:
  Sweep(HookFn recv, std::FILE* report) : recv_(recv), report_(report) {}

  void Recv(const wire::Bytes& packet) { recv_(packet.data(), static_cast<int32_t>(packet.size())); }

  // The size of the log after the last step, each line flushed as it is written.
  uint64_t LogEnd() const {
    std::error_code error;
    const auto size = fs::file_size("sweep.txt", error);
    return error ? 0 : size;
  }

  // The report line for the steps since `from`: the log's bytes there, each
  // line's time ("[yyyy/mm/dd hh:mm:ss]", at the start of every line the steps
  // wrote, whose starts are in `starts`) masked.
  void Report(const char* pass, char16_t first, char16_t last, const std::vector<uint64_t>& starts,
              uint64_t to) {
    std::string bytes;
    std::ifstream file("sweep.txt", std::ios::binary);
    if (!starts.empty() && to >= starts.front() &&
        file.seekg(static_cast<std::streamoff>(starts.front()))) {
      bytes.resize(static_cast<size_t>(to - starts.front()));
      file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (starts.empty() || !file) {
      std::fprintf(report_, "%s U+%04X-U+%04X missing\n", pass, first, last);
      return;
    }
    for (const uint64_t start : starts) {
      const auto at = static_cast<size_t>(start - starts.front());
      for (size_t k = 1; k < 20 && at + k < bytes.size(); ++k) {
        char& b = bytes[at + k];
        if (b >= '0' && b <= '9') b = 'x';
      }
    }
    std::fprintf(report_, "%s U+%04X-U+%04X %zu %016llX\n", pass, first, last, bytes.size(),
                 static_cast<unsigned long long>(Fnv1a(bytes)));
  }

 private:
  HookFn recv_;
  std::FILE* report_;
};

const std::u16string kAnnouncementEnd = u"Dragon\u304C\u73FE\u308C\u305F\uFF01";  // Dragonが現れた！

wire::Bytes Announcement(const std::u16string& before) {
  return wire::Packet(0x526D, 0x3000000000000000ull,
                      {wire::B(1), wire::T(wire::Utf8Of(before + kAnnouncementEnd))});
}

wire::Bytes TagUpdate(const std::u16string& name) {
  return wire::Packet(0x4E33, 0, {wire::B(1), wire::T(wire::Utf8Of(name)), wire::T("")});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: log_sweep_host MODULE REPORT\n");
    return 2;
  }
  const std::string modulePath = fs::absolute(argv[1]).string();
  fs::create_directories("mod");
  {
    std::ofstream ini("mod/mod_fenwatch.ini", std::ios::binary);
    ini << "[FenWatch]\r\nLogFile=sweep.txt\r\nMessage=0\r\nMark=0\r\nLightNum=0\r\n";
  }
  fs::remove("sweep.txt");
  void* module = LoadModule(modulePath);
  if (module == nullptr) {
    std::fprintf(stderr, "log_sweep_host: cannot load %s\n", modulePath.c_str());
    return 2;
  }
  auto initialize = reinterpret_cast<InitializeFn>(Find(module, "Initialize"));
  auto terminate = reinterpret_cast<TerminateFn>(Find(module, "Terminate"));
  auto recv = reinterpret_cast<HookFn>(Find(module, "RecvHook"));
  std::FILE* report = std::fopen(argv[2], "wb");
  if (initialize == nullptr || terminate == nullptr || recv == nullptr || report == nullptr) {
    std::fprintf(stderr, "log_sweep_host: no exports in %s, or no report\n", modulePath.c_str());
    return 2;
  }
  initialize(0, 0, IgnoreInjection);
  Sweep sweep(recv, report);
  sweep.Recv(wire::SettingsPacket());

  const std::vector<char16_t> all = SweptCharacters();
  for (size_t i = 0; i < all.size(); i += 100) {
    const size_t n = std::min<size_t>(100, all.size() - i);
    const std::u16string line(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(i + n));
    const std::vector<uint64_t> starts{sweep.LogEnd()};
    sweep.Recv(Announcement(line));
    sweep.Report("announce", line.front(), line.back(), starts, sweep.LogEnd());
  }

  constexpr size_t kTagChars = 14;
  constexpr size_t kTagsPerLine = 7;
  for (size_t i = 0; i < all.size(); i += kTagChars * kTagsPerLine) {
    std::vector<uint64_t> starts;
    size_t end = i;
    for (size_t t = 0; t < kTagsPerLine && end < all.size(); ++t) {
      const size_t n = std::min<size_t>(kTagChars, all.size() - end);
      sweep.Recv(TagUpdate(std::u16string(all.begin() + static_cast<long>(end),
                                          all.begin() + static_cast<long>(end + n))));
      starts.push_back(sweep.LogEnd());
      sweep.Recv(Announcement(u""));
      end += n;
    }
    sweep.Report("tag", all[i], all[end - 1], starts, sweep.LogEnd());
  }

  terminate();
  return std::fclose(report) == 0 ? 0 : 1;
}
