// The opcode rows tie the hand-written lists of opcodes to them: the fuzz
// dictionary holds each row's opcode under the row's name, and nothing else;
// the per-opcode replay scripts play every received and sent row. (The guard
// table's cases are tied to the rows in test_guard.cpp.)
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "protocol/opcodes.h"

namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "0x00AB" as the scripts write it: at least four hex digits, upper case.
std::string ScriptOpcode(uint32_t opcode) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(opcode));
  return text;
}

std::set<uint32_t> EveryRow() {
  std::set<uint32_t> rows;
  for (uint32_t opcode : protocol::kReceivedOpcodes) rows.insert(opcode);
  for (uint32_t opcode : protocol::kSentOpcodes) rows.insert(opcode);
  for (uint32_t opcode : protocol::kPositionOpcodes) rows.insert(opcode);
  return rows;
}

TEST(OpcodeRows, FuzzDictionaryHoldsEachRowUnderItsName) {
  const std::string dict = ReadText(std::filesystem::path(FENWATCH_SOURCE_DIR) / "fuzz" / "fenwatch.dict");
  ASSERT_FALSE(dict.empty());
  // "# name" on the line before op_XXXXX="\xAA\xBB\xCC\xDD".
  const std::regex entry(
      R"re(# ([^\n]*)\nop_([0-9A-F]{5})="\\x([0-9A-F]{2})\\x([0-9A-F]{2})\\x([0-9A-F]{2})\\x([0-9A-F]{2})")re");
  std::map<uint32_t, std::string> found;
  for (auto it = std::sregex_iterator(dict.begin(), dict.end(), entry); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const uint32_t opcode = static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 16));
    const uint32_t bytes = static_cast<uint32_t>(std::stoul(m[3].str() + m[4].str() + m[5].str() + m[6].str(), nullptr, 16));
    EXPECT_EQ(bytes, opcode) << "op_" << m[2] << " holds another opcode";
    EXPECT_TRUE(found.emplace(opcode, m[1].str()).second) << "op_" << m[2] << " twice";
  }
  size_t entries = 0;
  for (size_t at = dict.find("op_"); at != std::string::npos; at = dict.find("\nop_", at + 1)) ++entries;
  EXPECT_EQ(entries, found.size()) << "an op_ entry without its name line, or of another form";
  for (uint32_t opcode : EveryRow()) {
    const char* name = protocol::OpcodeName(opcode);
    ASSERT_NE(name, nullptr);
    const auto it = found.find(opcode);
    if (it == found.end()) {
      ADD_FAILURE() << ScriptOpcode(opcode) << " (" << name << ") is not in the dictionary";
      continue;
    }
    EXPECT_EQ(it->second, name) << ScriptOpcode(opcode);
    found.erase(it);
  }
  for (const auto& [opcode, name] : found) ADD_FAILURE() << ScriptOpcode(opcode) << " (" << name << ") is in no row";
}

TEST(OpcodeRows, PacketScriptsPlayEveryReceivedAndSentRow) {
  const std::filesystem::path folder =
      std::filesystem::path(FENWATCH_SOURCE_DIR) / "tools" / "fenwatch-replay" / "tests" / "packets";
  std::string scripts;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    if (file.path().extension() == ".txt") scripts += "\n" + ReadText(file.path());
  }
  ASSERT_FALSE(scripts.empty());
  // A line "recv 0x520C ..." or "send 0x4E24", with elements or without.
  const auto plays = [&](const char* verb, uint32_t opcode) {
    const std::string line = std::string("\n") + verb + " " + ScriptOpcode(opcode);
    return scripts.find(line + " ") != std::string::npos ||
           scripts.find(line + "\n") != std::string::npos;
  };
  for (uint32_t opcode : protocol::kReceivedOpcodes) {
    EXPECT_TRUE(plays("recv", opcode))
        << "no script receives " << ScriptOpcode(opcode) << " (" << protocol::OpcodeName(opcode) << ")";
  }
  for (uint32_t opcode : protocol::kSentOpcodes) {
    EXPECT_TRUE(plays("send", opcode))
        << "no script sends " << ScriptOpcode(opcode) << " (" << protocol::OpcodeName(opcode) << ")";
  }
}

}  // namespace
