#!/usr/bin/env python3
"""Builds the release twice, in two fresh build folders, and checks that both
give the same bytes, that SHA256SUMS holds for the zip and for the DLL inside it,
and that the zip holds what the player needs in the form Notepad and Explorer
read: the guides in UTF-8 with a byte-order mark, the settings file in code page
932, CR LF everywhere, the version in each first line and in the DLL's version
resource (read back with windres), which has a Japanese and an English block.

Usage: check_release.py --source DIR --toolchain FILE --work DIR --version V --windres TOOL
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import zipfile

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def build(source, toolchain, folder):
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run(["cmake", "-S", source, "-B", folder, "-G", "Ninja",
                    "-DCMAKE_TOOLCHAIN_FILE=" + toolchain, "-DCMAKE_BUILD_TYPE=Release",
                    "-DFENWATCH_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "--target", "release"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(folder, "dist")


def files_of(folder):
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def check_sums(dist, zip_name, folder):
    with open(os.path.join(dist, "SHA256SUMS"), encoding="ascii") as f:
        lines = f.read().splitlines()
    with zipfile.ZipFile(os.path.join(dist, zip_name)) as z:
        members = {name: z.read(name) for name in z.namelist()}
    with open(os.path.join(dist, zip_name), "rb") as f:
        zip_bytes = f.read()
    named = {}
    for line in lines:
        digest, _, name = line.partition("  ")
        named[name] = digest
    wanted = {zip_name: zip_bytes, f"{folder}/mod_fenwatch.dll": members.get(f"{folder}/mod_fenwatch.dll")}
    if set(named) != set(wanted):
        fail(f"SHA256SUMS names {sorted(named)}, expected {sorted(wanted)}")
        return
    for name, data in wanted.items():
        if data is None or hashlib.sha256(data).hexdigest() != named[name]:
            fail(f"SHA256SUMS does not hold for {name}")
        else:
            print(f"SHA256SUMS holds for {name}")


def check_zip(dist, zip_name, folder, version, windres, work):
    expected = [f"{folder}/{n}" for n in
                ("mod_fenwatch.dll", "mod_fenwatch.ini", "GUIDE.txt", "GUIDE.en.txt", "LICENSE.txt")]
    with zipfile.ZipFile(os.path.join(dist, zip_name)) as z:
        infos = z.infolist()
        names = [i.filename for i in infos]
        if names != expected:
            fail(f"zip entries {names}, expected {expected}")
        if len({i.date_time for i in infos}) != 1:
            fail("zip entries carry different times")
        if z.testzip() is not None:
            fail("zip has a damaged entry")
        data = {i.filename.split("/", 1)[1]: z.read(i) for i in infos}

    for name, text in data.items():
        if name.endswith(".dll"):
            continue
        if text.replace(b"\r\n", b"").count(b"\n") or text.replace(b"\r\n", b"").count(b"\r"):
            fail(f"{name}: line ends other than CR LF")
        if not text.endswith(b"\r\n"):
            fail(f"{name}: does not end with CR LF")
    for name in ("GUIDE.txt", "GUIDE.en.txt"):
        text = data.get(name, b"")
        if not text.startswith(b"\xEF\xBB\xBF"):
            fail(f"{name}: no UTF-8 byte-order mark")
        first = text[3:].decode("utf-8").split("\r\n", 1)[0]
        if f"mod_fenwatch {version} " not in first:
            fail(f"{name}: first line {first!r} lacks the version")
    ini = data.get("mod_fenwatch.ini", b"")
    if ini.startswith((b"\xEF\xBB\xBF", b"\xFF\xFE", b"\xFE\xFF")):
        fail("mod_fenwatch.ini: has a byte-order mark; it must be code page 932")
    first = ini.decode("cp932").split("\r\n", 1)[0]
    if f"mod_fenwatch {version} " not in first:
        fail(f"mod_fenwatch.ini: first line {first!r} lacks the version")
    if "@VERSION@" in (ini.decode("cp932") + data.get("GUIDE.txt", b"").decode("utf-8-sig")):
        fail("a version placeholder is left in a shipped file")
    if not data.get("LICENSE.txt", b"").startswith(b"MIT License"):
        fail("LICENSE.txt is not the MIT licence")

    # The stripped DLL keeps its version resource.
    dll = os.path.join(work, "mod_fenwatch.dll")
    with open(dll, "wb") as f:
        f.write(data.get("mod_fenwatch.dll", b""))
    rc = subprocess.run([windres, "-i", dll, "-O", "rc"], capture_output=True, text=True).stdout
    for line in (f'VALUE "FileVersion", "{version}"', f'VALUE "ProductVersion", "{version}"',
                 'VALUE "ProductName", "fenwatch"', 'VALUE "LegalCopyright", "Copyright'):
        if line not in rc:
            fail(f"the zip's DLL: version resource lacks {line}")
    # The numbers are those of the version without its pre-release mark, which
    # the flags carry instead.
    number, _, mark = version.partition("-")
    major, minor, patch = number.split(".")
    if f"FILEVERSION {major}, {minor}, {patch}, 0" not in rc:
        fail("the zip's DLL: FILEVERSION does not match the version")
    # windres leaves out FILEFLAGS when they are 0; VS_FF_PRERELEASE is 0x2.
    found = re.search(r"^ FILEFLAGS (0x[0-9a-f]+)$", rc, re.M)
    prerelease = found is not None and int(found.group(1), 16) & 0x2 != 0
    if prerelease != bool(mark):
        fail(f"the zip's DLL: the pre-release flag is {'set' if prerelease else 'clear'} "
             f"for version {version}")
    for block in ('BLOCK "041104B0"', 'BLOCK "040904B0"'):
        if block not in rc:
            fail(f"the zip's DLL: version resource lacks {block}")
    print("the zip's DLL: version resource " + version)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source", "--toolchain", "--work", "--version", "--windres"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)

    first = build(args.source, args.toolchain, os.path.join(args.work, "first"))
    second = build(args.source, args.toolchain, os.path.join(args.work, "second-build"))
    a, b = files_of(first), files_of(second)
    folder = f"mod_fenwatch-{args.version}"
    zip_name = folder + ".zip"
    if sorted(a) != sorted([zip_name, "SHA256SUMS"]):
        fail(f"dist holds {sorted(a)}, expected {zip_name} and SHA256SUMS")
    if a.keys() != b.keys():
        fail(f"the two builds wrote different files: {sorted(a)} and {sorted(b)}")
    for name in sorted(a.keys() & b.keys()):
        if a[name] == b[name]:
            print(f"{name}: the two builds are byte-identical ({len(a[name])} bytes)")
        else:
            fail(f"{name}: the two builds differ")
    if zip_name in a:
        check_sums(first, zip_name, folder)
        check_zip(first, zip_name, folder, args.version, args.windres, args.work)
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
