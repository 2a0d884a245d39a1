// The capture file: a replay script of the packets the module acted on and of
// what it did because of each, written as it happens and flushed at every line,
// so that the file is whole up to the moment the game stops. Lines end in CR LF,
// so that Notepad shows them as lines.
//
//   # fenwatch capture: mod_fenwatch 1.1.0, started 2026/12/13 05:40:00
//   settings CheckTelop=1 ... LightInterval=300 CaptureLimit=16777216
//   # 05:40:01 0x520C 視界に入った "ドラゴン" 種族 300002: ボスとして表示（巨大ボス）
//   recv raw 0000520C0010F0000000002A...
//   expect inject 000052730001000200030004...
//   expect log "[2026/12/13 05:40:01] (Hero@Ruby) Dragonが現れた！"
//   expect hostlog "mod_fenwatch : ログファイルを開けません。"
//   expect sound "boss.wav"
//
// The comment above a packet says what the module decided about it, from the
// module's own reports, and shows a monster's name or an announcement's text as
// text, escaped as a script string so that it stays on its line; a name written
// as '*' in the packet is not shown. A step's comment and packet are written
// together once its decisions are in (at its first effect or its end), each
// effect before it reaches the host.
//
// Packets are written whole in hex, whatever they hold, so a malformed one plays
// back as it came; only a text that nothing depends on (another player's name)
// is written as '*', byte for byte. Before the first settings packet nothing
// says whether to record, so the packets acted on meanwhile are kept in memory
// (bounded) and written at the head of the first session's capture; they cannot
// have caused anything, as every feature is off until then.
//
// Lines reach the file one flush at a time, each flush one append that the system
// places whole at the end. One process records into a capture file at a time: the
// file is claimed when a session opens it, and another game client that finds it
// claimed records nothing and says so through the host's logger.
//
// Wherever a packet acted on is not recorded, a gap line stands in its place:
//
//   # gap 05:40:01 recv 0x0030: not recorded, a write failed (a full disk?)
//   # gap 05:40:01 recv 0x520C and 3 more until 05:40:09: not recorded, ...
//
// fenwatch-replay --check reads it as a packet missing there, so that a
// difference after it may come from it. Causes: a write that failed (a full
// disk), a packet larger than the room left below the limit, the room for the
// packets before the first settings packet full, no memory. A write that fails
// may leave the file inside a line: the file is cut back to where the step in
// hand began (the step is then missing whole: a gap), or outside a step to its
// last whole line; the gap line follows at the next write that succeeds, after
// a session header that failed, which is written again first. Where the file
// cannot be cut, the next line starts with a line end of its own and the count of
// bytes is taken from the file. The first failed write of a session is said once
// through the host's logger. A session that starts in a file whose last
// session ended inside a line (the game stopped while writing it) ends that line
// and says so in a line of its own before its first line.
#include "capture/capture.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/utf8_decode.h"
#include "platform/platform.h"
#include "protocol/notices.h"
#include "rules/profile_text.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define FENWATCH_HAVE_SSE2_HEX 1
#endif

#ifndef FENWATCH_VERSION
#error "FENWATCH_VERSION (the module's version) must be defined by the build"
#endif

