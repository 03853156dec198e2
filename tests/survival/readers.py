"""What velloro-tag reads from a file, side by side with what mutagen and
ffprobe read from the same file, field by field.

compare_readings(shown, path) -> list of (field, velloro, mutagen, ffprobe)
for every field where velloro-tag's reading disagrees with a peer that has a
comparable reading. A peer without a reading of its own for a field (None)
is no disagreement: ffprobe shows no pictures, mutagen no LIST/INFO.

Normalisations, each one a difference of presentation, not of content:
- text: trailing whitespace; several values of one ID3 frame read by
  velloro-tag joined by CR LF, by mutagen as a list, by ffprobe joined by
  ";"; of several Vorbis comment entries of one name velloro-tag reads the
  first;
- year: the leading four digits of a date (a Vorbis comment's DATE, else
  its YEAR);
- play time within 1 % or 1 ms, bit rate within 2 %.
mutagen's play time and bit rate of a WAVE in a block codec (ADPCM, MPEG or
Vorbis in WAVE) are no reading: it counts blocks as samples.
"""
import base64
import struct

import mutagen
import mutagen.asf
import mutagen.flac
import mutagen.id3
import mutagen.oggflac
import mutagen.oggopus
import mutagen.oggvorbis
import mutagen.wave

import dump as dumper

TEXT_FIELDS = ("title", "artist", "album", "albumArtist", "composer", "genre", "comment", "lyrics")
ID3_FRAMES = {"title": "TIT2", "artist": "TPE1", "album": "TALB", "albumArtist": "TPE2", "composer": "TCOM",
              "genre": "TCON"}
VORBIS_NAMES = {"title": "TITLE", "artist": "ARTIST", "album": "ALBUM", "albumArtist": "ALBUMARTIST",
                "composer": "COMPOSER", "genre": "GENRE", "comment": "COMMENT", "lyrics": "LYRICS"}
ASF_NAMES = {"title": "Title", "artist": "Author", "album": "WM/AlbumTitle", "albumArtist": "WM/AlbumArtist",
             "composer": "WM/Composer", "genre": "WM/Genre", "comment": "Description", "lyrics": "WM/Lyrics"}
INFO_NAMES = {"title": "INAM", "artist": "IART", "album": "IPRD", "comment": "ICMT", "genre": "IGNR"}
FFPROBE_NAMES = {"title": ("title",), "artist": ("artist",), "album": ("album",),
                 "albumArtist": ("album_artist", "albumartist", "album artist"), "composer": ("composer",),
                 "genre": ("genre",), "comment": ("comment",), "lyrics": ("lyrics",)}
PICTURE_TYPES = {3: "Cover", 4: "CoverBack", 5: "Leaflet", 6: "Media", 7: "LeadArtist", 8: "Artist",
                 9: "Conductor", 10: "Band", 11: "Composer", 12: "Lyrist", 13: "RecordLocation",
                 14: "DuringRecording", 15: "DuringPerformance", 16: "Movie", 18: "Illustration",
                 19: "BandLogo", 20: "Publisher"}


def picture_type(number):
    return PICTURE_TYPES.get(number, "Unknown")


def leading_number(text):
    """The number a reader shows for "3", "3/12", "2024-05-06": its leading digits."""
    if text is None:
        return None
    digits = ""
    for c in text.strip():
        if not c.isdigit():
            break
        digits += c
    return int(digits) if digits else 0


def track_pair(text):
    if text is None:
        return None, None
    number, _, count = text.partition("/")
    return leading_number(number), leading_number(count) if count else 0


# --- mutagen ---------------------------------------------------------------------

class Reading:
    """One reader's values: text fields as a list of values (None: the reader
    has no reading of the field), numbers as int (None: no reading)."""

    def __init__(self):
        self.text = {}
        self.year = None
        self.track = (None, None)
        self.pictures = None  # list of (type name, mime, size)
        self.play_ms = None
        self.bitrate = None  # kbit/s, or None when the reader's value is not the comparable one
        self.format_bitrate = None  # ffprobe: the whole file's
        self.stream_bitrate = None  # ffprobe: the audio stream's
        self.codec = None


def id3_reading(tags, r):
    for field, frame_id in ID3_FRAMES.items():
        frame = tags.get(frame_id) if tags is not None else None
        r.text[field] = [str(t) for t in frame.text] if frame is not None else []
    for field, kind in (("comment", "COMM"), ("lyrics", "USLT")):
        # The frame a player shows: the first without a description (one
        # with a description is a program's data, iTunNORM and the like).
        frames = tags.getall(kind) if tags is not None else []
        frames = [f for f in frames if not f.desc]
        if not frames:
            r.text[field] = []
        elif kind == "COMM":
            r.text[field] = list(frames[0].text)
        else:
            r.text[field] = [frames[0].text]
    date = tags.get("TDRC") if tags is not None else None
    r.year = leading_number(str(date.text[0])) if date is not None and date.text else 0
    track = tags.get("TRCK") if tags is not None else None
    r.track = track_pair(str(track.text[0])) if track is not None and track.text else (0, 0)
    r.pictures = [(picture_type(f.type), f.mime, len(f.data)) for f in tags.getall("APIC")] if tags else []


