// Recognising an injected packet by its opcode and element layout: chat line,
// minimap mark added or removed, light column.
#include "injected.h"

#include <cstdio>
#include <optional>

namespace replay {

// Pads the id to sixteen upper-case hex digits after "0x" (18 characters and the NUL fit in 24);
// for example, 42 gives "0x000000000000002A".
std::string IdText(uint64_t id) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(id));
  return text;
}

namespace {

std::optional<ChatLine> AsChat(const WirePacket& p) {
  // A packet with no body, another opcode, any reader problem or a different element count is no
  // chat line, even before its texts are read.
  if (!p.hasBody || p.opcode != kChatOpcode || !p.problems.empty() || p.elements.size() != 2) {
    return std::nullopt;
  }
  ChatLine chat;
  if (!TextAt(p, 0, chat.sender) || !TextAt(p, 1, chat.text)) return std::nullopt;
  return chat;
}

std::optional<MarkAdd> AsMarkAdd(const WirePacket& p) {
  if (!p.hasBody || p.opcode != kMarkOpcode || !p.problems.empty() ||
      p.elements.size() != static_cast<size_t>(protocol::kMarkAddElements)) {
    return std::nullopt;
  }
  MarkAdd mark{};
  // These start away from the values they must hold, so a fixed element only passes once it has
  // been read and compared.
  int32_t one = 0, low = 0, zero = 1;
  // Checked in element order; `low` must equal kMarkColour, so a mark of any other colour falls
  // through to kOther.
  if (!IntAt(p, 0, mark.region) || !IntAt(p, 1, one) || one != 1 || !LongAt(p, 2, mark.id) ||
      !ByteIs(p, 3, 1) || !IntAt(p, 4, mark.x) || !IntAt(p, 5, mark.y) || !IntAt(p, 6, low) ||
      low != protocol::kMarkColour || !IntAt(p, 7, zero) || zero != 0) {
    return std::nullopt;
  }
  return mark;
}

std::optional<MarkRemove> AsMarkRemove(const WirePacket& p) {
  if (!p.hasBody || p.opcode != kMarkOpcode || !p.problems.empty() ||
      p.elements.size() != static_cast<size_t>(protocol::kMarkRemoveElements)) {
    return std::nullopt;
  }
  MarkRemove mark{};
  int32_t zero = 1, one = 0;
  // The removal layout is region, 0, 1, id; the same opcode as an added mark, told apart by the
  // element count and these fixed values.
  if (!IntAt(p, 0, mark.region) || !IntAt(p, 1, zero) || zero != 0 || !IntAt(p, 2, one) ||
      one != 1 || !LongAt(p, 3, mark.id)) {
    return std::nullopt;
  }
  return mark;
}

std::optional<LightColumn> AsLight(const WirePacket& p) {
  if (!p.hasBody || p.opcode != kLightOpcode || !p.problems.empty() ||
      p.elements.size() != static_cast<size_t>(protocol::kLightElements)) {
    return std::nullopt;
  }
  LightColumn light{};
  int32_t effect = 0;
  // Both the effect and the style byte must equal their protocol constants; x and y are read as
  // floats, not ints.
  if (!IntAt(p, 0, effect) || effect != protocol::kLightEffect || !IntAt(p, 1, light.region) ||
      !FloatAt(p, 2, light.x) || !FloatAt(p, 3, light.y) || !ByteIs(p, 4, protocol::kLightStyle)) {
    return std::nullopt;
  }
  return light;
}

}  // namespace

// The shapes are tried in this order and the first match wins; when none matches, kind stays
// kOther and every member keeps its default.
Injected ClassifyInjected(const WirePacket& p) {
  Injected out;
  if (const auto chat = AsChat(p)) {
    out.kind = InjectedKind::kChat;
    out.chat = *chat;
  } else if (const auto mark = AsMarkAdd(p)) {
    out.kind = InjectedKind::kMarkAdd;
    out.markAdd = *mark;
  } else if (const auto removal = AsMarkRemove(p)) {
    out.kind = InjectedKind::kMarkRemove;
    out.markRemove = *removal;
  } else if (const auto light = AsLight(p)) {
    out.kind = InjectedKind::kLight;
    out.light = *light;
  }
  return out;
}

}  // namespace replay