namespace capture {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// How a capture's first line starts: a file that is not empty and starts
// otherwise is not a capture, and is never written or replaced.
constexpr std::string_view kFirstLineStart =
    std::string_view(protocol::kCaptureFirstLine)
        .substr(0, std::string_view(protocol::kCaptureFirstLine).find('%'));

// A packet that was not recorded, for its gap line.
struct Missing {
  Direction direction;
  platform::LocalTime time;
  uint32_t opcode;
  bool hasOpcode;
};

// Packets missing since the last line written: the first, how many more, the
// time of the last, and why the first went missing.
struct Gap {
  bool owed = false;
  Missing first{};
  uint64_t more = 0;
  platform::LocalTime last{};
  const char* why = "";
};

// The packet of a step whose lines wait for its decisions; it lives as long as
// the step, which the host's call in hand outlives.
struct HeldStep {
  Direction direction;
  platform::LocalTime time;
  const uint8_t* packet;
  int32_t length;
  const char* about;
  MaskedBytes masked;
  ShownText shown;
};

// What the module decided about a step's packet, for its comment.
struct StepDecision {
  bool hasRace;
  int32_t race;
  const char* verdict;  // a few words in UTF-8, or null
};

struct KeptPacket {
  Direction direction;
  platform::LocalTime time;
  const char* about;
  MaskedBytes masked;
  std::vector<uint8_t> bytes;
};

// Written by the capture's functions below, on the host's thread only.
struct CaptureState {
  bool recording = true;      // what CaptureRecording answers
  bool keepingEarly = true;   // no settings packet yet: packets go to `kept`
  bool inStep = false;        // a step of the open capture is in hand
  bool headOwed = false;      // its comment and packet wait for its decisions
  HeldStep held{};            // the packet of the step in hand
  StepDecision decision{};    // what was decided about it so far
  std::u16string shownUnits;  // the text a comment shows, in UTF-16
  bool lineEndOwed = false;   // the file may end inside a line
  bool sessionCutOwed = false;  // the session before ended inside a line: say so
  bool failureSaid = false;   // the session's first failed write was told to the host
  const char* noticeOwed = nullptr;  // a message for the host, said on the way out
  platform::LogStream* file = nullptr;
  int64_t size = 0;           // bytes in the file
  int64_t wholeSize = 0;      // bytes in the file up to its last line known whole
  int64_t stepStart = 0;      // bytes in the file before the step in hand
  Missing step{};             // the packet of the step in hand
  int64_t limit = 0;          // CaptureLimit of the session
  std::string headerOwed;     // the session's header, when writing it failed
  Gap gap;                    // packets missing since the last line written
  std::vector<KeptPacket> kept;
  size_t keptBytes = 0;
  Gap early;                  // packets not kept for want of room
};
CaptureState g_capture;
NoticeSink g_noticeSink = nullptr;

// A host that unloads the library without calling Terminate leaves no open file.
struct CloseCaptureAtUnload {
  ~CloseCaptureAtUnload() { CloseCapture(); }
} g_closeCaptureAtUnload;

void UpdateRecording() {
  g_capture.recording = g_capture.keepingEarly || g_capture.file != nullptr;
}

void CloseFile() {
  if (g_capture.file != nullptr) platform::CloseLog(g_capture.file);
  g_capture.file = nullptr;
  g_capture.inStep = false;
  g_capture.headOwed = false;
  UpdateRecording();
}

// The message owed to the host, if any, as the last thing a public function
// does: the host may call the module again from inside, and nothing here is
// used after it.
void SayOwedNotice() {
  const char* text = g_capture.noticeOwed;
  g_capture.noticeOwed = nullptr;
  if (text != nullptr && g_noticeSink != nullptr) g_noticeSink(text);
}

Missing MissingPacket(Direction direction, const platform::LocalTime& time, const uint8_t* packet,
                      int32_t length) {
  Missing m{direction, time, 0, packet != nullptr && length >= 4};
  if (m.hasOpcode) {
    m.opcode = (uint32_t{packet[0]} << 24) | (uint32_t{packet[1]} << 16) |
               (uint32_t{packet[2]} << 8) | packet[3];
  }
  return m;
}

void AddToGap(Gap& gap, const Missing& missing, const char* why) {
  if (!gap.owed) {
    gap = Gap{true, missing, 0, missing.time, why};
  } else {
    ++gap.more;
    gap.last = missing.time;
  }
}

// The gap line of `gap`, with its line end; empty when none is owed.
std::string GapLine(const Gap& gap) {
  if (!gap.owed) return {};
  char opcode[16] = "-";
  if (gap.first.hasOpcode) {
    std::snprintf(opcode, sizeof opcode, "0x%04X", static_cast<unsigned>(gap.first.opcode));
  }
  const char* direction = gap.first.direction == Direction::kReceived ? "recv" : "send";
  const platform::LocalTime& t = gap.first.time;
  char line[256];
  int n;
  if (gap.more == 0) {
    n = std::snprintf(line, sizeof line, protocol::kCaptureGapLine, t.hour, t.minute, t.second,
                      direction, opcode, gap.why);
  } else {
    n = std::snprintf(line, sizeof line, protocol::kCaptureGapRunLine, t.hour, t.minute, t.second,
                      direction, opcode, static_cast<unsigned long long>(gap.more), gap.last.hour,
                      gap.last.minute, gap.last.second, gap.why);
  }
  std::string out(line, n > 0 ? std::min(static_cast<size_t>(n), sizeof line - 1) : 0);
  out += kLineEnd;
  return out;
}

void Put(std::string_view text) { platform::WriteLogText(g_capture.file, text.data(), text.size()); }

// Hands the lines just written to the system. When a write failed, the file is
// cut back to where the step in hand began, or to its last whole line outside a
// step (when it cannot be cut, the next line starts after a line end of its own
// and the count is taken from the file); the step records nothing more, and its
// packet is a gap, said by the next line written. A step is kept whole or not at
// all, so a capture on a disk that stays full still ends with steps that replay
// as captured. The session's first failure is told to the host. False then.
bool SettleLines() {
  platform::FlushLog(g_capture.file);
  if (!platform::TakeWriteFailure(g_capture.file)) {
    g_capture.wholeSize = g_capture.size;
    return true;
  }
  const bool inStep = g_capture.inStep;
  const int64_t keep = inStep ? g_capture.stepStart : g_capture.wholeSize;
  if (platform::TruncateLog(g_capture.file, keep)) {
    g_capture.size = keep;
    g_capture.wholeSize = keep;
  } else {
    const int64_t end = platform::LogEndOffset(g_capture.file);
    if (end >= 0) g_capture.size = end;
    g_capture.lineEndOwed = true;
  }
  if (inStep) AddToGap(g_capture.gap, g_capture.step, protocol::kCaptureGapWriteFailed);
  g_capture.inStep = false;
  if (!g_capture.failureSaid) {
    g_capture.failureSaid = true;
    g_capture.noticeOwed = protocol::kCaptureWriteFailed;
  }
  return false;
}

// What a line written now must start with: a line end the file owes, the
// session's header if it failed, the gap line owed. Its bytes, then writing it.
constexpr std::string_view kSessionCutLine = protocol::kCaptureSessionCutLine;
uint64_t OwedBytes() {
  uint64_t bytes = (g_capture.lineEndOwed ? kLineEnd.size() : 0) + g_capture.headerOwed.size();
  if (g_capture.sessionCutOwed) bytes += kSessionCutLine.size() + kLineEnd.size();
  if (g_capture.gap.owed) bytes += GapLine(g_capture.gap).size();
  return bytes;
}
void PutOwed() {
  if (g_capture.lineEndOwed) Put(kLineEnd);
  if (g_capture.sessionCutOwed) {
    Put(kSessionCutLine);
    Put(kLineEnd);
  }
  Put(g_capture.headerOwed);
  if (g_capture.gap.owed) Put(GapLine(g_capture.gap));
  g_capture.lineEndOwed = false;
  g_capture.sessionCutOwed = false;
  g_capture.headerOwed.clear();
  g_capture.gap = Gap{};
}

// Claims room for a line of `bytes` (its line end included) below the limit less
// the room for the last line, and starts it with what it owes. False, with
// nothing written, when it does not fit.
bool StartLine(uint64_t bytes) {
  if (g_capture.file == nullptr) return false;
  bytes += OwedBytes();
  const int64_t usable = g_capture.limit - kCaptureLimitRoom;
  if (usable < g_capture.size || bytes > static_cast<uint64_t>(usable - g_capture.size)) {
    return false;
  }
  PutOwed();
  g_capture.size += static_cast<int64_t>(bytes);
  return true;
}

// What was owed (the header, a gap line) could not be written with the line
// that failed: it is owed again. `header` and `gap` are what PutOwed wrote.
void OweAgain(std::string header, const Gap& gap) {
  if (g_capture.headerOwed.empty()) g_capture.headerOwed = std::move(header);
  if (gap.owed) {
    Gap& now = g_capture.gap;
    if (now.owed) {
      // The earlier gap first; the packets since count as more of it.
      const uint64_t more = gap.more + 1 + now.more;
      const platform::LocalTime last = now.last;
      now = gap;
      now.more = more;
      now.last = last;
    } else {
      now = gap;
    }
  }
}

// The last line of a session that reached its limit; the capture closes, and the
// player hears of it once through the host's logger.
void ReachLimit() {
  if (g_capture.file == nullptr) return;
  char line[128];
  const int n = std::snprintf(line, sizeof line, protocol::kCaptureLimitLine,
                              static_cast<long long>(g_capture.limit));
  const bool whole = n > 0 && static_cast<size_t>(n) < sizeof line;
  if (whole && g_capture.size + static_cast<int64_t>(OwedBytes() + kLineEnd.size()) + n <=
                   g_capture.limit) {
    PutOwed();
    Put(std::string_view(line, static_cast<size_t>(n)));
    Put(kLineEnd);
  }
  platform::FlushLog(g_capture.file);
  CloseFile();
  g_capture.noticeOwed = protocol::kCaptureLimitReached;
}

// ---- What the module decided, in a step's comment ---------------------------------

constexpr const char* kNotMonsterVerdict = "モンスターではない";
constexpr const char* kNoBossNewsVerdict = "ボスのお知らせではない";

// The race of a ruling on one, and its verdict.
void NoteRace(StepDecision& d, int64_t race, const char* verdict) {
  d.hasRace = true;
  d.race = static_cast<int32_t>(race);
  d.verdict = verdict;
}

// A report's part in the step's comment: each report that settles what became
// of the packet gives its verdict, the last one standing; an announcement's
// endings that name no boss say so only while nothing else has been said.
void NoteDecision(StepDecision& d, const protocol::DecisionReport& report) {
  using protocol::Reason;
  const int64_t v0 = report.values[0];
  const int64_t v1 = report.values[1];
  switch (static_cast<Reason>(report.reason)) {
    case Reason::kNotWatching: d.verdict = "監視していないので無視"; break;
    case Reason::kAnnouncementsOff: d.verdict = "CheckTelop=0 なので無視"; break;
    case Reason::kNotBroadcast: d.verdict = "全体へのお知らせではないので無視"; break;
    case Reason::kPacketCut: d.verdict = "パケットが途中で切れているので無視"; break;
    case Reason::kPacketFailed: d.verdict = "メモリが足りず処理を中止"; break;
    // A batch names several entities: one that is no monster does not hide a boss
    // shown before it, and a boss that leaves is what the player sees.
    case Reason::kNotMonster:
      if (d.verdict == nullptr) d.verdict = kNotMonsterVerdict;
      break;
    case Reason::kBossGone: d.verdict = "ボスとして表示"; break;
    case Reason::kRaceIgnored: NoteRace(d, v0, "IgnoreBossRaces により無視"); break;
    case Reason::kRaceExtra: NoteRace(d, v0, "ボスとして表示（ExtraBossRaces）"); break;
    case Reason::kRaceOfGroup:
      NoteRace(d, v0, v1 == 1 ? "ボスとして表示（巨大ボス）" : "ボスとして表示（クエストボス）");
      break;
    case Reason::kRaceNoBoss:
      NoteRace(d, v0, v1 == 1   ? "ボスではない（GiantBoss=0）"
                      : v1 == 2 ? "ボスではない（QuestBoss=0）"
                                : "ボスではない");
      break;
    case Reason::kNameIgnoredInView: NoteRace(d, v0, "IgnoreBossNames により無視"); break;
    case Reason::kNameExtraInView: NoteRace(d, v0, "ボスとして表示（ExtraBossNames）"); break;
    case Reason::kNoName: d.verdict = "名前がないので無視"; break;
    case Reason::kNoText: d.verdict = "本文がないので無視"; break;
    case Reason::kKindNotExamined: d.verdict = kNoBossNewsVerdict; break;
    case Reason::kFledNeedsGiant: d.verdict = "ボスが逃げたお知らせ（GiantBoss=0 なので無視）"; break;
    case Reason::kEndingTooShort:
    case Reason::kEndingDiffers:
    case Reason::kNoNameAt:
      if (d.verdict == nullptr) d.verdict = kNoBossNewsVerdict;
      break;
    case Reason::kNameAt:
      d.verdict = v1 == 1   ? "ボスのお知らせとして表示（巨大ボス）"
                  : v1 == 2 ? "ボスのお知らせとして表示（クエストボス）"
                            : "ボスのお知らせとして表示（ExtraBossNames）";
      break;
    case Reason::kNameIgnored: d.verdict = "IgnoreBossNames により無視"; break;
    case Reason::kFledNoStart: d.verdict = "ボスが逃げたお知らせではない"; break;
    case Reason::kFledShown: d.verdict = "ボスが逃げたお知らせとして表示"; break;
    default: break;  // the steps on the way, and what the effects show
  }
}

// Two hex digits for each byte value.
struct HexPairs {
  char digits[512];
  constexpr HexPairs() : digits() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
      digits[2 * b] = kDigits[b >> 4];
      digits[2 * b + 1] = kDigits[b & 0x0F];
    }
  }
};
constexpr HexPairs kHexPairs;

