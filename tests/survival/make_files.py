"""Writes the audio files of the survival test: each one made by another
program (ffmpeg, lame, flac/metaflac, oggenc/vorbiscomment, opusenc, sox,
eyeD3, mutagen) the way users' files are made, with the tag variants those
programs produce.

Everything is deterministic: the sound and the pictures are computed here,
the encoders get fixed Ogg serial numbers and ffmpeg runs bit-exact.

  make_files(folder) -> list of (name, path, step) where step says in one
  line which program wrote what, for the failure report.
"""
import math
import os
import struct
import subprocess
import wave
import zlib

import mutagen.apev2
import mutagen.flac
import mutagen.id3 as id3
import mutagen.oggopus
import mutagen.oggvorbis
import mutagen.wave
from mutagen.id3._tags import save_frame
from mutagen.id3._util import ID3SaveConfig

from dump import ogg_crc  # noqa: E402  (beside this script)

SAMPLE_RATE = 44100
SECONDS = 2.0


def run(*args, **kwargs):
    subprocess.run([str(a) if not isinstance(a, bytes) else a for a in args], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)


def ffmpeg(*args):
    run("ffmpeg", "-nostdin", "-v", "error", "-y", *args)


# --- material: sound and pictures -------------------------------------------

def write_source_wav(path):
    """Two seconds of stereo: a chord on the left, a sweep plus a little
    pseudo-random noise on the right, so that encoders have real work."""
    seed = 12345
    frames = bytearray()
    n = int(SAMPLE_RATE * SECONDS)
    for i in range(n):
        t = i / SAMPLE_RATE
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        noise = (seed / 0x7FFFFFFF - 0.5) * 0.05
        left = 0.3 * math.sin(2 * math.pi * 220 * t) + 0.2 * math.sin(2 * math.pi * 277.18 * t)
        right = 0.4 * math.sin(2 * math.pi * (300 + 400 * t) * t) + noise
        frames += struct.pack("<hh", int(left * 32000), int(right * 32000))
    with wave.open(str(path), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(SAMPLE_RATE)
        w.writeframes(bytes(frames))


def write_png(path, width, height, seed):
    """An RGB gradient with noise: the noise keeps the file from compressing
    to nothing, so a large picture really is large."""
    rows = bytearray()
    state = seed
    for y in range(height):
        rows.append(0)
        for x in range(width):
            state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
            rows += bytes(((x * 255 // width) ^ (state >> 24) & 0x3F, (y * 255 // height), (state >> 16) & 0xFF))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


class Material:
    def __init__(self, folder):
        self.folder = folder
        p = lambda name: os.path.join(folder, name)  # noqa: E731
        self.wav = p("source.wav")
        write_source_wav(self.wav)
        self.front_png = p("front.png")
        write_png(self.front_png, 120, 120, 1)
        self.back_png = p("back.png")
        write_png(self.back_png, 64, 48, 2)
        # Large enough that an Ogg comment header carrying it spans many pages.
        self.big_png = p("big.png")
        write_png(self.big_png, 200, 160, 3)
        self.front_jpg = p("front.jpg")
        ffmpeg("-i", self.front_png, "-flags", "+bitexact", "-q:v", "4", self.front_jpg)
        self.artist_jpg = p("artist.jpg")
        ffmpeg("-i", self.back_png, "-flags", "+bitexact", "-q:v", "6", self.artist_jpg)
        self.mp3 = p("plain.mp3")
        ffmpeg("-i", self.wav, "-c:a", "libmp3lame", "-b:a", "128k", "-fflags", "+bitexact",
               "-id3v2_version", "0", "-write_xing", "1", self.mp3)
        self.flac = p("plain.flac")
        run("flac", "-s", "-f", "--no-padding", "-o", self.flac, self.wav)
        self.lyrics_file = p("lyrics.txt")
        with open(self.lyrics_file, "w", encoding="utf-8") as f:
            f.write("Erste Zeile der Lyrics\nZweite Zeile – mit Umlauten äöü\n")
        self.cuesheet = p("cue.cue")
        with open(self.cuesheet, "w") as f:
            f.write('FILE "plain.wav" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n'
                    '  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n')
        self.object_bin = p("object.bin")
        with open(self.object_bin, "wb") as f:
            f.write(bytes(range(256)) * 4)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()


def copy(src, dst):
    with open(src, "rb") as f, open(dst, "wb") as g:
        g.write(f.read())


# --- MP3 -----------------------------------------------------------------------

def rich_id3_frames(m):
    """The frames a well-kept library has: several encodings, user text,
    several comments and lyrics, two pictures, rating, private data, objects,
    ids, chapters."""
    front = m.read(m.front_jpg)
    back = m.read(m.back_png)
    return [
        id3.TIT2(encoding=3, text=["Vorher-Titel – Ärger"]),
        id3.TPE1(encoding=1, text=["Vorher Künstler"]),
        id3.TALB(encoding=0, text=["Altes Album äöü"]),
        id3.TPE2(encoding=1, text=["Alte Albumkünstler"]),
        id3.TCOM(encoding=1, text=["Alter Komponist"]),
        id3.TCON(encoding=0, text=["Rock"]),
        id3.TRCK(encoding=0, text=["3/12"]),
        id3.TPOS(encoding=0, text=["1/2"]),
        id3.TBPM(encoding=0, text=["128"]),
        id3.TDRC(encoding=0, text=["2003-04-05"]),
        id3.TDOR(encoding=0, text=["1999"]),
        id3.TSRC(encoding=0, text=["DEA123456789"]),
        id3.TCOP(encoding=1, text=["℗ 2003 Plattenfirma"]),
        id3.TKEY(encoding=0, text=["Am"]),
        id3.TSOP(encoding=1, text=["Künstler, Vorher"]),
        id3.TPUB(encoding=3, text=["Verlag – 出版社"]),
        id3.TLEN(encoding=0, text=["2000"]),
        id3.TXXX(encoding=3, desc="MusicBrainz Album Id", text=["0d4e2b2a-1d0c-4a0e-9b1c-7c6f1f2a3b4c"]),
        id3.TXXX(encoding=1, desc="REPLAYGAIN_TRACK_GAIN", text=["-6.54 dB"]),
        id3.TXXX(encoding=0, desc="CATALOGNUMBER", text=["CAT-001"]),
        id3.TXXX(encoding=1, desc="Mehrfach", text=["eins", "zwei"]),
        id3.WXXX(encoding=0, desc="Homepage", url="https://example.org/band"),
        id3.WOAR(url="https://example.org/artist"),
        id3.COMM(encoding=1, lang="eng", desc="", text=["Alter Kommentar – Ünïcode"]),
        id3.COMM(encoding=0, lang="eng", desc="iTunNORM",
                 text=[" 00000A2E 00000AFC 0000692E 00007A4D 0002BF8B 0002BF8B 00007FFF 00007FFF 0000A3C4 0000A3C4"]),
        id3.COMM(encoding=1, lang="deu", desc="Notiz", text=["Eine Notiz mit ß"]),
        id3.USLT(encoding=1, lang="eng", desc="", text="Alte Liedzeile eins\nAlte Liedzeile zwei"),
        id3.USLT(encoding=3, lang="jpn", desc="訳", text="翻訳された歌詞"),
        id3.APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=front),
        id3.APIC(encoding=1, mime="image/png", type=4, desc="Rückseite", data=back),
        id3.POPM(email="no@email", rating=196, count=17),
        id3.PCNT(count=42),
        id3.PRIV(owner="WM/MediaClassPrimaryID", data=bytes.fromhex("bc7d60d1e3e34b40b1b1b2e0e4e0a0a0")),
        id3.PRIV(owner="AverageLevel", data=struct.pack("<I", 5171)),
        id3.GEOB(encoding=0, mime="application/octet-stream", filename="object.bin", desc="Objekt",
                 data=m.read(m.object_bin)),
        id3.UFID(owner="http://musicbrainz.org", data=b"2a6b7e2a-9a32-4a3c-a4b1-3e9e5a6b7c8d"),
        id3.RVA2(desc="track", channel=1, gain=-6.54, peak=0.98),
        id3.MCDI(data=bytes.fromhex("01020304050607080910")),
        id3.CTOC(element_id="toc", flags=id3.CTOCFlags.TOP_LEVEL | id3.CTOCFlags.ORDERED,
                 child_element_ids=["ch0", "ch1"], sub_frames=[id3.TIT2(encoding=0, text=["Kapitel"])]),
        id3.CHAP(element_id="ch0", start_time=0, end_time=1000, start_offset=0xFFFFFFFF,
                 end_offset=0xFFFFFFFF, sub_frames=[id3.TIT2(encoding=1, text=["Anfang"])]),
        id3.CHAP(element_id="ch1", start_time=1000, end_time=2000, start_offset=0xFFFFFFFF,
                 end_offset=0xFFFFFFFF, sub_frames=[id3.TIT2(encoding=0, text=["Ende"])]),
    ]


def v24_frame(frame_id, payload):
    size = len(payload)
    synchsafe = ((size & 0x0FE00000) << 3) | ((size & 0x001FC000) << 2) | ((size & 0x3F80) << 1) | (size & 0x7F)
    return frame_id + struct.pack(">IH", synchsafe, 0) + payload


def mutagen_mp3(m, path, frames, version, padding=None, v1=0, unknown=(), before=None):
    copy(m.mp3, path)
    if before:
        before(path)
    tags = id3.ID3()
    for frame in frames:
        tags.add(frame)
    # Frames mutagen has no class for are kept as raw bytes and written back
    # in their version: what another program's private frame looks like.
    tags.unknown_frames = list(unknown)
    kwargs = {"v2_version": version, "v1": v1}
    if version == 3:
        # As mutagen's users save 2.3: TDRC becomes TYER/TDAT/TIME, TDOR
        # becomes TORY, UTF-8 text UTF-16.
        tags.update_to_v23()
        kwargs["v23_sep"] = "/"
    if padding is not None:
        kwargs["padding"] = lambda info: padding
    tags.save(path, **kwargs)


def make_mp3_files(m, out):
    files = []

    def add(name, step, builder):
        path = os.path.join(out, name)
        builder(path)
        files.append((name, path, step))

    unknown = [v24_frame(b"XVEL", b"\x00private bytes of another program\x01\x02"),
               v24_frame(b"TXYZ", b"\x00unknown text frame")]

    def ape_trailer(path):
        # Written first: an APEv2 tag saved later would land behind the
        # ID3v1 trailer, where no reader looks for either.
        ape = mutagen.apev2.APEv2()
        ape["Title"] = "APE-Titel"
        ape["Artist"] = "APE Künstler"
        ape["Catalog"] = "APE-CAT"
        ape["Cover Art (Front)"] = mutagen.apev2.APEValue(b"cover.jpg\x00" + m.read(m.front_jpg), mutagen.apev2.BINARY)
        ape.save(path)

    def v24_rich(path):
        mutagen_mp3(m, path, rich_id3_frames(m), 4, v1=2, unknown=unknown, before=ape_trailer)

    add("mp3-mutagen-v24-rich.mp3",
        "ffmpeg libmp3lame, then mutagen ID3v2.4 (UTF-8/UTF-16/Latin-1, TXXX, 3 COMM, 2 USLT, 2 APIC, POPM, PRIV, "
        "GEOB, UFID, RVA2, MCDI, CHAP/CTOC, 2 unknown frames), mutagen APEv2 trailer, ID3v1 trailer last", v24_rich)

    add("mp3-mutagen-v23-rich.mp3",
        "ffmpeg libmp3lame, then mutagen ID3v2.3 (same frames converted by mutagen: TYER/TDAT, TORY, UTF-16), "
        "ID3v1 trailer", lambda p: mutagen_mp3(m, p, rich_id3_frames(m), 3, v1=2))

    def v23_latin1(path):
        frames = [
            id3.TIT2(encoding=0, text=["Größe"]), id3.TPE1(encoding=0, text=["Müller"]),
            id3.TALB(encoding=0, text=["Ça va"]), id3.TCON(encoding=0, text=["(17)Rock"]),
            # The year the test sets: month, day and time must stay.
            id3.TRCK(encoding=0, text=["5"]), id3.TDRC(encoding=0, text=["2024-02-03T04:05:00"]),
            id3.TDOR(encoding=0, text=["1995"]),
            id3.TXXX(encoding=0, desc="QuodLibet::rating", text=["0.8"]),
            id3.COMM(encoding=0, lang="eng", desc="", text=["Latin-1 Kommentar äöü"]),
            id3.COMM(encoding=0, lang="eng", desc="iTunPGAP", text=["0"]),
            id3.USLT(encoding=0, lang="deu", desc="", text="Zeile ä\nZeile ö"),
            id3.APIC(encoding=0, mime="image/png", type=3, desc="", data=m.read(m.front_png)),
        ]
        mutagen_mp3(m, path, frames, 3, padding=0)

    add("mp3-mutagen-v23-latin1-nopad.mp3",
        "ffmpeg libmp3lame, then mutagen ID3v2.3 all Latin-1, TYER 2024 + TDAT + TIME, TORY, (17)Rock genre, "
        "no padding",
        v23_latin1)

    def itunes_order(path):
        # mutagen orders frames of equal rank by size: the short iTunes
        # comments come before the user's long comment.
        frames = [
            id3.TIT2(encoding=1, text=["iTunes-Titel"]), id3.TPE1(encoding=1, text=["iTunes-Künstler"]),
            id3.TCMP(encoding=0, text=["1"]), id3.TSOA(encoding=1, text=["Album, sortiert"]),
            id3.COMM(encoding=0, lang="eng", desc="iTunNORM", text=[" 0000031C 00000300"]),
            id3.COMM(encoding=0, lang="eng", desc="iTunPGAP", text=["0"]),
            id3.COMM(encoding=1, lang="eng", desc="",
                     text=["Ein langer Benutzerkommentar, der nach den iTunes-Kommentaren steht. " * 3]),
            id3.USLT(encoding=1, lang="eng", desc="Übersetzung", text="Übersetzte Zeile"),
            id3.USLT(encoding=1, lang="eng", desc="", text="Die eigentlichen Liedzeilen " * 4),
            id3.APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=m.read(m.front_jpg)),
        ]
        mutagen_mp3(m, path, frames, 4, padding=0)

    add("mp3-mutagen-v24-itunes-comments-first.mp3",
        "ffmpeg libmp3lame, then mutagen ID3v2.4: COMM iTunNORM and iTunPGAP before the COMM without description, "
        "USLT with description before the plain one, no padding", itunes_order)

    def eyed3_file(path, to_v23):
        copy(m.mp3, path)
        args = ["eyeD3", "-Q", "--no-color", "--no-config", "-a", "eyeD3 Künstler", "-A", "eyeD3 Album",
                "-b", "eyeD3 Albumkünstler", "-t", "eyeD3 Titel ♫", "-n", "4", "-N", "9", "-d", "1", "-D", "2",
                "-G", "Jazz", "--composer", "eyeD3 Komponist", "--release-year", "2011",
                "--recording-date", "2010-06-07", "--orig-release-date", "1990",
                "--publisher", "eyeD3 Verlag", "--bpm", "96", "--play-count", "5",
                "--unique-file-id", "http://example.org:abc-123",
                "-c", "eyeD3 Kommentar", "--add-comment", "Beschreibung mit Text:Extra:deu",
                "--add-lyrics", m.lyrics_file, "--add-lyrics", m.lyrics_file + ":zweite:eng",
                "--text-frame", "TPE3:Dirigentin", "--user-text-frame", "Stimmung:fröhlich",
                "--user-url-frame", "Shop:https://example.org/shop",
                "--add-image", m.front_jpg + ":FRONT_COVER", "--add-image", m.back_png + ":BACK_COVER:Hinten",
                "--add-object", m.object_bin + ":application/octet-stream:Daten:daten.bin",
                "--add-popularity", "user@example.org:200:3",
                "--encoding", "utf16" if to_v23 else "utf8"]
        if to_v23:
            args.append("--to-v2.3")
        run(*args, path)

    add("mp3-eyed3-v24-utf8.mp3", "ffmpeg libmp3lame, then eyeD3 ID3v2.4 UTF-8 (its own frame choices)",
        lambda p: eyed3_file(p, False))
    add("mp3-eyed3-v23-utf16.mp3", "ffmpeg libmp3lame, then eyeD3 --to-v2.3 UTF-16",
        lambda p: eyed3_file(p, True))

    ffmeta = ["-metadata", "title=ffmpeg Titel ✓", "-metadata", "artist=ffmpeg Künstler",
              "-metadata", "album=ffmpeg Album", "-metadata", "album_artist=ffmpeg AA",
              "-metadata", "composer=ffmpeg Komponist", "-metadata", "genre=Pop", "-metadata", "date=2009",
              "-metadata", "track=2/10", "-metadata", "disc=1/1", "-metadata", "comment=ffmpeg Kommentar",
              "-metadata", "lyrics=ffmpeg Liedtext", "-metadata", "copyright=ffmpeg ©",
              "-metadata", "publisher=ffmpeg Verlag", "-metadata", "custom_key=eigener Wert"]

    def ffmpeg_mp3(path, extra):
        ffmpeg("-i", m.wav, "-i", m.front_jpg, "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-b:a", "128k",
               "-c:v", "copy", "-metadata:s:v", "title=Album cover", "-metadata:s:v", "comment=Cover (front)",
               "-fflags", "+bitexact", *ffmeta, *extra, path)

    add("mp3-ffmpeg-v24.mp3", "ffmpeg libmp3lame with -metadata and a cover stream (ID3v2.4)",
        lambda p: ffmpeg_mp3(p, []))
    add("mp3-ffmpeg-v23-id3v1.mp3", "ffmpeg libmp3lame with -metadata, -id3v2_version 3 -write_id3v1 1",
        lambda p: ffmpeg_mp3(p, ["-id3v2_version", "3", "-write_id3v1", "1"]))

    def lame_file(path):
        run("lame", "--quiet", "-b", "160", "--add-id3v2", "--tt", "lame Titel", "--ta", "lame Artist",
            "--tl", "lame Album", "--ty", "2007", "--tc", "lame Kommentar", "--tn", "6/11", "--tg", "Blues",
            "--ti", m.front_jpg, "--tv", "TPE2=lame Band", "--tv", "TXXX=Herkunft=lame", m.wav, path)

    add("mp3-lame.mp3", "lame with --add-id3v2 text, --ti picture, --tv frames (its ID3v2.3 plus ID3v1)", lame_file)

    def plain_sizes(path):
        # Old iTunes versions wrote 2.3 frames (plain 32-bit sizes) under a
        # 2.4 header. The long title comes first (mutagen puts TIT2 first), so
        # that frames follow one whose size reads differently as synchsafe.
        frames = [id3.TIT2(encoding=1, text=["Ein sehr langer Titel, der länger als 127 Bytes ist " * 2]),
                  id3.TPE1(encoding=1, text=["iTunes Künstler"]), id3.TCMP(encoding=0, text=["1"]),
                  id3.COMM(encoding=0, lang="eng", desc="", text=["Kommentar"]),
                  id3.TXXX(encoding=1, desc="nach dem Titel", text=["bleibt"]),
                  id3.APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=m.read(m.front_jpg))]
        mutagen_mp3(m, path, frames, 3)
        with open(path, "r+b") as f:
            f.seek(3)
            f.write(b"\x04")

    add("mp3-itunes-v24-plain-sizes.mp3",
        "mutagen ID3v2.3 frames under a 2.4 header (plain frame sizes, as old iTunes wrote); a 200-byte TIT2 first",
        plain_sizes)

    def odd_frame_id(path):
        # A frame named with a 2.2 ID and a zero byte ("TCP\0"), as old
        # iTunes versions wrote it, with more frames after it.
        frames = [id3.TIT2(encoding=0, text=["Titel"]), id3.TCMP(encoding=0, text=["1"]),
                  id3.TXXX(encoding=0, desc="danach", text=["nach dem seltsamen Frame"]),
                  id3.COMM(encoding=0, lang="eng", desc="", text=["Kommentar nach dem seltsamen Frame"]),
                  id3.APIC(encoding=0, mime="image/png", type=3, desc="", data=m.read(m.back_png))]
        mutagen_mp3(m, path, frames, 3)
        data = bytearray(m.read(path))
        at = data.index(b"TCMP")
        data[at:at + 4] = b"TCP\x00"
        with open(path, "wb") as f:
            f.write(data)

    add("mp3-id3v23-odd-frame-id.mp3",
        "mutagen ID3v2.3, then one frame renamed to \"TCP\\0\" (a 2.2 ID, as old iTunes wrote) before 3 more frames",
        odd_frame_id)

    def footer(path):
        frames = [id3.TIT2(encoding=3, text=["Titel mit Fußzeile"]), id3.TPE1(encoding=3, text=["Künstler"]),
                  id3.TXXX(encoding=3, desc="Fußzeile", text=["das Tag hat einen Footer"]),
                  id3.COMM(encoding=3, lang="eng", desc="", text=["Kommentar"])]
        mutagen_mp3(m, path, frames, 4, padding=0)
        data = bytearray(m.read(path))
        size = id3_size(data)
        data[5] |= 0x10  # a tag with a footer has no padding
        data[size:size] = b"3DI" + bytes(data[3:10])
        with open(path, "wb") as f:
            f.write(data)

    add("mp3-id3v24-footer.mp3", "mutagen ID3v2.4 without padding, then given a footer (\"3DI\")", footer)

    def compressed(path, version):
        frames = [id3.TIT2(encoding=1, text=["Komprimierter Titel"]), id3.TPE1(encoding=1, text=["Künstler"]),
                  id3.TXXX(encoding=1, desc="gepackt", text=["Ein Text, der komprimiert gespeichert ist. " * 8]),
                  id3.COMM(encoding=1, lang="eng", desc="", text=["Kommentar"]),
                  id3.USLT(encoding=1, lang="eng", desc="", text="Zeile\n" * 30),
                  id3.APIC(encoding=0, mime="image/png", type=3, desc="gepackt", data=m.read(m.back_png)),
                  id3.TXXX(encoding=1, desc="danach", text=["nach den gepackten Frames"])]
        packed = {"TXXX:gepackt", "APIC:gepackt", "USLT::eng"}
        body = b""
        for frame in frames:
            raw = save_frame(frame, config=ID3SaveConfig(version, "/"))
            frame_id, payload = raw[:4], raw[10:]
            flags = 0
            if frame.HashKey in packed:
                if version == 4:  # compressed, with a data length indicator
                    payload = synchsafe_bytes(len(payload)) + zlib.compress(payload)
                    flags = 0x0009
                else:  # compressed, the plain size in front
                    payload = struct.pack(">I", len(payload)) + zlib.compress(payload)
                    flags = 0x0080
            size = synchsafe_bytes(len(payload)) if version == 4 else struct.pack(">I", len(payload))
            body += frame_id + size + struct.pack(">H", flags) + payload
        body += b"\x00" * 256
        with open(path, "wb") as f:
            f.write(b"ID3" + bytes((version, 0, 0)) + synchsafe_bytes(len(body)) + body + m.read(m.mp3))

    add("mp3-id3v24-compressed-frames.mp3",
        "ID3v2.4 of mutagen-made frames, TXXX, USLT and APIC zlib-compressed with data length indicator",
        lambda p: compressed(p, 4))
    add("mp3-id3v23-compressed-frames.mp3",
        "ID3v2.3 of mutagen-made frames, TXXX, USLT and APIC zlib-compressed", lambda p: compressed(p, 3))
    return files


def synchsafe_bytes(n):
    return bytes(((n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F))


def id3_size(data):
    return 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])


