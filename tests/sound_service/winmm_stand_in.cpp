// A stand-in for the system's sound library (winmm.dll) under Wine: PlaySoundW
// plays nothing and notes each call, which the test host reads back through
// FenwatchSoundCalls.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string g_calls;  // one line per call: "flags 0x... name"

}  // namespace

extern "C" BOOL WINAPI PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) {
  char line[64];
  std::snprintf(line, sizeof line, "flags 0x%05lX ", static_cast<unsigned long>(flags));
  g_calls += line;
  if (sound == nullptr) {
    g_calls += "(null)";
  } else {
    for (const wchar_t* c = sound; *c != 0 && g_calls.size() < 4096; ++c) {
      g_calls += *c < 0x80 ? static_cast<char>(*c) : '?';
    }
  }
  g_calls += '\n';
  return TRUE;
}

// The calls since the last time it was asked, then forgotten.
extern "C" const char* FenwatchSoundCalls() {
  static std::string taken;
  taken.swap(g_calls);
  g_calls.clear();
  return taken.c_str();
}