#if defined(FENWATCH_HAVE_SSE2_HEX)
// Hex of 16 bytes at a time, as long as 16 are left; returns the bytes done.
[[gnu::target("sse2")]] int32_t HexRuns(char* out, const uint8_t* bytes, int32_t length) {
  const __m128i low = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i letters = _mm_set1_epi8('A' - '0' - 10);
  const auto digits = [&](__m128i nibbles) {
    const __m128i above = _mm_cmpgt_epi8(nibbles, nine);
    return _mm_add_epi8(_mm_add_epi8(nibbles, zero), _mm_and_si128(above, letters));
  };
  int32_t done = 0;
  for (; length - done >= 16; done += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + done));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), low);
    const __m128i rest = _mm_and_si128(v, low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * done), digits(_mm_unpacklo_epi8(high, rest)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * done + 16),
                     digits(_mm_unpackhi_epi8(high, rest)));
  }
  return done;
}

bool HasSse2() {
  static const bool has = __builtin_cpu_supports("sse2");
  return has;
}
#endif

// Hex of `length` bytes at `out`, room for twice as many. The bytes of `masked`
// that are not 0 are written as '*'.
void HexInto(char* out, const uint8_t* bytes, int32_t length, MaskedBytes masked) {
  const char* pairs = kHexPairs.digits;
  if (masked.size <= 0) {
    int32_t i = 0;
#if defined(FENWATCH_HAVE_SSE2_HEX)
    if (length >= 16 && HasSse2()) i = HexRuns(out, bytes, length);
#endif
    for (; i < length; ++i) {
      std::memcpy(out + 2 * i, pairs + 2 * static_cast<size_t>(bytes[i]), 2);
    }
    return;
  }
  for (int32_t i = 0; i < length; ++i) {
    size_t b = bytes[i];
    if (static_cast<uint32_t>(i - masked.offset) < static_cast<uint32_t>(masked.size) && b != 0) {
      b = '*';
    }
    std::memcpy(out + 2 * i, pairs + 2 * b, 2);
  }
}

