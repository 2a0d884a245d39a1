#!/usr/bin/env python3
"""Two game clients in one game folder, one settings file: two fenwatch-replay
processes play many logged announcements into the module at the same time, with
one announcement log and one capture named in the settings.

The log must hold every line of both, each whole and on a line of its own. The
capture belongs to one process at a time: a client that finds it held says so
once through the host's logger and records nothing, so every session in the
capture is one client's alone, whole, and the capture replays as captured.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

# Many lines each, so that the two runs overlap; fewer under Wine, which is
# slower by far.
LINES = {"native": 8000, "wine": 1500}
HELD = "キャプチャファイルは別のクライアントが使っています。"


def script(name, count):
    login = (f'recv 0x0030 byte:1 string:"{name}" string:"Ruby" byte:0 byte:0 byte:0 byte:0 '
             'byte:0 byte:0 long:0x0001000200030004\n')
    line = 'recv 0x526D id=0x3000000000000000 byte:1 string:"Dragonが現れた！"\n'
    return "recv 0x001F\n" + login + line * count


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tool", required=True)
    p.add_argument("--module", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--launcher")
    a = p.parse_args()
    count = LINES["wine" if a.launcher else "native"]
    shutil.rmtree(a.work, ignore_errors=True)
    game = os.path.join(a.work, "game")
    os.makedirs(os.path.join(game, "mod"))
    with open(os.path.join(game, "mod", "mod_fenwatch.ini"), "wb") as f:
        f.write(b"[FenWatch]\r\nLogFile=telop.txt\r\nCaptureFile=capture.txt\r\n"
                b"CaptureLimit=1073741824\r\nLightNum=0\r\n")
    names = ["Alpha", "Beta"]
    runs = []
    for name in names:
        path = os.path.join(a.work, name + ".txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(script(name, count))
        command = ([a.launcher] if a.launcher else []) + [
            a.tool, "--plain", os.path.relpath(a.module, game), os.path.relpath(path, game)]
        out = open(os.path.join(a.work, name + ".out"), "wb")
        runs.append((subprocess.Popen(command, cwd=game, stdout=out, stderr=subprocess.PIPE), out))
    faults = []
    outputs = []
    for (run, out), name in zip(runs, names):
        _, err = run.communicate(timeout=800)
        out.close()
        # Each tool follows the shared log, so it sees the other client's lines
        # appear during its own steps and says its notes disagree (status 4).
        if run.returncode not in (0, 4):
            faults.append(f"{name}: exit {run.returncode}: {err.decode(errors='replace')}")
        with open(os.path.join(a.work, name + ".out"), "rb") as f:
            outputs.append(f.read().decode("utf-8", errors="replace"))

    with open(os.path.join(game, "telop.txt"), "rb") as f:
        log = f.read()
    lines = log.split(b"\r\n")
    if lines[-1] != b"":
        faults.append("the log does not end in CR LF")
    lines = lines[:-1]
    whole = re.compile(rb"^\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\] \((Alpha|Beta)@Ruby\) "
                       + "Dragonが現れた！".encode("cp932") + rb"$")
    broken = [l for l in lines if not whole.match(l)]
    if broken:
        faults.append(f"{len(broken)} log lines not whole, the first: {broken[0]!r}")
    for name in names:
        got = sum(1 for l in lines if l.startswith(b"[") and f"({name}@Ruby)".encode() in l)
        if got != count:
            faults.append(f"{name}: {got} of {count} log lines in the log")

    # The capture: each session one client's, whole; a client that found it held
    # said so once and recorded nothing.
    with open(os.path.join(game, "capture.txt"), "rb") as f:
        capture = f.read().decode("utf-8")
    sessions = capture.split("# fenwatch capture: ")[1:]
    held = [o.count(HELD) for o in outputs]
    if len(sessions) + sum(held) != 2 or max(held) > 1:
        faults.append(f"{len(sessions)} sessions in the capture, held said {held} times")
    for session in sessions:
        tags = set(re.findall(r'string:"(Alpha|Beta)"|\((Alpha|Beta)@Ruby\)', session))
        logins = session.count("\r\nrecv raw 00000030")
        steps = session.count("\r\nrecv raw 0000526D")
        if logins != 1 or steps != count or "\r\n\r\n" in session:
            faults.append(f"a capture session with {logins} logins and {steps} of {count} steps")
    check = subprocess.run(([a.launcher] if a.launcher else []) + [
        a.tool, "--check", os.path.relpath(a.module, game), "capture.txt"],
        cwd=game, capture_output=True)
    if check.returncode != 0:
        faults.append(f"the capture does not replay as captured: {check.stdout.decode()[-400:]}")

    print(f"{count} announcements from each of two clients; held said {held} times; "
          f"{len(sessions)} capture sessions")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
