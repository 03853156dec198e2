#!/usr/bin/python3
"""Whole-process comparison of velloro-tag with a TagLib reader and a mutagen
reader over the benchmark corpus (see make_corpus.py), run side by side in one
session. Normally started through bench/compare.sh, which installs what is
missing and builds first.

    compare.py [N] [--runs R] [--build DIR] [--cache DIR] [--no-large] [--no-formats] [--also NAME=PATH]

Prints, as Markdown tables:
  - the machine and what else was running;
  - for the N-file mixed corpus, per reader: median/min/max wall time over R
    interleaved runs (warm cache: one untimed run of each reader first),
    median CPU time, the ratio to velloro-tag and the peak RSS;
  - the same medians per format (each reader over one format's files);
  - whether the readers agree on the values (every file is compared;
    disagreements are listed, not hidden);
  - for the large files, the bytes each reader read while loading the file
    (rchar of /proc/self/io around the load) next to the size of the tag.
"""
import argparse
import collections
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PYTHON = "/usr/bin/python3"


# ---------------------------------------------------------------- corpus

def ensure_corpus(cache, count, large):
    corpus = os.path.join(cache, f"corpus-{count}")
    generator = [PYTHON, os.path.join(HERE, "make_corpus.py"), corpus, "--count", str(count)]
    if not large:
        generator.append("--no-large")
    wanted = subprocess.run(generator + ["--print-stamp"], check=True, capture_output=True, text=True).stdout
    stamp = os.path.join(corpus, "corpus.stamp")
    have = open(stamp).read() if os.path.exists(stamp) else None
    if have != wanted:
        print(f"(re)building the corpus in {corpus}", file=sys.stderr)
        started = time.monotonic()
        subprocess.run(generator, check=True)
        print(f"corpus built in {time.monotonic() - started:.0f} s", file=sys.stderr)
    return corpus


# ---------------------------------------------------------------- machine

def sh(cmd):
    try:
        return subprocess.run(cmd, shell=True, capture_output=True, text=True).stdout.strip()
    except OSError:
        return "?"


def machine_report(corpus):
    model = sh("lscpu | sed -n 's/^Model name: *//p'")
    cpus = os.cpu_count()
    mem = sh("free -g | awk '/^Mem:/{print $2}'")
    fs = sh(f"df -T {corpus} | awk 'NR==2{{print $2}}'")
    versions = [
        "TagLib " + sh("pkg-config --modversion taglib"),
        "mutagen " + sh(f"{PYTHON} -c 'import mutagen; print(mutagen.version_string)'"),
        sh(f"{PYTHON} --version"),
        sh("g++ --version | head -1"),
        sh("lame --version | head -1"), sh("flac --version"), sh("oggenc --version"),
        sh("opusenc --version | head -1"), sh("ffmpeg -version | head -1"),
    ]
    busy = sh("ps -eo pcpu,comm --sort=-pcpu | awk 'NR>1 && $1>=10 {printf \"%s (%s%% CPU); \", $2, $1}'")
    lines = [
        f"- CPU: {model}, {cpus} logical CPUs; RAM {mem} GiB; kernel {platform.release()}; corpus on {fs}",
        "- versions: " + "; ".join(v for v in versions if v),
        f"- load average before the runs: {os.getloadavg()[0]:.2f}; busy processes: {busy or 'none'}",
    ]
    return "\n".join(lines)


# ---------------------------------------------------------------- running

def run_once(cmd, capture=False, measure_rss=True):
    """Wall time (s), CPU time (s), peak RSS (KiB, 0 unless measured), exit
    code, standard output (when captured) and standard error of one run."""
    # The peak RSS comes from /usr/bin/time: the rusage of a child forked from
    # this script counts the copy of the script's own memory it had before its
    # exec, which would hide any reader smaller than the script. The timed
    # runs go without it: its own start (about 1 ms) would be added to every
    # reader's time and make the ratios between them look smaller.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile(mode="r") as rss:
        wrapper = ["/usr/bin/time", "-f", "%M", "-o", rss.name] if measure_rss else []
        started = time.perf_counter()
        proc = subprocess.Popen(wrapper + cmd,
                                stdout=out if capture else subprocess.DEVNULL, stderr=err, stdin=subprocess.DEVNULL)
        # wait4 rather than Popen.wait: it hands back the resource use, which
        # includes the reader that time waited for.
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - started
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        lines = rss.read().split()
        peak = int(lines[-1]) if lines and lines[-1].isdigit() else 0
        return wall, usage.ru_utime + usage.ru_stime, peak, proc.returncode, out.read(), err.read()


