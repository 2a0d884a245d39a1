// A host that checks, under Wine, how the DLL reaches the system's sound
// library: not at all while no sound is set (winmm.dll is never loaded), and
// once BossSound and NewsSound are set, winmm.dll from the system folder (not
// the one planted in the game folder) with one PlaySoundW call per boss
// appearance and one per boss news, each asking not to wait.
//
//   fenwatch_sound_service_host MODULE STAND_IN
//
// STAND_IN is the stand-in winmm.dll: it is put in the system folder for the
// run (the system's own file is put back after), and loaded from there only
// when the test runs with WINEDLLOVERRIDES=winmm=n. A copy also goes into the
// game folder, where the module must not take it from. Prints one line per
// check. Exit status 0 when every check passes, 1 when one fails, 2 when
// something cannot be set up.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "wire_writer.h"

namespace {

namespace fs = std::filesystem;
using fenwatch_wire::B;
using fenwatch_wire::Bytes;
using fenwatch_wire::I;
using fenwatch_wire::L;
using fenwatch_wire::T;

using InjectFn = int32_t(__stdcall*)(const uint8_t* packet, int32_t length);
using InitializeFn = int32_t(__stdcall*)(uint32_t, uint32_t, InjectFn);
using TerminateFn = int32_t(__stdcall*)();
using HookFn = int32_t(__stdcall*)(const uint8_t* packet, int32_t length);
using SoundCallsFn = const char*(__cdecl*)();

int32_t __stdcall Inject(const uint8_t*, int32_t length) { return length; }

constexpr uint64_t kOwnId = 0x0001000200030004ull;

bool g_passed = true;

void Check(bool passed, const std::string& what) {
  std::printf("%s  %s\n", passed ? "ok    " : "FAILED", what.c_str());
  g_passed = g_passed && passed;
}

[[noreturn]] void SetUpFailed(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(2);
}

void Play(HookFn recvHook, const Bytes& packet) {
  recvHook(packet.data(), static_cast<int32_t>(packet.size()));
}

// A session: settings, the own character confirmed, a boss in view with ten
// light columns and a mark, and boss news.
void PlaySession(const fs::path& module) {
  HMODULE library = LoadLibraryW(module.wstring().c_str());
  if (library == nullptr) SetUpFailed("cannot load " + module.string());
  auto initialize = reinterpret_cast<InitializeFn>(
      reinterpret_cast<void*>(GetProcAddress(library, "Initialize")));
  auto recvHook =
      reinterpret_cast<HookFn>(reinterpret_cast<void*>(GetProcAddress(library, "RecvHook")));
  auto terminate =
      reinterpret_cast<TerminateFn>(reinterpret_cast<void*>(GetProcAddress(library, "Terminate")));
  if (initialize == nullptr || recvHook == nullptr || terminate == nullptr) {
    SetUpFailed("the module lacks an export");
  }
  initialize(0, 0, &Inject);
  Play(recvHook, fenwatch_wire::CharacterInfoPacket(kOwnId));
  Play(recvHook, fenwatch_wire::SettingsPacket());
  Play(recvHook, fenwatch_wire::CharacterConfirmPacket(kOwnId));
  Play(recvHook, fenwatch_wire::Packet(0x6597, 0, {L(kOwnId), B(1), I(0), I(0), I(0)}));
  Play(recvHook, fenwatch_wire::Packet(
                     0x520C, 0,
                     {L(0x0010F00000000001ull), B(0), T("Dragon"), B(0), B(0), I(300002), B(0),
                      B(0), B(0), B(0), B(8), B(0), B(0), B(0), B(0), B(0), I(7), I(5000), I(0)}));
  Play(recvHook, fenwatch_wire::Packet(0x526D, 0x3000000000000000ull,
                                       {B(1), T("Dragon\xE3\x81\x8C\xE7\x8F\xBE\xE3\x82\x8C"
                                                "\xE3\x81\x9F\xEF\xBC\x81")}));
  terminate();
  FreeLibrary(library);
}

void WriteSettings(const std::string& lines) {
  std::ofstream(fs::path("mod") / "mod_fenwatch.ini", std::ios::binary | std::ios::trunc)
      << "[FenWatch]\r\n"
      << lines;
}

fs::path SystemFolder() {
  wchar_t folder[MAX_PATH];
  const UINT size = GetSystemDirectoryW(folder, MAX_PATH);
  if (size == 0 || size >= MAX_PATH) SetUpFailed("no system folder");
  return fs::path(folder);
}

// Puts the stand-in in the system folder, and the system's file back. A
// library that is loaded cannot be removed, but it can be renamed: the stand-in
// is moved aside (and removed by the next run), then the system's file is put
// back. A file saved by a run that stopped half way is the system's.
class StandInInstalled {
 public:
  StandInInstalled(const fs::path& standIn, const fs::path& folder)
      : target_(folder / "winmm.dll"),
        saved_(folder / "winmm.dll.fenwatch-saved"),
        aside_(folder / "winmm.dll.fenwatch-stand-in") {
    std::error_code ec;
    fs::remove(aside_, ec);
    if (fs::exists(saved_, ec)) {
      fs::remove(target_, ec);
    } else if (fs::exists(target_, ec)) {
      fs::rename(target_, saved_, ec);
      if (ec) SetUpFailed("cannot move " + target_.string() + ": " + ec.message());
    }
    fs::copy_file(standIn, target_, fs::copy_options::overwrite_existing, ec);
    if (ec) SetUpFailed("cannot copy the stand-in to " + target_.string() + ": " + ec.message());
  }
  ~StandInInstalled() {
    std::error_code ec;
    fs::rename(target_, aside_, ec);
    if (ec) fs::remove(target_, ec);
    if (fs::exists(saved_, ec)) fs::rename(saved_, target_, ec);
    if (ec) std::fprintf(stderr, "cannot put back %s: %s\n", target_.string().c_str(),
                         ec.message().c_str());
    fs::remove(aside_, ec);  // fails while loaded: the next run removes it
  }

