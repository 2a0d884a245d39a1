// The game folder of a run that must leave the caller's folder alone: a new,
// empty folder in the system's temporary folder, made the current folder for
// the run (where the module reads mod/mod_fenwatch.ini and writes its log),
// and removed afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "script.h"

namespace replay {

class ScratchFolder {
 public:
  ScratchFolder() = default;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // Leaves and removes the folder if Leave was not called.
  ~ScratchFolder();

  // Makes the folder, makes in it the folders that the LogFile of each
  // `settings` step of `steps` needs (but where the capture says the log
  // could not be opened), and enters it. False with the reason.
  bool Enter(const std::vector<Step>& steps, std::string& reason);

  // Goes back to the folder that was current before Enter and removes the
  // folder with all the run left in it, unless `keep`. False with the reason
  // when it could not be removed (it is then left where Path() says).
  bool Leave(bool keep, std::string& reason);

  // Removes the folder after a Leave that could not: on Windows no file the
  // module still holds open (its log, when the run stopped before Terminate)
  // can be removed until it is closed. False with the reason.
  bool Remove(std::string& reason);

  // The folder's full path, UTF-8.
  const std::string& Path() const { return path_; }

 private:
  std::filesystem::path caller_;  // the current folder before Enter
  std::string path_;
  bool entered_ = false;
};

}  // namespace replay
