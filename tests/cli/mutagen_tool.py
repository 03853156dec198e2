"""Reads and writes tags with mutagen for the interop tests of velloro-tag.

  mutagen_tool.py dump FILE
      prints one JSON object: the tag version, the EasyID3 view, the text of
      every text frame, the COMM and USLT frames, and the APIC frames (bytes
      as hex).
      An Ogg Vorbis or Opus file (one that starts with "OggS") gives instead
      {"codec": "vorbis"|"opus", "vendor": "...", "comments": [[NAME, value],
      ...] in file order without the pictures, "pictures": [{"type", "mime",
      "desc", "width", "height", "depth", "colors", "data" (hex)}]}.
  mutagen_tool.py write FILE VERSION FRAMES
      replaces the tag of FILE with the frames listed in FRAMES (a JSON object)
      and saves it as ID3v2.VERSION (3 or 4):
        {"text": {"TIT2": "...", ...}, "COMM": "...", "USLT": "...",
         "pictures": [{"path": "...", "type": 3, "mime": "...", "desc": "..."}]}
  mutagen_tool.py write-ogg FILE ENTRIES
      replaces every comment of an Ogg Vorbis or Opus file with the entries of
      ENTRIES (a JSON object) and saves it:
        {"comments": [["TITLE", "..."], ...],
         "pictures": [{"path": "...", "type": 3, "mime": "...", "desc": "...",
                       "width": 1, "height": 1, "depth": 24}]}
"""
import base64
import json
import sys

import mutagen.id3
from mutagen.easyid3 import EasyID3
from mutagen.flac import Picture
from mutagen.id3 import ID3, APIC, COMM, USLT
from mutagen.oggopus import OggOpus
from mutagen.oggvorbis import OggVorbis

PICTURE_KEY = "metadata_block_picture"


def is_ogg(path):
    with open(path, "rb") as f:
        return f.read(4) == b"OggS"


def open_ogg(path):
    with open(path, "rb") as f:
        head = f.read(64)
    return OggOpus(path) if b"OpusHead" in head else OggVorbis(path)


def dump_ogg(path):
    audio = open_ogg(path)
    out = {"codec": "opus" if isinstance(audio, OggOpus) else "vorbis", "vendor": audio.tags.vendor,
           "comments": [], "pictures": []}
    for name, value in audio.tags:
        if name.lower() == PICTURE_KEY:
            picture = Picture(base64.b64decode(value))
            out["pictures"].append({"type": int(picture.type), "mime": picture.mime, "desc": picture.desc,
                                    "width": picture.width, "height": picture.height, "depth": picture.depth,
                                    "colors": picture.colors, "data": picture.data.hex()})
        else:
            out["comments"].append([name, value])
    print(json.dumps(out))


def write_ogg(path, entries):
    audio = open_ogg(path)
    audio.tags.clear()
    for name, value in entries.get("comments", []):
        audio.tags.append((name, value))
    for spec in entries.get("pictures", []):
        picture = Picture()
        with open(spec["path"], "rb") as f:
            picture.data = f.read()
        picture.type = spec["type"]
        picture.mime = spec["mime"]
        picture.desc = spec["desc"]
        picture.width = spec.get("width", 0)
        picture.height = spec.get("height", 0)
        picture.depth = spec.get("depth", 0)
        audio.tags.append((PICTURE_KEY.upper(), base64.b64encode(picture.write()).decode("ascii")))
    audio.save()


def dump(path):
    tags = ID3(path)
    out = {"version": list(tags.version), "easy": {}, "text": {}, "COMM": [], "USLT": [], "pictures": []}
    for key, values in EasyID3(path).items():
        out["easy"][key] = [str(v) for v in values]
    for frame in tags.values():
        fid = frame.FrameID
        if fid == "APIC":
            out["pictures"].append({"type": int(frame.type), "mime": frame.mime, "desc": frame.desc,
                                    "data": frame.data.hex()})
        elif fid == "COMM":
            out["COMM"].append({"lang": frame.lang, "desc": frame.desc, "text": [str(t) for t in frame.text]})
        elif fid == "USLT":
            out["USLT"].append({"lang": frame.lang, "desc": frame.desc, "text": str(frame.text)})
        elif fid.startswith("T") and fid != "TXXX":
            out["text"][fid] = [str(t) for t in frame.text]
    print(json.dumps(out))


def write(path, version, frames):
    tags = ID3()
    for fid, value in frames.get("text", {}).items():
        tags.add(getattr(mutagen.id3, fid)(encoding=3, text=[value]))
    if "COMM" in frames:
        tags.add(COMM(encoding=3, lang="eng", desc="", text=[frames["COMM"]]))
    if "USLT" in frames:
        tags.add(USLT(encoding=3, lang="eng", desc="", text=frames["USLT"]))
    for picture in frames.get("pictures", []):
        with open(picture["path"], "rb") as f:
            data = f.read()
        tags.add(APIC(encoding=3, mime=picture["mime"], type=picture["type"], desc=picture["desc"], data=data))
    tags.save(path, v2_version=version)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "dump":
        if is_ogg(sys.argv[2]):
            dump_ogg(sys.argv[2])
        else:
            dump(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "write-ogg":
        write_ogg(sys.argv[2], json.loads(sys.argv[3]))
    elif len(sys.argv) == 5 and sys.argv[1] == "write":
        write(sys.argv[2], int(sys.argv[3]), json.loads(sys.argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
