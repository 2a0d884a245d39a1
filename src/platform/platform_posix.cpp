// Linux stand-ins for the Win32 services: module lookup, text conversion, the log
// stream and the clock. The settings reader lives in profile_posix.cpp.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/cp932_table.h"
#include "platform/platform.h"
#include "platform/log_stream.h"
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
  // is fopen's: read and write for all, less the umask. O_APPEND makes each
  // write land whole at the file's end, whoever else appends.
  const int fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat info {};
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  return AdoptLogHandle(fd, lineEnds);
}

bool AppendToFile(intptr_t handle, const char* bytes, size_t size) {
  ssize_t written;
  do {
    written = write(static_cast<int>(handle), bytes, size);
  } while (written < 0 && errno == EINTR);
  // A short write (a full disk) is not finished with a second one: that could
  // land after another program's line.
  return written == static_cast<ssize_t>(size);
}

int CloseFileHandle(intptr_t handle) { return close(static_cast<int>(handle)) == 0 ? 0 : -1; }

bool ClaimLogFile(LogStream* stream) {
  int result;
  do {
    result = flock(static_cast<int>(stream->handle), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

int ReadFileAt(const char16_t* path, int64_t offset, char* buffer, int capacity) {
  const int fd = open(ToPosixPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  ssize_t got = -1;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    do {
      got = pread(fd, buffer, static_cast<size_t>(capacity > 0 ? capacity : 0),
                  static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
  }
  close(fd);
  return static_cast<int>(got);
}

int64_t LogEndOffset(LogStream* stream) {
  FlushLog(stream);
  struct stat info {};
  if (fstat(static_cast<int>(stream->handle), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

FileIdentity CompareLogFiles(LogStream* a, LogStream* b) {
  struct stat infoA {};
  struct stat infoB {};
  if (fstat(static_cast<int>(a->handle), &infoA) != 0 ||
      fstat(static_cast<int>(b->handle), &infoB) != 0) {
    return FileIdentity::kUnknown;
  }
  return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino ? FileIdentity::kSame
                                                                      : FileIdentity::kDifferent;
}

FileIdentity CompareLogFileWithPath(LogStream* stream, const char16_t* path) {
  struct stat open {};
  struct stat named {};
  if (fstat(static_cast<int>(stream->handle), &open) != 0) return FileIdentity::kUnknown;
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
  FlushLog(stream);
  return ftruncate(static_cast<int>(stream->handle), static_cast<off_t>(size)) == 0;
}

void BreakDownLocalTime(std::time_t now, std::tm& parts) { localtime_r(&now, &parts); }

}  // namespace platform
