// The texts the module shows and writes: the notices about bosses in view, the
// time a logged notice's chat line carries, the first line of a capture and the
// messages for the host's logger.
//
// Data only, and nothing of the module.
#pragma once

namespace protocol {

// Notices about a boss in view; "%s" is its name.
inline constexpr char16_t kAppearedNotice[] = u"%sが出現しました。";  // just appeared
inline constexpr char16_t kFoundNotice[] = u"%sを発見しました。";     // already there
inline constexpr char16_t kVanishedNotice[] = u"%sが消滅しました。";  // gone; logged
inline constexpr char16_t kLostNotice[] = u"%sを見失いました。";      // out of sight

// ShowRaces: a monster's race, told once a session in the chat: its name in
// place of "%s", then kRaceShownMiddle, the race id, and what it is.
inline constexpr char16_t kRaceShownMiddle[] = u"%s：種族 ";
inline constexpr char16_t kRaceShownBoss[] = u"（ボス）";
inline constexpr char16_t kRaceShownNoBoss[] = u"（ボスではありません）";
inline constexpr char16_t kRaceShownIgnored[] = u"（無視リストにあります）";
// The races told in one session reached kRacesShownCapacity.
inline constexpr char16_t kRacesShownFullNotice[] =
    u"種族の表示が上限の256種族に達しました。このセッションではこれ以上表示しません。";
inline constexpr unsigned kRacesShownCapacity = 256;

// A list entry of the settings file that was not taken, told in the chat when
// the session starts: the key, then kSkippedMiddle with the entry in place of
// "%s", then why, then kSkippedEnd. After kSkipsTold such lines, one line
// kSkippedMore ("%u": how many more) tells the rest.
inline constexpr char16_t kSkippedMiddle[] = u"の「%s」を読み飛ばしました（";
inline constexpr char16_t kSkippedEnd[] = u"）";
inline constexpr char16_t kSkippedNotNumber[] = u"数字ではありません";
inline constexpr char16_t kSkippedFullWidth[] = u"全角の数字です。半角で書いてください";
inline constexpr char16_t kSkippedOutOfRange[] = u"範囲外の数です";
inline constexpr char16_t kSkippedTooLong[] = u"31文字より長い名前です";
inline constexpr char16_t kSkippedControl[] = u"制御文字を含みます";
inline constexpr char16_t kSkippedBroken[] = u"読めない文字を含みます";
inline constexpr char16_t kSkippedPastLimit[] = u"64件を超えています";
inline constexpr char16_t kSkippedCutShort[] = u"値が長すぎて途中で切れています";
inline constexpr char16_t kSkippedMore[] = u"ほか%u件を読み飛ばしました";
inline constexpr unsigned kSkipsTold = 3;

// A logged notice's chat line: the text and the time of its log line.
inline constexpr char16_t kLoggedChatFormat[] = u"%s (00:00:00)";

// "mod_fenwatch : ログファイルを開けません。\n" in code page 932, the host
// logger's encoding, whatever the system's code page.
inline constexpr char kLogOpenFailed[] =
    "mod_fenwatch : \x83\x8D\x83\x4F\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8A\x4A"
    "\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x81\x42\n";

// "mod_fenwatch : キャプチャファイルを開けません。\n" in code page 932.
inline constexpr char kCaptureOpenFailed[] =
    "mod_fenwatch : \x83\x4C\x83\x83\x83\x76\x83\x60\x83\x83\x83\x74\x83\x40\x83\x43"
    "\x83\x8B\x82\xF0\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x81\x42\n";

// "mod_fenwatch : キャプチャファイルが上限に達しました。\n" in code page 932: a
// session's capture reached its limit.
inline constexpr char kCaptureLimitReached[] =
    "mod_fenwatch : \x83\x4C\x83\x83\x83\x76\x83\x60\x83\x83\x83\x74\x83\x40\x83\x43"
    "\x83\x8B\x82\xAA\x8F\xE3\x8C\xC0\x82\xC9\x92\x42\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42\n";

// "mod_fenwatch : キャプチャファイルは別のクライアントが使っています。\n" in code
// page 932: another game client (another process) records into the capture file
// the settings name; this one records nothing.
inline constexpr char kCaptureHeld[] =
    "mod_fenwatch : \x83\x4C\x83\x83\x83\x76\x83\x60\x83\x83\x83\x74\x83\x40\x83\x43"
    "\x83\x8B\x82\xCD\x95\xCA\x82\xCC\x83\x4E\x83\x89\x83\x43\x83\x41\x83\x93\x83\x67"
    "\x82\xAA\x8E\x67\x82\xC1\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42\n";

// "mod_fenwatch : キャプチャファイルに書き込めません。\n" in code page 932: the
// first write of a session's capture that failed (a full disk).
inline constexpr char kCaptureWriteFailed[] =
    "mod_fenwatch : \x83\x4C\x83\x83\x83\x76\x83\x60\x83\x83\x83\x74\x83\x40\x83\x43"
    "\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x81\x42\n";

// "mod_fenwatch : BossSoundの音声ファイルを再生できません。\n" and the same for
// NewsSound, in code page 932: the sound file a setting names is missing or no
// WAVE file. Said once for each file named; nothing is played for it.
inline constexpr char kBossSoundUnplayable[] =
    "mod_fenwatch : BossSound"
    "\x82\xCC\x89\xB9\x90\xBA\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8D\xC4\x90\xB6\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1\x81\x42\n";
inline constexpr char kNewsSoundUnplayable[] =
    "mod_fenwatch : NewsSound"
    "\x82\xCC\x89\xB9\x90\xBA\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8D\xC4\x90\xB6\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1\x81\x42\n";

// The value of BossSound or NewsSound that asks for the system's notification
// sound in place of a file.
inline constexpr char16_t kSystemSoundValue[] = u"1";

// The last line of a session's capture that reached its limit ("%lld": the
// limit in bytes), and the line that earlier modules wrote where a write of the
// capture failed (a full disk), which the replay tool still reads: what it says
// is missing ends before it.
inline constexpr char kCaptureLimitLine[] =
    "# capture limit of %lld bytes reached: nothing more is recorded in this session";
inline constexpr char kCaptureCutLine[] =
    "# capture cut: a write failed (a full disk?), what the module did since the line above "
    "is missing";

// The line that stands where packets acted on are missing from a capture (a
// gap): the local time, direction and opcode of the first one missing, how many
// more followed until when, and why. It starts as a comment, so a tool that does
// not know it skips it. "%s" after the direction is the opcode ("0x520C"), or
// "-" for a packet too short to have one; the last "%s" is one of the reasons.
inline constexpr char kCaptureGapLine[] = "# gap %02d:%02d:%02d %s %s: not recorded, %s";
inline constexpr char kCaptureGapRunLine[] =
    "# gap %02d:%02d:%02d %s %s and %llu more until %02d:%02d:%02d: not recorded, %s";
inline constexpr char kCaptureGapWriteFailed[] = "a write failed (a full disk?)";
inline constexpr char kCaptureGapNoRoom[] = "larger than the room left below the capture limit";
inline constexpr char kCaptureGapEarlyFull[] =
    "before the first settings packet, with the room for such packets full";
inline constexpr char kCaptureGapNoMemory[] = "no memory to record it";

// The line that follows a session which ended inside its last line (the game
// stopped while writing it), before the next session's first line: that last
// line is not whole, and the step it belongs to may lack effects.
inline constexpr char kCaptureSessionCutLine[] =
    "# the session above ended inside its last line (the game stopped while writing it)";

// The first line of a capture: the module's version and when it started; and
// the line with a packet's local time before each packet.
inline constexpr char kCaptureFirstLine[] =
    "# fenwatch capture: mod_fenwatch %s, started %04d/%02d/%02d %02d:%02d:%02d";
inline constexpr char kCaptureTimeLine[] = "# %02d:%02d:%02d";

}  // namespace protocol
