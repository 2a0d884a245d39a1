#!/usr/bin/env python3
"""Writes the fuzz seed corpora and the fuzz dictionary from packets built here.

    fuzz/make_corpus.py            # rewrites fuzz/corpus/*/seed-* and fuzz/fenwatch.dict

Seeds are real packets of every opcode the module handles, in the element layouts
its handlers read, plus a few damaged ones. Files named regress-* (inputs that
once found a fault) are left alone; every seed-* file is rewritten.

fuzz_codec input:  [cap] [pos] [length hi] [length lo] packet
fuzz_module input: [config] then packets, each [h hi] [h lo] bytes
                   (config bit 7: log in first; h bit 15: sent, else received)
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent

# ---- The wire format ----------------------------------------------------------

BYTE, SHORT, INT, LONG, FLOAT, STRING, BIN = range(1, 8)


def varint(v):
    out = bytearray()
    while v > 127:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


def B(v):
    return bytes([BYTE, v & 0xFF])


def S(v):
    return bytes([SHORT]) + struct.pack(">H", v & 0xFFFF)


def I(v):
    return bytes([INT]) + struct.pack(">I", v & 0xFFFFFFFF)


def L(v):
    return bytes([LONG]) + struct.pack(">Q", v & 0xFFFFFFFFFFFFFFFF)


def F(v):
    return bytes([FLOAT]) + struct.pack("<f", v)  # little-endian on the wire


def T(text, nul=True):
    raw = text.encode("utf-8") if isinstance(text, str) else text
    if nul:
        raw += b"\0"
    return bytes([STRING]) + struct.pack(">H", len(raw)) + raw


def X(raw):
    return bytes([BIN]) + struct.pack(">H", len(raw)) + raw


def packet(opcode, entity, *elements, count=None):
    head = struct.pack(">IQ", opcode, entity)
    body = b"".join(elements)
    n = len(elements) if count is None else count
    return head + varint(len(body)) + varint(n) + b"\0" + body


# ---- Packets of every handled opcode ------------------------------------------

OWN = 0x000000010000002A          # the fuzz_module target's own character
ANCHOR = 0x0000000300000005
MOUNT = 0x0000000200000007
BROADCAST = 0x3000000000000000
BOSS = (0x10F000 << 32) | 42
BOSS2 = (0x10F0FF << 32) | 7
GIANT_RACE, QUEST_RACE = 300002, 251105

RECEIVED = {
    0x0000: "appear (older form)", 0x001F: "settings", 0x0030: "character info",
    0x4E23: "character confirm", 0x4E33: "tag update", 0x520C: "appear",
    0x520D: "disappear", 0x526D: "announcement", 0x5335: "batch disappear",
    0x6597: "position report", 0x7021: "warp", 0xA8B3: "anchor start", 0xA8B6: "anchor end",
    0x1FBD4: "controlled entity", 0xA8C4: "anchor offset float", 0xA8C6: "anchor offset int",
    0xA8CE: "anchor offset wide", 0x65B2: "anchor base", 0x65B4: "anchor base",
    0x65B5: "anchor base", 0x65B6: "anchor base", 0x6591: "move", 0x6593: "move",
    0x659A: "move", 0x659B: "move", 0x6594: "move flagged", 0x6599: "move confirmed",
    0x65AB: "move float", 0x65AE: "move float wide",
}
SENT = {0x4E24: "leave world", 0x4E32: "leave world"}


def appear(opcode=0x520C, boss=BOSS, name="ドラゴン", race=GIANT_RACE, flags=0x08, region=3,
           x=1000, y=2000):
    e = [I(0)] * 19
    e[0], e[2], e[5], e[10] = L(boss), T(name), I(race), B(flags)
    e[16], e[17], e[18] = I(region), I(x), I(y)
    return packet(opcode, 0, *e)


def info(own=OWN):
    return packet(0x0030, own, B(1), T("Hero"), T("Fen"), *[I(0)] * 6, L(own))


def confirm(own=OWN):
    return packet(0x4E23, own, B(1), L(own))


def announcement(kind, text):
    return packet(0x526D, BROADCAST, B(kind), T(text))


def batch(*triples):
    e = [I(0)]
    for boss, kind in triples:
        e += [S(16), L(boss), B(kind)]
    return packet(0x5335, 0, *e)


SETTINGS = packet(0x001F, 0)
REPORTED = "abcdefghijDragon1234567知らせてくれました。"

# One or more packets per opcode, each a (name, bytes) pair; they are also the
# bodies of the module seeds.
PACKETS = [
    ("appear-old", appear(0x0000, name="Mammoth", flags=0)),
    ("appear", appear()),
    ("appear-quest", appear(boss=BOSS2, name="Gold Kiwi", race=QUEST_RACE)),
    ("settings", SETTINGS),
    ("settings-header-only", struct.pack(">IQ", 0x001F, 0)),
    ("character-info", info()),
    ("character-confirm", confirm()),
    ("tag-update-names", packet(0x4E33, OWN, B(1), T("勇者"), T("サーバー"))),
    ("tag-update-watch", packet(0x4E33, OWN, B(0))),
    ("disappear-out-of-sight", packet(0x520D, 0, L(BOSS), B(0))),
    ("disappear-vanished", packet(0x520D, 0, L(BOSS), B(1))),
    ("announce-appeared", announcement(1, "Dragon!現れた！")),
    ("announce-defeated", announcement(1, "xxxxxxxxxDragon!倒しました！")),
    ("announce-reported", announcement(1, REPORTED)),
    ("announce-fled", announcement(4, "逃げた！")),
    ("announce-fled-long", announcement(4, "逃げました！")),
    ("batch", batch((BOSS, 0), (BOSS2, 1))),
    ("position-report", packet(0x6597, 0, L(OWN), B(1), I(0), I(10), I(20))),
    ("warp", packet(0x7021, OWN, B(1), F(12.5), F(-2.7))),
    ("controlled", packet(0x1FBD4, OWN, I(0), I(0), L(MOUNT))),
    ("move-a", packet(0x6591, MOUNT, I(0), I(0), I(500), I(600))),
    ("move-b", packet(0x6593, MOUNT, I(0), I(0), I(501), I(601))),
    ("move-c", packet(0x659A, MOUNT, I(0), I(0), I(502), I(602))),
    ("move-d", packet(0x659B, MOUNT, I(0), I(0), I(503), I(603))),
    ("move-flagged-set", packet(0x6594, MOUNT, B(1), I(0), I(504), I(604))),
    ("move-flagged-clear", packet(0x6594, MOUNT, B(0), I(505), I(605))),
    ("move-confirmed", packet(0x6599, MOUNT, B(1), I(0), I(506), I(606))),
    ("move-float", packet(0x65AB, MOUNT, F(507.25), F(607.75))),
    ("move-float-wide", packet(0x65AE, MOUNT, F(508.5), F(0), F(608.5))),
    ("anchor-start", packet(0xA8B3, OWN, L(ANCHOR), B(1), F(100), F(200))),
    ("anchor-offset-float", packet(0xA8C4, ANCHOR, F(5.25), F(6.75))),
    ("anchor-offset-int", packet(0xA8C6, ANCHOR, I(0xFFFFFFFF), I(7))),
    ("anchor-offset-wide", packet(0xA8CE, ANCHOR, *[F(0)] * 6, F(1), F(0), F(2))),
    ("anchor-base-a", packet(0x65B2, OWN, I(0), I(0), I(10), I(20))),
    ("anchor-base-b", packet(0x65B4, OWN, I(0), I(0), I(0x80000000), I(0))),
    ("anchor-base-c", packet(0x65B5, OWN, I(0), I(0), I(30), I(40))),
    ("anchor-base-d", packet(0x65B6, OWN, I(0), I(0), I(50), I(60))),
    ("anchor-end", packet(0xA8B6, OWN)),
]

# Damaged packets: each breaks one rule of the format or of a handler's layout.
DAMAGED = [
    ("header-short", struct.pack(">IQ", 0x520C, 0)[:11]),
    ("count-huge", struct.pack(">IQ", 0x520D, 0) + varint(0) + varint(0xFFFFFFFF) + b"\0" + L(BOSS)),
    ("varint-unterminated", struct.pack(">IQ", 0x520D, 0) + b"\x80" * 9),
    ("string-count-past-end", packet(0x526D, BROADCAST, B(1), bytes([STRING, 0xFF, 0xFF]) + b"ab")),
    ("string-truncated-utf8", packet(0x526D, BROADCAST, B(4), T("逃げ".encode() + b"\xe3\x81", nul=False))),
    ("string-malformed-utf8", packet(0x526D, BROADCAST, B(4), T(b"\xff\xfe\xed\xa0\x80\xf4\x90\x80\x80"))),
    ("string-leading-nul", packet(0x526D, BROADCAST, B(1), T(b"\0Dragon!" + "現れた！".encode()))),
    ("string-empty", packet(0x526D, BROADCAST, B(1), T(b"", nul=False))),
    ("bin", packet(0x520D, 0, X(b"\x01\x02\x03"), L(BOSS), B(0))),
    ("unknown-type", packet(0x520C, 0, L(BOSS), b"\x09", count=19)),
    ("appear-short", packet(0x520C, 0, L(BOSS), I(0), T("Dragon"), I(0), I(0), I(GIANT_RACE))),
    ("batch-cut-triple", packet(0x5335, 0, I(0), S(16), L(BOSS))),
    ("float-nan", packet(0x7021, OWN, B(1), bytes([FLOAT]) + b"\x00\x00\xc0\x7f", F(1e38))),
    ("announce-ending-only", announcement(1, "現れた！")),
]

# ---- Seeds ---------------------------------------------------------------------


def codec_seed(raw, cap=0xFF, pos=0x0F):
    return bytes([cap, pos, 0xFF, 0xFF]) + raw


def module_seed(*packets, log_in=True, reenter=False):
    out = bytearray([(0x80 if log_in else 0x00) | (0x40 if reenter else 0x00)])
    for raw, sent in packets:
        assert len(raw) <= 0x7FFF
        out += struct.pack(">H", len(raw) | (0x8000 if sent else 0)) + raw
    return bytes(out)


def recv(raw):
    return (raw, False)


def send(opcode):
    return (struct.pack(">IQ", opcode, 0) + b"\0\0\0", True)


def write_seeds(target, seeds):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("seed-*"):
        old.unlink()
    for name, data in seeds:
        (folder / f"seed-{name}").write_bytes(data)
    return len(seeds)


def codec_seeds():
    seeds = [(name, codec_seed(raw)) for name, raw in PACKETS + DAMAGED]
    seeds.append(("appear-cap-6", codec_seed(appear(), cap=6)))
    # The length given is shorter than the bytes there are.
    seeds.append(("appear-length-40", bytes([0xFF, 0x1F, 0x00, 40]) + appear() + b"tail"))
    # Strings of characters of 1 to 4 UTF-8 bytes, and malformed bytes.
    seeds.append(("strings-mixed", codec_seed(
        packet(0x526D, BROADCAST, T("aé€😀"), T(b"\xff\xc3"), T("😀x")))))
    return seeds


def module_seeds():
    boss_setup = [recv(appear()), recv(appear(boss=BOSS2, name="Gold Kiwi", race=QUEST_RACE))]
    seeds = []
    for name, raw in PACKETS + DAMAGED:
        if name.startswith(("disappear", "batch")):
            seeds.append((name, module_seed(*boss_setup, recv(raw))))
        elif name.startswith(("move", "controlled")):
            seeds.append((name, module_seed(recv(packet(0x1FBD4, OWN, I(0), I(0), L(MOUNT))),
                                            recv(raw), recv(appear()))))
        elif name.startswith("anchor-") and name != "anchor-start":
            seeds.append((name, module_seed(recv(packet(0xA8B3, OWN, L(ANCHOR), B(1), F(100), F(200))),
                                            recv(packet(0xA8C4, ANCHOR, F(1), F(2))),
                                            recv(raw), recv(appear()))))
        else:
            seeds.append((name, module_seed(recv(raw), recv(appear()))))
    # Logging in by packets instead of by the config bit, then leaving the world.
    seeds.append(("login-by-packets", module_seed(recv(info()), recv(confirm()), recv(appear()),
                                                  send(0x4E24), recv(appear(boss=BOSS2)),
                                                  log_in=False)))
    seeds.append(("leave-world-b", module_seed(send(0x4E32), recv(appear()))))
    # Everything in one session.
    everything = [recv(raw) for _, raw in PACKETS] + boss_setup + [
        recv(packet(0x520D, 0, L(BOSS2), B(2))), send(0x4E24)]
    seeds.append(("session", module_seed(*everything)))
    # A host that hands the module the next packet from inside each injection: an
    # appearance whose notice brings a batch that takes both tracked bosses away,
    # whose notices bring an announcement, a position, a settings packet and a
    # sent 0x4E24; and the whole session so.
    seeds.append(("reenter-appear-batch", module_seed(
        *boss_setup, recv(appear(boss=BOSS2, name="Gold Kiwi", race=QUEST_RACE)),
        recv(packet(0x5335, 0, I(0), S(16), L(BOSS), B(1), S(16), L(BOSS2), B(2))),
        recv(announcement(1, "Dragon!現れた！")), recv(packet(0x6597, OWN, L(OWN), B(1), I(0), I(900), I(0))),
        recv(packet(0x001F, 0)), send(0x4E24), recv(appear()), reenter=True)))
    seeds.append(("reenter-session", module_seed(*everything, reenter=True)))
    return seeds


# ---- Dictionary ----------------------------------------------------------------


def write_dictionary():
    lines = ["# fenwatch fuzz dictionary: written by fuzz/make_corpus.py", ""]
    lines.append("# Opcodes the module handles, as the header holds them (4 bytes, big-endian)")
    for opcode, what in sorted({**RECEIVED, **SENT}.items()):
        esc = "".join(f"\\x{b:02X}" for b in struct.pack(">I", opcode))
        lines.append(f"# {what}")  # libFuzzer takes no comment after an entry
        lines.append(f'op_{opcode:05X}="{esc}"')
    lines += ["", "# Element type codes, alone and with a length or value"]
    for code, name in enumerate(["byte", "short", "int", "long", "float", "string", "bin"], 1):
        lines.append(f'type_{name}="\\x{code:02X}"')
    lines += ['string_count="\\x06\\x00"', 'bin_count="\\x07\\x00"', 'short_16="\\x02\\x00\\x10"',
              'byte_1="\\x01\\x01"']
    lines += ["", "# Ids the handlers compare with: monster range, broadcast, own character"]
    for name, value in [("monster_high", 0x0010F000), ("monster_high_last", 0x0010F0FF)]:
        lines.append(f'{name}="' + "".join(f"\\x{b:02X}" for b in struct.pack(">I", value)) + '"')
    for name, value in [("broadcast_id", BROADCAST), ("own_id", OWN), ("anchor_id", ANCHOR),
                        ("mount_id", MOUNT)]:
        lines.append(f'{name}="' + "".join(f"\\x{b:02X}" for b in struct.pack(">Q", value)) + '"')
    lines += ["", "# Boss races (Int, big-endian)"]
    for race in (100401, 251402, 300001, 300002, 300003, 350001, 360001, 440201, 480001, 560001,
                 20603, 30305, 30405, 50206, 60101, 110205, 110206, 251105):
        lines.append(f'race_{race}="' + "".join(f"\\x{b:02X}" for b in struct.pack(">I", race)) + '"')
    lines += ["", "# Announcement words and boss names (UTF-8)"]
    words = ["現れた！", "倒しました！", "知らせてくれました。", "逃げ", "Dragon", "Lioness",
             "Gold Kiwi", "Mongoose"]
    for n, word in enumerate(words):
        lines.append(f'word_{n}="' + "".join(f"\\x{b:02X}" for b in word.encode()) + '"')
    (HERE / "fenwatch.dict").write_text("\n".join(lines) + "\n")


def main():
    covered = {struct.unpack(">I", raw[:4])[0] for _, raw in PACKETS}
    missing = set(RECEIVED) - covered
    assert not missing, f"no seed packet for {sorted(hex(m) for m in missing)}"
    n = write_seeds("fuzz_codec", codec_seeds())
    m = write_seeds("fuzz_module", module_seeds())
    write_dictionary()
    print(f"make_corpus: {n} codec seeds, {m} module seeds, fenwatch.dict")


if __name__ == "__main__":
    main()