 private:
  fs::path target_;
  fs::path saved_;
  fs::path aside_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fenwatch_sound_service_host MODULE STAND_IN\n");
    return 2;
  }
  const fs::path module = fs::absolute(argv[1]);
  const fs::path standIn = fs::absolute(argv[2]);
  const fs::path folder = fs::temp_directory_path() /
                          ("fenwatch-sound-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder / "mod");
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  // The planted copy in the game folder: a module that took it from there
  // would have it loaded from this folder.
  fs::copy_file(standIn, folder / "winmm.dll");
  {
    const char wave[12] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    std::ofstream(folder / "boss.wav", std::ios::binary).write(wave, sizeof wave);
  }

  Check(GetModuleHandleW(L"winmm.dll") == nullptr, "winmm.dll is not loaded before the module");
  {
    const StandInInstalled installed(standIn, SystemFolder());
    WriteSettings("LogFile=\r\n");
    PlaySession(module);
    Check(GetModuleHandleW(L"winmm.dll") == nullptr,
          "no sound set: a whole session loads no winmm.dll");

    WriteSettings("LogFile=\r\nBossSound=boss.wav\r\nNewsSound=1\r\n");
    PlaySession(module);
    HMODULE winmm = GetModuleHandleW(L"winmm.dll");
    Check(winmm != nullptr, "sounds set: winmm.dll is loaded");
    if (winmm != nullptr) {
      wchar_t loaded[MAX_PATH];
      const DWORD size = GetModuleFileNameW(winmm, loaded, MAX_PATH);
      const fs::path from = fs::path(std::wstring(loaded, size)).parent_path();
      std::error_code ec;
      Check(fs::equivalent(from, SystemFolder(), ec),
            "winmm.dll comes from the system folder, not the game folder");
      auto calls = reinterpret_cast<SoundCallsFn>(
          reinterpret_cast<void*>(GetProcAddress(winmm, "FenwatchSoundCalls")));
      const std::string heard = calls != nullptr ? calls() : "(not the stand-in)\n";
      // SND_FILENAME | SND_NODEFAULT | SND_ASYNC for the file, once for the
      // boss and its ten columns; SND_ALIAS | SND_ASYNC for the system's sound.
      const std::string wanted =
          "flags 0x20003 boss.wav\n"
          "flags 0x10001 SystemNotification\n";
      Check(heard == wanted, "PlaySoundW calls:\n" + heard + "wanted:\n" + wanted);
    }
  }

  fs::current_path(previous);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return g_passed ? 0 : 1;
}
