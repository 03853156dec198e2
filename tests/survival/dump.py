"""Everything another program can see in an audio file, as a flat list of
entries, so that two dumps of the same file (before and after a save) can be
compared entry by entry.

An entry is (key, value, field): key names what it is ("id3v2 frame
TXXX:CATALOGNUMBER", "flac block APPLICATION VELO", "riff LIST/INFO ICMT #1"),
value is a printable string that differs whenever the raw bytes differ
(a hash for long data), and field is the velloro-tag field the entry stands
for ("title", ..., "lyrics") or None for everything a save of the fields must
leave alone.

The readers are mutagen and ffprobe/ffmpeg (what other programs read), plus
small structure walkers written here for what mutagen does not expose byte
for byte: the ID3v2 frame list with each frame's decoded payload, FLAC
metadata blocks, Ogg pages and packets, RIFF chunks and LIST/INFO entries.
"""
import base64
import hashlib
import json
import re
import struct
import subprocess
import zlib

import mutagen
import mutagen.apev2
import mutagen.flac
import mutagen.id3
import mutagen.oggflac
import mutagen.oggopus
import mutagen.oggspeex
import mutagen.oggtheora
import mutagen.oggvorbis
from mutagen.id3._tags import ID3Header, determine_bpi

# Besides a velloro-tag field name or None (must stay as it is), an entry's
# field may be NEW: it may appear with a save (a block the file did not have)
# but must not change once there; or REPAIRABLE: a defect or a duplicate that
# a save may remove, but must not change or add.
NEW = "new"
REPAIRABLE = "repairable"
FIELDS = ("title", "artist", "album", "album-artist", "composer", "genre", "year", "track", "comment", "lyrics")


def digest(data):
    return hashlib.sha1(data).hexdigest()[:16]


def show_bytes(data):
    """Short data as text where it reads as text, anything else by size and hash."""
    if len(data) <= 64:
        try:
            text = data.decode("utf-8")
            if all(c.isprintable() or c in "\n\t" for c in text):
                return repr(text)
        except UnicodeDecodeError:
            pass
        return "bytes %s" % data.hex()
    return "%d bytes sha1 %s" % (len(data), digest(data))


def show_text(text, limit=80):
    if len(text) <= limit:
        return repr(text)
    return "%r... (%d chars sha1 %s)" % (text[:limit], len(text), digest(text.encode("utf-8", "surrogatepass")))


class Dump:
    def __init__(self):
        self.entries = {}
        self.order = []
        # Key prefixes a reader could not read before the save: damaged
        # corpus files, whose after-save reading has nothing to match.
        self.incomparable = set()
        # Key prefix -> (pattern, replacement) applied to both dumps' values.
        self.normalize = {}

    def merge_without_fields(self, other):
        for key in other.order:
            self.add(key, other.entries[key][0])
        self.incomparable |= other.incomparable
        self.normalize.update(other.normalize)

    def cannot_read(self, prefix, value):
        self.incomparable.add(prefix)
        self.add(prefix, value)

    def add(self, key, value, field=None):
        base = key
        n = 1
        while key in self.entries:
            n += 1
            key = "%s #%d" % (base, n)
        self.entries[key] = (value, field)
        self.order.append(key)


# --- ID3v2 -----------------------------------------------------------------------

ID3_TEXT_FIELDS = {"TIT2": "title", "TPE1": "artist", "TALB": "album", "TPE2": "album-artist", "TCOM": "composer",
                   "TCON": "genre", "TRCK": "track", "TDRC": "year", "TYER": "year", "TDAT": "year", "TIME": "year"}
# Frames whose ID changed from 2.3 to 2.4 but not their layout: a save that
# writes 2.4 renames them, which is no loss.
ID3_V23_RENAMES = {"TORY": "TDOR", "IPLS": "TIPL"}


def synchsafe(b):
    return (b[0] << 21) | (b[1] << 14) | (b[2] << 7) | b[3]


def unsync_decode(data):
    return data.replace(b"\xff\x00", b"\xff")


