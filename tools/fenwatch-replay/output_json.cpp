// The JSON output: one object per event, one per line (JSON Lines), for other
// tools. Every object has "event" and "line" (the script line, 0 for the steps
// the tool adds); received and sent packets carry their elements as the tool
// reads them, marks the boss's name, the settings packet the settings in
// effect, a packet of a capture the time it recorded; 64-bit ids are hex
// strings, since JSON numbers lose them; texts are UTF-8 (code page 932 converted), a byte that is no character
// becomes U+FFFD, and "hex" always has the exact bytes.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common.h"
#include "injected.h"
#include "output.h"
#include "settings_file.h"
#include "text.h"

namespace replay {

namespace {

// JSON has no NaN or infinity, so a non-finite float is written as null and any finite one as a
// bare number.
std::string FloatNumber(float value) {
  if (!std::isfinite(value)) return "null";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);  // shortest form that reads back the same
}

// The optional mask passes unchanged to Hex, and Hex's text is wrapped as a JSON string.
std::string HexText(const uint8_t* bytes, size_t size, const std::vector<bool>* masked = nullptr) {
  return JsonString(Hex(bytes, size, masked));
}

// Builds one object: Add("key", already-JSON value) in order.
class Object {
 public:
  // Builds the object with its closing brace left off until Emit. The "file" key is added only for
  // steps with a line above zero, so steps the tool adds carry just "line":0.
  Object(const char* event, const Step& step) {
    text_ = "{\"event\":" + JsonString(event) + ",\"line\":" + std::to_string(step.line);
    if (step.line > 0) Add("file", JsonString(step.file));
  }
  // The key is escaped here, but the value is pasted in as given, so callers must pass finished
  // JSON: JsonString for text, to_string or a literal for numbers and booleans. A key added twice
  // appears twice.
  Object& Add(const char* key, const std::string& value) {
    text_ += ",";
    text_ += JsonString(key);
    text_ += ":";
    text_ += value;
    return *this;
  }
  // Appends the closing brace and hands the whole object to EmitLine as one line.
  void Emit() { EmitLine(text_ + "}"); }

 private:
  std::string text_;
};

// Each element becomes a one-key object named by its type, in wire order. No elements gives "[]".
std::string ElementsJson(const WirePacket& p) {
  std::string out = "[";
  for (size_t i = 0; i < p.elements.size(); ++i) {
    const WireElement& e = p.elements[i];
    if (i > 0) out += ",";
    switch (e.type) {
      case kByte: out += "{\"byte\":" + std::to_string(e.number) + "}"; break;
      case kShort: out += "{\"short\":" + std::to_string(e.number) + "}"; break;
      case kInt:
        // Only the low 32 bits are kept and read as signed, so a stored 0xFFFFFFFF prints as -1.
        out += "{\"int\":" + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(e.number))) + "}";
        break;
      // Written as a string through IdText so that no bits are lost.
      case kLong: out += "{\"long\":" + JsonString(IdText(e.number)) + "}"; break;
      case kFloat: {
        float f;
        // The low 32 bits are the float's bit pattern; memcpy reinterprets them, so bits
        // 0x3F800000 print as 1.
        const uint32_t bits = static_cast<uint32_t>(e.number);
        std::memcpy(&f, &bits, sizeof f);
        out += "{\"float\":" + FloatNumber(f) + "}";
        break;
      }
      case kString: out += "{\"string\":" + JsonString((e.data)) + "}"; break;
      // Any other type is shown as the hex of its raw bytes.
      default:
        out += "{\"bin\":" +
               HexText(reinterpret_cast<const uint8_t*>(e.data.data()), e.data.size()) + "}";
        break;
    }
  }
  return out + "]";
}

