// Linux stand-in for the Win32 profile service (GetPrivateProfileIntW and
// GetPrivateProfileStringW): the same answers from the same INI file. The file
// is found, read and decoded here; what its text answers for a key follows the
// rules of rules/profile_text.h.
//
// The file is read whole on every call and never cached: the module reads a
// handful of keys only when the game asks it to reload its settings. Its code
// page 932 reader also serves AnsiToUtf16.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/utf_convert.h"
#include "rules/profile_text.h"

namespace platform {

namespace {

using Text = std::u16string_view;

// A settings file is a few hundred bytes. Anything larger than this is not one,
// and is treated as missing instead of being read into memory.
constexpr size_t kMaxProfileBytes = size_t{4} << 20;


// ---- Reading and decoding the file ---------------------------------------------

// The whole file; false when it is missing, not a regular file, unreadable or
// larger than kMaxProfileBytes.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  // Without blocking: opening a pipe for reading would wait for a writer. Anything
  // but a regular file is turned away below.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // Read to the end rather than trusting st_size, which may change under us;
  // the cap is checked on what was actually read.
  while (ok) {
    char chunk[16384];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    if (bytes.size() + static_cast<size_t>(got) > kMaxProfileBytes) ok = false;
    if (ok) bytes.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return ok;
}

// Code page 932 as the Windows converter reads it (ConvertCp932ToUtf16). The
// file's kMaxProfileBytes fit the converter's int lengths.
bool DecodeAnsi(const std::string& bytes, std::u16string& text) {
  const int size = static_cast<int>(bytes.size());
  text.resize(static_cast<size_t>(ConvertCp932ToUtf16(bytes.data(), size, nullptr, 0)));
  if (!text.empty()) ConvertCp932ToUtf16(bytes.data(), size, text.data(), static_cast<int>(text.size()));
  return true;
}

// UTF-8 as the Windows converter reads it. The file's kMaxProfileBytes fit the
// converter's int lengths.
void DecodeUtf8(std::string_view bytes, std::u16string& text) {
  const int size = static_cast<int>(bytes.size());
  text.resize(static_cast<size_t>(ConvertUtf8ToUtf16(bytes.data(), size, nullptr, 0)));
  if (!text.empty()) ConvertUtf8ToUtf16(bytes.data(), size, text.data(), static_cast<int>(text.size()));
}

void DecodeUtf16(std::string_view bytes, bool bigEndian, std::u16string& text) {
  // A trailing odd byte is no unit and is dropped.
  text.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    text.push_back(
        static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
  }
}

// The file as UTF-16. A byte-order mark picks UTF-8, UTF-16LE or UTF-16BE;
// without one the file is ANSI (code page 932), even when it is in fact UTF-16.
bool DecodeProfileText(const std::string& bytes, std::u16string& text) {
  const std::string_view view(bytes);
  if (view.substr(0, 3) == "\xEF\xBB\xBF") {
    DecodeUtf8(view.substr(3), text);
  } else if (view.substr(0, 2) == "\xFF\xFE") {
    DecodeUtf16(view.substr(2), false, text);
  } else if (view.substr(0, 2) == "\xFE\xFF") {
    DecodeUtf16(view.substr(2), true, text);
  } else {
    return DecodeAnsi(bytes, text);
  }
  return true;
}

// The answers for the file read last. Reading the settings asks for nine keys of
// one file, and asks again at every settings packet; decoding the file and
// searching it for each key cost far more than reading its bytes. So the bytes
// are read once in each round of reads (ProfileReadRound) and at every read
// outside one, and while they are the same as last time the answers found for
// them are used again: a change to the file is seen at the next round.
struct Answer {
  std::u16string section, key;
  bool found;
  std::u16string value;
};
struct LastFile {
  int roundDepth;     // ProfileReadRound objects alive
  bool readInRound;   // the bytes were read in the round that is open
  std::u16string name;  // the file as the caller names it
  std::string bytes;
  bool decoded;         // the bytes decode; else no key has a value
  std::u16string text;  // the decoded file
  std::vector<Answer> answers;
};
LastFile g_lastFile;

// Past this many different keys the answers start over: a caller that asks for
// ever new keys does not make the list grow without end.
constexpr size_t kMaxAnswers = 64;

// False when the file is missing, unreadable or too large, or has no value for
// the key; else `value` holds the value.
bool FindInFile(const char16_t* file, const char16_t* section, const char16_t* key,
                std::u16string& value) {
  LastFile& last = g_lastFile;
  // Within one round of reads the file is read once.
  const Text name(file);
  const bool fresh = last.roundDepth > 0 && last.readInRound && last.name == name;
  if (!fresh) {
    const std::string path = ToPosixPath(file);
    if (path.empty()) return false;
    std::string bytes;
    const bool readable = ReadWholeFile(path, bytes);
    if (!readable || last.name != name || last.bytes != bytes) {
      std::u16string text;
      const bool decoded = readable && DecodeProfileText(bytes, text);
      last.name.assign(name);
      last.bytes = std::move(bytes);
      last.decoded = decoded;
      last.answers.clear();
      last.text = std::move(text);
    }
    last.readInRound = last.roundDepth > 0;
  }
  if (!last.decoded) return false;
  // The caller's names are trimmed like the file's.
  const Text sectionName = rules::TrimProfileSpace(Text(section));
  const Text keyName = rules::TrimProfileSpace(Text(key));
  for (const Answer& answer : last.answers) {
    if (answer.section == sectionName && answer.key == keyName) {
      if (answer.found) value = answer.value;
      return answer.found;
    }
  }
  Text found;
  const bool has = rules::FindProfileValue(last.text, sectionName, keyName, found);
  if (last.answers.size() >= kMaxAnswers) last.answers.clear();
  last.answers.push_back(Answer{std::u16string(sectionName), std::u16string(keyName), has,
                                has ? std::u16string(found) : std::u16string()});
  if (has) value.assign(found);
  return has;
}

// ---- Handing out the answer ----------------------------------------------------

uint32_t ReadString(const char16_t* section, const char16_t* key, const char16_t* fallback,
                    char16_t* buffer, uint32_t capacity, const char16_t* file) {
  if (buffer == nullptr || capacity == 0) return 0;
  const Text chosen = rules::ProfileFallback(fallback);
  std::u16string value;
  bool found = false;
  try {
    found = section != nullptr && key != nullptr && file != nullptr &&
            FindInFile(file, section, key, value);
  } catch (...) {
    found = false;  // out of memory: as if the file were missing
    const int depth = g_lastFile.roundDepth;
    g_lastFile = LastFile{};
    g_lastFile.roundDepth = depth;
  }
  return rules::CopyProfileValue(found ? Text(value) : chosen, buffer, capacity);
}

}  // namespace

ProfileReadRound::ProfileReadRound() { ++g_lastFile.roundDepth; }

ProfileReadRound::~ProfileReadRound() {
  if (--g_lastFile.roundDepth == 0) g_lastFile.readInRound = false;
}

int32_t ReadProfileInt(const char16_t* section, const char16_t* key, int32_t fallback,
                       const char16_t* file) {
  // Read as a string first: an empty value counts as missing, not as 0.
  char16_t buffer[rules::kProfileNumberUnits];
  const uint32_t length = ReadString(section, key, u"", buffer, rules::kProfileNumberUnits, file);
  return length == 0 ? fallback : rules::ParseProfileNumber(Text(buffer, length));
}

uint32_t ReadProfileString(const char16_t* section, const char16_t* key, const char16_t* fallback,
                           char16_t* buffer, uint32_t capacity, const char16_t* file) {
  return ReadString(section, key, fallback, buffer, capacity, file);
}

// The same code page 932 reader turns the module's own ANSI texts (a log line, a
// message for the host's logger) back into UTF-16 for the capture.
int AnsiToUtf16(const char* src, int srcLength, char16_t* dst, int dstCapacity) {
  if (src == nullptr || srcLength <= 0 || dstCapacity < 0) return 0;
  try {
    std::u16string text;
    if (!DecodeAnsi(std::string(src, static_cast<size_t>(srcLength)), text)) return 0;
    const int units = static_cast<int>(text.size());
    if (dstCapacity == 0) return units;
    if (units > dstCapacity) return 0;
    std::copy(text.begin(), text.end(), dst);
    return units;
  } catch (...) {
    return 0;  // no memory for the copy
  }
}

}  // namespace platform
