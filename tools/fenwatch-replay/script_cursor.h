// The tokens of one logical line of a script (continuation lines joined):
// words, keys, numbers, hex runs and quoted texts with their escapes, and
// errors that point at the line and column where the script is wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script.h"
#include "wire.h"

namespace replay {

bool IsSpace(char c);
bool IsValidUtf8(std::string_view text);

// Where a physical line of the script starts in the logical line it is part of.
struct Segment {
  size_t start;  // byte offset in the logical line
  int line;      // line number in the script
};

class ScriptCursor {
 public:
  // `segments` says where in `line` each physical line of the script starts.
  ScriptCursor(std::string_view line, const std::vector<Segment>& segments,
               const std::string& file, ScriptError& error)
      : line_(line), segments_(segments), file_(file), error_(error) {}

  // Sets the error at byte `at` of the line: "expected " + `expected`.
  bool Fail(size_t at, const std::string& expected);
  // The same with `message` as it is.
  bool FailWith(size_t at, const std::string& message) {
    Fail(at, "");
    error_.message = message;
    return false;
  }

  void SkipSpace();
  // At the end of the line or at a comment.
  bool AtEnd() const;
  bool ExpectEnd();
  // A run of characters up to white space or the end.
  std::string_view Word();
  // Characters up to white space, ':' or '='.
  std::string_view Key();
  // An integer, decimal (negative allowed when min < 0) or 0x hex, in [min, max];
  // `bits` gets its two's complement form.
  bool Integer(const char* what, int64_t min, uint64_t max, uint64_t& bits);
  // Hex digits, an even number of them, appended to `out`.
  bool HexRun(std::string_view token, size_t at, Bytes& out, const char* what);
  // "text" with escapes \\ \" \n \r \t \0 \xNN \u{HEX}.
  bool Quoted(std::string& out);

 protected:
  std::string_view line_;
  const std::vector<Segment>& segments_;
  const std::string& file_;
  ScriptError& error_;
  size_t pos_ = 0;
};

}  // namespace replay
