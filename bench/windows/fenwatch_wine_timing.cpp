// Times the real 32-bit DLL as the host drives it: LoadLibraryW, Initialize with
// a callback that does nothing, settings read from .\mod\mod_fenwatch.ini in a
// private working folder, watching switched on, then RecvHook per measured row,
// timed by the thread's CPU time. Run it under Wine (scripts/bench --wine) or
// on Windows:
//
//   fenwatch_wine_timing.exe PATH\TO\mod_fenwatch.dll [--run-ms MS] [--repetitions R]
//                            [--row NAME]
//
// Prints a table of medians (ns per packet, this thread's CPU time) next to the
// same two baselines as the native benchmark, then one
// "result<TAB>row<TAB>ns<TAB>memcpy ns<TAB>call ns" line per row for scripts, and
// "allocation<TAB>ns" for a new[] and delete[] of a 10-character name's buffer
// (the C runtime's heap, which the handled rows use once or more). The
// build row calls BuildPacket from the core library linked into this program: the
// same code as in the DLL, not through it.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "row_packets.h"

namespace {

using fenwatch_bench::Bytes;
using fenwatch_bench::Row;
using InjectFn = int32_t(__stdcall*)(const uint8_t*, int32_t);
using InitializeFn = int32_t(__stdcall*)(uint32_t, uint32_t, InjectFn);
using RecvHookFn = int32_t(__stdcall*)(const uint8_t*, int32_t);

int32_t __stdcall NoInject(const uint8_t*, int32_t length) { return length; }

__attribute__((noinline)) int32_t __stdcall ReturnLength(const uint8_t*, int32_t length) {
  return length;
}

double g_tickNs = 0;  // nanoseconds per performance-counter tick

int64_t Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

// CPU time of this thread (user and kernel), in ns. The runs are timed by it
// rather than by the wall clock, so that time the thread spends waiting for a
// processor (a busy machine) is not counted, as the native benchmark's CPU time.
// Its resolution can be coarse (10 ms under Wine), hence runs of 100 ms.
double ThreadCpuNs() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  const auto ticks = [](const FILETIME& t) {
    return static_cast<double>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) * 100.0;  // FILETIME counts 100 ns
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fenwatch_wine_timing: %s (error %lu)\n", what, GetLastError());
  std::exit(1);
}