class RawFrame:
    def __init__(self, frame_id, flags, payload, version):
        self.id = frame_id
        self.flags = flags
        self.payload = payload
        self.hashkey = None
        self.parsed = None
        header = ID3Header()
        header.version = version
        try:
            name = frame_id.decode("ascii")
            if name.endswith("\x00") and name[:3] in mutagen.id3.Frames_2_2:
                # A 2.2 ID padded with a zero byte, as old iTunes versions
                # wrote it: readers take it for the 2.3 frame.
                name = mutagen.id3.Frames_2_2[name[:3]].__base__.__name__
            cls = mutagen.id3.Frames.get(name)
            if cls is not None:
                frame = cls()
                frame._readData(header, payload)
                self.parsed = frame
                self.hashkey = frame.HashKey
        except Exception:  # a frame mutagen cannot parse is still a frame
            self.parsed = None

    def key(self):
        name = self.id.decode("latin-1")
        if self.hashkey is None:
            return "%s (unparsed)" % repr(name)[1:-1]
        key = self.hashkey
        if name in ID3_V23_RENAMES:
            key = ID3_V23_RENAMES[name] + key[4:]
        return key

    def preview(self):
        try:
            if self.parsed is not None:
                return show_text(self.parsed._pprint(), 60)
        except Exception:
            pass
        return ""


def id3v2_tag_size(data, offset=0):
    """Total size of the ID3v2 tag at offset (header, body, footer), or 0."""
    if len(data) < offset + 10 or data[offset:offset + 3] != b"ID3" or data[offset + 3] > 4:
        return 0
    size = synchsafe(data[offset + 6:offset + 10]) + 10
    if data[offset + 5] & 0x10:
        size += 10
    return size


def as_saved_in_v24(frame_id, payload):
    """The payload of a 2.2/2.3 text, comment or lyrics frame as a save as 2.4
    writes it: 2.3 text is one value, and the terminator many writers put
    behind it would separate a second, empty value in 2.4, so one is dropped."""
    name = frame_id.decode("latin-1")
    if not payload or not (name.startswith("T") or name in ("COMM", "USLT")):
        return payload
    encoding = payload[0] if payload[0] <= 3 else 0
    pos = 1 if payload[0] <= 3 else 0
    term = b"\x00\x00" if encoding in (1, 2) else b"\x00"
    if name in ("COMM", "USLT"):
        pos += 3
    if name in ("TXXX", "COMM", "USLT"):
        end = pos
        while end + len(term) <= len(payload) and payload[end:end + len(term)] != term:
            end += len(term)
        if end + len(term) > len(payload):
            return payload
        pos = end + len(term)
    value = payload[pos:]
    if len(value) >= len(term) and len(value) % len(term) == 0 and value.endswith(term):
        return payload[:-len(term)]
    return payload


def id3v2_raw_frames(tag):
    """The frames of one ID3v2.3/2.4 tag (bytes from "ID3" on) with their
    payloads decoded (unsynchronisation, data length, compression undone),
    in file order. Version 2.2 gives None: its frames are not comparable byte
    for byte with the 2.4 frames a save writes."""
    major, flags = tag[3], tag[5]
    size = synchsafe(tag[6:10])
    body = tag[10:10 + size]
    if major < 3:
        return None
    version = (2, major, 0)
    if major == 3 and flags & 0x80:
        body = unsync_decode(body)
    if flags & 0x40:
        if major == 3:
            ext = struct.unpack(">I", body[:4])[0] + 4
        else:
            ext = synchsafe(body[:4])
        body = body[ext:]
    frames = []
    if major == 4:
        bpi = determine_bpi(body, mutagen.id3.Frames)
        read_size = lambda b: int(bpi(struct.unpack(">I", b)[0]))  # noqa: E731
    else:
        read_size = lambda b: struct.unpack(">I", b)[0]  # noqa: E731
    pos = 0
    while pos + 10 <= len(body):
        frame_id = body[pos:pos + 4]
        if frame_id.strip(b"\x00") == b"":
            break
        fsize = read_size(body[pos + 4:pos + 8])
        fflags = struct.unpack(">H", body[pos + 8:pos + 10])[0]
        payload = body[pos + 10:pos + 10 + fsize]
        pos += 10 + fsize
        try:
            if major == 4:
                if fflags & 0x0040:  # grouping
                    payload = payload[1:]
                if fflags & 0x0001:  # data length indicator
                    payload = payload[4:]
                if fflags & 0x0002 or flags & 0x80:
                    payload = unsync_decode(payload)
                if fflags & 0x0008:
                    payload = zlib.decompress(payload)
            else:
                if fflags & 0x0080:  # compressed, with the size before it
                    payload = zlib.decompress(payload[4:])
                if fflags & 0x0020:
                    payload = payload[1:]
        except zlib.error:
            payload = b"undecodable compressed frame " + payload
        else:
            if major == 3:
                payload = as_saved_in_v24(frame_id, payload)
        frames.append(RawFrame(frame_id, fflags, payload, version))
    return frames


def first_with_empty_description(frames, frame_id):
    """The key of the comment (or lyrics) frame that stands for the field:
    the first without a description. A first frame of the kind that cannot
    be parsed at all is the one the editor rewrites, and holds nothing."""
    for f in frames:
        if f.id != frame_id:
            continue
        if f.parsed is None:
            return f.key()
        if getattr(f.parsed, "desc", None) == "":
            return f.hashkey
    return None


