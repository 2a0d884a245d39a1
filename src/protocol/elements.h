// Where each packet the module reads keeps what it reads: element indices and
// the element type the server sends there, the fixed values the module tests,
// the header ids it compares, and the fixed values of the packets it injects.
//
// The module reads a number from the low bits of whatever number record stands
// at an index (a Byte kind read from an Int, for instance), and takes nothing
// from a String or Bin where a number belongs. Only the entities of 0x5335 are
// told by their types (a Short 16, then a Long). The types here are what the
// server sends.
//
// Data only, and nothing of the module: the module's rooms and fenwatch-replay
// both read packets through these facts.
#pragma once

#include <cstdint>
#include <iterator>

namespace protocol {

// Element type codes on the wire, and the empty record of an unknown code.
enum class ElementType : uint8_t {
  kEmpty = 0,   // no element: an unknown type code was met while decoding
  kByte = 1,    // 8-bit number
  kShort = 2,   // 16-bit number
  kInt = 3,     // 32-bit number
  kLong = 4,    // 64-bit number, e.g. an EntityId
  kFloat = 5,   // single-precision float, little-endian on the wire
  kString = 6,  // UTF-8 text on the wire, UTF-16 in a record
  kBin = 7,     // raw bytes
};

struct Element {
  uint32_t index;
  ElementType type;
};

// A coordinate pair: the indices of x and y, of one type.
struct Coordinates {
  uint32_t x;
  uint32_t y;
  ElementType type;
};

// ---- Header ids ----------------------------------------------------------------

// The EntityId of server-wide announcements and of injected light columns.
inline constexpr uint64_t kBroadcastId = 0x3000000000000000ULL;

// Monsters: the high half of the EntityId, masked, is this.
inline constexpr uint32_t kMonsterIdMask = 0xFFFFFF00u;
inline constexpr uint32_t kMonsterIdHigh = 0x10F000u;

// Element cap that asks for every element.
inline constexpr uint32_t kAllElements = 0xFFFFFFFFu;

// ---- The own character -----------------------------------------------------------

// 0x0030: own character id and names, when the kind is 1.
inline constexpr struct CharacterInfoLayout {
  Element kind{0, ElementType::kByte};
  Element name{1, ElementType::kString};
  Element server{2, ElementType::kString};
  Element id{9, ElementType::kLong};
  uint8_t ownKind = 1;
} kCharacterInfoLayout{};

// 0x4E23: the own character is confirmed when the kind is 1 and the id is its id.
inline constexpr struct CharacterConfirmLayout {
  Element kind{0, ElementType::kByte};
  Element id{1, ElementType::kLong};
  uint8_t confirmedKind = 1;
} kCharacterConfirmLayout{};

// 0x4E33: kind 1 carries new names; any other kind starts watching.
inline constexpr struct TagUpdateLayout {
  Element kind{0, ElementType::kByte};
  Element name{1, ElementType::kString};
  Element server{2, ElementType::kString};
  uint8_t namesKind = 1;
} kTagUpdateLayout{};

// ---- Bosses in view --------------------------------------------------------------

// 0x520C and 0x0000: an entity comes into view. Elements after the cap are never
// decoded.
inline constexpr struct AppearLayout {
  Element id{0, ElementType::kLong};
  Element name{2, ElementType::kString};
  Element race{5, ElementType::kInt};
  Element flags{10, ElementType::kByte};
  Element region{16, ElementType::kInt};
  Coordinates at{17, 18, ElementType::kInt};
  uint32_t cap = 19;
  uint8_t justAppearedFlag = 0x08;
} kAppearLayout{};

// Kinds of leaving the view (the low 8 bits of a number).
enum DisappearKind : uint8_t {
  kKindOutOfSight = 0,  // left the view; the mark stays
  kKindVanished = 1,    // gone from the world; logged
};

// 0x520D: one entity leaves the view.
inline constexpr struct DisappearLayout {
  Element id{0, ElementType::kLong};
  Element kind{1, ElementType::kByte};
} kDisappearLayout{};

// 0x5335: from element 1 on, each triple Short 16, Long id, Byte kind names one
// entity that leaves; element 0 never starts a triple.
inline constexpr struct BatchDisappearLayout {
  uint32_t firstTriple = 1;
  ElementType markType = ElementType::kShort;
  uint16_t mark = 16;
  ElementType idType = ElementType::kLong;
  ElementType kindType = ElementType::kByte;
} kBatchDisappearLayout{};

// ---- Announcements ---------------------------------------------------------------

// 0x526D with the broadcast id: the kind (low 8 bits of a number) and the text.
inline constexpr struct AnnouncementLayout {
  Element kind{0, ElementType::kByte};
  Element text{1, ElementType::kString};
} kAnnouncementLayout{};

enum AnnouncementKind : uint8_t {
  kKindBossNews = 1,  // a boss appeared, was defeated or was reported
  kKindBossFled = 4,  // a boss has fled
};

// A boss-news text names a boss when it ends with `ending` and a boss name ends
// `gap` units before the end of the text. The tests run in this order; a text
// shorter than a test's minimum length stops the testing there.
struct EndingTest {
  int32_t minimumLength;
  const char16_t* ending;
  int32_t endingLength;
  int32_t gap;
};
inline constexpr EndingTest kEndingTests[] = {
    {8, u"現れた！", 4, 5},               // "<name>?現れた！"
    {17, u"倒しました！", 6, 7},          // "...<name>?倒しました！"
    {27, u"知らせてくれました。", 10, 17},  // "...<name>???????知らせてくれました。"
};

// A fled text starts with this; only the one of exactly kFledLoggedLength units
// is logged (and time-stamped).
inline constexpr char16_t kFledStart[] = u"逃げ";
inline constexpr int32_t kFledStartLength = 2;
inline constexpr int32_t kFledLoggedLength = 4;

// ---- Position ----------------------------------------------------------------------

// 0x6597, position report: the own character's id, a flag that must be 1, then x
// and y.
inline constexpr struct PositionReportLayout {
  Element id{0, ElementType::kLong};
  Element flag{1, ElementType::kByte};
  Coordinates at{3, 4, ElementType::kInt};
} kPositionReportLayout{};

// 0x7021, warp (header id: the own character): a flag that must be 1, then float
// x and y.
inline constexpr struct WarpLayout {
  Element flag{0, ElementType::kByte};
  Coordinates at{1, 2, ElementType::kFloat};
} kWarpLayout{};

// 0xA8B3, anchor start (header id: the own character): the anchor's id, a flag
// that must be 1, then the float base.
inline constexpr struct AnchorStartLayout {
  Element anchorId{0, ElementType::kLong};
  Element flag{1, ElementType::kByte};
  Coordinates base{2, 3, ElementType::kFloat};
} kAnchorStartLayout{};

// 0x1FBD4, controlled entity (header id: the own character): its id.
inline constexpr struct ControlledEntityLayout {
  Element id{2, ElementType::kLong};
} kControlledEntityLayout{};

// Anchored: offsets in the anchor's packets (floats, unsigned ints, or floats
// further on), and the base in the player's own packets (ints).
inline constexpr Coordinates kOffsetFloatAt{0, 1, ElementType::kFloat};
inline constexpr Coordinates kOffsetIntAt{0, 1, ElementType::kInt};
inline constexpr Coordinates kOffsetWideAt{6, 8, ElementType::kFloat};
inline constexpr Coordinates kAnchoredBaseAt{2, 3, ElementType::kInt};

// Movement of the controlled entity: ints after two elements; a flagged move
// has its flag first and, when the flag is 0, its ints one place earlier; a
// confirmed move counts when its flag is 1; the float forms start at element 0.
inline constexpr Coordinates kMoveAt{2, 3, ElementType::kInt};
inline constexpr Element kMoveFlag{0, ElementType::kByte};
inline constexpr Coordinates kMoveUnflaggedAt{1, 2, ElementType::kInt};
inline constexpr Element kMoveConfirmedFlag{0, ElementType::kByte};
inline constexpr Coordinates kMoveFloatAt{0, 1, ElementType::kFloat};
inline constexpr Coordinates kMoveFloatWideAt{0, 2, ElementType::kFloat};

// ---- Injected packets --------------------------------------------------------------

// Chat line (to the own character): String sender, String text.
inline constexpr char16_t kChatSender[] = u"<SYSTEM>";
inline constexpr uint32_t kChatSenderLength =
    static_cast<uint32_t>(std::size(kChatSender));  // eight characters and the terminator

// The element types of each injected packet, in order: the packets are sized
// from these arrays, and the module's builders are checked against them when
// they compile.

// Chat line (to the own character): String sender, String text.
inline constexpr ElementType kChatLayout[] = {ElementType::kString, ElementType::kString};

// Minimap mark (to the own character). Added: Int region, Int 1, Long boss id,
// Byte 1, Int x, Int y, Int colour, Int 0. Removed: Int region, Int 0, Int 1,
// Long boss id.
inline constexpr ElementType kMarkAddLayout[] = {
    ElementType::kInt, ElementType::kInt, ElementType::kLong, ElementType::kByte,
    ElementType::kInt, ElementType::kInt, ElementType::kInt,  ElementType::kInt,
};
inline constexpr ElementType kMarkRemoveLayout[] = {
    ElementType::kInt, ElementType::kInt, ElementType::kInt, ElementType::kLong,
};
inline constexpr int32_t kMarkColour = static_cast<int32_t>(0xFFFF0000u);
inline constexpr int32_t kMarkAddElements = static_cast<int32_t>(std::size(kMarkAddLayout));
inline constexpr int32_t kMarkRemoveElements = static_cast<int32_t>(std::size(kMarkRemoveLayout));

// Light column (to the broadcast id): Int effect, Int region, Float x, Float y,
// Byte style.
inline constexpr ElementType kLightLayout[] = {
    ElementType::kInt, ElementType::kInt, ElementType::kFloat, ElementType::kFloat, ElementType::kByte,
};
inline constexpr int32_t kLightEffect = 29;
inline constexpr uint8_t kLightStyle = 2;
inline constexpr int32_t kLightElements = static_cast<int32_t>(std::size(kLightLayout));

}  // namespace protocol