def readers(build, files, also):
    found = {
        "velloro-tag": [os.path.join(build, "cli", "velloro-tag"), "show", "--json", "--"] + files,
        "TagLib": [os.path.join(build, "bench", "taglib-reader")] + files,
        "mutagen": [PYTHON, os.path.join(HERE, "peers", "mutagen_reader.py")] + files,
    }
    for spec in also:  # other builds of velloro-tag, e.g. before a change
        name, _, path = spec.partition("=")
        found[name] = [path, "show", "--json", "--"] + files
    if not os.path.exists(found["TagLib"][0]):
        print("taglib-reader is not built (no libtag1-dev): TagLib is left out", file=sys.stderr)
        del found["TagLib"]
    return found


def time_readers(commands, runs):
    names = list(commands)
    outputs = {}
    peaks = {}
    for name in names:  # warm-up: fills the page cache, gives the output to compare and the peak RSS
        _, _, peaks[name], code, out, err = run_once(commands[name], capture=True)
        outputs[name] = out.decode("utf-8", "replace")
        if code != 0:
            first = err.decode("utf-8", "replace").strip().splitlines()[:3]
            print(f"note: {name} exited with {code}: {' | '.join(first)}", file=sys.stderr)
    samples = {n: [] for n in names}
    for r in range(runs):
        order = names[r % len(names):] + names[:r % len(names)]  # rotate, so no reader always goes first
        for name in order:
            wall, cpu, _, _, _, _ = run_once(commands[name], measure_rss=False)
            samples[name].append((wall, cpu, peaks[name]))
        print(f"  round {r + 1}/{runs} done", file=sys.stderr)
    return samples, outputs