def field_of_id3_key(key, comment_key, lyrics_key):
    name = key[:4]
    if name in ID3_TEXT_FIELDS:
        return ID3_TEXT_FIELDS[name]
    if comment_key is not None and key == comment_key:
        return "comment"
    if lyrics_key is not None and key == lyrics_key:
        return "lyrics"
    return None


def spec_value(value):
    if isinstance(value, bytes):
        return show_bytes(value)
    if isinstance(value, str):
        return show_text(value)
    if isinstance(value, (list, tuple)):
        return "[" + ", ".join(spec_value(v) for v in value) + "]"
    if isinstance(value, mutagen.id3.ID3Tags):
        return "{" + "; ".join("%s=%s" % (k, frame_value(f)) for k, f in sorted(value.items())) + "}"
    return repr(value)


def frame_value(frame):
    parts = []
    for spec in list(frame._framespec) + list(frame._optionalspec):
        if hasattr(frame, spec.name):
            parts.append("%s=%s" % (spec.name, spec_value(getattr(frame, spec.name))))
    return ", ".join(parts)


def add_id3v2(dump, prefix, tag_bytes, mutagen_tags):
    """Both views of one ID3v2 tag: the raw frame list and mutagen's reading
    (with 2.3 dates and names translated to 2.4, as mutagen shows them)."""
    comment_key = lyrics_key = None
    try:
        frames = id3v2_raw_frames(tag_bytes)
    except Exception as e:  # noqa: BLE001 - a walker failure is reported, not fatal
        frames = None
        dump.cannot_read(prefix + " frame", "unreadable: %s" % e)
    if frames is None and tag_bytes[3] < 3:
        # 2.2 frames have other IDs and layouts than the 2.4 frames a save
        # writes: mutagen's reading compares them, without their text
        # encoding, which the conversion chooses anew; ffmpeg shows 2.2 frames
        # under their three-letter IDs.
        dump.cannot_read(prefix + " frame", "version 2.2")
        dump.cannot_read("ffprobe format tag", "ID3v2.2 frame IDs")
        dump.normalize[prefix + " mutagen"] = (r"encoding=<Encoding\.[A-Z0-9]+: \d>, ", "")
    if frames is None and mutagen_tags is not None:
        comment_key = next((k for k, f in mutagen_tags.items() if k.startswith("COMM:") and f.desc == ""), None)
        lyrics_key = next((k for k, f in mutagen_tags.items() if k.startswith("USLT:") and f.desc == ""), None)
    if frames is not None:
        comment_key = first_with_empty_description(frames, b"COMM")
        lyrics_key = first_with_empty_description(frames, b"USLT")
        for f in frames:
            if not f.payload:
                continue  # an empty frame says nothing; mutagen drops it too
            key = f.key()
            value = "%d bytes sha1 %s %s" % (len(f.payload), digest(f.payload), f.preview())
            dump.add("%s frame %s" % (prefix, key), value, field_of_id3_key(key, comment_key, lyrics_key))
    if mutagen_tags is None:
        dump.cannot_read(prefix + " mutagen", "no tag")
        return
    for key, frame in mutagen_tags.items():
        dump.add("%s mutagen %s" % (prefix, key), frame_value(frame), field_of_id3_key(key, comment_key, lyrics_key))
    for raw in mutagen_tags.unknown_frames:
        dump.add("%s mutagen unknown frame %r" % (prefix, raw[:4].decode("latin-1")), show_bytes(raw[10:]))


# --- MP3 ---------------------------------------------------------------------------

def id3v1_fields(v1):
    """(key, field, raw bytes) of a 128-byte ID3v1 trailer; revision 1.1 keeps
    the track in the last two bytes of the comment."""
    revision1 = v1[125] == 0
    return [("title", "title", v1[3:33]), ("artist", "artist", v1[33:63]), ("album", "album", v1[63:93]),
            ("year", "year", v1[93:97]), ("comment", "comment", v1[97:125] if revision1 else v1[97:127]),
            ("track", "track", v1[125:127] if revision1 else b""), ("genre", "genre", v1[127:128])]


LYRICS3_FIELDS = {"LYR": "lyrics", "ETT": "title", "EAR": "artist", "EAL": "album"}