# --- FLAC ----------------------------------------------------------------------

def make_flac_files(m, out):
    files = []

    def add(name, step, builder):
        path = os.path.join(out, name)
        builder(path)
        files.append((name, path, step))

    def metaflac_file(path, padding):
        run("flac", "-s", "-f", "--padding=%d" % padding if padding else "--no-padding",
            "-T", "TITLE=flac Titel", "-T", "ARTIST=flac Künstler", "-T", "ALBUM=flac Album",
            "-T", "DATE=2004-05-06", "-T", "TRACKNUMBER=3", "-T", "TRACKTOTAL=14", "-o", path, m.wav)
        run("metaflac", "--set-tag=GENRE=Klassik", "--set-tag=COMMENT=metaflac Kommentar",
            "--set-tag=LYRICS=metaflac Zeile 1\nZeile 2", "--set-tag=COMPOSER=metaflac Komponist",
            "--set-tag=ALBUMARTIST=metaflac AA", "--set-tag=ARTIST=zweiter Künstler",
            "--set-tag=DISCNUMBER=2", "--set-tag=REPLAYGAIN_TRACK_GAIN=-7.10 dB",
            "--set-tag=MUSICBRAINZ_TRACKID=8f0e4b2c-0000-4000-8000-000000000001",
            "--set-tag=DESCRIPTION=metaflac Beschreibung", "--set-tag=ALBUM ARTIST=Leerzeichen-Schlüssel",
            "--import-picture-from=3|image/jpeg|Vorderseite||" + m.front_jpg,
            "--import-picture-from=4||Rückseite||" + m.back_png,
            "--import-cuesheet-from=" + m.cuesheet, "--add-seekpoint=4x", path)
        if not padding:
            run("metaflac", "--remove", "--block-type=PADDING", "--dont-use-padding", path)

    add("flac-metaflac-padding.flac",
        "flac -T with 8 KiB padding, then metaflac --set-tag (two ARTIST), 2 pictures, CUESHEET, SEEKTABLE",
        lambda p: metaflac_file(p, 8192))
    add("flac-metaflac-nopadding.flac",
        "flac -T without padding, then metaflac --set-tag, 2 pictures, CUESHEET, SEEKTABLE, padding removed",
        lambda p: metaflac_file(p, 0))

    def mutagen_flac(path):
        run("flac", "-s", "-f", "--padding=2048", "-o", path, m.wav)
        f = mutagen.flac.FLAC(path)
        f["title"] = "mutagen Titel"
        f["artist"] = ["Erste Künstlerin", "Zweiter Künstler"]
        f["album"] = "mutagen Album"
        f["date"] = "2024-07-08"  # the year the test sets: month and day must stay
        f["tracknumber"] = "2/9"
        f["genre"] = ["Electronic", "Ambient"]
        f["replaygain_album_gain"] = "-8.00 dB"
        f["comment"] = "mutagen Kommentar 🎧"
        f["lyrics"] = "mutagen Lyrics\nzweite Zeile"
        f["totaldiscs"] = "3"
        f["Mixed_Case_Key"] = "Groß und klein"
        for picture_type, path_, desc, mime in ((3, m.front_jpg, "", "image/jpeg"),
                                               (4, m.back_png, "hinten", "image/png"),
                                               (8, m.artist_jpg, "Künstlerin", "image/jpeg")):
            pic = mutagen.flac.Picture()
            pic.type = picture_type
            pic.mime = mime
            pic.desc = desc
            pic.width, pic.height, pic.depth = 64, 64, 24
            pic.data = m.read(path_)
            f.add_picture(pic)
        app = mutagen.flac.MetadataBlock(b"VELO" + b"application data of another program" * 3)
        app.code = 2
        f.metadata_blocks.append(app)
        f.save()

    add("flac-mutagen-pictures.flac",
        "flac, then mutagen: multi-value ARTIST/GENRE, lower-case names, 3 pictures, APPLICATION block",
        mutagen_flac)

    def flac_with_id3(path):
        run("flac", "-s", "-f", "--padding=512", "-T", "TITLE=mit ID3", "-o", path, m.wav)
        tags = id3.ID3()
        tags.add(id3.TIT2(encoding=3, text=["ID3 vor FLAC"]))
        tags.add(id3.TXXX(encoding=3, desc="note", text=["ein ID3v2-Tag vor dem fLaC"]))
        tags.save(path, v2_version=4)

    add("flac-with-id3v2-in-front.flac", "flac, then mutagen ID3v2.4 tag put in front of fLaC", flac_with_id3)

    def old_tagger_bytes(path):
        run("flac", "-s", "-f", "--padding=1024", "-o", path, m.wav)
        f = mutagen.flac.FLAC(path)
        f["TITLE"] = "Titel"
        f["ARTIST"] = "Künstler"
        for name, value in OLD_TAGGER_ENTRIES:
            f[name] = value
        f.save()
        patch_old_tagger_entries(path)

    add("flac-old-tagger-bytes.flac",
        "flac + mutagen, then entries patched as old taggers wrote them: Latin-1 bytes, one without \"=\"",
        old_tagger_bytes)
    return files


