"""More files for the survival and reading tests, one table row each: the
ID3v2 versions and text encodings, unsynchronisation, extended headers, the
MPEG versions and VBR headers lame writes, appended tags; FLAC block orders
and many pictures; Vorbis and Opus from several encoders with pictures;
WAVE from ffmpeg and sox in several sample formats, extensible and RF64,
odd-length INFO values; WMA attributes of every type mutagen and ffmpeg
write. And layouts that old writers leave, patched by hand into files that
today's tools write: Ogg header pages that carry audio packets or split the
headers differently, a RIFF size that leaves a trailing INFO list out, ADPCM
WAVE, MPEG-2.5 with CRC, ffmpeg's CBR MP3.

  make_variant_files(m, out) -> list of (name, path, step), m the Material
  of make_files.
"""
import os
import struct

import mutagen.apev2
import mutagen.asf
import mutagen.flac
import mutagen.id3 as id3
import mutagen.oggopus
import mutagen.oggvorbis

from dump import ogg_crc
from make_files import copy, ffmpeg, picture_block, run, synchsafe_bytes, id3_size


def text_frames(encoding, tag):
    """The fields the reading test compares, every one in the given encoding."""
    return [id3.TIT2(encoding=encoding, text=["Titel %s äöü" % tag]),
            id3.TPE1(encoding=encoding, text=["Künstler %s" % tag]),
            id3.TALB(encoding=encoding, text=["Album %s" % tag]),
            id3.TPE2(encoding=encoding, text=["Albumkünstler %s" % tag]),
            id3.TCOM(encoding=encoding, text=["Komponist %s" % tag]),
            id3.TCON(encoding=encoding, text=["Jazz"]),
            id3.TRCK(encoding=encoding, text=["4/9"]),
            id3.TDRC(encoding=encoding, text=["2019"]),
            id3.COMM(encoding=encoding, lang="deu", desc="", text=["Kommentar %s" % tag]),
            id3.USLT(encoding=encoding, lang="deu", desc="", text="Zeile eins %s\nZeile zwei" % tag)]


def save_id3(source, path, frames, version, v1=0):
    copy(source, path)
    tags = id3.ID3()
    for frame in frames:
        tags.add(frame)
    kwargs = {"v2_version": version, "v1": v1}
    if version == 3:
        tags.update_to_v23()
        kwargs["v23_sep"] = "/"
    tags.save(path, **kwargs)


def rewrite_tag(path, change):
    """change(header, body) -> (header, body) for the ID3v2 tag at the start."""
    with open(path, "rb") as f:
        data = f.read()
    size = id3_size(data)
    header, body = change(bytearray(data[:10]), data[10:size])
    header[6:10] = synchsafe_bytes(len(body))
    with open(path, "wb") as f:
        f.write(bytes(header) + body + data[size:])


def unsynchronise(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] & 0xE0 == 0xE0 or data[i + 1] == 0):
            out.append(0)
    return bytes(out)


def v23_frames(body):
    """(id, flags, payload) of a 2.3 or 2.4 tag body up to the padding."""
    pos = 0
    while pos + 10 <= len(body) and body[pos:pos + 1] not in (b"\0",):
        yield body[pos:pos + 4], body[pos + 8:pos + 10], pos
        pos += 10 + struct.unpack(">I", body[pos + 4:pos + 8])[0]


def v24_unsync(header, body):
    """2.4: every frame unsynchronised on its own, flag in the frame header
    and in the tag header."""
    out = b""
    pos = 0
    while pos + 10 <= len(body) and body[pos] != 0:
        size = (body[pos + 4] << 21) | (body[pos + 5] << 14) | (body[pos + 6] << 7) | body[pos + 7]
        payload = unsynchronise(body[pos + 10:pos + 10 + size])
        flags = bytes((body[pos + 8], body[pos + 9] | 0x02))
        out += body[pos:pos + 4] + synchsafe_bytes(len(payload)) + flags + payload
        pos += 10 + size
    header[5] |= 0x80
    return header, out + b"\0" * 64


def v23_unsync(header, body):
    header[5] |= 0x80
    return header, unsynchronise(body)


def v23_extended(crc):
    def change(header, body):
        header[5] |= 0x40
        padding = len(body) - len(body.rstrip(b"\0"))
        if crc:
            import zlib
            frames = body[:len(body) - padding]
            ext = struct.pack(">IHI", 10, 0x8000, padding) + struct.pack(">I", zlib.crc32(frames))
        else:
            ext = struct.pack(">IHI", 6, 0, padding)
        return header, ext + body
    return change


def v24_extended(header, body):
    # Size 6 (synchsafe), one flag byte, flags: tag is an update.
    header[5] |= 0x40
    return header, synchsafe_bytes(6) + b"\x01\x40" + body


