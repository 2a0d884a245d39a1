// A run's own game folder: made, filled with the folders the logs need,
// entered, and on the way out left and removed.
#include "scratch_folder.h"

#include <system_error>

#include "common.h"
#include "system.h"

namespace replay {

namespace fs = std::filesystem;

ScratchFolder::~ScratchFolder() {
  std::string ignored;
  if (entered_) Leave(false, ignored);
}

bool ScratchFolder::Enter(const std::vector<Step>& steps, std::string& reason) {
  std::error_code ec;
  caller_ = fs::current_path(ec);
  if (ec) {
    reason = "cannot tell the current folder: " + ec.message();
    return false;
  }
  if (!MakeScratchFolder(path_, reason)) return false;
  entered_ = true;
  const fs::path root = PathFromUtf8(path_);
  // The names were checked to stay inside (a relative name, no .. step).
  for (const Step& step : steps) {
    if (step.kind != StepKind::kSettings || step.logFolder.empty()) continue;
    fs::create_directories(root / PathFromUtf8(step.logFolder), ec);
    if (ec) {
      reason = "cannot make the folder " + step.logFolder + " of its log in " + path_ + ": " +
               ec.message();
      return false;
    }
  }
  fs::current_path(root, ec);
  if (ec) {
    reason = "cannot enter " + path_ + ": " + ec.message();
    return false;
  }
  return true;
}

bool ScratchFolder::Leave(bool keep, std::string& reason) {
  if (!entered_) return true;
  entered_ = false;
  std::error_code ec;
  // Back first: Windows removes no folder that is some process's current one.
  fs::current_path(caller_, ec);
  if (keep) return true;
  fs::remove_all(PathFromUtf8(path_), ec);
  if (ec) {
    reason = ec.message();
    return false;
  }
  return true;
}

}  // namespace replay
