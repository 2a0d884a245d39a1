// The text of --help, with the module's opcodes, settings keys and boss facts
// filled in from the module's own tables, and of --version.
#include "usage.h"

#include <cstring>
#include <string>
#include <utility>

#include "common.h"
#include "injected.h"
#include "protocol/bosses.h"
#include "protocol/elements.h"
#include "protocol/opcodes.h"
#include "protocol/settings_keys.h"
#include "script.h"
#include "settings_file.h"

namespace replay {

namespace {

// The help text, with {names} that Usage fills from the module's tables; braces that are not in
// Usage's list stay as written. Because it is a raw string, every backslash prints as it stands,
// so "\\server" shows two backslashes. The USAGE delimiter is needed because the text contains the
// sequence )" (in " (hh:mm:ss)"), which would otherwise end the string early. The {keys} line has
// no indent of its own because KeyLines indents every line it returns.
constexpr const char* kUsageText = R"USAGE(Usage: fenwatch-replay [options] MODULE SCRIPT

Loads MODULE by path, calls its exports Initialize, RecvHook, SendHook and
Terminate as a host would, playing SCRIPT, and shows what the module does. Each
build loads its own kind of module: the Linux tool (build/demo/linux/tools/...
after scripts/demo, build/linux/tools/... after a linux preset build)
loads mod_fenwatch.so; the Windows tool, fenwatch-replay.exe
(build/windows/tools/...), loads the 32-bit mod_fenwatch.dll and runs under
Wine here, through scripts/wine-run.

Run it from the folder the module should see as the game folder: the module
reads ./mod/mod_fenwatch.ini there at each {reload} (the tool prints the settings
in effect, or that there is no such file and the defaults apply) and writes its
log there. The tool reads the log named by those settings and new files at the
top of that folder; nothing else, and never its own output. A script with a
`settings` line (every capture does) and any --check run instead in a new game
folder that the tool makes in the system's temporary folder and removes
afterwards: the current folder is neither read nor written.

