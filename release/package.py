#!/usr/bin/env python3
"""Makes the player's package from the files in release/.

    package.py text --version V --out DIR
        writes the player's text files into DIR, as they ship
    package.py zip --version V --dll DLL --strip STRIP --out DIST
        also strips the DLL and writes DIST/mod_fenwatch-V.zip and DIST/SHA256SUMS

The sources in release/ are UTF-8 with LF line ends, so that they read well in a
diff; "@VERSION@" in them stands for the version. The shipped files are for
Notepad on Japanese Windows, in every version of it:

- GUIDE.txt, GUIDE.en.txt: UTF-8 with a byte-order mark, CR LF. Notepad has
  recognised that mark since Windows 2000, whatever the ANSI code page.
- mod_fenwatch.ini: code page 932 (Shift_JIS), CR LF. The Windows profile API
  reads an INI in the ANSI code page unless it starts with a UTF-16 mark, and our
  Linux reader reads a file without a mark as code page 932; a player who adds a
  Japanese LogFile in Notepad keeps the file in that code page when saving.
- LICENSE.txt: ASCII, CR LF.

The zip is the same bytes for the same inputs: its entries are stored in a fixed
order, with one fixed time (SOURCE_DATE_EPOCH, else the time of the last commit)
and fixed attributes, and without the extra fields that zip tools add. The same
time goes into the stripped DLL's PE header (the linker itself writes none).
"""
import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)

# (name in the package, source file, encoding), in the order of the zip.
TEXTS = [
    ("mod_fenwatch.ini", os.path.join(HERE, "mod_fenwatch.ini"), "cp932"),
    ("GUIDE.txt", os.path.join(HERE, "GUIDE.txt"), "utf-8-sig"),
    ("GUIDE.en.txt", os.path.join(HERE, "GUIDE.en.txt"), "utf-8-sig"),
    ("LICENSE.txt", os.path.join(SOURCE, "LICENSE"), "ascii"),
]
DLL = "mod_fenwatch.dll"

# The earliest time a zip entry can hold.
ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC


def package_name(version):
    return "mod_fenwatch-" + version


def shipped_text(path, encoding, version):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if "\r" in text:
        sys.exit(f"package.py: {path}: has CR characters; keep the source in LF")
    text = text.replace("@VERSION@", version).replace("\n", "\r\n")
    try:
        return text.encode(encoding)
    except UnicodeEncodeError as e:
        line = text[: e.start].count("\n") + 1
        sys.exit(f"package.py: {path}:{line}: {text[e.start]!r} has no form in {encoding}")


def write_texts(version, out):
    os.makedirs(out, exist_ok=True)
    for name, path, encoding in TEXTS:
        data = shipped_text(path, encoding, version)
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


def source_date_epoch():
    """SOURCE_DATE_EPOCH, else the commit time of HEAD, else 1980-01-01."""
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if value:
        return int(value)
    try:
        out = subprocess.run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"],
                             capture_output=True, text=True, check=True).stdout.strip()
        return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        return ZIP_EPOCH


def write_zip(path, folder, entries, epoch):
    """entries: (name, bytes) in the order wanted. Times are UTC: a zip holds a
    local time without a zone, and the same commit must give the same bytes on
    every machine."""
    stamp = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    with zipfile.ZipFile(path, "w") as z:
        for name, data in entries:
            info = zipfile.ZipInfo(f"{folder}/{name}", date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS attributes
            info.external_attr = 0x20  # "archive", as Windows' own zip folders write
            z.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def make_zip(version, dll, strip, dist):
    folder = package_name(version)
    epoch = source_date_epoch()
    with tempfile.TemporaryDirectory() as stage:
        # Symbols are for developers; the player's copy is stripped. strip writes
        # the time into the PE header: SOURCE_DATE_EPOCH makes it the commit's.
        stripped = os.path.join(stage, DLL)
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
        subprocess.run([strip, "-o", stripped, dll], check=True, env=env)
        with open(stripped, "rb") as f:
            dll_bytes = f.read()
    entries = [(DLL, dll_bytes)]
    entries += [(name, shipped_text(path, encoding, version)) for name, path, encoding in TEXTS]

    os.makedirs(dist, exist_ok=True)
    zip_name = folder + ".zip"
    zip_path = os.path.join(dist, zip_name)
    partial = zip_path + ".part"
    write_zip(partial, folder, entries, epoch)
    os.replace(partial, zip_path)
    with open(zip_path, "rb") as f:
        zip_bytes = f.read()
    # The DLL is named by its place in the unpacked zip, so that
    # "unzip mod_fenwatch-V.zip && sha256sum -c SHA256SUMS" checks both.
    with open(os.path.join(dist, "SHA256SUMS"), "w", newline="\n") as f:
        f.write(f"{sha256(zip_bytes)}  {zip_name}\n")
        f.write(f"{sha256(dll_bytes)}  {folder}/{DLL}\n")
    return zip_path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    text = sub.add_parser("text", help="write the player's text files")
    text.add_argument("--version", required=True)
    text.add_argument("--out", required=True)
    pack = sub.add_parser("zip", help="write the zip and SHA256SUMS")
    pack.add_argument("--version", required=True)
    pack.add_argument("--dll", required=True)
    pack.add_argument("--strip", required=True)
    pack.add_argument("--out", required=True)
    args = parser.parse_args()
    if args.command == "text":
        write_texts(args.version, args.out)
    else:
        print(make_zip(args.version, args.dll, args.strip, args.out))


if __name__ == "__main__":
    main()