void WriteFileText(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot write the settings file");
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// A folder of its own under %TEMP%, made the current directory, holding mod\.
std::wstring EnterWorkingFolder() {
  wchar_t temp[MAX_PATH];
  if (GetTempPathW(MAX_PATH, temp) == 0) Fail("no temp folder");
  const std::wstring folder =
      std::wstring(temp) + L"fenwatch-timing-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"\\mod").c_str(), nullptr);
  if (!SetCurrentDirectoryW(folder.c_str())) Fail("cannot enter the working folder");
  return folder;
}

struct Module {
  RecvHookFn recvHook;
  std::wstring folder;

  void Receive(const Bytes& packet) const {
    recvHook(packet.data(), static_cast<int32_t>(packet.size()));
  }
  // Settings for the row (the log goes to the NUL device; natively to a file in
  // memory). A capture is a file in the working folder, started anew.
  void Configure(bool lightsOn, bool captureOn, bool fullLists = false) const {
    WriteFileText(folder + L"\\mod\\mod_fenwatch.ini",
                  fenwatch_bench::SettingsFile(lightsOn, "NUL", captureOn, fullLists));
    if (captureOn) DeleteFileW(CaptureFile().c_str());
    Receive(fenwatch_bench::SettingsPacket());
  }
  std::wstring CaptureFile() const {
    const std::string name = fenwatch_bench::kCaptureFile;
    return folder + L"\\" + std::wstring(name.begin(), name.end());
  }
};

// An export by name, as the type the caller knows it has.
template <typename Fn>
Fn Export(HMODULE dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

int32_t BuildChatNotice() {
  static const uint32_t textUnits = [] {
    uint32_t n = 0;
    while (fenwatch_bench::kChatText[n] != 0) ++n;
    return n + 1;
  }();
  const codec::PacketElement elements[2] = {
      codec::MakeString(fenwatch_bench::kChatSender, 9),
      codec::MakeString(fenwatch_bench::kChatText, textUnits)};
  codec::PacketBuffer buffer;
  return codec::BuildPacket(buffer, fenwatch_bench::kChatOpcode, fenwatch_bench::kOwnId,
                            elements, 2);
}

// The median over `repetitions` runs of `body`, in CPU ns per call. Each run makes
// as many calls as fill about `runMs` milliseconds, found by doubling a trial run.
template <typename Body>
double MedianNs(double runMs, int repetitions, Body&& body) {
  int64_t calls = 1;
  for (;;) {
    const int64_t start = Now();
    for (int64_t i = 0; i < calls; ++i) body();
    const double ms = static_cast<double>(Now() - start) * g_tickNs / 1e6;
    if (ms >= runMs / 8 || calls >= (int64_t{1} << 30)) {
      calls = static_cast<int64_t>(static_cast<double>(calls) * runMs / (ms > 0 ? ms : 1e-3)) + 1;
      break;
    }
    calls *= 2;
  }
  std::vector<double> runs;
  for (int r = 0; r < repetitions; ++r) {
    const double start = ThreadCpuNs();
    for (int64_t i = 0; i < calls; ++i) body();
    runs.push_back((ThreadCpuNs() - start) / static_cast<double>(calls));
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: fenwatch_wine_timing PATH\\TO\\mod_fenwatch.dll [--run-ms MS] "
                 "[--repetitions R] [--row NAME]\n");
    return 2;
  }
  double runMs = 100;
  int repetitions = 9;
  std::string only;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--run-ms") == 0) runMs = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--repetitions") == 0) repetitions = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--row") == 0) only = argv[i + 1];
  }
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  g_tickNs = 1e9 / static_cast<double>(frequency.QuadPart);

  // The DLL's full path first: the working folder may be on another drive.
  wchar_t dllPath[MAX_PATH];
  const std::wstring given(argv[1], argv[1] + std::strlen(argv[1]));
  if (GetFullPathNameW(given.c_str(), MAX_PATH, dllPath, nullptr) == 0) Fail("bad DLL path");
  HMODULE dll = LoadLibraryW(dllPath);
  if (dll == nullptr) Fail("LoadLibraryW failed");
  auto initialize = Export<InitializeFn>(dll, "Initialize");
  Module module{Export<RecvHookFn>(dll, "RecvHook"), L""};
  if (initialize == nullptr || module.recvHook == nullptr) Fail("exports not found");

  module.folder = EnterWorkingFolder();
  initialize(0, 0, &NoInject);
  module.Configure(true, false);
  module.Receive(fenwatch_bench::CharacterInfoPacket());
  module.Receive(fenwatch_bench::CharacterConfirmPacket());

  RecvHookFn volatile call = &ReturnLength;
  const uint8_t dummy[32] = {};
  const double callNs = MedianNs(runMs, repetitions, [&] { call(dummy, 32); });

  char16_t* volatile kept = nullptr;
  const double allocationNs = MedianNs(runMs, repetitions, [&] {
    kept = new char16_t[31];
    delete[] kept;
  });

  std::printf("Wine/Windows, medians of %d runs of about %.0f ms (ns per packet):\n",
              repetitions, runMs);
  std::printf("%-16s %9s %9s %9s\n", "row", "ns", "memcpy", "call");
  std::vector<std::string> results;
  for (const Row& row : fenwatch_bench::Rows()) {
    if (!only.empty() && only != row.name) continue;
    module.Configure(row.lightsOn, row.captureOn, row.fullLists);
    const uint8_t* packet = row.packet.data();
    const auto length = static_cast<int32_t>(row.packet.size());
    double ns;
    if (row.kind == fenwatch_bench::RowKind::kBuildChat) {
      ns = MedianNs(runMs, repetitions, [&] { BuildChatNotice(); });
    } else {
      RecvHookFn volatile hook = module.recvHook;
      ns = MedianNs(runMs, repetitions, [&] { hook(packet, length); });
    }
    // To a buffer aligned to a cache line, as in the native benchmark.
    alignas(64) static uint8_t copy[4096];
    volatile size_t copyLength = std::min(row.packet.size(), sizeof copy);
    const double memcpyNs = MedianNs(runMs, repetitions, [&] {
      std::memcpy(copy, packet, copyLength);
      asm volatile("" : : "r"(copy) : "memory");
    });
    std::printf("%-16s %9.1f %9.2f %9.2f\n", row.name, ns, memcpyNs, callNs);
    char line[160];
    std::snprintf(line, sizeof line, "result\t%s\t%.2f\t%.3f\t%.3f", row.name, ns, memcpyNs,
                  callNs);
    results.push_back(line);
    std::fflush(stdout);
  }
  std::printf("new[] + delete[] of 62 bytes: %.1f ns\n", allocationNs);
  for (const std::string& line : results) std::printf("%s\n", line.c_str());
  std::printf("allocation\t%.2f\n", allocationNs);

  // Close the log, then leave and remove the working folder.
  if (auto terminate = Export<int32_t(__stdcall*)()>(dll, "Terminate")) terminate();
  FreeLibrary(dll);
  DeleteFileW(module.CaptureFile().c_str());
  SetCurrentDirectoryW(L"..");
  DeleteFileW((module.folder + L"\\mod\\mod_fenwatch.ini").c_str());
  RemoveDirectoryW((module.folder + L"\\mod").c_str());
  RemoveDirectoryW(module.folder.c_str());
  return 0;
}
