// The DLL's entry routine. Loading and unloading need nothing: start-up belongs in
// Initialize, and the loader lock is held here.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
