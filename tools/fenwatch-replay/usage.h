// The text of --help: the options, the script format and the plain output.
#pragma once

#include <string>

namespace replay {

std::string Usage();
extern const char* const kVersion;  // "fenwatch-replay 1.0.0\n"

}  // namespace replay