uint64_t HexSize(int32_t length) { return 2 * static_cast<uint64_t>(length > 0 ? length : 0); }

// Hex of any length through a small buffer, so that nothing as large as the
// packet is made.
void PutHex(const uint8_t* bytes, int32_t length, MaskedBytes masked) {
  constexpr int32_t kChunkBytes = 256;
  char chunk[2 * kChunkBytes];
  for (int32_t at = 0; at < length; at += kChunkBytes) {
    const int32_t n = std::min(kChunkBytes, length - at);
    MaskedBytes shifted{masked.offset - at, masked.size};
    HexInto(chunk, bytes + at, n, shifted);
    Put(std::string_view(chunk, 2 * static_cast<size_t>(n)));
  }
}

// Text written by hand into a fixed room; a piece that does not fit is dropped.
class LineWriter {
 public:
  LineWriter(char* start, size_t room) : start_(start), at_(start), end_(start + room) {}
  void Add(std::string_view text) {
    if (text.size() > static_cast<size_t>(end_ - at_)) return;
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void Add(char c) { Add(std::string_view(&c, 1)); }
  void AddDigits(int value, int digits) {
    char text[2];
    text[1] = static_cast<char>('0' + value % 10);
    text[0] = static_cast<char>('0' + (value / 10) % 10);
    Add(std::string_view(text + 2 - digits, static_cast<size_t>(digits)));
  }
  // The room, from the start, for what follows (never less than is written).
  void SetRoom(size_t room) { end_ = std::max(at_, start_ + room); }
  std::string_view Text() const { return std::string_view(start_, static_cast<size_t>(at_ - start_)); }

 private:
  char* start_;
  char* at_;
  char* end_;
};

// "# hh:mm:ss": by hand when each field has two digits, else by its format.
void AddTime(LineWriter& out, const platform::LocalTime& t) {
  const auto twoDigits = [](int value) { return value >= 0 && value <= 99; };
  if (twoDigits(t.hour) && twoDigits(t.minute) && twoDigits(t.second)) {
    out.Add("# ");
    out.AddDigits(t.hour, 2);
    out.Add(':');
    out.AddDigits(t.minute, 2);
    out.Add(':');
    out.AddDigits(t.second, 2);
    return;
  }
  char line[64];
  const int n = std::snprintf(line, sizeof line, protocol::kCaptureTimeLine, t.hour, t.minute, t.second);
  if (n > 0) out.Add(std::string_view(line, std::min(static_cast<size_t>(n), sizeof line - 1)));
}

// "0x" and the opcode in upper-case hex, at least four digits.
void AddOpcode(LineWriter& out, uint32_t opcode) {
  char text[10] = {'0', 'x'};
  int digits = 4;
  while (digits < 8 && (opcode >> (4 * digits)) != 0) ++digits;
  for (int i = 0; i < digits; ++i) text[2 + i] = "0123456789ABCDEF"[(opcode >> (4 * (digits - 1 - i))) & 0x0F];
  out.Add(std::string_view(text, 2 + static_cast<size_t>(digits)));
}

// A comment shows at most this many units of a text; a longer one ends in "…".
constexpr size_t kShownUnits = 256;

// Whether `n` bytes are well-formed UTF-8 that a script string holds as they
// are: no control character, quote or backslash to escape, no surrogate and
// nothing over-long.
bool HoldsAsItIs(const uint8_t* b, int32_t n) {
  for (int32_t i = 0; i < n;) {
    const uint8_t c = b[i];
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') return false;
      ++i;
      continue;
    }
    int32_t more;
    uint8_t low = 0x80, high = 0xBF;  // the bounds of the byte after the lead
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      if (c == 0xC2) low = 0xA0;  // U+0080 to U+009F are escaped
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (more > n - i - 1 || b[i + 1] < low || b[i + 1] > high) return false;
    for (int32_t k = 2; k <= more; ++k) {
      if (b[i + k] < 0x80 || b[i + k] > 0xBF) return false;
    }
    i += 1 + more;
  }
  return true;
}

