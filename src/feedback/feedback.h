// Client feedback: chat notices and the announcement log, minimap marks and light
// columns. Each injected packet is built, handed to the host and released before
// the function returns.
#pragma once

#include <cstdint>

namespace feedback {

// ---- Notices and the announcement log ------------------------------------------

// Whether a notice also goes to the announcement log.
enum class NoticeLog : bool { kChatOnly, kAlsoLogged };

// Shows `text` (`length` units before its terminator) as a chat line from
// "<SYSTEM>" when Message is on. kAlsoLogged first appends a time-stamped line
// with the log tag to the announcement log (when open), and the chat line gets the
// same time as " (hh:mm:ss)".
void PostNotice(const char16_t* text, int32_t length, NoticeLog log);

// Capacity of the buffers the notices are formatted into, terminator included.
inline constexpr int kNoticeCapacity = 64;
inline constexpr int kChatCapacity = 256;

// Writes `format` with its one "%s" replaced by `argument` (up to its first 0 unit
// or `argumentLength` units) into `out` of `capacity` units, NUL-terminated.
// When it does not fit, the argument is shortened so that the rest still fits,
// never between the two halves of a surrogate pair. Returns the units written,
// terminator not counted.
int FormatNotice(char16_t* out, int capacity, const char16_t* format, const char16_t* argument,
                 uint32_t argumentLength);

// ---- Minimap marks -------------------------------------------------------------

void SendMarkAdd(uint64_t id, int32_t region, int32_t x, int32_t y);
void SendMarkRemove(uint64_t id, int32_t region);

// ---- Light columns -------------------------------------------------------------

// A row of light columns from the player's position towards (x, y): one every
// LightInterval, at most LightNum, none beyond the point; a single column on the
// point itself when it is closer than one interval.
void SendLightColumns(int32_t region, int32_t x, int32_t y);

}  // namespace feedback