def vorbis_reading(tags, r, pictures):
    def values(name):
        return list(tags.get(name) or []) if tags is not None else []

    for field, name in VORBIS_NAMES.items():
        r.text[field] = values(name)
    # A "YEAR" entry is the year field too (velloro-tag writes both).
    date = values("DATE") or values("YEAR")
    r.year = leading_number(date[0]) if date else 0
    track = values("TRACKNUMBER")
    r.track = track_pair(track[0]) if track else (0, 0)
    total = values("TRACKTOTAL") or values("TOTALTRACKS")
    if total and r.track[1] == 0:
        r.track = (r.track[0], leading_number(total[0]))
    r.pictures = [(picture_type(p.type), p.mime, len(p.data)) for p in pictures]


def ogg_pictures(tags):
    pictures = []
    for value in (tags.get("METADATA_BLOCK_PICTURE") or []) if tags is not None else []:
        try:
            pictures.append(mutagen.flac.Picture(base64.b64decode(value)))
        except Exception:  # noqa: BLE001 - a broken picture entry is no picture
            pass
    return pictures


def asf_picture(raw):
    """A WM/Picture value: type byte, 32-bit size, MIME and description as
    zero-terminated UTF-16, then the data."""
    kind, size = raw[0], struct.unpack("<I", raw[1:5])[0]
    pos = 5
    texts = []
    for _ in range(2):
        end = pos
        while raw[end:end + 2] != b"\0\0":
            end += 2
        texts.append(raw[pos:end].decode("utf-16-le"))
        pos = end + 2
    return picture_type(kind), texts[0], size


def asf_reading(tags, r):
    def values(name):
        return [str(v) for v in tags.get(name, [])] if tags is not None else []

    for field, name in ASF_NAMES.items():
        r.text[field] = values(name)
    year = values("WM/Year")
    r.year = leading_number(year[0]) if year else 0
    track = values("WM/TrackNumber") or values("WM/Track")
    r.track = track_pair(track[0]) if track else (0, 0)
    r.pictures = [asf_picture(bytes(v.value)) for v in tags.get("WM/Picture", [])] if tags is not None else []


def mutagen_reading(path, info_entries):
    r = Reading()
    with open(path, "rb") as fh:
        head = fh.read(4)
    try:
        if head == b"OggS":
            f = mutagen.File(path, options=[mutagen.oggvorbis.OggVorbis, mutagen.oggopus.OggOpus,
                                            mutagen.oggflac.OggFLAC])
        else:
            f = mutagen.File(path)
    except Exception:  # noqa: BLE001 - mutagen rejects the file: no reading
        f = None
    if path.lower().endswith(".mp3"):
        try:
            id3_reading(mutagen.id3.ID3(path), r)
        except Exception:  # noqa: BLE001
            id3_reading(None, r)
    elif f is None:
        return r
    elif isinstance(f, mutagen.flac.FLAC):
        vorbis_reading(f.tags, r, f.pictures)
    elif isinstance(f, mutagen.asf.ASF):
        asf_reading(f.tags, r)
    elif isinstance(f, mutagen.wave.WAVE):
        # mutagen reads no LIST/INFO: the entries come from the test's own RIFF walker.
        for field, name in INFO_NAMES.items():
            r.text[field] = [info_entries[name]] if name in info_entries else []
        r.year = leading_number(info_entries.get("ICRD", "")) if "ICRD" in info_entries else 0
        track = info_entries.get("ITRK", info_entries.get("IPRT"))
        r.track = track_pair(track) if track else (0, 0)
    else:
        vorbis_reading(f.tags, r, ogg_pictures(f.tags))
        if isinstance(f, mutagen.oggflac.OggFLAC):
            r.pictures = None  # mutagen reads no PICTURE blocks of Ogg FLAC
    if f is not None and getattr(f.info, "length", None):
        r.play_ms = f.info.length * 1000
    if f is not None and getattr(f.info, "bitrate", None):
        r.bitrate = f.info.bitrate / 1000
    if isinstance(f, mutagen.wave.WAVE) and wave_format_tag(path) not in SAMPLE_PER_BLOCK_FORMATS:
        # mutagen takes every BlockAlign bytes of the data for one sample and
        # the bit rate for bits x rate x channels: true of PCM, float and
        # G.711, not of block codecs (ADPCM, MPEG in WAVE, Vorbis in WAVE).
        r.play_ms = r.bitrate = None
    return r


