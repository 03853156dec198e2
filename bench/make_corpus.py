#!/usr/bin/python3
"""Builds the benchmark corpus: a deterministic mix of tagged audio files made
with real encoders (lame, flac, oggenc, opusenc, ffmpeg) and tagged with
ffmpeg and mutagen, plus a few large files.

    make_corpus.py OUT [--count N] [--no-large]

OUT/mixed/   N files: MP3 (ID3v2.3 CBR, ID3v2.4 VBR with a Xing header, some
             with ID3v1), FLAC, Ogg Vorbis, Opus, WAVE (INFO, some also with an
             "id3 " chunk) and WMA, with realistic fields, non-ASCII text and
             50-500 KB JPEG/PNG pictures.
OUT/large/   a 200 MB WAVE, a 60 MB FLAC and a 100 MB MP3, each tagged.

The same script with the same N gives the same bytes: a fixed seed, fixed
encoder options, fixed Ogg serial numbers and ffmpeg's bit-exact mode. The
audio is a second or two per file (a handful of encodes shared by all files of
one kind); the pictures are what make the tags big.

OUT/corpus.stamp is written last and holds a hash of this script and the
arguments; the caller compares it to decide whether to build again.
"""
import argparse
import base64
import hashlib
import os
import random
import shutil
import subprocess
import sys

from mutagen.asf import ASF, ASFByteArrayAttribute
from mutagen.flac import FLAC, Picture
from mutagen.id3 import APIC, COMM, ID3, TALB, TCOM, TCON, TDRC, TIT2, TPE1, TPE2, TRCK, USLT
from mutagen.oggopus import OggOpus
from mutagen.oggvorbis import OggVorbis
from mutagen.wave import WAVE

SEED = 20240611
FFMPEG = ["ffmpeg", "-nostdin", "-v", "error", "-y"]
BITEXACT = ["-bitexact", "-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1"]

# (kind, weight): the share of each kind in the mixed corpus.
KINDS = [
    ("mp3v23", 20),   # ID3v2.3, CBR (half with a LAME Info header, half without)
    ("mp3v24", 20),   # ID3v2.4, VBR with a Xing header
    ("flac", 15),
    ("ogg", 15),
    ("opus", 10),
    ("wav", 10),      # INFO; every other one also has an "id3 " chunk
    ("wma", 10),
]

TITLES = [
    "Morgenröte", "Über den Wolken", "Fußgängerzone bei Nacht", "夜明けの歌", "東京の雨", "서울의 밤",
    "Café del Mar", "Smörgåsbord", "Ørestad Nights", "Żółta łódź", "Ночной город", "Dancing 🎶 Queen",
    "Rocket 🚀 Ride", "Blue in Green", "Señorita Mañana", "Naïve Mélodie", "Time After Time",
    "Les Champs-Élysées", "Hôtel de Ville", "Ἀθῆναι", "Kōya Pass", "Straße nach Süden", "Tränen im Regen",
    "El Niño", "春の小川", "月光", "Shine On", "Back to Black", "Smells Like Rain", "Göteborg Sunrise",
]
ARTISTS = [
    "Die Ärzte", "Björk", "坂本龍一", "宇多田ヒカル", "Sigur Rós", "Mötley Crüe", "Motörhead", "Beyoncé",
    "Édith Piaf", "Zaz", "BTS (방탄소년단)", "Nena", "The Beatles", "Daft Punk", "Röyksopp", "Måneskin",
    "Los Lobos", "Ólafur Arnalds", "Агата Кристи", "Emoji Band 😎",
]
ALBUMS = [
    "Größte Hits", "Homogenic", "async", "First Love", "Ágætis byrjun", "Dr. Feelgood", "Ace of Spades",
    "Lemonade", "La Vie en rose", "Discovery", "Melody AM", "Teatro d'ira", "Abbey Road", "Kiko",
    "Island Songs", "Live in Zürich 🎤", "夏の終わり", "Nouvelle Vague", "Night Drive", "Greatest Hits",
]
COMPOSERS = ["Johann Sebastian Bach", "Erik Satie", "Franz Schubert", "Jóhann Jóhannsson", "久石譲",
             "Lennon–McCartney", "Antonín Dvořák", "Frédéric Chopin", "Ennio Morricone", "Max Martin"]
