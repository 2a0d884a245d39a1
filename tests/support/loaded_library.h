// Libraries loaded by path, for the test hosts that load the built module and a
// stand-in host logger as the game's host would: LoadLibrary and GetProcAddress
// on Windows, dlopen and dlsym elsewhere.
#pragma once

#include <string>

namespace fenwatch_host {

// A loaded library, or null.
using Library = void*;

// Loads the library at `path`; null when it cannot, and then LoadError says why.
Library LoadLibraryAt(const std::string& path);
std::string LoadError();

// The export `name` of `library`, or null.
void* FindExport(Library library, const char* name);

void UnloadLibrary(Library library);

}  // namespace fenwatch_host
