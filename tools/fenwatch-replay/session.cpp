// Following the session through the script's packets: own character, watching,
// settings, the player's position, bosses in view, and the note each packet gets.
#include "session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common.h"
#include "text.h"

namespace replay {

namespace {

constexpr uint64_t kBroadcastId = 0x3000000000000000ull;

constexpr int32_t kGiantRaces[] = {100401, 251402, 300001, 300002, 300003,
                                   350001, 360001, 440201, 480001, 560001};
constexpr int32_t kQuestRaces[] = {20603, 30305, 30405, 50206, 60101, 110205, 110206, 251105};

std::string PointText(int32_t x, int32_t y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

bool IsMonsterId(uint64_t id) { return ((id >> 32) & 0xFFFFFF00u) == 0x10F000u; }

// A number element's value, whatever its number type (Byte to Long).
bool NumberAt(const WirePacket& p, size_t i, uint64_t& value) {
  if (i >= p.elements.size()) return false;
  const WireElement& e = p.elements[i];
  if (e.type < kByte || e.type > kLong) return false;
  value = e.number;
  return true;
}

std::string TooShort(const WirePacket& p, size_t needed) {
  return "too short: the module reads element " + std::to_string(needed - 1) +
         " and this packet has " + std::to_string(p.elements.size()) +
         (p.problems.empty() ? "" : " readable") + " elements";
}

enum Opcode : uint32_t {
  kAppearOld = 0x0000,
  kSettingsReload = 0x001F,
  kCharacterInfo = 0x0030,
  kCharacterConfirm = 0x4E23,
  kTagUpdate = 0x4E33,
  kAppear = 0x520C,
  kDisappear = 0x520D,
  kAnnouncement = 0x526D,
  kBatchDisappear = 0x5335,
  kPositionReport = 0x6597,
  kWarp = 0x7021,
  kAnchorStart = 0xA8B3,
  kAnchorEnd = 0xA8B6,
  kControlledEntity = 0x1FBD4,
  kMoveA = 0x6591,
  kMoveB = 0x6593,
  kMoveFlagged = 0x6594,
  kMoveConfirmed = 0x6599,
  kMoveC = 0x659A,
  kMoveD = 0x659B,
  kMoveFloat = 0x65AB,
  kMoveFloatWide = 0x65AE,
  kLeaveWorldA = 0x4E24,
  kLeaveWorldB = 0x4E32,
};

bool IsMovement(uint32_t opcode) {
  switch (opcode) {
    case kMoveA: case kMoveB: case kMoveC: case kMoveD: case kMoveFlagged:
    case kMoveConfirmed: case kMoveFloat: case kMoveFloatWide: case kPositionReport:
    case kWarp: case kAnchorStart: case kAnchorEnd: case kControlledEntity:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsGiantBossRace(int32_t race) {
  return std::find(std::begin(kGiantRaces), std::end(kGiantRaces), race) != std::end(kGiantRaces);
}

bool IsQuestBossRace(int32_t race) {
  return std::find(std::begin(kQuestRaces), std::end(kQuestRaces), race) != std::end(kQuestRaces);
}

int32_t RoundCoordinate(double value) {
  const double shifted = value + 0.5;
  if (std::isnan(shifted)) return 0;
  if (shifted >= 2147483648.0) return INT32_MAX;
  if (shifted <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(shifted);
}

std::string SessionTracker::NameOf(uint64_t id) const {
  const auto it = names_.find(id);
  return it == names_.end() ? std::string() : it->second;
}

std::string SessionTracker::Describe(uint64_t id) const {
  const std::string name = NameOf(id);
  return name.empty() ? IdText(id) : DisplayUtf8(name);
}

void SessionTracker::MoveTo(int32_t x, int32_t y, PacketNote& note) {
  note.moved = !hasPosition_ || x != x_ || y != y_;
  hasPosition_ = true;
  x_ = x;
  y_ = y;
}

std::string SessionTracker::WatchOffReason() const {
  if (!settingsRead_) return "watching is off: no 0x001F yet, so no settings are read";
  if (leftWorld_) return "watching is off: the client left the game world (sent 0x4E24/0x4E32)";
  if (settings_.checkAppearance == 0) return "watching is off: CheckAppearance is 0";
  return "watching is off: no 0x4E23 has confirmed your character yet";
}

PacketNote SessionTracker::Feed(const Step& step) {
  appeared_.reset();
  PacketNote note;
  if (step.kind != StepKind::kPacket) return note;
  const WirePacket p = ReadWire(step.bytes.data(), step.bytes.size());
  if (step.bytes.size() < 4) {
    note.why = "shorter than an opcode: the module reads nothing";
    return note;
  }
  if (!p.hasHeader) {
    note.why = "shorter than the 12-byte header";
    return note;
  }
  if (step.send) {
    if (p.opcode == kLeaveWorldA || p.opcode == kLeaveWorldB) {
      note.about = "the client leaves the game world";
      watchActive_ = false;
      leftWorld_ = true;
    }
    return note;
  }
  Received(p, note);
  return note;
}

void SessionTracker::Received(const WirePacket& p, PacketNote& note) {
  const uint64_t header = p.id;
  switch (p.opcode) {
    case kSettingsReload:
      settings_ = ReadSettingsFile();
      settingsRead_ = true;
      note.settingsRead = true;
      note.settings = settings_;
      note.about = settings_.fileFound
                       ? std::string("a session starts: settings read from ") + kSettingsPath
                       : std::string("a session starts: no ") + kSettingsPath +
                             " here, so the defaults apply";
      return;
    case kCharacterInfo: {
      std::string name, server;
      uint64_t id = 0;
      if (ByteIs(p, 0, 1) && LongAt(p, 9, id)) {
        ownId_ = id;
        note.about = "you are ";
        if (TextAt(p, 1, name) && TextAt(p, 2, server)) {
          note.about += DisplayUtf8(name) + "@" + DisplayUtf8(server) + ", ";
        }
        note.about += "id " + IdText(id);
      } else {
        note.about = "character info";
        if (p.elements.size() < 10) note.why = TooShort(p, 10);
      }
      return;
    }
    case kCharacterConfirm: {
      uint64_t id = 0;
      const bool own = ByteIs(p, 0, 1) && LongAt(p, 1, id) && id == ownId_;
      note.about = own ? "your character is confirmed" : "a character is confirmed (not yours)";
      if (own && settings_.checkAppearance != 0) {
        watchActive_ = true;
        leftWorld_ = false;
        names_.clear();
      } else if (own) {
        names_.clear();
        note.why = settingsRead_ ? "CheckAppearance is 0: watching does not start"
                                 : "no 0x001F yet: CheckAppearance reads 0, so watching does "
                                   "not start";
      }
      return;
    }
    case kTagUpdate: {
      std::string name, server;
      if (ByteIs(p, 0, 1) && TextAt(p, 1, name) && TextAt(p, 2, server)) {
        note.about = "your names are now " + DisplayUtf8(name) + "@" + DisplayUtf8(server);
      } else {
        note.about = "watching for bosses starts";
        watchActive_ = true;
        leftWorld_ = false;
      }
      return;
    }
    case kAppearOld:
    case kAppear:
      Appear(p, note);
      return;
    case kDisappear: {
      uint64_t id = 0;
      const WireElement* kind = p.elements.size() > 1 ? &p.elements[1] : nullptr;
      if (LongAt(p, 0, id) && kind != nullptr) {
        uint64_t k = 0;
        const bool number = NumberAt(p, 1, k);
        k &= 0xFF;
        note.about = Describe(id) + (!number   ? " leaves (kind is not a number)"
                                     : k == 0 ? " goes out of sight"
                                     : k == 1 ? " vanishes"
                                              : " leaves (kind " + std::to_string(k) + ")");
        if (!watchActive_) {
          note.why = WatchOffReason();
        } else if (!number) {
          note.why = "the kind is a String or Bin: the module reports nothing";
        } else if (!IsMonsterId(id)) {
          note.why = "not a monster's id";
        } else if (names_.count(id) == 0) {
          note.why = "not a boss in view: nothing to report";
        }
      } else {
        note.about = "an entity leaves the view";
        if (p.elements.size() < 2) note.why = TooShort(p, 2);
      }
      return;
    }
    case kBatchDisappear: {
      // Triples Short 16, Long id, Byte kind from element 1 on, as the module
      // scans them.
      std::vector<std::string> gone;
      const size_t count = p.elements.size();
      for (size_t i = 1; i + 2 < count;) {
        uint64_t id = 0;
        const WireElement* mark = ElementAt(p, i, kShort);
        if (mark != nullptr && (mark->number & 0xFFFF) == 16 && LongAt(p, i + 1, id)) {
          uint64_t k = 0;
          const bool number = NumberAt(p, i + 2, k);
          k &= 0xFF;
          gone.push_back(Describe(id) + (!number   ? ""
                                         : k == 0 ? " (out of sight)"
                                         : k == 1 ? " (vanished)"
                                                  : ""));
          i += 3;
        } else {
          i += 1;
        }
      }
      note.about = Plural(gone.size(), "entity leaves", "entities leave");
      for (size_t i = 0; i < gone.size(); ++i) note.about += (i == 0 ? ": " : ", ") + gone[i];
      if (!watchActive_) note.why = WatchOffReason();
      return;
    }
    case kAnnouncement: {
      std::string text;
      uint64_t kind = 0;
      const bool hasKind = NumberAt(p, 0, kind);
      if (hasKind && TextAt(p, 1, text)) {
        note.about = "announcement (kind " + std::to_string(kind & 0xFF) + ") \"" +
                     DisplayUtf8(text) + "\"";
      } else {
        note.about = "an announcement";
      }
      if (!settingsRead_) {
        note.why = "no 0x001F yet: CheckTelop reads 0, so announcements are not examined";
      } else if (settings_.checkTelop == 0) {
        note.why = "CheckTelop is 0: announcements are not examined";
      } else if (header != kBroadcastId) {
        note.why = "a message to one entity (header id is not 0x3000000000000000): not examined";
      } else if (!hasKind) {
        note.why = "element 0 (the kind) is not a number: the announcement is ignored";
      } else if (p.elements.size() < 2 || p.elements[1].type != kString) {
        note.why = "element 1 is not a String: the announcement is ignored";
      }
      return;
    }
    default:
      break;
  }
  if (!IsMovement(p.opcode)) return;
  if (!settings_.LightsEnabled()) {
    note.why = settingsRead_ ? "light columns are off (LightNum or CheckAppearance is 0): "
                               "your position is not followed"
                             : "no 0x001F yet: light columns are off, so your position is not "
                               "followed";
    return;
  }
  Move(p, note);
}

void SessionTracker::Appear(const WirePacket& p, PacketNote& note) {
  Appearance a;
  const WireElement* flags = ElementAt(p, 10, kByte);
  const bool complete = LongAt(p, 0, a.id) && TextAt(p, 2, a.name) && IntAt(p, 5, a.race) &&
                        flags != nullptr && IntAt(p, 16, a.region);
  if (complete) {
    a.justAppeared = (flags->number & 0x08) != 0;
    const bool placed = IntAt(p, 17, a.x) && IntAt(p, 18, a.y);
    note.about = DisplayUtf8(a.name) + (a.justAppeared ? " appears" : " is in view") +
                 (placed ? " at " + PointText(a.x, a.y) : std::string()) + ", region " +
                 std::to_string(a.region) + " (race " + std::to_string(a.race) +
                 (IsMonsterId(a.id) ? "" : ", no monster") + ")";
    if (watchActive_) {
      names_[a.id] = a.name;
      appeared_ = a;
    }
  } else {
    note.about = "an entity comes into view";
  }
  if (!watchActive_) {
    note.why = WatchOffReason();
    return;
  }
  uint64_t id = 0;
  int32_t race = 0;
  if (!LongAt(p, 0, id)) {
    note.why = p.elements.empty() ? TooShort(p, 1) : "element 0 is not a Long id";
    return;
  }
  if (!IsMonsterId(id)) {
    note.why = "not a monster: its id is outside 0x0010F000........ to 0x0010F0FF........";
    return;
  }
  if (p.elements.size() < 6) {
    note.why = TooShort(p, 6);
    return;
  }
  if (!IntAt(p, 5, race)) {
    note.why = "element 5 (the race) is not an Int: not a boss";
    return;
  }
  const bool boss = (settings_.giantBoss != 0 && IsGiantBossRace(race)) ||
                    (settings_.questBoss != 0 && IsQuestBossRace(race));
  if (!boss) {
    note.why = "race " + std::to_string(race) + " is no boss of an enabled group (GiantBoss=" +
               std::to_string(settings_.giantBoss) + ", QuestBoss=" +
               std::to_string(settings_.questBoss) + ")";
    return;
  }
  if (p.elements.size() < 17) note.why = TooShort(p, 17);
}

void SessionTracker::Move(const WirePacket& p, PacketNote& note) {
  const uint64_t header = p.id;
  switch (p.opcode) {
    case kPositionReport: {
      uint64_t id = 0;
      int32_t x = 0, y = 0;
      if (LongAt(p, 0, id) && id == ownId_ && ByteIs(p, 1, 1) && IntAt(p, 3, x) &&
          IntAt(p, 4, y)) {
        MoveTo(x, y, note);
        note.about = "you are at " + PointText(x, y);
      } else {
        note.about = "a position report (not yours)";
      }
      return;
    }
    case kWarp: {
      float fx = 0, fy = 0;
      if (header == ownId_ && ByteIs(p, 0, 1) && FloatAt(p, 1, fx) && FloatAt(p, 2, fy)) {
        const int32_t x = RoundCoordinate(fx), y = RoundCoordinate(fy);
        MoveTo(x, y, note);
        note.about = "you are placed at " + PointText(x, y);
      }
      return;
    }
    case kAnchorStart: {
      uint64_t anchor = 0;
      if (header == ownId_ && ByteIs(p, 1, 1) && LongAt(p, 0, anchor)) {
        anchored_ = true;
        note.about = "you ride " + Describe(anchor) + " (your path is not followed)";
      }
      return;
    }
    case kAnchorEnd:
      if (header == ownId_) {
        anchored_ = false;
        note.about = "you get off";
      }
      return;
    case kControlledEntity: {
      uint64_t id = 0;
      if (header == ownId_ && LongAt(p, 2, id)) {
        controlledId_ = id;
        note.about = id == ownId_ ? "you control your character" : "you control " + Describe(id);
      }
      return;
    }
    default:
      break;
  }
  if (anchored_ || header != controlledId_) {
    note.about = "another entity moves";
    return;
  }
  int32_t x = 0, y = 0;
  float fx = 0, fy = 0;
  bool ok = false;
  if (p.opcode == kMoveFloat || p.opcode == kMoveFloatWide) {
    ok = FloatAt(p, 0, fx) && FloatAt(p, p.opcode == kMoveFloat ? 1 : 2, fy);
    x = RoundCoordinate(fx);
    y = RoundCoordinate(fy);
  } else if (p.opcode == kMoveFlagged) {
    const WireElement* flag = ElementAt(p, 0, kByte);
    const size_t first = flag != nullptr && flag->number != 0 ? 2 : 1;
    ok = IntAt(p, first, x) && IntAt(p, first + 1, y);
  } else if (p.opcode == kMoveConfirmed) {
    ok = ByteIs(p, 0, 1) && IntAt(p, 2, x) && IntAt(p, 3, y);
  } else {
    ok = IntAt(p, 2, x) && IntAt(p, 3, y);
  }
  if (ok) {
    MoveTo(x, y, note);
    note.about = "you move to " + PointText(x, y);
  }
}

}  // namespace replay