def v22_tag(m):
    """An ID3v2.2 tag (3-character IDs, 24-bit sizes, PIC with a 3-letter
    image format) as old iTunes versions wrote it."""
    def frame(fid, payload):
        return fid + struct.pack(">I", len(payload))[1:] + payload

    def text(s):
        return b"\x01" + s.encode("utf-16")
    body = b"".join([
        frame(b"TT2", text("Titel zwei-zwei")), frame(b"TP1", b"\x00" + "Künstler".encode("latin-1")),
        frame(b"TAL", text("Album 2.2")), frame(b"TP2", text("Band 2.2")), frame(b"TCM", text("Komponist 2.2")),
        frame(b"TCO", b"\x00(8)Jazz"), frame(b"TYE", b"\x001998"), frame(b"TRK", b"\x002/5"),
        frame(b"COM", b"\x00eng\x00Kommentar 2.2"), frame(b"ULT", b"\x00eng\x00Lyrics 2.2"),
        frame(b"PIC", b"\x00JPG\x03\x00" + m.read(m.front_jpg))]) + b"\0" * 128
    return b"ID3\x02\x00\x00" + synchsafe_bytes(len(body)) + body


def make_variant_files(m, out):
    files = []
    mp3 = {}

    def add(name, step, builder):
        path = os.path.join(out, name)
        builder(path)
        files.append((name, path, step))

    def encoded(key, *args):
        """An untagged MP3 made once by lame with these options."""
        if key not in mp3:
            mp3[key] = os.path.join(m.folder, "lame-%s.mp3" % key)
            run("lame", "--quiet", "--noreplaygain", *args, m.wav, mp3[key])
        return mp3[key]

    cbr = lambda: encoded("cbr128", "-b", "128")  # noqa: E731
    front = m.read(m.front_jpg)
    pictures = [id3.APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=front)]

    # --- ID3v2 versions and text encodings -------------------------------------------
    for version, encodings in ((3, (0, 1)), (4, (0, 1, 2, 3))):
        for enc in encodings:
            add("mp3-v2%d-enc%d.mp3" % (version, enc),
                "lame CBR 128, then mutagen ID3v2.%d, every text frame in encoding %d" % (version, enc),
                lambda p, v=version, e=enc: save_id3(cbr(), p, text_frames(e, "enc%d" % e) + pictures, v))
    add("mp3-v22-itunes.mp3", "lame CBR 128 behind a hand-made ID3v2.2 tag (UTF-16 and Latin-1, TYE, PIC JPG)",
        lambda p: open(p, "wb").write(v22_tag(m) + m.read(cbr())))
    add("mp3-v24-multi-values.mp3",
        "mutagen ID3v2.4 with two values (zero-separated) in TPE1, TCON, TCOM",
        lambda p: save_id3(cbr(), p, [id3.TIT2(encoding=3, text=["Mehrfach"]),
                                      id3.TPE1(encoding=3, text=["Erste", "Zweite"]),
                                      id3.TCON(encoding=1, text=["Rock", "Pop"]),
                                      id3.TCOM(encoding=0, text=["A", "B", "C"])], 4))
    add("mp3-v23-multi-values.mp3", "mutagen ID3v2.3 with two artists joined by \"/\" (its 2.3 separator)",
        lambda p: save_id3(cbr(), p, [id3.TIT2(encoding=1, text=["Mehrfach 2.3"]),
                                      id3.TPE1(encoding=1, text=["Erste", "Zweite"])], 3))
    add("mp3-v24-trailing-spaces.mp3", "mutagen ID3v2.4, values with trailing spaces and a trailing line break",
        lambda p: save_id3(cbr(), p, [id3.TIT2(encoding=3, text=["Titel mit Leerzeichen   "]),
                                      id3.TPE1(encoding=1, text=["Künstler\r\n"]),
                                      id3.COMM(encoding=3, lang="eng", desc="", text=["Kommentar "])], 4))
    add("mp3-v24-genre-number.mp3", "mutagen ID3v2.4 with TCON \"(13)\" and TRCK \"07\", TDRC with a full date",
        lambda p: save_id3(cbr(), p, [id3.TIT2(encoding=3, text=["Nummern"]), id3.TCON(encoding=0, text=["(13)"]),
                                      id3.TRCK(encoding=0, text=["07"]),
                                      id3.TDRC(encoding=0, text=["2001-09-11T10:00"])], 4))
    add("mp3-v24-described-comment-first.mp3",
        "mutagen ID3v2.4: a COMM with a description and language \"XXX\" before the plain one",
        lambda p: save_id3(cbr(), p, [id3.TIT2(encoding=3, text=["Kommentare"]),
                                      id3.COMM(encoding=3, lang="XXX", desc="ID3v1 Comment", text=["v1-Kommentar"]),
                                      id3.COMM(encoding=3, lang="eng", desc="", text=["Eigentlicher Kommentar"])], 4))
    add("mp3-v24-pictures-every-type.mp3", "mutagen ID3v2.4 with APIC of types 0, 1, 2, 3, 4, 8, 17, 18, 20",
        lambda p: save_id3(cbr(), p, [id3.TIT2(encoding=3, text=["Bilder"])] + [
            id3.APIC(encoding=3, mime="image/png" if t % 2 else "image/jpeg", type=t, desc="Bild %d" % t,
                     data=m.read(m.back_png) if t % 2 else front) for t in (0, 1, 2, 3, 4, 8, 17, 18, 20)], 4))

    # --- unsynchronisation and extended headers --------------------------------------
    def tagged(version):
        def build(p):
            save_id3(cbr(), p, text_frames(1 if version == 3 else 3, "v2%d" % version) + pictures, version)
        return build

    def then(build, change):
        def both(p):
            build(p)
            rewrite_tag(p, change)
        return both

    add("mp3-v23-unsync.mp3", "mutagen ID3v2.3 with a JPEG APIC, then the whole tag unsynchronised (header flag)",
        then(tagged(3), v23_unsync))
    add("mp3-v24-unsync.mp3", "mutagen ID3v2.4 with a JPEG APIC, then every frame unsynchronised (frame flags)",
        then(tagged(4), v24_unsync))
    add("mp3-v23-extended-header.mp3", "mutagen ID3v2.3, then a 6-byte extended header with the padding size",
        then(tagged(3), v23_extended(False)))
    add("mp3-v23-extended-header-crc.mp3", "mutagen ID3v2.3, then a 10-byte extended header with CRC-32",
        then(tagged(3), v23_extended(True)))
    add("mp3-v24-extended-header.mp3", "mutagen ID3v2.4, then an extended header (tag-is-update flag)",
        then(tagged(4), v24_extended))

    # --- MPEG versions, VBR headers, free format, appended tags ---------------------
    streams = (
        ("cbr320", ("-b", "320"), "lame CBR 320 (Info header)"),
        ("vbr-v2", ("-V", "2"), "lame VBR -V 2 (Xing header)"),
        ("vbr-v6", ("-V", "6"), "lame VBR -V 6 (Xing header)"),
        ("vbr-noxing", ("-V", "4", "-t"), "lame VBR -V 4 -t (no Xing header)"),
        ("abr96", ("--abr", "96"), "lame ABR 96 (Xing header)"),
        ("mono64", ("-m", "m", "-b", "64"), "lame mono CBR 64"),
        ("mpeg2-16k", ("--resample", "16", "-b", "32"), "lame --resample 16 CBR 32 (MPEG-2)"),
        ("mpeg2-22k-vbr", ("--resample", "22.05", "-V", "5"), "lame --resample 22.05 VBR (MPEG-2, Xing)"),
        ("mpeg25-8k", ("--resample", "8", "-b", "16"), "lame --resample 8 CBR 16 (MPEG-2.5)"),
        ("mpeg25-11k-vbr", ("--resample", "11.025", "-V", "7"), "lame --resample 11.025 VBR (MPEG-2.5, Xing)"),
        ("freeformat", ("--freeformat", "-b", "200"), "lame --freeformat -b 200 (free-format bit rate)"),
    )
    for key, options, step in streams:
        add("mp3-%s.mp3" % key, step + ", then mutagen ID3v2.4 with a picture",
            lambda p, k=key, o=options: save_id3(encoded(k, *o), p, text_frames(3, k) + pictures, 4))
    add("mp3-ffmpeg-noxing.mp3", "ffmpeg libmp3lame -write_xing 0 with -metadata",
        lambda p: ffmpeg("-i", m.wav, "-c:a", "libmp3lame", "-b:a", "96k", "-write_xing", "0", "-fflags", "+bitexact",
                         "-metadata", "title=ohne Xing", "-metadata", "artist=ffmpeg", "-metadata", "track=1/2", p))
    add("mp3-ffmpeg-vbr.mp3", "ffmpeg libmp3lame -q:a 4 (VBR, Xing) with -metadata",
        lambda p: ffmpeg("-i", m.wav, "-c:a", "libmp3lame", "-q:a", "4", "-fflags", "+bitexact",
                         "-metadata", "title=ffmpeg VBR", "-metadata", "date=2020", p))
    add("mp3-lame-id3v1-only.mp3", "lame --id3v1-only (no ID3v2 tag; the play time leaves out the trailer)",
        lambda p: run("lame", "--quiet", "-b", "128", "--id3v1-only", "--tt", "Nur v1", "--ta", "v1 Artist",
                      "--ty", "1999", "--tn", "3", m.wav, p))
    add("mp3-lame-v2-padding.mp3", "lame --add-id3v2 --pad-id3v2-size 2000, VBR",
        lambda p: run("lame", "--quiet", "-V", "3", "--add-id3v2", "--pad-id3v2-size", "2000", "--tt", "Gepolstert",
                      "--ta", "lame", "--tn", "2/3", "--ty", "2005", "--tg", "Rock", m.wav, p))

    def ape_v1(path):
        save_id3(cbr(), path, text_frames(3, "ape"), 4)
        ape = mutagen.apev2.APEv2()
        ape["Title"] = "APE Titel"
        ape["Artist"] = "APE Künstler"
        ape.save(path)
        tags = id3.ID3(path)
        tags.save(path, v1=2, v2_version=4)

    add("mp3-ape-id3v1-trailer.mp3", "mutagen ID3v2.4, APEv2 and ID3v1 at the end", ape_v1)

    def lyrics3(path):
        save_id3(cbr(), path, text_frames(3, "lyrics3"), 4, v1=2)
        with open(path, "rb") as f:
            data = f.read()
        field = b"LYR" + b"%05d" % 11 + b"Lyrics3 hi!" + b"IND00002" + b"10"
        block = b"LYRICSBEGIN" + field + b"%06d" % (11 + len(field)) + b"LYRICS200"
        with open(path, "wb") as f:
            f.write(data[:-128] + block + data[-128:])

    add("mp3-lyrics3-id3v1.mp3", "mutagen ID3v2.4 and ID3v1, then a Lyrics3v2 block before the ID3v1 trailer",
        lyrics3)

    # --- FLAC --------------------------------------------------------------------------
    def flac_tags(f, tag):
        f["TITLE"] = "FLAC %s" % tag
        f["ARTIST"] = "Künstler %s" % tag
        f["ALBUM"] = "Album %s" % tag
        f["ALBUMARTIST"] = "AA %s" % tag
        f["COMPOSER"] = "Komponist %s" % tag
        f["GENRE"] = "Klassik"
        f["DATE"] = "2018"
        f["TRACKNUMBER"] = "5"
        f["TRACKTOTAL"] = "8"
        f["COMMENT"] = "Kommentar %s" % tag
        f["LYRICS"] = "Zeile 1\nZeile 2"

    def flac_picture(kind, path_, mime, desc=""):
        pic = mutagen.flac.Picture()
        pic.type, pic.mime, pic.desc = kind, mime, desc
        pic.width, pic.height, pic.depth = 64, 64, 24
        pic.data = m.read(path_)
        return pic

    def flac_ordered(order, npics, options=()):
        def build(path):
            run("flac", "-s", "-f", "--padding=1024", "--seekpoint=4x", *options, "-o", path, m.wav)
            f = mutagen.flac.FLAC(path)
            flac_tags(f, "order %s" % "-".join(map(str, order)))
            for i in range(npics):
                f.add_picture(flac_picture((3, 4, 8, 18, 0, 17)[i % 6], (m.front_jpg, m.back_png)[i % 2],
                                           ("image/jpeg", "image/png")[i % 2], "Bild %d" % i))
            f.save()
            f = mutagen.flac.FLAC(path)
            rank = {code: order.index(code) if code in order else len(order) for code in range(8)}
            f.metadata_blocks[1:] = sorted(f.metadata_blocks[1:], key=lambda b: rank.get(b.code, len(order)))
            f.save(padding=lambda info: 512)
        return build

    # block codes: 1 padding, 2 application, 3 seektable, 4 comment, 5 cuesheet, 6 picture
    for name, order, npics, options, step in (
            ("pictures-first", (6, 4, 3), 2, (), "PICTURE blocks before the comment, SEEKTABLE last"),
            ("comment-last", (3, 6, 4), 1, (), "SEEKTABLE, PICTURE, then the comment"),
            ("six-pictures", (4, 6, 3), 6, (), "six pictures of types 3, 4, 8, 18, 0, 17"),
            ("no-pictures", (4, 3), 0, (), "comment only"),
            ("mono-24bit", (4, 6, 3), 1, ("--channels=1",), "24-bit is not asked: the source as it is"),
            ("best", (4, 6), 1, ("-8",), "flac -8")):
        add("flac-%s.flac" % name, "flac, then mutagen tags and pictures, blocks reordered: " + step,
            flac_ordered(order, npics, options) if name != "mono-24bit" else flac_mono24(m, flac_ordered(order, 1)))
    add("flac-ffmpeg.flac", "ffmpeg flac encoder with -metadata and an attached JPEG cover",
        lambda p: ffmpeg("-i", m.wav, "-i", m.front_jpg, "-map", "0:a", "-map", "1:v", "-c:a", "flac", "-c:v", "copy",
                         "-disposition:v", "attached_pic", "-fflags", "+bitexact", "-metadata", "title=ffmpeg FLAC",
                         "-metadata", "artist=ffmpeg", "-metadata", "album_artist=ffmpeg AA",
                         "-metadata", "date=2021-03-04", "-metadata", "track=2/7", "-metadata", "genre=Pop", p))
    add("flac-metaflac-many-pictures.flac", "flac, then metaflac --import-picture-from five times (types 3,4,5,6,8)",
        lambda p: (run("flac", "-s", "-f", "-T", "TITLE=viele Bilder", "-o", p, m.wav),
                   run("metaflac", *["--import-picture-from=%d|%s|Bild %d||%s" % (t, mime, t, src) for t, mime, src in
                                     ((3, "image/jpeg", m.front_jpg), (4, "image/png", m.back_png),
                                      (5, "image/png", m.big_png), (6, "image/jpeg", m.artist_jpg),
                                      (8, "image/jpeg", m.front_jpg))], p)))

    # --- Ogg Vorbis and Opus -----------------------------------------------------------
    def vorbis_with(options, serial, npics, opus=False):
        def build(path):
            if opus:
                run("opusenc", "--quiet", "--serial", serial, *options, m.wav, path)
                f = mutagen.oggopus.OggOpus(path)
            else:
                run("oggenc", "-Q", "--serial", serial, *options, "-o", path, m.wav)
                f = mutagen.oggvorbis.OggVorbis(path)
            flac_tags(f, "ogg %s" % serial)
            f["metadata_block_picture"] = [
                picture_block(m, (m.front_jpg, m.back_png, m.big_png)[i % 3], (3, 4, 6)[i % 3],
                              ("image/jpeg", "image/png", "image/png")[i % 3], "B%d" % i) for i in range(npics)]
            f.save()
        return build

    for name, options, npics, opus, step in (
            ("ogg-q0.ogg", ("-q", "0"), 1, False, "oggenc -q 0"),
            ("ogg-q8.ogg", ("-q", "8"), 0, False, "oggenc -q 8"),
            ("ogg-managed-96.ogg", ("-b", "96", "--managed"), 2, False, "oggenc -b 96 --managed"),
            ("ogg-mono-22k.ogg", ("--downmix", "--resample", "22050", "-q", "2"), 1, False,
             "oggenc --downmix --resample 22050"),
            ("ogg-three-pictures.ogg", ("-q", "3"), 3, False, "oggenc -q 3, three pictures"),
            ("opus-32k.opus", ("--bitrate", "32"), 1, True, "opusenc --bitrate 32"),
            ("opus-128k-cvbr.opus", ("--bitrate", "128", "--cvbr"), 2, True, "opusenc --bitrate 128 --cvbr"),
            ("opus-hard-cbr.opus", ("--bitrate", "64", "--hard-cbr"), 0, True, "opusenc --hard-cbr 64"),
            ("opus-three-pictures.opus", ("--bitrate", "96"), 3, True, "opusenc 96, three pictures"),
            ("opus-downmix-mono.opus", ("--downmix-mono", "--bitrate", "24"), 1, True, "opusenc --downmix-mono")):
        add(name, step + ", then mutagen: every field and METADATA_BLOCK_PICTURE entries",
            vorbis_with(options, str(5000 + len(files)), npics, opus))
    ffmeta = ["-metadata", "title=ffmpeg Ogg", "-metadata", "artist=ffmpeg Künstler", "-metadata", "album=ffmpeg",
              "-metadata", "date=2022", "-metadata", "track=3/4", "-metadata", "comment=ffmpeg Kommentar"]
    add("ogg-ffmpeg-libvorbis.ogg", "ffmpeg libvorbis -q:a 4 with -metadata",
        lambda p: ffmpeg("-i", m.wav, "-c:a", "libvorbis", "-q:a", "4", "-fflags", "+bitexact", *ffmeta, p))
    add("opus-ffmpeg-libopus.opus", "ffmpeg libopus 64k with -metadata",
        lambda p: ffmpeg("-i", m.wav, "-c:a", "libopus", "-b:a", "64k", "-fflags", "+bitexact", *ffmeta, p))

    # --- WAVE ---------------------------------------------------------------------------
    info = ["-metadata", "title=WAVE Titel", "-metadata", "artist=WAVE Künstler", "-metadata", "album=WAVE Album",
            "-metadata", "genre=Ambient", "-metadata", "date=2015", "-metadata", "comment=WAVE Kommentar"]
    for name, options, step in (
            ("pcm-u8-mono", ("-c:a", "pcm_u8", "-ac", "1"), "pcm_u8 mono"),
            ("pcm-s24", ("-c:a", "pcm_s24le",), "pcm_s24le"),
            ("pcm-s32", ("-c:a", "pcm_s32le",), "pcm_s32le"),
            ("float", ("-c:a", "pcm_f32le",), "pcm_f32le (float, fact chunk)"),
            ("alaw-8k", ("-c:a", "pcm_alaw", "-ar", "8000", "-ac", "1"), "A-law 8 kHz mono (fact chunk)"),
            ("six-channels", ("-c:a", "pcm_s16le", "-ac", "6"), "6 channels (WAVE_FORMAT_EXTENSIBLE)"),
            ("rf64", ("-c:a", "pcm_s16le", "-rf64", "always"), "-rf64 always (RF64 with ds64)"),
            ("48k", ("-c:a", "pcm_s16le", "-ar", "48000"), "48 kHz")):
        add("wav-ffmpeg-%s.wav" % name, "ffmpeg %s with -metadata (LIST/INFO)" % step,
            lambda p, o=options: ffmpeg("-i", m.wav, *o, "-fflags", "+bitexact", *info, p))
    for name, options, step in (
            ("24bit", ("-b", "24"), "-b 24 (WAVE_FORMAT_EXTENSIBLE)"),
            ("mono-8bit", ("-c", "1", "-b", "8"), "-c 1 -b 8"),
            ("float", ("-e", "floating-point", "-b", "32"), "-e floating-point"),
            ("22k", ("-r", "22050"), "-r 22050")):
        add("wav-sox-%s.wav" % name, "sox %s with --comment" % step,
            lambda p, o=options: run("sox", m.wav, "--comment", "sox Kommentar", *o, p))
    add("wav-odd-info-values.wav", "ffmpeg WAVE, then a LIST/INFO of odd-length values with pad bytes",
        lambda p: odd_info(m, p))

    # --- WMA ----------------------------------------------------------------------------
    for name, codec, step in (("wma-ffmpeg-wmav1.wma", "wmav1", "ffmpeg wmav1 64k"),
                              ("wma-ffmpeg-wmav2-128.wma", "wmav2", "ffmpeg wmav2 128k")):
        add(name, step + " with -metadata (strings)",
            lambda p, c=codec: ffmpeg("-i", m.wav, "-c:a", c, "-b:a", "64k" if c == "wmav1" else "128k",
                                      "-fflags", "+bitexact", *ffmeta, "-metadata", "album_artist=WMA AA",
                                      "-metadata", "genre=Chanson", p))
    # --- layouts old writers leave -----------------------------------------------------
    def vorbis(path, *options):
        run("oggenc", "-Q", "--serial", "4242", "-q", "3", *options, "-o", path, m.wav)

    def patched(build, change):
        def both(path):
            build(path)
            with open(path, "rb") as f:
                pages = ogg_split(f.read())
            with open(path, "wb") as f:
                f.write(ogg_join(change(pages)))
        return both

    add("ogg-audio-on-last-header-page.ogg",
        "oggenc, then the first audio page's packets moved onto the page that ends the setup header "
        "(its granule position with them), as libVorbis beta encoders paged their streams",
        patched(vorbis, lambda pages: audio_on_header_page(pages, 3, continued=False)))
    add("ogg-audio-on-last-header-page-continued.ogg",
        "oggenc, then the first audio page's packets and the start of the next one moved onto the page that "
        "ends the setup header: it ends in a packet that goes on (lacing 255)",
        patched(vorbis, lambda pages: audio_on_header_page(pages, 3, continued=True)))
    add("opus-audio-on-tags-page.opus",
        "opusenc, then the first audio page's packets moved onto the OpusTags page (its granule position with them)",
        patched(lambda p: run("opusenc", "--quiet", "--serial", "4343", "--title", "Opus Titel", m.wav, p),
                lambda pages: audio_on_header_page(pages, 2, continued=False)))
    add("ogg-flac-audio-on-last-metadata-page.flac",
        "flac --ogg, then the first audio page's frames moved onto the last metadata page (the padding's)",
        patched(lambda p: run("flac", "-s", "-f", "--ogg", "--serial-number=4444", "-T", "TITLE=Ogg FLAC",
                              "-o", p, m.wav),
                lambda pages: audio_on_header_page(pages, ogg_flac_headers(pages), continued=False)))
    add("ogg-comment-and-setup-on-own-pages.ogg",
        "oggenc, then the comment and the setup header each on a page of its own",
        patched(vorbis, lambda pages: repage_headers(pages, 3, lambda packets: [[packets[1]], [packets[2]]])))
    add("ogg-comment-over-pages-setup-mid-page.ogg",
        "oggenc with a 12 KB comment, then the comment and setup headers paged 3825 bytes a page: the comment "
        "spans four pages and the setup starts in the middle of the last of them",
        patched(lambda p: vorbis(p, "-c", "LYRICS=" + "Zeile einer langen Strophe. " * 430),
                lambda pages: repage_headers(pages, 3, None)))
    add("wav-trailing-info-outside-riff.wav",
        "ffmpeg WAVE, then a LIST/INFO after data that the RIFF size leaves out, as Cool Edit wrote it",
        lambda p: trailing_info_outside_riff(m, p))
    for name, codec, step in (("ms-adpcm", "adpcm_ms", "MS ADPCM"), ("ima-adpcm", "adpcm_ima_wav", "IMA ADPCM")):
        add("wav-ffmpeg-%s.wav" % name, "ffmpeg -c:a %s (%s with a fact chunk) and -metadata" % (codec, step),
            lambda p, c=codec: ffmpeg("-i", m.wav, "-c:a", c, "-fflags", "+bitexact",
                                      "-metadata", "title=ADPCM Titel", "-metadata", "artist=ADPCM", p))
    add("mp3-mpeg25-crc-untagged.mp3", "lame --resample 11.025 -p (MPEG-2.5 with CRC, frames start FF E2), no tag",
        lambda p: run("lame", "--quiet", "--noreplaygain", "--resample", "11.025", "-p", m.wav, p))
    for rate in (32, 64, 128):
        add("mp3-ffmpeg-cbr%d.mp3" % rate, "ffmpeg libmp3lame -b:a %dk (CBR, ffmpeg's Info header)" % rate,
            lambda p, r=rate: ffmpeg("-i", m.wav, "-c:a", "libmp3lame", "-b:a", "%dk" % r, "-fflags", "+bitexact",
                                     "-metadata", "title=CBR %d" % r, p))

    add("wma-mutagen-attribute-types.wma",
        "ffmpeg wmav2, then mutagen ASF: WM/TrackNumber DWORD, WM/Year string, QWORD, WORD, BOOL, GUID, bytes, "
        "two WM/Picture", lambda p: wma_types(m, p))
    return files


