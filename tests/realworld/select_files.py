"""Picks the real-world set out of the audio files extracted from Debian's
packages, and checks a set picked before.

  select_files.py select EXTRACTED OUT MANIFEST --stamp TEXT [--per-package N] [--per-kind N]
                           [--max-bytes N]
      EXTRACTED holds one folder per package (the package's own file tree,
      audio files only); the chosen files are copied to OUT/PACKAGE/... and
      MANIFEST lists them (path, size, sha256), the stamp line first.
  select_files.py check DIR MANIFEST --stamp TEXT
      exit 0 when MANIFEST carries the stamp and every file it lists is in
      DIR with its size.

The choice is deterministic (it depends on the files alone) and favours
diversity: within a package the files are grouped by what makes them
different for a tag editor (container, codec, encoder or vendor string,
header page layout, chunk layout, tags present, sizes that disagree), the
rarest kind first, and the files are taken one per kind in turn until the
package's cap (at most a few of one kind). A file already taken from another package (same bytes) is
not taken twice.
"""
import argparse
import hashlib
import os
import shutil
import struct
import sys

AUDIO_EXTENSIONS = (".ogg", ".oga", ".opus", ".flac", ".wav", ".mp3", ".wma", ".spx")


# --- what kind of file it is ---------------------------------------------------------

def ogg_kind(data):
    """codec, vendor string and the layout of the header pages: which pages
    end header packets, whether the last header page carries audio packets
    or ends in a packet that goes on."""
    packets, partial = [], b""
    layout = []
    serial = None
    streams = set()
    pos = 0
    headers = 3
    while pos + 27 <= len(data) and data[pos:pos + 4] == b"OggS":
        nseg = data[pos + 26]
        lacing = data[pos + 27:pos + 27 + nseg]
        body = pos + 27 + nseg
        page_serial = struct.unpack("<I", data[pos + 14:pos + 18])[0]
        granule = struct.unpack("<q", data[pos + 6:pos + 14])[0]
        streams.add(page_serial)
        if serial is None:
            serial = page_serial
        if page_serial == serial and len(packets) < headers:
            ended = 0
            at = body
            for lace in lacing:
                partial += data[at:at + lace]
                at += lace
                if lace < 255:
                    packets.append(partial)
                    partial = b""
                    ended += 1
                    if len(packets) == 1:
                        if packets[0].startswith(b"OpusHead"):
                            headers = 2
                        elif packets[0].startswith(b"\x7fFLAC") and len(packets[0]) >= 9:
                            headers = 1 + struct.unpack(">H", packets[0][7:9])[0]
                        elif not packets[0].startswith((b"\x01vorbis", b"\x80theora", b"Speex")):
                            headers = 1
            mark = "%d%s" % (ended, "+" if lacing and lacing[-1] == 255 else "")
            if len(packets) >= headers:
                extra = len(packets) - headers + (1 if partial else 0)
                mark += "A%d" % min(extra, 2) if extra else ""
                mark += "G" if granule not in (0, -1) else ""
            layout.append(mark)
        pos = body + sum(lacing)
        if len(packets) >= headers and len(streams) > 1:
            break
    if not packets:
        return "ogg ?"
    first = packets[0]
    vendor = ""
    if first.startswith(b"\x01vorbis"):
        codec = "vorbis"
        if len(packets) > 1 and packets[1][:7] == b"\x03vorbis" and len(packets[1]) >= 11:
            size = struct.unpack("<I", packets[1][7:11])[0]
            vendor = packets[1][11:11 + size].decode("latin-1")
    elif first.startswith(b"OpusHead"):
        codec = "opus"
        if len(packets) > 1 and packets[1][:8] == b"OpusTags" and len(packets[1]) >= 12:
            size = struct.unpack("<I", packets[1][8:12])[0]
            vendor = packets[1][12:12 + size].decode("latin-1")
    elif first.startswith(b"\x7fFLAC"):
        codec = "flac"
    elif first.startswith(b"\x80theora"):
        codec = "theora"
    elif first.startswith(b"Speex"):
        codec = "speex"
    else:
        codec = "other"
    return "ogg %s %s | %s%s" % (codec, vendor, ".".join(layout), " multi" if len(streams) > 1 else "")


