#!/usr/bin/env python3
"""Writes a large synthetic MP3: an ID3v2.3 tag (title and a picture frame),
MPEG-1 layer III frames at 128 kbit/s, 44100 Hz, and an ID3v1 trailer.
Usage: make_large_mp3.py OUT SIZE_MB"""
import struct
import sys


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame(fid, content):
    return fid + struct.pack(">I", len(content)) + b"\0\0" + content


def main():
    out, size_mb = sys.argv[1], int(sys.argv[2])
    title = frame(b"TIT2", b"\x00Large test file")
    picture = frame(b"APIC", b"\x00image/jpeg\x00\x03cover\x00" + bytes(range(256)) * 400)
    frames = title + picture
    padding = 2048
    tag = b"ID3\x03\x00\x00" + synchsafe(len(frames) + padding) + frames + bytes(padding)
    # 128 kbit/s at 44100 Hz: 417 bytes, 418 with the padding bit.
    plain = b"\xFF\xFB\x90\x00" + bytes(413)
    padded = b"\xFF\xFB\x92\x00" + bytes(414)
    target = size_mb * 1024 * 1024
    with open(out, "wb") as f:
        f.write(tag)
        written = len(tag)
        block = (plain * 8 + padded) * 256
        while written + len(block) < target:
            f.write(block)
            written += len(block)
        trailer = b"TAG" + b"Large test file".ljust(30, b"\0") + bytes(30 + 30 + 4 + 30) + b"\x0c"
        f.write(trailer)


if __name__ == "__main__":
    main()