# --- Ogg pages, patched ------------------------------------------------------------------

class Page:
    """One Ogg page: header fields, lacing values and body."""

    def __init__(self, flags, granule, serial, seq, lacing, body):
        self.flags, self.granule, self.serial, self.seq = flags, granule, serial, seq
        self.lacing, self.body = list(lacing), bytes(body)


def ogg_split(data):
    pages = []
    pos = 0
    while pos + 27 <= len(data):
        assert data[pos:pos + 4] == b"OggS"
        nseg = data[pos + 26]
        lacing = data[pos + 27:pos + 27 + nseg]
        start = pos + 27 + nseg
        granule, serial, seq = struct.unpack("<qII", data[pos + 6:pos + 22])
        pages.append(Page(data[pos + 5], granule, serial, seq, lacing, data[start:start + sum(lacing)]))
        pos = start + sum(lacing)
    assert pos == len(data)
    return pages


def ogg_join(pages):
    """The pages numbered anew from 0 (one stream), each with its checksum."""
    out = b""
    for seq, page in enumerate(pages):
        assert len(page.lacing) <= 255
        header = b"OggS\0" + bytes((page.flags,)) + struct.pack("<qIII", page.granule, page.serial, seq, 0)
        raw = header + bytes((len(page.lacing),)) + bytes(page.lacing) + page.body
        out += raw[:22] + struct.pack("<I", ogg_crc(raw)) + raw[26:]
    return out


