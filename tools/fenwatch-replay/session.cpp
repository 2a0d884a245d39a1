// The session's story: what each packet says, and the module's own account of
// what it did with it, told by one table from reason to text.
#include "session.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "common.h"
#include "file_watch.h"
#include "injected.h"
#include "protocol/elements.h"
#include "protocol/opcodes.h"
#include "protocol/settings_keys.h"
#include "settings_file.h"
#include "text.h"

namespace replay {

namespace {

using protocol::Reason;

// One row per reason: its name for other tools, whether it ends the handling
// with nothing shown, and its text. In the text, {0} {1} {2} are the values in
// decimal, {id0}.. an id by the name the module told for it (else in hex),
// {hex0}.. an id in hex, {t0} {t1} the texts, and the other braces the words
// that Fill puts together from the values and the session.
struct ReasonRow {
  // The reason this row is for; the static_assert below requires it to equal the row's index, and
  // RowOf relies on that.
  Reason reason;
  // Returned by ReasonName, so it is the reason's identifier for other tools rather than text for
  // a reader.
  const char* name;
  // Read through ReasonStops; Tell marks a packet's note as stopped as soon as any one of its
  // decisions has a row with this set.
  bool stops;
  // A template that Fill expands. A brace word ending in 0, 1 or 2 picks values[0..2], or
  // texts[0..1] for t. A word that Word does not know is copied back unchanged, braces included.
  const char* text;
};

// Indexed by the numeric value of Reason, so rows must stay in the enum's order. Adding a reason
// without its row, or out of place, fails the static_assert below at compile time.
constexpr ReasonRow kReasonRows[] = {
    {Reason::kNotWatching, "not_watching", true, "watching is off: {watch}"},
    {Reason::kAnnouncementsOff, "announcements_off", true,
     "{unread}CheckTelop is 0: announcements are not examined"},
    {Reason::kNotBroadcast, "not_broadcast", true,
     "a message to one entity (header id {hex0}, not {broadcast}): not examined"},
    {Reason::kLightsOff, "lights_off", true,
     "{unread}light columns are off (CheckAppearance is 0, or LightNum is not above 0): your "
     "position is not followed"},
    {Reason::kPacketCut, "packet_cut", true, "{cut}: the module goes no further"},
    {Reason::kPacketFailed, "packet_failed", true, "memory ran out: the module goes no further"},
    {Reason::kSettingRead, "setting_read", false, "{key0} read"},
    {Reason::kSettingKept, "setting_kept", false, "{key0} {1} is used as {2}"},
    {Reason::kLightsSwitched, "lights_switched", false,
     "light columns and position tracking are {onoff0}"},
    {Reason::kListEntrySkipped, "list_entry_skipped", false,
     "{key0}: entry {1} \"{t0}\" is skipped ({skip2})"},
    {Reason::kNotOwnCharacter, "not_own_character", true, "kind {0}: not your character"},
    {Reason::kOwnIdSet, "own_id_set", false, "your character's id is {hex0}"},
    {Reason::kLogTagSet, "log_tag_set", false, "log lines are tagged ({t0}@{t1})"},
    {Reason::kLogTagKept, "log_tag_kept", false, "the names are not two Strings: the log tag stays"},
    {Reason::kWatchStarted, "watch_started", false, "watching for bosses starts"},
    {Reason::kWatchStopped, "watch_stopped", false,
     "the client leaves the game world ({op0}): watching stops"},
    {Reason::kNotConfirmed, "not_confirmed", true, "kind {0}: not a confirmation"},
    {Reason::kOtherCharacter, "other_character", true,
     "a confirmation of {hex0}, not of your {hex1}"},
    {Reason::kTrackedCleared, "tracked_cleared", false,
     "your character is confirmed ({0} tracked bosses forgotten)"},
    {Reason::kWatchNotStarted, "watch_not_started", true,
     "{unread}CheckAppearance is 0: watching does not start"},
    {Reason::kNotMonster, "not_monster", true, "{hex0} is no monster's id"},
    {Reason::kRaceIgnored, "race_ignored", true, "race {0} is ignored: IgnoreBossRaces"},
    {Reason::kRaceExtra, "race_extra", false, "race {0} is a boss: ExtraBossRaces"},
    {Reason::kRaceOfGroup, "race_of_group", false, "race {0} is one of {group1}"},
    {Reason::kRaceNoBoss, "race_no_boss", true, "race {0} is {nogroup1}"},
    {Reason::kNoName, "no_name", true, "element {0} (the name) is not a String"},
    {Reason::kNameIgnoredInView, "name_ignored_in_view", true,
     "{t0} (race {0}) is ignored: IgnoreBossNames"},
    {Reason::kNameExtraInView, "name_extra_in_view", false,
     "{t0} (race {0}) is a boss: ExtraBossNames"},
    {Reason::kRaceShown, "race_shown", false, "ShowRaces: race {0} ({t0}) told as {shown1}"},
    {Reason::kRacesShownFull, "races_shown_full", false,
     "ShowRaces: {0} races told, all there is room for; no more are told this session"},
    {Reason::kBossInView, "boss_in_view", false, "{t0} is a boss: noticed and tracked"},
    {Reason::kNoMarkNoLights, "no_mark_no_lights", false,
     "Mark is 0 and light columns are off: no mark, no light columns"},
    {Reason::kNotTracked, "not_tracked", true, "{id0} is no tracked boss: nothing to report"},
    {Reason::kBossGone, "boss_gone", false, "{t0} leaves ({kind1}){mark2}"},
    {Reason::kNoText, "no_text", true, "element {0} is not a String: the announcement is ignored"},
    {Reason::kKindNotExamined, "kind_not_examined", true,
     "kind {0} is not examined (only {news} and {fled} are)"},
    {Reason::kFledNeedsGiant, "fled_needs_giant", true,
     "kind {0} (a boss fled) counts only while GiantBoss is on"},
    {Reason::kEndingTooShort, "ending_too_short", true,
     "shorter than {1} characters: no further ending is tried"},
    {Reason::kEndingDiffers, "ending_differs", false, "does not end in {t0}"},
    {Reason::kNameAt, "name_at", false, "names {t0} ({group1}) {0} characters before its end"},
    {Reason::kNameIgnored, "name_ignored", false,
     "{t0} ends {0} characters before its end but is in IgnoreBossNames"},
    {Reason::kNoNameAt, "no_name_at", false,
     "ends in {t0} but no boss name that counts ends {0} characters before its end"},
    {Reason::kFledNoStart, "fled_no_start", true,
     "a fled announcement that does not start with {t0}"},
    {Reason::kFledShown, "fled_shown", false, "a boss fled: {0} characters, {logged1}"},
    {Reason::kMessageOff, "message_off", false, "Message is 0: no chat line"},
    {Reason::kNoLogOpen, "no_log_open", false, "no log is open: no log line"},
    {Reason::kPlayerAt, "player_at", false, "you are at ({0}, {1}){how2}"},
    {Reason::kRideStarted, "ride_started", false,
     "you ride {id0}: your position follows its offsets from your base"},
    {Reason::kRideEnded, "ride_ended", false, "you get off"},
    {Reason::kControlling, "controlling", false, "you control {id0}"},
    {Reason::kRideOffset, "ride_offset", false, "offset ({real0}, {real1}) from {id2}'s place"},
    {Reason::kRideBase, "ride_base", false, "your base is ({0}, {1}){offset2}"},
    {Reason::kLightRow, "light_row", false, "light columns from your ({0}, {1}){single2}"},
    {Reason::kSoundPlayed, "sound_played", false, "the sound {t0} starts"},
};

constexpr bool EveryReasonHasItsRow() {
  // With a count check as well as an order check, a row that is missing or extra is caught even
  // when all earlier rows still line up.
  if (std::size(kReasonRows) != static_cast<size_t>(Reason::kReasonCount)) return false;
  for (size_t i = 0; i < std::size(kReasonRows); ++i) {
    if (kReasonRows[i].reason != static_cast<Reason>(i)) return false;
  }
  return true;
}
static_assert(EveryReasonHasItsRow(), "one row per reason, in the order of the reasons");

const ReasonRow* RowOf(Reason reason) {
  // The row lookup is a plain index. Reasons at or past the table's end, for example from a newer
  // module, get null here, and each caller maps that to its own fallback.
  const auto i = static_cast<size_t>(reason);
  return i < std::size(kReasonRows) ? &kReasonRows[i] : nullptr;
}

// What the words of the table need besides the report.
struct Context {
  // Borrowed, not owned: it points at the map passed to TellDecision or at the story's names_, so
  // it must outlive the Context. Used only by the id words.
  const std::map<uint64_t, std::string>* names;
  // When false, {unread} explains that every setting still reads 0. TellDecision always passes
  // true, so outside a story that prefix is empty.
  bool settingsRead;
  std::string watchOff;  // why watching is off, as the module last told
};

std::string Decimal(int64_t v) { return std::to_string(v); }

// The decision carries a double as its raw 64-bit pattern. memcpy turns the bits back into the
// value without breaking aliasing rules. With %g the output is at most a sign, six digits, a point
// and an exponent, or nan/inf, which fits in 40 bytes.
std::string RealText(int64_t bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  char text[40];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Indices outside the settings table are still told, as "key N", so a report for an unknown
// setting does not index past kSettingFacts.
std::string KeyName(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(protocol::kSettingCount)) {
    return "key " + Decimal(index);
  }
  return Ascii(protocol::kSettingFacts[index].name);
}

std::string GroupText(int64_t group) {
  switch (group) {
    case 1: return "the giant bosses";
    case 2: return "the quest bosses";
    case 3: return "ExtraBossNames";
    default: return "no boss group";
  }
}

std::string NoGroupText(int64_t group) {
  switch (group) {
    case 1: return "one of the giant bosses, and GiantBoss is 0";
    case 2: return "one of the quest bosses, and QuestBoss is 0";
    default: return "of no boss group";
  }
}

// Maps a list-entry skip code to words, in the order of kWhy. For example, 2 gives "out of range".
// A negative code, or one of 10 or more, is told as "reason N".
std::string SkipText(int64_t why) {
  static constexpr const char* kWhy[] = {
      "not a number",       "full-width digits",      "out of range",
      "too long",           "a control character",    "half of a surrogate pair",
      "past the 64th",      "cut at the end of the value", "a repeat",
      "blank",
  };
  return why >= 0 && why < static_cast<int64_t>(std::size(kWhy)) ? kWhy[why]
                                                                 : "reason " + Decimal(why);
}

// values[0] below zero means even the header could not be read. Otherwise values[0] is the
// element's index. A nonzero values[2] says the element exists but holds no number, and zero says
// it is absent, with values[1] readable elements.
std::string CutText(const Decision& d) {
  if (d.values[0] < 0) return "shorter than the 12-byte header";
  return "element " + Decimal(d.values[0]) +
         (d.values[2] != 0 ? " holds no number (a String, a Bin or an unknown type)"
                           : " is missing (the packet has " + Decimal(d.values[1]) +
                                 " readable elements)");
}

// Splits a trailing digit 0-2 off the word to pick a value. For "{key0}" with values[0] = 3 the
// stem is "key", giving KeyName(3); "{1}" has an empty stem and gives values[1] in decimal.
std::string Word(const std::string& word, const Decision& d, const Context& c) {
  const auto value = [&](char digit) { return d.values[digit - '0']; };
  // A known, non-empty name is preferred. An id with no name, or an empty one, falls back to
  // IdText.
  const auto idText = [&](int64_t v) {
    const auto id = static_cast<uint64_t>(v);
    const auto it = c.names->find(id);
    return it != c.names->end() && !it->second.empty() ? DisplayUtf8(it->second) : IdText(id);
  };
  const char last = word.empty() ? ' ' : word.back();
  const bool indexed = last >= '0' && last <= '2';
  const std::string stem = indexed ? word.substr(0, word.size() - 1) : word;
  if (indexed) {
    const int64_t v = value(last);
    if (stem.empty()) return Decimal(v);
    if (stem == "id") return idText(v);
    if (stem == "hex") return IdText(static_cast<uint64_t>(v));
    // Only t0 and t1 exist, because texts has two slots. A "{t2}" fails this test, matches none of
    // the plain words below, and comes back as "{t2}".
    if (stem == "t" && last <= '1') return DisplayUtf8(Utf8FromUtf16(d.texts[last - '0']));
    if (stem == "key") return KeyName(v);
    if (stem == "op") return OpcodeText(static_cast<uint32_t>(v));
    if (stem == "real") return RealText(v);
    if (stem == "group") return GroupText(v);
    if (stem == "nogroup") return NoGroupText(v);
    if (stem == "onoff") return v != 0 ? "on" : "off";
    if (stem == "kind") {
      return v == protocol::kKindOutOfSight ? "out of sight"
             : v == protocol::kKindVanished ? "vanished"
                                            : "kind " + Decimal(v);
    }
    if (stem == "skip") return SkipText(v);
    if (stem == "shown") return v == 1 ? "a boss" : v == 2 ? "ignored" : "no boss";
    if (stem == "mark") return v != 0 ? ", its mark removed" : "";
    if (stem == "logged") return v != 0 ? "time-stamped and logged" : "shown without the time, not logged";
    if (stem == "how") {
      return v == 1 ? " (placed)" : v == 3 ? " (riding)" : "";
    }
    if (stem == "offset") return v != 0 ? "" : " (no offset yet: your position stays)";
    if (stem == "single") return v != 0 ? ": one column on the boss, closer than one interval" : "";
  }
  // Words without an index come from the Context or from protocol constants, not from the
  // decision, except for cut, which reads the decision's values.
  if (word == "watch") return c.watchOff;
  if (word == "unread") {
    return c.settingsRead ? "" : "no " + OpcodeText(protocol::kSettingsReload) + " yet, so every setting reads 0: ";
  }
  if (word == "broadcast") return IdText(protocol::kBroadcastId);
  if (word == "cut") return CutText(d);
  if (word == "news") return Decimal(protocol::kKindBossNews);
  if (word == "fled") return Decimal(protocol::kKindBossFled);
  // An unknown word is returned in its braces, so a typo in the table shows up in the output
  // instead of vanishing.
  return "{" + word + "}";
}

// Walks the template character by character. A '{' with a '}' somewhere after it is replaced by
// Word applied to the text in between; a '{' with no closing brace is copied literally. Braces do
// not nest: the first '}' after a '{' ends the word.
std::string Fill(const char* text, const Decision& d, const Context& c) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    const char* close = *p == '{' ? std::strchr(p, '}') : nullptr;
    if (close == nullptr) {
      out += *p;
      continue;
    }
    out += Word(std::string(p + 1, close), d, c);
    p = close;
  }
  return out;
}

