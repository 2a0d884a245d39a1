// Windows side of fenwatch-replay: LoadLibraryW/GetProcAddress, a checked
// __stdcall call, code page 932 through the system's converter, the C runtime's
// local time (the clock the module reads), files read only when they are files
// on a disk, and a new folder in the user's temporary folder.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <ctime>

#include "common.h"
#include "system.h"

// Pushes `count` 32-bit arguments (last first), calls `function`, and stores in
// `*delta` how far the stack pointer is from where it was before the arguments
// were pushed: 0 when the callee removed its arguments itself, as __stdcall
// requires. The stack is restored either way, so a wrong convention is reported
// rather than crashing the host.
extern "C" int32_t ReplayCallChecked(void* function, const uint32_t* args, int32_t count,
                                     int32_t* delta);

#if defined(__i386__)
asm(R"(
  .text
  .globl _ReplayCallChecked
  .def _ReplayCallChecked; .scl 2; .type 32; .endef
_ReplayCallChecked:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl %esp, %ebx
  movl 16(%ebp), %ecx
  movl 12(%ebp), %esi
1:
  testl %ecx, %ecx
  jz 2f
  pushl -4(%esi,%ecx,4)
  decl %ecx
  jmp 1b
2:
  call *8(%ebp)
  movl %esp, %ecx
  subl %ebx, %ecx
  movl 20(%ebp), %edx
  movl %ecx, (%edx)
  movl %ebx, %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");
#endif

namespace replay {

namespace {

std::string ToUtf8(const wchar_t* text, int length) {
  if (length <= 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring ToWide(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = "error " + std::to_string(code);
  if (length > 0 && text != nullptr) {
    std::string message = ToUtf8(text, static_cast<int>(length));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
      message.pop_back();
    }
    out += ": " + message;
  }
  if (text != nullptr) LocalFree(text);
  return out;
}

#if defined(__i386__)
CallResult CallChecked(void* function, const uint32_t* args, int32_t count) {
  int32_t delta = 0;
  const int32_t value = ReplayCallChecked(function, args, count, &delta);
  return CallResult{value, delta};
}
#endif

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(ToUtf8(wide[i], lstrlenW(wide[i])));
  LocalFree(wide);
  return out;
}

void PrepareStdout() {
  _setmode(_fileno(stdout), _O_BINARY);
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) SetConsoleOutputCP(CP_UTF8);
}

// The full path of the file behind `handle`, as the system names it, or "".
static std::wstring FinalPath(HANDLE handle) {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetFinalPathNameByHandleW(handle, path, MAX_PATH * 4, 0);
  if (length == 0 || length >= MAX_PATH * 4) return {};
  return std::wstring(path, length);
}

// Under Wine the handle of a redirected stdout may not give the file's index
// or name; then only the other checks (and the fact that a redirected output
// exists before the run starts, so it is never a new file) keep it out.
bool IsOwnOutputFile(const std::string& path) {
  const HANDLE file = CreateFileW(ToWide(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{};
  const bool known = GetFileInformationByHandle(file, &a) != 0;
  const std::wstring name = FinalPath(file);
  CloseHandle(file);
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE out = GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_DISK) {
      continue;
    }
    BY_HANDLE_FILE_INFORMATION b{};
    // By identity: the same volume and file index.
    if (known && GetFileInformationByHandle(out, &b) &&
        a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
        a.nFileIndexLow == b.nFileIndexLow && (b.nFileIndexHigh | b.nFileIndexLow) != 0) {
      return true;
    }
    // By name, without regard to case.
    const std::wstring outName = FinalPath(out);
    if (!name.empty() && !outName.empty() && lstrcmpiW(name.c_str(), outName.c_str()) == 0) {
      return true;
    }
  }
  return false;
}

bool StdoutIsTerminal() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(out, &mode)) return false;
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::string ExecutableFolder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::string out = ToUtf8(path, static_cast<int>(length));
  const size_t cut = out.find_last_of("\\/");
  return cut == std::string::npos ? std::string(".") : out.substr(0, cut);
}

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& out,
                     std::string& reason) {
  out.clear();
  std::wstring wide = ToWide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // A folder or a name the system keeps for a device is turned away before it
  // is opened; what is opened must then be a file on a disk (no pipe, console
  // or other device) whose size the system knows.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason = "it is a folder";
    return false;
  }
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = SystemMessage(GetLastError());
    return false;
  }
  bool ok = false;
  LARGE_INTEGER size{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      !GetFileSizeEx(file, &size)) {
    reason = "it is no regular file (a pipe or a device)";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason = "it is a folder";
  } else if (static_cast<uint64_t>(size.QuadPart) > maxBytes) {
    reason = TooLargeReason(maxBytes);
  } else {
    const auto readChunk = [file](char* buffer, size_t n, std::string& why) -> int64_t {
      DWORD got = 0;
      if (ReadFile(file, buffer, static_cast<DWORD>(n), &got, nullptr)) return got;
      why = SystemMessage(GetLastError());
      return -1;
    };
    ok = ReadAtMost(readChunk, maxBytes, out, reason);
  }
  CloseHandle(file);
  return ok;
}

