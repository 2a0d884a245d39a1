// Operating-system services: the one seam between the module and the platform.
//
// Every call into the operating system goes through this header. There is one
// implementation for Windows (the real Win32 calls, *_win32.cpp) and one for Linux
// (our own stand-ins with the same observable behaviour, *_posix.cpp); CMake picks
// one set. Nothing outside src/platform includes windows.h or a POSIX header for
// these services.
//
// Texts: UTF-16 in memory is char16_t everywhere (wchar_t is 32-bit on Linux);
// 8-bit "ANSI" text is in the system's ANSI code page, which is code page 932 on
// the Japanese systems the module is made for and always 932 on Linux.
//
// All functions are called on the host's thread only, and none of them throws
// but Utf16ToAnsiString, which allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// ---- Module and export lookup --------------------------------------------------

// Finds the export `exportName` of a module that is already loaded in this process
// under the name `moduleName` (for example u"dinput8.dll"). Loads nothing.
// Returns null when the module is not loaded or has no such export.
// Windows: GetModuleHandleW, then GetProcAddress. Linux: dlopen(RTLD_NOLOAD) by
// soname or load name, then dlsym.
void* FindLoadedExport(const char16_t* moduleName, const char* exportName);

// ---- Settings file -------------------------------------------------------------

// Marks a round of reads of one settings file, key after key: while the object
// lives, the file may be read once and its contents used for every key (a change
// to the file in the meantime is seen at the next round). Windows: nothing; the
// system's reader keeps its own copy.
class ProfileReadRound {
 public:
  ProfileReadRound();
  ~ProfileReadRound();
  ProfileReadRound(const ProfileReadRound&) = delete;
  ProfileReadRound& operator=(const ProfileReadRound&) = delete;
};

// Reads an integer key, with the rules of the Win32 profile service
// (GetPrivateProfileIntW): `fallback` when the file, section or key is missing.
int32_t ReadProfileInt(const char16_t* section, const char16_t* key, int32_t fallback,
                       const char16_t* file);

// Reads a string key into `buffer` of `capacity` units, always NUL-terminated when
// capacity > 0 (GetPrivateProfileStringW): `fallback` when missing. Returns the
// number of units copied, terminator not counted.
uint32_t ReadProfileString(const char16_t* section, const char16_t* key,
                           const char16_t* fallback, char16_t* buffer, uint32_t capacity,
                           const char16_t* file);

// ---- Text conversion -----------------------------------------------------------
// Each converter follows the Win32 calling rule: with `dstCapacity` 0 it only counts
// and returns the units (or bytes) the whole source needs; otherwise it writes at
// most `dstCapacity` and returns what it wrote, or 0 when the room was too small.
// Source lengths are explicit; a NUL inside the source is converted like any
// other character. Malformed input is replaced with U+FFFD (UTF-8 and UTF-16
// sides alike), so counting and converting always agree.

int Utf8ToUtf16(const char* src, int srcLength, char16_t* dst, int dstCapacity);
int Utf16ToUtf8(const char16_t* src, int srcLength, char* dst, int dstCapacity);

// UTF-16 to the ANSI code page, characters the code page lacks becoming the
// system's best fit ("A" for U+00C0) or its default character "?". Linux: code
// page 932 from our table of what Windows gives, so both builds write the same
// bytes.
int Utf16ToAnsi(const char16_t* src, int srcLength, char* dst, int dstCapacity);

// The `srcLength` units at `src` in the ANSI code page, as Utf16ToAnsi converts
// them: counted, then converted into a string of that size. Empty when there is
// nothing to convert. Throws std::bad_alloc when the string cannot be made.
inline std::string Utf16ToAnsiString(const char16_t* src, int srcLength) {
  std::string out(static_cast<size_t>(Utf16ToAnsi(src, srcLength, nullptr, 0)), '\0');
  if (!out.empty()) Utf16ToAnsi(src, srcLength, out.data(), static_cast<int>(out.size()));
  return out;
}

// The ANSI code page to UTF-16, as the system reads it (an undefined
// double-byte character becomes the code page's default character). Linux: code
// page 932 from the same table.
int AnsiToUtf16(const char* src, int srcLength, char16_t* dst, int dstCapacity);

// Bytes of the ANSI character that starts with `leadByte`: 2 for a double-byte
// lead byte, else 1. Used to cut ANSI text on a character boundary.
int AnsiCharSize(unsigned char leadByte);

// ---- Log file ------------------------------------------------------------------

