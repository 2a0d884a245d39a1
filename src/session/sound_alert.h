// The sounds a player may ask for: one when a boss comes into view (BossSound),
// one when boss news is shown (NewsSound). Each is a WAVE file or "1", the
// system's notification sound; empty: none, and nothing is loaded for it.
#pragma once

#include <cstdint>

#include "session/settings.h"

namespace session {

enum class AlertSound : uint8_t { kBoss, kNews };

// Called by the settings reload once the values are read: finds which sounds
// can be played, and loads the system's sound service when one can. A file that
// is missing or no WAVE file is said once through the host's logger (again only
// after the setting named another file, or the file could be played meanwhile),
// and nothing is played for it. Calls out to the host last.
void PrepareAlertSounds(const Settings& values);

// Starts the sound for `which`, if one is set and playable, without waiting for
// it; a tool hears of it, and the capture records it.
void PlayAlertSound(AlertSound which);

// Back to the load-time state: no sound.
void ResetAlertSounds();

}  // namespace session