// The String `shown` of the packet as a script string, as the module reads it
// (a closing NUL byte is its terminator; malformed UTF-8 becomes U+FFFD).
void AddShownText(LineWriter& out, const uint8_t* packet, ShownText shown) {
  const uint8_t* bytes = packet + shown.offset;
  int32_t n = shown.size;
  if (n > 0 && bytes[n - 1] == 0) --n;
  // Most names and texts go as they are (no more bytes than units to show).
  if (static_cast<size_t>(n) <= kShownUnits && HoldsAsItIs(bytes, n)) {
    out.Add('"');
    out.Add(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n)));
    out.Add('"');
    return;
  }
  std::u16string& units = g_capture.shownUnits;
  units.resize(static_cast<size_t>(n));
  int32_t got = n > 0 ? codec::Utf8ToUtf16Bmp(bytes, n, units.data()) : 0;
  if (got < 0) got = platform::Utf8ToUtf16(reinterpret_cast<const char*>(bytes), n, units.data(), n);
  std::u16string_view text(units.data(), static_cast<size_t>(std::max(got, 0)));
  const bool cut = text.size() > kShownUnits;
  if (cut) {
    size_t keep = kShownUnits;
    if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;  // not half a pair
    text = text.substr(0, keep);
  }
  std::string quoted;
  AppendQuoted(quoted, text);
  if (cut) quoted += "…";
  out.Add(quoted);
}

// The comment above a packet: its time and, when known, its opcode, what it is
// about, the text it shows and what the module decided.
void AddComment(LineWriter& out, const platform::LocalTime& t, const uint8_t* packet,
                int32_t length, const char* about, MaskedBytes masked, ShownText shown,
                const StepDecision* decision) {
  AddTime(out, t);
  if (about == nullptr || length < 4) return;
  out.Add(' ');
  AddOpcode(out, (uint32_t{packet[0]} << 24) | (uint32_t{packet[1]} << 16) |
                     (uint32_t{packet[2]} << 8) | packet[3]);
  out.Add(' ');
  out.Add(about);
  if (shown.size > 0) {
    out.Add(' ');
    AddShownText(out, packet, shown);
  }
  if (decision == nullptr) return;
  if (decision->hasRace) {
    char race[16];
    const auto end = std::to_chars(race, race + sizeof race, decision->race).ptr;
    out.Add(" 種族 ");
    out.Add(std::string_view(race, static_cast<size_t>(end - race)));
  }
  // A name written as '*' is no monster's: the note already says so.
  const bool said = masked.size > 0 && decision->verdict == kNotMonsterVerdict;
  if (decision->verdict != nullptr && !said) {
    out.Add(": ");
    out.Add(decision->verdict);
  }
}

// A step's comment and packet line are put together in this room and written in
// one piece; the hex of a packet too large for it follows its comment through a
// small buffer.
constexpr size_t kLineRoom = 8 * 1024;
// The comment's share of it: a longer one is cut (its shown text is bounded).
constexpr size_t kCommentRoom = 2 * 1024;

// The comment line above a packet, then the packet, together or not at all. A
// packet too large for the room left is a gap line instead, and recording goes
// on; when not even that fits, the limit is reached. What a failed write owed
// (the header, a gap) is owed again.
bool WritePacket(Direction direction, const platform::LocalTime& t, const uint8_t* packet,
                 int32_t length, const char* about, MaskedBytes masked, ShownText shown = {},
                 const StepDecision* decision = nullptr) {
  char room[kLineRoom];
  LineWriter line(room, kCommentRoom);
  AddComment(line, t, packet, length, about, masked, shown, decision);
  line.SetRoom(kLineRoom);
  line.Add(kLineEnd);
  line.Add(direction == Direction::kReceived ? "recv raw " : "send raw ");
  const std::string_view head = line.Text();
  const uint64_t bytes = head.size() + HexSize(length) + kLineEnd.size();
  const Missing self = MissingPacket(direction, t, packet, length);
  std::string header = g_capture.headerOwed;
  Gap gap = g_capture.gap;
  const int64_t before = g_capture.size;
  const uint64_t owed = OwedBytes();
  if (!StartLine(bytes)) {
    AddToGap(g_capture.gap, self, protocol::kCaptureGapNoRoom);
    gap = g_capture.gap;
    if (!StartLine(0)) {
      ReachLimit();
      return false;
    }
    if (!SettleLines()) OweAgain(std::move(header), gap);
    return false;
  }
  // A step that fails later is cut back to its packet's comment line: what it
  // owed (a header, a gap line) went with this append and stays.
  g_capture.stepStart = before + static_cast<int64_t>(owed);
  g_capture.step = self;
  if (bytes <= kLineRoom) {
    HexInto(room + head.size(), packet, length, masked);
    std::memcpy(room + head.size() + HexSize(length), kLineEnd.data(), kLineEnd.size());
    Put(std::string_view(room, static_cast<size_t>(bytes)));  // at most kLineRoom
  } else {
    Put(head);
    PutHex(packet, length, masked);
    Put(kLineEnd);
  }
  if (SettleLines()) return true;
  OweAgain(std::move(header), gap);
  AddToGap(g_capture.gap, self, protocol::kCaptureGapWriteFailed);
  return false;
}

