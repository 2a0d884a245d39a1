// The shared helpers: opcode and file-change texts, plurals, UTF-8 paths.
#include "common.h"

#include <algorithm>
#include <cstdio>

namespace replay {

std::string OpcodeText(uint32_t opcode) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(opcode));
  return text;
}

// Reads the first four bytes as a big-endian number, so bytes 12 34 56 78 give 0x12345678; with
// fewer than four bytes it returns false and leaves `opcode` untouched.
bool OpcodeOf(const std::vector<uint8_t>& b, uint32_t& opcode) {
  if (b.size() < 4) return false;
  opcode = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
  return true;
}

const char* FileChangeText(FileChange change) {
  switch (change) {
    case FileChange::kCreated: return "created";
    case FileChange::kRemoved: return "removed";
    case FileChange::kRewritten: return "rewritten";
  }
  // Reached only for a value outside the three listed changes.
  return "";
}

std::string Plural(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::filesystem::path PathFromUtf8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// Reads until `readChunk` returns 0; on any failure it clears `out` and returns false, with
// `reason` as set by `readChunk` or the size limit.
bool ReadAtMost(const ReadChunkFn& readChunk, size_t maxBytes, std::string& out,
                std::string& reason) {
  out.clear();
  char buffer[65536];
  while (true) {
    // Asks for at most one byte past the limit, so oversize input is caught without reading it
    // all: with maxBytes 10, the first request is 11.
    const size_t want = std::min(sizeof buffer, maxBytes + 1 - out.size());
    const int64_t got = readChunk(buffer, want, reason);
    if (got == 0) return true;
    // A negative count, or more bytes than were asked for, ends the read as a failure.
    if (got < 0 || static_cast<uint64_t>(got) > want) break;
    out.append(buffer, static_cast<size_t>(got));
    if (out.size() > maxBytes) {
      reason = TooLargeReason(maxBytes);
      break;
    }
  }
  out.clear();
  return false;
}

std::string TooLargeReason(size_t maxBytes) {
  return "it is larger than " + std::to_string(maxBytes) + " bytes";
}

// Uses the generic form, so separators come out as '/' on every platform.
std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace replay
