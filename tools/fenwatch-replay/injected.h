// The packets the module injects, recognised by their shape with the tool's own
// reader: chat line, minimap mark added or removed, light column. The human,
// JSON and SVG outputs show these; the plain output shows only bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/elements.h"
#include "protocol/opcodes.h"
#include "wire.h"

namespace replay {

// "0x0010F0000000002A"
std::string IdText(uint64_t id);

using protocol::kChatOpcode;
using protocol::kLightOpcode;
using protocol::kMarkOpcode;

// Chat line: String sender, String text.
struct ChatLine {
  std::string sender;  // UTF-8 bytes as sent, without the closing NUL
  std::string text;
};

// Mark added, 8 elements: Int region, Int 1, Long id, Byte 1, Int x, Int y,
// Int colour, Int 0.
struct MarkAdd {
  int32_t region;
  uint64_t id;
  int32_t x, y;
};

// Mark removed, 4 elements: Int region, Int 0, Int 1, Long id.
struct MarkRemove {
  int32_t region;
  uint64_t id;
};

// Light column: Int effect, Int region, Float x, Float y, Byte style.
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
