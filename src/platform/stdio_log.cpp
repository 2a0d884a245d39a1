// Flushing and closing the log stream, and the broken-down time, over the C
// runtime: the same on both platforms.
#include "platform/stdio_log.h"

#include <new>

namespace platform {

LogStream* AdoptLogFile(FILE* file) {
  if (file == nullptr) return nullptr;
  auto* stream = new (std::nothrow) LogStream{file};
  if (stream == nullptr) std::fclose(file);
  return stream;
}

void FlushLog(LogStream* stream) { std::fflush(stream->file); }

int CloseLog(LogStream* stream) {
  const int result = std::fclose(stream->file);
  delete stream;
  return result;
}

LocalTime ToLocalTime(const std::tm& parts) {
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace platform
