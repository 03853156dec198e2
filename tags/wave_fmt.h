// The WAVE "fmt " chunk as one record, shared by every reader of WAVE-family
// files. Kept apart and self-contained so that any format model can include it
// without pulling in another one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The "fmt " chunk from its size field on (44 bytes). The extension fields
// (cbSize onwards) are only filled for WAVE_FORMAT_EXTENSIBLE (0xFFFE).
struct TWaveFmt {
  uint32_t fmtSize = 0;
  uint16_t FormatTag = 0;
  uint16_t Channels = 0;
  uint32_t SamplesPerSec = 0;
  uint32_t AvgBytesPerSec = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
  uint16_t cbSize = 0;
  uint16_t ValidBitsPerSample = 0;
  uint32_t ChannelMask = 0;
  std::array<uint8_t, 16> SubFormat{};
};

// Fills fmt from a "fmt " chunk: its stored size and as much of its body as
// was read. Fields the body is too short for stay zero, as do the extension
// fields of any format other than 0xFFFE. Returns false when the body cannot
// even hold the basic 16-byte format.
inline bool ReadWaveFmt(uint32_t chunkSize, std::span<const uint8_t> body, TWaveFmt& fmt) {
  fmt = TWaveFmt{};
  fmt.fmtSize = chunkSize;
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(body[at] | (body[at + 1] << 8)); };
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(body[at]) | (static_cast<uint32_t>(body[at + 1]) << 8) |
           (static_cast<uint32_t>(body[at + 2]) << 16) | (static_cast<uint32_t>(body[at + 3]) << 24);
  };
  if (body.size() < 16) return false;
  fmt.FormatTag = u16(0);
  fmt.Channels = u16(2);
  fmt.SamplesPerSec = u32(4);
  fmt.AvgBytesPerSec = u32(8);
  fmt.BlockAlign = u16(12);
  fmt.BitsPerSample = u16(14);
  if (fmt.FormatTag == 0xFFFE && body.size() >= 40) {
    fmt.cbSize = u16(16);
    fmt.ValidBitsPerSample = u16(18);
    fmt.ChannelMask = u32(20);
    for (size_t i = 0; i < 16; ++i) fmt.SubFormat[i] = body[24 + i];
  }
  return true;
}

// True for the formats whose blocks each hold one sample per channel (PCM,
// IEEE float, A-law, mu-law, also as the sub-format of an extensible one), so
// the data size over the block size is the sample count. In the others
// (ADPCM and the like) a block holds many samples, and the "fact" chunk
// tells their number.
inline bool IsUncompressedFormat(const TWaveFmt& fmt) {
  const uint16_t tag =
      fmt.FormatTag == 0xFFFE ? static_cast<uint16_t>(fmt.SubFormat[0] | (fmt.SubFormat[1] << 8)) : fmt.FormatTag;
  return tag == 1 || tag == 3 || tag == 6 || tag == 7;
}