GENRES = ["Rock", "Pop", "Jazz", "Klassik", "Électronique", "J-Pop", "Folk", "Hip-Hop", "Ambient", "Metal"]
COMMENTS = [
    "Ripped from the original CD", "Vinyl rip, 24/96 → 16/44.1", "Bonus track — Japan edition",
    "Live recording, Königsberg 1987", "Remastered 2011 ✨", "日本盤ボーナストラック", "Promo copy, not for sale",
]
LYRIC_LINES = [
    "Ich hab' die Nacht geträumt", "von dir und mir am Meer", "Les étoiles brillent encore", "we ran until the morning",
    "夜明けまで歩いた", "星が消えるまで", "Кто-то поёт вдали", "and the city hums along 🎵", "über Brücken, über Zeit",
    "la mañana sin final", "hold on, hold on", "Ωκεανός σιωπηλός", "", "(Refrain)",
]


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, **kw)


def tool_versions():
    """First line of each tool's version output: a new encoder is a new corpus."""
    lines = []
    for cmd in (["lame", "--version"], ["flac", "--version"], ["oggenc", "--version"], ["opusenc", "--version"],
                ["ffmpeg", "-version"]):
        out = subprocess.run(cmd, capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout
        lines.append(out.splitlines()[0] if out else " ".join(cmd) + " ?")
    import mutagen
    lines.append("mutagen " + mutagen.version_string)
    lines.append("python " + sys.version.split()[0])  # the random module's sequences
    return lines


def stamp_text(count, large):
    with open(os.path.abspath(__file__), "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    return "\n".join([digest, f"count={count}", f"large={int(large)}"] + tool_versions()) + "\n"


# ---------------------------------------------------------------- pictures

def make_pictures(work):
    """JPEG and PNG pictures of 50-500 KB: a test pattern with noise, so the
    encoders cannot squeeze them small. Sizes are checked, not hoped for."""
    pictures = []
    specs = [("jpg", 400 + 80 * i, 30) for i in range(11)] + [("png", 260 + 30 * i, 12) for i in range(10)]
    for n, (ext, side, noise) in enumerate(specs):
        path = os.path.join(work, f"pic{n:02d}.{ext}")
        quality = ["-q:v", "4"] if ext == "jpg" else []
        run(FFMPEG + ["-f", "lavfi", "-i",
                      f"testsrc2=size={side}x{side}:rate=1,noise=alls={noise}:allf=u:all_seed={n + 1}",
                      "-frames:v", "1"] + quality + BITEXACT + [path])
        size = os.path.getsize(path)
        if not 50 * 1024 <= size <= 500 * 1024:
            raise SystemExit(f"picture {path} is {size} bytes, outside 50-500 KB: adjust the sizes")
        with open(path, "rb") as f:
            pictures.append(("image/jpeg" if ext == "jpg" else "image/png", f.read()))
    return pictures


# ---------------------------------------------------------------- audio

def make_sources(work, variants=3):
    """Short 44.1 kHz stereo WAVE sources (1-2.5 s of two sine tones)."""
    sources = []
    for v in range(variants):
        path = os.path.join(work, f"src{v}.wav")
        seconds = 1.0 + 0.75 * v
        run(FFMPEG + ["-f", "lavfi", "-i", f"sine=frequency={330 + 110 * v}:duration={seconds}:sample_rate=44100",
                      "-f", "lavfi", "-i", f"sine=frequency={440 + 55 * v}:duration={seconds}:sample_rate=44100",
                      "-filter_complex", "[0][1]amerge=inputs=2", "-ac", "2", "-c:a", "pcm_s16le"] + BITEXACT + [path])
        sources.append(path)
    return sources


def encode_bases(work, sources):
    """The encoded audio every tagged file starts from: per kind, one file per
    source. Tags written by the encoders are kept out; mutagen and ffmpeg add
    the tags per file."""
    bases = {k: [] for k, _ in KINDS}
    bases["mp3v23-noinfo"] = []
    for v, src in enumerate(sources):
        def out(name):
            return os.path.join(work, f"base{v}.{name}")
        run(["lame", "--quiet", "-b", "192", src, out("cbr.mp3")])
        bases["mp3v23"].append(out("cbr.mp3"))
        run(["lame", "--quiet", "-b", "128", "-t", src, out("cbr-noinfo.mp3")])
        bases["mp3v23-noinfo"].append(out("cbr-noinfo.mp3"))
        run(["lame", "--quiet", "-V", "2", src, out("vbr.mp3")])
        bases["mp3v24"].append(out("vbr.mp3"))
        run(["flac", "--silent", "-5", "--no-padding", "-f", "-o", out("flac"), src])
        bases["flac"].append(out("flac"))
        run(["oggenc", "--quiet", "-q", "4", "--serial", str(1000 + v), "-o", out("ogg"), src])
        bases["ogg"].append(out("ogg"))
        run(["opusenc", "--quiet", "--bitrate", "96", "--serial", str(2000 + v), src, out("opus")])
        bases["opus"].append(out("opus"))
        shutil.copyfile(src, out("wav"))
        bases["wav"].append(out("wav"))
        run(FFMPEG + ["-i", src, "-c:a", "wmav2", "-b:a", "128k"] + BITEXACT + [out("wma")])
        bases["wma"].append(out("wma"))
    return bases


# ---------------------------------------------------------------- fields

def make_fields(rng):
    tracks = rng.randint(8, 20)
    fields = {
        "title": rng.choice(TITLES),
        "artist": rng.choice(ARTISTS),
        "album": rng.choice(ALBUMS),
        "albumartist": rng.choice(ARTISTS),
        "composer": rng.choice(COMPOSERS),
        "genre": rng.choice(GENRES),
        "year": rng.randint(1962, 2024),
        "track": rng.randint(1, tracks),
        "tracks": tracks,
        "comment": rng.choice(COMMENTS),
        "lyrics": "",
    }
    if rng.random() < 0.3:
        fields["lyrics"] = "\n".join(rng.choice(LYRIC_LINES) for _ in range(rng.randint(8, 40)))
    return fields


def choose_pictures(rng, pool):
    """0, 1 or 2 pictures (front cover, and a back cover on some)."""
    r = rng.random()
    count = 0 if r < 0.15 else (1 if r < 0.8 else 2)
    chosen = []
    for i in range(count):
        mime, data = pool[rng.randrange(len(pool))]
        chosen.append((3 if i == 0 else 4, mime, data, "" if rng.random() < 0.7 else "Cover (scan) ✓"))
    return chosen


# ---------------------------------------------------------------- taggers

def tag_id3(tags, f, pictures):
    tags.add(TIT2(encoding=3, text=f["title"]))
    tags.add(TPE1(encoding=3, text=f["artist"]))
    tags.add(TALB(encoding=3, text=f["album"]))
    tags.add(TPE2(encoding=3, text=f["albumartist"]))
    tags.add(TCOM(encoding=3, text=f["composer"]))
    tags.add(TCON(encoding=3, text=f["genre"]))
    tags.add(TDRC(encoding=3, text=str(f["year"])))
    tags.add(TRCK(encoding=3, text=f"{f['track']}/{f['tracks']}"))
    tags.add(COMM(encoding=3, lang="eng", desc="", text=f["comment"]))
    if f["lyrics"]:
        tags.add(USLT(encoding=3, lang="eng", desc="", text=f["lyrics"]))
    for ptype, mime, data, desc in pictures:
        tags.add(APIC(encoding=3, mime=mime, type=ptype, desc=desc, data=data))


def vorbis_fields(f):
    fields = {
        "TITLE": f["title"], "ARTIST": f["artist"], "ALBUM": f["album"], "ALBUMARTIST": f["albumartist"],
        "COMPOSER": f["composer"], "GENRE": f["genre"], "DATE": str(f["year"]),
        "TRACKNUMBER": str(f["track"]), "TRACKTOTAL": str(f["tracks"]), "COMMENT": f["comment"],
    }
    if f["lyrics"]:
        fields["LYRICS"] = f["lyrics"]
    return fields


def flac_picture(ptype, mime, data, desc):
    pic = Picture()
    pic.type, pic.mime, pic.desc, pic.data = ptype, mime, desc, data
    # Dimensions are informative only; readers take the bytes.
    pic.width = pic.height = 0
    pic.depth = 24
    return pic


def write_mp3(path, base, f, pictures, version, with_v1):
    shutil.copyfile(base, path)
    tags = ID3()
    tag_id3(tags, f, pictures)
    tags.save(path, v2_version=version, v1=2 if with_v1 else 0, padding=lambda info: 1024)


def write_flac(path, base, f, pictures):
    shutil.copyfile(base, path)
    audio = FLAC(path)
    for key, value in vorbis_fields(f).items():
        audio[key] = value
    for p in pictures:
        audio.add_picture(flac_picture(*p))
    audio.save(padding=lambda info: 4096)


def write_ogg(path, base, f, pictures, cls):
    shutil.copyfile(base, path)
    audio = cls(path)
    for key, value in vorbis_fields(f).items():
        audio[key] = value
    if pictures:
        audio["METADATA_BLOCK_PICTURE"] = [base64.b64encode(flac_picture(*p).write()).decode("ascii")
                                           for p in pictures]
    audio.save(padding=lambda info: 0)


def info_metadata(f):
    meta = {"title": f["title"], "artist": f["artist"], "album": f["album"], "genre": f["genre"],
            "date": str(f["year"]), "track": f"{f['track']}/{f['tracks']}", "comment": f["comment"]}
    args = []
    for key, value in meta.items():
        args += ["-metadata", f"{key}={value}"]
    return args


def write_wav(path, base, f, pictures, with_id3):
    run(FFMPEG + ["-i", base, "-c", "copy"] + BITEXACT + info_metadata(f) + [path])
    if with_id3:
        audio = WAVE(path)
        audio.add_tags()
        tag_id3(audio.tags, f, pictures)
        audio.save(v2_version=3)


def write_wma(path, base, f, pictures, work):
    # ffmpeg maps these to Title, Author, WM/AlbumTitle, WM/AlbumArtist,
    # WM/Composer, WM/Genre, WM/TrackNumber and Description (the last as an
    # extended attribute); other keys, "date" among them, are written under
    # their own name, so the year goes in as WM/Year.
    meta = {"title": f["title"], "artist": f["artist"], "album": f["album"], "album_artist": f["albumartist"],
            "composer": f["composer"], "genre": f["genre"], "WM/Year": str(f["year"]), "track": str(f["track"]),
            "comment": f["comment"]}
    if f["lyrics"]:
        meta["WM/Lyrics"] = f["lyrics"]
    args = []
    for key, value in meta.items():
        args += ["-metadata", f"{key}={value}"]
    meta = args
    run(FFMPEG + ["-i", base, "-c", "copy"] + BITEXACT + meta + [path])
    if pictures:
        # ffmpeg's ASF muxer keeps no attached pictures: WM/Picture is added
        # by mutagen (type byte, data size, UTF-16LE MIME and description,
        # then the bytes).
        audio = ASF(path)
        values = []
        for ptype, mime, data, desc in pictures:
            blob = (bytes([ptype]) + len(data).to_bytes(4, "little") + (mime + "\0").encode("utf-16-le")
                    + (desc + "\0").encode("utf-16-le") + data)
            values.append(ASFByteArrayAttribute(blob))
        audio["WM/Picture"] = values
        audio.save()


def make_mixed(out, work, count, pool, bases):
    rng = random.Random(SEED)
    kinds = [k for k, _ in KINDS]
    weights = [w for _, w in KINDS]
    os.makedirs(out, exist_ok=True)
    wav_serial = 0
    for i in range(count):
        kind = rng.choices(kinds, weights)[0]
        variant = rng.randrange(3)
        f = make_fields(rng)
        pictures = choose_pictures(rng, pool)
        with_v1 = rng.random() < 0.35
        ext = {"mp3v23": "mp3", "mp3v24": "mp3"}.get(kind, kind)
        path = os.path.join(out, f"{i:05d}-{kind}.{ext}")
        if kind == "mp3v23":
            base = bases["mp3v23" if rng.random() < 0.5 else "mp3v23-noinfo"][variant]
            write_mp3(path, base, f, pictures, 3, with_v1)
        elif kind == "mp3v24":
            write_mp3(path, bases["mp3v24"][variant], f, pictures, 4, with_v1)
        elif kind == "flac":
            write_flac(path, bases["flac"][variant], f, pictures)
        elif kind == "ogg":
            write_ogg(path, bases["ogg"][variant], f, pictures, OggVorbis)
        elif kind == "opus":
            write_ogg(path, bases["opus"][variant], f, pictures, OggOpus)
        elif kind == "wav":
            wav_serial += 1
            write_wav(path, bases["wav"][variant], f, pictures, with_id3=wav_serial % 2 == 0)
        elif kind == "wma":
            write_wma(path, bases["wma"][variant], f, pictures, work)
        if (i + 1) % 100 == 0:
            print(f"  {i + 1}/{count} files", file=sys.stderr)


# ---------------------------------------------------------------- large files

def make_large(out, work, pool):
    os.makedirs(out, exist_ok=True)
    rng = random.Random(SEED + 1)
    f = make_fields(rng)
    f["lyrics"] = "\n".join(LYRIC_LINES * 3)
    picture = [(3, *max(pool, key=lambda p: len(p[1])), "Front")]

    # 200 MB WAVE: INFO before the audio (ffmpeg), an "id3 " chunk after it
    # (mutagen), so a reader that wants the ID3 tag has to seek past 200 MB.
    wav = os.path.join(out, "large-200mb.wav")
    seconds = 200 * 1024 * 1024 // (44100 * 4)
    run(FFMPEG + ["-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}:sample_rate=44100",
                  "-ac", "2", "-c:a", "pcm_s16le"] + BITEXACT + info_metadata(f) + [wav])
    audio = WAVE(wav)
    audio.add_tags()
    tag_id3(audio.tags, f, picture)
    audio.save(v2_version=3)

    # 60 MB FLAC: white noise on two unrelated channels compresses to about
    # its own size, so six minutes of it.
    src = os.path.join(work, "noise.wav")
    noise = "anoisesrc=duration=345:color=white:sample_rate=44100:amplitude=1:seed="
    run(FFMPEG + ["-f", "lavfi", "-i", noise + "7", "-f", "lavfi", "-i", noise + "8",
                  "-filter_complex", "[0][1]amerge=inputs=2", "-ac", "2", "-c:a", "pcm_s16le"] + BITEXACT + [src])
    flac = os.path.join(out, "large-60mb.flac")
    run(["flac", "--silent", "-1", "--no-padding", "-f", "-o", flac, src])
    os.remove(src)
    write_flac(flac + ".tmp.flac", flac, f, picture)
    os.replace(flac + ".tmp.flac", flac)

    # 100 MB MP3: one minute of noise encoded at 320 kbit/s without an Info
    # header, repeated frame-for-frame (frames are self-contained on the
    # stream level), then an ID3v2.4 tag in front and ID3v1 at the end.
    src = os.path.join(work, "noise60.wav")
    run(FFMPEG + ["-f", "lavfi", "-i", "anoisesrc=duration=60:color=pink:seed=3:sample_rate=44100:amplitude=0.5",
                  "-ac", "2", "-c:a", "pcm_s16le"] + BITEXACT + [src])
    chunk = os.path.join(work, "chunk.mp3")
    run(["lame", "--quiet", "-b", "320", "-t", src, chunk])
    os.remove(src)
    with open(chunk, "rb") as c:
        frames = c.read()
    mp3 = os.path.join(out, "large-100mb.mp3")
    target = 100 * 1024 * 1024
    with open(mp3 + ".raw", "wb") as o:
        for _ in range(target // len(frames)):
            o.write(frames)
    write_mp3(mp3, mp3 + ".raw", f, picture, 4, True)
    os.remove(mp3 + ".raw")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--no-large", action="store_true")
    parser.add_argument("--print-stamp", action="store_true", help="print the stamp this run would write and stop")
    args = parser.parse_args()
    stamp = stamp_text(args.count, not args.no_large)
    if args.print_stamp:
        sys.stdout.write(stamp)
        return
    out = os.path.abspath(args.out)
    if os.path.exists(out):
        shutil.rmtree(out)
    work = os.path.join(out, "work")
    os.makedirs(work)
    print(f"building the corpus in {out} ({args.count} files)", file=sys.stderr)
    pool = make_pictures(work)
    sources = make_sources(work)
    bases = encode_bases(work, sources)
    make_mixed(os.path.join(out, "mixed"), work, args.count, pool, bases)
    if not args.no_large:
        print("  large files", file=sys.stderr)
        make_large(os.path.join(out, "large"), work, pool)
    shutil.rmtree(work)
    with open(os.path.join(out, "corpus.stamp"), "w") as s:
        s.write(stamp)


if __name__ == "__main__":
    main()
