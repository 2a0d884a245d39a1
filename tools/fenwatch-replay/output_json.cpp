// The JSON output: one object per event, one per line (JSON Lines), for other
// tools. Every object has "event" and "line" (the script line, 0 for the steps
// the tool adds); 64-bit ids are hex strings, since JSON numbers lose them;
// texts are UTF-8 (code page 932 converted), a byte that is no character
// becomes U+FFFD, and "hex" always has the exact bytes.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "output.h"
#include "text.h"

namespace replay {

namespace {

// `text` (valid UTF-8) as a JSON string.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", b);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string FloatNumber(float value) {
  if (!std::isfinite(value)) return "null";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);  // shortest form that reads back the same
}

std::string HexText(const uint8_t* bytes, size_t size, const std::vector<bool>* masked = nullptr) {
  return JsonString(Hex(bytes, size, masked));
}

// Builds one object: Add("key", already-JSON value) in order.
class Object {
 public:
  Object(const char* event, const Step& step) {
    text_ = "{\"event\":" + JsonString(event) + ",\"line\":" + std::to_string(step.line);
    if (step.line > 0) Add("file", JsonString(CleanUtf8(step.file)));
  }
  Object& Add(const char* key, const std::string& value) {
    text_ += ",";
    text_ += JsonString(key);
    text_ += ":";
    text_ += value;
    return *this;
  }
  void Emit() { EmitLine(text_ + "}"); }

 private:
  std::string text_;
};

std::string ElementsJson(const WirePacket& p) {
  std::string out = "[";
  for (size_t i = 0; i < p.elements.size(); ++i) {
    const WireElement& e = p.elements[i];
    if (i > 0) out += ",";
    switch (e.type) {
      case kByte: out += "{\"byte\":" + std::to_string(e.number) + "}"; break;
      case kShort: out += "{\"short\":" + std::to_string(e.number) + "}"; break;
      case kInt:
        out += "{\"int\":" + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(e.number))) + "}";
        break;
      case kLong: out += "{\"long\":" + JsonString(IdText(e.number)) + "}"; break;
      case kFloat: {
        float f;
        const uint32_t bits = static_cast<uint32_t>(e.number);
        std::memcpy(&f, &bits, sizeof f);
        out += "{\"float\":" + FloatNumber(f) + "}";
        break;
      }
      case kString: out += "{\"string\":" + JsonString(CleanUtf8(e.data)) + "}"; break;
      default:
        out += "{\"bin\":" +
               HexText(reinterpret_cast<const uint8_t*>(e.data.data()), e.data.size()) + "}";
        break;
    }
  }
  return out + "]";
}

class JsonOutput : public Output {
 public:
  void Echo(const Step& step) override {
    Object("echo", step).Add("text", JsonString(CleanUtf8(step.text))).Emit();
  }

  void Initialize(const Step& step, bool nullInject, int32_t result) override {
    Object("initialize", step)
        .Add("inject", nullInject ? "false" : "true")
        .Add("result", std::to_string(result))
        .Emit();
  }

  void Terminate(const Step& step, int32_t result) override {
    Object("terminate", step).Add("result", std::to_string(result)).Emit();
  }

  void Packet(const Step& step, const PacketNote& note) override {
    Object o(step.send ? "send" : "recv", step);
    const Bytes& b = step.bytes;
    if (b.size() >= 4) {
      char opcode[16];
      std::snprintf(opcode, sizeof opcode, "0x%04X",
                    static_cast<unsigned>(static_cast<uint32_t>(b[0]) << 24 |
                                          static_cast<uint32_t>(b[1]) << 16 |
                                          static_cast<uint32_t>(b[2]) << 8 | b[3]));
      o.Add("opcode", JsonString(opcode));
    }
    o.Add("length", std::to_string(b.size()));
    if (!note.about.empty()) o.Add("about", JsonString(CleanUtf8(note.about)));
    o.Add("hex", HexText(b.data(), b.size())).Emit();
  }

  void Inject(const Step& step, const Injection& injection) override {
    const WirePacket& p = injection.packet;
    const std::string hex = HexText(injection.bytes, injection.size, &injection.masked);
    if (const auto chat = AsChat(p)) {
      Object("chat", step)
          .Add("sender", JsonString(CleanUtf8(chat->sender)))
          .Add("text", JsonString(CleanUtf8(chat->text)))
          .Add("hex", hex)
          .Emit();
    } else if (const auto mark = AsMarkAdd(p)) {
      Object("mark_add", step)
          .Add("region", std::to_string(mark->region))
          .Add("id", JsonString(IdText(mark->id)))
          .Add("x", std::to_string(mark->x))
          .Add("y", std::to_string(mark->y))
          .Add("hex", hex)
          .Emit();
    } else if (const auto removal = AsMarkRemove(p)) {
      Object("mark_remove", step)
          .Add("region", std::to_string(removal->region))
          .Add("id", JsonString(IdText(removal->id)))
          .Add("hex", hex)
          .Emit();
    } else if (const auto light = AsLight(p)) {
      Object("light", step)
          .Add("region", std::to_string(light->region))
          .Add("x", FloatNumber(light->x))
          .Add("y", FloatNumber(light->y))
          .Add("hex", hex)
          .Emit();
    } else {
      Object o("inject", step);
      if (p.hasHeader) {
        char opcode[16];
        std::snprintf(opcode, sizeof opcode, "0x%04X", static_cast<unsigned>(p.opcode));
        o.Add("opcode", JsonString(opcode)).Add("id", JsonString(IdText(p.id)));
      }
      o.Add("elements", ElementsJson(p));
      std::string problems = "[";
      for (size_t i = 0; i < p.problems.size(); ++i) {
        if (i > 0) problems += ',';
        problems += JsonString(p.problems[i]);
      }
      o.Add("problems", problems + "]").Add("hex", hex).Emit();
    }
  }

  void WriteLog(const Step& step, std::string_view text) override {
    Object("writelog", step)
        .Add("text", JsonString(CleanCp932(text)))
        .Add("hex", HexText(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
        .Emit();
  }

  void File(const Step& step, FileChange change, const std::string& name) override {
    Object("file", step)
        .Add("name", JsonString(CleanUtf8(name)))
        .Add("change", JsonString(change == FileChange::kCreated   ? "created"
                                  : change == FileChange::kRemoved ? "removed"
                                                                   : "rewritten"))
        .Emit();
  }

  void FileLine(const Step& step, const std::string& name, std::string_view line) override {
    Object("file_line", step)
        .Add("name", JsonString(CleanUtf8(name)))
        .Add("text", JsonString(CleanCp932(line)))
        .Add("hex", HexText(reinterpret_cast<const uint8_t*>(line.data()), line.size()))
        .Emit();
  }

  void Problem(const Step& step, const std::string& what) override {
    Object("problem", step).Add("text", JsonString(CleanUtf8(what))).Emit();
  }

  bool Finish(int failures) override {
    EmitLine("{\"event\":\"end\",\"problems\":" + std::to_string(failures) + "}");
    return true;
  }
};

}  // namespace

std::unique_ptr<Output> MakeJsonOutput() { return std::make_unique<JsonOutput>(); }

}  // namespace replay