# Entries that mutagen writes as UTF-8 and that are then patched, byte for
# byte in place, to what old taggers stored: text in Latin-1 rather than
# UTF-8, and an entry without "=". (mutagen and metaflac refuse to write
# either.)
OLD_TAGGER_ENTRIES = (("X-LATIN1", "abcdefgh"), ("NOEQUALS", "sign"), ("COMMENT", "Kommentar abcd"))
OLD_TAGGER_PATCHES = ((b"X-LATIN1=abcdefgh", b"X-LATIN1=Gr\xfc\xdfe \xe4\xf6"),
                      (b"NOEQUALS=sign", b"NOEQUALS sign"),
                      (b"COMMENT=Kommentar abcd", b"COMMENT=Kommentar \xe4\xf6\xfc\xdf"))


def patch_old_tagger_entries(path):
    with open(path, "rb") as f:
        data = f.read()
    for old, new in OLD_TAGGER_PATCHES:
        assert data.count(old) == 1 and len(old) == len(new)
        data = data.replace(old, new)
    if data[:4] == b"OggS":
        data = fix_ogg_checksums(data)
    with open(path, "wb") as f:
        f.write(data)


def fix_ogg_checksums(data):
    out = bytearray(data)
    pos = 0
    while pos + 27 <= len(out) and out[pos:pos + 4] == b"OggS":
        nseg = out[pos + 26]
        end = pos + 27 + nseg + sum(out[pos + 27:pos + 27 + nseg])
        out[pos + 22:pos + 26] = b"\0\0\0\0"
        out[pos + 22:pos + 26] = struct.pack("<I", ogg_crc(bytes(out[pos:end])))
        pos = end
    return bytes(out)