  mkdir -p game/mod && cp examples/mod_fenwatch.ini game/mod/ && cd game
  ../build/demo/linux/tools/fenwatch-replay/fenwatch-replay \
      ../build/demo/linux/mod_fenwatch.so ../examples/session.txt
  ../scripts/wine-run ../build/windows/tools/fenwatch-replay/fenwatch-replay.exe \
      ../build/windows/mod_fenwatch.dll ../examples/session.txt

Output (on stdout; one of, two are refused but --check --json):
  (default)       the session as the player sees it: under each script line, the
                  chat lines, minimap marks, light columns and log lines it caused;
                  coloured on a terminal unless NO_COLOR is set
  --plain         every event exactly, one line each, bytes in hex (the form the
                  scenario tests compare; described below)
  --json          one JSON object per event, one per line (errors, too, are then
                  one JSON object, on stderr); with --check, the check as one
                  JSON object: "check" ("as_captured" or "differs"), "versions",
                  "cut_short", "steps", "effects" and "difference" (null, or
                  "at", "step", "captured", "this_build", "note")
  --check         only a comparison with the script's `expect` lines (a capture
                  holds them): in each step the packets the module injects and
                  the texts it gives WriteLog, in their order, and the lines it
                  adds to its log, in theirs, must be what they say, times aside
                  (" (hh:mm:ss)" in chat notices, "[yyyy/mm/dd hh:mm:ss] " at
                  the start of log lines); misbehaviour is a difference too. Its
                  first line names the module versions that made the capture
                  beside this tool's ("check: captured by ...; this is ..."). The
                  run stops at the first difference and shows both sides with
                  the capture's FILE:LINE (exit status 1); else it prints
                  "check: N steps, M effects, all as captured" (N packets).
                  A capture that reached its size limit ends with the line
                  "{limit_line}N bytes reached: ..." (anywhere else the
                  line is an error); a last line without its line end was cut
                  short (the game stopped) and is left out, with one line that
                  says so; in the step before either only the effects the
                  capture holds are compared. A file without a recv or send
                  line, or without a settings and an expect line, is not a
                  capture (exit status 2)
Also:
  --svg FILE      draw the session into FILE (SVG): the player's path, the marks,
                  the rows of light columns and the chat lines
  --color WHEN    colours in the default output: auto (default), always, never
                  (never and auto are accepted, and do nothing, with the others)
  --mask-time     replace the times in chat notices " (hh:mm:ss)" and at the start
                  of log lines "[yyyy/mm/dd hh:mm:ss] " with those placeholders,
                  after checking that each lies within the call that made it and
                  that a notice's chat time equals its log line's time
  --keep          keep the game folder made for a script with settings lines
                  and say where (stderr)
  --no-logger     load no logger: the module finds no WriteLog
  --logger PATH   the logger library to load (default: dinput8.dll beside this
                  program); it must be named dinput8.dll and export WriteLog and
                  FenwatchReplaySetLogSink. Under Wine set WINEDLLOVERRIDES=dinput8=n
  --dump          load nothing: print each packet of SCRIPT as encoded (hex) and
                  as read back by the tool's own reader; usage: --dump SCRIPT
  --help          this text
  --version       the tool's version

Script: UTF-8 text, one step a line; '#' starts a comment, blank lines are skipped,
and a line that ends in " \" goes on on the next line.
  recv OPCODE FIELD...     build a packet and give it to RecvHook
  send OPCODE FIELD...     the same for SendHook
  recv raw HEX...          give exactly these bytes (any number, also none);
  send raw HEX...          e.g. "recv raw 00 00 52" or "recv raw 0000520C"
  initialize [noinject]    call Initialize(0, 0, inject), or with no callback
  noinit                   never call Initialize (before the first packet)
  terminate                call Terminate
  echo TEXT                a heading: "== TEXT" in the plain output
  include PATH             the steps of another script (PATH relative to this
                           script's folder; "quoted" if it has spaces): a
                           regular file only; files, includes and steps of a
                           run are bounded, and the error names the bound
  settings KEY=VALUE...    write ./mod/mod_fenwatch.ini before the next step:
                           section [{section}] with any of these keys:
{keys}
                           numbers as integers, paths and lists "quoted" or one
                           word;
                           {capture_file} is written empty; ASCII, or UTF-16LE
                           with a byte-order mark when a text is not ASCII.
                           {log_file} must name a file inside the game folder:
                           no absolute path, drive, \\server or \\?\ prefix, ..
                           step, device name (CON, NUL, COM1, lpt1.txt, ...),
                           ':' or control character; the run makes the folders
                           it names. {capture_file} is refused. A sound file
                           (BossSound, NewsSound other than 1) follows the
                           rules of {log_file}; the run makes a silent WAVE
                           file there, unless one is there or the capture says
                           the module could not play it
  expect inject HEX...     what the step on the line before did, as a capture
  expect log "TEXT"        records it: a packet injected, a line added to the
  expect hostlog "TEXT"    log (without its line end), a WriteLog text (without
  expect sound "NAME"      its final newline), a sound started (its file's
                           name, or 1 for the system's sound), UTF-8; compared
                           under --check only, never shown otherwise
Initialize is called before the first step unless the script says `initialize`
or `noinit`; Terminate after the last step unless it says `terminate`.

Every opcode the module reads and every packet it injects, with the elements
and a script line for each: docs/PACKETS.md.

Packet fields, after the opcode (numbers decimal or 0x hex):
  id=N                header id (default 0)
  byte:N short:N int:N long:N   numbers; negative decimal allowed
  float:1.5           IEEE single from a decimal number; floatbits:0x3FC00000
  string:"text"       UTF-8 text with a closing NUL added on the wire
  rawstring:"text"    the text's bytes only, no NUL added
                      escapes in texts: \\ \" \n \r \t \0 \xNN \u{30C9}
  bin:0A0B            byte array (bin: for an empty one)
  raw:09FF            bytes put in as they are, counted as one element
  count=N size=N      override the body's element count / element byte count
  len=N               give only the first N bytes of the encoded packet
  nobody              a 12-byte packet: header only
Without elements a packet has the empty body 00 00 00 (15 bytes).

Example script (examples/session.txt is a whole session):
  echo log in as Hero on Ruby
  recv {info} byte:1 string:"Hero" string:"Ruby" byte:0 byte:0 byte:0 byte:0 \
       byte:0 byte:0 long:7                    # own character id 7
  recv {reload}                                  # a session starts: read the settings
  recv {confirm} byte:1 long:7                    # confirm the own character
  recv {position} long:7 byte:1 int:0 int:0 int:0  # the player stands at (0, 0)
  echo a dragon appears at (1000, 0) in region 3
  recv {appear} long:0x0010F0000000002A byte:0 string:"ドラゴン" byte:0 byte:0 \
       int:{race} byte:0 byte:0 byte:0 byte:0 byte:8 byte:0 byte:0 byte:0 byte:0 \
       byte:0 int:3 int:1000 int:0
  recv {news} id={broadcast} byte:{boss_news} string:"{boss_news_text}"
  send {leave}                                  # leave the game world

Plain output (--plain), one line per event:
  Initialize(0, 0, inject) -> R      Terminate() -> R
  > recv {appear} len=99               a packet given to a hook
    inject DECODED | HEX             a packet the module injected
    writelog "TEXT" | HEX            a WriteLog text, code page 932 shown as UTF-8
    sound NAME                       a sound started: its file's name, or 1
    file NAME created / removed / rewritten
    file NAME + "LINE\r\n"           bytes appended to a file (code page 932)
    !! ...                           misbehaviour: the exit status is then 1
  == TEXT                            an echo line
Errors go to stderr, one line each: a script mistake as FILE:LINE:COLUMN: error:
expected ..., a module that cannot be loaded with the loader's reason.
Exit status: 0 all well; 1 misbehaviour, or with --check a difference from the
capture; 2 a usage or script error, or a settings file that cannot be written;
3 load failure; 4 the module's account of its decisions disagrees with what it
did (it said it goes no further with a packet, then showed or wrote something),
shown as "!! the notes disagree: ..."; 5 with --check, cannot tell: the first
difference comes after a gap in the capture ("# gap ..." lines: packets the
module acted on and did not record), shown as "..., which may come from the gap
at line N", or is one effect more in the capture's last step, or no step was
compared whole; 128 + N: stopped by signal N (Ctrl-C, SIGTERM, SIGHUP), after
removing the run's game folder.

Capture: with CaptureFile set, the module records what it acts on as a script
of this form (its version and settings, each packet as `recv raw`/`send raw`
with its local time as a comment, and its effects as `expect` lines). Replay it
with the settings it recorded (the default output shows the recorded time
beside each chat and log line, --json as "captured_at"), and compare this
build with the one that recorded it:
  fenwatch-replay --check mod_fenwatch.so capture.txt

)USAGE";

// The keys of the settings file, in reading order, a few to a line under the
// `settings` line's description.
std::string KeyLines() {
  // 27 spaces put the keys under the description column of the settings line: two spaces,
  // "settings" (8), one space, "KEY=VALUE..." (12) and four spaces add up to 27.
  const std::string indent(27, ' ');
  std::string lines, line;
  for (size_t i = 0; i < kSettingNames.size(); ++i) {
    // The capture file key is left out because a settings line refuses it; the text names it
    // separately through {capture_file}.
    if (i == protocol::kCaptureFile) continue;  // refused in a settings line
    const SettingName& key = kSettingNames[i];
    // A line is ended when one space plus the next name would take it past 50 characters, so no
    // output line is longer than 77 with the indent. A name longer than 50 still goes on an empty
    // line by itself, because an empty line is never ended before it.
    if (!line.empty() && line.size() + 1 + key.name.size() > 50) {
      lines += indent + line + "\n";
      line.clear();
    }
    // The first name on a line gets no leading space, and later names get one space between them.
    line += (line.empty() ? "" : " ") + key.name;
  }
  // The last line gets the indent but no line end; the newline after {keys} in the help text ends
  // it.
  return lines + indent + line;
}

}  // namespace

// Each fact pairs a placeholder with a value taken from the module's tables: opcode texts, the
// broadcast id, the boss news kind, the first giant boss name with "が" and the first ending test,
// the first giant race, the settings section, the key list, two setting names looked up by their
// index, and the capture limit line. This keeps the help's example script and settings rules in
// step with the module's own tables.
std::string Usage() {
  using namespace protocol;
  // The module's facts the text names, by its {names}; other braces are text.
  const std::pair<const char*, std::string> facts[] = {
      {"{reload}", OpcodeText(kSettingsReload)},
      {"{info}", OpcodeText(kCharacterInfo)},
      {"{confirm}", OpcodeText(kCharacterConfirm)},
      {"{position}", OpcodeText(kPositionReport)},
      {"{appear}", OpcodeText(kEntityAppear)},
      {"{news}", OpcodeText(kAnnouncement)},
      {"{leave}", OpcodeText(kLeaveWorldA)},
      {"{broadcast}", IdText(kBroadcastId)},
      {"{boss_news}", std::to_string(kKindBossNews)},
      {"{boss_news_text}",
       std::string(kGiantBossNames[0].name) + "が" + Utf8FromUtf16(kEndingTests[0].ending)},
      {"{race}", std::to_string(kGiantBossRaces[0])},
      {"{section}", Ascii(kSettingsSection)},
      {"{keys}", KeyLines()},
      {"{log_file}", kSettingNames[kLogFile].name},
      {"{capture_file}", kSettingNames[kCaptureFile].name},
      {"{limit_line}", std::string(kCaptureLimitLine)},
  };
  // The working copy is changed in place, and the facts are handled in the order of the array.
  std::string text = kUsageText;
  for (const auto& [name, value] : facts) {
    // Each search starts again just past the value it inserted, so a value that contains its own
    // placeholder is not replaced again, and the loop cannot run forever. A later placeholder that
    // appears inside an earlier value is still replaced, because the later pass searches the whole
    // text again.
    for (size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value.size())) {
      // The length replaced is the placeholder's own length, so a value longer or shorter than its
      // placeholder shifts the rest of the text without cutting any of it off.
      text.replace(at, std::strlen(name), value);
    }
  }
  return text;
}

// This is built from adjacent string literals at compile time, so FENWATCH_VERSION must expand to
// a string literal. The text ends in a newline and can be printed as it is.
const char* const kVersion = "fenwatch-replay " FENWATCH_VERSION "\n";

}  // namespace replay
