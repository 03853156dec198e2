"""A save of every field keeps everything else: over files that other
programs wrote (made here by make_files.py) and the sample corpus, each file
is dumped (mutagen, ffprobe, the raw structure, the decoded audio), saved
with `velloro-tag set` and every field the format supports, and dumped
again. The new values must be what mutagen, ffprobe and velloro-tag read,
and every other frame, entry, block, chunk and picture must be as it was,
with the audio identical and no stray file left in the folder.

With --compare-readers, every file is first read by velloro-tag, mutagen
and ffprobe (readers.py): text fields, year, track, pictures, play time and
bit rate must agree; each disagreement is printed with the three readings.

With --real-world DIR, the files checked are instead the real-world set that
tests/realworld/fetch.sh built in DIR (files from Debian's packages, listed
with their sha256 in DIR/manifest.tsv), named realworld/PACKAGE/...; a set
that is missing or incomplete fails the test. Unlike the sample corpus, these
are files users have: one that velloro-tag does not load or refuses to save
fails too, unless allowed_differences.txt says why.

  survive_test.py --cli PATH/velloro-tag [--corpus DIR | --real-world DIR] [--jobs N] [--keep DIR]
                  [--only GLOB] [--compare-readers]

Differences that are this program's stated behaviour or another program's
fault are listed in allowed_differences.txt beside this script.
"""
import argparse
import concurrent.futures
import fnmatch
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The test runs from the source tree: no bytecode caches left in it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import dump as dumper  # noqa: E402
import mutagen  # noqa: E402
import mutagen.id3  # noqa: E402
import make_files  # noqa: E402
import readers  # noqa: E402

# Every value carries a character outside Windows-1252, so that the WAVE
# editor stores all of them as UTF-8, the one form every reader agrees on.
LYRICS = "\n".join("Zeile %d: Ünïcödé – 歌詞の行 %d 🎤" % (i, i) for i in range(1, 161))
VALUES = {
    "title": "Überschrift – 東京の夜 🌃",
    "artist": "Björk & 坂本龍一 🎹",
    "album": "Ålbum Ëxtra – 日本語アルバム",
    "album-artist": "Vårious Ärtists 🎶",
    "composer": "Antonín Dvořák / 作曲家",
    "genre": "Elektronische Musik 電子",
    "year": 2024,
    "track": 7,
    "track-count": 15,
    "comment": "Kommentar mit Umlauten äöü ß – コメント 🙂",
    "lyrics": LYRICS,
}
# velloro-tag property name -> command-line option(s)
OPTIONS = {"Title": ["title"], "Artist": ["artist"], "Album": ["album"], "AlbumArtist": ["album-artist"],
           "Composer": ["composer"], "Genre": ["genre"], "Year": ["year"], "TrackNo": ["track"],
           "TrackCount": ["track-count"], "Comment": ["comment"], "Lyrics": ["lyrics"]}
SHOW_KEYS = {"title": "title", "artist": "artist", "album": "album", "album-artist": "albumArtist",
             "composer": "composer", "genre": "genre", "year": "year", "track": "trackNo",
             "track-count": "trackCount", "comment": "comment", "lyrics": "lyrics"}
CORPUS_EXTENSIONS = (".mp3", ".flac", ".ogg", ".opus", ".wav")
READABLE = ("Success", "TagNotFound", "TagEmpty")


class Result:
    def __init__(self, name, step):
        self.name = name
        self.step = step
        self.problems = []  # (key, before, after) or (check, expected, got)
        self.allowed = []
        self.note = None  # why a file was skipped or its save refused
        self.skipped = False
        self.reading = []  # (field, velloro-tag, mutagen, ffprobe) before the save
        self.reading_allowed = []

    def fail(self, key, before, after):
        self.problems.append((key, before, after))


def load_allowed(path):
    rules = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = [p.strip() for p in line.split("|")]
            if len(parts) != 3 or not parts[2]:
                raise SystemExit("%s: a rule is FILE-GLOB | KEY-GLOB | reason: %r" % (path, line))
            rules.append(parts)
    return rules


