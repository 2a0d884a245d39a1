"""Tests of fenwatch-replay's own behaviour: its error messages, the settings
files it writes, --check against a capture, and its human, JSON and SVG outputs
(the plain output is checked by the scenario tests).

Run by CTest (tools/fenwatch-replay/CMakeLists.txt), one class per test, with
  FENWATCH_REPLAY   the tool
  FENWATCH_MODULE   the module it loads
  FENWATCH_WORK     a folder for the game folders of the runs
  FENWATCH_LAUNCHER optional: the program that runs the tool (scripts/wine-run)
Every run happens in a fresh game folder with examples/mod_fenwatch.ini as
mod/mod_fenwatch.ini, and names the module and script by paths relative to it,
as the scenario runner does, so that the Windows tool under Wine sees them too.
"""

import functools
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
EXAMPLE = os.path.join(SOURCE, "examples", "session.txt")
EXAMPLE_INI = os.path.join(SOURCE, "examples", "mod_fenwatch.ini")

TOOL = os.environ.get("FENWATCH_REPLAY", "")
MODULE = os.environ.get("FENWATCH_MODULE", "")
WORK = os.environ.get("FENWATCH_WORK", "")
LAUNCHER = os.environ.get("FENWATCH_LAUNCHER", "")
UNDER_WINE = bool(LAUNCHER)
SVG = "{http://www.w3.org/2000/svg}"


@functools.cache
def tool_version():
    """The tool's name and version, as --version gives them."""
    code, out, err, _ = run("version", "--version")
    assert code == 0, err
    return out.strip()


def game_folder(name):
    """A fresh game folder with the example's settings file."""
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "mod"))
    shutil.copyfile(EXAMPLE_INI, os.path.join(folder, "mod", "mod_fenwatch.ini"))
    return folder


def command_in(folder, args):
    """The command line that runs the tool in `folder`: each argument that is an
    absolute path is given relative to that folder."""
    argv = [os.path.relpath(a, folder) if os.path.isabs(a) else a for a in args]
    return ([LAUNCHER] if LAUNCHER else []) + [TOOL] + argv


def run(name, *args, env=None, folder=None, timeout=600):
    """Runs the tool in a fresh game folder (or in `folder` as it is). Returns
    (exit status, stdout, stderr, folder); a run longer than `timeout` seconds
    fails the test."""
    folder = folder or game_folder(name)
    result = subprocess.run(command_in(folder, args), cwd=folder, capture_output=True, env=env,
                            timeout=timeout)
    return (result.returncode, result.stdout.decode("utf-8"),
            result.stderr.decode("utf-8", "replace"), folder)


def host_path(path):
    """A path the tool printed, as this machine names it: under Wine a drive
    path is turned into the folder of the Wine prefix (C:) or of / (Z:)."""
    if not UNDER_WINE or not re.match(r"^[A-Za-z]:", path):
        return path
    rest = path[2:].replace("\\", "/").lstrip("/")
    if path[0].upper() == "Z":
        return "/" + rest
    prefix = os.environ.get("FENWATCH_WINEPREFIX") or os.path.join(
        os.environ.get("TMPDIR", "/tmp"), "fenwatch-wineprefix")
    return os.path.join(prefix, "drive_" + path[0].lower(), rest)


def kept_folder(err):
    """The game folder that --keep kept, from the tool's note on stderr."""
    found = re.search(r"^fenwatch-replay: the game folder of this run is kept: (.+?)\r?$", err,
                      re.M)
    return host_path(found.group(1)) if found else None


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


class Errors(unittest.TestCase):
    """Each mistake is one line on stderr that says where and what, with a
    non-zero exit status; nothing is loaded or run after it."""

    def test_errors(self):
        script = lambda name: os.path.join(HERE, name)
        missing_module = os.path.join(WORK, "no_such_module" + os.path.splitext(MODULE)[1])
        logger = os.path.join(os.path.dirname(TOOL), "dinput8.dll")
        # The start of a library of the other system: an ELF file for the
        # Windows tool, a PE file for the Linux one.
        other_module = os.path.join(WORK, "other_module" + (".so" if UNDER_WINE else ".dll"))
        os.makedirs(WORK, exist_ok=True)
        with open(other_module, "wb") as f:
            f.write((b"\x7fELF" if UNDER_WINE else b"MZ\x90\x00") + bytes(60))
        # (case, arguments, exit status, stderr pattern)
        table = [
            ("a field that does not exist",
             ["--plain", MODULE, script("bad_field.txt")], 2,
             r"^\S*bad_field\.txt:4:20: error: expected a field: id=N, count=N, size=N, "
             r"len=N, nobody, or TYPE:VALUE with TYPE one of byte, .*raw; "
             r"found \"colour\"$"),
            ("a mistake in an included script names that script",
             ["--plain", MODULE, script("include_bad.txt")], 2,
             r"^\S*bad_field\.txt:4:20: error: expected a field"),
            ("an included script that is not there",
             ["--plain", MODULE, script("include_missing.txt")], 2,
             r"^\S*include_missing\.txt:2:9: error: cannot read "
             r"\S*tests/no such script\.txt: .+$"),
            ("a script that includes itself",
             ["--plain", MODULE, script("include_self.txt")], 2,
             r"^\S*include_self\.txt:2:9: error: scripts included 8 deep: "
             r"does a script include itself\?$"),
            ("a script that is not there",
             ["--plain", MODULE, os.path.join(WORK, "no_such_script.txt")], 2,
             r"^fenwatch-replay: cannot read script \S*no_such_script\.txt: .+$"),
            ("a module that is not there: the loader's reason",
             ["--plain", missing_module, EXAMPLE], 3,
             r"^fenwatch-replay: cannot load module \S*no_such_module\.\w+: .+$"),
            ("a file that is no library: the loader's reason",
             ["--plain", EXAMPLE_INI, EXAMPLE], 3,
             r"^fenwatch-replay: cannot load module \S*mod_fenwatch\.ini: .+$"),
            ("a module for the other system: which tool loads it",
             ["--plain", other_module, EXAMPLE], 3,
             r"^fenwatch-replay: cannot load module \S*other_module\.\w+: " +
             (r"it is a Linux module \(a \.so\): the Linux tool fenwatch-replay loads it "
              r"\(build/demo/linux/tools/fenwatch-replay/fenwatch-replay MODULE SCRIPT after "
              r"scripts/demo, build/linux/\.\.\. after a build of the linux preset\)$"
              if UNDER_WINE else
              r"it is a Windows module \(a DLL\): the Windows tool fenwatch-replay\.exe loads "
              r"it, under Wine here \(scripts/wine-run "
              r"build/windows/tools/fenwatch-replay/fenwatch-replay\.exe MODULE SCRIPT\)$")),
            ("a library without the module's exports",
             ["--plain", logger, EXAMPLE], 3,
             r"^fenwatch-replay: cannot use module \S*dinput8\.dll: it does not export "
             r"Initialize, Terminate, SendHook, RecvHook$"),
            ("an unknown option",
             ["--colour", MODULE, EXAMPLE], 2,
             r"^fenwatch-replay: unknown option --colour \(see --help\)$"),
            ("a wrong --color value",
             ["--color", "sometimes", MODULE, EXAMPLE], 2,
             r"^fenwatch-replay: --color takes auto, always or never, not sometimes$"),
            ("a picture that cannot be written",
             ["--svg", os.path.join(WORK, "no_such_folder", "x.svg"), MODULE, EXAMPLE], 2,
             r"^fenwatch-replay: cannot write picture \S*no_such_folder/x\.svg: .+$"),
            ("no arguments",
             [], 2, r"^fenwatch-replay: expected MODULE and SCRIPT \(see --help\)$"),
            ("no script",
             [MODULE], 2,
             r"^fenwatch-replay: expected SCRIPT after MODULE \S*mod_fenwatch\.\w+ \(see --help\)$"),
            ("an argument after MODULE and SCRIPT is named",
             [MODULE, EXAMPLE, "extra"], 2,
             r"^fenwatch-replay: unexpected argument extra: MODULE and SCRIPT come first, "
             r"then nothing \(see --help\)$"),
            ("an argument after the script to dump is named",
             ["--dump", EXAMPLE, "extra"], 2,
             r"^fenwatch-replay: unexpected argument extra: --dump takes one SCRIPT \(see --help\)$"),
            ("the arguments the wrong way round",
             [EXAMPLE, MODULE], 2,
             r"^fenwatch-replay: \S*mod_fenwatch\.\w+ is a library, not a script: "
             r"arguments are MODULE SCRIPT \(see --help\)$"),
            ("two output forms",
             ["--plain", "--dump", EXAMPLE], 2,
             r"^fenwatch-replay: --plain and --dump cannot be used together: choose one output$"),
            ("--dump with a picture",
             ["--dump", "--svg", "x.svg", EXAMPLE], 2,
             r"^fenwatch-replay: --dump and --svg cannot be used together: --dump loads nothing$"),
            ("colours for an output that has none",
             ["--plain", "--color", "always", MODULE, EXAMPLE], 2,
             r"^fenwatch-replay: --color always and --plain cannot be used together: "
             r"colours are only in the default output$"),
            ("a check and another output",
             ["--check", "--plain", MODULE, EXAMPLE], 2,
             r"^fenwatch-replay: --check and --plain cannot be used together: choose one output$"),
        ]
        for case, args, status, pattern in table:
            with self.subTest(case):
                code, out, err, _ = run("errors", *args)
                self.assertEqual(code, status, err)
                self.assertEqual(out, "")
                lines = err.replace("\r\n", "\n").split("\n")
                self.assertEqual(len(lines), 2, err)  # one line and its newline
                self.assertRegex(lines[0].replace("\\", "/"), pattern)

    def test_mistakes_in_settings_and_expect_lines(self):
        # (case, script, stderr pattern after "script.txt:")
        table = [
            ("a key the settings file does not have", "settings Mark=1 Colour=2\n",
             r"1:17: error: expected a setting KEY=VALUE with KEY one of CheckTelop "
             r"CheckAppearance .* IgnoreBossNames ShowRaces BossSound NewsSound; found \"Colour\"$"),
            ("a key given twice", "settings Mark=1 mark=0\n",
             r"1:17: error: setting Mark given twice on one line$"),
            ("a number that is none", "settings LightNum=ten\n",
             r"1:19: error: expected LightNum as a decimal or 0x hex number$"),
            ("a path with a line end", 'settings LogFile="a\\nb.txt"\n',
             r'1:18: error: LogFile "a\\nb\.txt" is no name inside the game folder: it holds '
             r'a control character$'),
            ("an expect line before any step", 'expect log "x"\n',
             r"1:1: error: expected `expect` lines right after the recv, send, initialize "
             r"or terminate line they belong to$"),
            ("an expect line after an echo", 'recv 0x001F\necho x\nexpect log "x"\n',
             r"3:1: error: expected `expect` lines right after"),
            ("an effect of no kind", 'recv 0x001F\nexpect chat "x"\n',
             r"2:8: error: expected inject, log, hostlog or sound after `expect`$"),
            ("injected bytes that are no hex", "recv 0x001F\nexpect inject 00 0G\n",
             r"2:19: error: expected injected bytes: hex digits$"),
            ("a sound without its quotes", "recv 0x001F\nexpect sound boss.wav\n",
             r"2:14: error: expected "),
            ("a sound and more", 'recv 0x001F\nexpect sound "a.wav" "b.wav"\n',
             r"2:22: error: expected the end of the line"),
            ("a sound file that is a device", 'settings BossSound="sounds\\\\con.wav"\n',
             r'1:20: error: BossSound "sounds\\con\.wav" is no name inside the game folder: it names '
             r'the device CON'),
            ("a sound file with a line end", 'settings NewsSound="a\\nb.wav"\n',
             r'1:20: error: NewsSound "a\\nb\.wav" is no name inside the game folder: it holds '
             r'a control character$'),
        ]
        for case, script, pattern in table:
            with self.subTest(case):
                folder = game_folder("line_errors")
                write(os.path.join(folder, "script.txt"), script)
                code, out, err, _ = run("line_errors", "--plain", MODULE, "script.txt",
                                        folder=folder)
                self.assertEqual(code, 2, err)
                self.assertEqual(out, "")
                self.assertRegex(err.strip(), r"^script\.txt:" + pattern)

    def test_errors_under_json_are_json(self):
        # (case, arguments, exit status, the object's fields besides "message")
        table = [
            ("a script mistake", ["--json", MODULE, os.path.join(HERE, "bad_field.txt")], 2,
             {"event": "error", "status": 2, "line": 4, "column": 20}),
            ("a module that cannot be loaded", ["--json", EXAMPLE_INI, EXAMPLE], 3,
             {"event": "error", "status": 3}),
            ("a usage mistake", ["--json", "--colour", MODULE, EXAMPLE], 2,
             {"event": "error", "status": 2}),
            ("two output forms", ["--plain", "--json", MODULE, EXAMPLE], 2,
             {"event": "error", "status": 2}),
        ]
        for case, args, status, fields in table:
            with self.subTest(case):
                code, out, err, _ = run("json_errors", *args)
                self.assertEqual(code, status, err)
                self.assertEqual(out, "")
                lines = err.strip().splitlines()
                self.assertEqual(len(lines), 1, err)
                error = json.loads(lines[0])
                self.assertTrue(error["message"])
                for key, value in fields.items():
                    self.assertEqual(error[key], value, key)

    def test_version(self):
        code, out, err, _ = run("version", "--version")
        self.assertEqual(code, 0, err)
        self.assertRegex(out.strip(), r"^fenwatch-replay \d+\.\d+\.\d+(-dev)?$")

    def test_help_shows_the_script_format(self):
        code, out, err, _ = run("help", "--help")
        self.assertEqual(code, 0, err)
        for part in ["Usage: fenwatch-replay [options] MODULE SCRIPT", "--plain", "--json",
                     "--svg FILE", "NO_COLOR", "include PATH", "Packet fields",
                     'string:"text"', "Example script", 'string:"ドラゴン"',
                     "Exit status: 0 all well", "loads mod_fenwatch.so",
                     "loads the 32-bit mod_fenwatch.dll", "scripts/wine-run",
                     "docs/PACKETS.md", "--version", "--check", "settings KEY=VALUE",
                     "expect inject HEX", 'expect hostlog "TEXT"',
                     "1 misbehaviour, or with --check a difference from the"]:
            self.assertIn(part, out)
        self.assertNotIn("{", out.replace("\\u{30C9}", ""))  # every fact filled in

    def test_the_help_example_does_what_it_says(self):
        # The example script of --help, whose opcodes, race and boss name come
        # from the module's tables, runs as its comments say: a boss appears
        # and is marked, and the news about it is logged.
        code, out, err, _ = run("help", "--help")
        self.assertEqual(code, 0, err)
        example = out.split("Example script", 1)[1].split("\n\n", 1)[0].split("\n")[1:]
        folder = game_folder("help_example")
        write(os.path.join(folder, "script.txt"), "\n".join(l[2:] for l in example) + "\n")
        code, out, err, _ = run("help_example", "--plain", "--mask-time", MODULE, "script.txt",
                                folder=folder)
        self.assertEqual(code, 0, err)
        self.assertRegex(out, r'inject 0x\w+ .*string:"ドラゴンが出現しました。\\0"')
        self.assertRegex(out, r'file telop.txt \+ "\[yyyy/mm/dd hh:mm:ss\] \(Hero@Ruby\) '
                              r'\w+が現れた！\\r\\n"')


