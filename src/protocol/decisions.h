// What the module decided about a packet and why, as small records that a tool
// asks for through the export SetDecisionSink, and that the capture, while open,
// says in its comments: a reason code, up to three numbers and up to two UTF-16
// texts. The host never sets a sink; without a sink or a capture nothing is
// reported.
//
// Data only, and nothing of the module: the module fills these records, and
// fenwatch-replay reads them to tell a person what the module did.
//
// A new reason: a value below (before kReasonCount), its row in the tool's
// table (tools/fenwatch-replay/session.cpp, checked at compile time to have one
// row per reason), and a ReportDecision call where the module decides it.
#pragma once

#include <cstdint>

namespace protocol {

// Each reason, with what its values and texts hold. An id is a 64-bit EntityId;
// a "stop" ends the handling of the packet (or of one entity of a batch) with
// nothing shown or written for it.
enum class Reason : uint32_t {
  // ---- Routing ------------------------------------------------------------------
  kNotWatching,       // stop: an entity packet while watching is off
  kAnnouncementsOff,  // stop: an announcement while CheckTelop is 0
  kNotBroadcast,      // stop: an announcement whose header id (v0) is not the broadcast id
  kLightsOff,         // stop: a position packet while light columns are off
  kPacketCut,         // stop: element v0 is missing (v2 0) or holds no number (v2 1);
                      //   the packet has v1 elements
  kPacketFailed,      // stop: memory ran out while the packet was handled

  // ---- Settings, at each settings packet ----------------------------------------
  kSettingRead,       // key v0 (a setting index) read: a number v1, or the text t0
                      //   (a path, or a list as taken, with v2 entries)
  kSettingKept,       // key v0 read as v1 is used as v2: kept within its bounds
  kLightsSwitched,    // light columns and position tracking are on (v0 1) or off (v0 0)

  // ---- The own character and watching -------------------------------------------
  kNotOwnCharacter,   // stop: character info of kind v0, not the own character's
  kOwnIdSet,          // the own character's id is v0
  kLogTagSet,         // the log tag is taken from the name t0 and the server t1
  kLogTagKept,        // the names are not two Strings: the log tag stays
  kWatchStarted,      // watching starts, by a tag update (v0 0) or a confirmation (v0 1)
  kWatchStopped,      // the client sent v0: watching stops
  kNotConfirmed,      // stop: a confirmation of kind v0, not a confirmed one
  kOtherCharacter,    // stop: a confirmation of id v0; the own id is v1
  kTrackedCleared,    // the v0 tracked bosses are forgotten
  kWatchNotStarted,   // stop: CheckAppearance is v0, so watching does not start

  // ---- Entities coming into view and leaving ------------------------------------
  kNotMonster,        // stop: id v0 is no monster's
  kRaceIgnored,       // stop: race v0 is in IgnoreBossRaces
  kRaceExtra,         // race v0 is a boss: ExtraBossRaces
  kRaceOfGroup,       // race v0 is a boss of group v1 (1 giant, 2 quest), whose switch is on
  kRaceNoBoss,        // stop: race v0 is of group v1 (0 none, 1 giant, 2 quest) and no boss
  kNoName,            // stop: element v0, the name, is not a String
  kBossInView,        // boss v0 named t0 in region v1, flags v2: noticed and tracked
  kNoMarkNoLights,    // Mark is 0 and light columns are off: no mark, no columns
  kNotTracked,        // stop: id v0 is no tracked boss
  kBossGone,          // tracked boss v0 named t0 leaves by kind v1; its mark removed (v2 1)

  // ---- Announcements ------------------------------------------------------------
  kNoText,            // stop: element v0 is not a String
  kKindNotExamined,   // stop: kind v0 is neither boss news nor a boss that fled
  kFledNeedsGiant,    // stop: kind v0 (a boss fled) counts only while GiantBoss is on
  kEndingTooShort,    // stop: the text of v0 units is shorter than v1: no further ending
  kEndingDiffers,     // the text does not end in t0
  kNameAt,            // the name t0 of group v1 (1 giant, 2 quest, 3 ExtraBossNames)
                      //   ends v0 units before the end
  kNameIgnored,       // the name t0 ends v0 units before the end but is in IgnoreBossNames
  kNoNameAt,          // the text ends in t0 but no name counts v0 units before the end
  kFledNoStart,       // stop: the text does not start with t0
  kFledShown,         // a boss fled: v0 units, logged (v1 1) or not

  // ---- Notices ------------------------------------------------------------------
  kMessageOff,        // a notice is not shown: Message is 0
  kNoLogOpen,         // a notice for the log while no log is open

  // ---- The player's position ----------------------------------------------------
  kPlayerAt,          // the player is at (v0, v1), by a report (v2 0), a warp (1), a move
                      //   (2) or riding (3)
  kRideStarted,       // the player rides entity v0
  kRideEnded,         // the player gets off
  kControlling,       // the player controls entity v0
  kRideOffset,        // offset (v0, v1), each a double's bits, from entity v2
  kRideBase,          // the player's base is (v0, v1); an offset is known (v2 1) or not

  // ---- Light columns ------------------------------------------------------------
  kLightRow,          // a row of light columns starts at the player's (v0, v1); a single
                      //   column on the boss, closer than one interval (v2 1), or a row (v2 0)
  kReasonCount,
};

// One report. Texts are valid only during the call to the sink.
struct DecisionReport {
  uint32_t reason;  // a Reason
  uint32_t textUnits[2];
  const char16_t* texts[2];
  int64_t values[3];
};

// The tool's sink, called on the host's thread inside the export in hand. It
// must not call the module's exports.
using DecisionSinkFn = void (*)(const DecisionReport* report);

}  // namespace protocol