def flac_kind(data):
    pos = 0
    prefix = ""
    if data[:3] == b"ID3" and len(data) >= 10:
        pos = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
        prefix = "id3 "
    if data[pos:pos + 4] != b"fLaC":
        return "flac ?"
    pos += 4
    blocks, vendor = [], ""
    while pos + 4 <= len(data):
        header = data[pos]
        size = int.from_bytes(data[pos + 1:pos + 4], "big")
        code = header & 0x7F
        blocks.append(str(code))
        if code == 4 and pos + 8 <= len(data):
            length = struct.unpack("<I", data[pos + 4:pos + 8])[0]
            vendor = data[pos + 8:pos + 8 + length].decode("latin-1")
        pos += 4 + size
        if header & 0x80:
            break
    return "flac %s%s | %s" % (prefix, vendor, ",".join(blocks))


def riff_kind(data):
    riff_size = struct.unpack("<I", data[4:8])[0]
    chunks = []
    fmt = "?"
    pos = 12
    while pos + 8 <= len(data) and len(chunks) < 40:
        cid = data[pos:pos + 4]
        size = struct.unpack("<I", data[pos + 4:pos + 8])[0]
        name = cid.decode("latin-1")
        if not name.isprintable():
            name = "?"
        if cid == b"fmt " and pos + 24 <= len(data):
            tag, channels, _, _, _, bits = struct.unpack("<HHIIHH", data[pos + 8:pos + 24])
            fmt = "0x%x/%d/%d" % (tag, channels, bits)
        if cid == b"LIST":
            name += "/" + data[pos + 8:pos + 12].decode("latin-1", "replace")
        chunks.append(name)
        pos += 8 + size + (size & 1)
    end = riff_size + 8
    size_note = "" if end == len(data) else (" riff<file" if end < len(data) else " riff>file")
    tail_note = "" if pos == len(data) else (" tail" if pos < len(data) else " short")
    return "wav %s %s%s%s" % (fmt, " ".join(chunks), size_note, tail_note)


def mpeg_kind(data):
    tags = []
    pos = 0
    if data[:3] == b"ID3" and len(data) >= 10:
        tags.append("id3v2.%d" % data[3])
        pos = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
    start = pos
    while pos + 4 <= len(data) and not (data[pos] == 0xFF and data[pos + 1] & 0xE0 == 0xE0):
        pos += 1
    if pos + 4 > len(data):
        return "mp3 ? " + " ".join(tags)
    version = {0: "2.5", 2: "2", 3: "1"}.get((data[pos + 1] >> 3) & 3, "?")
    layer = {1: 3, 2: 2, 3: 1}.get((data[pos + 1] >> 1) & 3, 0)
    crc = "" if data[pos + 1] & 1 else " crc"
    head = data[pos:pos + 400]
    vbr = next((name for name in ("Xing", "Info", "VBRI") if name.encode() in head), "")
    encoder = ""
    for mark in (b"LAME", b"Lavc", b"GOGO", b"Lavf"):
        at = head.find(mark)
        if at >= 0:
            encoder = head[at:at + 8].decode("latin-1")
            encoder = "".join(c if c.isalnum() or c == "." else "?" for c in encoder)
            break
    if data[-128:-125] == b"TAG":
        tags.append("id3v1")
    if b"APETAGEX" in data[-65536:]:
        tags.append("ape")
    junk = " junk" if pos > start else ""
    return "mp3 mpeg%s layer%d%s %s %s%s | %s" % (version, layer, crc, vbr, encoder, junk, " ".join(tags))


