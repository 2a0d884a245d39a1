// Which LogFile names a `settings` line may give: a replay of a capture runs
// in a folder of its own, and the module writes its log where LogFile says,
// relative to that folder; only a name that stays inside it on Linux and on
// Windows alike is taken.
#pragma once

#include <string>
#include <string_view>

namespace replay {

// Why the LogFile `name` (UTF-8, either separator) could lead the module's log
// out of the game folder, or onto a device, on either system: an absolute
// path, a drive, a \\server or \\?\ prefix, a ".." step (or a step of dots and
// spaces only, which Windows may take for one), a ':' anywhere (a drive or a
// file's stream), a device name (CON, NUL, COM1, lpt1.txt, ...) as any step,
// or a control character. Empty when the name stays inside; the empty name (no
// log) does too.
std::string LogFileProblem(std::string_view name);

// Why a text value holds a character that could end its line (a control
// character); empty when it holds none.
std::string ControlCharacterProblem(std::string_view value);

// For a LogFile that leaves the game folder the way a player may set it (an
// absolute path, a drive, ".." steps): its file name, which is then checked as
// any name; empty for any other name, and for one without a file name.
std::string LogFileInside(std::string_view name);

// The folder part of a LogFile name that LogFileProblem accepts, with "/"
// between names: "logs/2026" for "logs\2026\telop.txt"; empty when the log is
// at the top of the game folder.
std::string LogFolderOf(std::string_view name);

}  // namespace replay