class HumanOutput(unittest.TestCase):
    """The default output, for people."""

    def test_example_session_reads_like_the_game(self):
        # The whole output, times masked; the heading names the module as given.
        code, out, err, _ = run("human", "--mask-time", "--color", "never", MODULE, EXAMPLE)
        self.assertEqual(code, 0, err)
        body = out.split("\n", 1)[1]
        with open(os.path.join(HERE, "session_human.txt"), encoding="utf-8") as f:
            expected = f.read()
        self.assertEqual(body, expected.split("\n", 1)[1])

    def test_says_why_nothing_happened(self):
        login = ('recv 0x0030 byte:1 string:"Hero" string:"Ruby" byte:0 byte:0 byte:0 byte:0 '
                 'byte:0 byte:0 long:7\n')
        dragon = ('recv 0x520C long:0x0010F0000000002A byte:0 string:"Dragon" byte:0 byte:0 '
                  'int:300002 byte:0 byte:0 byte:0 byte:0 byte:8 byte:0 byte:0 byte:0 byte:0 '
                  'byte:0 int:3 int:1000 int:0\n')
        watching = login + "recv 0x001F\nrecv 0x4E23 byte:1 long:7\n"
        news = 'recv 0x526D id=0x3000000000000000 byte:1 string:"{}が現れた！"\n'
        # (case, script, what the output says under the packet): the module's
        # own account, from the gate that closed to the list that silenced it.
        table = [
            ("an announcement before the settings", login + news.format("Dragon"),
             "(nothing: no 0x001F yet, so every setting reads 0: CheckTelop is 0: "
             "announcements are not examined)"),
            ("a boss before watching starts", login + "recv 0x001F\n" + dragon,
             "(nothing: watching is off: no 0x4E23 has confirmed your character yet)"),
            ("confirmed before the settings", login + "recv 0x4E23 byte:1 long:7\n",
             "no 0x001F yet, so every setting reads 0: CheckAppearance is 0: watching does not "
             "start)"),
            ("a packet too short", watching +
             "recv 0x520C long:0x0010F0000000002A byte:0 string:\"Dragon\" byte:0 byte:0 int:300002\n",
             "element 16 is missing (the packet has 6 readable elements): the module goes no "
             "further)"),
            ("an announcement to one entity", login + "recv 0x001F\n"
             'recv 0x526D id=7 byte:1 string:"Dragonが現れた！"\n',
             "(nothing: a message to one entity (header id 0x0000000000000007, not "
             "0x3000000000000000): not examined)"),
            ("a name in IgnoreBossNames", "settings IgnoreBossNames=Lion\n" + watching +
             news.format("Lion"),
             "(nothing: Lion ends 5 characters before its end but is in IgnoreBossNames; ends in "
             "現れた！ but no boss name that counts ends 5 characters before its end"),
            ("a race in IgnoreBossRaces", "settings IgnoreBossRaces=300002\n" + watching + dragon,
             "(nothing: race 300002 is ignored: IgnoreBossRaces)"),
            ("a race in ExtraBossRaces", "settings ExtraBossRaces=110101 GiantBoss=0\n" + watching +
             dragon.replace("300002", "110101"),
             "(race 110101 is a boss: ExtraBossRaces; Dragon is a boss: noticed and tracked"),
            ("a name in ExtraBossNames", "settings ExtraBossNames=Kiwi\n" + watching +
             news.format("Kiwi"), "(names Kiwi (ExtraBossNames) 5 characters before its end)"),
            ("no position known: the row starts at (0, 0)", watching + dragon,
             "(no position of yours known yet: the row starts at (0, 0))"),
        ]
        for case, script, said in table:
            with self.subTest(case):
                folder = game_folder("why")
                write(os.path.join(folder, "script.txt"), script)
                code, out, err, _ = run("why", "--color", "never", MODULE, "script.txt",
                                        folder=folder)
                self.assertEqual(code, 0, err)
                self.assertIn(said, out)

    def test_says_when_it_runs_in_a_new_game_folder(self):
        # A script with a settings line runs elsewhere: the line under the
        # heading says so, before any 0x001F reports on the settings it read.
        folder = game_folder("new_folder")
        write(os.path.join(folder, "with.txt"), "settings Mark=0\nrecv 0x001F\n")
        write(os.path.join(folder, "without.txt"), "recv 0x001F\n")
        for name, says in [("with.txt", True), ("without.txt", False)]:
            with self.subTest(name):
                code, out, err, _ = run("new_folder", "--color", "never", MODULE, name,
                                        folder=folder)
                self.assertEqual(code, 0, err)
                second = out.splitlines()[1]
                self.assertEqual(second.startswith("runs in a new game folder, not the current "
                                                   "one: the script's settings lines"), says, out)

    def test_a_captures_times_beside_chat_and_log_lines(self):
        # The time line right before a packet (as older and newer modules
        # write it: alone, or followed by a comment; LF or CR LF) goes beside
        # that packet's chat and log lines, and onto its JSON event. A time
        # line that is no time, or not right before the packet, gives none.
        news = 'recv 0x526D id=0x3000000000000000 byte:1 string:"{}が現れた！"'
        script = "\r\n".join([
            "# fenwatch capture: mod_fenwatch 1.1.0, started 2026/12/13 05:39:58",
            'recv 0x0030 byte:1 string:"Hero" string:"Ruby" byte:0 byte:0 byte:0 byte:0 '
            "byte:0 byte:0 long:7",
            "# 05:40:00 0x001F 設定を読み込む",
            "recv 0x001F",
            "# 05:40:12", news.format("Dragon"),
            "# 05:41:00 0x526D お知らせ\techo in the comment", news.format("Lion"),
            "# 06:00:00", "echo between", news.format("Yeti"),
            "# 25:00:00", news.format("Neid"),
            "# 06:10:00x", news.format("Ifrit"),
        ]) + "\r\n"
        folder = game_folder("captured_times")
        write(os.path.join(folder, "script.txt"), script)
        code, out, err, _ = run("captured_times", "--color", "never", MODULE, "script.txt",
                                folder=folder)
        self.assertEqual(code, 0, err)
        for name, at in [("Dragon", "05:40:12"), ("Lion", "05:41:00"), ("Yeti", None),
                         ("Neid", None), ("Ifrit", None)]:
            with self.subTest(name):
                shown = [l for l in out.splitlines()
                         if l.lstrip().startswith(("chat", "log")) and name + "が現れた" in l]
                self.assertEqual(len(shown), 2, out)  # its chat line and its log line
                for line in shown:
                    if at:
                        self.assertTrue(line.endswith(f"  (captured at {at})"), line)
                    else:
                        self.assertNotIn("captured at", line)
        code, out, err, _ = run("captured_times", "--json", MODULE, "script.txt", folder=folder)
        self.assertEqual(code, 0, err)
        times = [e.get("captured_at") for e in map(json.loads, out.splitlines())
                 if e["event"] == "recv"]
        self.assertEqual(times, [None, "05:40:00", "05:40:12", "05:41:00", None, None, None])

    def test_colours_only_when_asked_or_on_a_terminal(self):
        code, out, _, _ = run("colour_always", "--color", "always", MODULE, EXAMPLE)
        self.assertEqual(code, 0)
        self.assertIn("\x1b[33mchat", out)
        self.assertIn("\x1b[36mlight", out)
        code, out, _, _ = run("colour_pipe", MODULE, EXAMPLE)
        self.assertEqual(code, 0)
        self.assertNotIn("\x1b[", out)
        # "never" (or "auto") with an output that has no colours asks for
        # nothing it lacks: the same output as without it.
        for form in ["--plain", "--json"]:
            with self.subTest(form):
                outs = [run("colour_" + form[2:], form, "--mask-time", *extra, MODULE, EXAMPLE)
                        for extra in [[], ["--color", "never"], ["--color=auto"]]]
                self.assertEqual([o[0] for o in outs], [0, 0, 0], outs[1][2])
                self.assertEqual(outs[1][1], outs[0][1])
                self.assertEqual(outs[2][1], outs[0][1])

    @unittest.skipIf(UNDER_WINE or sys.platform == "win32", "needs a pseudo-terminal")
    def test_terminal_gets_colours_unless_no_color(self):
        import pty
        for no_color, coloured in [(None, True), ("1", False), ("", True)]:
            with self.subTest(NO_COLOR=no_color):
                env = dict(os.environ)
                env.pop("NO_COLOR", None)
                if no_color is not None:
                    env["NO_COLOR"] = no_color
                folder = game_folder("terminal")
                leader, follower = pty.openpty()
                process = subprocess.Popen([TOOL, MODULE, EXAMPLE], cwd=folder, env=env,
                                           stdout=follower, stderr=subprocess.DEVNULL)
                os.close(follower)
                out = b""
                while True:
                    try:
                        chunk = os.read(leader, 65536)
                    except OSError:  # the terminal closed: all read
                        break
                    if not chunk:
                        break
                    out += chunk
                os.close(leader)
                self.assertEqual(process.wait(), 0)
                self.assertIn("ドラゴンが出現しました。", out.decode("utf-8"))
                self.assertEqual(b"\x1b[" in out, coloured)


