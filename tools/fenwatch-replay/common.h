// Small helpers that every part of fenwatch-replay shares: how an opcode and a
// file change are written, plurals, and UTF-8 paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace replay {

// "0x00AB", "0x12345": at least four hex digits, upper case.
std::string OpcodeText(uint32_t opcode);

// The opcode at the start of a packet's bytes, when it has at least four.
bool OpcodeOf(const std::vector<uint8_t>& bytes, uint32_t& opcode);

enum class FileChange { kCreated, kRemoved, kRewritten };

// "created", "removed", "rewritten".
const char* FileChangeText(FileChange change);

// "1 chat line", "2 chat lines".
std::string Plural(size_t n, const std::string& one, const std::string& many);

// A UTF-8 path as a filesystem path whatever the system's narrow encoding, and
// back (with forward slashes).
std::filesystem::path PathFromUtf8(const std::string& path);
std::string Utf8FromPath(const std::filesystem::path& path);

// Reads into `out`, through `readChunk`, a file that should hold at most
// `maxBytes` bytes: one byte more is asked for, to see a file that grew after
// its size was looked at. `readChunk(buffer, n, reason)` reads up to n bytes
// and returns how many, 0 at the end, or -1 with its reason set. False with
// the reason (then `out` is empty).
using ReadChunkFn = std::function<int64_t(char* buffer, size_t n, std::string& reason)>;
bool ReadAtMost(const ReadChunkFn& readChunk, size_t maxBytes, std::string& out,
                std::string& reason);

// "it is larger than N bytes": why a file of more than `maxBytes` is not read.
std::string TooLargeReason(size_t maxBytes);

}  // namespace replay
