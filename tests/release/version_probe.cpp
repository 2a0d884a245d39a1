// Reads a module's version resource the way Explorer's Properties > Details does
// (GetFileVersionInfoW, VerQueryValueW) and checks it against the project's
// values, which CMake passes in from the same variables that fill the resource.
//
// Usage: version_probe <module>
// Prints what it read; exits 1 when anything is missing or differs.
#include <windows.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Converts UTF-8 to UTF-16 in two calls. The first call, with -1, returns the length including the
// closing NUL, and the second fills a buffer of that size. The resize then drops the NUL, so "abc"
// gives 4 and then 3. A failed size query gives a one-character buffer that resizes to empty.
std::wstring Widen(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(size > 0 ? size : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  out.resize(out.size() - 1);
  return out;
}

// The same two-call conversion back to UTF-8, so that wide text read from the resource can be
// printed with printf and compared with the narrow expected values.
std::string Narrow(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

// Counts every mismatch and every missing string. The checks keep running after one fails, and
// main's exit status comes from this count.
int g_failures = 0;

void Expect(const char* what, const std::string& actual, const std::string& expected) {
  std::printf("%s: %s\n", what, actual.c_str());
  if (actual != expected) {
    std::printf("  MISMATCH: expected %s\n", expected.c_str());
    ++g_failures;
  }
}

// Each DWORD holds two 16-bit parts, high word first, so high 0x00010002 and low 0x00030004 print
// as 1.2.3.4.
std::string Numbers(DWORD high, DWORD low) {
  char text[64];
  std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(high)),
                static_cast<unsigned long>(LOWORD(high)), static_cast<unsigned long>(HIWORD(low)),
                static_cast<unsigned long>(LOWORD(low)));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: version_probe <module>\n");
    return 2;
  }
  const std::wstring path = Widen(argv[1]);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) {
    std::printf("%s: no version resource (error %lu)\n", argv[1],
                static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
    std::printf("%s: GetFileVersionInfoW failed (error %lu)\n", argv[1],
                static_cast<unsigned long>(GetLastError()));
    return 1;
  }

  const std::string version = FENWATCH_VERSION;
  // The fixed version always has four parts, so a number of 1.2.3 is expected as 1.2.3.0.
  const std::string fourPart = std::string(FENWATCH_NUMBER) + ".0";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root query hands back a pointer into data, so data must outlive fixed. A block shorter
  // than the structure, or a signature other than 0xFEEF04BD, counts as no fixed information.
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      length < sizeof *fixed || fixed->dwSignature != 0xFEEF04BD) {
    std::printf("no fixed version information\n");
    return 1;
  }
  Expect("FILEVERSION", Numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS), fourPart);
  Expect("PRODUCTVERSION", Numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS),
         fourPart);
  // A build that is not the release of its number says so in its flags too.
  const bool prerelease = version != FENWATCH_NUMBER;
  Expect("FILEFLAGS", (fixed->dwFileFlags & VS_FF_PRERELEASE) != 0 ? "pre-release" : "release",
         prerelease ? "pre-release" : "release");

  // One block per language, Japanese first: Explorer shows the block of the
  // system's language, and programs that read only the first one get Japanese.
  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translations = nullptr;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &length)) {
    std::printf("no translation list\n");
    return 1;
  }
  const struct {
    Translation translation;
    const char* description;
  } blocks[] = {
      {{0x0411, 1200}, FENWATCH_DESCRIPTION_JA},
      {{0x0409, 1200}, FENWATCH_DESCRIPTION},
  };
  // length is in bytes and each entry is two WORDs, so 8 bytes list 2 translations. The loop stops
  // at the shorter of the two lists, so a short list is never read past its end.
  const size_t listed = length / sizeof *translations;
  Expect("translations", std::to_string(listed), std::to_string(std::size(blocks)));
  for (size_t i = 0; i < std::size(blocks) && i < listed; ++i) {
    const Translation want = blocks[i].translation;
    wchar_t block[64];
    // Lowercase hex of the language and then the code page: Japanese under 1200 gives
    // \StringFileInfo\041104b0\.
    std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", want.language, want.codePage);
    // A pair that differs gets an expected text that can never match, so it counts as a failure
    // while the wanted block is still printed. Its strings are then looked up under the wanted
    // block, not under the listed one.
    Expect("translation", Narrow(block),
           translations[i].language == want.language && translations[i].codePage == want.codePage
               ? Narrow(block)
               : "another one in this place");

    const struct {
      const char* name;
      std::string expected;
    } strings[] = {
        {"FileVersion", version},
        {"ProductVersion", version},
        {"FileDescription", blocks[i].description},
        {"ProductName", "fenwatch"},
        {"LegalCopyright", FENWATCH_COPYRIGHT},
        {"OriginalFilename", "mod_fenwatch.dll"},
    };
    for (const auto& s : strings) {
      const std::wstring key = std::wstring(block) + Widen(s.name);
      wchar_t* value = nullptr;
      // length is reused here and overwritten. A failed query or a null value counts as one
      // failure and skips the comparison.
      if (!VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) ||
          value == nullptr) {
        std::printf("%s: missing\n", s.name);
        ++g_failures;
        continue;
      }
      Expect(s.name, Narrow(value), s.expected);
    }
  }
  return g_failures == 0 ? 0 : 1;
}
