// The LogFile names a settings line may give: relative names that stay inside
// the game folder, checked step by step as Linux and Windows would read them.
#include "script_paths.h"

#include <algorithm>
#include <vector>

namespace replay {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// The device Windows opens for the step `step` of a path, or empty. Windows
// takes a step for a device by the part before its first dot, trailing spaces
// cut: "NUL", "nul.txt" and "Com1 .log" are devices, in any folder.
std::string DeviceName(std::string_view step) {
  std::string_view base = step.substr(0, step.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
    if (EqualNoCase(base, device)) return device;
  }
  // COM and LPT with a digit, or with the superscripts 1, 2, 3 (U+00B9, U+00B2,
  // U+00B3), which Windows counts as digits here.
  if (base.size() >= 4 && (EqualNoCase(base.substr(0, 3), "COM") || EqualNoCase(base.substr(0, 3), "LPT"))) {
    const std::string_view number = base.substr(3);
    const bool digit = number.size() == 1 && number[0] >= '0' && number[0] <= '9';
    const bool superscript = number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
    if (digit || superscript) {
      std::string name(base);
      for (size_t i = 0; i < 3; ++i) name[i] = static_cast<char>(name[i] & ~0x20);
      return name;
    }
  }
  return {};
}

}  // namespace

std::string ControlCharacterProblem(std::string_view value) {
  for (const char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "it holds a control character";
  }
  return {};
}

std::string LogFileInside(std::string_view name) {
  if (!ControlCharacterProblem(name).empty()) return {};
  // \\server and \\?\ paths are another computer's or a device's: no player's log.
  if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) return {};
  const bool rooted = !name.empty() && IsSeparator(name[0]);
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  bool climbs = false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") climbs = true;
    start = end + 1;
  }
  if (!rooted && !drive && !climbs) return {};
  const size_t last = name.find_last_of("/\\:");
  const std::string_view file = last == std::string_view::npos ? name : name.substr(last + 1);
  if (file.empty() || file == "." || file == "..") return {};
  return std::string(file);
}

std::string LogFileProblem(std::string_view name) {
  const std::string control = ControlCharacterProblem(name);
  if (!control.empty()) return control;
  if (!name.empty() && IsSeparator(name[0])) {
    return name.size() > 1 && IsSeparator(name[1])
               ? "it names another computer or a device path (\\\\server\\..., \\\\?\\..., \\\\.\\...)"
               : "it is an absolute path";
  }
  const size_t colon = name.find(':');
  if (colon != std::string_view::npos) {
    return colon == 1 ? "it starts with a drive (" + std::string(name.substr(0, 2)) + ")"
                      : "it holds a ':' (a drive, or a stream of a file on Windows)";
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view step = name.substr(start, end - start);
    if (!step.empty() && step != "." && step.find_first_not_of(". ") == std::string_view::npos) {
      return step == ".." ? "it has a .. step, which leads out of the folder"
                          : "it has a step of dots and spaces only, which Windows may take for ..";
    }
    const std::string device = DeviceName(step);
    if (!device.empty()) return "it names the device " + device + ", not a file";
    start = end + 1;
  }
  return {};
}

std::string LogFolderOf(std::string_view name) {
  const size_t last = name.find_last_of("/\\");
  if (last == std::string_view::npos) return {};
  std::string folder(name.substr(0, last));
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return folder;
}

}  // namespace replay