def ogg_packets(pages, count):
    """The first count packets and the index of the page that ends the last one."""
    packets, partial = [], b""
    for index, page in enumerate(pages):
        pos = 0
        for lace in page.lacing:
            partial += page.body[pos:pos + lace]
            pos += lace
            if lace < 255:
                packets.append(partial)
                partial = b""
                if len(packets) == count:
                    assert pos == len(page.body), "the last header packet does not end its page"
                    return packets, index
    raise AssertionError("fewer than %d packets" % count)


def ogg_flac_headers(pages):
    """An Ogg FLAC stream's header packets: the mapping header and the
    metadata packets it counts."""
    first = ogg_packets(pages, 1)[0][0]
    return 1 + struct.unpack(">H", first[7:9])[0]


def audio_on_header_page(pages, headers, continued):
    """The page that ends the last header packet takes the next page's
    packets and its granule position; with continued, also the leading
    255-byte segments of the page after that, so that it ends in a packet
    that goes on there."""
    _, last = ogg_packets(pages, headers)
    merged, following = pages[last], pages[last + 1]
    assert following.flags & 1 == 0 and following.lacing[-1] < 255
    merged.lacing += following.lacing
    merged.body += following.body
    merged.granule = following.granule
    del pages[last + 1]
    if continued:
        after = pages[last + 1]
        take = 0
        while after.lacing[take] == 255:
            take += 1
        assert take and after.flags & 1 == 0
        merged.lacing += after.lacing[:take]
        merged.body += after.body[:255 * take]
        after.lacing, after.body = after.lacing[take:], after.body[255 * take:]
        after.flags |= 1
    assert len(merged.lacing) <= 255
    return pages


