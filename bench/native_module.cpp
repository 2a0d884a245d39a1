// The native module driven through its exports for the measurements.
#include "native_module.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "codec/codec.h"
#include "host/entry_points.h"
#include "host/routing.h"
#include "session/character.h"
#include "session/host_link.h"
#include "session/settings.h"
#include "watch/watch.h"

extern "C" {
int32_t FENWATCH_STDCALL Initialize(uint32_t, uint32_t, session::InjectMessageFn injectMessage);
int32_t FENWATCH_STDCALL RecvHook(const uint8_t* packet, int32_t length);
}

namespace fenwatch_bench {

namespace {

int32_t FENWATCH_STDCALL NoInject(const uint8_t*, int32_t length) { return length; }

std::filesystem::path g_folder;

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(g_folder, ignored);
}

// The working folder, in memory where there is /dev/shm: the logged rows write
// a line to a real file at every packet (the module takes no device or pipe for
// its log), and the file grows for as long as they run.
void EnterFolder() {
  if (!g_folder.empty()) return;
  std::error_code ignored;
  char memory[] = "/dev/shm/fenwatch-bench-XXXXXX";
  char disk[] = "/tmp/fenwatch-bench-XXXXXX";
  char* made = mkdtemp(std::filesystem::is_directory("/dev/shm", ignored) ? memory : disk);
  if (made == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  g_folder = made;
  std::filesystem::create_directories(g_folder / "mod");
  std::filesystem::current_path(g_folder);
  std::atexit(RemoveFolder);
}

void Receive(const Bytes& packet) { RecvHook(packet.data(), static_cast<int32_t>(packet.size())); }

}  // namespace

HookFn RecvHookEntry() { return &RecvHook; }

void PrepareModule(bool lightsOn, bool captureOn, bool fullLists) {
  EnterFolder();
  host::ResetModuleState();
  Initialize(0, 0, &NoInject);
  {
    std::ofstream ini(g_folder / "mod" / "mod_fenwatch.ini", std::ios::binary | std::ios::trunc);
    ini << SettingsFile(lightsOn, "telop.txt", captureOn, fullLists);
  }
  std::error_code ignored;
  std::filesystem::remove(g_folder / kCaptureFile, ignored);  // each preparation starts it anew
  Receive(SettingsPacket());
  Receive(CharacterInfoPacket());
  Receive(CharacterConfirmPacket());
}

void PrepareRow(const Row& row) {
  PrepareModule(row.lightsOn, row.captureOn, row.fullLists);
  // Bosses with ids above the rows' monster, so that none of them is the one that
  // leaves.
  for (uint32_t i = 0; i < row.trackedBosses; ++i) {
    static const char16_t kName[] = u"Tracked";
    watch::AddOrUpdateTrackedBoss(kMonsterId + 2 + i, kName, 8, 101);
  }
  RunRowOnce(row);
}

int32_t RunRowOnce(const Row& row) {
  if (row.kind == RowKind::kBuildChat) return BuildChatNotice();
  return RecvHook(row.packet.data(), static_cast<int32_t>(row.packet.size()));
}

int32_t BuildChatNotice() {
  static const uint32_t textUnits = [] {
    uint32_t n = 0;
    while (kChatText[n] != 0) ++n;
    return n + 1;
  }();
  const codec::PacketElement elements[2] = {codec::MakeString(kChatSender, 9),
                                            codec::MakeString(kChatText, textUnits)};
  codec::PacketBuffer buffer;
  return codec::BuildPacket(buffer, kChatOpcode, kOwnId, elements, 2);
}

}  // namespace fenwatch_bench
