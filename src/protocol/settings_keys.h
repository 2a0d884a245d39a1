// The settings file: where it is, its section, and every key in the order the
// module reads them, with its type, its default and the bounds the module keeps
// a value within.
//
// Data only, and nothing of the module: the module reads its settings by this
// table, and fenwatch-replay reads the same file by it to show the settings in
// effect.
#pragma once

#include <cstddef>
#include <cstdint>

namespace protocol {

// Relative to the current folder, with the system's separators.
inline constexpr const char16_t* kSettingsFile = u".\\mod\\mod_fenwatch.ini";
inline constexpr const char16_t* kSettingsSection = u"FenWatch";

// UTF-16 units of a path value, terminator included.
inline constexpr uint32_t kPathCapacity = 260;

enum class SettingType : uint8_t {
  kNumber,    // a 32-bit signed integer
  kPath,      // a text of at most kPathCapacity units, terminator included
  kRaceList,  // race ids (decimal signed 32-bit) separated by commas and/or spaces
  kNameList,  // names separated by commas; spaces around each name are not part of it
};

// The boss lists: at most this many entries per key (later ones are skipped),
// names of at most this many UTF-16 units (longer ones are skipped, never cut),
// and each value read through a buffer of this many units, terminator included
// (a value that fills it loses its last, perhaps cut, entry and all after it).
inline constexpr uint32_t kBossListEntries = 64;
inline constexpr uint32_t kBossNameUnits = 31;
inline constexpr uint32_t kBossListTextUnits = 4096;

struct SettingFact {
  const char16_t* name;
  SettingType type;
  int32_t numberDefault;        // a number's default
  const char16_t* pathDefault;  // a path's default
  int32_t floor;                // a number below this is used as this
  int32_t ceiling;              // a number above this is used as this
  bool quietAtDefault;          // a number left out of the settings shown and of a
                                // capture's settings line while at its default
};

inline constexpr int32_t kNoFloor = INT32_MIN;
inline constexpr int32_t kNoCeiling = INT32_MAX;
inline constexpr bool kQuietAtDefault = true;

// Every key, one row each, in the order the module reads them: the member that
// holds it in the module's settings, the key, then by its kind
//   NUMBER(member, Key, default, floor, ceiling)   a number below the floor is
//                                                  used as the floor, one above
//                                                  the ceiling as the ceiling
//   PATH(member, Key, default)
//   LIST(member, Key, type)                        empty by default
// A NUMBER row may end in kQuietAtDefault: an opt-in switch added later, left
// out of the settings a tool shows and of a capture's settings line while at
// its default, so that those lines stay as they were without it.
// The index of each key (kCheckTelop, ...), the facts below, the module's
// settings and its key table are all made from these rows; so a new key is one
// row here, and what the module does with it.
#define FENWATCH_SETTINGS(NUMBER, PATH, LIST)                                                    \
  NUMBER(checkTelop, CheckTelop, 1, kNoFloor, kNoCeiling)      /* not 0: announcements examined */ \
  NUMBER(checkAppearance, CheckAppearance, 1, kNoFloor, kNoCeiling) /* not 0: confirming the    */ \
                                                              /* own character starts watching */ \
  NUMBER(giantBoss, GiantBoss, 1, kNoFloor, kNoCeiling)        /* not 0: giant bosses count */     \
  NUMBER(questBoss, QuestBoss, 0, kNoFloor, kNoCeiling)        /* not 0: quest bosses count */     \
  NUMBER(message, Message, 1, kNoFloor, kNoCeiling)            /* not 0: notices in the chat */    \
  PATH(logFile, LogFile, u"telop.txt")                         /* announcement log; empty: none */ \
  NUMBER(mark, Mark, 1, kNoFloor, kNoCeiling)                  /* not 0: minimap marks */          \
  /* Each column is a packet injected while the game waits: the ceiling bounds   */              \
  /* the work one received packet can cause, whatever the file says.             */              \
  NUMBER(lightNum, LightNum, 10, kNoFloor, 100)                /* most light columns per boss */   \
  NUMBER(lightInterval, LightInterval, 300, 1, kNoCeiling)     /* distance between columns */      \
  PATH(captureFile, CaptureFile, u"")                          /* capture; empty: none */          \
  /* Bytes a session's capture may grow to. The floor leaves room for a session  */              \
  /* whatever the file says; the ceiling keeps a capture from filling a disk.    */              \
  NUMBER(captureLimit, CaptureLimit, 16 * 1024 * 1024, 64 * 1024, 1024 * 1024 * 1024)           \
  /* Races that count as bosses when they come into view, whatever GiantBoss     */              \
  /* and QuestBoss say; names that count in announcements, at the same gaps as   */              \
  /* the built-in ones. The ignore lists win over the extra lists and the groups.*/              \
  LIST(extraBossRaces, ExtraBossRaces, kRaceList)                                                \
  LIST(extraBossNames, ExtraBossNames, kNameList)                                                \
  LIST(ignoreBossRaces, IgnoreBossRaces, kRaceList)                                              \
  LIST(ignoreBossNames, IgnoreBossNames, kNameList)                                              \
  /* Not 0: each race of monster that comes into view is named once a session  */              \
  /* in a chat line, with whether it counts as a boss.                          */              \
  NUMBER(showRaces, ShowRaces, 0, kNoFloor, kNoCeiling, kQuietAtDefault)                         \
  /* A sound when a boss comes into view, and one when boss news is shown: a     */              \
  /* .wav file, or 1 for the system's notification sound; empty: none.           */              \
  PATH(bossSound, BossSound, u"")                                                                \
  PATH(newsSound, NewsSound, u"")

// The index of each key in kSettingFacts: the order in which they are read.
enum SettingIndex : size_t {
#define FENWATCH_SETTING_INDEX(member, key, ...) k##key,
  FENWATCH_SETTINGS(FENWATCH_SETTING_INDEX, FENWATCH_SETTING_INDEX, FENWATCH_SETTING_INDEX)
#undef FENWATCH_SETTING_INDEX
  kSettingCount,
};

constexpr SettingFact NumberSetting(const char16_t* name, int32_t byDefault,
                                    int32_t floor = kNoFloor, int32_t ceiling = kNoCeiling,
                                    bool quietAtDefault = false) {
  return {name, SettingType::kNumber, byDefault, nullptr, floor, ceiling, quietAtDefault};
}
constexpr SettingFact PathSetting(const char16_t* name, const char16_t* byDefault) {
  return {name, SettingType::kPath, 0, byDefault, kNoFloor, kNoCeiling, false};
}
// Lists are empty by default.
constexpr SettingFact ListSetting(const char16_t* name, SettingType type) {
  return {name, type, 0, u"", kNoFloor, kNoCeiling, false};
}

inline constexpr SettingFact kSettingFacts[] = {
#define FENWATCH_NUMBER_FACT(member, key, byDefault, floor, ceiling, ...) \
  NumberSetting(u"" #key, byDefault, floor, ceiling __VA_OPT__(, __VA_ARGS__)),
#define FENWATCH_PATH_FACT(member, key, byDefault) PathSetting(u"" #key, byDefault),
#define FENWATCH_LIST_FACT(member, key, type) ListSetting(u"" #key, SettingType::type),
    FENWATCH_SETTINGS(FENWATCH_NUMBER_FACT, FENWATCH_PATH_FACT, FENWATCH_LIST_FACT)
#undef FENWATCH_NUMBER_FACT
#undef FENWATCH_PATH_FACT
#undef FENWATCH_LIST_FACT
};
static_assert(sizeof kSettingFacts / sizeof kSettingFacts[0] == kSettingCount,
              "one fact per setting index");

}  // namespace protocol