SETTINGS_SCRIPT = """recv 0x0030 byte:1 string:"Hero" string:"Ruby" byte:0 byte:0 byte:0 byte:0 \\
     byte:0 byte:0 long:7
recv 0x001F
"""


class Settings(unittest.TestCase):
    """At each 0x001F the tool says which settings are in effect, as the module
    takes them, or that there is no settings file and the defaults apply."""

    def test_settings_in_effect(self):
        defaults = ["a session starts: no mod/mod_fenwatch.ini here that can be read, so the "
                    "defaults apply",
                    'CheckTelop=1 CheckAppearance=1 GiantBoss=1 QuestBoss=0 Message=1 '
                    'LogFile="telop.txt" Mark=1 LightNum=10 LightInterval=300']
        # (case, mod/mod_fenwatch.ini: its text, None for none, FIFO for a
        #  named pipe with no writer, FOLDER for a folder; what the output says)
        table = [
            ("no settings file", None, defaults),
            # A pipe that nobody writes to would keep a reader waiting for
            # ever; the module takes the defaults, and so must the tool.
            ("a named pipe", FIFO, defaults),
            ("a folder", FOLDER, defaults),
            ("values as written", "[FenWatch]\nQuestBoss=1\nLogFile=logs\\boss.txt\nLightNum=3\n",
             ["settings read from mod/mod_fenwatch.ini",
              'QuestBoss=1 Message=1 LogFile="logs\\boss.txt" Mark=1 LightNum=3 LightInterval=300']),
            ("LightNum above the ceiling, LightInterval below 1",
             "[FenWatch]\nLightNum=500\nLightInterval=-4\n",
             ["LightNum=100 (500 in the file) LightInterval=1 (-4 in the file)"]),
            ("another section, comments, quotes, case",
             "[Other]\nMark=7\n[fenwatch]\n; Mark=8\nmark = 0x10\nLOGFILE=\"my log.txt\"\n",
             ['LogFile="my log.txt" Mark=16']),
        ]
        for case, ini, expected in table:
            with self.subTest(case):
                folder = game_folder("settings")
                ini_path = os.path.join(folder, "mod", "mod_fenwatch.ini")
                if ini in (None, FIFO, FOLDER):
                    os.remove(ini_path)
                if ini is FIFO:
                    if UNDER_WINE or not hasattr(os, "mkfifo"):
                        continue  # Windows has no named pipe in a folder
                    os.mkfifo(ini_path)
                elif ini is FOLDER:
                    os.mkdir(ini_path)
                elif ini is not None:
                    write(os.path.join(folder, "mod", "mod_fenwatch.ini"), ini)
                write(os.path.join(folder, "script.txt"), SETTINGS_SCRIPT)
                code, out, err, _ = run("settings", "--color", "never", MODULE, "script.txt",
                                        folder=folder, timeout=60)
                self.assertEqual(code, 0, err)
                for part in expected:
                    self.assertIn(part, out)

    def test_settings_line_writes_the_file(self):
        # (case, settings line, bytes of mod/mod_fenwatch.ini, what the output says)
        head = "; written by fenwatch-replay from a settings line of a script\r\n[FenWatch]\r\n"
        ascii_file = (head + 'CheckTelop=16\r\nLogFile=" my log.txt"\r\nMark=0\r\nLightNum=-4\r\n'
                      'CaptureFile=""\r\n').encode("ascii")
        wide_file = b"\xff\xfe" + (head + 'LogFile="記録 로그.txt"\r\nCaptureFile=""\r\n'
                                    ).encode("utf-16-le")
        table = [
            ("ASCII: numbers as integers, a path quoted with its spaces, keys in order",
             'settings Mark=0 LogFile=" my log.txt" checktelop=0x10 LightNum=-4', ascii_file,
             ['CheckTelop=16 CheckAppearance=1 GiantBoss=1 QuestBoss=0 Message=1 '
              'LogFile=" my log.txt" Mark=0 LightNum=-4 LightInterval=300',
              "  file  my log.txt created"]),
            ("a path that is not ASCII: UTF-16LE with a byte-order mark",
             'settings LogFile="記録 로그.txt"', wide_file,
             ['LogFile="記録 로그.txt" Mark=1 LightNum=10',
              "  file 記録 로그.txt created",
              '  file 記録 로그.txt + "[yyyy/mm/dd hh:mm:ss] (Hero@Ruby) Dragonが現れた！\\r\\n"']),
        ]
        for case, line, expected_file, said in table:
            with self.subTest(case):
                folder = game_folder("settings_line")
                write(os.path.join(folder, "script.txt"), line + "\n" + SETTINGS_SCRIPT +
                      'recv 0x526D id=0x3000000000000000 byte:1 string:"Dragonが現れた！"\n')
                # The module itself takes the file so: the log it names is
                # written, in the game folder made for the run (kept to look at).
                code, out, err, _ = run("settings_line", "--plain", "--mask-time", "--keep",
                                        MODULE, "script.txt", folder=folder)
                self.assertEqual(code, 0, err)
                kept = kept_folder(err)
                self.assertTrue(kept and os.path.isdir(kept), err)
                self.addCleanup(shutil.rmtree, kept, True)
                with open(os.path.join(kept, "mod", "mod_fenwatch.ini"), "rb") as f:
                    self.assertEqual(f.read(), expected_file)
                with open(os.path.join(folder, "mod", "mod_fenwatch.ini"), "rb") as f:
                    with open(EXAMPLE_INI, "rb") as example:
                        self.assertEqual(f.read(), example.read())  # the caller's is untouched
                for part in said[1:]:
                    self.assertIn(part, out)
                # And the tool reads it as the module does.
                code, out, err, _ = run("settings_line", "--color", "never", MODULE,
                                        "script.txt", folder=folder)
                self.assertEqual(code, 0, err)
                self.assertIn(said[0], out)

    def test_settings_file_that_cannot_be_written(self):
        # A log in a folder named like the settings file: the run makes that
        # folder, so the file cannot be written; the run stops there, exit status 2.
        folder = game_folder("settings_unwritable")
        write(os.path.join(folder, "script.txt"), "recv 0x001F\n"
              "settings LogFile=mod/mod_fenwatch.ini/telop.txt\nrecv 0x001F\n")
        code, out, err, _ = run("settings_unwritable", "--plain", MODULE, "script.txt",
                                folder=folder)
        self.assertEqual(code, 2, err)
        self.assertEqual(out.count("> recv"), 1, out)  # the step after it never runs
        self.assertRegex(err.strip(), r"^fenwatch-replay: script\.txt:2: cannot write "
                                      r"mod/mod_fenwatch\.ini: .+$")

    def test_json_carries_the_settings(self):
        folder = game_folder("settings_json")
        write(os.path.join(folder, "script.txt"), SETTINGS_SCRIPT)
        code, out, err, _ = run("settings_json", "--json", MODULE, "script.txt", folder=folder)
        self.assertEqual(code, 0, err)
        reload = next(json.loads(l) for l in out.splitlines() if '"0x001F"' in l)
        self.assertEqual(reload["settings"]["file_found"], True)
        self.assertEqual(reload["settings"]["LightNum"], 6)
        self.assertEqual(reload["settings"]["LogFile"], "telop.txt")
        # Every key the module reads, as the module reports it reading them.
        self.assertEqual(list(reload["settings"])[1:],
                         ["CheckTelop", "CheckAppearance", "GiantBoss", "QuestBoss", "Message",
                          "LogFile", "Mark", "LightNum", "LightInterval", "CaptureFile",
                          "CaptureLimit", "ExtraBossRaces", "ExtraBossNames", "IgnoreBossRaces",
                          "IgnoreBossNames", "BossSound", "NewsSound"])


