// One run: the module's exports called step by step, with the host's callbacks
// (InjectMessage and the logger's sink) reporting what the module does to the
// outputs, the files it writes watched between steps, and its times checked.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_watch.h"
#include "module_loader.h"
#include "output.h"
#include "script.h"
#include "session.h"

namespace replay {

struct RunOptions {
  bool maskTime = false;
  // Reports an error that ends the run (a settings file that cannot be
  // written) and returns the exit status.
  std::function<int(const std::string&)> fail;
};

// The sink handed to the logger library; valid for the whole process.
LogSinkFn RunLogSink();

// Plays `steps` into `module`; returns the exit status (0 all well, 1
// misbehaviour or an output that found the run failing, 2 an output or the
// settings file could not be written, 4 the module's account of its decisions
// contradicted by what it did).
int Run(const std::vector<Step>& steps, const Module& module, SessionStory& story,
        FileWatch& files, std::vector<std::unique_ptr<Output>>& outputs,
        const RunOptions& options);

// --dump: the script's packets as the tool encodes them, and read back.
int Dump(const std::vector<Step>& steps);

}  // namespace replay