// A reason without a row still gets a line that shows its number, so the tool can be run against a
// module that has more reasons than the table.
std::string TellWith(const Decision& d, const Context& c) {
  const ReasonRow* row = RowOf(d.reason);
  if (row == nullptr) return "reason " + Decimal(static_cast<int64_t>(d.reason)) + " (unknown to this tool)";
  return Fill(row->text, d, c);
}

// Settings reports are shown as the settings in effect, not told one by one.
bool ToldAsSetting(Reason reason) {
  return reason == Reason::kSettingRead || reason == Reason::kSettingKept;
}

std::string PointText(int32_t x, int32_t y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// What a received packet says, read with the tool's own reader and the
// layouts of the protocol; nothing here is a decision of the module's.
std::string About(const WirePacket& p, const std::map<uint64_t, std::string>& names) {
  std::string a, b;
  uint64_t id = 0;
  int32_t n = 0, x = 0, y = 0;
  switch (p.opcode) {
    case protocol::kSettingsReload: {
      std::error_code ec;
      // Checks the settings file on disk at the moment of telling, with the error_code overload so
      // a failure reads as "not a regular file" instead of throwing. Tell searches for the phrase
      // "settings read from", so changing this wording changes fileFound.
      return std::filesystem::is_regular_file(PathFromUtf8(kSettingsPath), ec)
                 ? "a session starts: settings read from " + kSettingsPath
                 : "a session starts: no " + kSettingsPath +
                       " here that can be read, so the defaults apply";
    }
    case protocol::kCharacterInfo: {
      const auto& l = protocol::kCharacterInfoLayout;
      std::string text = "character info";
      if (TextAt(p, l.name.index, a) && TextAt(p, l.server.index, b)) {
        text += ": " + DisplayUtf8(a) + "@" + DisplayUtf8(b);
      }
      if (LongAt(p, l.id.index, id)) text += ", id " + IdText(id);
      return text;
    }
    case protocol::kCharacterConfirm: {
      const auto& l = protocol::kCharacterConfirmLayout;
      return LongAt(p, l.id.index, id) ? "a character confirmation for " + IdText(id)
                                       : "a character confirmation";
    }
    case protocol::kTagUpdate: {
      const auto& l = protocol::kTagUpdateLayout;
      if (TextAt(p, l.name.index, a) && TextAt(p, l.server.index, b)) {
        return "a tag update: " + DisplayUtf8(a) + "@" + DisplayUtf8(b);
      }
      return "a tag update";
    }
    case protocol::kEntityAppearOld:
    case protocol::kEntityAppear: {
      const auto& l = protocol::kAppearLayout;
      if (!TextAt(p, l.name.index, a)) return "an entity comes into view";
      std::string text = DisplayUtf8(a);
      const WireElement* flags = ElementAt(p, l.flags.index, kByte);
      // The flags element is read as a byte. Its justAppearedFlag bit separates an entity that has
      // just appeared from one already in view when the client first sees it.
      text += flags != nullptr && (flags->number & l.justAppearedFlag) != 0 ? " appears" : " is in view";
      // The position is told only when both coordinates can be read, never half of a point.
      if (IntAt(p, l.at.x, x) && IntAt(p, l.at.y, y)) text += " at " + PointText(x, y);
      if (IntAt(p, l.region.index, n)) text += ", region " + std::to_string(n);
      if (IntAt(p, l.race.index, n)) text += " (race " + std::to_string(n) + ")";
      return text;
    }
    case protocol::kEntityDisappear: {
      const auto& l = protocol::kDisappearLayout;
      if (!LongAt(p, l.id.index, id)) return "an entity leaves the view";
      const auto it = names.find(id);
      // Uses the name the story recorded from boss_in_view or boss_gone, and the hex id for any
      // other entity.
      return (it != names.end() ? DisplayUtf8(it->second) : IdText(id)) + " leaves the view";
    }
    case protocol::kBatchDisappear:
      return "entities leave the view";
    case protocol::kAnnouncement: {
      const auto& l = protocol::kAnnouncementLayout;
      const WireElement* kind = ElementAt(p, l.kind.index, kByte);
      if (TextAt(p, l.text.index, a)) {
        return "announcement" +
               (kind != nullptr ? " (kind " + std::to_string(kind->number & 0xFF) + ")" : std::string()) +
               " \"" + DisplayUtf8(a) + "\"";
      }
      return "an announcement";
    }
    // Other opcodes get no description; Tell then leaves the note's about empty.
    default:
      return "";
  }
}

}  // namespace

