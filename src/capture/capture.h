// The capture: a file in the game folder into which the module writes every
// packet it acts on and, under each, what it did because of it (the packets it
// injected, the lines it logged), as a replay script that fenwatch-replay plays
// back and checks. Off unless the settings name a file.
//
// What counts as a packet acted on is decided by routing; the effects are
// reported by the host link (injected packets, the host logger) and by the
// announcement log. A capture never grows past its limit, nothing in it reads a
// packet past its given length, and one capture file is written by one process
// at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "protocol/decisions.h"
#include "protocol/settings_keys.h"

namespace capture {

// CaptureLimit below the floor counts as the floor, above the ceiling as the
// ceiling: a capture always has room for a session, and never fills a disk.
inline constexpr int32_t kCaptureLimitFloor = protocol::kSettingFacts[protocol::kCaptureLimit].floor;
inline constexpr int32_t kCaptureLimitCeiling =
    protocol::kSettingFacts[protocol::kCaptureLimit].ceiling;
// The last line goes in this room at the end of the limit.
inline constexpr int32_t kCaptureLimitRoom = 256;
// Until the first settings packet, the packets acted on are kept in memory, at
// most this many and this many bytes in all, the oldest dropped first.
inline constexpr int kEarlyPacketsKept = 64;
inline constexpr int32_t kEarlyBytesKept = 64 * 1024;

// The CaptureLimit to use for the number the settings reader gave (`read`, which
// wraps past 2^31) and the value's text: a value of 2^31 or more, which wraps to
// a negative number or below the floor, is above the ceiling and counts as the
// ceiling; otherwise the floor and the ceiling apply.
int32_t ClampCaptureLimit(int32_t read, std::u16string_view text);

enum class Direction : uint8_t { kReceived, kSent };

// Bytes of a packet that are written as '*' in the capture (its zero bytes
// kept): a text that nothing the module does depends on, such as another
// player's name. Empty when `size` is 0.
struct MaskedBytes {
  int32_t offset;  // from the start of the packet
  int32_t size;    // bytes from there, all inside the packet
};

// A String of a packet that the comment above it shows as text (a monster's
// name, an announcement's text): the bytes of its UTF-8 payload, all inside the
// packet. Nothing is shown when `size` is 0.
struct ShownText {
  int32_t offset;  // from the start of the packet
  int32_t size;
};

// Where the capture's own messages go (its limit reached, a failed write): the
// host's logger. Each is handed over as the last thing a capture function does,
// so the host may call the module again from inside. Null: nowhere.
using NoticeSink = void (*)(const char* text);
void SetNoticeSink(NoticeSink sink);

// True while the packets acted on are recorded: the capture is open and below
// its limit, or the first settings packet has not come yet. Routing asks this
// once per routed packet.
bool CaptureRecording();

// One recorded packet (before the first settings packet, kept when made); while
// it lives, the decisions and effects reported below are recorded under it. A
// null packet records nothing. `about`, a few words in UTF-8, goes on the
// comment line above the packet, followed by `shown` as text and what the module
// decided; `masked` is written as '*'. The comment and the packet are written
// together at the step's first effect or at its end, whichever comes first, so
// that the comment can say what was decided, and every effect is written before
// it reaches the host. A packet that cannot be recorded leaves a gap line in its
// place.
class CapturedStep {
 public:
  CapturedStep(Direction direction, const uint8_t* packet, int32_t length,
               const char* about = nullptr, MaskedBytes masked = {},
               ShownText shown = {}) noexcept;
  ~CapturedStep();
  CapturedStep(const CapturedStep&) = delete;
  CapturedStep& operator=(const CapturedStep&) = delete;

 private:
  bool open_;
};

// True inside a step of an open capture: the effects below are recorded.
bool CaptureStepOpen();

// True while a session's capture file is open.
bool CaptureOpen();

// What the module decided about the packet of the step in hand, from its own
// reports, for the step's comment (a race, and whether the monster or the news
// counts as a boss, and why). Reports outside a step, or after the step's first
// effect, change nothing.
void RecordDecision(const protocol::DecisionReport& report) noexcept;

// The effects of the step in hand, in the order the module produced them.
void RecordInjected(const uint8_t* packet, int32_t length) noexcept;
// An announcement-log line as written in the ANSI code page, in its pieces,
// without its line end.
void RecordLogLine(std::string_view stamp, std::string_view tag, std::string_view text) noexcept;
// A text handed to the host's logger, in the ANSI code page.
void RecordHostLog(const char* text) noexcept;

// A text as a script string: UTF-8 in quotes, with the script's escapes, so that
// one line stays one line.
void AppendQuoted(std::string& out, std::u16string_view text);

// What a session's capture is: the file, its limit, the announcement log it must
// not write (its path from the settings, and the open file), and the settings
// line of its header (without its line end).
struct SessionPlan {
  const char16_t* path = u"";        // empty: no capture
  bool pathFillsBuffer = false;      // the path may have been cut short: refused
  int32_t limit = kCaptureLimitFloor;
  const char16_t* logFile = u"";
  platform::LogStream* log = nullptr;
  std::string settingsLine;
};

enum class SessionStart : uint8_t {
  kOff,      // no capture set
  kOpened,
  kRefused,  // cannot be opened, or a file the capture must not write
  kHeld,     // another process records into it
};

// Called by the settings reload: closes the capture, then opens the one that
// `plan` names and writes the session's header, the settings and, at the first
// reload, the packets kept so far. The kept packets are freed in any case.
// Refused: the announcement log (by name, or as the same file under another
// name) or the settings file, a capture whose earlier sessions would be moved
// onto the log, and a file that is not empty and does not start with a capture's
// first line (a file of the player's). A file that holds more than half the
// limit is first moved to "<name>.old", replacing an older one only when that
// is a capture too and held by nobody, so that each session has at least half
// the limit and the two files never hold more than twice the limit.
SessionStart StartCaptureSession(const SessionPlan& plan);

// Closes the capture if open (Terminate, unloading).
void CloseCapture();

// Back to the load-time state: closed, keeping packets for the first session.
void ResetCapture();

}  // namespace capture
