// Following the session through the script's packets: own character, watching,
// settings, the player's position, bosses in view, and the note each packet gets.
#include "session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common.h"
#include "profile_reader.h"
#include "protocol/bosses.h"
#include "protocol/elements.h"
#include "protocol/opcodes.h"
#include "text.h"

namespace replay {

namespace {

using protocol::Coordinates;
using protocol::Element;

std::string PointText(int32_t x, int32_t y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

std::string Op(uint32_t opcode) { return OpcodeText(opcode); }

// A settings key's name, for the notes.
const std::string& Key(size_t index) { return kSettingNames[index].name; }

// "GiantBoss=1, QuestBoss=0": the two switches of the boss groups.
std::string GroupSwitches(const SettingsInEffect& s) {
  return Key(protocol::kGiantBoss) + "=" + std::to_string(s.giantBoss) + ", " +
         Key(protocol::kQuestBoss) + "=" + std::to_string(s.questBoss);
}

bool IsMonsterId(uint64_t id) {
  return (static_cast<uint32_t>(id >> 32) & protocol::kMonsterIdMask) == protocol::kMonsterIdHigh;
}

// What the module finds at an element index: nothing (the packet is too short:
// the handler ends there), a number (Byte to Float, as the low bits of its
// record), or a String or Bin, whose record holds a buffer's address.
enum class Slot { kMissing, kNumber, kBuffer };

Slot SlotAt(const WirePacket& p, uint32_t index, uint64_t& value) {
  if (index >= p.elements.size()) return Slot::kMissing;
  const WireElement& e = p.elements[index];
  if (e.type == kString || e.type == kBin) return Slot::kBuffer;
  value = e.number;
  return Slot::kNumber;
}

// The element as the character packets read it: a number's low bits, or, for a
// String or Bin (`buffer`), no number, and the module leaves the packet there.
bool AnyValueAt(const WirePacket& p, uint32_t index, uint64_t& value, bool& buffer) {
  value = 0;
  const Slot slot = SlotAt(p, index, value);
  buffer = slot == Slot::kBuffer;
  return slot != Slot::kMissing;
}

bool TypedAt(const WirePacket& p, const Element& e) {
  return e.index < p.elements.size() &&
         p.elements[e.index].type == static_cast<uint8_t>(e.type);
}

std::string NoNumber(uint32_t index) {
  return "element " + std::to_string(index) +
         " is a String or Bin where a number belongs: the packet changes nothing";
}

std::string TooShort(const WirePacket& p, uint32_t index) {
  return "too short: the module reads element " + std::to_string(index) + " and this packet has " +
         std::to_string(p.elements.size()) + (p.problems.empty() ? "" : " readable") + " elements";
}

bool IsPosition(uint32_t opcode) {
  return std::find(std::begin(protocol::kPositionOpcodes), std::end(protocol::kPositionOpcodes),
                   opcode) != std::end(protocol::kPositionOpcodes);
}

int32_t Signed(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
float AsFloat(uint64_t v) {
  const uint32_t bits = static_cast<uint32_t>(v);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// A coordinate pair as the module reads it: both numbers, or false (a missing
// element or a String or Bin there, and the module changes nothing).
bool PairAt(const WirePacket& p, const Coordinates& at, uint64_t& x, uint64_t& y) {
  return SlotAt(p, at.x, x) == Slot::kNumber && SlotAt(p, at.y, y) == Slot::kNumber;
}

// The packet's String at `index` as the module holds it (UTF-16, up to its
// first NUL), when the tool can know it exactly: one closing NUL and no other.
bool Utf16At(const WirePacket& p, uint32_t index, std::u16string& text) {
  if (index >= p.elements.size() || p.elements[index].type != kString) return false;
  const std::string& data = p.elements[index].data;
  if (data.empty() || data.back() != '\0' || data.find('\0') != data.size() - 1) return false;
  text = Utf16FromUtf8(std::string_view(data).substr(0, data.size() - 1));
  return text.find(u'\0') == std::u16string::npos;
}

}  // namespace

bool IsGiantBossRace(int32_t race) {
  return std::find(std::begin(protocol::kGiantBossRaces), std::end(protocol::kGiantBossRaces),
                   race) != std::end(protocol::kGiantBossRaces);
}

bool IsQuestBossRace(int32_t race) {
  return std::find(std::begin(protocol::kQuestBossRaces), std::end(protocol::kQuestBossRaces),
                   race) != std::end(protocol::kQuestBossRaces);
}

std::string MatchedBossName(const std::u16string& text, int32_t gap, const SettingsInEffect& s) {
  const int32_t end = static_cast<int32_t>(text.size()) - gap;
  if (end < 0) return "";
  // The name's units end at `end` and the name is not ignored.
  const auto endsThere = [&](std::u16string_view name) {
    const auto length = static_cast<int32_t>(name.size());
    return length <= end && text.compare(static_cast<size_t>(end - length), name.size(), name) == 0 &&
           !rules::IsListedName(s.ignoreBossNames, name.data(), static_cast<uint32_t>(length));
  };
  for (const protocol::BossName* table : {s.giantBoss != 0 ? protocol::kGiantBossNames : nullptr,
                                          s.questBoss != 0 ? protocol::kQuestBossNames : nullptr}) {
    for (const protocol::BossName* row = table; row != nullptr && row->name != nullptr; ++row) {
      const std::u16string name(row->name, row->name + row->length);
      if (endsThere(name)) return row->name;
    }
  }
  for (uint32_t i = 0; i < s.extraBossNames.count; ++i) {
    const rules::ListedName& name = s.extraBossNames.names[i];
    if (endsThere(std::u16string_view(name.units, name.length))) {
      return Utf8FromUtf16(std::u16string(name.units, name.length)) + " (ExtraBossNames)";
    }
  }
  return "";
}

namespace {

bool IsListedRace(const rules::BossRaceList& list, int32_t race) {
  return std::find(list.races, list.races + list.count, race) != list.races + list.count;
}

}  // namespace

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

void SessionTracker::ExpectShown(PacketNote& note, bool shown, bool logged) {
  if (shown && injectable_) {
    note.expect = Expect::kSomething;
  } else if (logged && !settings_.logFile.empty()) {
    note.expect = Expect::kUnknown;  // the log may or may not have opened
  } else {
    note.expect = Expect::kNothing;
  }
}

std::string SessionTracker::WatchOffReason() const {
  if (!settingsRead_) {
    return "watching is off: no " + Op(protocol::kSettingsReload) + " yet, so no settings are read";
  }
  if (leftWorld_) {
    return "watching is off: the client left the game world (sent " + Op(protocol::kLeaveWorldA) +
           "/" + Op(protocol::kLeaveWorldB) + ")";
  }
  if (settings_.checkAppearance == 0) return "watching is off: CheckAppearance is 0";
  return "watching is off: no " + Op(protocol::kCharacterConfirm) +
         " has confirmed your character yet";
}

PacketNote SessionTracker::Feed(const Step& step) {
  appeared_.reset();
  PacketNote note;
  if (step.kind == StepKind::kInitialize) injectable_ = !step.nullInject;
  if (step.kind != StepKind::kPacket) return note;
  const WirePacket p = ReadWire(step.bytes.data(), step.bytes.size());
  note.expect = Expect::kNothing;
  uint32_t opcode = 0;
  if (!OpcodeOf(step.bytes, opcode)) {
    note.why = "shorter than an opcode: the module reads nothing";
    return note;
  }
  if (step.send) {
    // Only the opcode is read.
    if (opcode == protocol::kLeaveWorldA || opcode == protocol::kLeaveWorldB) {
      note.about = "the client leaves the game world";
      watchActive_ = false;
      leftWorld_ = true;
    }
    return note;
  }
  if (!p.hasHeader) {
    note.why = "shorter than the 12-byte header";
    return note;
  }
  Received(p, note);
  // A packet the tool reads only in part: the module may read more of it.
  if (!p.problems.empty() && note.expect != Expect::kNothing) note.expect = Expect::kUnknown;
  return note;
}

void SessionTracker::Received(const WirePacket& p, PacketNote& note) {
  switch (p.opcode) {
    case protocol::kSettingsReload:
      settings_ = ReadSettingsFile();
      settingsRead_ = true;
      note.settingsRead = true;
      note.settings = settings_;
      note.expect = Expect::kUnknown;  // what it tells the host's logger
      note.about = settings_.fileFound
                       ? "a session starts: settings read from " + kSettingsPath
                       : "a session starts: no " + kSettingsPath +
                             " here that can be read, so the defaults apply";
      return;
    case protocol::kCharacterInfo: {
      const auto& layout = protocol::kCharacterInfoLayout;
      uint64_t kind = 0, id = 0;
      bool kindBuffer = false, idBuffer = false;
      std::string name, server;
      note.about = "character info";
      if (!AnyValueAt(p, layout.kind.index, kind, kindBuffer)) {
        note.why = TooShort(p, layout.kind.index);
      } else if (kindBuffer) {
        note.why = NoNumber(layout.kind.index);
      } else if ((kind & 0xFF) != layout.ownKind) {
        note.why = "element " + std::to_string(layout.kind.index) + " is not " +
                   std::to_string(layout.ownKind) + ": not your character";
      } else if (!AnyValueAt(p, layout.id.index, id, idBuffer)) {
        note.why = TooShort(p, layout.id.index);
      } else if (idBuffer) {
        note.why = NoNumber(layout.id.index);
      } else {
        ownId_ = id;
        note.about = "you are ";
        if (TextAt(p, layout.name.index, name) && TextAt(p, layout.server.index, server)) {
          note.about += DisplayUtf8(name) + "@" + DisplayUtf8(server) + ", ";
        }
        note.about += "id " + IdText(id);
      }
      return;
    }
    case protocol::kCharacterConfirm: {
      const auto& layout = protocol::kCharacterConfirmLayout;
      uint64_t kind = 0, id = 0;
      bool kindBuffer = false, idBuffer = false;
      const bool confirmed = AnyValueAt(p, layout.kind.index, kind, kindBuffer) && !kindBuffer &&
                             (kind & 0xFF) == layout.confirmedKind &&
                             AnyValueAt(p, layout.id.index, id, idBuffer) && !idBuffer;
      const bool own = confirmed && id == ownId_;
      note.about = own ? "your character is confirmed" : "a character is confirmed (not yours)";
      if (kindBuffer || idBuffer) {
        note.about = "a character confirmation";
        note.why = NoNumber(kindBuffer ? layout.kind.index : layout.id.index);
      }
      if (!own) return;
      tracked_.clear();
      if (settings_.checkAppearance != 0) {
        watchActive_ = true;
        leftWorld_ = false;
      } else {
        note.why = settingsRead_ ? Key(protocol::kCheckAppearance) +
                                       " is 0: watching does not start"
                                 : "no " + Op(protocol::kSettingsReload) + " yet: " +
                                       Key(protocol::kCheckAppearance) +
                                       " reads 0, so watching does not start";
      }
      return;
    }
    case protocol::kTagUpdate: {
      const auto& layout = protocol::kTagUpdateLayout;
      uint64_t kind = 0;
      bool kindBuffer = false;
      if (!AnyValueAt(p, layout.kind.index, kind, kindBuffer)) {
        note.about = "a tag update";
        note.why = TooShort(p, layout.kind.index);
        return;
      }
      if (kindBuffer) {
        note.about = "a tag update";
        note.why = NoNumber(layout.kind.index);
        return;
      }
      if ((kind & 0xFF) == layout.namesKind) {
        std::string name, server;
        if (TextAt(p, layout.name.index, name) && TextAt(p, layout.server.index, server)) {
          note.about = "your names are now " + DisplayUtf8(name) + "@" + DisplayUtf8(server);
        } else {
          note.about = "new names, but not two Strings: your names stay";
        }
        return;
      }
      note.about = "watching for bosses starts";
      watchActive_ = true;
      leftWorld_ = false;
      return;
    }
    case protocol::kEntityAppearOld:
    case protocol::kEntityAppear:
      Appear(p, note);
      return;
    case protocol::kEntityDisappear:
      Disappear(p, note);
      return;
    case protocol::kBatchDisappear:
      BatchDisappear(p, note);
      return;
    case protocol::kAnnouncement:
      Announcement(p, note);
      return;
    default:
      break;
  }
  if (!IsPosition(p.opcode)) return;
  if (!settings_.LightsEnabled()) {
    note.why = settingsRead_ ? "light columns are off (" + Key(protocol::kLightNum) + " or " +
                                   Key(protocol::kCheckAppearance) +
                                   " is 0): your position is not followed"
                             : "no " + Op(protocol::kSettingsReload) +
                                   " yet: light columns are off, so your position is not followed";
    return;
  }
  Move(p, note);
}

void SessionTracker::Appear(const WirePacket& p, PacketNote& note) {
  const auto& layout = protocol::kAppearLayout;
  Appearance a;
  uint64_t race = 0, flags = 0, region = 0, x = 0, y = 0;
  const bool hasId = TypedAt(p, layout.id);
  if (hasId) a.id = p.elements[layout.id.index].number;
  const bool hasName = TextAt(p, layout.name.index, a.name);
  const Slot raceSlot = SlotAt(p, layout.race.index, race);
  const Slot flagsSlot = SlotAt(p, layout.flags.index, flags);
  const Slot regionSlot = SlotAt(p, layout.region.index, region);
  const bool placed = PairAt(p, layout.at, x, y);
  a.race = Signed(race);
  a.region = Signed(region);
  a.x = Signed(x);
  a.y = Signed(y);
  a.justAppeared = (flags & layout.justAppearedFlag) != 0;
  const bool complete = hasId && hasName && raceSlot == Slot::kNumber &&
                        flagsSlot == Slot::kNumber && regionSlot == Slot::kNumber;
  if (complete) {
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
  if (!hasId) {
    note.why = p.elements.empty() ? TooShort(p, layout.id.index)
                                  : "element " + std::to_string(layout.id.index) + " is not a Long id";
    return;
  }
  if (!IsMonsterId(a.id)) {
    note.why = "not a monster: its id is outside the monsters' range";
    return;
  }
  if (raceSlot != Slot::kNumber) {
    note.why = raceSlot == Slot::kMissing
                   ? TooShort(p, layout.race.index)
                   : "element " + std::to_string(layout.race.index) +
                         " (the race) is a String or Bin, not a number: not a boss";
    return;
  }
  if (IsListedRace(settings_.ignoreBossRaces, a.race)) {
    note.why = "race " + std::to_string(a.race) + " is ignored: IgnoreBossRaces";
    return;
  }
  const bool extra = IsListedRace(settings_.extraBossRaces, a.race);
  const bool boss = extra || (settings_.giantBoss != 0 && IsGiantBossRace(a.race)) ||
                    (settings_.questBoss != 0 && IsQuestBossRace(a.race));
  if (extra) note.how = "race " + std::to_string(a.race) + " is a boss: ExtraBossRaces";
  if (!boss) {
    note.why = "race " + std::to_string(a.race) + " is no boss of an enabled group (" +
               GroupSwitches(settings_) + ")";
    return;
  }
  if (!hasName) {
    note.why = "element " + std::to_string(layout.name.index) + " (the name) is not a String";
    return;
  }
  if (regionSlot != Slot::kNumber || flagsSlot != Slot::kNumber) {
    const bool missing = regionSlot == Slot::kMissing || flagsSlot == Slot::kMissing;
    note.why = missing ? TooShort(p, std::max(layout.region.index, layout.flags.index))
                       : "the region or the flags are a String or Bin: not taken for a boss";
    return;
  }
  tracked_[a.id] = a.name;
  const bool lights = settings_.LightsEnabled();
  ExpectShown(note, settings_.message != 0 || (placed && (settings_.mark != 0 || lights)), false);
  if (!placed && (settings_.mark != 0 || lights)) {
    note.how = "no position (elements " + std::to_string(layout.at.x) + " and " +
               std::to_string(layout.at.y) + " are not two numbers): no mark, no light columns";
  }
}

void SessionTracker::Gone(uint64_t id, uint8_t kind, PacketNote& note) {
  const auto it = tracked_.find(id);
  if (it == tracked_.end()) return;
  const bool vanished = kind == protocol::kKindVanished;
  const bool removed = kind != protocol::kKindOutOfSight && settings_.mark != 0;
  tracked_.erase(it);
  const bool shown = (settings_.message != 0 || removed) && injectable_;
  if (shown) {
    note.expect = Expect::kSomething;
  } else if (note.expect != Expect::kSomething) {
    ExpectShown(note, false, vanished);
  }
}

void SessionTracker::Disappear(const WirePacket& p, PacketNote& note) {
  const auto& layout = protocol::kDisappearLayout;
  uint64_t kind = 0;
  const Slot kindSlot = SlotAt(p, layout.kind.index, kind);
  if (!TypedAt(p, layout.id) || kindSlot == Slot::kMissing) {
    note.about = "an entity leaves the view";
    if (p.elements.size() <= layout.kind.index) note.why = TooShort(p, layout.kind.index);
    if (!watchActive_) note.why = WatchOffReason();
    return;
  }
  const uint64_t id = p.elements[layout.id.index].number;
  const uint8_t k = static_cast<uint8_t>(kind);
  note.about = Describe(id) + (kindSlot != Slot::kNumber          ? " leaves (kind is not a number)"
                               : k == protocol::kKindOutOfSight ? " goes out of sight"
                               : k == protocol::kKindVanished   ? " vanishes"
                                                                : " leaves (kind " + std::to_string(k) + ")");
  if (!watchActive_) {
    note.why = WatchOffReason();
  } else if (kindSlot != Slot::kNumber) {
    note.why = "the kind is a String or Bin: the module reports nothing";
  } else if (!IsMonsterId(id)) {
    note.why = "not a monster's id";
  } else if (tracked_.count(id) == 0) {
    note.why = "not a boss in view: nothing to report";
  } else {
    Gone(id, k, note);
  }
}

void SessionTracker::BatchDisappear(const WirePacket& p, PacketNote& note) {
  const auto& layout = protocol::kBatchDisappearLayout;
  std::vector<std::string> gone;
  const size_t count = p.elements.size();
  for (size_t i = layout.firstTriple; i + 2 < count;) {
    const WireElement& mark = p.elements[i];
    const WireElement& idElement = p.elements[i + 1];
    if (mark.type == static_cast<uint8_t>(layout.markType) &&
        (mark.number & 0xFFFF) == layout.mark &&
        idElement.type == static_cast<uint8_t>(layout.idType)) {
      const uint64_t id = idElement.number;
      uint64_t kind = 0;
      const bool number = SlotAt(p, static_cast<uint32_t>(i + 2), kind) == Slot::kNumber;
      const auto k = static_cast<uint8_t>(kind);
      gone.push_back(Describe(id) + (!number                         ? ""
                                     : k == protocol::kKindOutOfSight ? " (out of sight)"
                                     : k == protocol::kKindVanished   ? " (vanished)"
                                                                      : ""));
      if (watchActive_ && number && IsMonsterId(id)) Gone(id, k, note);
      i += 3;
    } else {
      i += 1;
    }
  }
  note.about = Plural(gone.size(), "entity leaves", "entities leave");
  for (size_t i = 0; i < gone.size(); ++i) note.about += (i == 0 ? ": " : ", ") + gone[i];
  if (!watchActive_) note.why = WatchOffReason();
}

void SessionTracker::Announcement(const WirePacket& p, PacketNote& note) {
  const auto& layout = protocol::kAnnouncementLayout;
  std::string text;
  uint64_t kind = 0;
  const Slot kindSlot = SlotAt(p, layout.kind.index, kind);
  const bool hasText = TextAt(p, layout.text.index, text);
  const uint8_t k = static_cast<uint8_t>(kind);
  note.about = kindSlot == Slot::kNumber && hasText
                   ? "announcement (kind " + std::to_string(k) + ") \"" + DisplayUtf8(text) + "\""
                   : "an announcement";
  if (!settingsRead_) {
    note.why = "no " + Op(protocol::kSettingsReload) + " yet: " + Key(protocol::kCheckTelop) +
               " reads 0, so announcements are not examined";
    return;
  }
  if (settings_.checkTelop == 0) {
    note.why = Key(protocol::kCheckTelop) + " is 0: announcements are not examined";
    return;
  }
  if (p.id != protocol::kBroadcastId) {
    note.why = "a message to one entity (header id is not " + IdText(protocol::kBroadcastId) +
               "): not examined";
    return;
  }
  if (!hasText) {
    note.why = p.elements.size() <= layout.text.index
                   ? TooShort(p, layout.text.index)
                   : "element " + std::to_string(layout.text.index) +
                         " is not a String: the announcement is ignored";
    return;
  }
  if (kindSlot != Slot::kNumber) {
    note.why = "element " + std::to_string(layout.kind.index) +
               " (the kind) is not a number: the announcement is ignored";
    return;
  }
  std::u16string units;
  if (!Utf16At(p, layout.text.index, units)) {
    note.expect = Expect::kUnknown;  // the module's copy of the text is not the tool's to know
    return;
  }
  const int32_t length = static_cast<int32_t>(units.size());
  if (k == protocol::kKindBossNews) {
    std::string tried;
    for (const protocol::EndingTest& test : protocol::kEndingTests) {
      if (length < test.minimumLength) {
        tried += (tried.empty() ? "" : "; ") + std::string("shorter than ") +
                 std::to_string(test.minimumLength) + " characters: no further ending is tried";
        break;
      }
      const std::u16string ending(test.ending, static_cast<size_t>(test.endingLength));
      const std::string endingText = Utf8FromUtf16(ending);
      if (units.compare(units.size() - ending.size(), ending.size(), ending) != 0) {
        tried += (tried.empty() ? "" : "; ") + std::string("does not end in ") + endingText;
        continue;
      }
      const std::string name = MatchedBossName(units, test.gap, settings_);
      if (!name.empty()) {
        note.how = "boss news: ends in " + endingText + " and names " + name + " " +
                   std::to_string(test.gap) + " characters before its end";
        ExpectShown(note, settings_.message != 0, true);
        return;
      }
      tried += (tried.empty() ? "" : "; ") + std::string("ends in ") + endingText +
               " but no boss name of an enabled group ends " + std::to_string(test.gap) +
               " characters before its end (" + GroupSwitches(settings_) + ")";
    }
    note.why = "boss news that names no boss: " + tried;
    return;
  }
  if (k == protocol::kKindBossFled && settings_.giantBoss != 0) {
    const std::u16string start(protocol::kFledStart, protocol::kFledStartLength);
    if (units.compare(0, start.size(), start) != 0) {
      note.why = "a fled announcement that does not start with " + Utf8FromUtf16(start);
      return;
    }
    const bool logged = length == protocol::kFledLoggedLength;
    note.how = "a boss fled: " + std::to_string(length) + " characters, " +
               (logged ? "so it is time-stamped and logged"
                       : "not " + std::to_string(protocol::kFledLoggedLength) +
                             ", so it is shown without the time and not logged");
    ExpectShown(note, settings_.message != 0, logged);
    return;
  }
  note.why = k == protocol::kKindBossFled
                 ? "kind " + std::to_string(k) + " (a boss fled) counts only while " +
                       Key(protocol::kGiantBoss) + " is on"
                 : "kind " + std::to_string(k) + " is not examined (only " +
                       std::to_string(protocol::kKindBossNews) + " and " +
                       std::to_string(protocol::kKindBossFled) + " are)";
}

// While the player rides: the base from the player's own packets, the offset
// from the anchor's, and the position their sum, as the module follows them.
bool SessionTracker::Anchored(const WirePacket& p, PacketNote& note) {
  using namespace protocol;
  const auto update = [&] {
    MoveTo(RoundCoordinate(anchor_.baseX + anchor_.offsetX),
           RoundCoordinate(anchor_.baseY + anchor_.offsetY), note);
  };
  uint64_t x = 0, y = 0;
  switch (p.opcode) {
    case kAnchorOffsetFloat:
    case kAnchorOffsetInt:
    case kAnchorOffsetWide: {
      if (p.id != anchor_.id) {
        note.about = "another entity moves";
        return true;
      }
      const Coordinates& at = p.opcode == kAnchorOffsetInt     ? kOffsetIntAt
                              : p.opcode == kAnchorOffsetFloat ? kOffsetFloatAt
                                                                : kOffsetWideAt;
      if (!PairAt(p, at, x, y)) return true;
      const bool ints = p.opcode == kAnchorOffsetInt;
      anchor_.offsetX = ints ? static_cast<double>(static_cast<uint32_t>(x)) : AsFloat(x);
      anchor_.offsetY = ints ? static_cast<double>(static_cast<uint32_t>(y)) : AsFloat(y);
      anchor_.offsetKnown = true;
      update();
      char text[96];
      std::snprintf(text, sizeof text, "offset (%g, %g) from %s's place", anchor_.offsetX,
                    anchor_.offsetY, Describe(anchor_.id).c_str());
      note.about = std::string(text) + ": you ride at " + PointText(x_, y_);
      return true;
    }
    case kAnchorBaseA:
    case kAnchorBaseB:
    case kAnchorBaseC:
    case kAnchorBaseD: {
      if (p.id != ownId_) {
        note.about = "another entity moves";
        return true;
      }
      if (!PairAt(p, kAnchoredBaseAt, x, y)) return true;
      anchor_.baseX = Signed(x);
      anchor_.baseY = Signed(y);
      note.about = "your base is " + PointText(Signed(x), Signed(y));
      if (anchor_.offsetKnown) {
        update();
        note.about += ": you ride at " + PointText(x_, y_);
      } else {
        note.about += " (no offset yet: your position stays)";
      }
      return true;
    }
    default:
      return false;
  }
}

void SessionTracker::Move(const WirePacket& p, PacketNote& note) {
  using namespace protocol;
  const uint64_t header = p.id;
  uint64_t x = 0, y = 0, value = 0;
  switch (p.opcode) {
    case kPositionReport: {
      const auto& layout = kPositionReportLayout;
      if (SlotAt(p, layout.id.index, value) == Slot::kNumber && value == ownId_ &&
          SlotAt(p, layout.flag.index, value) == Slot::kNumber && (value & 0xFF) == 1 &&
          PairAt(p, layout.at, x, y)) {
        MoveTo(Signed(x), Signed(y), note);
        note.about = "you are at " + PointText(x_, y_);
      } else {
        note.about = "a position report (not yours)";
      }
      return;
    }
    case kWarp: {
      const auto& layout = kWarpLayout;
      if (header == ownId_ && SlotAt(p, layout.flag.index, value) == Slot::kNumber &&
          (value & 0xFF) == 1 && PairAt(p, layout.at, x, y)) {
        MoveTo(RoundCoordinate(AsFloat(x)), RoundCoordinate(AsFloat(y)), note);
        note.about = "you are placed at " + PointText(x_, y_);
      }
      return;
    }
    case kAnchorStart: {
      const auto& layout = kAnchorStartLayout;
      uint64_t anchor = 0;
      if (header == ownId_ && SlotAt(p, layout.flag.index, value) == Slot::kNumber &&
          (value & 0xFF) == 1 && SlotAt(p, layout.anchorId.index, anchor) == Slot::kNumber &&
          PairAt(p, layout.base, x, y)) {
        anchor_ = Anchor{true, false, anchor, AsFloat(x), AsFloat(y), 0, 0};
        note.about = "you ride " + Describe(anchor) +
                     ": your position follows its offsets from your base";
      }
      return;
    }
    case kAnchorEnd:
      if (header == ownId_) {
        anchor_.on = false;
        note.about = "you get off";
      }
      return;
    case kControlledEntity: {
      uint64_t id = 0;
      if (header == ownId_ &&
          SlotAt(p, kControlledEntityLayout.id.index, id) == Slot::kNumber) {
        controlledId_ = id;
        note.about = id == ownId_ ? "you control your character" : "you control " + Describe(id);
      }
      return;
    }
    default:
      break;
  }
  if (anchor_.on) {
    if (!Anchored(p, note)) note.about = "you ride: movement is not yours";
    return;
  }
  if (header != controlledId_) {
    note.about = "another entity moves";
    return;
  }
  bool ok = false;
  bool floats = false;
  switch (p.opcode) {
    case kMoveFloat:
    case kMoveFloatWide:
      ok = PairAt(p, p.opcode == kMoveFloat ? kMoveFloatAt : kMoveFloatWideAt, x, y);
      floats = true;
      break;
    case kMoveFlagged:
      ok = SlotAt(p, kMoveFlag.index, value) == Slot::kNumber &&
           PairAt(p, (value & 0xFF) != 0 ? kMoveAt : kMoveUnflaggedAt, x, y);
      break;
    case kMoveConfirmed:
      ok = SlotAt(p, kMoveConfirmedFlag.index, value) == Slot::kNumber && (value & 0xFF) == 1 &&
           PairAt(p, kMoveAt, x, y);
      break;
    case kMoveA:
    case kMoveB:
    case kMoveC:
    case kMoveD:
      ok = PairAt(p, kMoveAt, x, y);
      break;
    default:
      return;
  }
  if (!ok) return;
  if (floats) {
    MoveTo(RoundCoordinate(AsFloat(x)), RoundCoordinate(AsFloat(y)), note);
  } else {
    MoveTo(Signed(x), Signed(y), note);
  }
  note.about = "you move to " + PointText(x_, y_);
}

}  // namespace replay
