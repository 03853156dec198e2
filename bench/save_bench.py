#!/usr/bin/env python3
"""What a save costs on large files, measured with velloro-tag as a user runs it.

1. Rewrite: a 500 MB WAV whose title grows with every save while the room a
   save leaves behind the tags is taken away before it (untimed: the JUNK
   chunk is renamed to a chunk nobody knows), so that every save moves the
   audio and rebuilds the file (temporary file, fsync, rename, folder fsync).
   Timed in rotation, each after an untimed `sync -f` of the file system,
   against `cp` + `sync` of the same file onto a copy that is on disk (the
   save, too, replaces a file that is on disk). Then, in a rotation of their
   own, the other candidates for the comparison:
   - `cp` of the same file onto the copy (leaves its copy in the page cache),
   - `cp` + `sync` into a new file (the copy removed beforehand, untimed),
   - the save's own steps done by coreutils: `cp` to a new name, `sync` of it,
     `mv` over a 500 MB file that is on disk, `sync` of the folder.
2. In place: a 100 MB MP3 and a 60 MB FLAC whose title changes within the tag's
   padding; the WAV edited one field after another from a file without room
   (the first save rebuilds it and leaves room, the ones after it write into
   that room). Bytes written are counted from the system calls (strace), which
   shows whether anything but the tag region was touched.

With --before PATH, another build of velloro-tag joins the first rotation,
saving its own copy of the WAV.

Usage: save_bench.py [--runs N] [--size-mb MB] [--dir DIR] [--tool PATH] [--before PATH]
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


def take_room(path):
    """Renames the first JUNK chunk among the top-level chunks near the start
    (the room a save leaves behind the tags) to a chunk no program knows, in
    place: the next save that grows the tags has to rebuild the file."""
    with open(path, "r+b") as f:
        head = f.read(1 << 20)
        pos = 12
        while pos + 8 <= len(head):
            size = struct.unpack("<I", head[pos + 4:pos + 8])[0]
            if head[pos:pos + 4] == b"JUNK":
                f.seek(pos)
                f.write(b"XJNK")
                return True
            pos += 8 + size + (size & 1)
    return False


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
    ap.add_argument("--before", help="another velloro-tag to time next to it")
    args = ap.parse_args()
    for prog in ("strace", "sox", "flac", "cp", "sync"):
        if shutil.which(prog) is None:
            sys.exit(f"save_bench: {prog} is needed")

    work = tempfile.mkdtemp(prefix="velloro-save-bench-", dir=args.dir)
    try:
        wav = os.path.join(work, "large.wav")
        copy = os.path.join(work, "copy.wav")
        make_wav(wav, args.size_mb)
        twin = os.path.join(work, "twin.wav")
        twin_tmp = os.path.join(work, "twin.wav.tmp")
        fresh = os.path.join(work, "fresh.wav")

        before_wav = os.path.join(work, "before.wav")

        def title(i):
            # Longer by a few bytes every time: with no room behind the tags,
            # a rebuild.
            return "Title %04d " % i + "x" * (4 * i)

        def save(tool, path, i):
            take_room(path)
            return [tool, "set", path, "--title", title(i)]

        # Warm-up: page cache filled, first save done, the twin's target on disk.
        timed([args.tool, "set", wav, "--title", title(0)])
        timed(["sh", "-c", 'cp "$1" "$2" && sync "$2"', "sh", wav, copy])
        timed(["sh", "-c", 'cp "$1" "$2" && sync "$2"', "sh", wav, twin])
        cp_sync = ["sh", "-c", 'cp "$1" "$2" && sync "$2"', "sh", wav, copy]

        def rotate(steps, first):
            """Runs the steps in rotating order (none always follows the
            same one), each after an untimed `sync -f` so that it starts with
            nothing left to write back or to commit: it pays for its own
            work. Returns the times per step, i numbering the saves."""
            times = {name: [] for name in steps}
            for r in range(args.runs):
                names = list(steps)
                names = names[r % len(names):] + names[:r % len(names)]
                for name in names:
                    if name == "cp + sync, new file" and os.path.exists(fresh):
                        os.unlink(fresh)
                    cmd = steps[name](first + r) if callable(steps[name]) else steps[name]
                    subprocess.run(["sync", "-f", work], check=True)
                    times[name].append(timed(cmd))
            return times

        def report(times, against):
            base = times[against]
            for name, values in times.items():
                ratio = statistics.median(v / c for v, c in zip(values, base))
                print("  %-24s %7.3f %7.3f %7.3f   %5.2f" % ((name,) + summary(values) + (ratio,)))

        # The save against `cp` + `sync` onto a copy that is on disk (as the
        # save replaces a file that is on disk), and the build before.
        steps = {"velloro-tag set": lambda i: save(args.tool, wav, i), "cp + sync": cp_sync}
        if args.before:
            timed(["sh", "-c", 'cp "$1" "$2" && sync "$2"', "sh", wav, before_wav])
            timed([args.before, "set", before_wav, "--title", title(0)])
            steps["velloro-tag (before)"] = lambda i: save(args.before, before_wav, i)
        times = rotate(steps, 1)
        print(f"Rewrite of a {os.path.getsize(wav) / 1e6:.0f} MB WAV, {args.runs} runs each, in rotation "
              f"(median, min, max in seconds; ratio to cp + sync, round by round, median):")
        report(times, "cp + sync")
        # What else the comparison could be: the copy alone, the copy into a
        # new file, the save's own steps done by coreutils.
        steps = {
            "cp + sync": cp_sync,
            "cp": ["cp", wav, copy],
            "cp + sync, new file": ["sh", "-c", 'cp "$1" "$2" && sync "$2"', "sh", wav, fresh],
            "cp, sync, mv, sync dir": ["sh", "-c", 'cp "$1" "$2" && sync "$2" && mv "$2" "$3" && sync "$4"', "sh",
                                       wav, twin_tmp, twin, work],
        }
        print("Twins of the save, in their own rotation (ratio to cp + sync):")
        report(rotate(steps, 0), "cp + sync")
        written, renamed = bytes_written(save(args.tool, wav, args.runs + 1))
        print(f"  one save wrote {written:,} bytes, renamed: {renamed}")
        for path in (copy, twin, fresh, before_wav):
            if os.path.exists(path):
                os.unlink(path)

        mp3 = os.path.join(work, "large.mp3")
        subprocess.run([sys.executable, os.path.join(HERE, "make_large_mp3.py"), mp3, "100"], check=True)
        flac = os.path.join(work, "large.flac")
        make_flac(flac, 340)
        print("In-place saves (the new title fits the padding):")
        for path in (mp3, flac):
            written, renamed = bytes_written([args.tool, "set", path, "--title", "Changed in place"])
            print(f"  {os.path.basename(path):11s} {os.path.getsize(path) / 1e6:6.1f} MB: wrote {written:,} bytes, "
                  f"renamed: {renamed}")
        os.unlink(wav)
        make_wav(wav, args.size_mb)
        print(f"Edits of a {os.path.getsize(wav) / 1e6:.0f} MB WAV, one after another (INFO list in front, no room):")
        edits = (["--title", "A longer title than before"], ["--title", "An even longer title than the one before"],
                 ["--artist", "Someone"], ["--title", "Short"], ["--comment", "A comment"])
        for edit in edits:
            written, renamed = bytes_written([args.tool, "set", wav] + edit)
            print(f"  {' '.join(edit):52s} wrote {written:>13,} bytes, renamed: {renamed}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