// Every key the module read, as it uses it; an opt-in switch at its default is
// left out.
std::string SettingsJson(const PacketNote& note) {
  // "file_found" comes first, so the object is never empty and every later key can start with a
  // comma. Text settings become strings and the rest become numbers.
  std::string out = std::string("{\"file_found\":") + (note.fileFound ? "true" : "false");
  for (const ShownSetting& setting : note.settings) {
    if (setting.quiet) continue;  // an opt-in switch at its default
    out += "," + JsonString(setting.name) + ":" +
           (setting.isText ? JsonString(setting.text) : std::to_string(setting.number));
  }
  return out + "}";
}

// The module's reports, as it made them.
std::string DecisionsJson(const PacketNote& note) {
  std::string out = "[";
  for (const Decision& d : note.decisions) {
    // Anything past the opening bracket means an earlier decision was written, so a comma is
    // needed.
    if (out.size() > 1) out += ",";
    // All three values are always written. Only the non-empty texts among the first two are added,
    // as "text0" or "text1", converted from UTF-16.
    out += "{\"reason\":" + JsonString(ReasonName(d.reason)) + ",\"values\":[" +
           std::to_string(d.values[0]) + "," + std::to_string(d.values[1]) + "," +
           std::to_string(d.values[2]) + "]";
    for (size_t i = 0; i < 2; ++i) {
      if (!d.texts[i].empty()) {
        out += ",\"text" + std::to_string(i) + "\":" + JsonString(Utf8FromUtf16(d.texts[i]));
      }
    }
    out += "}";
  }
  return out + "]";
}

// Gives "[]" when there are no problems. Packet leaves the key out in that case, but the "inject"
// event always writes it.
std::string ProblemsJson(const WirePacket& p) {
  std::string problems = "[";
  for (size_t i = 0; i < p.problems.size(); ++i) {
    if (i > 0) problems += ',';
    problems += JsonString(p.problems[i]);
  }
  return problems + "]";
}

class JsonOutput : public Output {
 public:
  // Only a reference is kept, so the SessionStory must outlive this output.
  explicit JsonOutput(const SessionStory& story) : story_(story) {}

  bool TellsDecisions() const override { return true; }

  void Echo(const Step& step) override {
    Object("echo", step).Add("text", JsonString((step.text))).Emit();
  }

  // "inject" is false when Initialize was called with a null inject argument.
  void Initialize(const Step& step, bool nullInject, int32_t result) override {
    Object("initialize", step)
        .Add("inject", nullInject ? "false" : "true")
        .Add("result", std::to_string(result))
        .Emit();
  }

  void Terminate(const Step& step, int32_t result) override {
    Object("terminate", step).Add("result", std::to_string(result)).Emit();
  }

  // Keys come in a fixed order: optional opcode, length, optional id, elements, the optional
  // notes, then "hex" last.
  void Packet(const Step& step, const PacketNote& note) override {
    Object o(step.send ? "send" : "recv", step);
    const Bytes& b = step.bytes;
    uint32_t opcode = 0;
    if (OpcodeOf(b, opcode)) o.Add("opcode", JsonString(OpcodeText(opcode)));
    o.Add("length", std::to_string(b.size()));
    // The bytes are parsed again here, and the id is written only when the parse found a header.
    const WirePacket p = ReadWire(b.data(), b.size());
    if (p.hasHeader) o.Add("id", JsonString(IdText(p.id)));
    o.Add("elements", ElementsJson(p));
    if (!p.problems.empty()) o.Add("problems", ProblemsJson(p));
    if (!step.capturedTime.empty()) o.Add("captured_at", JsonString(step.capturedTime));
    if (!note.about.empty()) o.Add("about", JsonString(note.about));
    if (!note.told.empty()) {
      // The note's text is labelled "ignored_because" only when the step had no effects and was
      // stopped. For example, effects 0 and stopped true give "ignored_because", while effects 0
      // and stopped false give "decided".
      o.Add(note.effects == 0 && note.stopped ? "ignored_because" : "decided", JsonString(note.told));
    }
    if (!note.decisions.empty()) o.Add("decisions", DecisionsJson(note));
    if (note.settingsRead) o.Add("settings", SettingsJson(note));
    o.Add("hex", HexText(b.data(), b.size())).Emit();
  }