def add_lyrics3(dump, block):
    """The fields of a Lyrics3 v2.00 block: the lyrics and the extended title,
    artist and album follow what a save changes, the others must stay (the
    first indicator of IND says whether there are lyrics)."""
    pos = 11
    body_end = len(block) - 15
    if block[:11] != b"LYRICSBEGIN":
        dump.add("lyrics3v2", show_bytes(block))
        return
    while pos + 8 <= body_end:
        fid = block[pos:pos + 3].decode("latin-1")
        try:
            n = int(block[pos + 3:pos + 8])
        except ValueError:
            dump.add("lyrics3v2 rest", show_bytes(block[pos:body_end]))
            return
        value = block[pos + 8:pos + 8 + n]
        pos += 8 + n
        if fid == "IND":
            dump.add("lyrics3v2 IND", show_bytes(value[1:]))
        else:
            dump.add("lyrics3v2 " + fid, show_bytes(value), LYRICS3_FIELDS.get(fid))
    if pos < body_end:
        dump.add("lyrics3v2 rest", show_bytes(block[pos:body_end]))

def add_mp3(dump, path, data):
    pos = 0
    n = 0
    while True:
        size = id3v2_tag_size(data, pos)
        if not size:
            break
        n += 1
        tags = None
        if n == 1:
            try:
                tags = mutagen.id3.ID3(path, translate=True, load_v1=False)
            except Exception as e:  # noqa: BLE001
                dump.cannot_read("id3v2 mutagen", "fails: %s" % type(e).__name__)
        add_id3v2(dump, "id3v2" if n == 1 else "id3v2 (tag %d)" % n, data[pos:pos + size], tags)
        pos += size
    end = len(data)
    if end - pos >= 128 and data[end - 128:end - 125] == b"TAG":
        # A save brings the fields it changes into the trailer.
        for key, field, value in id3v1_fields(data[end - 128:end]):
            dump.add("id3v1 " + key, show_bytes(value), field)
        end -= 128
    if data[end - 9:end] == b"LYRICS200" and end - 15 > pos:
        try:
            lsize = int(data[end - 15:end - 9]) + 15
            add_lyrics3(dump, data[end - lsize:end])
            end -= lsize
        except ValueError:
            pass
    if data[end - 32:end - 24] == b"APETAGEX":
        apesize, apeflags = struct.unpack("<II", data[end - 20:end - 12])
        if apeflags & 0x80000000:
            apesize += 32
        try:
            ape = mutagen.apev2.APEv2(path)
            for key, value in ape.items():
                dump.add("apev2 %s" % key, "kind %d %s" % (value.kind, show_bytes(bytes(value.value)
                                                                                  if value.kind == 1 else
                                                                                  value.value.encode("utf-8"))))
        except Exception as e:  # noqa: BLE001
            dump.add("apev2", "unreadable by mutagen: %s" % type(e).__name__)
        end -= apesize
    stream = data[pos:max(pos, end)].lstrip(b"\x00")
    dump.add("mpeg audio bytes", "%d bytes sha1 %s" % (len(stream), digest(stream)))


# --- Vorbis comments (FLAC, Ogg) -------------------------------------------------------

VORBIS_FIELDS = {"TITLE": "title", "ARTIST": "artist", "ALBUM": "album", "ALBUMARTIST": "album-artist",
                 "COMPOSER": "composer", "GENRE": "genre", "DATE": "year", "YEAR": "year", "TRACKNUMBER": "track",
                 "TRACKTOTAL": "track", "TOTALTRACKS": "track", "COMMENT": "comment", "LYRICS": "lyrics"}


def picture_value(data):
    try:
        pic = mutagen.flac.Picture(data)
        return "type %d mime %r desc %r %dx%dx%d colors %d data %d bytes sha1 %s" % (
            pic.type, pic.mime, pic.desc, pic.width, pic.height, pic.depth, pic.colors, len(pic.data),
            digest(pic.data))
    except Exception:  # noqa: BLE001
        return "unparsable picture " + show_bytes(data)


