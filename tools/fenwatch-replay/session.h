// The session as a person follows it: what each packet of the script says, read
// with the tool's own wire reader, and what the module decided about it and why,
// as the module itself reports it (SetDecisionSink): every decision told by one
// table from reason to text, the settings it read, who the player is, where the
// player stands and which boss goes by which name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "protocol/decisions.h"
#include "script.h"
#include "wire.h"

namespace replay {

// One report of the module, copied out of its call.
struct Decision {
  protocol::Reason reason = protocol::Reason::kReasonCount;
  int64_t values[3] = {0, 0, 0};
  std::u16string texts[2];
  size_t effectsBefore = 0;  // effects of the step that came before the report
};

// One setting as the module read it and uses it.
struct ShownSetting {
  std::string name;
  bool isText = false;   // a path or a list
  bool isList = false;   // a list of races or names
  bool isSound = false;  // BossSound or NewsSound
  std::string text;      // UTF-8
  int32_t number = 0;    // as used
  bool kept = false;     // a number kept within its bounds
  int32_t written = 0;   // kept: as read from the file
  bool quiet = false;    // an opt-in switch at its default: not shown
};

struct PacketNote {
  std::string about;  // what the packet says, by the tool's reader; may be empty
  // What the module decided, told for a person; empty when it reported nothing.
  std::string told;
  bool stopped = false;       // the module said it goes no further with (part of) it
  bool moved = false;         // the module put the player somewhere
  bool settingsRead = false;  // a settings packet: `settings` were read
  bool fileFound = false;     // ... from a file that is there
  std::vector<ShownSetting> settings;
  std::vector<Decision> decisions;
  size_t effects = 0;  // chat lines, marks, columns, WriteLog texts and log lines of the step
};

// The text of a reason for a person, with its values filled in; `names` gives
// the names of ids the module has told.
std::string TellDecision(const Decision& d, const std::map<uint64_t, std::string>& names);

// The reason's name for other tools ("not_watching"), and whether it ends the
// handling of the packet (or of one entity of a batch) with nothing shown.
const char* ReasonName(protocol::Reason reason);
bool ReasonStops(protocol::Reason reason);

class SessionStory {
 public:
  // The module has the export: it reports its decisions.
  void SetModuleReports(bool reports) { moduleReports_ = reports; }
  bool ModuleReports() const { return moduleReports_; }

  // A report of the module, while the step in hand runs.
  void Hear(const Decision& d);

  // The step in hand is done: its note, from what the packet says and what the
  // module reported meanwhile.
  PacketNote Tell(const Step& step);

  bool HasPosition() const { return hasPosition_; }
  int32_t X() const { return x_; }
  int32_t Y() const { return y_; }

  // The name an entity had when the module last told of it, or "".
  std::string NameOf(uint64_t id) const;

  // The log the settings name, as the module last read it (UTF-8, as the
  // file watch names it); AssumeLogFile sets it for a module that does not say.
  const std::string& LogFile() const { return logFile_; }
  void AssumeLogFile(const std::string& path) { logFile_ = path; }

 private:
  bool moduleReports_ = false;
  std::vector<Decision> heard_;  // of the step in hand
  bool settingsRead_ = false;    // a settings packet has been played
  bool saidNoAccount_ = false;   // a module without reports: said so
  std::string watchOff_ = "no 0x4E23 has confirmed your character yet";  // why watching is off
  bool hasPosition_ = false;
  int32_t x_ = 0, y_ = 0;
  std::map<uint64_t, std::string> names_;
  std::string logFile_;
};

}  // namespace replay
