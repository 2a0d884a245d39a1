// The in-process host of the unit, routing and page-guard tests: the injection
// callback that records and decodes what the module hands the client, the private
// working folder, and the packets that load settings and log a character in.
#include "module_harness.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "wire_writer.h"

namespace fenwatch_test {

namespace {

// Points at g_injected only between SetUp and TearDown. Outside that window, RecordInjection
// decodes and then drops what it is given.
std::vector<Injected>* g_sink = nullptr;

// The module's own codec decodes each injected packet, so Injected holds fields rather than raw
// bytes alone. The return value is always 0.
int32_t FENWATCH_STDCALL RecordInjection(const uint8_t* packet, int32_t length) {
  Injected out;
  out.bytes.assign(packet, packet + length);
  codec::DecodedPacket decoded;
  codec::DecodePacket(decoded, packet, length, codec::kAllElements);
  out.opcode = decoded.opcode;
  out.id = decoded.id;
  for (const codec::PacketElement& e : decoded.elements) {
    codec::TextRef text{};
    if (codec::StringValue(e, text)) {
      // The text length includes the terminator, hence length - 1. The element keeps its type and
      // length, with its second field zeroed, while the text itself goes to `texts`.
      out.texts.emplace_back(text.text, text.length - 1);
      out.elements.push_back(codec::PacketElement{e.type, 0, e.length});
    } else {
      out.elements.push_back(e);
    }
  }
  if (g_sink != nullptr) g_sink->push_back(std::move(out));
  return 0;
}

std::vector<Injected> g_injected;

}  // namespace

// BuildPacket writes into `buffer` and returns the length; only those `length` bytes are copied
// out. `scratch` is the builder's work area.
Bytes MakePacket(uint32_t opcode, uint64_t id, const std::vector<codec::PacketElement>& elements) {
  codec::DecodedPacket scratch;
  std::unique_ptr<uint8_t[]> buffer;
  const int32_t length = codec::BuildPacket(scratch, buffer, opcode, id, elements.data(),
                                            static_cast<int32_t>(elements.size()));
  return Bytes(buffer.get(), buffer.get() + length);
}

// The module state is reset and the sink set before ConnectHost, so every injection of the test is
// recorded. Then mkdtemp fills the XXXXXX in place. A failed ASSERT returns from SetUp there. The
// working directory moves into the new folder so the module's relative paths, such as
// mod/mod_fenwatch.ini, land in it. The previous directory is saved first so TearDown can return
// there.
void ModuleTest::SetUp() {
  host::ResetModuleState();
  g_injected.clear();
  g_sink = &g_injected;
  session::ConnectHost(&RecordInjection);
  previous_ = std::filesystem::current_path();
  char pattern[] = "/tmp/fenwatch-unit-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  folder_ = pattern;
  std::filesystem::create_directories(folder_ / "mod");
  std::filesystem::current_path(folder_);
}

void ModuleTest::TearDown() {
  host::ResetModuleState();
  g_sink = nullptr;
  // The working directory is restored before the folder is removed. The error_code overload keeps
  // a failed removal from throwing out of TearDown.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void ModuleTest::LoadSettings(const std::string& lines) {
  // trunc replaces the previous test's settings. close() flushes the file before the 0x001F packet
  // has the module read it.
  std::ofstream ini(folder_ / "mod" / "mod_fenwatch.ini", std::ios::binary | std::ios::trunc);
  ini << "[FenWatch]\r\n" << lines;
  ini.close();
  Receive(0x001F, 0, {});
}

void ModuleTest::Receive(const Bytes& packet) {
  // An exact-size heap copy, so the sanitizers catch any read past the packet's end.
  const auto exact = ExactCopy(packet);
  try {
    // Anything the dispatcher throws is swallowed here, so a damaged packet is judged only by its
    // effects.
    host::DispatchReceived(exact.get(), static_cast<int32_t>(packet.size()));
  } catch (...) {
    // RecvHook contains these; a test of a damaged packet checks the effects.
  }
}

void ModuleTest::Send(uint32_t opcode) {
  const Bytes packet = MakePacket(opcode, 0, {});
  // The temporary copy lives until the end of this full expression, which outlasts InspectSent.
  host::InspectSent(ExactCopy(packet).get(), static_cast<int32_t>(packet.size()));
}

void ModuleTest::StartWatching(uint64_t ownId) {
  Receive(fenwatch_wire::CharacterInfoPacket(ownId));
  Receive(fenwatch_wire::CharacterConfirmPacket(ownId));
}

std::vector<Injected> ModuleTest::TakeInjected() {
  std::vector<Injected> out;
  // The swap leaves g_injected empty, so each packet is returned exactly once.
  out.swap(g_injected);
  return out;
}

std::string ModuleTest::ReadFile(const std::string& name) const {
  std::ifstream in(folder_ / name, std::ios::binary);
  // A missing file leaves the stream failed, which yields an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Utf8(const std::u16string& text) {
  // The first call, with a null buffer, returns the UTF-8 size. The second fills the string. Empty
  // text gives size 0, so the second call is skipped.
  std::string out(static_cast<size_t>(platform::Utf16ToUtf8(
                      text.data(), static_cast<int>(text.size()), nullptr, 0)),
                  '\0');
  if (!out.empty()) {
    platform::Utf16ToUtf8(text.data(), static_cast<int>(text.size()), out.data(),
                          static_cast<int>(out.size()));
  }
  return out;
}

}  // namespace fenwatch_test
