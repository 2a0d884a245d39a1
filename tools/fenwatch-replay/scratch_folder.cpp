// A run's own game folder: made, filled with the folders the logs need,
// entered, and on the way out left and removed.
#include "scratch_folder.h"

#include <system_error>

#include "common.h"
#include "system.h"

namespace replay {

namespace fs = std::filesystem;

namespace {

// False when the capture says that the module could not open the log of the
// settings step `at`: the packet after it (the one that reads the
// settings) gave the host's logger a text, which the module does only when
// its log cannot be opened. Where the capture was made its folder was
// missing, so it is not made here either.
bool LogOpenedWhenCaptured(const std::vector<Step>& steps, size_t at) {
  for (size_t i = at + 1; i < steps.size(); ++i) {
    if (steps[i].kind != StepKind::kPacket) continue;
    for (const Expectation& x : steps[i].expected) {
      if (x.kind == EffectKind::kHostLog) return false;
    }
    return true;
  }
  return true;
}

}  // namespace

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
  // An interrupt from now on stops the run between steps, so that the folder
  // is removed on the way out, as at any other end.
  CatchInterrupts();
  if (!MakeScratchFolder(path_, reason)) return false;
  entered_ = true;
  const fs::path root = PathFromUtf8(path_);
  // The names were checked to stay inside (a relative name, no .. step). A
  // folder that cannot be made is left out: the module then cannot open its
  // log, as where the folder is missing.
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind != StepKind::kSettings || steps[i].logFolder.empty()) continue;
    if (!LogOpenedWhenCaptured(steps, i)) continue;
    std::error_code ignored;
    fs::create_directories(root / PathFromUtf8(steps[i].logFolder), ignored);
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
  return keep || Remove(reason);
}

bool ScratchFolder::Remove(std::string& reason) {
  std::error_code ec;
  fs::remove_all(PathFromUtf8(path_), ec);
  if (ec) {
    reason = ec.message();
    return false;
  }
  return true;
}

}  // namespace replay
