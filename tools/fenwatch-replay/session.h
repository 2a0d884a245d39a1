// What the script's packets mean to a person, read with the tool's own code:
// who the player is, whether watching is on, the settings in effect, where the
// player walks, which entity comes into view, and why the module will let a
// packet pass without doing anything, where the tool can tell.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "injected.h"
#include "script.h"
#include "settings_file.h"
#include "wire.h"

namespace replay {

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
  // Why the module does nothing with this packet, where the tool can tell
  // (watching off, settings not read yet, too short); shown when nothing
  // happened.
  std::string why;
  bool settingsRead = false;  // 0x001F: `settings` were read
  SettingsInEffect settings;
};

// Follows the script's packets the way the module reads them in the plain
// cases: the settings (0x001F, read from the file by the tool itself), the own
// character (0x0030), watching on and off (0x4E23, 0x4E33, sent 0x4E24 and
// 0x4E32), the controlled entity (0x1FBD4), the position reports 0x6597 and
// 0x7021 and the controlled entity's movement (0x6591, 0x6593, 0x6594, 0x6599,
// 0x659A, 0x659B, 0x65AB, 0x65AE), which is not followed while the player is
// anchored to another entity (0xA8B3 to 0xA8B6), nor while light columns are
// off. Positions while anchored are not followed.
class SessionTracker {
 public:
  // Reads one step before the module sees it.
  PacketNote Feed(const Step& step);

  bool HasPosition() const { return hasPosition_; }
  const SettingsInEffect& Settings() const { return settings_; }
  bool WatchActive() const { return watchActive_; }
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

  void Received(const WirePacket& p, PacketNote& note);
  void Appear(const WirePacket& p, PacketNote& note);
  void Move(const WirePacket& p, PacketNote& note);
  std::string WatchOffReason() const;

  SettingsInEffect settings_ = SettingsBeforeLoad();
  bool settingsRead_ = false;
  bool watchActive_ = false;
  bool leftWorld_ = false;
  uint64_t ownId_ = 0;
  uint64_t controlledId_ = 0;
  bool anchored_ = false;
  bool hasPosition_ = false;
  int32_t x_ = 0, y_ = 0;
  std::map<uint64_t, std::string> names_;
  std::optional<Appearance> appeared_;
};

// Rounds as the module does: +0.5, then toward zero, clamped to 32 bits.
int32_t RoundCoordinate(double value);

// The boss races of each group, as the module knows them.
bool IsGiantBossRace(int32_t race);
bool IsQuestBossRace(int32_t race);

}  // namespace replay