def cli_json(cli, *args):
    out = subprocess.run([cli, *args], capture_output=True, stdin=subprocess.DEVNULL)
    lines = [json.loads(line) for line in out.stdout.decode("utf-8").split("\n") if line.strip()]
    return out.returncode, lines, out.stderr.decode("utf-8", "replace").strip()


def supported_by_extension(cli):
    code, lines, err = cli_json(cli, "formats", "--json")
    if code != 0:
        raise SystemExit("velloro-tag formats --json fails: " + err)
    return {"." + entry["extension"].lower(): entry for entry in lines}


def set_arguments(supported):
    args = []
    fields = []
    for prop, names in OPTIONS.items():
        if prop not in supported:
            continue
        for name in names:
            args += ["--" + name, str(VALUES[name])]
            fields.append(name)
    return args, fields


def digest_file(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


# --- what the new values must read as ------------------------------------------------

def expected_text(field):
    if field == "year":
        return str(VALUES["year"])
    if field == "track":
        return "%d/%d" % (VALUES["track"], VALUES["track-count"])
    return VALUES[field]


def check_reading(result, reader, field, got):
    """got: the text the reader shows for the field (None when absent)."""
    want = expected_text(field)
    if field == "year":
        ok = got is not None and got[:4] == want
    else:
        ok = got == want
    if not ok:
        result.fail("%s reads %s" % (reader, field), want, got)


def id3_readings(tags, dump):
    """What mutagen shows for each field of an ID3v2 tag: the text frames,
    and the comment and lyrics frames a player shows (the first without a
    description)."""
    out = {}
    for field, frame_id in (("title", "TIT2"), ("artist", "TPE1"), ("album", "TALB"),
                            ("album-artist", "TPE2"), ("composer", "TCOM"), ("genre", "TCON"),
                            ("track", "TRCK"), ("year", "TDRC")):
        frame = tags.get(frame_id) if tags is not None else None
        out[field] = "\u0000".join(str(t) for t in frame.text) if frame is not None else None
    for field, kind in (("comment", "COMM"), ("lyrics", "USLT")):
        key = next((k for k in dump.order if dump.entries[k][1] == field and
                    k.startswith("id3v2 mutagen %s:" % kind)), None)
        frame = tags.get(key[len("id3v2 mutagen "):].split(" #")[0]) if (key and tags is not None) else None
        if frame is None:
            out[field] = None
        elif kind == "COMM":
            out[field] = "\u0000".join(frame.text)
        else:
            out[field] = frame.text
    return out


def vorbis_readings(tags):
    def get(name):
        values = tags.get(name) if tags is not None else None
        return "\u0000".join(values) if values else None

    out = {f: get(n) for f, n in (("title", "TITLE"), ("artist", "ARTIST"), ("album", "ALBUM"),
                                  ("album-artist", "ALBUMARTIST"), ("composer", "COMPOSER"),
                                  ("genre", "GENRE"), ("year", "DATE"), ("comment", "COMMENT"),
                                  ("lyrics", "LYRICS"))}
    track = get("TRACKNUMBER")
    total = get("TRACKTOTAL") or get("TOTALTRACKS")
    out["track"] = track if (track is None or "/" in track or total is None) else "%s/%s" % (track, total)
    return out


def ffprobe_readings(probe):
    tags = {}
    if probe:
        for s in probe.get("streams", []):
            if s.get("codec_type") == "audio":
                tags.update({k.lower(): v for k, v in s.get("tags", {}).items()})
        tags.update({k.lower(): v for k, v in probe.get("format", {}).get("tags", {}).items()})
    lyrics = tags.get("lyrics")
    if lyrics is None:
        lyrics = next((v for k, v in tags.items() if len(k) == 10 and k.startswith("lyrics-")), None)
    track = tags.get("track") or tags.get("tracknumber")
    total = tags.get("tracktotal") or tags.get("totaltracks")
    if track is not None and "/" not in track and total is not None:
        track = "%s/%s" % (track, total)
    return {"title": tags.get("title"), "artist": tags.get("artist"), "album": tags.get("album"),
            "album-artist": tags.get("album_artist") or tags.get("albumartist"), "composer": tags.get("composer"),
            "genre": tags.get("genre"), "year": tags.get("date") or tags.get("year"), "track": track,
            "comment": tags.get("comment"), "lyrics": lyrics}


def readings(path, dump, facts):
    """(name of the tag reader, its reading per field, ffprobe's reading)."""
    mutagen_file = facts.get("mutagen")
    if "info" in facts:
        info = facts["info"]
        mine = {"title": info.get("INAM"), "artist": info.get("IART"), "album": info.get("IPRD"),
                "comment": info.get("ICMT"), "genre": info.get("IGNR"), "year": info.get("ICRD"),
                "track": info.get("ITRK", info.get("IPRT"))}
        reader = "LIST/INFO"
    elif path.lower().endswith(".mp3"):
        # The tag alone: a file whose MPEG stream mutagen rejects still has one.
        try:
            tags = mutagen.id3.ID3(path)
        except Exception:  # noqa: BLE001
            tags = None
        mine = id3_readings(tags, dump)
        reader = "mutagen"
    else:
        mine = vorbis_readings(mutagen_file.tags if mutagen_file else None)
        reader = "mutagen"
    return reader, mine, ffprobe_readings(facts.get("ffprobe"))


def same_time(a, b):
    """Whether two readings name the same moment: ID3v2.3's TYER/TDAT/TIME read as
    "2024-02-03 04:05:00" by mutagen, 2.4's TDRC as "2024-02-03 04:05" ("T" between
    date and time as stored, as ffprobe shows it)."""
    def norm(value):
        if value is None:
            return None
        value = value.replace("T", " ", 1)
        return re.sub(r"^(\d{4}-\d\d-\d\d \d\d:\d\d):00$", r"\1", value)
    return norm(a) == norm(b)


# Frames of ID3v2.3 that a save (always in 2.4) carries over under their 2.4
# names, as the 2.4 changes describe: ffprobe shows them by frame name.
RENAMED_IN_24 = {"ffprobe format tag tory": "ffprobe format tag tdor"}


ID3V1_GENRE_OTHER = 12


def fitting(text, width):
    """text in Windows-1252 ('?' for what it lacks), cut to width bytes: what
    an ID3v1 field can hold of it."""
    out = b""
    for ch in text:
        c = ch.encode("cp1252", errors="replace")
        if len(out) + len(c) > width:
            break
        out += c
    return out


def check_trailer(result, fields, path):
    """A file with an ID3v1 trailer keeps it in step: each field set holds as
    much of the new value as fits."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 128 or data[-128:-125] != b"TAG":
        return
    got = {key: value for key, _, value in dumper.id3v1_fields(data[-128:])}
    want = {"title": fitting(VALUES["title"], 30), "artist": fitting(VALUES["artist"], 30),
            "album": fitting(VALUES["album"], 30), "year": str(VALUES["year"]).encode("ascii"),
            "comment": fitting(VALUES["comment"], 28), "track": bytes([0, VALUES["track"]]),
            "genre": bytes([ID3V1_GENRE_OTHER])}  # the genre set is none of the list
    for field, expected in want.items():
        if field not in fields:
            continue
        value = got[field]
        if field not in ("track", "genre"):
            value = value.split(b"\x00")[0]
        if value != expected:
            result.fail("the ID3v1 trailer holds " + field, expected, value)


def check_fields(result, fields, before_readings, after, facts, path, cli, skip_readers):
    checked = [f for f in dumper.FIELDS if f in fields]
    reader, mine, probe = readings(path, after, facts)
    # A date that already holds the year set is no change of the user's: its
    # month, day and time must stay (and survive a 2.3 to 2.4 conversion).
    year = str(VALUES["year"])
    for name, old, new in ((reader, before_readings[1], mine), ("ffprobe", before_readings[2], probe)):
        date = old.get("year")
        if "year" in fields and name not in skip_readers and date and date[:4] == year and len(date) > 4:
            if same_time(new.get("year"), date) is False:
                result.fail("%s reads the date whose year was kept" % name, date, new.get("year"))
    for field in checked:
        if reader not in skip_readers:
            check_reading(result, reader, field, mine.get(field))
        if "ffprobe" not in skip_readers:
            check_reading(result, "ffprobe", field, probe.get(field))
    if path.lower().endswith(".mp3"):
        check_trailer(result, fields, path)
    code, lines, err = cli_json(cli, "show", "--json", path)
    shown = lines[0] if lines else {}
    for name in fields:
        got = shown.get(SHOW_KEYS[name])
        if got != VALUES[name]:
            result.fail("velloro-tag show reads %s" % name, VALUES[name], got)


# --- one file --------------------------------------------------------------------------

def compare(result, before, after):
    def comparable(key):
        return not any(key.startswith(prefix) for prefix in before.incomparable)

    def normal(key, value):
        for prefix, (pattern, replacement) in before.normalize.items():
            if key.startswith(prefix):
                value = re.sub(pattern, replacement, value)
        return value

    for key in before.order:
        value, field = before.entries[key]
        if field not in (None, dumper.NEW, dumper.REPAIRABLE) or not comparable(key):
            continue
        if key not in after.entries and RENAMED_IN_24.get(key) in after.entries:
            if normal(key, after.entries[RENAMED_IN_24[key]][0]) != normal(key, value):
                result.fail(RENAMED_IN_24[key], value, after.entries[RENAMED_IN_24[key]][0])
        elif key not in after.entries:
            if field != dumper.REPAIRABLE:
                result.fail(key, value, "(missing)")
        elif normal(key, after.entries[key][0]) != normal(key, value):
            result.fail(key, value, after.entries[key][0])
    for key in after.order:
        value, field = after.entries[key]
        renamed = any(RENAMED_IN_24.get(k) == key for k in before.entries)
        if field in (None, dumper.REPAIRABLE) and key not in before.entries and comparable(key) and not renamed:
            result.fail(key, "(absent)", value)


def survive(cli, formats, source, name, step, work, corpus, compare_readers=False):
    result = Result(name, step)
    ext = os.path.splitext(name)[1].lower()
    folder = tempfile.mkdtemp(dir=work)
    path = os.path.join(folder, os.path.basename(name))
    shutil.copyfile(source, path)

    code, lines, err = cli_json(cli, "show", "--json", path)
    shown = lines[0] if lines else {}
    status = shown.get("status", "no output")
    if ext not in formats or status not in READABLE:
        result.note = "not loaded: %s %s" % (status, shown.get("error", err))
        result.skipped = corpus
        if not corpus:
            result.fail("velloro-tag show", "loads", "%s (%s)" % (status, shown.get("error", err)))
        return result
    if compare_readers:
        probe, _ = dumper.ffprobe(path)
        result.reading = readers.compare_readings(shown, path, probe, readers.info_entries_of(path))
    if formats[ext]["readOnly"]:
        check_read_only(result, shown, source)
        return result

    args, fields = set_arguments(formats[ext]["supported"])
    before, before_facts = dumper.dump_file(path)
    before_readings = readings(path, before, before_facts)
    listing = sorted(os.listdir(folder))
    original = digest_file(path)
    run = subprocess.run([cli, "set", path, *args], capture_output=True, stdin=subprocess.DEVNULL)
    if run.returncode != 0:
        message = run.stderr.decode("utf-8", "replace").strip()
        result.note = "save refused: " + message
        if digest_file(path) != original:
            result.fail("file after a refused save", "unchanged", "changed")
        if sorted(os.listdir(folder)) != listing:
            result.fail("folder after a refused save", listing, sorted(os.listdir(folder)))
        if not corpus:
            result.fail("velloro-tag set", "exit 0", "exit %d: %s" % (run.returncode, message))
        return result
    if sorted(os.listdir(folder)) != listing:
        result.fail("files in the folder", listing, sorted(os.listdir(folder)))
    after, facts = dumper.dump_file(path)
    compare(result, before, after)
    # A reader that could not read the file before the save has nothing to
    # compare the save with: damaged corpus files.
    skip_readers = set()
    if "ffprobe" in before.incomparable:
        skip_readers.add("ffprobe")
    if any(p.startswith("mutagen") or p.endswith("mutagen") for p in before.incomparable):
        skip_readers.add("mutagen")
    check_fields(result, fields, before_readings, after, facts, path, cli, skip_readers)
    return result


def check_read_only(result, shown, source):
    """A read-only format (WMA): it loads, and reads what mutagen reads under
    the attribute names WMA players use."""
    try:
        tags = mutagen.File(source).tags
    except Exception as e:  # noqa: BLE001
        result.fail("mutagen loads", "yes", type(e).__name__)
        return
    for key, name in (("title", "Title"), ("artist", "Author"), ("album", "WM/AlbumTitle"),
                      ("albumArtist", "WM/AlbumArtist"), ("composer", "WM/Composer"), ("genre", "WM/Genre"),
                      ("comment", "Description"), ("lyrics", "WM/Lyrics"), ("year", "WM/Year"),
                      ("trackNo", "WM/TrackNumber")):
        values = tags.get(name) if tags is not None else None
        want = str(values[0]) if values else ""
        if key in ("year", "trackNo"):
            want = int(want.split("/")[0]) if want else 0
        if key in shown and shown.get(key) != want:
            result.fail("velloro-tag show reads %s" % key, want, shown.get(key))


# --- all files -------------------------------------------------------------------------

def corpus_files(corpus):
    found = []
    for root, _, names in os.walk(corpus):
        for n in sorted(names):
            if n.lower().endswith(CORPUS_EXTENSIONS):
                p = os.path.join(root, n)
                found.append(("corpus/" + os.path.relpath(p, corpus), p))
    return sorted(found)


def real_world_files(folder):
    """(name, path, step) of the real-world set, checked against its manifest;
    exits with the way to build it when it is missing or incomplete."""
    manifest = os.path.join(folder, "manifest.tsv")
    build = "run tests/realworld/fetch.sh (VELLORO_REALWORLD_DIR=%s) to build it" % folder
    if not os.path.isfile(manifest):
        raise SystemExit("survival: the real-world set is missing (no %s): %s" % (manifest, build))
    found = []
    with open(manifest, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, size, sha256, kind = line.rstrip("\n").split("\t")
            path = os.path.join(folder, "files", name)
            if not os.path.isfile(path) or os.path.getsize(path) != int(size):
                raise SystemExit("survival: the real-world set is incomplete (%s is missing): %s" % (path, build))
            with open(path, "rb") as g:
                if hashlib.sha256(g.read()).hexdigest() != sha256:
                    raise SystemExit("survival: %s differs from the manifest: %s" % (path, build))
            package = name.split("/")[0]
            found.append(("realworld/" + name, path, "Debian package %s: %s" % (package, kind)))
    if not found:
        raise SystemExit("survival: the real-world manifest %s lists no file: %s" % (manifest, build))
    return found


def apply_allowed(results, rules):
    for r in results:
        kept = []
        for problem in r.problems:
            rule = next((rule for rule in rules if fnmatch.fnmatch(r.name, rule[0]) and
                         fnmatch.fnmatch(problem[0], rule[1])), None)
            if rule:
                r.allowed.append((problem[0], rule[2]))
            else:
                kept.append(problem)
        r.problems = kept
        kept = []
        for diff in r.reading:
            key = "reads " + diff[0]
            rule = next((rule for rule in rules if fnmatch.fnmatch(r.name, rule[0]) and
                         fnmatch.fnmatch(key, rule[1])), None)
            if rule:
                r.reading_allowed.append((key, rule[2]))
            else:
                kept.append(diff)
        r.reading = kept


def shown(value):
    """Dump values are printable already; read values are shown quoted, so
    that a missing value, an empty one and trailing spaces can be told apart."""
    if isinstance(value, str) and (value.startswith("(") or " sha1 " in value or "=" in value[:40]):
        return value
    return dumper.show_text(value) if isinstance(value, str) else repr(value)


def shown_reading(value):
    if isinstance(value, str) and value.startswith("(") and value.endswith(")"):
        return value
    if isinstance(value, str):
        return dumper.show_text(value)
    if isinstance(value, list) and all(isinstance(v, str) for v in value):
        return "[%s]" % ", ".join(dumper.show_text(v) for v in value)
    return repr(value)


def report(results, compared):
    failed = [r for r in results if r.problems]
    for r in failed:
        print("FAIL %s" % r.name)
        print("     made by: %s" % r.step)
        if r.note:
            print("     note: %s" % r.note)
        for key, before, after in r.problems:
            print("  %s" % key)
            print("      before/expected: %s" % shown(before))
            print("      after/read:      %s" % shown(after))
        print()
    differing = [r for r in results if r.reading]
    for r in differing:
        print("READ %s" % r.name)
        print("     made by: %s" % r.step)
        for field, mine, mut, probe in r.reading:
            print("  %s" % field)
            print("      velloro-tag: %s" % shown_reading(mine))
            print("      mutagen:     %s" % shown_reading(mut))
            print("      ffprobe:     %s" % shown_reading(probe))
        print()
    skipped = [r for r in results if r.skipped]
    refused = [r for r in results if not r.skipped and r.note and not r.problems]
    if skipped:
        print("Corpus files velloro-tag does not load (skipped): %d" % len(skipped))
        for r in skipped:
            print("  %s: %s" % (r.name, r.note))
    if refused:
        print("Corpus files whose save velloro-tag refused, file left unchanged: %d" % len(refused))
        for r in refused:
            print("  %s: %s" % (r.name, r.note))
    allowed = sum(len(r.allowed) + len(r.reading_allowed) for r in results)
    if allowed:
        print("Allowed differences (allowed_differences.txt):")
        for r in results:
            for key, reason in r.allowed + r.reading_allowed:
                print("  %s: %s -- %s" % (r.name, key, reason))
    checked = [r for r in results if not r.skipped]
    print("survival: %d files checked, %d allowed differences" % (len(checked), allowed))
    if compared:
        print("survival: %d of %d files read as mutagen and ffprobe read them, %d did not"
              % (len(results) - len(differing), len(results), len(differing)))
    print("survival: %d of %d files kept everything, %d did not" % (len(checked) - len(failed), len(checked), len(failed)))
    return not failed and not differing


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--corpus")
    parser.add_argument("--real-world", metavar="DIR",
                        help="check the real-world set that tests/realworld/fetch.sh built in DIR, not the made files")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--keep", help="make the files in this folder and keep the work there")
    parser.add_argument("--only", help="check only the files whose name matches this glob")
    parser.add_argument("--compare-readers", action="store_true",
                        help="before the save, compare velloro-tag's reading of every file with mutagen's and ffprobe's")
    args = parser.parse_args()

    formats = supported_by_extension(args.cli)
    rules = load_allowed(os.path.join(os.path.dirname(os.path.abspath(__file__)), "allowed_differences.txt"))
    top = args.keep or tempfile.mkdtemp(prefix="velloro-survive-")
    os.makedirs(top, exist_ok=True)
    try:
        made = os.path.join(top, "made")
        material = os.path.join(top, "material")
        work = os.path.join(top, "work")
        for d in (made, material, work):
            os.makedirs(d, exist_ok=True)
        if args.real_world:
            jobs = [(path, name, step, False) for name, path, step in real_world_files(args.real_world)]
        else:
            jobs = [(path, name, step, False) for name, path, step in make_files.make_files(material, made)]
        if args.corpus and os.path.isdir(args.corpus):
            jobs += [(path, name, "sample corpus file", True) for name, path in corpus_files(args.corpus)]
        if args.only:
            jobs = [j for j in jobs if fnmatch.fnmatch(j[1], args.only)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = [pool.submit(survive, args.cli, formats, path, name, step, work, corpus, args.compare_readers)
                       for path, name, step, corpus in jobs]
            results = []
            for (path, name, step, corpus), future in zip(jobs, futures):
                try:
                    results.append(future.result())
                except Exception as e:  # noqa: BLE001 - one broken file must not hide the others
                    r = Result(name, step)
                    r.fail("test harness", "no exception", "%s: %s" % (type(e).__name__, e))
                    results.append(r)
        apply_allowed(results, rules)
        ok = report(results, args.compare_readers)
    finally:
        if not args.keep:
            shutil.rmtree(top, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
