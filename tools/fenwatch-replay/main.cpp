// fenwatch-replay: a test host for the mod_fenwatch module. Loads the module by
// path, reaches it only through its four exports (and SetDecisionSink, through
// which it hears the module's decisions), plays a packet script into its
// hooks and shows, event by event and in order, what the module does: the
// packets it injects, the texts it hands the host's logger, and the bytes it
// writes to its log and to new files in the game folder; as the player sees
// them, as exact bytes (--plain, for the scenario tests), as JSON, and as a
// picture. Run with --help for the format.
//
//   options.cpp    the command line          run.cpp        the run and the callbacks
//   usage.cpp      --help and --version      file_watch.cpp the files the module writes
//   script.cpp     the script format         time_check.cpp --mask-time
//   wire.cpp       packets: encode and read  session.cpp    the module's decisions told
//   injected.cpp   the injected packets      settings_file.cpp  the settings file written
//   output_*.cpp   plain, human, JSON, SVG,  module_loader.cpp  loading by path
//                  and --check               scratch_folder.cpp the game folder of a
//   script_paths.cpp  the LogFile names a                       capture's run
//                  settings line may give
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common.h"
#include "file_watch.h"
#include "module_loader.h"
#include "options.h"
#include "output.h"
#include "run.h"
#include "scratch_folder.h"
#include "script.h"
#include "session.h"
#include "system.h"
#include "text.h"
#include "usage.h"

namespace replay {

namespace {

// Errors go to stderr as one line; with --json as one JSON object. A line may
// quote a script from a stranger: its control characters go out as escapes, so
// it cannot drive the terminal.
class Errors {
 public:
  explicit Errors(bool json) : json_(json) {}

  int Fail(int status, const std::string& message) {
    if (json_) {
      Print("{\"event\":\"error\",\"status\":" + std::to_string(status) +
            ",\"message\":" + JsonString(message) + "}");
    } else {
      Print("fenwatch-replay: " + message);
    }
    return status;
  }

  // A line that is no error, about the game folder of the run (stderr).
  void Note(const std::string& message, const std::string& folder) {
    if (!json_) return Print("fenwatch-replay: " + message);
    Print("{\"event\":\"note\",\"message\":" + JsonString(message) +
          (folder.empty() ? "" : ",\"folder\":" + JsonString(folder)) + "}");
  }

  int Script(const ScriptError& e) {
    if (e.line == 0) return Fail(2, e.message);
    if (json_) {
      Print("{\"event\":\"error\",\"status\":2,\"file\":" + JsonString(e.file) +
            ",\"line\":" + std::to_string(e.line) + ",\"column\":" + std::to_string(e.column) +
            ",\"message\":" + JsonString(e.message) + "}");
    } else {
      Print(e.file + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) +
            ": error: " + e.message);
    }
    return 2;
  }

 private:
  static void Print(const std::string& line) {
    std::fputs((DisplayUtf8(line) + "\n").c_str(), stderr);
    std::fflush(stderr);
  }
  bool json_;
};

// Whether the default output is coloured: --color, else NO_COLOR (any
// non-empty value turns colours off, see no-color.org), else a terminal.
bool WantColor(const std::string& when) {
  if (when == "always") return true;
  if (when == "never") return false;
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && noColor[0] != '\0') return false;
  return StdoutIsTerminal();
}

// The picture's file, created now so that a path that cannot be written stops
// the run before the module is loaded.
bool CheckWritable(const std::string& path, std::string& reason) {
  errno = 0;
  std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  if (!out) {
    reason = errno != 0 ? std::strerror(errno) : "cannot create it";
    return false;
  }
  return true;
}

// The module versions that made the capture beside this tool's (the module it
// is built with has the same), so that a difference can be put down to an
// older or newer module.
std::string VersionsText(const ScriptSummary& summary) {
  const std::string own = kVersion;
  const std::string tool = own.substr(0, own.find('\n'));
  if (summary.captureVersions.empty()) {
    return "the capture names no module version (it has no first line of a capture); this is " +
           tool;
  }
  std::string text = "captured by mod_fenwatch ";
  for (size_t i = 0; i < summary.captureVersions.size(); ++i) {
    if (i > 0) text += i + 1 == summary.captureVersions.size() && !summary.moreVersions ? " and " : ", ";
    text += DisplayUtf8(summary.captureVersions[i]);
  }
  if (summary.moreVersions) text += " and others";
  return text + "; this is " + tool;
}

