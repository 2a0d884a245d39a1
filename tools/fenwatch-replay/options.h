// The command line of fenwatch-replay (see --help).
#pragma once

#include <string>
#include <vector>

namespace replay {

enum class Form { kHuman, kPlain, kJson, kDump, kCheck };

struct Options {
  Form form = Form::kHuman;
  bool help = false;
  bool version = false;
  bool maskTime = false;
  bool noLogger = false;
  bool keep = false;  // keep the game folder made for a capture, and say where
  bool checkJson = false;  // --check --json: the check's outcome as one JSON object
  std::string loggerPath;  // empty: dinput8.dll beside the tool
  std::string svgPath;     // empty: no picture
  std::string color = "auto";
  std::string module;  // empty with --dump
  std::string script;
};

// Parses `args` (argv[0] first). False with a one-line reason in `error` (the
// exit status is then 2).
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

}  // namespace replay
