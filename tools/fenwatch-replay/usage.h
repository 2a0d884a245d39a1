// The text of --help: the options, the script format and the plain output.
#pragma once

namespace replay {

extern const char* const kUsage;
extern const char* const kVersion;  // "fenwatch-replay 1.0.0\n"

}  // namespace replay