# --- Ogg -----------------------------------------------------------------------

def picture_block(m, path, picture_type, mime, desc):
    pic = mutagen.flac.Picture()
    pic.type = picture_type
    pic.mime = mime
    pic.desc = desc
    pic.width, pic.height, pic.depth = 100, 100, 24
    pic.data = m.read(path)
    import base64
    return base64.b64encode(pic.write()).decode("ascii")


def make_ogg_files(m, out):
    files = []

    def add(name, step, builder):
        path = os.path.join(out, name)
        builder(path)
        files.append((name, path, step))

    def oggenc_file(path):
        run("oggenc", "-Q", "--serial", "4242", "-q", "3", "-t", "oggenc Titel", "-a", "oggenc Künstler",
            "-l", "oggenc Album", "-N", "5", "-G", "Folk", "-d", "2008-09-10",
            "-c", "COMMENT=oggenc Kommentar", "-c", "TRACKTOTAL=13", "-c", "ORGANIZATION=oggenc Label",
            "-o", path, m.wav)
        run("vorbiscomment", "-a", "-t", "REPLAYGAIN_TRACK_GAIN=-3.20 dB", "-t", "ARTIST=zweiter Künstler",
            "-t", "LYRICS=vorbiscomment Zeile\nzweite", "-t", "ALBUMARTIST=vc AA", "-t", "COMPOSER=vc Komponist",
            path)

    add("ogg-oggenc-vorbiscomment.ogg", "oggenc -t/-a/-l/-N/-G/-d/-c, then vorbiscomment -a (two ARTIST)",
        oggenc_file)

    def mutagen_vorbis(path):
        run("oggenc", "-Q", "--serial", "4343", "-q", "2", "-o", path, m.wav)
        f = mutagen.oggvorbis.OggVorbis(path)
        f["TITLE"] = "mutagen Vorbis"
        f["ARTIST"] = "mutagen Künstler"
        f["DATE"] = "2012"
        f["TRACKNUMBER"] = "8"
        f["TOTALTRACKS"] = "20"
        f["DESCRIPTION"] = "Beschreibung, nicht Kommentar"
        f["metadata_block_picture"] = [picture_block(m, m.big_png, 3, "image/png", "groß"),
                                       picture_block(m, m.back_png, 4, "image/png", "")]
        f["ENCODED-BY"] = "mutagen"
        f.save()

    add("ogg-mutagen-pictures.ogg",
        "oggenc, then mutagen: TOTALTRACKS, DESCRIPTION, 2 METADATA_BLOCK_PICTURE (comment header over many pages)",
        mutagen_vorbis)

    def opusenc_file(path):
        run("opusenc", "--quiet", "--serial", "7777", "--title", "opusenc Titel", "--artist", "opusenc Künstler",
            "--album", "opusenc Album", "--genre", "Soul", "--date", "2013", "--tracknumber", "4",
            "--comment", "TRACKTOTAL=10", "--comment", "COMMENT=opusenc Kommentar",
            "--comment", "ALBUMARTIST=opusenc AA",
            "--picture", m.front_jpg, "--picture", "4||Rückseite||" + m.back_png, m.wav, path)

    add("opus-opusenc-pictures.opus", "opusenc with --title etc., --comment, two --picture", opusenc_file)

    def mutagen_opus(path):
        run("opusenc", "--quiet", "--serial", "8888", m.wav, path)
        f = mutagen.oggopus.OggOpus(path)
        f["title"] = "mutagen Opus"
        f["artist"] = ["mutagen A", "mutagen B"]
        f["date"] = "2014-01-02"
        f["tracknumber"] = "1/3"
        f["lyrics"] = "Opus Zeile"
        f["R128_TRACK_GAIN"] = "-512"
        f["metadata_block_picture"] = [picture_block(m, m.front_jpg, 3, "image/jpeg", "vorne")]
        f.save()

    add("opus-mutagen.opus", "opusenc, then mutagen: multi-value artist, R128 gain, one picture", mutagen_opus)

    def ogg_flac(path):
        run("flac", "-s", "-f", "--ogg", "--serial-number=99", "-T", "TITLE=Ogg FLAC Titel",
            "-T", "ARTIST=Ogg FLAC Künstler", "-T", "TRACKNUMBER=1", "-T", "CUSTOM=bleibt",
            "--picture=3|image/jpeg|||" + m.front_jpg, "-o", path, m.wav)

    def old_tagger_vorbis(path):
        run("oggenc", "-Q", "--serial", "4444", "-q", "1", "-t", "Titel", "-o", path, m.wav)
        f = mutagen.oggvorbis.OggVorbis(path)
        for name, value in OLD_TAGGER_ENTRIES:
            f[name] = value
        f.save()
        patch_old_tagger_entries(path)

    add("ogg-old-tagger-bytes.ogg",
        "oggenc + mutagen, then entries patched as old taggers wrote them: Latin-1 bytes, one without \"=\" "
        "(page checksums recomputed)", old_tagger_vorbis)
    add("ogg-flac-ogg.ogg", "flac --ogg with -T tags and a picture, named .ogg", ogg_flac)
    add("ogg-flac-named.flac", "flac --ogg with -T tags and a picture, named .flac", ogg_flac)
    return files