# WAVE formats whose BlockAlign bytes hold one sample of each channel: PCM,
# IEEE float, A-law, mu-law.
SAMPLE_PER_BLOCK_FORMATS = (1, 3, 6, 7)


def wave_format_tag(path):
    """The format tag of a WAVE's first "fmt " chunk (an extensible one's
    sub-format), or None."""
    with open(path, "rb") as fh:
        data = fh.read(1 << 16)
    for cid, payload in dumper.riff_chunks(data)[0]:
        if cid == b"fmt " and len(payload) >= 2:
            tag = struct.unpack("<H", payload[:2])[0]
            if tag == 0xFFFE and len(payload) >= 26:
                tag = struct.unpack("<H", payload[24:26])[0]
            return tag
    return None


# --- ffprobe -----------------------------------------------------------------------

def ffprobe_reading(probe):
    r = Reading()
    if not probe:
        return r
    tags = {}
    audio = next((s for s in probe.get("streams", []) if s.get("codec_type") == "audio"), None)
    if audio:
        tags.update({k.lower(): v for k, v in audio.get("tags", {}).items()})
    fmt = probe.get("format", {})
    tags.update({k.lower(): v for k, v in fmt.get("tags", {}).items()})
    for field, names in FFPROBE_NAMES.items():
        value = next((tags[n] for n in names if n in tags), None)
        if value is None and field == "lyrics":
            value = next((v for k, v in tags.items() if len(k) == 10 and k.startswith("lyrics-")), None)
        r.text[field] = [value] if value is not None else []
    date = tags.get("date") or tags.get("year")
    r.year = leading_number(date) if date else 0
    track = tags.get("track") or tags.get("tracknumber")
    r.track = track_pair(track) if track else (0, 0)
    total = tags.get("tracktotal") or tags.get("totaltracks")
    if total and r.track[1] == 0:
        r.track = (r.track[0], leading_number(total))
    if fmt.get("duration"):
        r.play_ms = float(fmt["duration"]) * 1000
    r.format_bitrate = int(fmt["bit_rate"]) / 1000 if fmt.get("bit_rate") else None
    r.stream_bitrate = int(audio["bit_rate"]) / 1000 if audio and audio.get("bit_rate") else None
    r.codec = audio.get("codec_name") if audio else None
    return r


# --- comparing ---------------------------------------------------------------------

def same_text(mine, values, separator):
    """Whether velloro-tag's text is the peer's reading: its values joined
    by CR LF (several values of one frame) or by the peer's separator, or
    its first value (the first entry of a name wins)."""
    mine = mine.rstrip()
    if not values:
        return mine == ""
    candidates = {"\r\n".join(values).rstrip(), values[0].rstrip(), separator.join(values).rstrip()}
    # ffprobe shows only the first of several values of one ID3v2.4 frame.
    if mine.split("\r\n")[0].rstrip() == values[0].rstrip() and separator == ";":
        return True
    if separator != "\r\n" and len(values) == 1:
        candidates.add(values[0].split(separator)[0].rstrip())
        candidates.add(values[0].replace(separator, "\r\n").rstrip())
    # A reader that shows a value's line breaks as LF alone.
    return mine in candidates or mine.replace("\r\n", "\n") in candidates


def close(a, b, share):
    if a is None or b is None:
        return True
    if b == 0:
        return a == 0
    return abs(a - b) <= share * abs(b)


def close_ms(mine, theirs):
    """Play times: within 1 %, or within the millisecond velloro-tag rounds
    to (a short sound of 30 ms is 1 % off by 0.3 ms)."""
    return close(mine, theirs, 0.01) or (theirs is not None and abs(mine - theirs) < 1)


def comparable_bitrate(shown, probe, mut):
    """ffprobe's bit rate that means what velloro-tag's does, or None.

    WAVE, Vorbis and a constant-bit-rate MP3: the stream's rate (the
    header's, the nominal one). A VBR MP3 and Opus: the average over the
    audio data, which ffprobe's format rate is not (it counts the whole file,
    pictures in the tag included); mutagen's Xing-based average is. FLAC: the
    audio data over the play time, again mutagen's and not ffprobe's."""
    editor = shown.get("editor", "")
    if editor == "TFLACEditor":
        return None, mut.bitrate
    if editor == "TVorbisEditor" and probe.codec != "vorbis":
        return None, mut.bitrate
    return probe.stream_bitrate, mut.bitrate