def timing_table(samples, count):
    base = statistics.median(w for w, _, _ in samples["velloro-tag"])
    rows = ["| reader | median | min | max | CPU (median) | per file | median / velloro-tag | peak RSS |",
            "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name, s in samples.items():
        walls = [w for w, _, _ in s]
        med = statistics.median(walls)
        cpu = statistics.median(c for _, c, _ in s)
        rss = max(m for _, _, m in s)
        rows.append(f"| {name} | {med * 1000:.0f} ms | {min(walls) * 1000:.0f} ms | {max(walls) * 1000:.0f} ms | "
                    f"{cpu * 1000:.0f} ms | {med / count * 1e6:.0f} µs | {med / base:.2f}x | {rss / 1024:.1f} MiB |")
    return "\n".join(rows)


def per_format_table(build, files, also, runs, overall):
    """The same timing per format: each reader over the files of one kind
    only, so that a format where velloro-tag is slow is not hidden by the
    others. The last row repeats the whole corpus."""
    groups = collections.OrderedDict()
    for f in files:
        groups.setdefault(kind_of(f), []).append(f)
    names = list(readers(build, files[:1], also))
    rows = ["| format | files | " + " | ".join(names) + " | " +
            " | ".join(f"{n} / velloro-tag" for n in names[1:]) + " |",
            "|---|---:|" + "---:|" * (2 * len(names) - 1)]

    def row(label, count, samples):
        medians = {n: statistics.median(w for w, _, _ in samples[n]) for n in names}
        base = medians["velloro-tag"]
        return (f"| {label} | {count} | " + " | ".join(f"{medians[n] * 1000:.0f} ms" for n in names) + " | " +
                " | ".join(f"{medians[n] / base:.1f}x" for n in names[1:]) + " |")

    for kind in sorted(groups):
        print(f"  format {kind}", file=sys.stderr)
        samples, _ = time_readers(readers(build, groups[kind], also), runs)
        rows.append(row(kind, len(groups[kind]), samples))
    rows.append(row("all", len(files), overall))
    return "\n".join(rows)


# ---------------------------------------------------------------- agreement

TEXT_KEYS = ["title", "artist", "album", "albumArtist", "composer", "genre", "comment", "lyrics"]
NUMBER_KEYS = ["year", "trackNo", "trackCount"]


def parse_lines(text):
    result = {}
    for line in text.splitlines():
        if not line.strip():
            continue
        try:
            obj = json.loads(line)
        except json.JSONDecodeError:
            continue
        result[obj["file"]] = obj
    return result


def kind_of(path):
    m = re.match(r"\d+-([a-z0-9]+)\.", os.path.basename(path))
    return m.group(1) if m else os.path.splitext(path)[1][1:]


def differences(v, peer, kind):
    """(field, velloro value, peer value) for each field velloro-tag shows that
    the peer reads differently."""
    diffs = []
    for key in TEXT_KEYS:
        if key in v and key in peer and v[key].replace("\r\n", "\n").strip() != peer[key].replace("\r\n", "\n").strip():
            diffs.append((key, v[key], peer[key]))
    for key in NUMBER_KEYS:
        if key in v and key in peer and v[key] != peer[key]:
            diffs.append((key, v[key], peer[key]))
    if "playTime" in v and "playTime" in peer:
        if abs(v["playTime"] - peer["playTime"]) > max(60, 0.03 * max(v["playTime"], peer["playTime"])):
            diffs.append(("playTime", v["playTime"], peer["playTime"]))
    if "bitrate" in v and "bitrate" in peer:
        if abs(v["bitrate"] - peer["bitrate"]) > max(3, 0.05 * max(v["bitrate"], peer["bitrate"])):
            diffs.append(("bitrate", v["bitrate"], peer["bitrate"]))
    if "pictures" in v and "pictures" in peer:
        a = [p["size"] for p in v["pictures"]]
        b = [p["size"] for p in peer["pictures"]]
        if a != b:
            diffs.append(("picture sizes", a, b))
    return diffs


def short(value):
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) <= 50 else text[:47] + "..."


def agreement_report(outputs, files):
    velloro = parse_lines(outputs["velloro-tag"])
    lines = []
    failed = [f for f in files if velloro.get(f, {}).get("status") not in ("Success", "TagNotFound", "TagEmpty")]
    lines.append(f"- velloro-tag read {len(files) - len(failed)} of {len(files)} files"
                 + (f"; not read: {', '.join(os.path.basename(f) for f in failed[:5])}" if failed else ""))
    for peer_name in [n for n in outputs if n != "velloro-tag"]:
        if peer_name.startswith("velloro-tag"):
            same = outputs[peer_name] == outputs["velloro-tag"]
            lines.append(f"- {peer_name}: output {'identical to' if same else 'DIFFERENT from'} velloro-tag's")
            continue
        peer = parse_lines(outputs[peer_name])
        groups = collections.OrderedDict()
        agree = 0
        for f in files:
            v, p = velloro.get(f), peer.get(f)
            if v is None or p is None or p.get("status") != "Success":
                groups.setdefault((kind_of(f), "not read by " + peer_name), []).append((f, "", ""))
                continue
            diffs = differences(v, p, kind_of(f))
            if not diffs:
                agree += 1
            for field, a, b in diffs:
                groups.setdefault((kind_of(f), field), []).append((f, a, b))
        lines.append(f"- {peer_name}: {agree} of {len(files)} files agree on every value velloro-tag shows")
        for (kind, field), cases in groups.items():
            f, a, b = cases[0]
            lines.append(f"  - {kind}, {field}: {len(cases)} files, e.g. {os.path.basename(f)}: "
                         f"velloro-tag {short(a)}, {peer_name} {short(b)}")
    return "\n".join(lines)


# ---------------------------------------------------------------- large files

