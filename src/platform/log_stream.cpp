// Gathering, flushing and closing the log stream, and the broken-down time: the
// same on both platforms.
#include "platform/log_stream.h"

#include <ctime>
#include <new>

namespace platform {

LogStream* AdoptLogHandle(intptr_t handle, LineEnds lineEnds) {
  auto* stream = new (std::nothrow) LogStream{handle, false, lineEnds, {}};
  if (stream == nullptr) CloseFileHandle(handle);
  return stream;
}

void WriteLogBytes(LogStream* stream, const char* bytes, size_t size) {
  if (size == 0) return;
  try {
    stream->pending.append(bytes, size);
  } catch (...) {
    stream->writeFailed = true;  // no memory: the line is lost, as on a full disk
  }
}

void FlushLog(LogStream* stream) {
  if (stream->pending.empty()) return;
  // One append for everything gathered since the last flush, which the callers
  // make whole lines: a failure loses them, and never writes half of one over
  // another program's line.
  if (!AppendToFile(stream->handle, stream->pending.data(), stream->pending.size())) {
    stream->writeFailed = true;
  }
  stream->pending.clear();
}

void WriteLogText(LogStream* stream, const char* text, size_t size) {
  if (stream->lineEnds == LineEnds::kAsWritten) {
    WriteLogBytes(stream, text, size);
    return;
  }
  // Text mode as the Windows runtime has it: "\n" becomes CR LF, so a log file is
  // byte-identical on both builds.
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

bool TakeWriteFailure(LogStream* stream) {
  const bool failed = stream->writeFailed;
  stream->writeFailed = false;
  return failed;
}

int CloseLog(LogStream* stream) {
  FlushLog(stream);
  const int result = CloseFileHandle(stream->handle);
  delete stream;
  return result;
}

// The broken-down time of the last second asked for: the lines of one second
// (a log line, the capture's steps) ask the system's time zone rules once.
LocalTime CurrentLocalTime() {
  struct LastSecond {
    bool known;
    std::time_t at;
    LocalTime time;
  };
  static LastSecond last{};
  const std::time_t now = std::time(nullptr);
  if (last.known && last.at == now) return last.time;
  std::tm parts{};
  BreakDownLocalTime(now, parts);
  last = LastSecond{true, now,
                    LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                              parts.tm_min, parts.tm_sec}};
  return last.time;
}

}  // namespace platform