def repage_headers(pages, headers, group):
    """The header pages after the first made anew, granule position 0:
    group(packets) gives the pages' packets (each packet ending its page),
    or with group None the packets run on from page to page, 15 segments a
    page, so that a packet ends in the middle of a page."""
    packets, last = ogg_packets(pages, headers)
    template = pages[1]
    new = []
    if group is not None:
        for on_page in group(packets):
            lacing, body = [], b""
            for packet in on_page:
                lacing += [255] * (len(packet) // 255) + [len(packet) % 255]
                body += packet
            new.append(Page(0, 0, template.serial, 0, lacing, body))
    else:
        segments = []
        for packet in packets[1:]:
            lengths = [255] * (len(packet) // 255) + [len(packet) % 255]
            pos = 0
            for n in lengths:
                segments.append((n, packet[pos:pos + n]))
                pos += n
        going_on = False
        for start in range(0, len(segments), 15):
            chunk = segments[start:start + 15]
            new.append(Page(1 if going_on else 0, 0, template.serial, 0, [n for n, _ in chunk],
                            b"".join(d for _, d in chunk)))
            going_on = chunk[-1][0] == 255
    return pages[:1] + new + pages[last + 1:]


def trailing_info_outside_riff(m, path):
    ffmpeg("-i", m.wav, "-c:a", "pcm_s16le", "-fflags", "+bitexact", path)
    entries = b""
    for sid, text in ((b"INAM", "Cool Edit Titel"), (b"IART", "Cool Edit"), (b"ICRD", "1998-07-14"),
                      (b"ISFT", "Cool Edit 96")):
        raw = text.encode("cp1252") + b"\x00"
        entries += sid + struct.pack("<I", len(raw)) + raw + (b"\x00" if len(raw) & 1 else b"")
    with open(path, "rb") as f:
        data = f.read()
    assert struct.unpack("<I", data[4:8])[0] + 8 == len(data)
    with open(path, "wb") as f:
        f.write(data + b"LIST" + struct.pack("<I", 4 + len(entries)) + b"INFO" + entries)


def flac_mono24(m, build):
    def mono(path):
        source = os.path.join(m.folder, "mono24.wav")
        if not os.path.exists(source):
            run("sox", m.wav, "-b", "24", "-c", "1", "-r", "48000", source)
        saved = m.wav
        m.wav = source
        try:
            build(path)
        finally:
            m.wav = saved
    return mono


def odd_info(m, path):
    ffmpeg("-i", m.wav, "-c:a", "pcm_s16le", "-fflags", "+bitexact", path)
    entries = b""
    for sid, text in ((b"INAM", "Ungerade"), (b"IART", "Künstlerin"), (b"IPRD", "Alb"), (b"ICMT", "odd"),
                      (b"IGNR", "Pop"), (b"ICRD", "2011"), (b"ITRK", "9")):
        raw = text.encode("utf-8") + b"\x00"
        entries += sid + struct.pack("<I", len(raw)) + raw + (b"\x00" if len(raw) & 1 else b"")
    chunk = b"LIST" + struct.pack("<I", 4 + len(entries)) + b"INFO" + entries
    with open(path, "rb") as f:
        data = bytearray(f.read())
    data += chunk
    data[4:8] = struct.pack("<I", len(data) - 8)
    with open(path, "wb") as f:
        f.write(data)


def wma_types(m, path):
    ffmpeg("-i", m.wav, "-c:a", "wmav2", "-b:a", "64k", "-fflags", "+bitexact", path)
    f = mutagen.asf.ASF(path)
    f["Title"] = "WMA Typen"
    f["Author"] = "WMA Künstler"
    f["WM/AlbumTitle"] = "WMA Album"
    f["WM/AlbumArtist"] = "WMA AA"
    f["WM/Composer"] = "WMA Komponist"
    f["WM/Genre"] = "Chanson"
    f["Description"] = "WMA Beschreibung"
    f["WM/Lyrics"] = "WMA Zeile 1\nZeile 2"
    f["WM/Year"] = "2016"
    f["WM/TrackNumber"] = [mutagen.asf.ASFDWordAttribute(6)]
    f["WM/EncodingTime"] = [mutagen.asf.ASFQWordAttribute(132000000000000000)]
    f["WM/PartOfSet"] = "1/2"
    f["WM/BeatsPerMinute"] = [mutagen.asf.ASFWordAttribute(120)]
    f["IsVBR"] = [mutagen.asf.ASFBoolAttribute(False)]
    f["WM/MediaClassPrimaryID"] = [mutagen.asf.ASFGUIDAttribute(bytes(range(16)))]
    f["WM/UniqueFileIdentifier"] = [mutagen.asf.ASFByteArrayAttribute(b"\x01\x02\x03")]

    def picture(kind, mime, data):
        raw = bytes((kind,)) + struct.pack("<I", len(data)) + (mime + "\0").encode("utf-16-le") + \
            ("Bild\0").encode("utf-16-le") + data
        return mutagen.asf.ASFByteArrayAttribute(raw)
    f["WM/Picture"] = [picture(3, "image/jpeg", m.read(m.front_jpg)), picture(4, "image/png", m.read(m.back_png))]
    f.save()
