// libFuzzer target for fenwatch-replay's script reader: its loader and parser
// (tools/fenwatch-replay/script*.cpp) read scripts cut from the input, whose
// `include` lines are resolved in a sandbox of files held in memory, under the
// limits a run has (smaller ones, so that an input stays quick).
//
// Input: files separated by the line "%%": the first is sandbox/main.txt, the
// next ones sandbox/a.txt, b.txt, c.txt and d.txt. Any other path an include
// names is missing. The input's length, odd or even, says whether the loader
// takes main.txt for a capture under --check (a last line without its line end
// is left out).
//
// A script the loader accepts is then played as far as the file system goes:
// the run's game folder is made as the tool makes it (ScratchFolder), each
// `settings` line's file is written there as the tool writes it, read back as
// the tool reads it, and the log it names is opened for appending there, as
// the Linux module opens it. The target aborts when the settings file names a
// capture, when the log's name leaves the folder by any step (either
// separator) or the file opened lies outside it, or when the folder is left
// behind.
//
// The target changes its working directory while it runs: give it absolute
// corpus and -artifact_prefix paths.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "protocol/settings_keys.h"
#include "scratch_folder.h"
#include "script.h"
#include "settings_file.h"

namespace {

namespace fs = std::filesystem;

// The sandbox: path as the loader names it -> bytes.
std::map<std::string, std::string> g_files;

void Require(bool condition, const std::string& what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_replay_script: %s\n", what.c_str());
  std::abort();
}

bool ReadSandbox(const std::string& path, size_t maxBytes, std::string& out, std::string& reason) {
  const auto found = g_files.find(path);
  if (found == g_files.end()) {
    reason = "not in the sandbox";
    return false;
  }
  if (found->second.size() > maxBytes) {
    reason = "larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  out = found->second;
  return true;
}

// True when `name` never climbs above the folder it is taken in, whichever
// separator a system reads, and does not start at a root or a drive.
bool StaysInside(std::string_view name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
  if (name.find(':') != std::string_view::npos) return false;
  int depth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && name[end] != '/' && name[end] != '\\') ++end;
    const std::string_view step = name.substr(start, end - start);
    if (step == "..") --depth;
    else if (!step.empty() && step != ".") ++depth;
    if (depth < 0) return false;
    start = end + 1;
  }
  return true;
}

// Opens the log `name` for appending in the current folder as the Linux
// module does (backslashes read as slashes, no waiting on a pipe), and checks
// where the file opened lies.
void CheckLogLandsInside(std::string name, const std::string& folder) {
  Require(StaysInside(name), "a LogFile that leaves the game folder: " + name);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.empty()) return;
  const int fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return;  // no such folder, a folder of that name, too long: no log
  std::error_code ec;
  const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  close(fd);
  Require(!ec, "cannot tell where the log was opened");
  const std::string where = opened.string();
  Require(where.rfind(folder + "/", 0) == 0, "the log " + name + " was opened at " + where);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  g_files.clear();
  static const char* const kNames[] = {"sandbox/main.txt", "sandbox/a.txt", "sandbox/b.txt",
                                       "sandbox/c.txt", "sandbox/d.txt"};
  size_t start = 0;
  for (const char* name : kNames) {
    const size_t cut = input.find("\n%%\n", start);
    g_files[name] = std::string(input.substr(start, cut == std::string_view::npos ? cut : cut - start + 1));
    if (cut == std::string_view::npos) break;
    start = cut + 4;
  }

  replay::LoadOptions options;
  options.cutLastLine = size % 2 == 1;
  options.read = &ReadSandbox;
  options.limits.totalBytes = 1 << 20;
  options.limits.includes = 64;
  options.limits.items = 20000;
  std::vector<replay::Step> steps;
  replay::ScriptError error;
  replay::ScriptSummary summary;
  if (!replay::LoadScript("sandbox/main.txt", steps, error, options, &summary)) {
    Require(!error.message.empty(), "a failed load without a message");
    return 0;
  }
  if (summary.settings == 0) return 0;

  replay::ScratchFolder folder;
  std::string reason;
  Require(folder.Enter(steps, reason), "cannot make the game folder: " + reason);
  std::error_code ec;
  const std::string root = fs::canonical(folder.Path(), ec).string();
  Require(!ec, "the game folder is not there");
  for (const replay::Step& step : steps) {
    if (step.kind != replay::StepKind::kSettings) continue;
    Require(replay::WriteSettingsFile(step.settingsFile, reason), "cannot write settings: " + reason);
    // Read back as the module reads it.
    char16_t capture[protocol::kPathCapacity + 1];
    platform::ReadProfileString(protocol::kSettingsSection, u"CaptureFile", u"", capture,
                                protocol::kPathCapacity + 1, protocol::kSettingsFile);
    Require(capture[0] == 0, "the settings file names a capture");
    char16_t log[protocol::kPathCapacity + 1];
    platform::ReadProfileString(protocol::kSettingsSection, u"LogFile", u"telop.txt", log,
                                protocol::kPathCapacity + 1, protocol::kSettingsFile);
    CheckLogLandsInside(replay::Utf8FromUtf16(log), root);
  }
  Require(folder.Leave(false, reason), "cannot remove the game folder: " + reason);
  Require(!fs::exists(root, ec), "the game folder is left behind");
  return 0;
}
