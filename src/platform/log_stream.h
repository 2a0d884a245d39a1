// The log stream shared by both platforms: the bytes of a line gather in the
// stream, and a flush hands them to the system in one append, which the system
// places at the file's end as a whole, so that two programs writing one file
// never overwrite or split each other's lines. Only the opening, the append and
// the file's handle differ between the platforms.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace platform {

struct LogStream {
  intptr_t handle;    // a file descriptor (Linux) or a HANDLE (Windows)
  bool writeFailed;   // a write or flush failed since TakeWriteFailure last looked
  LineEnds lineEnds;
  std::string pending;  // bytes written and not yet handed to the system
};

// Keeps `size` bytes as they are for the next flush, remembering a failure
// (no memory for them).
void WriteLogBytes(LogStream* stream, const char* bytes, size_t size);

// Wraps an open file; closes it and returns null when no memory is left.
LogStream* AdoptLogHandle(intptr_t handle, LineEnds lineEnds);

// The platform's part. AppendToFile hands `size` bytes to the system in one
// append at the file's end; false when not all of them were written.
bool AppendToFile(intptr_t handle, const char* bytes, size_t size);
int CloseFileHandle(intptr_t handle);

// The platform's part of CurrentLocalTime: `now` broken down in the machine's
// local time zone.
void BreakDownLocalTime(std::time_t now, std::tm& parts);

}  // namespace platform
