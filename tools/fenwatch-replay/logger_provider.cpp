// dinput8.dll for fenwatch-replay: a library that exports the host logger
// `void __cdecl WriteLog(const char*)` under the name the module looks it up by.
// It hands every text to the sink the replay tool registers, so the tool prints
// the log messages in order with everything else.
#if defined(_WIN32)
#define PROVIDER_EXPORT __declspec(dllexport)
#define PROVIDER_CDECL __cdecl
#else
#define PROVIDER_EXPORT __attribute__((visibility("default")))
#define PROVIDER_CDECL
#endif

extern "C" {

typedef void(PROVIDER_CDECL* LogSink)(const char* text);

static LogSink g_sink = nullptr;

PROVIDER_EXPORT void PROVIDER_CDECL FenwatchReplaySetLogSink(LogSink sink) { g_sink = sink; }

PROVIDER_EXPORT void PROVIDER_CDECL WriteLog(const char* text) {
  if (g_sink != nullptr) g_sink(text);
}

}  // extern "C"
