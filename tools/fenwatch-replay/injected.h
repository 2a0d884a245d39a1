// The packets the module injects, recognised by their shape with the tool's own
// reader: chat line, minimap mark added or removed, light column. The human,
// JSON and SVG outputs show these; the plain output shows only bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "wire.h"

namespace replay {

// "0x0010F0000000002A"
std::string IdText(uint64_t id);

inline constexpr uint32_t kChatOpcode = 0x5273;
inline constexpr uint32_t kMarkOpcode = 0xA906;
inline constexpr uint32_t kLightOpcode = 0x9090;

// 0x5273: String sender, String text.
struct ChatLine {
  std::string sender;  // UTF-8 bytes as sent, without the closing NUL
  std::string text;
};

// 0xA906 with 8 elements: Int region, Int 1, Long id, Byte 1, Int x, Int y,
// Int -65536, Int 0.
struct MarkAdd {
  int32_t region;
  uint64_t id;
  int32_t x, y;
};

// 0xA906 with 4 elements: Int region, Int 0, Int 1, Long id.
struct MarkRemove {
  int32_t region;
  uint64_t id;
};

// 0x9090: Int 29, Int region, Float x, Float y, Byte 2.
struct LightColumn {
  int32_t region;
  float x, y;
};

// Each is set only when the packet has exactly that shape, with every fixed
// value in place; anything else is shown as a packet.
std::optional<ChatLine> AsChat(const WirePacket& packet);
std::optional<MarkAdd> AsMarkAdd(const WirePacket& packet);
std::optional<MarkRemove> AsMarkRemove(const WirePacket& packet);
std::optional<LightColumn> AsLight(const WirePacket& packet);

}  // namespace replay
