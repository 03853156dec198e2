#!/usr/bin/python3
"""The mutagen side of the whole-process comparison: for each file, the
properties `velloro-tag show --json` prints (title, artist, album, album
artist, composer, genre, comment, lyrics, year, track number and count, bit
rate, play time, pictures with their sizes), one JSON line per file.

    mutagen_reader.py [--io] FILE...

--io adds "bytesRead": what read(2) returned while the file was loaded and its
values taken (rchar of /proc/self/io).

mutagen reads no RIFF INFO list, so a WAVE file shows only its "id3 " chunk.
"""
import base64
import json
import struct
import sys

import mutagen
from mutagen.asf import ASF
from mutagen.flac import FLAC, Picture
from mutagen.id3 import ID3FileType
from mutagen.oggopus import OggOpus
from mutagen.oggvorbis import OggVorbis
from mutagen.wave import WAVE


def bytes_read_so_far():
    with open("/proc/self/io") as io:
        for line in io:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    return -1


def leading_number(text):
    digits = ""
    for c in str(text).strip():
        if not c.isdigit():
            break
        digits += c
    return int(digits) if digits else 0


def split_track(text):
    text = str(text)
    number, _, count = text.partition("/")
    return leading_number(number), leading_number(count)


def id3_values(tags, out):
    def text(frame_id):
        frames = tags.getall(frame_id)
        return str(frames[0].text[0]) if frames and frames[0].text else ""

    out["title"], out["artist"], out["album"] = text("TIT2"), text("TPE1"), text("TALB")
    out["albumArtist"], out["composer"], out["genre"] = text("TPE2"), text("TCOM"), text("TCON")
    comments = tags.getall("COMM")
    out["comment"] = str(comments[0].text[0]) if comments and comments[0].text else ""
    lyrics = tags.getall("USLT")
    out["lyrics"] = lyrics[0].text if lyrics else ""
    out["year"] = leading_number(text("TDRC") or text("TYER"))
    out["trackNo"], out["trackCount"] = split_track(text("TRCK"))
    out["pictures"] = [(p.type, p.mime, p.desc, len(p.data)) for p in tags.getall("APIC")]


def vorbis_values(tags, out, pictures):
    def text(key):
        values = tags.get(key) if tags is not None else None
        return values[0] if values else ""

    for key, name in (("title", "TITLE"), ("artist", "ARTIST"), ("album", "ALBUM"), ("albumArtist", "ALBUMARTIST"),
                      ("composer", "COMPOSER"), ("genre", "GENRE"), ("comment", "COMMENT"), ("lyrics", "LYRICS")):
        out[key] = text(name)
    out["year"] = leading_number(text("DATE") or text("YEAR"))
    number, count = split_track(text("TRACKNUMBER"))
    out["trackNo"] = number
    out["trackCount"] = count or leading_number(text("TRACKTOTAL") or text("TOTALTRACKS"))
    out["pictures"] = [(p.type, p.mime, p.desc, len(p.data)) for p in pictures]


def ogg_pictures(tags):
    pictures = []
    for value in tags.get("METADATA_BLOCK_PICTURE", []) if tags is not None else []:
        try:
            pictures.append(Picture(base64.b64decode(value)))
        except Exception:
            pass
    return pictures


def asf_picture(value):
    data = value.value
    ptype, size = data[0], struct.unpack_from("<I", data, 1)[0]
    pos = 5
    strings = []
    for _ in range(2):
        end = pos
        while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
            end += 2
        strings.append(data[pos:end].decode("utf-16-le", "replace"))
        pos = end + 2
    return ptype, strings[0], strings[1], min(size, len(data) - pos)


def asf_values(tags, out):
    def text(key):
        values = tags.get(key)
        return str(values[0]) if values else ""

    for key, name in (("title", "Title"), ("artist", "Author"), ("album", "WM/AlbumTitle"),
                      ("albumArtist", "WM/AlbumArtist"), ("composer", "WM/Composer"), ("genre", "WM/Genre"),
                      ("comment", "Description"), ("lyrics", "WM/Lyrics")):
        out[key] = text(name)
    out["year"] = leading_number(text("WM/Year"))
    out["trackNo"], out["trackCount"] = split_track(text("WM/TrackNumber"))
    out["pictures"] = [asf_picture(v) for v in tags.get("WM/Picture", [])]


def read(path):
    f = mutagen.File(path)
    if f is None:
        return {"file": path, "status": "Error"}
    out = {"file": path, "status": "Success"}
    if isinstance(f, (ID3FileType, WAVE)):
        if f.tags is not None:
            id3_values(f.tags, out)
    elif isinstance(f, FLAC):
        vorbis_values(f.tags, out, f.pictures)
    elif isinstance(f, (OggVorbis, OggOpus)):
        vorbis_values(f.tags, out, ogg_pictures(f.tags))
    elif isinstance(f, ASF):
        asf_values(f.tags, out)
    info = f.info
    if getattr(info, "bitrate", None):  # mutagen gives none for Opus
        out["bitrate"] = round(info.bitrate / 1000)
    out["playTime"] = round(getattr(info, "length", 0) * 1000)
    out["pictures"] = [{"index": i, "type": t, "mime": m, "description": d, "size": s}
                       for i, (t, m, d, s) in enumerate(out.get("pictures", []))]
    return out


def main():
    args = sys.argv[1:]
    io = bool(args) and args[0] == "--io"
    if io:
        args = args[1:]
    if not args:
        print(f"usage: {sys.argv[0]} [--io] FILE...", file=sys.stderr)
        return 2
    failures = 0
    write = sys.stdout.write
    for path in args:
        before = bytes_read_so_far() if io else 0
        try:
            out = read(path)
        except Exception as e:  # a damaged file is that file's failure, not the run's
            out = {"file": path, "status": "Error", "error": str(e)}
        if io:
            out["bytesRead"] = bytes_read_so_far() - before
        if out["status"] != "Success":
            failures += 1
        write(json.dumps(out, ensure_ascii=False) + "\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