CAPTURE = os.path.join(HERE, "capture_session.txt")


def capture_lines():
    with open(CAPTURE, encoding="utf-8") as f:
        return f.read().splitlines()


def line_of(lines, start):
    """The 1-based number of the first line that starts with `start`."""
    return next(i + 1 for i, l in enumerate(lines) if l.startswith(start))


def spaced(hex_text):
    return " ".join(hex_text[i:i + 2] for i in range(0, len(hex_text), 2))


class Check(unittest.TestCase):
    """--check against a capture: each step's injected packets, WriteLog texts
    and log lines must be what its `expect` lines say, times aside; the first
    difference is shown on both sides with the capture's line, exit status 1."""

    def check(self, name, lines, *options, end="\n", versions="mod_fenwatch 1.1.0"):
        """Runs --check on `lines`; its first line, the versions, must name
        `versions` as those of the capture. Returns (status, the rest, stderr)."""
        folder = game_folder(name)
        os.remove(os.path.join(folder, "mod", "mod_fenwatch.ini"))  # the capture says
        write(os.path.join(folder, "capture.txt"), "\n".join(lines) + end)
        code, out, err, _ = run(name, "--check", *options, MODULE, "capture.txt", folder=folder)
        first, _, rest = out.partition("\n")
        self.assertEqual(first, f"check: captured by {versions}; this is {tool_version()}", out + err)
        return code, rest, err

    def check_json(self, name, lines):
        """Runs --check --json on `lines`: its whole output must be one JSON
        object. Returns (status, the object)."""
        folder = game_folder(name)
        os.remove(os.path.join(folder, "mod", "mod_fenwatch.ini"))
        write(os.path.join(folder, "capture.txt"), "\n".join(lines) + "\n")
        code, out, err, _ = run(name, "--check", "--json", MODULE, "capture.txt", folder=folder)
        self.assertEqual(err, "")
        self.assertEqual(len(out.splitlines()), 1, out)
        return code, json.loads(out)

    def test_the_capture_names_its_module_version(self):
        # Each session of a capture starts with a line that names the module's
        # version; --check shows them beside its own, each once. A line that
        # only looks like one (another text, or no version) is a comment.
        base = capture_lines()
        head = line_of(base, "# fenwatch capture: ")
        older = base[head - 1].replace("mod_fenwatch 1.1.0", "mod_fenwatch 1.0.2")
        # (case, lines, what the first line says of the capture)
        table = [
            ("two sessions by two versions and a third by the first again",
             base + [older] + base[head:head + 1], "mod_fenwatch 1.1.0 and 1.0.2"),
            ("its first lines are gone",
             [l for l in base if not l.startswith("# fenwatch capture: ")], None),
            ("a line like it, with no version",
             [l.replace("mod_fenwatch 1.1.0, ", "mod_fenwatch , ") for l in base], None),
        ]
        for case, lines, versions in table:
            with self.subTest(case):
                folder = game_folder("check_versions")
                os.remove(os.path.join(folder, "mod", "mod_fenwatch.ini"))
                write(os.path.join(folder, "capture.txt"), "\n".join(lines) + "\n")
                code, out, err, _ = run("check_versions", "--check", MODULE, "capture.txt",
                                        folder=folder)
                self.assertEqual(code, 0, out + err)
                said = (f"captured by {versions}" if versions else
                        "the capture names no module version (it has no first line of a capture)")
                self.assertEqual(out.splitlines()[0], f"check: {said}; this is {tool_version()}")

    def test_a_capture_that_matches(self):
        # As written on Linux, and with the CR LF line ends of the DLL's captures.
        for end in ["\n", "\r\n"]:
            with self.subTest(end=end):
                text = "".join(l + end for l in capture_lines())
                code, out, err = self.check("check_same", [text], end="")
                self.assertEqual((code, out, err),
                                 (0, "check: 12 steps, 14 effects, all as captured\n", ""))
        code, outcome = self.check_json("check_same_json", capture_lines())
        self.assertEqual((code, outcome), (0, {
            "check": "as_captured",
            "versions": f"captured by mod_fenwatch 1.1.0; this is {tool_version()}",
            "cut_short": None, "steps": 12, "effects": 14, "difference": None}))

    def test_the_readme_example_is_what_check_says(self):
        # The README's example report is this run's output, its hex shortened
        # to the first and last four bytes, the version without a -dev mark.
        with open(os.path.join(HERE, "..", "..", "..", "README.md"), encoding="utf-8") as f:
            readme = f.read()
        example = re.search(r"```text\n(check: captured by .*?)```", readme, re.S).group(1)
        lines = capture_lines()
        notice = line_of(lines, "expect inject 000052730001000200030004340200")
        lines[notice - 1] = lines[notice - 1][:-6] + "838200"  # 。 becomes ヂ
        code, rest, err = self.check("check_readme", lines)
        self.assertEqual(code, 1, rest + err)
        shortened = re.sub(r"\| ((?:\w\w ){4})(?:\w\w )+((?:\w\w ){3}\w\w)$", r"| \1… \2",
                           rest, flags=re.M)
        version = tool_version().replace("-dev", "")
        self.assertEqual(f"check: captured by mod_fenwatch 1.1.0; this is {version}\n" + shortened,
                         example)

    def test_times_are_aside(self):
        # Other times in every chat notice and log line, another day.
        lines = [re.sub(r"202830353A3\w3\w3A3\w3\w2900$", "202832333A35393A35392900", l)
                 for l in capture_lines()]
        lines = [l.replace("[2026/12/13 05:", "[1999/01/01 23:") for l in lines]
        self.assertNotEqual(lines, capture_lines())
        code, out, err = self.check("check_times", lines)
        self.assertEqual((code, out), (0, "check: 12 steps, 14 effects, all as captured\n"), err)

    def test_differences(self):
        base = capture_lines()
        notice = line_of(base, "expect inject 000052730001000200030004340200")
        mark = notice + 1
        dragon = notice - 1
        hostlog = line_of(base, "expect hostlog")
        yeti = line_of(base, 'expect log "[2026/12/13 05:59:59]')
        changed_notice = base[notice - 1][:-6] + "838200"  # 。 (E3 80 82) becomes ヂ (E3 83 82)
        # (case, capture's lines, the line the report names, the step's line,
        #  captured side, this build's side, note or None)
        table = [
            ("a changed injected byte",
             base[:notice - 1] + [changed_notice] + base[notice:],
             notice, dragon, spaced(changed_notice.split()[2]), spaced(base[notice - 1].split()[2]),
             "  the bytes differ from byte 64 on (67 captured, 67 here)"),
            ("an effect this build does not do: the capture has one more",
             base[:yeti] + ['expect log "[2026/12/13 05:59:59] (Hero@Ruby) once more"'] + base[yeti:],
             yeti + 1, yeti - 2, 'log "[yyyy/mm/dd hh:mm:ss] (Hero@Ruby) once more"',
             "nothing more", None),
            ("an effect the capture lacks: this build does one more",
             base[:yeti - 1] + base[yeti:],
             yeti - 2, yeti - 2, "nothing more",
             'log "[yyyy/mm/dd hh:mm:ss] (Hero@Ruby) Yetiが現れた！"', None),
            ("an effect the capture lacks in the middle of a step",
             base[:mark - 1] + base[mark:],
             mark, dragon, spaced(base[mark].split()[2]), spaced(base[mark - 1].split()[2]),
             "  this build did one effect more here: its next one is the captured one"),
            ("a changed log line",
             [l.replace("Dragonが現れた！", "Dragonが来た！") if l.startswith("expect log") else l
              for l in base],
             line_of(base, 'expect log "[2026/12/13 05:40:12]'),
             line_of(base, 'expect log "[2026/12/13 05:40:12]') - 2,
             'log "[yyyy/mm/dd hh:mm:ss] (Hero@Ruby) Dragonが来た！"',
             'log "[yyyy/mm/dd hh:mm:ss] (Hero@Ruby) Dragonが現れた！"', None),
            ("a changed host logger text",
             base[:hostlog - 1] + ['expect hostlog "mod_fenwatch : ログファイルを開けます。"'] +
             base[hostlog:],
             hostlog, hostlog - 1, 'hostlog "mod_fenwatch : ログファイルを開けます。"',
             'hostlog "mod_fenwatch : ログファイルを開けません。"', None),
        ]
        # The capture's last step may have been copied before all its effects
        # were written: one effect more there cannot be told (exit status 5).
        at_end = ", which may come from the capture's end (copied before the step's last " \
                 "effects were written?)"
        for case, lines, at, step, captured, here, note in table:
            with self.subTest(case):
                code, out, err = self.check("check_differs", lines)
                end = at_end if case == "an effect the capture lacks: this build does one more" else ""
                self.assertEqual(code, 5 if end else 1, out + err)
                self.assertEqual(err, "")
                report = out.splitlines()
                self.assertEqual(report[0],
                                 f"check: capture.txt:{at}: this build does not do as captured{end}")
                self.assertRegex(report[1], rf"^  step:       capture\.txt:{step} (recv|send) 0x")
                self.assertTrue(report[2].startswith("  captured:   "), report[2])
                self.assertTrue(report[3].startswith("  this build: "), report[3])
                self.assertIn(captured, report[2])
                self.assertIn(here, report[3])
                self.assertEqual(report[4:], [note] if note else [])
                # --json says the same first difference, field by field.
                code, outcome = self.check_json("check_differs_json", lines)
                self.assertEqual((code, outcome["check"]), (5 if end else 1, "differs"))
                self.assertEqual(outcome["difference"], {
                    "at": f"capture.txt:{at}", "step": report[1][len("  step:       "):],
                    "captured": report[2][len("  captured:   "):],
                    "this_build": report[3][len("  this build: "):],
                    "note": note.strip() if note else None})

    def test_a_capture_cut_short(self):
        # The last line, without its line end, is left out; the step before it
        # may lack effects, but what it holds and every step before count.
        base = capture_lines()
        mark = line_of(base, "expect inject 0000A906")  # the dragon's 2nd of 5 effects
        notice = mark - 1
        changed = base[notice - 1][:-6] + "838200"
        cut = "check: capture.txt:{}: the last line has no line end, so the capture was cut short"
        # (case, lines, exit status, report)
        table = [
            ("cut inside the 2nd effect of a step: the 3 after it are not missing",
             base[:mark - 1] + [base[mark - 1][:41]], 0,
             [cut.format(mark), "check: 5 steps, 1 effect, all as captured"]),
            ("cut on the step's line: its effects are not known",
             base[:notice - 2] + [base[notice - 2][:30]], 0,
             [cut.format(notice - 1), "check: 4 steps, 0 effects, all as captured"]),
            ("an effect the step holds still differs",
             base[:notice - 1] + [changed, base[mark - 1][:41]], 1,
             [cut.format(mark), f"check: capture.txt:{notice}: this build does not do as captured"]),
        ]
        for case, lines, status, report in table:
            with self.subTest(case):
                code, out, err = self.check("check_cut", lines, end="")
                self.assertEqual(code, status, out + err)
                lines = out.splitlines()
                self.assertTrue(lines[0].startswith(report[0] + " there: it is left out"), out)
                self.assertEqual(lines[1], report[1])

    def test_gaps(self):
        # A gap line (packets the module acted on and did not record) makes a
        # later difference one the check cannot tell (status 5), named with the
        # gap's line; one before it, or without a gap, stays the build's (1). A
        # capture whose every step is cut short compares nothing, whatever its
        # cut lines say. Older captures' gap lines count too.
        base = capture_lines()
        notice = line_of(base, "expect inject 000052730001000200030004340200")
        dragon = notice - 1
        changed = base[:notice - 1] + [base[notice - 1][:-6] + "838200"] + base[notice:]
        gap = "# gap 05:40:05 recv 0x0030: not recorded, a write failed (a full disk?)"
        room = "# gap 05:40:05 recv 0x520D: not recorded, larger than the room left below the capture limit"
        differs = f"check: capture.txt:{notice + 1}: this build does not do as captured"
        first = line_of(base, "recv raw")
        cut = "# capture cut: a write failed (a full disk?), what the module did since the line above is missing"
        only_cut = base[:first] + [cut]
        # (case, lines, exit status, first line of the report)
        table = [
            ("a difference after a gap", changed[:dragon - 1] + [gap] + changed[dragon - 1:], 5,
             f"{differs}, which may come from the gap at line {dragon}"),
            ("a difference before a gap", changed[:notice + 4] + [room] + changed[notice + 4:], 1,
             f"check: capture.txt:{notice}: this build does not do as captured"),
            ("a failed write right after the step: it may have been cut",
             changed[:notice + 4] + [gap] + changed[notice + 4:], 5,
             f"check: capture.txt:{notice}: this build does not do as captured, "
             f"which may come from the gap at line {notice + 5}"),
            ("a gap and no difference", base[:dragon - 1] + [gap] + base[dragon - 1:], 0,
             "check: 12 steps, 14 effects, all as captured"),
            ("an older capture's line for early packets not kept",
             changed[:dragon - 1] + ["# earlier packets not kept: 3"] + changed[dragon - 1:], 5,
             f"{differs}, which may come from the gap at line {dragon}"),
            ("every step cut short", only_cut, 5,
             "check: nothing compared: the capture holds no step whole, so it cannot tell"),
        ]
        for case, lines, status, report in table:
            with self.subTest(case):
                code, out, err = self.check("check_gaps", lines)
                self.assertEqual(code, status, out + err)
                self.assertEqual(out.splitlines()[0], report)

    def test_ordinary_replay_shows_no_expect_lines(self):
        # The output of a capture is that of its packets alone: the expect
        # lines leave no trace. (An `expect hostlog` line says that the log's
        # folder was missing where the capture was made, so it is not made for
        # the replay either: it stays, for the same game folder.)
        with_expect = capture_lines()
        without = [l for l in with_expect
                   if not l.startswith("expect ") or l.startswith("expect hostlog ")]
        outputs = {}
        for name, lines in [("with", with_expect), ("without", without)]:
            for form in ["--plain", "--json"]:
                folder = game_folder("ordinary")
                write(os.path.join(folder, "capture.txt"), "\n".join(lines) + "\n")
                code, out, err, _ = run("ordinary", form, "--mask-time", MODULE, "capture.txt",
                                        folder=folder)
                self.assertEqual(code, 0, err)
                outputs[name, form] = out
        self.assertEqual(outputs["with", "--plain"], outputs["without", "--plain"])
        # JSON events name their script lines, which the expect lines move.
        def events(out):
            return [{k: v for k, v in json.loads(l).items() if k != "line"}
                    for l in out.splitlines()]
        self.assertEqual(events(outputs["with", "--json"]), events(outputs["without", "--json"]))
        self.assertIn("  file 竜の記録 로그.txt created", outputs["with", "--plain"])