# --- WAVE and WMA ----------------------------------------------------------------

def make_wave_files(m, out):
    files = []

    def add(name, step, builder):
        path = os.path.join(out, name)
        builder(path)
        files.append((name, path, step))

    info = ["-metadata", "title=ffmpeg WAVE Titel", "-metadata", "artist=ffmpeg WAVE Künstler",
            "-metadata", "album=ffmpeg WAVE Album", "-metadata", "genre=Ambient", "-metadata", "date=2015",
            "-metadata", "track=3", "-metadata", "comment=ffmpeg WAVE Kommentar",
            "-metadata", "copyright=ffmpeg ©", "-metadata", "encoded_by=ffmpeg", "-metadata", "ISBJ=Betreff"]

    add("wav-ffmpeg-info.wav", "ffmpeg pcm_s16le with -metadata (LIST/INFO incl. IPRT track)",
        lambda p: ffmpeg("-i", m.wav, "-c:a", "pcm_s16le", "-fflags", "+bitexact", *info, p))

    add("wav-ffmpeg-bext.wav", "ffmpeg pcm_s24le with -write_bext 1 (bext chunk) and -metadata (LIST/INFO)",
        lambda p: ffmpeg("-i", m.wav, "-c:a", "pcm_s24le", "-fflags", "+bitexact", "-write_bext", "1",
                         "-metadata", "description=BWF Beschreibung", "-metadata", "originator=ffmpeg",
                         "-metadata", "origination_date=2016-01-02", "-metadata", "time_reference=0",
                         *info, p))

    add("wav-sox-comment.wav", "sox --comment (LIST/INFO ICMT)",
        lambda p: run("sox", m.wav, "--comment", "sox Kommentar", p))

    def with_id3(path):
        ffmpeg("-i", m.wav, "-c:a", "pcm_s16le", "-fflags", "+bitexact", *info, path)
        f = mutagen.wave.WAVE(path)
        f.add_tags()
        f.tags.add(id3.TIT2(encoding=3, text=["ID3 im WAVE"]))
        f.tags.add(id3.TPE1(encoding=1, text=["ID3 Künstler"]))
        f.tags.add(id3.COMM(encoding=1, lang="eng", desc="", text=["ID3-Kommentar"]))
        f.tags.add(id3.APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=m.read(m.front_jpg)))
        f.tags.add(id3.TXXX(encoding=3, desc="bleibt", text=["unverändert"]))
        f.save()

    add("wav-ffmpeg-info-mutagen-id3.wav", "ffmpeg LIST/INFO, then mutagen WAVE id3 chunk (TIT2, COMM, APIC, TXXX)",
        with_id3)

    def second_info(path):
        # A second LIST/INFO behind the audio, as programs that append their
        # own list leave it.
        ffmpeg("-i", m.wav, "-c:a", "pcm_s16le", "-fflags", "+bitexact", *info, path)
        entries = b""
        for sid, text in ((b"IENG", "Toningenieurin"), (b"ISRC", "Quelle ä"), (b"IKEY", "Schlüssel")):
            raw = text.encode("utf-8") + b"\x00"
            entries += sid + struct.pack("<I", len(raw)) + raw + (b"\x00" if len(raw) & 1 else b"")
        chunk = b"LIST" + struct.pack("<I", 4 + len(entries)) + b"INFO" + entries
        data = bytearray(m.read(path)) + chunk
        data[4:8] = struct.pack("<I", len(data) - 8)
        with open(path, "wb") as f:
            f.write(data)

    add("wav-two-info-lists.wav", "ffmpeg LIST/INFO, then a second LIST/INFO (IENG, ISRC, IKEY) appended after data",
        second_info)
    return files


