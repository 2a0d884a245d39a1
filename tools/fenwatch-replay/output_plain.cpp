// The plain output: one line per event, every byte shown, nothing interpreted.
// The scenario tests compare it with their expected.txt files, so its form
// stays as it is (--help describes it).
#include <cstdio>

#include "output.h"
#include "text.h"

namespace replay {

void EmitLine(const std::string& line) {
  size_t size = line.size();
  while (size > 0 && line[size - 1] == ' ') --size;
  std::fwrite(line.data(), 1, size, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

namespace {

class PlainOutput : public Output {
 public:
  // A script's text reaches a terminal: its control characters as escapes.
  void Echo(const Step& step) override { EmitLine("== " + DisplayUtf8(step.text)); }

  void Initialize(const Step&, bool nullInject, int32_t result) override {
    EmitLine(std::string("Initialize(0, 0, ") + (nullInject ? "null" : "inject") + ") -> " +
             std::to_string(result));
  }

  void Terminate(const Step&, int32_t result) override {
    EmitLine("Terminate() -> " + std::to_string(result));
  }

  void Packet(const Step& step, const PacketNote&) override {
    std::string line = std::string("> ") + (step.send ? "send" : "recv");
    uint32_t opcode = 0;
    if (OpcodeOf(step.bytes, opcode)) line += " " + OpcodeText(opcode);
    EmitLine(line + " len=" + std::to_string(step.bytes.size()));
  }

  void Inject(const Step&, const Injection& injection) override {
    EmitLine("  inject " + DescribeWire(injection.packet) + " | " +
             Hex(injection.bytes, injection.size, &injection.masked));
  }

  void WriteLog(const Step&, std::string_view text) override {
    EmitLine("  writelog \"" + QuoteCp932(text) + "\" | " +
             Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }

  void Sound(const Step&, const std::string& name) override {
    EmitLine("  sound " + DisplayUtf8(name));
  }

  void File(const Step&, FileChange change, const std::string& name) override {
    EmitLine("  file " + name + " " + FileChangeText(change));
  }

  void FileLine(const Step&, const std::string& name, std::string_view line) override {
    EmitLine("  file " + name + " + \"" + QuoteCp932(line) + "\"");
  }

  void Problem(const Step&, const std::string& what) override { EmitLine("  !! " + what); }
};

}  // namespace

std::unique_ptr<Output> MakePlainOutput() { return std::make_unique<PlainOutput>(); }

}  // namespace replay
