#include "session.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "text.h"

namespace replay {

namespace {

constexpr uint64_t kBroadcastId = 0x3000000000000000ull;

// Element `i` when it has type `type`, else null.
const WireElement* At(const WirePacket& packet, size_t i, uint8_t type) {
  if (i >= packet.elements.size() || packet.elements[i].type != type) return nullptr;
  return &packet.elements[i];
}

bool IntAt(const WirePacket& p, size_t i, int32_t& value) {
  const WireElement* e = At(p, i, kInt);
  if (e == nullptr) return false;
  value = static_cast<int32_t>(static_cast<uint32_t>(e->number));
  return true;
}

bool LongAt(const WirePacket& p, size_t i, uint64_t& value) {
  const WireElement* e = At(p, i, kLong);
  if (e == nullptr) return false;
  value = e->number;
  return true;
}

bool ByteIs(const WirePacket& p, size_t i, uint64_t value) {
  const WireElement* e = At(p, i, kByte);
  return e != nullptr && e->number == value;
}

bool FloatAt(const WirePacket& p, size_t i, float& value) {
  const WireElement* e = At(p, i, kFloat);
  if (e == nullptr) return false;
  const uint32_t bits = static_cast<uint32_t>(e->number);
  std::memcpy(&value, &bits, sizeof value);
  return true;
}

// A String element's text without its closing NUL.
bool TextAt(const WirePacket& p, size_t i, std::string& text) {
  const WireElement* e = At(p, i, kString);
  if (e == nullptr) return false;
  text = e->data;
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return true;
}

std::string PointText(int32_t x, int32_t y) {
  std::string text = "(";
  text += std::to_string(x);
  text += ", ";
  text += std::to_string(y);
  text += ")";
  return text;
}

bool IsMonsterId(uint64_t id) { return ((id >> 32) & 0xFFFFFF00u) == 0x10F000u; }

enum Opcode : uint32_t {
  kAppearOld = 0x0000,
  kSettingsReload = 0x001F,
  kCharacterInfo = 0x0030,
  kCharacterConfirm = 0x4E23,
  kTagUpdate = 0x4E33,
  kAppear = 0x520C,
  kDisappear = 0x520D,
  kAnnouncement = 0x526D,
  kBatchDisappear = 0x5335,
  kPositionReport = 0x6597,
  kWarp = 0x7021,
  kAnchorStart = 0xA8B3,
  kAnchorEnd = 0xA8B6,
  kControlledEntity = 0x1FBD4,
  kMoveA = 0x6591,
  kMoveB = 0x6593,
  kMoveFlagged = 0x6594,
  kMoveConfirmed = 0x6599,
  kMoveC = 0x659A,
  kMoveD = 0x659B,
  kMoveFloat = 0x65AB,
  kMoveFloatWide = 0x65AE,
  kLeaveWorldA = 0x4E24,
  kLeaveWorldB = 0x4E32,
};

}  // namespace

std::string IdText(uint64_t id) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(id));
  return text;
}

