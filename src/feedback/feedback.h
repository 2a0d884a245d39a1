// Client feedback: chat notices and the announcement log, minimap marks and light
// columns. Each injected packet is written into a buffer of the call's own (on
// the stack), handed to the host and gone when the function returns.
#pragma once

#include <cstdint>

#include "codec/codec.h"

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

// Writes the chat packet to `owner` with the sender "<SYSTEM>" and `text` into
// `out` and returns its length: the bytes BuildPacket gives for the two String
// records, `length` counting units as a String record's length does.
int32_t WriteChatPacket(codec::PacketBuffer& out, uint64_t owner, const char16_t* text,
                        uint32_t length);

// ---- Minimap marks -------------------------------------------------------------

void SendMarkAdd(uint64_t id, int32_t region, int32_t x, int32_t y);
void SendMarkRemove(uint64_t id, int32_t region);

// The two mark packets to `owner`, written whole from their fixed layouts: the
// bytes BuildPacket gives for their records.
inline constexpr int kMarkAddBytes = 56;
inline constexpr int kMarkRemoveBytes = 39;
void WriteMarkAdd(uint8_t (&out)[kMarkAddBytes], uint64_t owner, uint64_t id, int32_t region,
                  int32_t x, int32_t y);
void WriteMarkRemove(uint8_t (&out)[kMarkRemoveBytes], uint64_t owner, uint64_t id,
                     int32_t region);

// ---- Light columns -------------------------------------------------------------

// A row of light columns from the player's position towards (x, y): one every
// LightInterval, at most LightNum, none beyond the point; a single column on the
// point itself when it is closer than one interval.
void SendLightColumns(int32_t region, int32_t x, int32_t y);

// One light-column packet: its fixed template written whole, with `region` and
// the coordinates put in; the bytes BuildPacket gives for its records.
inline constexpr int kLightColumnBytes = 37;
void WriteLightColumn(uint8_t (&out)[kLightColumnBytes], int32_t region, float x, float y);

}  // namespace feedback