def add_vorbis_comment(dump, prefix, data, framing, duplicate=False, fields=True):
    """A Vorbis comment block as stored: vendor, each entry's raw bytes in
    order, and whatever follows the entries. The vendor and order of a second
    block in one file may go when a save merges the blocks."""
    block_field = REPAIRABLE if duplicate else NEW
    try:
        vlen = struct.unpack("<I", data[:4])[0]
        pos = 4 + vlen
        dump.add(prefix + " vendor", show_bytes(data[4:pos]), block_field)
        count = struct.unpack("<I", data[pos:pos + 4])[0]
        pos += 4
        kept_order = []
        for _ in range(count):
            n = struct.unpack("<I", data[pos:pos + 4])[0]
            entry = data[pos + 4:pos + 4 + n]
            if len(entry) != n:
                raise ValueError("entry runs past the block")
            pos += 4 + n
            if b"=" not in entry:
                dump.add(prefix + " entry without '='", show_bytes(entry))
                kept_order.append("(no '=')")
                continue
            name, value = entry.split(b"=", 1)
            sname = name.decode("latin-1")
            # Names match in any case; the key says which entry it is, the
            # value shows the name as stored, so a changed case is a change.
            upper = sname.upper()
            field = VORBIS_FIELDS.get(upper) if fields else None
            if upper == "METADATA_BLOCK_PICTURE":
                try:
                    shown = picture_value(base64.b64decode(value, validate=True))
                except Exception:  # noqa: BLE001
                    shown = "undecodable " + show_bytes(value)
                dump.add(prefix + " picture", "name %r %s" % (sname, shown))
            else:
                dump.add("%s %s" % (prefix, upper), "name %r value %s" % (sname, show_bytes(value)), field)
            if field is None:
                kept_order.append(upper)
        dump.add(prefix + " order of the other entries", " ".join(kept_order), block_field)
        rest = data[pos:]
        if framing:
            dump.add(prefix + " framing bit", repr(rest[:1]))
            rest = rest[1:]
        # Zero bytes after the entries are padding, whose size follows the
        # tag's; anything else is data another program put there.
        if rest.strip(b"\x00"):
            dump.add(prefix + " bytes after the entries", show_bytes(rest))
    except (struct.error, ValueError) as e:
        dump.add(prefix + " structure", "unreadable: %s" % e)


FLAC_BLOCK_NAMES = {0: "STREAMINFO", 1: "PADDING", 2: "APPLICATION", 3: "SEEKTABLE", 4: "VORBIS_COMMENT",
                    5: "CUESHEET", 6: "PICTURE"}


def add_flac_block(dump, prefix, code, block, order):
    name = FLAC_BLOCK_NAMES.get(code, "type %d" % code)
    if code == 1:
        return
    order.append(name)
    # Only STREAMINFO has a fixed place; blocks of one type keep their
    # order through the "#n" of their keys.
    if code == 4:
        add_vorbis_comment(dump, prefix + " vorbis comment", block, False, order.count(name) > 1)
    elif code == 6:
        dump.add(prefix + " PICTURE", picture_value(block))
    elif code == 3 and not block:
        return  # a seek table without points says nothing
    elif code == 2:
        dump.add("%s APPLICATION %r" % (prefix, block[:4].decode("latin-1")), show_bytes(block[4:]))
    else:
        dump.add("%s %s" % (prefix, name), show_bytes(block))


def add_flac(dump, path, data):
    pos = 0
    size = id3v2_tag_size(data)
    if size:
        tags = None
        try:
            tags = mutagen.id3.ID3(path, translate=True, load_v1=False)
        except Exception as e:  # noqa: BLE001
            dump.cannot_read("id3v2 before fLaC mutagen", "fails: %s" % type(e).__name__)
        # Frames of a tag in front of FLAC data are no velloro-tag field.
        sub = Dump()
        add_id3v2(sub, "id3v2 before fLaC", data[:size], tags)
        dump.merge_without_fields(sub)
        pos = size
    if data[pos:pos + 4] != b"fLaC":
        dump.add("flac", "no fLaC marker at %d" % pos)
        return
    pos += 4
    order = []
    while pos + 4 <= len(data):
        head = data[pos]
        length = int.from_bytes(data[pos + 1:pos + 4], "big")
        block = data[pos + 4:pos + 4 + length]
        pos += 4 + length
        add_flac_block(dump, "flac block", head & 0x7F, block, order)
        if head & 0x80:
            break
    dump.add("flac first block", order[0] if order else "none")
    frames = data[pos:]
    dump.add("flac audio frames", "%d bytes sha1 %s" % (len(frames), digest(frames)))


# --- Ogg ----------------------------------------------------------------------------------

def ogg_crc(page):
    crc = 0
    for byte in page:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ OGG_TABLE[((crc >> 24) & 0xFF) ^ byte]
    return crc


