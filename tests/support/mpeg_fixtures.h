// Builders of synthetic MPEG audio streams for tests: frame headers, runs of
// constant-bit-rate frames, a first frame carrying a Xing/Info header with an
// encoder extension, a VBRI frame, and the trailers found behind MP3 audio.
// The frames carry zero payloads; only their headers and sizes
// are meaningful. The builders compute frame lengths on their own, so tests
// can check the engine's arithmetic against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tags/mpeg_info.h"

struct MPEGHeaderFields {
  TMPEGVersion Version = tmpegv1;
  TMPEGLayer Layer = tmpegl3;
  uint32_t BitRate = 128;  // kbit/s, a value of the standard table; 0 = "free" index
  uint32_t SampleRate = 44100;
  TMPEGChannelMode ChannelMode = tmpegcmJointStereo;
  bool Padding = false;
  bool CRC = false;
};

// Four header bytes (big-endian value). Throws std::invalid_argument when the
// version, layer, bit rate or sample rate has no code.
uint32_t MakeMPEGHeader(const MPEGHeaderFields& fields);

// Bit rates (kbit/s) of indices 1..14 for this version and layer.
std::vector<uint32_t> MPEGBitRateTable(TMPEGVersion version, TMPEGLayer layer);

// Length of the frame that starts with this header; throws
// std::invalid_argument for a header without a computable length.
int32_t MPEGFrameBytes(uint32_t header);

// Bytes between the header and a Xing/Info header in a frame with this header.
int32_t MPEGSideInfoBytes(uint32_t header);

// Four header bytes in stream order.
std::vector<uint8_t> MPEGHeaderBytes(uint32_t header);

// count frames with this header, back to back, zero payload.
std::vector<uint8_t> MakeMPEGFrames(uint32_t header, size_t count);

// count free-format frames of this header (its bit-rate index must be the
// "free" 0) at kbps: each as long as the frame-length formula gives for that
// rate, padded (padding bit set) whenever the stream falls a byte behind the
// rate, as encoders do. The first frame is unpadded. Zero payloads.
std::vector<uint8_t> MakeFreeFormatFrames(uint32_t header, uint32_t kbps, size_t count);

// Content of a Xing or Info header. The flags word is derived from which of
// the optional fields are set.
struct XingContent {
  bool Info = false;  // "Info" (constant bit rate) instead of "Xing"
  std::optional<uint32_t> Frames;
  std::optional<uint32_t> Bytes;
  bool TOC = false;  // a 100-byte table of contents (bytes 0..99)
  std::optional<uint32_t> Quality;
  // The 9 encoder bytes (padded with spaces, cut at 9); with no value the
  // header ends after the Xing fields.
  std::optional<std::string> Encoder = std::string("LAME3.100");
  // Bytes following the encoder string (a full encoder extension is 27).
  std::vector<uint8_t> Extension;
};

// The 27 encoder-extension bytes behind the encoder string with the given
// delay and padding (12 bits each) and plausible values elsewhere.
std::vector<uint8_t> MakeEncoderExtension(uint16_t delay, uint16_t padding);

// The Xing/Info header itself ("Xing"/"Info", flags, fields, encoder bytes).
std::vector<uint8_t> MakeXingHeader(const XingContent& content);

// One whole frame with this header whose side information is followed by the
// Xing/Info header. Throws std::invalid_argument when it does not fit.
std::vector<uint8_t> MakeXingFrame(uint32_t header, const XingContent& content);

// One whole frame with a VBRI header 32 bytes behind the frame header.
std::vector<uint8_t> MakeVBRIFrame(uint32_t header, uint32_t bytes, uint32_t frames, uint16_t quality = 75);

// A 32-byte APEv2 footer whose tag-size field is tagSize (items and footer);
// its flags may say that a 32-byte header stands in front of the items.
std::vector<uint8_t> MakeAPEv2Footer(uint32_t tagSize, bool headerInFront = false);

// A 128-byte ID3v1 trailer ("TAG" and a title).
std::vector<uint8_t> MakeID3v1Trailer(const std::string& title = "Title");

// An ID3v1 trailer with every field; texts longer than their field are cut.
struct TID3v1Fields {
  std::string title = "";
  std::string artist = "";
  std::string album = "";
  std::string year = "";
  std::string comment = "";
  uint8_t genre = 255;
  int track = -1;  // >= 0: revision 1.1 with this track number
};
std::vector<uint8_t> MakeID3v1Trailer(const TID3v1Fields& fields);

// A Lyrics3 v2.00 block from its fields (id, data), with correct sizes.
std::string MakeLyrics3Block(const std::vector<std::pair<std::string, std::string>>& fields);

void AppendBytes(std::vector<uint8_t>& to, std::span<const uint8_t> from);
