// Hosts that misbehave. The re-entrant host cases against the module linked
// into this test (the exports included), so that the sanitizers watch every
// access; the host logger is the replay tool's logger library, loaded by path so
// that the module finds its WriteLog as it would in a host. And a host that
// unloads the built module without calling Terminate.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/entry_points.h"
#include "host/routing.h"
#include "session/character.h"
#include "session/host_link.h"
#include "session/settings.h"
#include "reentry_cases.h"

extern "C" {
int32_t Initialize(uint32_t, uint32_t, session::InjectMessageFn injectMessage);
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

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Loaded, given a settings packet (which opens the log), unloaded without
// Terminate, five times over: no descriptor is left open.
TEST(Unload, WithoutTerminateLeavesNoOpenLog) {
  const std::filesystem::path previous = std::filesystem::current_path();
  char pattern[] = "/tmp/fenwatch-unload-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::filesystem::current_path(pattern);
  const uint8_t settingsPacket[] = {0, 0, 0, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const size_t before = OpenDescriptors();
  for (int i = 0; i < 5; ++i) {
    void* module = dlopen(FENWATCH_MODULE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto recvHook = reinterpret_cast<int32_t (*)(const uint8_t*, int32_t)>(dlsym(module, "RecvHook"));
    ASSERT_NE(recvHook, nullptr);
    recvHook(settingsPacket, sizeof settingsPacket);
    EXPECT_TRUE(std::filesystem::exists("telop.txt"));
    EXPECT_EQ(OpenDescriptors(), before + 1);  // the log
    ASSERT_EQ(dlclose(module), 0);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(pattern);
}

}  // namespace