def _ogg_table():
    table = []
    for i in range(256):
        r = i << 24
        for _ in range(8):
            r = ((r << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if r & 0x80000000 else (r << 1) & 0xFFFFFFFF
        table.append(r)
    return table


OGG_TABLE = _ogg_table()


def ogg_pages(data):
    pos = 0
    while pos + 27 <= len(data):
        if data[pos:pos + 4] != b"OggS":
            yield None
            return
        nseg = data[pos + 26]
        lacing = data[pos + 27:pos + 27 + nseg]
        body_len = sum(lacing)
        end = pos + 27 + nseg + body_len
        page = data[pos:end]
        yield {
            "type": data[pos + 5],
            "granule": struct.unpack("<q", data[pos + 6:pos + 14])[0],
            "serial": struct.unpack("<I", data[pos + 14:pos + 18])[0],
            "seq": struct.unpack("<I", data[pos + 18:pos + 22])[0],
            "crc_ok": len(page) == end - pos and struct.unpack("<I", page[22:26])[0] ==
            ogg_crc(page[:22] + b"\0\0\0\0" + page[26:]),
            "lacing": lacing,
            "body": data[pos + 27 + nseg:end],
        }
        pos = end


def add_ogg(dump, data):
    streams = {}
    stray = 0
    for page in ogg_pages(data):
        if page is None:
            stray += 1
            break
        s = streams.setdefault(page["serial"], {"packets": [], "partial": b"", "pages": [], "bad_crc": 0,
                                                "seq_breaks": 0, "last_seq": None})
        if not page["crc_ok"]:
            s["bad_crc"] += 1
        if s["last_seq"] is not None and page["seq"] != s["last_seq"] + 1:
            s["seq_breaks"] += 1
        s["last_seq"] = page["seq"]
        s["pages"].append(page)
        pos = 0
        for lace in page["lacing"]:
            s["partial"] += page["body"][pos:pos + lace]
            pos += lace
            if lace < 255:
                s["packets"].append(s["partial"])
                s["partial"] = b""
        # A page's granule position belongs to the last packet it ends.
        page["packets_ended"] = len(s["packets"])
    if stray:
        dump.add("ogg", "bytes that are no Ogg page after the pages")
    for i, (serial, s) in enumerate(streams.items()):
        prefix = "ogg stream %d" % i
        packets = s["packets"]
        if s["bad_crc"]:
            dump.add(prefix + " pages with a wrong checksum", str(s["bad_crc"]), REPAIRABLE)
        if s["seq_breaks"]:
            dump.add(prefix + " page sequence breaks", str(s["seq_breaks"]), REPAIRABLE)
        dump.add(prefix + " serial", str(serial))
        dump.add(prefix + " final granule", str(s["pages"][-1]["granule"]) if s["pages"] else "none")
        first = packets[0] if packets else b""
        headers = 0
        if first.startswith(b"\x01vorbis"):
            headers = 3
            dump.add(prefix + " codec", "vorbis")
            dump.add(prefix + " identification header", show_bytes(first))
            if len(packets) > 1:
                if packets[1].startswith(b"\x03vorbis"):
                    add_vorbis_comment(dump, prefix + " vorbis comment", packets[1][7:], True)
                else:
                    dump.add(prefix + " comment header", "missing")
            if len(packets) > 2:
                dump.add(prefix + " setup header", show_bytes(packets[2]))
        elif first.startswith(b"OpusHead"):
            headers = 2
            dump.add(prefix + " codec", "opus")
            dump.add(prefix + " identification header", show_bytes(first))
            if len(packets) > 1 and packets[1].startswith(b"OpusTags"):
                add_vorbis_comment(dump, prefix + " vorbis comment", packets[1][8:], False)
        elif first.startswith(b"\x7fFLAC"):
            dump.add(prefix + " codec", "flac")
            dump.add(prefix + " mapping header", show_bytes(first[:13]))
            dump.add(prefix + " STREAMINFO", show_bytes(first[17:]))
            order = []
            headers = 1
            for packet in packets[1:]:
                headers += 1
                add_flac_block(dump, prefix + " flac block", packet[0] & 0x7F, packet[4:], order)
                if packet[0] & 0x80:
                    break

        elif first.startswith(b"\x80theora"):
            headers = 3
            dump.add(prefix + " codec", "theora")
            dump.add(prefix + " identification header", show_bytes(first))
            if len(packets) > 1 and packets[1].startswith(b"\x81theora"):
                # A video stream's comments are no audio file's fields.
                add_vorbis_comment(dump, prefix + " theora comment", packets[1][7:], False, fields=False)
            if len(packets) > 2:
                dump.add(prefix + " setup header", show_bytes(packets[2]))
        else:
            dump.add(prefix + " codec", "other: " + show_bytes(first[:16]))
            headers = len(packets)
        media = b"".join(struct.pack("<I", len(p)) + p for p in packets[headers:])
        dump.add(prefix + " data packets", "%d packets sha1 %s" % (len(packets) - headers, digest(media)))
        # Which data packet each granule position stands for: a save may page
        # the headers anew, but every data packet that ended a page with a
        # granule position must still end one with the same position.
        positions = []
        ended = 0
        for page in s["pages"]:
            if page["packets_ended"] > ended and page["packets_ended"] > headers:
                positions.append((page["packets_ended"] - headers, page["granule"]))
            ended = page["packets_ended"]
        dump.add(prefix + " granule positions of data packets",
                 "%d, first %s, sha1 %s" % (len(positions), positions[:2], digest(repr(positions).encode())))
        dump.add(prefix + " end of stream on the last page",
                 str(bool(s["pages"][-1]["type"] & 4)) if s["pages"] else "no page")


# --- RIFF WAVE --------------------------------------------------------------------------------

INFO_FIELDS = {"INAM": "title", "IART": "artist", "IPRD": "album", "ICMT": "comment", "IGNR": "genre",
               "ICRD": "year", "ITRK": "track", "IPRT": "track"}


def info_text(raw):
    """LIST/INFO text as this program and most others read it: UTF-8 when it
    is valid UTF-8, else Windows-1252."""
    raw = raw.rstrip(b"\x00")
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("cp1252", "replace")


def riff_chunks(data):
    """(id, payload) of the top-level chunks, and the bytes after them."""
    chunks = []
    pos = 12
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = struct.unpack("<I", data[pos + 4:pos + 8])[0]
        chunks.append((cid, data[pos + 8:pos + 8 + size]))
        pos += 8 + size + (size & 1)
    return chunks, data[pos:]


def riff_info_entries(payload):
    entries = []
    pos = 4
    while pos + 8 <= len(payload):
        sid = payload[pos:pos + 4]
        size = struct.unpack("<I", payload[pos + 4:pos + 8])[0]
        entries.append((sid.decode("latin-1"), payload[pos + 8:pos + 8 + size]))
        pos += 8 + size + (size & 1)
    return entries


def add_riff(dump, path, data):
    if data[:4] not in (b"RIFF", b"RF64") or data[8:12] != b"WAVE":
        dump.add("riff", "no RIFF WAVE header")
        return
    riff_size = struct.unpack("<I", data[4:8])[0]
    if data[:4] == b"RIFF" and riff_size + 8 != len(data):
        # By how much, not the sizes themselves: a save that keeps the bytes
        # behind the RIFF size (or a RIFF size that ran past the file) as
        # they were keeps the defect as it was, whatever the tag's new size.
        gap = riff_size + 8 - len(data)
        dump.add("riff header size differs from the file",
                 "RIFF size + 8 is %d bytes %s the file" % (abs(gap), "past the end of" if gap > 0 else "short of"),
                 REPAIRABLE)
    chunks, rest = riff_chunks(data)
    order = []
    info_seen = {}
    for cid, payload in chunks:
        name = cid.decode("latin-1")
        if cid in (b"JUNK", b"junk", b"PAD ", b"FLLR"):
            continue  # filler, whose size follows the tag's
        if cid == b"LIST" and payload[:4] == b"INFO":
            # Entries by name and occurrence over all lists, whichever list holds
            # them: a save may gather the lists into one. A field's value is every
            # entry of its name (a new value replaces them all).
            for sid, raw in riff_info_entries(payload):
                value = show_bytes(raw.rstrip(b"\x00"))
                info_seen[sid] = info_seen.get(sid, 0) + 1
                dump.add("riff LIST/INFO %s #%d" % (sid, info_seen[sid]), value, INFO_FIELDS.get(sid))
            continue
        order.append(name)
        if cid in (b"id3 ", b"ID3 ", b"ID3\x00"):
            tags = None
            try:
                tags = mutagen.File(path).tags
            except Exception as e:  # noqa: BLE001
                dump.cannot_read("riff id3 chunk mutagen", "fails: %s" % type(e).__name__)
            sub = Dump()
            if id3v2_tag_size(payload):
                add_id3v2(sub, "riff id3 chunk", payload, tags)
            dump.merge_without_fields(sub)  # the WAVE fields are the INFO entries
            continue
        if cid == b"ds64":
            payload = payload[8:]  # the RIFF size follows the tag's; the data size and count must not
        dump.add("riff chunk %r" % name, "%d bytes sha1 %s" % (len(payload), digest(payload)))
    dump.add("riff chunk order", " ".join(order))
    if rest:
        dump.add("riff bytes after the chunks", show_bytes(rest))


# --- what other programs read ------------------------------------------------------------------

FFPROBE_FIELDS = {"title": "title", "artist": "artist", "album": "album", "album_artist": "album-artist",
                  "albumartist": "album-artist", "composer": "composer", "genre": "genre", "date": "year",
                  "year": "year", "tyer": "year", "tdat": "year", "time": "year", "tdrc": "year",
                  "track": "track", "tracknumber": "track", "tracktotal": "track", "totaltracks": "track",
                  "comment": "comment", "lyrics": "lyrics"}


def ffprobe_field(key):
    key = key.lower()
    if re.fullmatch(r"lyrics-...", key):  # USLT without description; the language follows
        return "lyrics"
    return FFPROBE_FIELDS.get(key)


def ffprobe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path],
                         capture_output=True, stdin=subprocess.DEVNULL)
    if out.returncode != 0:
        return None, re.sub(r" @ 0x[0-9a-f]+", "", out.stderr.decode("utf-8", "replace").strip())[:200]
    return json.loads(out.stdout.decode("utf-8", "surrogateescape")), None


