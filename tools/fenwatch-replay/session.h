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

// An entity that came into view.
struct Appearance {
  uint64_t id = 0;
  std::string name;  // UTF-8 as in the script
  int32_t race = 0;
  int32_t region = 0;
  int32_t x = 0, y = 0;
  bool justAppeared = false;  // flag 0x08
};

// What the tool's own model says the module will do with a packet: show or
// write something (a chat line, a mark, light columns, a log line), nothing at
// all, or what the tool cannot tell (a number where an address stands, a log
// that may not have opened, a malformed packet).
enum class Expect { kUnknown, kNothing, kSomething };

struct PacketNote {
  std::string about;  // what the packet says, for a person; may be empty
  bool moved = false;  // the player's position changed
  // Why the module does nothing with this packet, where the tool can tell
  // (watching off, settings not read yet, too short); shown when nothing
  // happened.
  std::string why;
  // What the module did with it, where the tool can say more than its effects
  // show (which boss name matched at which gap); shown under the effects.
  std::string how;
  Expect expect = Expect::kUnknown;
  bool settingsRead = false;  // a settings packet: `settings` were read
  SettingsInEffect settings;
};

// Follows the script's packets the way the module reads them: the settings
// (read from the file by the tool's own reader, by the module's table of
// keys), the own character, watching on and off, the bosses in view and the
// tracked ones, announcements, and the player's position: the controlled
// entity's movement and the position reports, and while the player rides
// another entity, the base and offsets the module adds up; positions only
// while light columns are on, as the module follows them only then. Every
// opcode, element index and boss race comes from the module's facts
// (src/protocol/); the packets are read with the tool's own reader.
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
  void Disappear(const WirePacket& p, PacketNote& note);
  void BatchDisappear(const WirePacket& p, PacketNote& note);
  void Announcement(const WirePacket& p, PacketNote& note);
  // An entity leaves: when it is a tracked boss, what the module is expected to do.
  void Gone(uint64_t id, uint8_t kind, PacketNote& note);
  void Move(const WirePacket& p, PacketNote& note);
  bool Anchored(const WirePacket& p, PacketNote& note);
  std::string WatchOffReason() const;
  // Something is shown or written when any of these is: `logged` only when
  // there is a log, which the tool cannot see open.
  void ExpectShown(PacketNote& note, bool shown, bool logged);

  SettingsInEffect settings_ = SettingsBeforeLoad();
  bool settingsRead_ = false;
  bool injectable_ = false;  // Initialize has given the module an injection callback
  bool watchActive_ = false;
  bool leftWorld_ = false;
  uint64_t ownId_ = 0;
  uint64_t controlledId_ = 0;
  struct Anchor {
    bool on = false;
    bool offsetKnown = false;
    uint64_t id = 0;
    double baseX = 0, baseY = 0, offsetX = 0, offsetY = 0;
  } anchor_;
  bool hasPosition_ = false;
  int32_t x_ = 0, y_ = 0;
  std::map<uint64_t, std::string> names_;
  std::map<uint64_t, std::string> tracked_;  // the module's tracked bosses: name by id
  std::optional<Appearance> appeared_;
};

// Rounds as the module does: +0.5, then toward zero, clamped to 32 bits.
int32_t RoundCoordinate(double value);

// The boss races of each group, as the module knows them.
bool IsGiantBossRace(int32_t race);
bool IsQuestBossRace(int32_t race);

// Which boss name of an enabled group ends `gap` units before the end of
// `text`, as the module matches names in announcements; "" when none.
std::string MatchedBossName(const std::u16string& text, int32_t gap, const SettingsInEffect& s);

}  // namespace replay