// An 8-bit text file opened for appending, in text mode ("\n" reaches the disk as
// CR LF on both platforms) or in binary mode (bytes as written), shared so that
// other programs may read and write it. What is written gathers in the stream
// until a flush, which hands it to the system as one append that the system
// places whole at the file's end (Windows: a handle with FILE_APPEND_DATA, or a
// write at the end-of-file position; Linux: O_APPEND), so two programs appending
// whole lines to one file lose and split none of them.
struct LogStream;

enum class LineEnds : uint8_t {
  kCrLf,       // text mode: the announcement log
  kAsWritten,  // binary mode: the capture, which may also be cut back and renamed
               // while open (Windows: FILE_WRITE_DATA and delete sharing as well)
};

// Opens `path` (UTF-16, relative to the current directory) for appending.
// Null on failure, and for anything that is not a regular file (a pipe or a
// device), which is refused without waiting for it.
LogStream* OpenLogForAppend(const char16_t* path, LineEnds lineEnds = LineEnds::kCrLf);

// Claims the open file for this stream alone among the streams that claim it,
// in this process or another, until the stream is closed. False when another
// stream holds it (or the system cannot lock it). Nothing else is kept from the
// file. Windows: LockFileEx on a byte far past any content; Linux: flock.
bool ClaimLogFile(LogStream* stream);

// Reads up to `capacity` bytes at `offset` of the regular file that `path` names,
// without keeping anyone from it. The bytes read; -1 when it cannot be read.
int ReadFileAt(const char16_t* path, int64_t offset, char* buffer, int capacity);

// Writes `size` bytes of text into the stream; in text mode each "\n" becomes
// CR LF on disk. Nothing reaches the file before FlushLog.
void WriteLogText(LogStream* stream, const char* text, size_t size);

// The file's size when opened for appending: where the next write lands.
// -1 when the system cannot tell.
int64_t LogEndOffset(LogStream* stream);

// Whether two open streams write to one file, by the system's identity of the
// file (device and inode; volume and file index), not by name.
enum class FileIdentity : uint8_t { kSame, kDifferent, kUnknown };
FileIdentity CompareLogFiles(LogStream* a, LogStream* b);

// Whether an open stream writes to the file that `path` names, by the system's
// identity of the file as above. kDifferent when `path` names no file.
FileIdentity CompareLogFileWithPath(LogStream* stream, const char16_t* path);

// Renames the file `from` to `to`, replacing a file of that name. False when the
// system refuses (`to` is a folder, a file open without sharing, no right).
// Windows: MoveFileExW with MOVEFILE_REPLACE_EXISTING. Linux: rename.
bool MoveFileReplacing(const char16_t* from, const char16_t* to);

// Cuts the file back to its first `size` bytes, after handing what is buffered to
// the system; later writes go on at the new end. False when the system refuses.
// Windows: SetFileInformationByHandle. Linux: ftruncate.
bool TruncateLog(LogStream* stream, int64_t size);

// Hands what was written since the last flush to the system in one append; a
// failure (a full disk) is remembered for TakeWriteFailure, and what failed is
// dropped.
void FlushLog(LogStream* stream);

// True when a write or flush failed since the last call, so that the file may
// end inside a line; the record is cleared.
bool TakeWriteFailure(LogStream* stream);

// Closes the stream; returns the runtime's close result (0 on success).
int CloseLog(LogStream* stream);

// ---- Sounds --------------------------------------------------------------------

// Makes the system's sound service ready to play, once: it is loaded only when a
// sound is set, so that a module without one loads nothing more. Windows: loads
// winmm.dll from the system folder, by its full path, never from the game
// folder or the search path; Linux: nothing to load. False when it cannot be.
bool LoadSoundService();

// Starts a sound and returns at once, without waiting for it to play: the WAVE
// file at `path` (relative to the current folder), or the system's notification
// sound when `path` is null. Nothing when the service is not loaded or refuses.
// Windows: PlaySoundW, SND_ASYNC with SND_FILENAME | SND_NODEFAULT for a file,
// SND_ALIAS for the system's sound. Linux: nothing is heard.
void PlaySoundAsync(const char16_t* path);

// ---- Clock ---------------------------------------------------------------------

struct LocalTime {
  int year;    // e.g. 2009
  int month;   // 1 to 12
  int day;     // 1 to 31
  int hour;    // 0 to 23
  int minute;  // 0 to 59
  int second;  // 0 to 60
};

// The current calendar time broken down in the machine's local time zone.
LocalTime CurrentLocalTime();

}  // namespace platform
