// What a session means to a person, read with the tool's own code: the shapes
// of the packets the module injects (chat line, minimap mark, light column),
// and what the script's packets say (who the player is, where the player
// walks, which entity comes into view). The human, JSON and SVG outputs show
// these; the plain output shows only bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "script.h"
#include "wire.h"

namespace replay {

// ---- Packets the module injects ---------------------------------------------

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

// ---- Packets of the script -----------------------------------------------------

// An entity that came into view (0x520C or 0x0000).
struct Appearance {
  uint64_t id = 0;
  std::string name;  // UTF-8 as in the script
  int32_t race = 0;
  int32_t region = 0;
  int32_t x = 0, y = 0;
  bool justAppeared = false;  // flag 0x08
};

struct PacketNote {
  std::string about;  // what the packet says, for a person; may be empty
  bool moved = false;  // the player's position changed
};

// Follows the script's packets the way the module reads them in the plain
// cases: the own character (0x0030), the controlled entity (0x1FBD4), the
// position reports 0x6597 and 0x7021 and the controlled entity's movement
// (0x6591, 0x6593, 0x6594, 0x6599, 0x659A, 0x659B, 0x65AB, 0x65AE), which is
// not followed while the player is anchored to another entity (0xA8B3 to
// 0xA8B6). Positions while anchored are not followed.
class SessionTracker {
 public:
  // Reads one step before the module sees it.
  PacketNote Feed(const Step& step);

  bool HasPosition() const { return hasPosition_; }
  int32_t X() const { return x_; }
  int32_t Y() const { return y_; }
  uint64_t OwnId() const { return ownId_; }

  // The name an entity had when it last came into view, or "".
  std::string NameOf(uint64_t id) const;
  // The entity that came into view in the step just fed, if any.
  const std::optional<Appearance>& Appeared() const { return appeared_; }

 private:
  void MoveTo(int32_t x, int32_t y, PacketNote& note);
  std::string Describe(uint64_t id) const;

  uint64_t ownId_ = 0;
  uint64_t controlledId_ = 0;
  bool anchored_ = false;
  bool hasPosition_ = false;
  int32_t x_ = 0, y_ = 0;
  std::map<uint64_t, std::string> names_;
  std::optional<Appearance> appeared_;
};

// "0x0010F0000000002A"
std::string IdText(uint64_t id);

// Rounds as the module does: +0.5, then toward zero, clamped to 32 bits.
int32_t RoundCoordinate(double value);

}  // namespace replay