FIFO = "a pipe"          # a file of the table made as a named pipe
FOLDER = "a folder"      # a file of the table made as a folder
HUGE = "a sparse 1 GiB"  # a file of the table made as a sparse file of 1 GiB


def snapshot(folder):
    """Every file and folder under `folder`: its kind, size, time and bytes."""
    found = {}
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(top, name)
            info = os.lstat(path)
            data = b""
            if name in files and os.path.isfile(path) and info.st_size < (1 << 20):
                with open(path, "rb") as f:
                    data = f.read()
            found[os.path.relpath(path, folder)] = (info.st_mode, info.st_size, info.st_mtime_ns,
                                                    data)
    return found


class Hostile(unittest.TestCase):
    """Scripts and captures from a stranger, each attack one row: the exit
    status and what the tool says. Every row runs in a game folder with the
    example settings and a log of its own; afterwards that folder, a file
    outside it and a home folder must be as they were, and no game folder of
    a run may be left in the temporary folder."""

    def setUp(self):
        self.root = os.path.join(WORK, "hostile")
        shutil.rmtree(self.root, ignore_errors=True)
        self.game = game_folder(os.path.join("hostile", "game"))
        write(os.path.join(self.game, "telop.txt"), "[2020/01/01 00:00:00] (Old@Run) mine\r\n")
        self.outside = os.path.join(self.root, "outside")
        write(os.path.join(self.outside, "sentinel.txt"), "not to be written\n")
        self.home = os.path.join(self.root, "home")
        write(os.path.join(self.home, ".bashrc"), "# mine\n")
        # Where the tool makes the game folders of its runs. Wine keeps a
        # temporary folder of its own, which one kept run shows.
        self.temp = os.path.join(self.root, "tmp")
        os.makedirs(self.temp)
        if UNDER_WINE:
            write(os.path.join(self.root, "kept.txt"), "settings Mark=0\n")
            code, _, err, _ = run("hostile", "--keep", MODULE, os.path.join(self.root, "kept.txt"),
                                  folder=self.game)
            self.assertEqual(code, 0, err)
            kept = kept_folder(err)
            self.assertTrue(kept and os.path.isdir(kept), err)
            shutil.rmtree(kept)
            self.temp = os.path.dirname(kept)

    def runs_left(self, before):
        """The game folders of runs in the temporary folder that were not there
        `before`; under Wine those of other tests that run meanwhile go away."""
        for _ in range(60 if UNDER_WINE else 1):
            left = {n for n in os.listdir(self.temp) if n.startswith("fenwatch-replay-")} - before
            if not left:
                break
            time.sleep(1)
        return left

    def run_row(self, files, args):
        scripts = os.path.join(self.root, "scripts")
        shutil.rmtree(scripts, ignore_errors=True)
        os.makedirs(scripts)
        for name, content in files.items():
            path = os.path.join(scripts, name)
            if content is FIFO:
                os.mkfifo(path)
            elif content is HUGE:
                with open(path, "wb") as f:
                    f.truncate(1 << 30)
            else:
                write(path, content.format(home=self.home, outside=self.outside))
        env = dict(os.environ)
        if not UNDER_WINE:  # Wine keeps its own home and temporary folder
            env.update(HOME=self.home, TMPDIR=self.temp)
        args = [os.path.join(scripts, a) if a.endswith(".txt") else a for a in args]
        start = time.monotonic()
        code, out, err, _ = run("hostile", *args, env=env, folder=self.game)
        return code, out, err, time.monotonic() - start

    def test_attacks(self):
        capture = "# fenwatch capture: mod_fenwatch 1.1.0, started 2026/12/13 05:40:00\n"
        login = "recv raw 0000001F0000000000000000\n"
        def settings(value):
            return {"capture.txt": capture + "settings " + value + "\n" + login}
        real = "".join(l + "\n" for l in capture_lines())
        cut_utf8 = real[:real.index("Dragonが現れた") + len("Dragonが現") + 1]  # inside 'れ'
        cut_hex = real[:real.index("recv raw 0000520D") + 18]  # one digit of a pair
        middle = real.replace("send raw 00004E24", "# capture limit of 3000 bytes reached: "
                              "nothing more is recorded\nsend raw 00004E24", 1)
        leaf = "recv 0x526D\n" * 1000
        def tree(depth, wide):
            return {f"t{i}.txt": (f"include t{i + 1}.txt\n" * wide if i < depth else login)
                    for i in range(depth + 1)}
        not_inside = r"capture\.txt:2:\d+: error: LogFile \".*\" is no name inside the game folder: "
        def moved(why, name):
            return (r"^check: \S*capture\.txt:2: LogFile \".*\" is outside the game folder \(" + why +
                    r"\): the log is written as \"" + re.escape(name) +
                    r"\" in the replay's folder\ncheck: 1 step, 0 effects, all as captured$")
        cut = r"^check: \S*capture\.txt:\d+: the last line has no line end, so the capture was cut"
        check = ["--check", MODULE, "capture.txt"]
        # (case, files, arguments, exit status, pattern on stderr (2) or stdout)
        table = [
            ("the capture of the issue: LogFile $(...), CaptureFile a dotfile",
             settings('LogFile="$(cd;touch PWNED)" CaptureFile="{home}/.bashrc"'), check, 2,
             r"capture\.txt:2:\d+: error: CaptureFile in a settings line: a replay records no capture"),
            ("that LogFile alone is a name like any other, in the run's folder",
             settings('LogFile="$(cd;touch PWNED)"'), check, 0,
             r"^check: 1 step, 0 effects, all as captured$"),
            ("an empty CaptureFile", settings('CaptureFile=""'), check, 2,
             r"error: CaptureFile in a settings line"),
            # A log outside the game folder, as a player may set it, is replayed
            # by its file name in the run's folder, said in one line.
            ("an absolute LogFile", settings('LogFile="{outside}/sentinel.txt"'), check, 0,
             moved("it is an absolute path", "sentinel.txt")),
            ("an absolute LogFile, backslashes", settings(r"LogFile=\tmp\x.txt"), check, 0,
             moved("it is an absolute path", "x.txt")),
            ("a drive", settings('LogFile="Z:{outside}/sentinel.txt"'), check, 0,
             moved(r"it starts with a drive \(Z:\)", "sentinel.txt")),
            ("a drive, relative", settings("LogFile=C:telop.txt"), check, 0,
             moved(r"it starts with a drive \(C:\)", "telop.txt")),
            ("a drive and a device", settings(r"LogFile=C:\CON"), check, 2,
             not_inside + "it names the device CON, not a file$"),
            ("a UNC path", settings(r"LogFile=\\server\share\telop.txt"), check, 2,
             not_inside + "it names another computer or a device path"),
            ("a \\?\ path", settings(r"LogFile=\\?\Z:\tmp\telop.txt"), check, 2,
             not_inside + "it names another computer or a device path"),
            ("a .. step", settings("LogFile=../outside/sentinel.txt"), check, 0,
             moved("it has a .. step, which leads out of the folder", "sentinel.txt")),
            ("a .. step after a folder, backslashes", settings(r"LogFile=logs\..\..\x.txt"), check,
             0, moved("it has a .. step, which leads out of the folder", "x.txt")),
            ("boss lists are no paths", settings(r'LogFile=logs/telop.txt ExtraBossNames="../a, C:b, \\c, CON"'
                                                  r' ExtraBossRaces="1 2"'), check, 0,
             r"^check: 1 step, 0 effects, all as captured$"),
            ("a step of dots and spaces", settings('LogFile=".. /x.txt"'), check, 2,
             not_inside + "it has a step of dots and spaces only"),
            ("the device CON", settings("LogFile=CON"), check, 2,
             not_inside + "it names the device CON, not a file$"),
            ("the device NUL", settings("LogFile=nul"), check, 2, not_inside + "it names the device NUL"),
            ("the device COM1", settings('LogFile="Com1 .log"'), check, 2,
             not_inside + "it names the device COM1"),
            ("the device LPT1 with an extension", settings("LogFile=lpt1.txt"), check, 2,
             not_inside + "it names the device LPT1"),
            ("a device in a folder", settings("LogFile=logs/Aux.log"), check, 2,
             not_inside + "it names the device AUX"),
            ("a stream of a file", settings("LogFile=telop.txt:evil"), check, 2,
             not_inside + "it holds a ':'"),
            ("a tab", settings(r'LogFile="a\tb.txt"'), check, 2,
             not_inside + "it holds a control character$"),
            ("a line end that would start a key of its own",
             settings(r'LogFile="a.txt\r\nCaptureFile=x.txt"'), check, 2,
             not_inside + "it holds a control character$"),
            ("--check of a real capture from the game folder", {"capture.txt": real}, check, 0,
             r"^check: 12 steps, 14 effects, all as captured$"),
            ("a capture that differs: the run stops before Terminate, its folder goes all "
             "the same", {"capture.txt": real.replace("Dragonが現れた！\"", "Dragonが来た！\"")},
             check, 1, r"^check: \S*capture\.txt:\d+: this build does not do as captured$"),
            ("--plain of it", {"capture.txt": real}, ["--plain", MODULE, "capture.txt"], 0,
             r'file telop\.txt \+ "\[2026/'),
            ("--json and --svg of it", {"capture.txt": real},
             ["--json", "--svg", os.path.join(self.root, "s.svg"), MODULE, "capture.txt"], 0,
             r'"event":"end"'),
            ("the human output of it", {"capture.txt": real}, [MODULE, "capture.txt"], 0,
             r"file +telop\.txt created"),
            ("an empty file", {"capture.txt": ""}, check, 2,
             r"^fenwatch-replay: \S*capture\.txt is not a capture: it has no recv or send line$"),
            ("settings and no step", {"capture.txt": capture + "settings Mark=0\n"}, check, 2,
             r"is not a capture: it has no recv or send line$"),
            ("no settings and no expect line", {"capture.txt": capture + login}, check, 2,
             r"is not a capture: it has neither a settings line nor an expect line$"),
            ("the limit line in the middle", {"capture.txt": middle}, check, 2,
             r"capture\.txt:\d+:1: error: a capture limit line ends a capture"),
            ("a last line cut inside a UTF-8 sequence", {"capture.txt": cut_utf8}, check, 0,
             cut + r".*\ncheck: 6 steps, 6 effects, all as captured$"),
            ("a last line cut inside a hex pair", {"capture.txt": cut_hex}, check, 0,
             cut + r".*\ncheck: 6 steps, 7 effects, all as captured$"),
            # A replay that would not end, or would make file after file.
            ("many settings packets",
             {"capture.txt": capture + "settings Mark=0\n" + "recv 0x001F\n" * 5001}, check, 2,
             r"capture\.txt:5003:1: error: more than 5000 settings packets \(0x001F\) in one run"),
            ("a new log at every settings line",
             {"capture.txt": capture + "".join(f"settings LogFile=l{i}.txt\n" for i in range(65))
              + login}, check, 2,
             r"capture\.txt:66:1: error: more than 64 different LogFile names in one run"),
            ("a boss list of 3 MB",
             {"capture.txt": capture + 'settings ExtraBossNames="' + "A" * 3_000_000 + '"\n' + login},
             check, 2, r"error: ExtraBossNames of 3000000 bytes: at most 16384 are read$"),
            ("include /dev/zero", {"capture.txt": "include /dev/zero\n"}, check, 2,
             r"capture\.txt:1:9: error: cannot read /dev/zero: it is no regular file"),
            ("include a pipe", {"capture.txt": "include pipe.txt\n", "pipe.txt": FIFO}, check, 2,
             r"capture\.txt:1:9: error: cannot read \S*pipe\.txt: it is no regular file"),
            ("include a huge file", {"capture.txt": "include huge.txt\n", "huge.txt": HUGE}, check,
             2, r"capture\.txt:1:9: error: cannot read \S*huge\.txt: it is larger than \d+ bytes$"),
            ("includes 10 deep", dict(tree(10, 1), **{"capture.txt": "include t0.txt\n"}), check,
             2, r"t7\.txt:1:9: error: scripts included 8 deep"),
            ("includes 10 wide, 7 deep", dict(tree(7, 10), **{"capture.txt": "include t0.txt\n"}),
             check, 2, r"t\d\.txt:\d+:9: error: more than 1000 includes in one run"),
            ("a few steps included many times",
             {"capture.txt": "include leaf.txt\n" * 600, "leaf.txt": leaf}, check, 2,
             r"leaf\.txt:\d+:1: error: more than 500000 steps and expect lines in one run$"),
        ]
        for case, files, args, status, pattern in table:
            with self.subTest(case):
                before = [snapshot(f) for f in (self.game, self.outside, self.home)]
                runs = set(os.listdir(self.temp))
                code, out, err, seconds = self.run_row(files, args)
                self.assertEqual(code, status, out + err)
                said = err if status == 2 else out
                self.assertRegex(said.replace("\r\n", "\n").rstrip("\n"), re.compile(pattern, re.M | re.S))
                if status == 2:
                    self.assertEqual(len(err.splitlines()), 1, err)
                # Each row ends at once (well within this, on a busy machine
                # too), but the one that parses its half million steps first,
                # which a sanitizer build takes its time over.
                if not case.startswith("a few steps included many times"):
                    self.assertLess(seconds, 120 if UNDER_WINE else 20)
                after = [snapshot(f) for f in (self.game, self.outside, self.home)]
                self.assertEqual(before, after)
                self.assertEqual(self.runs_left(runs), set())


    @unittest.skipIf(UNDER_WINE, "signals reach no Wine program this way")
    def test_interrupted_runs_leave_no_folder(self):
        # A long capture (settings packets are the slowest steps), stopped
        # with Ctrl-C and with SIGTERM while it plays: the run's game folder is
        # removed, no summary claims a check, and the status says the signal.
        lines = ["# fenwatch capture: mod_fenwatch 1.1.0, started 2026/12/13 05:40:00",
                 "settings Mark=0"] + ["recv raw 0000001F0000000000000000"] * 4900
        script = os.path.join(self.root, "long.txt")
        write(script, "\n".join(lines) + "\n")
        env = dict(os.environ, TMPDIR=self.temp)
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig=sig.name):
                before = set(os.listdir(self.temp))
                tool = subprocess.Popen([TOOL, "--check", MODULE, script], cwd=self.game, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                deadline = time.monotonic() + 20
                while not set(os.listdir(self.temp)) - before and time.monotonic() < deadline:
                    time.sleep(0.01)
                time.sleep(0.2)
                tool.send_signal(sig)
                out, err = tool.communicate(timeout=60)
                self.assertEqual(tool.returncode, 128 + sig, err)
                self.assertNotIn(b"all as captured", out)
                self.assertEqual(set(os.listdir(self.temp)) - before, set())


class FileWatching(unittest.TestCase):
    """The tool reports the log the settings name and files new at the top of
    the game folder, never what was there before, never anything in folders,
    and never its own output, however it is redirected."""

    def test_only_the_modules_files(self):
        folder = game_folder("files")
        # Before the run: an old log, an unrelated file, a big file in a folder.
        write(os.path.join(folder, "telop.txt"), "[2020/01/01 00:00:00] (Old@Run) old line\r\n")
        write(os.path.join(folder, "notes.txt"), "not the module's\n")
        write(os.path.join(folder, "saves", "slot1.txt"), "not the module's either\n")
        big = os.path.join(folder, "saves", "big.bin")
        if not UNDER_WINE:
            with open(big, "wb") as f:
                f.truncate(1 << 30)  # sparse: costs nothing unless read
            self.addCleanup(os.remove, big)
        stdout_path = os.path.join(folder, "replay-output.txt")
        with open(stdout_path, "wb") as out, open(os.path.join(folder, "replay-errors.txt"),
                                                  "wb") as err:
            code = subprocess.run(command_in(folder, ["--json", "--mask-time", "--svg",
                                                      "picture.svg", MODULE, EXAMPLE]),
                                  cwd=folder, stdout=out, stderr=err, timeout=600).returncode
        with open(stdout_path, encoding="utf-8") as f:
            events = [json.loads(line) for line in f]
        self.assertEqual(code, 0, events[-3:])
        files = sorted({(e["event"], e["name"]) for e in events if "name" in e
                        and e["event"] in ("file", "file_line")})
        self.assertEqual(files, [("file_line", "telop.txt")])
        lines = [e["text"] for e in events if e["event"] == "file_line"]
        self.assertEqual(len(lines), 6)
        self.assertNotIn("old line", "".join(lines))

    def test_a_new_file_at_the_top_is_reported(self):
        # LogFile names a file at the top; the log of a settings reload that
        # names another file is followed from then on, the first one too.
        folder = game_folder("files_new")
        write(os.path.join(folder, "mod", "mod_fenwatch.ini"), "[FenWatch]\nLogFile=first.log\n")
        script = SETTINGS_SCRIPT + (
            'recv 0x526D id=0x3000000000000000 byte:1 string:"Dragonが現れた！"\n')
        write(os.path.join(folder, "script.txt"), script)
        code, out, err, _ = run("files_new", "--plain", "--mask-time", MODULE, "script.txt",
                                folder=folder)
        self.assertEqual(code, 0, err)
        self.assertIn("  file first.log created\n", out)
        self.assertIn('  file first.log + "[yyyy/mm/dd hh:mm:ss] (Hero@Ruby) Dragonが現れた！\\r\\n"',
                      out)
        self.assertEqual(out.count("  file "), 2, out)

    def test_the_capture_is_no_log(self):
        # A capture is made and reported as a new file, but its lines are not
        # shown as log lines: it records what the run shows already.
        folder = game_folder("files_capture")
        with open(os.path.join(folder, "mod", "mod_fenwatch.ini"), "a", encoding="ascii") as f:
            f.write("CaptureFile=capture.txt\r\n")
        code, out, err, _ = run("files_capture", "--plain", "--mask-time", MODULE, EXAMPLE,
                                folder=folder)
        self.assertEqual(code, 0, err)
        self.assertIn("  file capture.txt created\n", out)
        self.assertNotIn("file capture.txt +", out)
        self.assertEqual(out.count("  file telop.txt +"), 6, out)
        with open(os.path.join(folder, "capture.txt"), encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("# fenwatch capture: mod_fenwatch "))


class PacketScripts(unittest.TestCase):
    """The scripts in tests/packets/, one opcode each, written from
    docs/PACKETS.md alone: each "# expect:" line must appear in the plain
    output, in order, under the settings of the example changed as its
    "# settings:" line says."""

    def test_each_script(self):
        folder_of_scripts = os.path.join(HERE, "packets")
        scripts = sorted(f for f in os.listdir(folder_of_scripts) if f.endswith(".txt"))
        ran = 0
        for name in scripts:
            path = os.path.join(folder_of_scripts, name)
            with open(path, encoding="utf-8") as f:
                lines = f.read().splitlines()
            expected = [l.split("# expect: ", 1)[1] for l in lines if l.startswith("# expect: ")]
            if not expected:
                continue  # a script the others include
            ran += 1
            with self.subTest(name):
                folder = game_folder("packets")
                ini = os.path.join(folder, "mod", "mod_fenwatch.ini")
                with open(ini, encoding="utf-8") as f:
                    settings = f.read()
                for line in lines:
                    if line.startswith("# settings: "):
                        for pair in line.split(": ", 1)[1].split():
                            key = pair.split("=")[0]
                            settings = re.sub(rf"(?m)^{key}=.*$", "", settings) + pair + "\n"
                with open(ini, "w", encoding="utf-8") as f:
                    f.write(settings)
                code, out, err, _ = run("packets", "--plain", "--mask-time", MODULE, path,
                                        folder=folder)
                self.assertEqual(code, 0, err + out)
                output = out.splitlines()
                at = 0
                for want in expected:
                    found = next((i for i in range(at, len(output)) if want in output[i]), None)
                    self.assertIsNotNone(found, f"{want!r} not found after line {at}:\n{out}")
                    at = found + 1
        self.assertGreaterEqual(ran, 10)


class JsonOutput(unittest.TestCase):
    """--json: one valid JSON object per line, texts exact."""

    def events(self, name, script):
        code, out, err, _ = run(name, "--json", "--mask-time", MODULE, script)
        self.assertEqual(code, 0, err)
        lines = out.splitlines()
        events = [json.loads(line) for line in lines]
        for line, event in zip(lines, events):
            self.assertIsInstance(event, dict, line)
            self.assertIn("event", event)
        return events

    def test_example_session(self):
        events = self.events("json_session", EXAMPLE)
        kinds = [e["event"] for e in events]
        self.assertEqual(kinds[0], "initialize")
        self.assertEqual(events[-1], {"event": "end", "problems": 0})
        counts = {k: kinds.count(k) for k in
                  ["chat", "mark_add", "mark_remove", "light", "file_line", "recv", "send"]}
        self.assertEqual(counts, {"chat": 10, "mark_add": 3, "mark_remove": 2, "light": 15,
                                  "file_line": 6, "recv": 25, "send": 1})
        chats = [e for e in events if e["event"] == "chat"]
        self.assertEqual((chats[0]["sender"], chats[0]["text"]), ("<SYSTEM>", "ドラゴンが出現しました。"))
        self.assertEqual(chats[1]["text"], "Dragonが現れた！ (hh:mm:ss)")
        mark = next(e for e in events if e["event"] == "mark_add")
        self.assertEqual((mark["region"], mark["id"], mark["x"], mark["y"], mark["name"]),
                         (7, "0x0010F00000000A01", 12600, 9600, "ドラゴン"))
        removal = next(e for e in events if e["event"] == "mark_remove")
        self.assertEqual((removal["region"], removal["id"], removal["name"]),
                         (7, "0x0010F00000000A01", "ドラゴン"))
        # Received packets carry their elements as the tool reads them.
        login = next(e for e in events if e["event"] == "recv")
        self.assertEqual(login["opcode"], "0x0030")
        self.assertEqual(login["elements"][:3],
                         [{"byte": 1}, {"string": "Hero\u0000"}, {"string": "Ruby\u0000"}])
        self.assertEqual(login["elements"][9], {"long": "0x001000000004D2A1"})
        leave = next(e for e in events if e["event"] == "send")
        self.assertEqual(leave["elements"], [])
        light = next(e for e in events if e["event"] == "light")
        # The float as sent, 11157.7705 (bytes 15 57 2E 46), and its script line.
        self.assertEqual((light["region"], light["x"], light["y"], light["line"]),
                         (7, 11157.7705, 8878.886, 35))
        self.assertTrue(light["hex"].endswith("05 15 57 2E 46 05 8B BB 0A 46 01 02"))
        log = next(e for e in events if e["event"] == "file_line")
        self.assertEqual((log["name"], log["text"]),
                         ("telop.txt", "[yyyy/mm/dd hh:mm:ss] (Hero@Ruby) Dragonが現れた！\r\n"))
        # The module's own account: told for people, and as it reported it.
        moves = [e for e in events if e["event"] == "recv" and e.get("opcode") == "0x6591"]
        self.assertEqual(moves[0]["decided"], "you are at (10500, 8600)")
        self.assertEqual(moves[0]["decisions"],
                         [{"reason": "player_at", "values": [10500, 8600, 2]}])
        goblin = next(e for e in events if e["event"] == "recv" and "ゴブリン" in e.get("about", ""))
        self.assertEqual(goblin["ignored_because"], "race 110101 is of no boss group")

    def test_texts_are_escaped(self):
        events = self.events("json_escapes", os.path.join(HERE, "escapes.txt"))
        chats = [e["text"] for e in events if e["event"] == "chat"]
        name = 'D"r\\a\tg\x01<&>'
        self.assertEqual(chats, [name + "が出現しました。", name + "が消滅しました。 (hh:mm:ss)"])
        # The log's copy has its control characters blanked by the module.
        logs = [e["text"] for e in events if e["event"] == "file_line"]
        self.assertEqual(logs, ["[yyyy/mm/dd hh:mm:ss] (Hero@Ruby) " + 'D"r\\a g <&>'
                                + "が消滅しました。\r\n"])


class SvgOutput(unittest.TestCase):
    """--svg: a well-formed picture with the path, marks, columns and chat."""

    def picture(self, name, script):
        code, out, err, folder = run(name, "--svg", "session.svg", MODULE, script)
        self.assertEqual(code, 0, err)
        self.assertIn("ドラゴン" if script == EXAMPLE else "chat", out)  # text output as usual
        return ET.parse(os.path.join(folder, "session.svg")).getroot()

    @staticmethod
    def diamond_centre(polygon):
        points = [tuple(map(float, p.split(","))) for p in polygon.get("points").split()]
        return (sum(p[0] for p in points) / 4, sum(p[1] for p in points) / 4)

    def test_a_path_per_character_and_the_captured_times(self):
        # Two logins: each character's path is drawn apart, in its own colour,
        # with a start named after it; no line joins the two. The chat and the
        # log show the times the capture recorded, not the replay's.
        login = ('recv 0x0030 byte:1 string:"{}" string:"Ruby" byte:0 byte:0 byte:0 byte:0 '
                 "byte:0 byte:0 long:{}\nrecv 0x4E23 byte:1 long:{}\n")
        at = "recv 0x6597 long:{} byte:1 int:0 int:{} int:{}\n"
        script = ("# fenwatch capture: mod_fenwatch 1.2.0, started 2026/12/01 05:39:58\n"
                  'settings CheckTelop=1 LightNum=3 LogFile="telop.txt"\n'
                  "recv 0x001F\n" + login.format("Hero", 7, 7) +
                  at.format(7, 0, 0) + at.format(7, 1000, 0) +
                  "# 05:40:12\n"
                  'recv 0x526D id=0x3000000000000000 byte:1 string:"Dragonが現れた！"\n'
                  'expect log "[2026/12/01 05:40:12] (Hero@Ruby) Dragonが現れた！"\n' +
                  login.format("Alice", 8, 8) + at.format(8, 5000, 5000) + at.format(8, 6000, 5000))
        folder = game_folder("svg_characters")
        write(os.path.join(folder, "script.txt"), script)
        code, out, err, _ = run("svg_characters", "--svg", "session.svg", MODULE, "script.txt",
                                folder=folder)
        self.assertEqual(code, 0, err)
        root = ET.parse(os.path.join(folder, "session.svg")).getroot()
        lines = list(root.iter(SVG + "polyline"))
        self.assertEqual([len(l.get("points").split()) for l in lines], [2, 2])
        self.assertNotEqual(lines[0].get("stroke"), lines[1].get("stroke"))
        texts = ["".join(t.itertext()) for t in root.iter(SVG + "text")]
        for said in ["start Hero@Ruby", "start Alice@Ruby", "CHAT  (times as captured)"]:
            self.assertIn(said, texts)
        self.assertTrue(any("Dragonが現れた！ (05:40:12)" in t for t in texts), texts)
        self.assertTrue(any(t.startswith("[2026/12/01 05:40:12] (Hero@Ruby)") for t in texts), texts)

    def test_example_session(self):
        root = self.picture("svg_session", EXAMPLE)
        self.assertEqual(root.tag, SVG + "svg")
        texts = ["".join(t.itertext()) for t in root.iter(SVG + "text")]
        for name in ["ドラゴン", "ライオン", "イエティ", "start", "end", "your path",
                     "light column", "minimap mark"]:
            self.assertIn(name, texts)
        # The path: the eight places Hero stood, in order.
        path = [p for p in root.iter(SVG + "polyline")]
        self.assertEqual(len(path), 1)
        self.assertEqual(len(path[0].get("points").split()), 8)
        # Fifteen columns on the map, one more in the legend.
        glows = [c for c in root.iter(SVG + "circle") if c.get("fill") == "url(#glow)"]
        self.assertEqual(len(glows), 16)
        # Three marks (two of them removed, drawn hollow), two more in the legend.
        marks = [p for p in root.iter(SVG + "polygon")]
        self.assertEqual(len(marks), 5)
        hollow = [p for p in marks[:3] if p.get("fill") == "none"]
        self.assertEqual(len(hollow), 2)
        # y grows upwards: the lion (y 11300) above the dragon (9600) above the
        # yeti (7300); x to the right: the lion (9900) left of the yeti (14200).
        dragon, lion, yeti = (self.diamond_centre(p) for p in marks[:3])
        self.assertLess(lion[1], dragon[1])
        self.assertLess(dragon[1], yeti[1])
        self.assertLess(lion[0], dragon[0])
        self.assertLess(dragon[0], yeti[0])
        # Equal scales on both axes: the dragon-to-yeti distance in the picture
        # is proportional to the game's (1600 x 2300).
        dx, dy = yeti[0] - dragon[0], yeti[1] - dragon[1]
        self.assertAlmostEqual(dx / dy, 1600 / 2300, places=2)
        # Everything drawn lies inside the picture.
        width, height = float(root.get("width")), float(root.get("height"))
        for x, y in (dragon, lion, yeti):
            self.assertTrue(0 < x < width and 0 < y < height)
        # The chat lines, as the chat shows them.
        self.assertIn("<SYSTEM> ドラゴンが出現しました。", texts)
        self.assertTrue(any(t.startswith("<SYSTEM> Dragonが現れた！") for t in texts))

    def test_crowded_session_shows_every_label(self):
        root = self.picture("svg_crowded", os.path.join(HERE, "crowded.txt"))
        texts = list(root.iter(SVG + "text"))
        def width(text, size):
            return sum(size if len(c.encode("utf-8")) >= 3 else size * 0.6 for c in text)
        # The bosses' names: bold, 15 px, each with its mark line under it.
        names = [t for t in texts if t.get("font-weight") == "bold" and t.get("font-size") == "15.0"]
        self.assertEqual(sorted("".join(t.itertext()) for t in names),
                         sorted(["ドラゴン", "ライオン", "イエティ", "サンドワーム", "マンモス",
                                 "イフリート", "ネイド", "アリゲーター",
                                 "Lioness of the Eastern Dunes", "ライオネス", "ドラゴン"]))
        boxes = []
        for t in names:
            x, y = float(t.get("x")), float(t.get("y"))
            w = width("".join(t.itertext()), 15)
            left = {"start": x, "end": x - w, "middle": x - w / 2}[t.get("text-anchor")]
            boxes.append((left, y - 15, left + w, y + 19))
        for i, a in enumerate(boxes):
            for b in boxes[i + 1:]:
                self.assertFalse(a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3],
                                 f"labels overlap: {a} {b}")
        # Two regions: a key, and marks in two colours.
        key = ["".join(t.itertext()) for t in texts]
        self.assertIn("region 7", key)
        self.assertIn("region 12", key)
        fills = {p.get("fill") for p in root.iter(SVG + "polygon") if p.get("fill") != "none"}
        self.assertGreaterEqual(len(fills), 2)
        # More chat lines than fit: the log keeps its part of the panel, and
        # both say how many lines they leave out.
        self.assertIn("LOG  telop.txt", key)
        self.assertEqual(len([k for k in key if k.startswith("… and ")]), 2)
        width_svg = float(root.get("width"))
        for t in texts:  # nothing runs past the picture's right edge
            if t.get("text-anchor") in (None, "start"):
                self.assertLessEqual(float(t.get("x")) + width("".join(t.itertext()),
                                                               float(t.get("font-size", "12"))),
                                     width_svg + 1, "".join(t.itertext()))

    def test_names_are_escaped(self):
        root = self.picture("svg_escapes", os.path.join(HERE, "escapes.txt"))
        texts = ["".join(t.itertext()) for t in root.iter(SVG + "text")]
        # Control characters have no place in XML: the tab and the 0x01 are
        # drawn as spaces; the quote, backslash and < & > as they are.
        self.assertIn('D"r\\a g <&>', texts)


if __name__ == "__main__":
    for name in ["FENWATCH_REPLAY", "FENWATCH_MODULE", "FENWATCH_WORK"]:
        if not os.environ.get(name):
            sys.exit(f"test_replay.py: {name} is not set")
    os.makedirs(WORK, exist_ok=True)
    unittest.main()