def kind(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data:
        return "empty"
    try:
        if data[:4] == b"OggS":
            return ogg_kind(data)
        if data[:4] in (b"RIFF", b"RF64") and data[8:12] == b"WAVE":
            return riff_kind(data)
        if data[:4] == b"fLaC" or (data[:3] == b"ID3" and b"fLaC" in data[:1 << 20] and path.endswith(".flac")):
            return flac_kind(data)
        if data[:3] == b"ID3" or (data[0] == 0xFF and len(data) > 1 and data[1] & 0xE0 == 0xE0):
            return mpeg_kind(data)
    except (struct.error, IndexError):
        pass
    return "other %s %s" % (os.path.splitext(path)[1].lower(), "text" if data[:64].isascii() else "binary")


# --- choosing --------------------------------------------------------------------------

def audio_files(folder):
    found = []
    for root, dirs, names in os.walk(folder):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            if name.lower().endswith(AUDIO_EXTENSIONS) and os.path.isfile(path) and not os.path.islink(path):
                found.append(os.path.relpath(path, folder))
    return found


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def short_names(paths):
    """Each path without the folders all of them share."""
    parts = [p.split(os.sep) for p in paths]
    common = os.path.commonprefix([p[:-1] for p in parts])
    return [os.sep.join(p[len(common):]) for p in parts]


def choose(files, cap, per_kind):
    """files: (relative path, kind); the rarest kinds first, one file of
    each kind in turn, at most per_kind files of one kind."""
    groups = {}
    for path, k in files:
        groups.setdefault(k, []).append(path)
    ordered = sorted(groups.items(), key=lambda item: (len(item[1]), item[0]))
    chosen = []
    turn = 0
    while len(chosen) < cap and turn < per_kind and any(turn < len(paths) for _, paths in ordered):
        for _, paths in ordered:
            if turn < len(paths) and len(chosen) < cap:
                chosen.append(paths[turn])
        turn += 1
    return sorted(chosen)


def select(args):
    packages = sorted(os.listdir(args.extracted)) if not args.order else args.order.split(",")
    tmp = args.out + ".new"
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    seen = set()
    rows = []
    for package in packages:
        folder = os.path.join(args.extracted, package)
        if not os.path.isdir(folder):
            sys.exit("select_files: nothing extracted for %s" % package)
        candidates = []
        for rel in audio_files(folder):
            path = os.path.join(folder, rel)
            size = os.path.getsize(path)
            if size > args.max_bytes:
                continue
            digest = sha256(path)
            if digest in seen:
                continue
            seen.add(digest)
            candidates.append((rel, kind(path), size, digest))
        names = dict(zip([c[0] for c in candidates], short_names([c[0] for c in candidates]))) if candidates else {}
        chosen = set(choose([(c[0], c[1]) for c in candidates], args.per_package, args.per_kind))
        for rel, k, size, digest in candidates:
            if rel not in chosen:
                seen.discard(digest)  # another package may still take these bytes
                continue
            name = os.path.join(package, names[rel])
            os.makedirs(os.path.dirname(os.path.join(tmp, name)), exist_ok=True)
            shutil.copyfile(os.path.join(folder, rel), os.path.join(tmp, name))
            rows.append((name, size, digest, k))
    shutil.rmtree(args.out, ignore_errors=True)
    os.rename(tmp, args.out)
    with open(args.manifest + ".new", "w", encoding="utf-8") as f:
        f.write("# %s\n" % args.stamp)
        f.write("# path\tsize\tsha256\tkind\n")
        for name, size, digest, k in rows:
            f.write("%s\t%d\t%s\t%s\n" % (name, size, digest, k))
    os.rename(args.manifest + ".new", args.manifest)
    print("real-world set: %d files from %d packages in %s" % (len(rows), len(packages), args.out))


def read_manifest(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    stamp = lines[0][2:] if lines and lines[0].startswith("# ") else None
    rows = [line.split("\t") for line in lines[1:] if line and not line.startswith("#")]
    return stamp, rows


def check(args):
    if not os.path.isfile(args.manifest):
        sys.exit(1)
    stamp, rows = read_manifest(args.manifest)
    if stamp != args.stamp or not rows:
        sys.exit(1)
    for name, size, *_ in rows:
        path = os.path.join(args.dir, name)
        if not os.path.isfile(path) or os.path.getsize(path) != int(size):
            sys.exit(1)
    print("real-world set complete: %d files in %s" % (len(rows), args.dir))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("select")
    s.add_argument("extracted")
    s.add_argument("out")
    s.add_argument("manifest")
    s.add_argument("--stamp", required=True)
    s.add_argument("--order", help="packages, comma-separated, in the order they claim shared files")
    s.add_argument("--per-package", type=int, default=12)
    s.add_argument("--per-kind", type=int, default=1)
    s.add_argument("--max-bytes", type=int, default=8 << 20)
    c = sub.add_parser("check")
    c.add_argument("dir")
    c.add_argument("manifest")
    c.add_argument("--stamp", required=True)
    args = parser.parse_args()
    select(args) if args.command == "select" else check(args)


if __name__ == "__main__":
    main()