int32_t RoundCoordinate(double value) {
  const double shifted = value + 0.5;
  if (std::isnan(shifted)) return 0;
  if (shifted >= 2147483648.0) return INT32_MAX;
  if (shifted <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(shifted);
}

// ---- Injected packets -----------------------------------------------------------

std::optional<ChatLine> AsChat(const WirePacket& p) {
  if (!p.hasBody || p.opcode != kChatOpcode || !p.problems.empty() || p.elements.size() != 2) {
    return std::nullopt;
  }
  ChatLine chat;
  if (!TextAt(p, 0, chat.sender) || !TextAt(p, 1, chat.text)) return std::nullopt;
  return chat;
}

std::optional<MarkAdd> AsMarkAdd(const WirePacket& p) {
  if (!p.hasBody || p.opcode != kMarkOpcode || !p.problems.empty() || p.elements.size() != 8) {
    return std::nullopt;
  }
  MarkAdd mark{};
  int32_t one = 0, low = 0, zero = 1;
  if (!IntAt(p, 0, mark.region) || !IntAt(p, 1, one) || one != 1 || !LongAt(p, 2, mark.id) ||
      !ByteIs(p, 3, 1) || !IntAt(p, 4, mark.x) || !IntAt(p, 5, mark.y) || !IntAt(p, 6, low) ||
      low != -65536 || !IntAt(p, 7, zero) || zero != 0) {
    return std::nullopt;
  }
  return mark;
}

std::optional<MarkRemove> AsMarkRemove(const WirePacket& p) {
  if (!p.hasBody || p.opcode != kMarkOpcode || !p.problems.empty() || p.elements.size() != 4) {
    return std::nullopt;
  }
  MarkRemove mark{};
  int32_t zero = 1, one = 0;
  if (!IntAt(p, 0, mark.region) || !IntAt(p, 1, zero) || zero != 0 || !IntAt(p, 2, one) ||
      one != 1 || !LongAt(p, 3, mark.id)) {
    return std::nullopt;
  }
  return mark;
}

std::optional<LightColumn> AsLight(const WirePacket& p) {
  if (!p.hasBody || p.opcode != kLightOpcode || !p.problems.empty() || p.elements.size() != 5) {
    return std::nullopt;
  }
  LightColumn light{};
  int32_t effect = 0;
  if (!IntAt(p, 0, effect) || effect != 29 || !IntAt(p, 1, light.region) ||
      !FloatAt(p, 2, light.x) || !FloatAt(p, 3, light.y) || !ByteIs(p, 4, 2)) {
    return std::nullopt;
  }
  return light;
}

// ---- The script's packets ---------------------------------------------------------

std::string SessionTracker::NameOf(uint64_t id) const {
  const auto it = names_.find(id);
  return it == names_.end() ? std::string() : it->second;
}

std::string SessionTracker::Describe(uint64_t id) const {
  const std::string name = NameOf(id);
  return name.empty() ? IdText(id) : DisplayUtf8(name);
}

void SessionTracker::MoveTo(int32_t x, int32_t y, PacketNote& note) {
  note.moved = !hasPosition_ || x != x_ || y != y_;
  hasPosition_ = true;
  x_ = x;
  y_ = y;
}

PacketNote SessionTracker::Feed(const Step& step) {
  appeared_.reset();
  PacketNote note;
  if (step.kind != StepKind::kPacket) return note;
  const WirePacket p = ReadWire(step.bytes.data(), step.bytes.size());
  if (!p.hasHeader) return note;

  if (step.send) {
    if (p.opcode == kLeaveWorldA || p.opcode == kLeaveWorldB) {
      note.about = "the client leaves the game world";
    }
    return note;
  }

  const uint64_t header = p.id;
  switch (p.opcode) {
    case kSettingsReload:
      note.about = "a session starts: settings are read";
      break;
    case kCharacterInfo: {
      std::string name, server;
      uint64_t id = 0;
      if (ByteIs(p, 0, 1) && LongAt(p, 9, id)) {
        ownId_ = id;
        note.about = "you are ";
        if (TextAt(p, 1, name) && TextAt(p, 2, server)) {
          note.about += DisplayUtf8(name) + "@" + DisplayUtf8(server) + ", ";
        }
        note.about += "id " + IdText(id);
      } else {
        note.about = "character info";
      }
      break;
    }
    case kCharacterConfirm: {
      uint64_t id = 0;
      note.about = ByteIs(p, 0, 1) && LongAt(p, 1, id) && id == ownId_
                       ? "your character is confirmed"
                       : "a character is confirmed (not yours)";
      break;
    }
    case kTagUpdate: {
      std::string name, server;
      if (ByteIs(p, 0, 1) && TextAt(p, 1, name) && TextAt(p, 2, server)) {
        note.about = "your names are now " + DisplayUtf8(name) + "@" + DisplayUtf8(server);
      } else {
        note.about = "watching for bosses starts";
      }
      break;
    }
    case kAppearOld:
    case kAppear: {
      Appearance a;
      const WireElement* flags = At(p, 10, kByte);
      if (LongAt(p, 0, a.id) && TextAt(p, 2, a.name) && IntAt(p, 5, a.race) &&
          flags != nullptr && IntAt(p, 16, a.region) && IntAt(p, 17, a.x) && IntAt(p, 18, a.y)) {
        a.justAppeared = (flags->number & 0x08) != 0;
        names_[a.id] = a.name;
        note.about = DisplayUtf8(a.name) + (a.justAppeared ? " appears" : " is in view") +
                     " at " + PointText(a.x, a.y) + ", region " + std::to_string(a.region) +
                     " (race " + std::to_string(a.race) +
                     (IsMonsterId(a.id) ? "" : ", no monster") + ")";
        appeared_ = a;
      } else {
        note.about = "an entity comes into view";
      }
      break;
    }
    case kDisappear: {
      uint64_t id = 0;
      const WireElement* kind = At(p, 1, kByte);
      if (LongAt(p, 0, id) && kind != nullptr) {
        note.about = Describe(id) + (kind->number == 0   ? " goes out of sight"
                                     : kind->number == 1 ? " vanishes"
                                                         : " leaves (kind " +
                                                               std::to_string(kind->number) + ")");
      } else {
        note.about = "an entity leaves the view";
      }
      break;
    }
    case kBatchDisappear: {
      // Triples Short 16, Long id, Byte kind from element 1 on, as the module
      // scans them.
      std::vector<std::string> gone;
      const size_t count = p.elements.size();
      for (size_t i = 1; i + 2 < count;) {
        uint64_t id = 0;
        const WireElement* mark = At(p, i, kShort);
        if (mark != nullptr && mark->number == 16 && LongAt(p, i + 1, id)) {
          const WireElement* kind = At(p, i + 2, kByte);
          const uint64_t k = kind != nullptr ? kind->number : 0;
          gone.push_back(Describe(id) + (k == 0 ? " (out of sight)" : k == 1 ? " (vanished)" : ""));
          i += 3;
        } else {
          i += 1;
        }
      }
      note.about = std::to_string(gone.size()) + (gone.size() == 1 ? " entity leaves" : " entities leave");
      for (size_t i = 0; i < gone.size(); ++i) note.about += (i == 0 ? ": " : ", ") + gone[i];
      break;
    }
    case kAnnouncement: {
      std::string text;
      const WireElement* kind = At(p, 0, kByte);
      if (header != kBroadcastId) {
        note.about = "a message to one entity, not to all";
      } else if (kind != nullptr && TextAt(p, 1, text)) {
        note.about = "announcement (kind " + std::to_string(kind->number) + ") \"" +
                     DisplayUtf8(text) + "\"";
      } else {
        note.about = "an announcement";
      }
      break;
    }
    case kPositionReport: {
      uint64_t id = 0;
      int32_t x = 0, y = 0;
      if (LongAt(p, 0, id) && id == ownId_ && ByteIs(p, 1, 1) && IntAt(p, 3, x) && IntAt(p, 4, y)) {
        MoveTo(x, y, note);
        note.about = "you are at " + PointText(x, y);
      } else {
        note.about = "a position report (not yours)";
      }
      break;
    }
    case kWarp: {
      float fx = 0, fy = 0;
      if (header == ownId_ && ByteIs(p, 0, 1) && FloatAt(p, 1, fx) && FloatAt(p, 2, fy)) {
        const int32_t x = RoundCoordinate(fx), y = RoundCoordinate(fy);
        MoveTo(x, y, note);
        note.about = "you are placed at " + PointText(x, y);
      }
      break;
    }
    case kAnchorStart: {
      uint64_t anchor = 0;
      if (header == ownId_ && ByteIs(p, 1, 1) && LongAt(p, 0, anchor)) {
        anchored_ = true;
        note.about = "you ride " + Describe(anchor) + " (your path is not followed)";
      }
      break;
    }
    case kAnchorEnd:
      if (header == ownId_) {
        anchored_ = false;
        note.about = "you get off";
      }
      break;
    case kControlledEntity: {
      uint64_t id = 0;
      if (header == ownId_ && LongAt(p, 2, id)) {
        controlledId_ = id;
        note.about = id == ownId_ ? "you control your character" : "you control " + Describe(id);
      }
      break;
    }
    case kMoveA:
    case kMoveB:
    case kMoveC:
    case kMoveD:
    case kMoveFlagged:
    case kMoveConfirmed:
    case kMoveFloat:
    case kMoveFloatWide: {
      if (anchored_ || header != controlledId_) {
        note.about = "another entity moves";
        break;
      }
      int32_t x = 0, y = 0;
      float fx = 0, fy = 0;
      bool ok = false;
      if (p.opcode == kMoveFloat || p.opcode == kMoveFloatWide) {
        ok = FloatAt(p, 0, fx) && FloatAt(p, p.opcode == kMoveFloat ? 1 : 2, fy);
        x = RoundCoordinate(fx);
        y = RoundCoordinate(fy);
      } else if (p.opcode == kMoveFlagged) {
        const WireElement* flag = At(p, 0, kByte);
        const size_t first = flag != nullptr && flag->number != 0 ? 2 : 1;
        ok = IntAt(p, first, x) && IntAt(p, first + 1, y);
      } else if (p.opcode == kMoveConfirmed) {
        ok = ByteIs(p, 0, 1) && IntAt(p, 2, x) && IntAt(p, 3, y);
      } else {
        ok = IntAt(p, 2, x) && IntAt(p, 3, y);
      }
      if (ok) {
        MoveTo(x, y, note);
        note.about = "you move to " + PointText(x, y);
      }
      break;
    }
    default:
      break;
  }
  return note;
}

}  // namespace replay