// A run of UTF-16 units in UTF-8, through the module's own converter (a lone
// surrogate, which no UTF-8 can carry, becomes U+FFFD).
void AppendUtf8(std::string& out, std::u16string_view run) {
  if (run.empty()) return;
  const int units = static_cast<int>(run.size());
  const int size = platform::Utf16ToUtf8(run.data(), units, nullptr, 0);
  if (size <= 0) return;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(size));
  platform::Utf16ToUtf8(run.data(), units, out.data() + at, size);
}

}  // namespace

void AppendQuoted(std::string& out, std::u16string_view text) {
  out += '"';
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const char* named = nullptr;
    switch (c) {
      case u'\\': named = "\\\\"; break;
      case u'"': named = "\\\""; break;
      case u'\n': named = "\\n"; break;
      case u'\r': named = "\\r"; break;
      case u'\t': named = "\\t"; break;
      case 0: named = "\\0"; break;
      default: break;
    }
    const bool control = c < 0x20 || c == 0x7F;
    const bool c1 = c >= 0x80 && c <= 0x9F;
    if (named == nullptr && !control && !c1) continue;
    AppendUtf8(out, text.substr(runStart, i - runStart));
    runStart = i + 1;
    char escape[16];
    if (named != nullptr) {
      out += named;
    } else {
      if (control) {
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
      } else {
        std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(c));
      }
      out += escape;
    }
  }
  AppendUtf8(out, text.substr(runStart));
  out += '"';
}

namespace {

void AppendQuotedAnsi(std::string& out, std::string_view ansi) {
  const int size = static_cast<int>(ansi.size());
  const int units = platform::AnsiToUtf16(ansi.data(), size, nullptr, 0);
  std::u16string text;
  if (units > 0) {
    text.resize(static_cast<size_t>(units));
    platform::AnsiToUtf16(ansi.data(), size, text.data(), units);
  }
  AppendQuoted(out, text);
}

// One whole line, ending in its line end, or the limit line.
void WriteLine(const std::string& line) {
  std::string header = g_capture.headerOwed;
  const Gap gap = g_capture.gap;
  if (!StartLine(line.size())) {
    ReachLimit();
    return;
  }
  Put(line);
  if (!SettleLines()) OweAgain(std::move(header), gap);
}

// A path as the system would compare it, near enough: ASCII case folded, either
// slash, no "." folders and no doubled separators.
std::u16string NormalisedPath(std::u16string_view path) {
  std::u16string out;
  for (size_t i = 0; i < path.size(); ++i) {
    char16_t unit = path[i] == u'/' ? u'\\' : path[i];
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + (u'a' - u'A'));
    if (unit == u'\\' && (out.empty() || out.back() == u'\\')) {
      // An absolute path keeps its root; ".//x" is "x", not a path from the root.
      if (i == 0) out += unit;
      continue;
    }
    out += unit;
    // "." as a whole folder name: dropped with its separator.
    if (unit == u'\\' && out.size() >= 2 && out[out.size() - 2] == u'.' &&
        (out.size() == 2 || out[out.size() - 3] == u'\\')) {
      out.erase(out.size() - 2);
    }
  }
  return out;
}

// The session's first lines: the header with the settings, then a gap line for
// the early packets that were not kept, then the kept ones. A header that cannot
// be written is owed to the next line, since no step replays without it.
void WriteHeader(const std::string& settingsLine) {
  const platform::LocalTime t = platform::CurrentLocalTime();
  char first[128];
  const int n = std::snprintf(first, sizeof first, protocol::kCaptureFirstLine, FENWATCH_VERSION,
                              t.year, t.month, t.day, t.hour, t.minute, t.second);
  std::string header(first, n > 0 ? std::min(static_cast<size_t>(n), sizeof first - 1) : 0);
  header += kLineEnd;
  header += settingsLine;
  header += kLineEnd;
  if (g_capture.keepingEarly && g_capture.early.owed) g_capture.gap = g_capture.early;
  g_capture.headerOwed = std::move(header);
  WriteLine(std::string());
  if (!g_capture.keepingEarly) return;
  for (const KeptPacket& kept : g_capture.kept) {
    if (g_capture.file == nullptr) return;
    WritePacket(kept.direction, kept.time, kept.bytes.data(),
                static_cast<int32_t>(kept.bytes.size()), kept.about, kept.masked);
  }
}

// The files a capture must never write: the announcement log (also when it could
// not be opened: the two must not meet in one file) and the settings file, each
// by name. Its earlier sessions must not be moved onto the log either.
bool NamesAForbiddenFile(const SessionPlan& plan, const std::u16string& name,
                         const std::u16string& oldName) {
  if (plan.logFile[0] != 0) {
    const std::u16string log = NormalisedPath(plan.logFile);
    if (log == name || log == oldName) return true;
  }
  return name == NormalisedPath(protocol::kSettingsFile);
}

// The same by the files themselves (another name for them, a link).
bool IsAForbiddenFile(platform::LogStream* stream, platform::LogStream* log) {
  using platform::FileIdentity;
  if (log != nullptr && platform::CompareLogFiles(stream, log) == FileIdentity::kSame) return true;
  return platform::CompareLogFileWithPath(stream, protocol::kSettingsFile) == FileIdentity::kSame;
}

// Whether the file `path` names is a capture: empty, or starting with a
// capture's first line. A file that cannot be read is none.
bool HoldsACapture(const char16_t* path) {
  char start[kFirstLineStart.size()];
  const int got = platform::ReadFileAt(path, 0, start, static_cast<int>(sizeof start));
  if (got < 0) return false;
  // A first line cut short by a failed write is still one.
  return std::string_view(start, static_cast<size_t>(got)) ==
         kFirstLineStart.substr(0, static_cast<size_t>(got));
}

// Whether the file that `path` names, of `size` bytes, ends in a line end.
bool EndsWithLineEnd(const char16_t* path, int64_t size) {
  char last[2];
  return size >= 2 && platform::ReadFileAt(path, size - 2, last, 2) == 2 && last[0] == '\r' &&
         last[1] == '\n';
}