def gapless_trim(path):
    """Seconds of encoder delay and padding that the LAME extension of a
    Xing/Info header names: velloro-tag's play time leaves them out (the
    length of the sound that was encoded), mutagen and ffprobe count them."""
    with open(path, "rb") as fh:
        data = fh.read(1 << 20)
    start = dumper.id3v2_tag_size(data)
    pos = data.find(b"\xff", start)
    while pos >= 0 and not (pos + 4 <= len(data) and data[pos + 1] & 0xE0 == 0xE0):
        pos = data.find(b"\xff", pos + 1)
    if pos < 0:
        return 0.0
    version = (data[pos + 1] >> 3) & 3
    rates = {3: (44100, 48000, 32000), 2: (22050, 24000, 16000), 0: (11025, 12000, 8000)}
    index = (data[pos + 2] >> 2) & 3
    if version not in rates or index == 3:
        return 0.0
    frame = data[pos:pos + 200]
    at = max(frame.find(b"Xing"), frame.find(b"Info"))
    if at < 0:
        return 0.0
    flags = struct.unpack(">I", frame[at + 4:at + 8])[0]
    ext = at + 8 + 4 * bool(flags & 1) + 4 * bool(flags & 2) + 100 * bool(flags & 4) + 4 * bool(flags & 8)
    lame = data[pos + ext:pos + ext + 24]
    if len(lame) < 24:
        return 0.0
    delay = (lame[21] << 4) | (lame[22] >> 4)
    padding = ((lame[22] & 0x0F) << 8) | lame[23]
    return (delay + padding) / rates[version][index]


def compare_readings(shown, path, probe, info_entries):
    """(field, velloro, mutagen, ffprobe) for every disagreement."""
    mut = mutagen_reading(path, info_entries)
    ff = ffprobe_reading(probe)
    out = []
    supported = set(shown.get("supported", []))

    def differs(field, mine, m_ok, f_ok, m_value, f_value):
        if not (m_ok and f_ok):
            out.append((field, mine, m_value if not m_ok else "(agrees)", f_value if not f_ok else "(agrees)"))

    for field in TEXT_FIELDS:
        if field not in shown:
            continue
        mine = shown[field]
        m_values = mut.text.get(field)
        f_values = ff.text.get(field)
        m_ok = m_values is None or same_text(mine, m_values, "\r\n")
        f_ok = f_values is None or not probe or same_text(mine, f_values, ";")
        differs(field, mine, m_ok, f_ok, m_values, f_values)
    if "year" in shown:
        differs("year", shown["year"], mut.year is None or mut.year == shown["year"],
                not probe or ff.year == shown["year"], mut.year, ff.year)
    for i, field in enumerate(("trackNo", "trackCount")):
        if field in shown:
            m, f = mut.track[i], ff.track[i]
            differs(field, shown[field], m is None or m == shown[field], not probe or f is None or f == shown[field],
                    m, f)
    if "pictures" in shown and mut.pictures is not None:
        mine = [(p["type"], p["mime"], p["size"]) for p in shown["pictures"]]
        if mine != mut.pictures:
            out.append(("pictures", mine, mut.pictures, "(shows none)"))
    if shown.get("editor") == "TMP3Editor":
        trim = gapless_trim(path) * 1000
        mine = shown.get("playTime")
        for reading in (mut, ff):
            if trim and mine and reading.play_ms and not close(mine, reading.play_ms, 0.01):
                reading.play_ms -= trim
            # An average bit rate over the stream's full length (delay and
            # padding included), as the same bytes over the gapless length.
            for name in ("bitrate", "stream_bitrate"):
                rate = getattr(reading, name)
                if trim and mine and rate and not close(shown.get("bitrate"), rate, 0.02):
                    setattr(reading, name, rate * (mine + trim) / mine)
    if "PlayTime" in supported and "playTime" in shown:
        mine = shown["playTime"]
        differs("playTime", mine, close_ms(mine, mut.play_ms), close_ms(mine, ff.play_ms),
                None if mut.play_ms is None else round(mut.play_ms), None if ff.play_ms is None else round(ff.play_ms))
    if "Bitrate" in supported and "bitrate" in shown:
        mine = shown["bitrate"]
        f_rate, m_rate = comparable_bitrate(shown, ff, mut)
        # velloro-tag shows whole kbit/s: half of one is rounding, not a difference.
        differs("bitrate", mine, close(mine, m_rate, 0.02) or abs(mine - m_rate) <= 0.5,
                close(mine, f_rate, 0.02) or abs(mine - f_rate) <= 0.5,
                None if m_rate is None else round(m_rate, 1), None if f_rate is None else round(f_rate, 1))
    return out


def info_entries_of(path):
    with open(path, "rb") as fh:
        data = fh.read()
    entries = {}
    if data[:4] in (b"RIFF", b"RF64"):
        for cid, payload in dumper.riff_chunks(data)[0]:
            if cid == b"LIST" and payload[:4] == b"INFO":
                for sid, raw in dumper.riff_info_entries(payload):
                    entries.setdefault(sid.decode("latin-1") if isinstance(sid, bytes) else sid,
                                       dumper.info_text(raw))
    return entries