const char* ReasonName(Reason reason) {
  const ReasonRow* row = RowOf(reason);
  return row != nullptr ? row->name : "unknown";
}

// A reason with no row never counts as stopping, so an unknown decision does not mark the packet
// stopped.
bool ReasonStops(Reason reason) {
  const ReasonRow* row = RowOf(reason);
  return row != nullptr && row->stops;
}

std::string TellDecision(const Decision& d, const std::map<uint64_t, std::string>& names) {
  // Outside a story there is no session state, so settings count as read and watching is explained
  // with a fixed text.
  return TellWith(d, Context{&names, true, "no confirmation of your character yet"});
}

std::string SessionStory::NameOf(uint64_t id) const {
  const auto it = names_.find(id);
  return it == names_.end() ? std::string() : it->second;
}

// Decisions are queued in heard_ until the next Tell, which hands them to that step's note. Names,
// the log file and the position are taken from them at once, so they are already in place when
// later texts and descriptions are built.
void SessionStory::Hear(const Decision& d) {
  heard_.push_back(d);
  switch (d.reason) {
    case Reason::kBossInView:
    case Reason::kBossGone:
      // values[0] carries the entity id and texts[0] its name in UTF-16. A later report for the
      // same id replaces the earlier name.
      names_[static_cast<uint64_t>(d.values[0])] = Utf8FromUtf16(d.texts[0]);
      break;
    case Reason::kSettingRead:
      if (d.values[0] == protocol::kLogFile) logFile_ = LogPathForSystem(Utf8FromUtf16(d.texts[0]));
      break;
    case Reason::kPlayerAt:
      hasPosition_ = true;
      x_ = static_cast<int32_t>(d.values[0]);
      y_ = static_cast<int32_t>(d.values[1]);
      break;
    default:
      break;
  }
}

