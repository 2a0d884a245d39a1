#!/usr/bin/env python3
"""Writes the fuzz targets' seed-* files from packet scripts, through fenwatch-replay.

    fuzz/seeds.py --tool PATH/TO/fenwatch-replay     (scripts/fuzz --seeds runs it)

The packets are the ones the scenario tests play (tests/scenarios/*/script.txt)
and the ones of the scripts in fuzz/seeds/ (damaged packets, a host that
re-enters): the replay tool encodes each script (--dump), so the seeds follow the
fixtures and nothing here knows the wire format. Every seed-* file is rewritten;
grown-* and regress-* files are left alone.

fuzz_codec  one seed per distinct packet: [cap 0xFF] [pos 0x0F] [length 0xFFFF]
            packet; the first appearance also with cap 6 and with a length of 40
            followed by more bytes
fuzz_module one seed per script: [config] then its packets in order, each
            [h hi] [h lo] bytes (h bit 15: sent). config is 0x00 (the scripts log
            in by packets), or what a "# fuzz-config: 0xNN" line of the script
            says (0x40: the host re-enters; 0x80: log in first)
fuzz_replay_script
            one seed per script, also the replay tool's own test scripts, as
            text: its first REPLAY_MAX_LEN bytes, cut at a line end (the capture
            scenarios are longer); and one whose script includes another, in
            the target's form (files separated by the line "%%")
"""
import argparse
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PACKET_LINE = re.compile(r"^(recv|send) len=(\d+) \|((?: [0-9A-F]{2})*)$")
CONFIG_LINE = re.compile(r"^#\s*fuzz-config:\s*(0x[0-9A-Fa-f]{1,2})\s*$", re.M)
MODULE_MAX_PACKET = 0x7FFF  # the module target's length field has 15 bits
REPLAY_MAX_LEN = 16384  # scripts/fuzz's -max_len for fuzz_replay_script


def packets_of(tool, script):
    """(sent, bytes) for each packet of the script, as the replay tool encodes it."""
    out = subprocess.run([str(tool), "--dump", str(script)], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"seeds: {tool} --dump {script} failed:\n{out.stderr}")
    packets = []
    for line in out.stdout.splitlines():
        m = PACKET_LINE.match(line)
        if m:
            raw = bytes.fromhex(m.group(3))
            assert len(raw) == int(m.group(2)), line
            packets.append((m.group(1) == "send", raw))
    return packets


def scripts():
    """(name, path) of every script, scenarios first."""
    found = [(p.parent.name, p) for p in sorted((ROOT / "tests" / "scenarios").glob("*/script.txt"))]
    found += [(p.stem, p) for p in sorted((ROOT / "fuzz" / "seeds").glob("*.txt"))]
    return found


def codec_seed(raw, cap=0xFF, pos=0x0F, length=0xFFFF):
    return bytes([cap, pos, length >> 8, length & 0xFF]) + raw


def module_seed(config, packets):
    out = bytearray([config])
    for sent, raw in packets:
        if len(raw) > MODULE_MAX_PACKET:
            continue
        out += (len(raw) | (0x8000 if sent else 0)).to_bytes(2, "big") + raw
    return bytes(out)


def replay_seed(text):
    """A script's first REPLAY_MAX_LEN bytes, cut after a line end."""
    data = text.encode("utf-8")
    if len(data) <= REPLAY_MAX_LEN:
        return data
    return data[:data.rindex(b"\n", 0, REPLAY_MAX_LEN) + 1]


def replay_seeds():
    tool_tests = sorted((ROOT / "tools" / "fenwatch-replay" / "tests").glob("*.txt"))
    found = scripts() + [("replay-" + p.stem, p) for p in tool_tests]
    seeds = [(name, replay_seed(path.read_text(encoding="utf-8"))) for name, path in found]
    example = (ROOT / "examples" / "session.txt").read_text(encoding="utf-8")
    seeds.append(("include", replay_seed("include a.txt\necho after\n%%\n" + example)))
    return seeds


def write(target, seeds):
    folder = ROOT / "fuzz" / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("seed-*"):
        old.unlink()
    for name, data in seeds:
        (folder / f"seed-{name}").write_bytes(data)
    return len(seeds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="the fenwatch-replay program")
    tool = parser.parse_args().tool

    codec, module, seen, appear = [], [], set(), None
    for name, script in scripts():
        packets = packets_of(tool, script)
        m = CONFIG_LINE.search(script.read_text(encoding="utf-8"))
        module.append((name, module_seed(int(m.group(1), 16) if m else 0x00, packets)))
        n = 0
        for _, raw in packets:
            if raw in seen:
                continue
            seen.add(raw)
            n += 1
            codec.append((f"{name}-{n:02d}", codec_seed(raw)))
            if appear is None and raw[:4] == b"\0\0\x52\x0C" and len(raw) > 40:
                appear = raw
    codec.append(("appear-cap-6", codec_seed(appear, cap=6)))
    codec.append(("appear-length-40", codec_seed(appear + b"tail", pos=0x1F, length=40)))
    print(f"seeds: {write('fuzz_codec', codec)} codec seeds, "
          f"{write('fuzz_module', module)} module seeds, "
          f"{write('fuzz_replay_script', replay_seeds())} script seeds")


if __name__ == "__main__":
    main()
