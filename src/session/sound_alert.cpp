// The alert sounds: checked when the settings are read, started without waiting
// when a boss comes into view or boss news is shown.
#include "session/sound_alert.h"

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "capture/capture.h"
#include "platform/platform.h"
#include "protocol/notices.h"
#include "session/decision_report.h"
#include "session/host_link.h"

namespace session {

namespace {

// One sound setting: its member and its message for the host's logger.
struct SoundKey {
  PathBuffer Settings::*path;
  const char* unplayable;
};
constexpr SoundKey kSoundKeys[] = {
    {&Settings::bossSound, protocol::kBossSoundUnplayable},
    {&Settings::newsSound, protocol::kNewsSoundUnplayable},
};

enum class SoundState : uint8_t { kNone, kFile, kSystem };

struct AlertState {
  SoundState state[std::size(kSoundKeys)];
  // The value last said to be unplayable, so that a file is said once, not at
  // every settings packet; empty when none is owed silence.
  PathBuffer said[std::size(kSoundKeys)];
};
AlertState g_alerts{};

bool IsSystemSound(const PathBuffer& value) {
  return std::u16string_view(value) == protocol::kSystemSoundValue;
}

// A regular file that starts as a WAVE file does ("RIFF", a size, "WAVE"). A
// value that fills its buffer may have been cut short and names another file.
bool PlayableFile(const PathBuffer& path) {
  if (std::char_traits<char16_t>::length(path) >= kPathCapacity - 1) return false;
  char head[12];
  if (platform::ReadFileAt(path, 0, head, sizeof head) != static_cast<int>(sizeof head)) {
    return false;
  }
  return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

// The name a tool and the capture show for a sound: the file's last name (the
// folders may name the player), or "1".
std::u16string_view ShownName(const char16_t* value) {
  const std::u16string_view path(value);
  const size_t cut = path.find_last_of(u"\\/:");
  return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

void PrepareAlertSounds(const Settings& values) {
  const char* owed[std::size(kSoundKeys)] = {};
  bool any = false;
  for (size_t i = 0; i < std::size(kSoundKeys); ++i) {
    const PathBuffer& value = values.*kSoundKeys[i].path;
    PathBuffer& said = g_alerts.said[i];
    SoundState& state = g_alerts.state[i];
    if (value[0] == 0) {
      state = SoundState::kNone;
    } else if (IsSystemSound(value)) {
      state = SoundState::kSystem;
    } else {
      state = PlayableFile(value) ? SoundState::kFile : SoundState::kNone;
      if (state == SoundState::kNone && std::u16string_view(said) != value) {
        owed[i] = kSoundKeys[i].unplayable;
        std::char_traits<char16_t>::copy(said, value, std::char_traits<char16_t>::length(value) + 1);
      }
    }
    if (state != SoundState::kNone) said[0] = 0;
    any = any || state != SoundState::kNone;
  }
  if (any && !platform::LoadSoundService()) {
    for (SoundState& state : g_alerts.state) state = SoundState::kNone;
  }
  // The messages are constants: nothing of the module's state is held while the
  // host, which may call the module again, has them.
  for (const char* text : owed) {
    if (text != nullptr) WriteHostLog(text);
  }
}

void PlayAlertSound(AlertSound which) {
  const size_t i = static_cast<size_t>(which);
  const SoundState state = g_alerts.state[i];
  if (state == SoundState::kNone) return;
  // A copy: the capture may hand a message to the host, which may reload the
  // settings from inside.
  PathBuffer path;
  const PathBuffer& value = CurrentSettings().*kSoundKeys[i].path;
  std::char_traits<char16_t>::copy(path, value, kPathCapacity);
  path[kPathCapacity - 1] = 0;
  const std::u16string_view shown = ShownName(path);
  ReportDecision(protocol::Reason::kSoundPlayed, static_cast<int64_t>(i), 0, 0, shown.data(),
                 static_cast<uint32_t>(shown.size()));
  if (capture::CaptureStepOpen()) capture::RecordSound(shown);
  platform::PlaySoundAsync(state == SoundState::kSystem ? nullptr : path);
}

void ResetAlertSounds() { g_alerts = AlertState{}; }

}  // namespace session
