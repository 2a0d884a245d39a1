// Libraries loaded by path, for the test hosts.
#include "loaded_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace fenwatch_host {

#if defined(_WIN32)

// LoadLibraryA takes the path in the ANSI code page; the returned HMODULE travels as the opaque
// Library pointer and is cast back by FindExport and UnloadLibrary.
Library LoadLibraryAt(const std::string& path) {
  return reinterpret_cast<Library>(LoadLibraryA(path.c_str()));
}
// GetLastError reports the thread's last failure, so this must be called straight after a failed
// LoadLibraryAt, before another call can replace it.
std::string LoadError() { return "error " + std::to_string(GetLastError()); }
void* FindExport(Library library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void UnloadLibrary(Library library) { FreeLibrary(static_cast<HMODULE>(library)); }

#else

// RTLD_NOW resolves every symbol during the load, so an unresolved one fails here; RTLD_LOCAL
// keeps the library's symbols out of later lookups by other libraries.
Library LoadLibraryAt(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
std::string LoadError() {
  // dlerror hands back the last error once and clears it, so a second call, or one with no failure
  // pending, gives "unknown".
  const char* reason = dlerror();
  return reason != nullptr ? reason : "unknown";
}
void* FindExport(Library library, const char* name) { return dlsym(library, name); }
void UnloadLibrary(Library library) { dlclose(library); }

#endif

}  // namespace fenwatch_host