WMA_VALUES = {"title": "WMA Titel ✓", "artist": "WMA Künstler", "album": "WMA Album",
              "album_artist": "WMA AA", "composer": "WMA Komponist", "genre": "Chanson", "date": "2017",
              "track": "7", "comment": "WMA Kommentar"}


def make_wma_files(m, out):
    path = os.path.join(out, "wma-ffmpeg.wma")
    meta = []
    for key, value in WMA_VALUES.items():
        meta += ["-metadata", "%s=%s" % (key, value)]
    # ffmpeg stores "date" under that name; WM/Year is where WMA keeps the year.
    meta += ["-metadata", "WM/Year=%s" % WMA_VALUES["date"]]
    ffmpeg("-i", m.wav, "-c:a", "wmav2", "-b:a", "96k", "-fflags", "+bitexact", *meta, path)
    return [("wma-ffmpeg.wma", path, "ffmpeg wmav2 with -metadata (read-only format)")]


def make_files(material_folder, out_folder):
    from make_variants import make_variant_files
    m = Material(material_folder)
    files = []
    for maker in (make_mp3_files, make_flac_files, make_ogg_files, make_wave_files, make_wma_files,
                  make_variant_files):
        files += maker(m, out_folder)
    return files


if __name__ == "__main__":
    import sys
    import tempfile
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as material:
        for name, path, step in make_files(material, out):
            print("%-45s %8d  %s" % (name, os.path.getsize(path), step))
