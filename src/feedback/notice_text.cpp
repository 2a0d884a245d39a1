// Formatting of notice texts into fixed UTF-16 buffers, shortened rather than
// overrun.
#include <string>

#include "feedback/feedback.h"

#include "codec/codec.h"

namespace feedback {

namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

}  // namespace

// Copies format into out with its first "%s" replaced by the argument, at most capacity-1 units
// plus a terminator; returns the units written.
int FormatNotice(char16_t* out, int capacity, const char16_t* format, const char16_t* argument,
                 uint32_t argumentLength) {
  if (capacity <= 0) return 0;
  const int formatLength = static_cast<int>(std::char_traits<char16_t>::length(format));
  int split = 0;
  while (split + 1 < formatLength && !(format[split] == u'%' && format[split + 1] == u's')) ++split;
  // Without "%s" the whole format is lead text and the argument is ignored.
  const bool hasArgument = split + 1 < formatLength;
  const int leadLength = hasArgument ? split : formatLength;
  const char16_t* trail = hasArgument ? format + split + 2 : format + formatLength;
  const int trailLength = hasArgument ? formatLength - split - 2 : 0;

  const int argLength =
      hasArgument ? static_cast<int>(codec::TextUnits(argument, argumentLength)) : 0;

  // One unit is kept back for the terminator.
  const int room = capacity - 1;
  int written = 0;
  auto append = [&](const char16_t* text, int n) {
    if (n > room - written) {
      n = room - written;
      if (n > 0 && IsHighSurrogate(text[n - 1])) --n;  // keep pairs whole
    }
    for (int i = 0; i < n; ++i) out[written + i] = text[i];
    written += n;
  };
  append(format, leadLength);
  // The argument gives way first, so the fixed words of the notice stay whole.
  const int argRoom = room - written - trailLength;
  // Example: capacity 20, lead 5, trail 6 leaves argRoom 8, so a 12-unit argument keeps 8 units.
  int argUsed = argLength < argRoom ? argLength : (argRoom > 0 ? argRoom : 0);
  // A cut argument drops a trailing high surrogate rather than leaving half a pair.
  if (argUsed < argLength && argUsed > 0 && IsHighSurrogate(argument[argUsed - 1])) --argUsed;
  append(argument, argUsed);
  append(trail, trailLength);
  // written never exceeds room, so the terminator always fits.
  out[written] = 0;
  return written;
}

}  // namespace feedback