def add_ffprobe(dump, probe, error):
    if probe is None:
        dump.cannot_read("ffprobe", "fails: " + error)
        return
    fmt = probe.get("format", {})
    duration = fmt.get("duration")
    dump.add("ffprobe format", "%s duration %s" % (fmt.get("format_name"),
                                                  "%.3f" % float(duration) if duration else None))
    for key, value in fmt.get("tags", {}).items():
        # Lower case: ffmpeg shows names as stored, and a name's case is
        # checked on the entry itself.
        dump.add("ffprobe format tag %s" % key.lower(), show_text(value), ffprobe_field(key))
    for s in probe.get("streams", []):
        i = s.get("index")
        audio = s.get("codec_type") == "audio"
        desc = " ".join("%s=%s" % (k, s.get(k)) for k in ("codec_type", "codec_name", "sample_rate", "channels",
                                                          "bits_per_sample", "width", "height") if k in s)
        desc += " attached_pic=%s" % s.get("disposition", {}).get("attached_pic")
        dump.add("ffprobe stream %s" % i, desc)
        for key, value in s.get("tags", {}).items():
            dump.add("ffprobe stream %s tag %s" % (i, key.lower()), show_text(value),
                     ffprobe_field(key) if audio else None)


def decoded_audio_md5(path):
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"],
                         capture_output=True, stdin=subprocess.DEVNULL)
    if out.returncode != 0:
        return None
    return out.stdout.decode().strip()


