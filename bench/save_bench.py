#!/usr/bin/env python3
"""What a save costs on large files, measured with velloro-tag as a user runs it.

1. Rewrite: a 500 MB WAV whose title alternates between a short and a long one,
   so that every save moves the audio and rebuilds the file (temporary file,
   fsync, rename). Timed pair by pair against `cp` of the same file (which
   leaves its copy in the page cache) and `cp` followed by `sync` of the copy
   (the same durability as the save).
2. In place: a 100 MB MP3 and a 60 MB FLAC whose title changes within the tag's
   padding, and the WAV with a title of the same length. Bytes written are counted from the system calls (strace), which
   shows whether anything but the tag region was touched.

Usage: save_bench.py [--runs N] [--size-mb MB] [--dir DIR] [--tool PATH]
"""
import argparse
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def make_wav(path, size_mb):
    """PCM WAVE with a LIST/INFO title in front of the audio; the audio is
    pseudo-random so no layer below can shortcut zeros."""
    size = size_mb * 1024 * 1024
    info = b"INAM" + struct.pack("<I", 6) + b"Title\0"
    lst = b"LIST" + struct.pack("<I", 4 + len(info)) + b"INFO" + info
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16)
    riff = 4 + len(fmt) + len(lst) + 8 + size
    block = bytes((i * 2654435761 >> 13) & 0xFF for i in range(1 << 20))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", riff) + b"WAVE" + fmt + lst + b"data" + struct.pack("<I", size))
        for _ in range(size >> 20):
            f.write(block)


def make_flac(path, seconds):
    """Noise compresses badly, so a minute of stereo noise makes a FLAC of
    about the size asked for."""
    wav = path + ".wav"
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", str(seconds),
                    "whitenoise", "vol", "0.5"], check=True)
    subprocess.run(["flac", "-s", "-f", "-0", "--padding=8192", "-T", "TITLE=Large", "-o", path, wav], check=True)
    os.unlink(wav)


def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def bytes_written(cmd):
    """Sum of what write-like system calls of cmd returned."""
    with tempfile.NamedTemporaryFile(prefix="save-bench-", suffix=".strace") as log:
        subprocess.run(["strace", "-f", "-qq", "-o", log.name, "-e",
                        "trace=write,pwrite64,writev,pwritev,copy_file_range,sendfile,rename"] + cmd,
                       check=True, stdout=subprocess.DEVNULL)
        total, renamed = 0, False
        for line in open(log.name, encoding="utf-8", errors="replace"):
            if " rename(" in line:
                renamed = True
            m = re.search(r"= (\d+)$", line.strip())
            if m and "rename(" not in line:
                # Only what went to regular files counts; velloro-tag prints nothing here.
                total += int(m.group(1))
        return total, renamed


def summary(values):
    return statistics.median(values), min(values), max(values)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--size-mb", type=int, default=500)
    ap.add_argument("--dir", default=os.environ.get("TMPDIR", "/tmp"))
    ap.add_argument("--tool", default=os.path.join(ROOT, "build/release/cli/velloro-tag"))
    args = ap.parse_args()
    for prog in ("strace", "sox", "flac", "cp", "sync"):
        if shutil.which(prog) is None:
            sys.exit(f"save_bench: {prog} is needed")

    work = tempfile.mkdtemp(prefix="velloro-save-bench-", dir=args.dir)
    try:
        wav = os.path.join(work, "large.wav")
        copy = os.path.join(work, "copy.wav")
        make_wav(wav, args.size_mb)
        titles = ["short", "a title long enough to change the size of the tag"]
        # Warm-up: page cache filled, first save done.
        timed([args.tool, "set", wav, "--title", titles[1]])
        timed(["cp", wav, copy])
        save, cp, cpsync = [], [], []
        for i in range(args.runs):
            save.append(timed([args.tool, "set", wav, "--title", titles[i % 2]]))
            cp.append(timed(["cp", wav, copy]))
            cpsync.append(timed(["sh", "-c", 'cp "$1" "$2" && sync "$2"', "sh", wav, copy]))
        written, renamed = bytes_written([args.tool, "set", wav, "--title", titles[args.runs % 2]])
        print(f"Rewrite of a {os.path.getsize(wav) / 1e6:.0f} MB WAV, {args.runs} runs each, interleaved "
              f"(median, min, max in seconds):")
        for name, values in (("velloro-tag set", save), ("cp", cp), ("cp + sync", cpsync)):
            print("  %-16s %7.3f %7.3f %7.3f" % ((name,) + summary(values)))
        print("  ratio save/cp, pair by pair:        median %.2f" %
              statistics.median(s / c for s, c in zip(save, cp)))
        print("  ratio save/(cp + sync), pair by pair: median %.2f" %
              statistics.median(s / c for s, c in zip(save, cpsync)))
        print(f"  one save wrote {written:,} bytes, renamed: {renamed}")

        mp3 = os.path.join(work, "large.mp3")
        subprocess.run([sys.executable, os.path.join(HERE, "make_large_mp3.py"), mp3, "100"], check=True)
        flac = os.path.join(work, "large.flac")
        make_flac(flac, 340)
        print("In-place saves (the new title fits the padding; for the WAV, the tag keeps its size):")
        subprocess.run([args.tool, "set", wav, "--title", "Changed in place"], check=True)
        for path, title in ((mp3, "Changed in place"), (flac, "Changed in place"), (wav, "Changed in PLACE")):
            written, renamed = bytes_written([args.tool, "set", path, "--title", title])
            print(f"  {os.path.basename(path):11s} {os.path.getsize(path) / 1e6:6.1f} MB: wrote {written:,} bytes, "
                  f"renamed: {renamed}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
