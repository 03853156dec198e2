// Builds native FLAC and Ogg FLAC files as bytes, for the tests of the FLAC
// model and of the FLAC editor. Like the ID3v2 builder, nothing here goes
// through the tag engine: blocks, picture records and Ogg pages (with their
// checksums) are put together field by field, so an engine fault cannot hide
// behind a fixture made by the same code. Also a few tiny real pictures whose
// headers tell their size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport::flacbuild {

// One metadata block after STREAMINFO: its type and body.
struct Block {
  int type;
  Bytes body;
};

// A STREAMINFO body (34 bytes): 4096-sample blocks, the given format, and
// sixteen non-zero bytes where the MD5 sum goes.
Bytes StreamInfo(uint32_t rate = 44100, int channels = 2, int bits = 16, uint64_t samples = 441000);

// A Vorbis comment block body: vendor, entry count, entries ("NAME=value").
Bytes Comment(const std::string& vendor, const std::vector<std::string>& entries);

// n bytes of noise starting with a frame sync (0xFF 0xF8): audio as far as
// the tag code is concerned.
Bytes Audio(size_t n, uint8_t seed = 1);

// A metadata block header: type with the last-block flag, 24-bit length.
Bytes Header(int type, bool last, size_t length);

// A native file: prefix, "fLaC", STREAMINFO (last when blocks is empty), the
// blocks with the last one flagged, then the audio bytes.
Bytes Flac(const std::vector<Block>& blocks, const Bytes& audio, const Bytes& prefix = {});

// A picture record (the PICTURE block body) with the given width, height and
// colour depth, whatever the picture really is.
Bytes PictureRecord(uint32_t type, const std::string& mime, const std::string& description, const Bytes& data,
                    uint32_t width = 1, uint32_t height = 2, uint32_t depth = 24);

// The serial number of every page OggFlac writes.
constexpr uint32_t kOggSerial = 0x5EED;

// An Ogg FLAC file: the 51-byte first packet on a page of its own, each
// block as one packet split into pages of at most 17 full segments (4335
// bytes), then audioPages pages of noise packets with granule positions; the
// last one carries the end-of-stream flag. The noise is appended to
// *audioData when given.
Bytes OggFlac(const std::vector<Block>& blocks, int audioPages, Bytes* audioData = nullptr);

// --- small pictures written by ffmpeg and by a PNG writer (python3 + zlib) ---
extern const Bytes kJpeg37x21;          // baseline, 3 components of 8 bits
extern const Bytes kBmp11x5;            // 24-bit, bottom-up
extern const Bytes kPngRgba5x3;         // 8-bit RGBA
extern const Bytes kPngGrey16Bit7x2;    // 16-bit grey
extern const Bytes kPngPalette2Bit4x4;  // 2-bit palette

}  // namespace testsupport::flacbuild
