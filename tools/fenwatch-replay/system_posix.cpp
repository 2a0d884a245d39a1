// Linux side of fenwatch-replay: dlopen/dlsym, the module's table for code page 932,
// localtime_r, files opened without blocking, mkdtemp.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "common.h"
#include "platform/cp932_table.h"
#include "system.h"
#include "text.h"

namespace replay {

// Linux passes the arguments as the bytes the shell gave, so they are taken as they stand, with no
// wide command line to convert.
std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

// Nothing to do here: stdout on Linux already writes "\n" as one byte and has no console code
// page.
void PrepareStdout() {}

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// Only a regular file matches, so a terminal or pipe on stdout or stderr never does. A failed stat
// of the path gives false, and a failed fstat skips that descriptor.
bool IsOwnOutputFile(const std::string& path) {
  struct stat file {};
  // stat follows symbolic links, so a link to the redirected file matches as well.
  if (stat(path.c_str(), &file) != 0) return false;
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat out {};
    if (fstat(fd, &out) == 0 && S_ISREG(out.st_mode) && out.st_dev == file.st_dev &&
        out.st_ino == file.st_ino) {
      return true;
    }
  }
  return false;
}

std::string ExecutableFolder() {
  std::error_code ec;
  // /proc/self/exe links to the running executable; when it cannot be read, the result is ".".
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return self.parent_path().string();
}

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& out,
                     std::string& reason) {
  out.clear();
  // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat info {};
  bool ok = false;
  // fstat on the open descriptor, not stat on the path, so every check applies to the very file
  // that will be read.
  if (fstat(fd, &info) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    reason = "it is a folder";
  } else if (!S_ISREG(info.st_mode)) {
    reason = "it is no regular file (a pipe, a socket or a device)";
  } else if (static_cast<uint64_t>(info.st_size) > maxBytes) {
    reason = TooLargeReason(maxBytes);
  } else {
    // A read interrupted by a signal (EINTR) is retried; any other error gives -1 with its reason,
    // and 0 marks the end of the file.
    const auto readChunk = [fd](char* buffer, size_t n, std::string& why) -> int64_t {
      while (true) {
        const ssize_t got = read(fd, buffer, n);
        if (got >= 0) return got;
        if (errno != EINTR) {
          why = std::strerror(errno);
          return -1;
        }
      }
    };
    ok = ReadAtMost(readChunk, maxBytes, out, reason);
  }
  // Once open succeeds, the descriptor is closed on every outcome.
  close(fd);
  return ok;
}

bool MakeScratchFolder(std::string& path, std::string& reason) {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) {
    reason = ec.message();
    return false;
  }
  // mkdtemp rewrites the six trailing X's in place, hence the writable std::string. It creates the
  // folder with mode 0700 and fails rather than reuse a name.
  std::string name = (temp / "fenwatch-replay-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) {
    reason = std::string(std::strerror(errno)) + " (in " + temp.string() + ")";
    return false;
  }
  path = name;
  return true;
}

void* LoadLibraryAt(const std::string& path, std::string& error) {
  // dlopen searches the library path for a name without a slash; a path is
  // always meant here.
  std::string name = path;
  // For example, "mod.so" becomes "./mod.so" and is loaded from the current folder.
  if (name.find('/') == std::string::npos) name = "./" + name;
  // Clears any earlier error, so the dlerror after a failed dlopen reports this call.
  dlerror();
  // RTLD_NOW resolves all symbols at load, so a missing dependency fails here rather than at a
  // later call.
  void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "dlopen failed";
    // dlerror starts with the path, which the caller shows already.
    if (error.rfind(name + ": ", 0) == 0) error.erase(0, name.size() + 2);
  }
  return library;
}

void* FindExport(void* library, const char* name) { return dlsym(library, name); }

// Linux has one calling convention: a plain call through the cast pointer, with a stack delta of
// 0.
CallResult CallInitialize(void* function, uint32_t a, uint32_t b, InjectFn inject) {
  using Fn = int32_t (*)(uint32_t, uint32_t, InjectFn);
  return CallResult{reinterpret_cast<Fn>(function)(a, b, inject), 0};
}

CallResult CallTerminate(void* function) {
  using Fn = int32_t (*)();
  return CallResult{reinterpret_cast<Fn>(function)(), 0};
}

CallResult CallHook(void* function, const uint8_t* packet, int32_t length) {
  using Fn = int32_t (*)(const uint8_t*, int32_t);
  return CallResult{reinterpret_cast<Fn>(function)(packet, length), 0};
}

// The module's own code page 932 table, as MultiByteToWideChar with
// MB_ERR_INVALID_CHARS reads one character: false for a lead byte alone and
// for an undefined pair.
bool Cp932CharToUtf8(const unsigned char* bytes, int size, std::string& out) {
  namespace cp932 = platform::cp932;
  char16_t unit;
  // One byte must not be a lead byte; two need a lead byte and a defined pair. Any other size, or
  // a lead byte alone, is refused.
  if (size == 1 && !cp932::IsLeadByte(bytes[0])) {
    unit = cp932::kSingleBytes[bytes[0]];
  } else if (size == 2 && cp932::IsLeadByte(bytes[0]) && cp932::IsDefinedPair(bytes[0], bytes[1])) {
    unit = cp932::PairUnit(bytes[0], bytes[1]);
  } else {
    return false;
  }
  // `out` changes only on success, so a refused character leaves it untouched.
  out.clear();
  AppendUtf8(out, unit);
  return true;
}

WallTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  // struct tm counts years from 1900 and months from 0, so both are shifted: tm_mon 0 becomes
  // month 1.
  return WallTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace replay