namespace {
volatile LONG g_interrupt = 0;
// Called on a thread of its own: the run sees the flag between steps.
BOOL WINAPI OnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&g_interrupt, 1);
  return TRUE;
}
}  // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(&OnInterrupt, TRUE); }
bool Interrupted() { return InterlockedCompareExchange(&g_interrupt, 0, 0) != 0; }
int InterruptedStatus() { return 128 + 2; }  // as a shell shows Ctrl-C

bool MakeScratchFolder(std::string& path, std::string& reason) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) {
    reason = SystemMessage(GetLastError());
    return false;
  }
  // A new name each try, from the process and the time; CreateDirectoryW fails
  // rather than reuse a folder that is there already.
  const unsigned long stamp = static_cast<unsigned long>(GetTickCount64());
  for (unsigned long attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[48];
    wsprintfW(name, L"fenwatch-replay-%lx-%lx", static_cast<unsigned long>(GetCurrentProcessId()),
              stamp + attempt);
    const std::wstring folder = std::wstring(temp, length) + name;
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
      path = ToUtf8(folder.data(), static_cast<int>(folder.size()));
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      reason = SystemMessage(GetLastError()) + " (in " + ToUtf8(temp, static_cast<int>(length)) + ")";
      return false;
    }
  }
  reason = "no free name for a new folder in " + ToUtf8(temp, static_cast<int>(length));
  return false;
}

void* LoadLibraryAt(const std::string& path, std::string& error) {
  std::wstring wide = ToWide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // A full path, so that a relative one means the current directory and never
  // starts the loader's search.
  wchar_t full[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
  if (length > 0 && length < MAX_PATH * 4) wide.assign(full, length);
  HMODULE library = LoadLibraryW(wide.c_str());
  if (library == nullptr) error = SystemMessage(GetLastError());
  return reinterpret_cast<void*>(library);
}

void* FindExport(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

#if defined(__i386__)
CallResult CallInitialize(void* function, uint32_t a, uint32_t b, InjectFn inject) {
  const uint32_t args[] = {a, b, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(inject))};
  return CallChecked(function, args, 3);
}

CallResult CallTerminate(void* function) { return CallChecked(function, nullptr, 0); }

CallResult CallHook(void* function, const uint8_t* packet, int32_t length) {
  const uint32_t args[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(packet)),
                           static_cast<uint32_t>(length)};
  return CallChecked(function, args, 2);
}
#else
// 64-bit Windows has one calling convention: nothing to check.
CallResult CallInitialize(void* function, uint32_t a, uint32_t b, InjectFn inject) {
  using Fn = int32_t(REPLAY_STDCALL*)(uint32_t, uint32_t, InjectFn);
  return CallResult{reinterpret_cast<Fn>(function)(a, b, inject), 0};
}

CallResult CallTerminate(void* function) {
  using Fn = int32_t(REPLAY_STDCALL*)();
  return CallResult{reinterpret_cast<Fn>(function)(), 0};
}

CallResult CallHook(void* function, const uint8_t* packet, int32_t length) {
  using Fn = int32_t(REPLAY_STDCALL*)(const uint8_t*, int32_t);
  return CallResult{reinterpret_cast<Fn>(function)(packet, length), 0};
}
#endif

bool Cp932CharToUtf8(const unsigned char* bytes, int size, std::string& out) {
  wchar_t wide[2];
  const int units = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS,
                                        reinterpret_cast<const char*>(bytes), size, wide, 2);
  if (units <= 0) return false;
  out = ToUtf8(wide, units);
  return true;
}

WallTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_s(&parts, &now);
  return WallTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace replay
