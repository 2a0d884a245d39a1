// Flushing and closing the log stream, and the broken-down time, over the C
// runtime: the same on both platforms.
#include "platform/stdio_log.h"

#include <new>

namespace platform {

LogStream* AdoptLogFile(FILE* file, LineEnds lineEnds) {
  if (file == nullptr) return nullptr;
  // Takes ownership of file: if allocation fails, the file is closed here and null returned, so
  // callers never close it themselves.
  auto* stream = new (std::nothrow) LogStream{file, false, lineEnds};
  if (stream == nullptr) std::fclose(file);
  return stream;
}

void WriteLogBytes(LogStream* stream, const char* bytes, size_t size) {
  if (size == 0) return;
  // A short write sets the flag and clears the stream's error state, so later writes still run and
  // TakeWriteFailure sees the failure.
  if (std::fwrite(bytes, 1, size, stream->file) != size) {
    stream->writeFailed = true;
    std::clearerr(stream->file);
  }
}

void FlushLog(LogStream* stream) {
  if (std::fflush(stream->file) != 0) {
    stream->writeFailed = true;
    std::clearerr(stream->file);
  }
}

bool TakeWriteFailure(LogStream* stream) {
  const bool failed = stream->writeFailed;
  stream->writeFailed = false;
  return failed;
}

int64_t LogEndOffset(LogStream* stream) {
  // Leaves the file position at the end; -1 if seeking or telling fails.
  if (std::fseek(stream->file, 0, SEEK_END) != 0) return -1;
  const long offset = std::ftell(stream->file);
  return offset < 0 ? -1 : static_cast<int64_t>(offset);
}

int CloseLog(LogStream* stream) {
  const int result = std::fclose(stream->file);
  // Freed whatever fclose returns; the stream is gone after this call.
  delete stream;
  return result;
}

LocalTime ToLocalTime(const std::tm& parts) {
  // tm_year counts from 1900 and tm_mon from 0, so tm_mon 0 becomes month 1.
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace platform
