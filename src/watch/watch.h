// Boss watch: which monsters are bosses, which bosses are tracked, and the
// handlers for entities that come into view or leave it and for server
// announcements about bosses.
#pragma once

#include <cstdint>
#include <vector>

#include "rules/boss_match.h"

namespace watch {

// ---- Boss catalogue ------------------------------------------------------------

// Why `race` counts as a boss or not under the settings in effect.
rules::RaceRuling RuleOnRace(int32_t race);

// The names an announcement is searched for under the settings in effect.
rules::BossNameSources BossNameSources();

// True when `race` is in the player's IgnoreBossRaces: false; else in their
// ExtraBossRaces: true; else when it is a giant-boss race and GiantBoss is on, or
// a quest-boss race and QuestBoss is on. Reads the settings at every call.
bool IsBossRace(int32_t race);

// True when a name of an enabled boss table or of the player's ExtraBossNames,
// and not in their IgnoreBossNames, ends exactly `gap` units before the end of
// `text` (`textLength` units, terminator not counted). Names are tried one by
// one, so a longer name that ends in an ignored one still matches as itself.
// Never reads before the start of the text.
bool MatchBossName(const char16_t* text, int32_t textLength, int32_t gap);

// ---- Choosing by the name in view, and telling races ----------------------------

// A monster's name as its appearance gives it: `units` before its terminator;
// `text` null when the name element is not a String.
struct NameInView {
  const char16_t* text;
  uint32_t units;
};

// True when the name of a monster in view takes part in deciding, or in what
// is told of it: a name list is not empty or ShowRaces is on. False leaves the
// appearance to IsBossRace alone, as without those settings.
bool NamesMatterInView();

// Whether a monster of `race` named `name` in view is a boss. Ignoring wins (the
// race in IgnoreBossRaces or the whole name in IgnoreBossNames); then an extra
// race or whole name in ExtraBossNames makes a boss; then the built-in groups
// decide. With ShowRaces on, a race not yet told this session is told in the
// chat first, with the decision. Calls out to the host: `name` is not read after.
bool IsBossInView(int32_t race, NameInView name);

// Tells `race`, named `name`, in the chat once a session (ShowRaces), as a boss,
// no boss or ignored; once the races told fill their set, says so once and tells
// no more.
enum class RaceShown : uint8_t { kNoBoss = 0, kBoss = 1, kIgnored = 2 };
void TellRaceOnce(int32_t race, NameInView name, RaceShown shown);

// A new session (a settings packet): every race may be told again.
void ForgetRacesShown();

// Tells in the chat the list entries that the last settings reload skipped, once:
// a line for each of the first few, then one line for the rest.
void TellSkippedEntries();

// ---- Tracked boss list ---------------------------------------------------------

// A boss seen coming into view and not yet seen leave.
struct TrackedBoss {
  uint64_t id;                 // its EntityId
  std::vector<char16_t> name;  // its name, terminator included, owned by the entry
  int32_t region;              // region its minimap mark was placed in
};

// The entry with this id, or null. Valid until the next add, remove or clear.
const TrackedBoss* FindTrackedBoss(uint64_t id);

// Replaces the name (a copy of exactly `nameLength` units, terminator counted) and
// region of the entry with this id, keeping its place; or appends a new entry.
void AddOrUpdateTrackedBoss(uint64_t id, const char16_t* name, uint32_t nameLength,
                            int32_t region);
// The same with a name the caller has already copied (terminator included).
void AddOrUpdateTrackedBoss(uint64_t id, std::vector<char16_t>&& name, int32_t region);

// Removes the entry with this id, if any; the others keep their order.
void RemoveTrackedBoss(uint64_t id);

// Removes every entry; sends nothing.
void ClearTrackedBosses();

// The entries in the order they were appended.
const std::vector<TrackedBoss>& TrackedBosses();

// ---- Appearance and disappearance ----------------------------------------------

// The monster range: high half of the EntityId from 0x10F000 to 0x10F0FF.
using rules::IsMonsterId;

// In an appearance packet (0x0000, 0x520C) whose element 0 is not a monster's
// id, the bytes of the name (element 2, a String): such a packet never leads to
// anything, so nothing depends on them. False when there are none such. Reads
// the packet within `length` only and allocates nothing.
bool FindUnusedName(const uint8_t* packet, int32_t length, int32_t& offset, int32_t& size);

void HandleEntityAppear(const uint8_t* packet, int32_t length);          // 0x0000, 0x520C
void HandleEntityDisappear(const uint8_t* packet, int32_t length);       // 0x520D
void HandleEntityBatchDisappear(const uint8_t* packet, int32_t length);  // 0x5335

// One entity leaves: for a tracked boss, the notice for `kind`, the mark removal
// when the kind asks for one, and its removal from the list.
void ReportBossGone(uint8_t kind, uint64_t id);

// ---- Announcements -------------------------------------------------------------

void HandleAnnouncement(const uint8_t* packet, int32_t length);  // 0x526D

}  // namespace watch
