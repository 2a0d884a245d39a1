// Byte buffers as the tests handle them.
#include "test_bytes.h"

#include <cstring>
#include <stdexcept>

namespace fenwatch_wire {

std::unique_ptr<uint8_t[]> ExactCopy(const Bytes& bytes) {
  // The array has exactly size() bytes, none spare. For an empty input, memcpy is skipped because
  // data() may then be null.
  auto copy = std::make_unique<uint8_t[]>(bytes.size());
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

std::string HexText(const uint8_t* bytes, size_t size) {
  // The high nibble is written first, so the byte 0x0A gives "0A" and 0xFF gives "FF".
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::invalid_argument(std::string("not a hexadecimal digit: ") + c);
}

}  // namespace

Bytes BytesFromHex(const std::string& text) {
  Bytes out;
  // `i` steps by one over a separator and by two over a digit pair. A separator inside a pair, as
  // in "0 A", reaches DigitValue and throws.
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ' || text[i] == ',' || text[i] == '\r' || text[i] == '\n') {
      ++i;
      continue;
    }
    // A lone last digit throws rather than being dropped: "A1B" reads A1, then fails at B.
    if (i + 1 >= text.size()) throw std::invalid_argument("odd number of hexadecimal digits");
    out.push_back(static_cast<uint8_t>(DigitValue(text[i]) * 16 + DigitValue(text[i + 1])));
    i += 2;
  }
  return out;
}

}  // namespace fenwatch_wire