// The swap hands over every decision heard since the last Tell and leaves heard_ empty. A step
// that is not a packet returns them without any text, and watchOff_ keeps its value for that step.
PacketNote SessionStory::Tell(const Step& step) {
  PacketNote note;
  note.decisions.swap(heard_);
  if (step.kind != StepKind::kPacket) return note;
  uint32_t opcode = 0;
  const bool hasOpcode = OpcodeOf(step.bytes, opcode);
  // Of the packets the client sends, only the two leave-world opcodes get a description. Received
  // packets are parsed, and a reload packet marks that settings have been read.
  if (step.send) {
    if (hasOpcode && (opcode == protocol::kLeaveWorldA || opcode == protocol::kLeaveWorldB)) {
      note.about = "the client leaves the game world";
    }
  } else {
    const WirePacket p = ReadWire(step.bytes.data(), step.bytes.size());
    if (p.hasHeader) note.about = About(p, names_);
    note.settingsRead = hasOpcode && opcode == protocol::kSettingsReload;
  }
  if (note.settingsRead) {
    settingsRead_ = true;
    note.fileFound = note.about.find("settings read from") != std::string::npos;
  }

  // Built after settingsRead_ is updated, so the reload packet's own decisions already see
  // settings as read. watchOff_ is copied before the loop below changes it: this packet's texts
  // give the earlier reason, and the new one applies from the next packet.
  const Context context{&names_, settingsRead_, watchOff_};
  for (const Decision& d : note.decisions) {
    if (d.reason == Reason::kSettingRead) {
      const auto index = static_cast<size_t>(d.values[0]);
      // A setting index outside the table is dropped entirely. Since setting_read neither stops
      // nor gets told, skipping the rest of the loop loses nothing else.
      if (index >= protocol::kSettingCount) continue;
      ShownSetting s;
      s.name = KeyName(d.values[0]);
      const protocol::SettingType type = protocol::kSettingFacts[index].type;
      s.isText = type != protocol::SettingType::kNumber;
      s.isList = type == protocol::SettingType::kRaceList || type == protocol::SettingType::kNameList;
      s.isSound = index == protocol::kBossSound || index == protocol::kNewsSound;
      s.text = Utf8FromUtf16(d.texts[0]);
      s.number = static_cast<int32_t>(d.values[1]);
      // A setting is quiet only when its table entry allows that and the number read equals the
      // default.
      s.quiet = protocol::kSettingFacts[index].quietAtDefault &&
                s.number == protocol::kSettingFacts[index].numberDefault;
      note.settings.push_back(s);
    } else if (d.reason == Reason::kSettingKept) {
      // Matches the settings already collected in this note by name. values[1] is the number that
      // was written and values[2] the number used in its place. A kept report whose read came in
      // another note finds no match and is ignored.
      for (ShownSetting& s : note.settings) {
        if (s.name == KeyName(d.values[0])) {
          s.kept = true;
          s.written = static_cast<int32_t>(d.values[1]);
          s.number = static_cast<int32_t>(d.values[2]);
        }
      }
    }
    if (d.reason == Reason::kPlayerAt) note.moved = true;
    if (ReasonStops(d.reason)) note.stopped = true;
    // Both settings reasons are shown through note.settings, so they never add to told. All other
    // decisions are joined into told in the order they were heard, separated by "; ".
    if (ToldAsSetting(d.reason)) continue;
    if (!note.told.empty()) note.told += "; ";
    note.told += TellWith(d, context);
  }
  // Why watching is off, for the packets that find it off.
  for (const Decision& d : note.decisions) {
    // Only the last matching decision in the packet decides the text. For example, a watch_stopped
    // after a watch_started leaves the left-the-world reason.
    if (d.reason == Reason::kWatchStopped) {
      watchOff_ = "the client left the game world (sent " + OpcodeText(static_cast<uint32_t>(d.values[0])) + ")";
    } else if (d.reason == Reason::kWatchNotStarted) {
      watchOff_ = settingsRead_ ? "CheckAppearance is 0" : "no " + OpcodeText(protocol::kSettingsReload) + " yet: CheckAppearance reads 0";
    } else if (d.reason == Reason::kWatchStarted) {
      watchOff_ = "no " + OpcodeText(protocol::kCharacterConfirm) + " has confirmed your character yet";
    }
  }
  // Said once, at the first packet: the notes of every packet are empty.
  if (!moduleReports_ && step.kind == StepKind::kPacket && !saidNoAccount_) {
    note.told = "the module gives no account of its decisions (it has no SetDecisionSink)";
    saidNoAccount_ = true;
  }
  return note;
}

}  // namespace replay