int Main(int argc, char** argv) {
  PrepareStdout();
  Options options;
  std::string problem;
  const std::vector<std::string> args = Arguments(argc, argv);
  bool json = false;
  for (const std::string& a : args) json = json || a == "--json";
  Errors errors(json);
  if (!ParseOptions(args, options, problem)) return errors.Fail(2, problem);
  if (options.help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(kVersion, stdout);
    return 0;
  }
  const bool check = options.form == Form::kCheck;
  std::vector<Step> steps;
  ScriptError error;
  LoadOptions load;
  load.cutLastLine = check;
  ScriptSummary summary;
  if (!LoadScript(options.script, steps, error, load, &summary)) {
    // A library where the script should be: the arguments are the wrong way round.
    if (IsLibraryFile(options.script)) {
      return errors.Fail(2, options.script + " is a library, not a script: arguments are " +
                                (options.form == Form::kDump ? "--dump SCRIPT" : "MODULE SCRIPT") +
                                " (see --help)");
    }
    return errors.Script(error);
  }
  if (options.form == Form::kDump) return Dump(steps);
  // A check that compares nothing must not pass for one that found no fault.
  if (check && summary.packets == 0) {
    return errors.Fail(2, options.script + " is not a capture: it has no recv or send line");
  }
  if (check && summary.settings == 0 && summary.expectations == 0) {
    return errors.Fail(2, options.script + " is not a capture: it has neither a settings line "
                                           "nor an expect line");
  }
  if (!options.svgPath.empty() && !CheckWritable(options.svgPath, problem)) {
    return errors.Fail(2, "cannot write picture " + options.svgPath + ": " + problem);
  }

  LoadError loadError;
  if (!options.noLogger) {
    const std::string logger =
        options.loggerPath.empty() ? ExecutableFolder() + "/dinput8.dll" : options.loggerPath;
    if (!LoadLogger(logger, RunLogSink(), loadError)) return errors.Fail(3, loadError.message);
  }
  Module module;
  if (!LoadModule(options.module, module, loadError)) return errors.Fail(3, loadError.message);

  // A script with settings lines (every capture) or any --check runs in a
  // new game folder of its own: the settings file it writes and the log the
  // module then writes never touch the caller's folder. Everything named on
  // the command line is loaded or made by now, but the picture, which is
  // written at the end: it keeps the place it was given.
  const bool scratch = summary.settings != 0 || check;
  std::string svgPath = options.svgPath;
  if (scratch && !svgPath.empty()) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(PathFromUtf8(svgPath), ec);
    if (!ec) svgPath = Utf8FromPath(absolute);
  }
  ScratchFolder folder;
  if (scratch && !folder.Enter(steps, problem)) {
    return errors.Fail(2, "cannot make a game folder for this run: " + problem);
  }
  CheckOptions checking;
  checking.script = options.script;
  checking.json = options.checkJson;
  checking.versions = VersionsText(summary);
  if (summary.cutLine != 0) {
    checking.cutNote = options.script + ":" + std::to_string(summary.cutLine) +
                       ": the last line has no line end, so the capture was cut short there: it "
                       "is left out, and the step before it is compared as far as the capture goes";
  }

  SessionStory story;
  std::vector<std::unique_ptr<Output>> outputs;
  switch (options.form) {
    case Form::kPlain:
      outputs.push_back(MakePlainOutput());
      break;
    case Form::kJson:
      outputs.push_back(MakeJsonOutput(story));
      break;
    case Form::kCheck:
      outputs.push_back(MakeCheckOutput(story, checking));
      break;
    case Form::kHuman:
    case Form::kDump: {
      HumanOptions human;
      human.color = WantColor(options.color);
      human.module = options.module;
      human.script = options.script;
      if (scratch) {
        human.newFolderReason =
            "the script's settings lines write its own mod/mod_fenwatch.ini, so the current "
            "folder's settings are not read and its files are not touched";
      }
      outputs.push_back(MakeHumanOutput(human, story));
      break;
    }
  }
  std::vector<std::string> ownPaths;
  if (!svgPath.empty()) {
    const std::string title =
        "fenwatch · " + Utf8FromPath(PathFromUtf8(options.script).filename());
    outputs.push_back(MakeSvgOutput(svgPath, title, story));
    ownPaths.push_back(svgPath);
  }
  FileWatch files(ownPaths);
  RunOptions run;
  run.maskTime = options.maskTime;
  run.fail = [&errors](const std::string& message) { return errors.Fail(2, message); };
  const int status = Run(steps, module, story, files, outputs, run);
  if (!scratch) {
    if (options.keep) {
      errors.Note("--keep: nothing to keep: " + options.script +
                      " has no settings line, so it ran in the current folder", "");
    }
    return status;
  }
  // A run that stopped early (--check at a difference, a settings file that
  // could not be written) never called Terminate: the module still holds its
  // log open, which Windows does not let go. Told that the run is over, it
  // closes it.
  bool removed = folder.Leave(options.keep, problem);
  if (!removed) {
    CallTerminate(module.terminate);
    removed = folder.Remove(problem);
  }
  if (!removed) {
    errors.Note("cannot remove the game folder of this run " + folder.Path() + ": " + problem,
                folder.Path());
  } else if (options.keep) {
    errors.Note("the game folder of this run is kept: " + folder.Path(), folder.Path());
  }
  if (Interrupted()) return InterruptedStatus();
  return status;
}

}  // namespace

}  // namespace replay

int main(int argc, char** argv) { return replay::Main(argc, argv); }
