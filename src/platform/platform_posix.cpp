// Linux stand-ins for the Win32 services: module lookup, text conversion, the log
// stream and the clock. The settings reader lives in profile_posix.cpp.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/cp932_table.h"
#include "platform/platform.h"
#include "platform/stdio_log.h"
#include "platform/utf_convert.h"

namespace platform {

void* FindLoadedExport(const char16_t* moduleName, const char* exportName) {
  // RTLD_NOLOAD finds an object that is already loaded under this name or soname
  // and never loads one, as GetModuleHandleW does.
  const std::string name = Utf16ToUtf8String(moduleName);
  void* module = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (module == nullptr) return nullptr;
  void* symbol = dlsym(module, exportName);
  dlclose(module);  // drops the reference RTLD_NOLOAD added; the object stays loaded
  return symbol;
}

int Utf8ToUtf16(const char* src, int srcLength, char16_t* dst, int dstCapacity) {
  return ConvertUtf8ToUtf16(src, srcLength, dst, dstCapacity);
}

int Utf16ToUtf8(const char16_t* src, int srcLength, char* dst, int dstCapacity) {
  return ConvertUtf16ToUtf8(src, srcLength, dst, dstCapacity);
}

int Utf16ToAnsi(const char16_t* src, int srcLength, char* dst, int dstCapacity) {
  return ConvertUtf16ToCp932(src, srcLength, dst, dstCapacity);
}

int AnsiCharSize(unsigned char leadByte) { return cp932::IsLeadByte(leadByte) ? 2 : 1; }

LogStream* OpenLogForAppend(const char16_t* path, LineEnds lineEnds) {
  const std::string name = ToPosixPath(path);
  // Opened without blocking, so that a pipe (which would wait for a reader) or a
  // device is turned away at once; only a regular file becomes the log. The mode
  // is fopen's: read and write for all, less the umask.
  const int fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat info {};
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "ab");
  if (file == nullptr) {
    close(fd);
    return nullptr;
  }
  return AdoptLogFile(file, lineEnds);
}

FileIdentity CompareLogFiles(LogStream* a, LogStream* b) {
  struct stat infoA {};
  struct stat infoB {};
  if (fstat(fileno(a->file), &infoA) != 0 || fstat(fileno(b->file), &infoB) != 0) {
    return FileIdentity::kUnknown;
  }
  return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino ? FileIdentity::kSame
                                                                      : FileIdentity::kDifferent;
}

FileIdentity CompareLogFileWithPath(LogStream* stream, const char16_t* path) {
  struct stat open {};
  struct stat named {};
  if (fstat(fileno(stream->file), &open) != 0) return FileIdentity::kUnknown;
  // stat follows a link, as opening the name would.
  if (stat(ToPosixPath(path).c_str(), &named) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? FileIdentity::kDifferent : FileIdentity::kUnknown;
  }
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino ? FileIdentity::kSame
                                                                    : FileIdentity::kDifferent;
}

bool MoveFileReplacing(const char16_t* from, const char16_t* to) {
  // A folder of that name is refused, as MoveFileExW refuses it.
  struct stat target {};
  const std::string toName = ToPosixPath(to);
  if (stat(toName.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return false;
  return std::rename(ToPosixPath(from).c_str(), toName.c_str()) == 0;
}

bool TruncateLog(LogStream* stream, int64_t size) {
  std::fflush(stream->file);
  return ftruncate(fileno(stream->file), static_cast<off_t>(size)) == 0;
}

void WriteLogText(LogStream* stream, const char* text, size_t size) {
  if (stream->lineEnds == LineEnds::kAsWritten) {
    WriteLogBytes(stream, text, size);
    return;
  }
  // The Windows runtime's text mode turns "\n" into CR LF; do the same, so a log
  // file is byte-identical on both builds.
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '\n') {
      WriteLogBytes(stream, text + start, i - start);
      WriteLogBytes(stream, "\r\n", 2);
      start = i + 1;
    }
  }
  WriteLogBytes(stream, text + start, size - start);
}

LocalTime CurrentLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return ToLocalTime(parts);
}

}  // namespace platform
