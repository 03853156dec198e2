"""Reads and writes ID3 tags with mutagen for the interop tests of velloro-tag.

  mutagen_tool.py dump FILE
      prints one JSON object: the tag version, the EasyID3 view, the text of
      every text frame, the COMM and USLT frames, and the APIC frames (bytes
      as hex).
  mutagen_tool.py write FILE VERSION FRAMES
      replaces the tag of FILE with the frames listed in FRAMES (a JSON object)
      and saves it as ID3v2.VERSION (3 or 4):
        {"text": {"TIT2": "...", ...}, "COMM": "...", "USLT": "...",
         "pictures": [{"path": "...", "type": 3, "mime": "...", "desc": "..."}]}
"""
import json
import sys

import mutagen.id3
from mutagen.easyid3 import EasyID3
from mutagen.id3 import ID3, APIC, COMM, USLT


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
        dump(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == "write":
        write(sys.argv[2], int(sys.argv[3]), json.loads(sys.argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
