// Byte buffers as the tests handle them: exact-size heap copies of a packet, and
// bytes written as hexadecimal text and read back from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fenwatch_wire {

using Bytes = std::vector<uint8_t>;

// A heap copy of `bytes` holding exactly `bytes.size()` bytes and not one more, so
// that the sanitizers catch a read one past the packet's end.
std::unique_ptr<uint8_t[]> ExactCopy(const Bytes& bytes);

// The bytes as upper-case hexadecimal digits, two a byte, nothing between them
// ("0A1B"), as the capture file writes them.
std::string HexText(const uint8_t* bytes, size_t size);
inline std::string HexText(const Bytes& bytes) { return HexText(bytes.data(), bytes.size()); }
inline std::string HexText(const std::string& bytes) {
  return HexText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The bytes that hexadecimal text such as "0000A906 0300000003" spells: pairs of
// digits, with spaces, commas and line ends between them ignored.
Bytes BytesFromHex(const std::string& text);

}  // namespace fenwatch_wire