def add_mutagen_info(dump, path, data):
    try:
        if data[:4] == b"OggS":
            # By content, not by name: an Ogg FLAC stream may be named .flac.
            f = mutagen.File(path, options=[mutagen.oggvorbis.OggVorbis, mutagen.oggopus.OggOpus,
                                            mutagen.oggflac.OggFLAC, mutagen.oggspeex.OggSpeex,
                                            mutagen.oggtheora.OggTheora])
        else:
            f = mutagen.File(path)
    except Exception as e:  # noqa: BLE001
        dump.cannot_read("mutagen stream info", "fails: %s" % type(e).__name__)
        return None
    if f is None:
        dump.cannot_read("mutagen stream info", "no type recognised")
        return None
    info = f.info
    parts = [type(f).__name__]
    for attr in ("length", "bitrate", "sample_rate", "channels", "bits_per_sample", "encoder_info",
                 "bitrate_mode", "track_gain", "track_peak", "album_gain", "sketchy", "md5_signature",
                 "total_samples"):
        if hasattr(info, attr):
            value = getattr(info, attr)
            parts.append("%s=%s" % (attr, round(value, 4) if isinstance(value, float) else value))
    dump.add("mutagen stream info", " ".join(parts))
    return f


def dump_file(path):
    """(Dump, facts): facts holds the parsed readings the field checks use."""
    with open(path, "rb") as fh:
        data = fh.read()
    dump = Dump()
    facts = {}
    f = add_mutagen_info(dump, path, data)
    facts["mutagen"] = f
    if data[:4] == b"OggS":
        add_ogg(dump, data)
    elif data[:4] in (b"RIFF", b"RF64"):
        add_riff(dump, path, data)
        facts["info"] = {}
        for cid, payload in riff_chunks(data)[0]:
            if cid == b"LIST" and payload[:4] == b"INFO":
                for sid, raw in riff_info_entries(payload):
                    facts["info"].setdefault(sid, info_text(raw))
    elif data[id3v2_tag_size(data):][:4] == b"fLaC":
        add_flac(dump, path, data)
    elif path.lower().endswith(".mp3"):
        add_mp3(dump, path, data)
    probe, error = ffprobe(path)
    add_ffprobe(dump, probe, error)
    facts["ffprobe"] = probe
    md5 = decoded_audio_md5(path)
    if md5 is None:
        dump.cannot_read("decoded audio md5", "ffmpeg cannot decode the file")
    else:
        dump.add("decoded audio md5", md5)
    return dump, facts
