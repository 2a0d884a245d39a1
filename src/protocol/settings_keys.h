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
  kNumber,  // a 32-bit signed integer
  kPath,    // a text of at most kPathCapacity units, terminator included
};

struct SettingFact {
  const char16_t* name;
  SettingType type;
  int32_t numberDefault;        // a number's default
  const char16_t* pathDefault;  // a path's default
  int32_t floor;                // a number below this is used as this
  int32_t ceiling;              // a number above this is used as this
};

inline constexpr int32_t kNoFloor = INT32_MIN;
inline constexpr int32_t kNoCeiling = INT32_MAX;

// The index of each key in kSettingFacts: the order in which they are read.
enum SettingIndex : size_t {
  kCheckTelop,
  kCheckAppearance,
  kGiantBoss,
  kQuestBoss,
  kMessage,
  kLogFile,
  kMark,
  kLightNum,
  kLightInterval,
  kCaptureFile,
  kCaptureLimit,
  kSettingCount,
};

constexpr SettingFact NumberSetting(const char16_t* name, int32_t byDefault,
                                    int32_t floor = kNoFloor, int32_t ceiling = kNoCeiling) {
  return {name, SettingType::kNumber, byDefault, nullptr, floor, ceiling};
}
constexpr SettingFact PathSetting(const char16_t* name, const char16_t* byDefault) {
  return {name, SettingType::kPath, 0, byDefault, kNoFloor, kNoCeiling};
}

inline constexpr SettingFact kSettingFacts[] = {
    NumberSetting(u"CheckTelop", 1),       // not 0: server announcements are examined
    NumberSetting(u"CheckAppearance", 1),  // not 0: confirming the own character starts watching
    NumberSetting(u"GiantBoss", 1),        // not 0: giant bosses count
    NumberSetting(u"QuestBoss", 0),        // not 0: quest bosses count
    NumberSetting(u"Message", 1),          // not 0: notices are shown in the chat
    PathSetting(u"LogFile", u"telop.txt"), // announcement log; empty = no log
    NumberSetting(u"Mark", 1),             // not 0: minimap marks are injected
    // Each column is a packet injected while the game waits: the ceiling bounds
    // the work one received packet can cause, whatever the file says.
    NumberSetting(u"LightNum", 10, kNoFloor, 100),  // most light columns per boss
    NumberSetting(u"LightInterval", 300, 1),        // distance between light columns
    PathSetting(u"CaptureFile", u""),               // capture; empty = no capture
    NumberSetting(u"CaptureLimit", 16 * 1024 * 1024),  // bytes the capture may grow to
};
static_assert(sizeof kSettingFacts / sizeof kSettingFacts[0] == kSettingCount,
              "one fact per setting index");

}  // namespace protocol