  // The hex, built once with the injection's mask, is shared by every event kind. The
  // classification picks the event name and its keys.
  void Inject(const Step& step, const Injection& injection) override {
    const WirePacket& p = injection.packet;
    const std::string hex = HexText(injection.bytes, injection.size, &injection.masked);
    const Injected in = ClassifyInjected(p);
    switch (in.kind) {
      case InjectedKind::kChat:
        Object("chat", step)
            .Add("sender", JsonString(in.chat.sender))
            .Add("text", JsonString(in.chat.text))
            .Add("hex", hex)
            .Emit();
        return;
      case InjectedKind::kMarkAdd:
        Object("mark_add", step)
            .Add("region", std::to_string(in.markAdd.region))
            .Add("id", JsonString(IdText(in.markAdd.id)))
            .Add("name", JsonString(story_.NameOf(in.markAdd.id)))
            .Add("x", std::to_string(in.markAdd.x))
            .Add("y", std::to_string(in.markAdd.y))
            .Add("hex", hex)
            .Emit();
        return;
      case InjectedKind::kMarkRemove:
        Object("mark_remove", step)
            .Add("region", std::to_string(in.markRemove.region))
            .Add("id", JsonString(IdText(in.markRemove.id)))
            .Add("name", JsonString(story_.NameOf(in.markRemove.id)))
            .Add("hex", hex)
            .Emit();
        return;
      case InjectedKind::kLight:
        Object("light", step)
            .Add("region", std::to_string(in.light.region))
            .Add("x", FloatNumber(in.light.x))
            .Add("y", FloatNumber(in.light.y))
            .Add("hex", hex)
            .Emit();
        return;
      case InjectedKind::kOther: {
        Object o("inject", step);
        if (p.hasHeader) {
          // Opcode and id are written only when the injected packet parsed with a header.
          o.Add("opcode", JsonString(OpcodeText(p.opcode))).Add("id", JsonString(IdText(p.id)));
        }
        o.Add("elements", ElementsJson(p));
        o.Add("problems", ProblemsJson(p)).Add("hex", hex).Emit();
        return;
      }
    }
  }

  // "text" is the code page 932 text converted and cleaned for reading, while "hex" keeps the
  // exact bytes even when the conversion changed them.
  void WriteLog(const Step& step, std::string_view text) override {
    Object("writelog", step)
        .Add("text", JsonString(CleanCp932(text)))
        .Add("hex", HexText(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
        .Emit();
  }

  void Sound(const Step& step, const std::string& name) override {
    Object("sound", step).Add("name", JsonString(name)).Emit();
  }

  void File(const Step& step, FileChange change, const std::string& name) override {
    Object("file", step)
        .Add("name", JsonString((name)))
        .Add("change", JsonString(FileChangeText(change)))
        .Emit();
  }

  void FileLine(const Step& step, const std::string& name, std::string_view line) override {
    Object("file_line", step)
        .Add("name", JsonString((name)))
        .Add("text", JsonString(CleanCp932(line)))
        .Add("hex", HexText(reinterpret_cast<const uint8_t*>(line.data()), line.size()))
        .Emit();
  }

  void Problem(const Step& step, const std::string& what) override {
    Object("problem", step).Add("text", JsonString((what))).Emit();
  }

  // The run ends with an "end" object whose "problems" is the failure count. It returns true
  // because nothing here can fail to be written.
  bool Finish(int failures) override {
    EmitLine("{\"event\":\"end\",\"problems\":" + std::to_string(failures) + "}");
    return true;
  }

 private:
  const SessionStory& story_;
};

}  // namespace

// The returned output holds a reference to `story`, which must stay alive for as long as the
// output is used.
std::unique_ptr<Output> MakeJsonOutput(const SessionStory& story) {
  return std::make_unique<JsonOutput>(story);
}

}  // namespace replay