// Opens `path` for the capture and claims it, unless it is a file the capture
// must not write or another process holds it; `size` is the bytes it holds.
platform::LogStream* OpenCaptureFile(const char16_t* path, platform::LogStream* log,
                                     int64_t& size, SessionStart& why) {
  why = SessionStart::kRefused;
  platform::LogStream* stream = platform::OpenLogForAppend(path, platform::LineEnds::kAsWritten);
  if (stream == nullptr) return nullptr;
  if (IsAForbiddenFile(stream, log)) {
    platform::CloseLog(stream);
    return nullptr;
  }
  if (!platform::ClaimLogFile(stream)) {
    platform::CloseLog(stream);
    why = SessionStart::kHeld;
    return nullptr;
  }
  size = platform::LogEndOffset(stream);
  // Read once claimed: no other session of ours writes it meanwhile.
  if (size != 0 && !HoldsACapture(path)) {
    platform::CloseLog(stream);
    return nullptr;
  }
  return stream;
}

// Whether an earlier capture at `oldPath` may be replaced: none there, or a
// capture that no other process holds.
bool MayReplaceOld(const char16_t* oldPath, platform::LogStream* log) {
  char none[1];
  if (platform::ReadFileAt(oldPath, 0, none, 0) < 0) {
    // Nothing that can be read: nothing there, or something (a folder) that the
    // move refuses anyway.
    return true;
  }
  int64_t size = 0;
  SessionStart why = SessionStart::kRefused;
  platform::LogStream* old = OpenCaptureFile(oldPath, log, size, why);
  if (old == nullptr) return false;
  platform::CloseLog(old);
  return true;
}

// Opens the capture that `plan` names.
SessionStart OpenCapture(const SessionPlan& plan) {
  if (plan.pathFillsBuffer) return SessionStart::kRefused;
  const char16_t* path = plan.path;
  const std::u16string oldPath = std::u16string(path) + u".old";
  if (NamesAForbiddenFile(plan, NormalisedPath(path), NormalisedPath(oldPath))) {
    return SessionStart::kRefused;
  }
  if (plan.log != nullptr &&
      platform::CompareLogFileWithPath(plan.log, oldPath.c_str()) == platform::FileIdentity::kSame) {
    return SessionStart::kRefused;
  }
  const int64_t limit = plan.limit;
  int64_t size = 0;
  SessionStart why = SessionStart::kRefused;
  platform::LogStream* stream = OpenCaptureFile(path, plan.log, size, why);
  if (stream == nullptr) return why;
  // The newest session always has room: a file past half its limit (or of a size
  // the system cannot tell) is kept once as <name>.old, and the session starts a
  // new one. It is moved while claimed, so no other client is writing it.
  if (size < 0 || size > limit / 2) {
    const bool moved =
        MayReplaceOld(oldPath.c_str(), plan.log) && platform::MoveFileReplacing(path, oldPath.c_str());
    platform::CloseLog(stream);
    if (!moved) return SessionStart::kRefused;
    stream = OpenCaptureFile(path, plan.log, size, why);
    if (stream == nullptr) return why;
    if (size < 0 || size > limit / 2) {
      platform::CloseLog(stream);
      return SessionStart::kRefused;
    }
  }
  g_capture.file = stream;
  g_capture.limit = limit;
  g_capture.size = size;
  g_capture.wholeSize = size;
  g_capture.failureSaid = false;
  // An earlier session may have ended inside a line (the game stopped while
  // writing it): the line is ended, and a line says so.
  g_capture.lineEndOwed = size > 0 && !EndsWithLineEnd(path, size);
  g_capture.sessionCutOwed = g_capture.lineEndOwed;
  UpdateRecording();
  WriteHeader(plan.settingsLine);
  return SessionStart::kOpened;
}

void Keep(Direction direction, const uint8_t* packet, int32_t length, const char* about,
          MaskedBytes masked) {
  const auto size = static_cast<size_t>(length);
  const platform::LocalTime now = platform::CurrentLocalTime();
  if (size > static_cast<size_t>(kEarlyBytesKept)) {
    AddToGap(g_capture.early, MissingPacket(direction, now, packet, length),
             protocol::kCaptureGapEarlyFull);
    return;
  }
  std::vector<KeptPacket>& kept = g_capture.kept;
  while (!kept.empty() && (kept.size() >= static_cast<size_t>(kEarlyPacketsKept) ||
                           g_capture.keptBytes + size > static_cast<size_t>(kEarlyBytesKept))) {
    const KeptPacket& oldest = kept.front();
    AddToGap(g_capture.early,
             MissingPacket(oldest.direction, oldest.time, oldest.bytes.data(),
                           static_cast<int32_t>(oldest.bytes.size())),
             protocol::kCaptureGapEarlyFull);
    g_capture.keptBytes -= oldest.bytes.size();
    kept.erase(kept.begin());
  }
  kept.reserve(kEarlyPacketsKept);
  kept.push_back(KeptPacket{direction, now, about, masked,
                            std::vector<uint8_t>(packet, packet + size)});
  g_capture.keptBytes += size;
}

void ForgetKept() {
  std::vector<KeptPacket>().swap(g_capture.kept);
  g_capture.keptBytes = 0;
  g_capture.early = Gap{};
  g_capture.keepingEarly = false;
  UpdateRecording();
}

// A text for the host's logger or the log, as a script string on an `expect`
// line.
void WriteExpectedText(std::string_view verb, std::string_view ansi) {
  std::string line(verb);
  AppendQuotedAnsi(line, ansi);
  line += kLineEnd;
  WriteLine(line);
}

