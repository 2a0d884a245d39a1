// Which announcements tell of a boss that fled.
#include "rules/boss_match.h"

namespace rules {

bool IsFledText(const char16_t* text, int32_t textLength) {
  return textLength >= protocol::kFledStartLength &&
         std::memcmp(text, protocol::kFledStart,
                     protocol::kFledStartLength * sizeof(char16_t)) == 0;
}

}  // namespace rules
