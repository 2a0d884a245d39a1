// The ways fenwatch-replay shows a run. The run reports each event, in order,
// to every output it has: one text output on stdout (plain, human or JSON) and
// at most one picture (SVG).
//
//   plain  every event exactly, bytes in hex: what the scenario tests compare
//   human  the session as the player sees it: chat lines, marks, light columns,
//          log lines, each under the script line that caused it
//   json   one JSON object per event
//   svg    a map of the session: the player's path, the bosses' marks, the
//          rows of light columns, and the chat lines
//   check  (--check) only whether each step does what a capture's `expect`
//          lines say: the first difference, or one summary line
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common.h"
#include "script.h"
#include "session.h"
#include "wire.h"

namespace replay {

// A packet the module injected. With --mask-time, the times in a chat text are
// already replaced in `packet` and their bytes listed in `masked`.
struct Injection {
  const WirePacket& packet;
  const uint8_t* bytes;
  size_t size;
  const std::vector<bool>& masked;
};

class Output {
 public:
  virtual ~Output() = default;

  // Every call but Finish belongs to `step`, the step being run.
  virtual void Echo(const Step& step) = 0;
  virtual void Initialize(const Step& step, bool nullInject, int32_t result) = 0;
  virtual void Terminate(const Step& step, int32_t result) = 0;
  // A packet about to be given to a hook; `note` is what it says to a person.
  virtual void Packet(const Step& step, const PacketNote& note) = 0;
  virtual void Inject(const Step& step, const Injection& injection) = 0;
  // A WriteLog text, code page 932 bytes.
  virtual void WriteLog(const Step& step, std::string_view text) = 0;
  // A sound the module started: its file's name, or "1" for the system's sound.
  virtual void Sound(const Step& step, const std::string& name) = 0;
  virtual void File(const Step& step, FileChange change, const std::string& name) = 0;
  // Bytes appended to a file: one line with its "\r\n", code page 932; with
  // --mask-time its stamp is already replaced.
  virtual void FileLine(const Step& step, const std::string& name, std::string_view line) = 0;
  // Misbehaviour of the module: the run then fails.
  virtual void Problem(const Step& step, const std::string& what) = 0;
  // After everything of `step`; `note` is what its packet said (empty for
  // other steps).
  virtual void StepEnd(const Step& step, const PacketNote& note) {
    (void)step;
    (void)note;
  }
  // True for an output that shows the module's decisions on a step's own line:
  // it is given the step's events once the step is done, after that line.
  // Others are given each event as it happens, the packet's line first.
  virtual bool TellsDecisions() const { return false; }
  // True once the output has found that the run fails and should stop: the
  // run then ends after the step in hand, with exit status 1 (--check at the
  // first difference from the capture).
  virtual bool Failed() const { return false; }
  // After the last step. False, with the reason on stderr, when the output
  // could not be written.
  virtual bool Finish(int failures) {
    (void)failures;
    return true;
  }
};

struct HumanOptions {
  bool color = false;
  std::string module;  // shown in the heading
  std::string script;
  // Why the run happens in a new game folder, said under the heading; empty
  // when it runs in the current folder.
  std::string newFolderReason;
};

std::unique_ptr<Output> MakePlainOutput();
std::unique_ptr<Output> MakeHumanOutput(const HumanOptions& options, const SessionStory& story);
std::unique_ptr<Output> MakeJsonOutput(const SessionStory& story);
// --check: compares each step with its `expect` lines.
struct CheckOptions {
  std::string script;    // names the script for the steps it does not have
                         // (the implicit Initialize, Terminate)
  bool json = false;     // one JSON object at the end instead of lines
  std::string versions;  // the capture's module versions beside the tool's
  std::string cutNote;   // why the capture's last line is left out; empty if it is not
};
std::unique_ptr<Output> MakeCheckOutput(const SessionStory& story, const CheckOptions& options);
// Draws into `path` at Finish; `title` goes on top of the picture.
std::unique_ptr<Output> MakeSvgOutput(const std::string& path, const std::string& title,
                                      const SessionStory& story);

// Writes one line to stdout and flushes it. Trailing spaces are dropped (every
// text in a plain line is quoted), so an expected-output file survives editors
// that trim lines.
void EmitLine(const std::string& line);

}  // namespace replay
