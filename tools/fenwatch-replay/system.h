// The operating-system side of fenwatch-replay: loading libraries by path,
// calling the module's exports with the host's calling convention, code page 932
// and the clock. One implementation for Linux (system_posix.cpp), one for Windows
// (system_win32.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#define REPLAY_STDCALL __stdcall
#define REPLAY_CDECL __cdecl
#else
#define REPLAY_STDCALL
#define REPLAY_CDECL
#endif

namespace replay {

// The host's packet-injection callback, as the module receives it in Initialize.
using InjectFn = int32_t(REPLAY_STDCALL*)(const uint8_t* packet, int32_t length);

// The sink that the logger provider (dinput8.dll) hands each WriteLog text to.
using LogSinkFn = void(REPLAY_CDECL*)(const char* text);
using SetLogSinkFn = void(REPLAY_CDECL*)(LogSinkFn sink);
inline constexpr const char* kSetLogSinkExport = "FenwatchReplaySetLogSink";

// The kinds of library a file can start like, and the kind this build loads.
enum class LibraryKind { kNone, kWindows, kLinux };
#if defined(_WIN32)
inline constexpr LibraryKind kOwnLibraryKind = LibraryKind::kWindows;
#else
inline constexpr LibraryKind kOwnLibraryKind = LibraryKind::kLinux;
#endif

// Command-line arguments as UTF-8 (on Windows taken from the wide command line).
std::vector<std::string> Arguments(int argc, char** argv);

// Puts stdout in binary mode, so "\n" stays one byte on every platform, and a
// Windows console in UTF-8.
void PrepareStdout();

// True when stdout is a terminal that shows ANSI colours (on Windows a console
// in which they could be switched on).
bool StdoutIsTerminal();

// True when `path` is the very file that stdout or stderr writes to (when
// either is redirected to a file): the tool's own output, not the module's.
// Compared by identity (device and inode, volume and file index) and, on
// Windows, also by the system's full name of each file.
bool IsOwnOutputFile(const std::string& path);

// Folder of the running executable, UTF-8, without a trailing separator.
std::string ExecutableFolder();

// Reads the file at `path` (UTF-8) into `out` when it is a regular file of at
// most `maxBytes` bytes. It is opened without waiting, so a pipe, a device
// (/dev/zero, CON, NUL) or a folder is turned away at once and never read; a
// larger file is turned away before a byte is read, and one that grows while
// it is read stops at `maxBytes` + 1. False with the reason in `reason`.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& out,
                     std::string& reason);

// Makes a new, empty folder in the system's folder for temporary files, with
// a name no other folder there has, that only this user may enter (Linux:
// mode 0700; Windows: the user's own temporary folder). Its full path (UTF-8)
// goes to `path`. False with the system's reason in `reason`.
bool MakeScratchFolder(std::string& path, std::string& reason);

// From now on, an interrupt (Ctrl-C; on Linux also SIGTERM and SIGHUP) only
// asks the run to stop after the step in hand, so that its game folder is
// removed on the way out. Interrupted() tells whether one came;
// InterruptedStatus() is the exit status to end with then (128 + the signal).
void CatchInterrupts();
bool Interrupted();
int InterruptedStatus();

// Loads the library at `path` (UTF-8). Null on failure, with the loader's reason
// in `error`.
void* LoadLibraryAt(const std::string& path, std::string& error);

// The export `name` of a library, or null.
void* FindExport(void* library, const char* name);

// Result of one call into the module. `stackDelta` is the number of bytes the
// stack pointer was off after the call: 0 for a correct __stdcall export on
// 32-bit Windows; always 0 where there is one calling convention.
struct CallResult {
  int32_t value;
  int32_t stackDelta;
};

CallResult CallInitialize(void* function, uint32_t a, uint32_t b, InjectFn inject);
CallResult CallTerminate(void* function);
CallResult CallHook(void* function, const uint8_t* packet, int32_t length);

// Converts one code page 932 character (1 or 2 bytes) to UTF-8. False when the
// code page does not define it.
bool Cp932CharToUtf8(const unsigned char* bytes, int size, std::string& out);

struct WallTime {
  int year, month, day, hour, minute, second;
};

// The local time now, as the module reads it (second resolution).
WallTime LocalNow();

}  // namespace replay
