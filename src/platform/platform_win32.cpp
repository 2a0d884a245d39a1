// Win32 implementation of the platform services: the real system calls.
#include <windows.h>

#include <cstdio>
#include <ctime>
#include <new>

#include "platform/platform.h"
#include "platform/log_stream.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected on Windows");

namespace platform {

namespace {

const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
wchar_t* Wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

}  // namespace

void* FindLoadedExport(const char16_t* moduleName, const char* exportName) {
  HMODULE module = GetModuleHandleW(Wide(moduleName));
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(module, exportName));
}

ProfileReadRound::ProfileReadRound() = default;
ProfileReadRound::~ProfileReadRound() = default;

int32_t ReadProfileInt(const char16_t* section, const char16_t* key, int32_t fallback,
                       const char16_t* file) {
  return static_cast<int32_t>(GetPrivateProfileIntW(Wide(section), Wide(key), fallback, Wide(file)));
}

uint32_t ReadProfileString(const char16_t* section, const char16_t* key,
                           const char16_t* fallback, char16_t* buffer, uint32_t capacity,
                           const char16_t* file) {
  return GetPrivateProfileStringW(Wide(section), Wide(key), Wide(fallback), Wide(buffer), capacity,
                                  Wide(file));
}

int Utf8ToUtf16(const char* src, int srcLength, char16_t* dst, int dstCapacity) {
  if (srcLength <= 0) return 0;
  return MultiByteToWideChar(CP_UTF8, 0, src, srcLength, Wide(dst), dstCapacity);
}

int Utf16ToUtf8(const char16_t* src, int srcLength, char* dst, int dstCapacity) {
  if (srcLength <= 0) return 0;
  return WideCharToMultiByte(CP_UTF8, 0, Wide(src), srcLength, dst, dstCapacity, nullptr, nullptr);
}

int Utf16ToAnsi(const char16_t* src, int srcLength, char* dst, int dstCapacity) {
  if (srcLength <= 0) return 0;
  return WideCharToMultiByte(CP_ACP, 0, Wide(src), srcLength, dst, dstCapacity, nullptr, nullptr);
}

int AnsiToUtf16(const char* src, int srcLength, char16_t* dst, int dstCapacity) {
  if (srcLength <= 0) return 0;
  return MultiByteToWideChar(CP_ACP, 0, src, srcLength, Wide(dst), dstCapacity);
}

int AnsiCharSize(unsigned char leadByte) { return IsDBCSLeadByte(leadByte) ? 2 : 1; }

namespace {

HANDLE Handle(const LogStream* stream) { return reinterpret_cast<HANDLE>(stream->handle); }

bool FileIndex(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) != 0;
}

FileIdentity SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                 a.nFileIndexLow == b.nFileIndexLow
             ? FileIdentity::kSame
             : FileIdentity::kDifferent;
}

}  // namespace

LogStream* OpenLogForAppend(const char16_t* path, LineEnds lineEnds) {
  // The log: FILE_APPEND_DATA without FILE_WRITE_DATA, so that the system puts
  // every write at the file's end as a whole, whoever else appends. The capture
  // may also be cut back after a failed write, which needs FILE_WRITE_DATA; its
  // writes ask for the end-of-file position, which appends the same way, and it
  // shares deletion so that it can be renamed while held. Others may read and
  // write either file while the game runs.
  // FILE_READ_DATA only so that the appends can be locked (see AppendToFile).
  const bool capture = lineEnds == LineEnds::kAsWritten;
  const DWORD access = FILE_APPEND_DATA | FILE_READ_DATA | (capture ? FILE_WRITE_DATA : 0);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (capture ? FILE_SHARE_DELETE : 0);
  const HANDLE file = CreateFileW(Wide(path), access, share, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  // A device ("CON", "NUL") or a pipe is no log.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return nullptr;
  }
  return AdoptLogHandle(reinterpret_cast<intptr_t>(file), lineEnds);
}

bool AppendToFile(intptr_t handle, const char* bytes, size_t size) {
  if (size > MAXDWORD) return false;
  const auto file = reinterpret_cast<HANDLE>(handle);
  // Every program that appends this way takes a lock on one byte far past any
  // content for the length of the write: NTFS places an append whole by itself,
  // but a system that finds the end and then writes there (Wine) may let two
  // appends land on one place. A lock that cannot be had (a file system without
  // locks) leaves the append as the system makes it.
  OVERLAPPED appending{};
  appending.Offset = 1;
  appending.OffsetHigh = 0x40000000;
  const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &appending) != 0;
  // Offset 0xFFFFFFFF:0xFFFFFFFF: at the end of the file, as the system finds it
  // at the moment of the write (the same as a handle without FILE_WRITE_DATA).
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFF;
  at.OffsetHigh = 0xFFFFFFFF;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes, static_cast<DWORD>(size), &written, &at);
  if (locked) UnlockFileEx(file, 0, 1, 0, &appending);
  return ok != 0 && written == size;
}

int CloseFileHandle(intptr_t handle) {
  return CloseHandle(reinterpret_cast<HANDLE>(handle)) != 0 ? 0 : -1;
}

bool ClaimLogFile(LogStream* stream) {
  // One byte far beyond any capture's size: no read or write of the file ever
  // meets the lock, which only says who holds the file.
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = 0x40000000;
  return LockFileEx(Handle(stream), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &at) != 0;
}

int ReadFileAt(const char16_t* path, int64_t offset, char* buffer, int capacity) {
  const HANDLE file =
      CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  DWORD got = 0;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  // Reading at or past the end is no failure: nothing is read.
  const bool ok = GetFileType(file) == FILE_TYPE_DISK &&
                  (ReadFile(file, buffer, static_cast<DWORD>(capacity > 0 ? capacity : 0), &got,
                            &at) != 0 ||
                   GetLastError() == ERROR_HANDLE_EOF);
  CloseHandle(file);
  return ok ? static_cast<int>(got) : -1;
}

int64_t LogEndOffset(LogStream* stream) {
  FlushLog(stream);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(Handle(stream), &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

FileIdentity CompareLogFiles(LogStream* a, LogStream* b) {
  BY_HANDLE_FILE_INFORMATION infoA{};
  BY_HANDLE_FILE_INFORMATION infoB{};
  if (!FileIndex(Handle(a), infoA) || !FileIndex(Handle(b), infoB)) return FileIdentity::kUnknown;
  return SameFile(infoA, infoB);
}

FileIdentity CompareLogFileWithPath(LogStream* stream, const char16_t* path) {
  BY_HANDLE_FILE_INFORMATION infoOpen{};
  if (!FileIndex(Handle(stream), infoOpen)) return FileIdentity::kUnknown;
  // No access asked for, every sharing allowed: only the file's identity is read,
  // and no other program is kept from the file meanwhile.
  const HANDLE named =
      CreateFileW(Wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? FileIdentity::kDifferent
               : FileIdentity::kUnknown;
  }
  BY_HANDLE_FILE_INFORMATION infoNamed{};
  const bool known = FileIndex(named, infoNamed);
  CloseHandle(named);
  if (!known) return FileIdentity::kUnknown;
  return SameFile(infoOpen, infoNamed);
}

bool MoveFileReplacing(const char16_t* from, const char16_t* to) {
  return MoveFileExW(Wide(from), Wide(to), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool TruncateLog(LogStream* stream, int64_t size) {
  FlushLog(stream);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  return SetFileInformationByHandle(Handle(stream), FileEndOfFileInfo, &end, sizeof end) != 0;
}

void BreakDownLocalTime(std::time_t now, std::tm& parts) { localtime_s(&parts, &now); }

}  // namespace platform
