// Drives the core in-process, as the host would: a fresh module state for each
// test, a private working folder holding mod/mod_fenwatch.ini, and a record of
// every packet handed to the client.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "host/entry_points.h"
#include "host/routing.h"
#include "session/character.h"
#include "session/host_link.h"
#include "session/settings.h"
#include "test_bytes.h"

namespace fenwatch_test {

using Bytes = std::vector<uint8_t>;
using fenwatch_wire::BytesFromHex;
using fenwatch_wire::ExactCopy;
using fenwatch_wire::HexText;

// A received packet built from records; independent of the module's state.
Bytes MakePacket(uint32_t opcode, uint64_t id, const std::vector<codec::PacketElement>& elements);

// One packet the module injected, decoded.
struct Injected {
  Bytes bytes;
  uint32_t opcode;
  uint64_t id;
  std::vector<codec::PacketElement> elements;  // numbers only; texts in `texts`
  std::vector<std::u16string> texts;           // String elements in order, terminator dropped
};

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:

  // Writes mod/mod_fenwatch.ini with a [FenWatch] section made of `lines`, then
  // delivers the settings packet (opcode 0x001F).
  void LoadSettings(const std::string& lines);

  // The received packet goes through the dispatcher, as RecvHook hands it on.
  void Receive(const Bytes& packet);
  void Receive(uint32_t opcode, uint64_t id, const std::vector<codec::PacketElement>& elements) {
    Receive(MakePacket(opcode, id, elements));
  }
  void Send(uint32_t opcode);

  // Watching on for own character `ownId` (0x0030 then 0x4E23).
  void StartWatching(uint64_t ownId = 0);

  // Packets injected since the last call, then forgotten.
  std::vector<Injected> TakeInjected();

  // The bytes the module appended to `name` in the working folder.
  std::string ReadFile(const std::string& name) const;

  std::filesystem::path folder_;

 private:
  std::filesystem::path previous_;
};

// UTF-8 for messages in failures.
std::string Utf8(const std::u16string& text);

}  // namespace fenwatch_test