def tag_bytes(path):
    """Bytes of the tags in the file: what a reader has to read at least."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        head = f.read(10)
        total = 0
        if path.endswith(".mp3"):
            if head[:3] == b"ID3":
                total += 10 + ((head[6] << 21) | (head[7] << 14) | (head[8] << 7) | head[9])
            f.seek(size - 128)
            if f.read(3) == b"TAG":
                total += 128
        elif path.endswith(".flac"):
            pos = 4
            while True:
                f.seek(pos)
                block = f.read(4)
                length = int.from_bytes(block[1:4], "big")
                if block[0] & 0x7F != 0:  # every block but STREAMINFO belongs to the tag
                    total += 4 + length
                pos += 4 + length
                if block[0] & 0x80:
                    break
        elif path.endswith(".wav"):
            pos = 12
            while pos + 8 <= size:
                f.seek(pos)
                chunk = f.read(8)
                length = int.from_bytes(chunk[4:8], "little")
                if chunk[:4] in (b"LIST", b"id3 ", b"ID3 "):
                    total += 8 + length
                pos += 8 + length + (length & 1)
    return total


def io_report(build, corpus):
    large = sorted(os.path.join(corpus, "large", f) for f in os.listdir(os.path.join(corpus, "large")))
    tools = {
        "velloro-tag": [os.path.join(build, "bench", "editor-load-io")],
        "TagLib": [os.path.join(build, "bench", "taglib-reader"), "--io"],
        "mutagen": [PYTHON, os.path.join(HERE, "peers", "mutagen_reader.py"), "--io"],
    }
    tools = {n: c for n, c in tools.items() if os.path.exists(c[1] if c[0] == PYTHON else c[0])}
    rows = ["| file | size | tag | " + " | ".join(f"{n} read" for n in tools) + " | velloro-tag time |",
            "|---|---:|---:|" + "---:|" * len(tools) + "---:|"]
    for path in large:
        cells = []
        velloro_ms = ""
        for name, cmd in tools.items():
            wall, _, _, _, out, _ = run_once(cmd + [path], capture=True)
            got = parse_lines(out.decode("utf-8", "replace")).get(path, {})
            cells.append(f"{got['bytesRead']:,}" if "bytesRead" in got else "?")
            if name == "velloro-tag":
                velloro_ms = f"{wall * 1000:.1f} ms"
        rows.append(f"| {os.path.basename(path)} | {os.path.getsize(path) / 1e6:.1f} MB | {tag_bytes(path):,} | "
                    + " | ".join(cells) + f" | {velloro_ms} |")
    return "\n".join(rows)


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("count", nargs="?", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--cache", default=os.environ.get("VELLORO_BENCH_CACHE",
                                                          os.path.expanduser("~/.cache/velloro-bench")))
    parser.add_argument("--no-large", action="store_true", help="leave out the large files and their table")
    parser.add_argument("--no-formats", action="store_true", help="leave out the timing per format")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PATH",
                        help="time another velloro-tag build as well (e.g. 'velloro-tag (before)=/tmp/old/velloro-tag')")
    args = parser.parse_args()

    corpus = ensure_corpus(args.cache, args.count, not args.no_large)
    files = sorted(os.path.join(corpus, "mixed", f) for f in os.listdir(os.path.join(corpus, "mixed")))
    commands = readers(args.build, files, args.also)

    print(f"## Machine\n\n{machine_report(corpus)}\n")
    print(f"## Reading all tags of {len(files)} files ({args.runs} runs each, interleaved, warm cache)\n")
    samples, outputs = time_readers(commands, args.runs)
    print(timing_table(samples, len(files)) + "\n")
    if not args.no_formats:
        print(f"### Per format (median wall time of {args.runs} runs each)\n")
        print(per_format_table(args.build, files, args.also, args.runs, samples) + "\n")
    print("## Agreement\n\n" + agreement_report(outputs, files) + "\n")
    if not args.no_large:
        print("## Bytes read to load a large file\n\n" + io_report(args.build, corpus) + "\n")


if __name__ == "__main__":
    main()
