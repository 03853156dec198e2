"""Reads and writes FLAC tags with mutagen for the FLAC interop tests of velloro-tag.

  mutagen_flac_tool.py dump FILE [ogg]
      prints one JSON object: the comment entries as [name, value] pairs in
      file order, the vendor string, and (native FLAC only) the PICTURE
      blocks with their record fields and the picture bytes as hex.
      With "ogg" the file is read as Ogg FLAC.
  mutagen_flac_tool.py write FILE ENTRIES
      replaces the comment entries and pictures of a native FLAC file with
      those listed in ENTRIES (a JSON object):
        {"entries": [["NAME", "value"], ...],
         "pictures": [{"path": "...", "type": 3, "mime": "...", "desc": "...",
                       "width": 1, "height": 1, "depth": 24}]}
"""
import json
import sys

from mutagen.flac import FLAC, Picture
from mutagen.oggflac import OggFLAC


def dump(path, ogg):
    audio = OggFLAC(path) if ogg else FLAC(path)
    tags = audio.tags
    out = {"entries": [[k, v] for k, v in tags] if tags is not None else [],
           "vendor": tags.vendor if tags is not None else "", "pictures": []}
    if not ogg:
        for p in audio.pictures:
            out["pictures"].append({"type": int(p.type), "mime": p.mime, "desc": p.desc, "width": p.width,
                                    "height": p.height, "depth": p.depth, "colors": p.colors,
                                    "data": p.data.hex()})
    print(json.dumps(out))


def write(path, spec):
    audio = FLAC(path)
    if audio.tags is None:
        audio.add_tags()
    audio.tags.clear()
    for name, value in spec.get("entries", []):
        audio.tags.append((name, value))
    audio.clear_pictures()
    for p in spec.get("pictures", []):
        picture = Picture()
        with open(p["path"], "rb") as f:
            picture.data = f.read()
        picture.type = p["type"]
        picture.mime = p["mime"]
        picture.desc = p["desc"]
        picture.width = p["width"]
        picture.height = p["height"]
        picture.depth = p["depth"]
        audio.add_picture(picture)
    audio.save()


def main():
    if len(sys.argv) in (3, 4) and sys.argv[1] == "dump":
        dump(sys.argv[2], len(sys.argv) == 4 and sys.argv[3] == "ogg")
    elif len(sys.argv) == 4 and sys.argv[1] == "write":
        write(sys.argv[2], json.loads(sys.argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
