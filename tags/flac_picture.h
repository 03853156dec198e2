// The picture record: the body of a FLAC PICTURE block, also stored
// base64-encoded in the "METADATA_BLOCK_PICTURE" comments of Ogg Vorbis and
// Opus files. All numbers big-endian:
//   picture type (4), MIME length (4), MIME type (ASCII), description length
//   (4), description (UTF-8), width (4), height (4), colour depth (4), number
//   of colours (4), picture data length (4), picture data.
// Also: reading the real size and colour depth of a picture from the header
// of its PNG, JPEG or BMP file, for the records the picture setters write.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct TFlacTagCoverArtInfo {
  uint32_t PictureType = 0;  // ID3v2 picture-type numbering (3 front cover ...)
  std::u16string MIMEType;
  std::u16string Description;
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t ColorDepth = 0;
  uint32_t NoOfColors = 0;
  // Points into the record the info was read from; valid only while that
  // memory is unchanged. Null when not read from a record.
  const uint8_t* PictureData = nullptr;
  uint32_t SizeOfPictureData = 0;
};

namespace flacpicture {

// Reads a picture record. Every length is checked against the bytes left in
// `record` before it is used; a record that ends early gives false (info is
// then reset). On success info.PictureData points at the picture bytes inside
// `record`. The MIME type is taken byte by byte (ISO-8859-1) unless
// mimeAsUtf8, which Ogg comments use; the description is always UTF-8.
bool ParsePictureRecord(std::span<const uint8_t> record, TFlacTagCoverArtInfo& info, bool mimeAsUtf8 = false);
// The same from the first bytes of a record whose whole length is
// `recordLength`: every field but the picture bytes must be among `head`, and
// the picture's length must end the record exactly. info.PictureData stays
// null.
bool ParsePictureRecordHead(std::span<const uint8_t> head, uint64_t recordLength, TFlacTagCoverArtInfo& info);

// Builds a record from info's type, MIME type (each character below 256 one
// byte, others '?'), description (UTF-8), width, height, colour depth, colour
// count, and the given picture bytes. info.PictureData and SizeOfPictureData
// are ignored.
std::vector<uint8_t> BuildPictureRecord(const TFlacTagCoverArtInfo& info, std::span<const uint8_t> picture);

// Reads width, height and colour depth (bits per pixel) from the header of a
// PNG, JPEG or BMP file without decoding the picture:
//  - PNG: the IHDR chunk; depth = bit depth x channels of the colour type;
//  - JPEG: the first start-of-frame segment (SOF0..SOF15 except DHT, JPG and
//    DAC) found by walking the markers; depth = sample precision x components;
//  - BMP: the info header (or the old core header); height taken as |height|.
// Returns false, leaving the outputs alone, when the format is none of these
// or its header is cut short or nonsensical (zero width or height, unknown PNG
// colour type); the caller then keeps values of its own.
bool ReadPictureDimensions(std::span<const uint8_t> image, uint32_t& width, uint32_t& height, uint32_t& colorDepth);

}  // namespace flacpicture
