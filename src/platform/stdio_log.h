// The log stream over the C runtime's FILE, shared by both platforms; only the
// opening and the line-end handling differ between them.
#pragma once

#include <cstdio>
#include <ctime>

#include "platform/platform.h"

namespace platform {

struct LogStream {
  FILE* file;
  bool writeFailed;  // a write or flush failed since TakeWriteFailure last looked
  LineEnds lineEnds;
};

// Writes `size` bytes as they are, remembering a failure.
void WriteLogBytes(LogStream* stream, const char* bytes, size_t size);

// Wraps an open file; closes it and returns null when no memory is left.
LogStream* AdoptLogFile(FILE* file, LineEnds lineEnds);

LocalTime ToLocalTime(const std::tm& parts);

}  // namespace platform