// Writes the comment and packet of the step in hand, if they wait, now that its
// decisions are in. False when the step records nothing more (its packet is a
// gap, or the limit was reached).
bool WriteStepHead() noexcept {
  if (!g_capture.headOwed) return g_capture.inStep;
  g_capture.headOwed = false;
  g_capture.inStep = false;
  const HeldStep& step = g_capture.held;
  bool written = false;
  try {
    written = WritePacket(step.direction, step.time, step.packet, step.length, step.about,
                          step.masked, step.shown, &g_capture.decision);
  } catch (...) {
    // No memory for the line: the packet goes unrecorded.
    AddToGap(g_capture.gap, MissingPacket(step.direction, step.time, step.packet, step.length),
             protocol::kCaptureGapNoMemory);
  }
  g_capture.inStep = written && g_capture.file != nullptr;
  return g_capture.inStep;
}

}  // namespace

int32_t ClampCaptureLimit(int32_t read, std::u16string_view text) {
  if (rules::ParseProfileNumberUnwrapped(text) > kCaptureLimitCeiling) return kCaptureLimitCeiling;
  return std::clamp(read, kCaptureLimitFloor, kCaptureLimitCeiling);
}

void SetNoticeSink(NoticeSink sink) { g_noticeSink = sink; }

bool CaptureRecording() { return g_capture.recording; }
bool CaptureStepOpen() { return g_capture.inStep; }
bool CaptureOpen() { return g_capture.file != nullptr; }

CapturedStep::CapturedStep(Direction direction, const uint8_t* packet, int32_t length,
                           const char* about, MaskedBytes masked, ShownText shown) noexcept
    : open_(false) {
  if (packet == nullptr || length < 0) return;
  if (g_capture.keepingEarly) {
    try {
      Keep(direction, packet, length, about, masked);
    } catch (...) {
      // No memory for the copy.
      AddToGap(g_capture.early,
               MissingPacket(direction, platform::CurrentLocalTime(), packet, length),
               protocol::kCaptureGapNoMemory);
    }
    return;
  }
  if (g_capture.file == nullptr || g_capture.inStep) return;
  g_capture.held = HeldStep{direction, platform::CurrentLocalTime(), packet, length, about, masked, shown};
  g_capture.decision = StepDecision{};
  g_capture.headOwed = true;
  g_capture.inStep = true;
  open_ = true;
}

CapturedStep::~CapturedStep() {
  if (!open_) return;
  if (g_capture.headOwed) WriteStepHead();
  g_capture.inStep = false;
  SayOwedNotice();
}

void RecordDecision(const protocol::DecisionReport& report) noexcept {
  if (g_capture.headOwed) NoteDecision(g_capture.decision, report);
}

void RecordInjected(const uint8_t* packet, int32_t length) noexcept {
  if (!g_capture.inStep || packet == nullptr) return;
  if (WriteStepHead()) {
    static constexpr std::string_view kVerb = "expect inject ";
    const uint64_t bytes = kVerb.size() + HexSize(length) + kLineEnd.size();
    if (!StartLine(bytes)) {
      ReachLimit();
    } else if (bytes <= kLineRoom) {
      char room[kLineRoom];
      std::memcpy(room, kVerb.data(), kVerb.size());
      HexInto(room + kVerb.size(), packet, length, MaskedBytes{});
      std::memcpy(room + bytes - kLineEnd.size(), kLineEnd.data(), kLineEnd.size());
      Put(std::string_view(room, static_cast<size_t>(bytes)));  // at most kLineRoom
      SettleLines();
    } else {
      Put(kVerb);
      PutHex(packet, length, MaskedBytes{});
      Put(kLineEnd);
      SettleLines();
    }
  }
  SayOwedNotice();
}

void RecordLogLine(std::string_view stamp, std::string_view tag, std::string_view text) noexcept {
  if (!g_capture.inStep) return;
  if (!WriteStepHead()) {
    SayOwedNotice();
    return;
  }
  try {
    std::string ansi;
    ansi.reserve(stamp.size() + tag.size() + 1 + text.size());
    ansi.append(stamp).append(tag).append(" ").append(text);
    WriteExpectedText("expect log ", ansi);
  } catch (...) {
    // No memory for the line: the step goes without it.
  }
  SayOwedNotice();
}

void RecordHostLog(const char* text) noexcept {
  if (!g_capture.inStep || text == nullptr) return;
  if (!WriteStepHead()) {
    SayOwedNotice();
    return;
  }
  try {
    std::string_view ansi(text);
    if (!ansi.empty() && ansi.back() == '\n') ansi.remove_suffix(1);
    WriteExpectedText("expect hostlog ", ansi);
  } catch (...) {
    // As above.
  }
  SayOwedNotice();
}

void RecordSound(std::u16string_view name) noexcept {
  if (!g_capture.inStep) return;
  try {
    std::string line = "expect sound ";
    AppendQuoted(line, name);
    line += kLineEnd;
    WriteLine(line);
  } catch (...) {
    // As above.
  }
  SayOwedNotice();
}

SessionStart StartCaptureSession(const SessionPlan& plan) {
  CloseFile();
  g_capture.headerOwed.clear();
  g_capture.gap = Gap{};
  g_capture.lineEndOwed = false;
  g_capture.sessionCutOwed = false;
  SessionStart start = SessionStart::kOff;
  if (plan.path[0] != 0) {
    try {
      start = OpenCapture(plan);
    } catch (...) {
      CloseFile();  // no memory for the header: as a file that cannot be opened
      start = SessionStart::kRefused;
    }
  }
  ForgetKept();
  SayOwedNotice();
  return start;
}

void CloseCapture() { CloseFile(); }

void ResetCapture() {
  CloseFile();
  std::vector<KeptPacket>().swap(g_capture.kept);
  g_capture = CaptureState{};
}

}  // namespace capture
