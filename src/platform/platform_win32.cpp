// Win32 implementation of the platform services: the real system calls.
#include <windows.h>

#include <io.h>
#include <share.h>

#include <cstdio>
#include <ctime>
#include <new>

#include "platform/platform.h"
#include "platform/stdio_log.h"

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

LogStream* OpenLogForAppend(const char16_t* path, LineEnds lineEnds) {
  // Text mode ("a" without a translation letter) turns "\n" into CR LF, "ab"
  // writes bytes as they are; _SH_DENYNO lets other programs read and write the
  // file while the game runs.
  const wchar_t* mode = lineEnds == LineEnds::kCrLf ? L"a" : L"ab";
  FILE* file = _wfsopen(Wide(path), mode, _SH_DENYNO);
  return AdoptLogFile(file, lineEnds);
}

FileIdentity CompareLogFiles(LogStream* a, LogStream* b) {
  BY_HANDLE_FILE_INFORMATION infoA{};
  BY_HANDLE_FILE_INFORMATION infoB{};
  const auto handleA = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(a->file)));
  const auto handleB = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(b->file)));
  if (handleA == INVALID_HANDLE_VALUE || handleB == INVALID_HANDLE_VALUE ||
      !GetFileInformationByHandle(handleA, &infoA) || !GetFileInformationByHandle(handleB, &infoB)) {
    return FileIdentity::kUnknown;
  }
  return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
                 infoA.nFileIndexHigh == infoB.nFileIndexHigh &&
                 infoA.nFileIndexLow == infoB.nFileIndexLow
             ? FileIdentity::kSame
             : FileIdentity::kDifferent;
}

FileIdentity CompareLogFileWithPath(LogStream* stream, const char16_t* path) {
  const auto open = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream->file)));
  BY_HANDLE_FILE_INFORMATION infoOpen{};
  if (open == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(open, &infoOpen)) {
    return FileIdentity::kUnknown;
  }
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
  const BOOL known = GetFileInformationByHandle(named, &infoNamed);
  CloseHandle(named);
  if (!known) return FileIdentity::kUnknown;
  return infoOpen.dwVolumeSerialNumber == infoNamed.dwVolumeSerialNumber &&
                 infoOpen.nFileIndexHigh == infoNamed.nFileIndexHigh &&
                 infoOpen.nFileIndexLow == infoNamed.nFileIndexLow
             ? FileIdentity::kSame
             : FileIdentity::kDifferent;
}

bool MoveFileReplacing(const char16_t* from, const char16_t* to) {
  return MoveFileExW(Wide(from), Wide(to), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool TruncateLog(LogStream* stream, int64_t size) {
  std::fflush(stream->file);
  return _chsize_s(_fileno(stream->file), size) == 0;
}

void WriteLogText(LogStream* stream, const char* text, size_t size) {
  WriteLogBytes(stream, text, size);
}

LocalTime CurrentLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_s(&parts, &now);
  return ToLocalTime(parts);
}

}  // namespace platform
