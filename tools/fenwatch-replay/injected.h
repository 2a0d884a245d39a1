// The packets the module injects, recognised by their shape with the tool's own
// reader: chat line, minimap mark added or removed, light column. The human,
// JSON and SVG outputs show these; the plain output shows only bytes.
#pragma once

#include <cstdint>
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

// The kinds of injected packet. Every output that shows them switches over
// this with no default (the tool is built with -Werror=switch), so that a kind
// added here fails to compile until each output shows it.
enum class InjectedKind { kChat, kMarkAdd, kMarkRemove, kLight, kOther };

// One injected packet, recognised: the member of its kind is set. A packet is
// of a kind only when it has exactly that shape, with every fixed value in
// place; anything else is kOther and shown as a packet.
struct Injected {
  InjectedKind kind = InjectedKind::kOther;
  ChatLine chat;
  MarkAdd markAdd{};
  MarkRemove markRemove{};
  LightColumn light{};
};

Injected ClassifyInjected(const WirePacket& packet);

}  // namespace replay
