// How the host and the module call each other: the calling conventions of the
// host's callbacks and of the exports, and how an export is made visible.
#pragma once

#if defined(_WIN32)
#define FENWATCH_STDCALL __stdcall
#define FENWATCH_CDECL __cdecl
// Exported by name through the module-definition file. `used` keeps link-time
// optimisation from dropping the exports: it does not read that file.
#define FENWATCH_EXPORT __attribute__((used))
// A PE module's globals are reached directly already.
#define FENWATCH_HIDDEN
#else
#define FENWATCH_STDCALL
#define FENWATCH_CDECL
#define FENWATCH_EXPORT __attribute__((visibility("default")))
// A global of the library reached directly, not through the table of a shared
// library's globals.
#define FENWATCH_HIDDEN __attribute__((visibility("hidden")))
#endif
