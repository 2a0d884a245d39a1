// The settings, read from the settings file at every settings packet, and the
// announcement log that they name.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "platform/platform.h"
#include "protocol/notices.h"
#include "protocol/settings_keys.h"
#include "rules/boss_lists.h"

namespace session {

inline constexpr uint32_t kPathCapacity = protocol::kPathCapacity;  // terminator included

using PathBuffer = char16_t[kPathCapacity];

using rules::BossNameList;
using rules::BossRaceList;
using rules::FormatBossNames;
using rules::FormatBossRaces;
using rules::IsListedName;
using rules::ListedName;
using rules::LookUpRace;
using rules::RaceVerdict;
using rules::RaceVerdictTable;

// The member type of a list of each type.
template <protocol::SettingType> struct ListOf;
template <> struct ListOf<protocol::SettingType::kRaceList> { using Type = BossRaceList; };
template <> struct ListOf<protocol::SettingType::kNameList> { using Type = BossNameList; };

// Values from the settings file, one member per key row (protocol/settings_keys.h)
// in the order of the rows; all 0 until the first reload, so every feature starts
// off. Once read, every number is within its row's floor and ceiling.
struct Settings {
#define FENWATCH_NUMBER_MEMBER(member, ...) int32_t member;
#define FENWATCH_PATH_MEMBER(member, ...) PathBuffer member;
#define FENWATCH_LIST_MEMBER(member, key, type) ListOf<protocol::SettingType::type>::Type member;
  FENWATCH_SETTINGS(FENWATCH_NUMBER_MEMBER, FENWATCH_PATH_MEMBER, FENWATCH_LIST_MEMBER)
#undef FENWATCH_NUMBER_MEMBER
#undef FENWATCH_PATH_MEMBER
#undef FENWATCH_LIST_MEMBER
};

// One key of the settings file: a number, a path or a boss list, with its
// default (lists are empty by default) and a number's bounds. Exactly one of the
// members is set.
struct SettingKey {
  const char16_t* name;
  int32_t Settings::*number;     // a number
  int32_t numberDefault;
  PathBuffer Settings::*path;    // a path
  const char16_t* pathDefault;
  BossRaceList Settings::*races; // a list of race ids
  BossNameList Settings::*names; // a list of names
  int32_t floor;                 // a number below this is used as this
  int32_t ceiling;               // a number above this is used as this
};

constexpr SettingKey NumberKey(protocol::SettingIndex index, int32_t Settings::*number) {
  const protocol::SettingFact& fact = protocol::kSettingFacts[index];
  return {fact.name, number, fact.numberDefault, nullptr, nullptr, nullptr, nullptr,
          fact.floor, fact.ceiling};
}
constexpr SettingKey PathKey(protocol::SettingIndex index, PathBuffer Settings::*path) {
  const protocol::SettingFact& fact = protocol::kSettingFacts[index];
  return {fact.name, nullptr, 0, path, fact.pathDefault, nullptr, nullptr, fact.floor, fact.ceiling};
}
constexpr SettingKey ListKey(protocol::SettingIndex index, BossRaceList Settings::*races) {
  const protocol::SettingFact& fact = protocol::kSettingFacts[index];
  return {fact.name, nullptr, 0, nullptr, nullptr, races, nullptr, fact.floor, fact.ceiling};
}
constexpr SettingKey ListKey(protocol::SettingIndex index, BossNameList Settings::*names) {
  const protocol::SettingFact& fact = protocol::kSettingFacts[index];
  return {fact.name, nullptr, 0, nullptr, nullptr, nullptr, names, fact.floor, fact.ceiling};
}

// Every key, in the order it is read, made from the same rows as Settings.
inline constexpr SettingKey kSettingKeys[] = {
#define FENWATCH_NUMBER_KEY(member, key, ...) NumberKey(protocol::k##key, &Settings::member),
#define FENWATCH_PATH_KEY(member, key, ...) PathKey(protocol::k##key, &Settings::member),
#define FENWATCH_LIST_KEY(member, key, ...) ListKey(protocol::k##key, &Settings::member),
    FENWATCH_SETTINGS(FENWATCH_NUMBER_KEY, FENWATCH_PATH_KEY, FENWATCH_LIST_KEY)
#undef FENWATCH_NUMBER_KEY
#undef FENWATCH_PATH_KEY
#undef FENWATCH_LIST_KEY
};
static_assert(std::size(kSettingKeys) == protocol::kSettingCount, "every key is read");
inline constexpr const char16_t* kSettingsSection = protocol::kSettingsSection;
inline constexpr const char16_t* kSettingsFile = protocol::kSettingsFile;

const Settings& CurrentSettings();

// The list entries skipped at the last reload that the chat tells: the first
// kSkipsTold of them (repeats and blank names change nothing and are left out),
// each with its key, why, and the start of its text with every control
// character and half surrogate pair shown as U+FFFD, and how many more.
inline constexpr uint32_t kSkipTextUnits = 24;  // of an entry's text kept
struct SkipToTell {
  size_t key;                        // a protocol::SettingIndex
  rules::EntrySkip why;
  uint32_t units;                    // of `text` in use
  bool cut;                          // the entry is longer than `text`
  char16_t text[kSkipTextUnits];
};
struct SkipsToTell {
  uint32_t count;                    // of `told` in use
  SkipToTell told[protocol::kSkipsTold];
  uint32_t more;                     // skipped beyond those
  uint32_t total;                    // every skip the chat tells, at this reload
};

// The text of list key `key` as the file holds it when the last reload skipped
// an entry of it that the chat tells; else empty (the list as taken says it all).
std::u16string_view ListAsWritten(size_t key);

// Copies out the skips of the last reload and forgets them, so that each reload's
// are told once; false when there are none to tell.
bool TakeSkipsToTell(SkipsToTell& out);

// Light columns, and so position tracking, run: CheckAppearance not 0 and
// LightNum above 0 at the last reload.
bool LightsEnabled();

// The two race lists merged, as of the last reload: empty until then.
const RaceVerdictTable& BossRaceVerdicts();

// The two name lists indexed, as of the last reload: empty until then.
const rules::NameVerdictTable& BossNameVerdicts();

// The open announcement log, or null.
platform::LogStream* AnnouncementLog();

// Rereads every key, derives LightsEnabled, keeps every number within its row's
// floor and ceiling (LightInterval at least 1, LightNum at most 100, ...), then
// closes and reopens the announcement log and the capture. A log or capture that cannot be opened (a value that fills its
// buffer included, a capture that is the log) is reported through the host's
// logger at each reload that fails. `packet`, the settings packet that asked for
// the reload, is recorded in the new capture after its header, with those
// reports under it.
void ReloadSettings(const uint8_t* packet = nullptr, int32_t length = 0);

// Closes the announcement log if open. Returns the close result, or 0.
int CloseAnnouncementLog();

// Back to the load-time state: every value 0, the log closed.
void ResetSettings();

}  // namespace session
