// The files the module may write, watched between steps: the log named by the
// settings in effect, and files that appear at the top of the current folder
// while the run goes on. Nothing else is read: files that were there before the
// run are listed by name only, folders are never entered, and the tool's own
// output files (stdout or stderr redirected into the folder, the picture) are
// never reported. A step costs one listing of the top folder and one look at
// each followed file, whatever else the folder holds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common.h"

namespace replay {

class FileWatch {
 public:
  using ChangeFn = std::function<void(FileChange, const std::string& name)>;
  using BytesFn = std::function<void(const std::string& name, std::string_view bytes)>;

  // `ownPaths`: files this run writes itself (the picture), by the path given.
  explicit FileWatch(std::vector<std::string> ownPaths);

  // Notes what the top folder holds before the first step.
  void Start();

  // Follows `path` (UTF-8, relative to the current folder, or absolute; empty:
  // none) as the log from now on: its bytes from its present end are reported.
  // A path that is the tool's own output is not followed.
  void FollowLog(const std::string& path);

  // Treats `path` (as for FollowLog) as the module's capture from now on: its
  // creation and removal are reported, its bytes are not (it records what the
  // run shows already, and is no log).
  void QuietCapture(const std::string& path);

  // Counts `path` (as for FollowLog) among the run's own files from now on.
  void AddOwnPath(const std::string& path) {
    ownPaths_.push_back(path);
    ownCache_.clear();
  }

  // Reports every change since the last call: files created or removed, bytes
  // appended, files rewritten (then all their bytes).
  void Report(const ChangeFn& change, const BytesFn& bytes);

 private:
  struct Followed {
    bool exists = false;
    uint64_t size = 0;
    std::string tail;  // the last bytes seen, to tell an append from a rewrite
  };

  bool IsOwn(const std::string& name);
  // Brings `f` up to date with the file `name`, reporting what changed.
  void Update(const std::string& name, Followed& f, const ChangeFn& change, const BytesFn& bytes);

  std::vector<std::string> ownPaths_;
  std::set<std::string> before_;           // top-level names present at the start
  std::map<std::string, bool> ownCache_;    // name -> is the tool's own output
  std::map<std::string, Followed> followed_;
  std::set<std::string> quiet_;             // names whose bytes are not reported
};

// The path of a LogFile setting as the tool follows and shows it: backslashes
// become slashes (which Windows takes too), so both builds print the same.
std::string LogPathForSystem(const std::string& logFile);

}  // namespace replay
