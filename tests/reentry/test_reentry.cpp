// The re-entrant host cases against the module linked into this test (the
// exports included), so that the sanitizers watch every access. The host logger
// is the replay tool's logger library, loaded by path so that the module finds
// its WriteLog as it would in a host.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/host.h"
#include "reentry_cases.h"

extern "C" {
int32_t Initialize(uint32_t, uint32_t, host::InjectMessageFn injectMessage);
int32_t Terminate();
int32_t SendHook(const uint8_t* packet, int32_t length);
int32_t RecvHook(const uint8_t* packet, int32_t length);
}

namespace {

void (*g_setSink)(reentry::LogSink) = nullptr;

void SetSink(reentry::LogSink sink) { g_setSink(sink); }

TEST(Reentry, NestedCallsChangeNothingTheOuterCallDoes) {
  void* logger = dlopen(FENWATCH_LOGGER_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(logger, nullptr) << dlerror();
  g_setSink = reinterpret_cast<void (*)(reentry::LogSink)>(
      dlsym(logger, "FenwatchReplaySetLogSink"));
  ASSERT_NE(g_setSink, nullptr);

  reentry::ModuleSource module;
  module.fresh = [] {
    host::ResetModuleState();
    return reentry::ModuleCalls{&Initialize, &Terminate, &SendHook, &RecvHook};
  };
  module.done = [] { host::ResetModuleState(); };
  for (const reentry::Outcome& outcome : reentry::RunAllCases(module, &SetSink)) {
    EXPECT_TRUE(outcome.passed) << outcome.name << "\n" << outcome.detail;
  }
  dlclose(logger);
}

}  // namespace
