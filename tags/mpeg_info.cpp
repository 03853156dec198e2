#include "tags/mpeg_info.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace mpeg {
namespace {

// Bit rates in kbit/s by index 1..14; index 0 (free) and 15 (bad) are
// handled apart.
constexpr std::array<uint16_t, 16> kBitRatesV1L1 = {0,   32,  64,  96,  128, 160, 192, 224,
                                                    256, 288, 320, 352, 384, 416, 448, 0};
constexpr std::array<uint16_t, 16> kBitRatesV1L2 = {0,   32,  48,  56,  64,  80,  96,  112,
                                                    128, 160, 192, 224, 256, 320, 384, 0};
constexpr std::array<uint16_t, 16> kBitRatesV1L3 = {0,   32,  40,  48,  56,  64,  80,  96,
                                                    112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::array<uint16_t, 16> kBitRatesV2L1 = {0,   32,  48,  56,  64,  80,  96,  112,
                                                    128, 144, 160, 176, 192, 224, 256, 0};
constexpr std::array<uint16_t, 16> kBitRatesV2L23 = {0,  8,  16, 24,  32,  40,  48,  56,
                                                     64, 80, 96, 112, 128, 144, 160, 0};

constexpr std::array<uint32_t, 4> kSampleRatesV1 = {44100, 48000, 32000, 0};
constexpr std::array<uint32_t, 4> kSampleRatesV2 = {22050, 24000, 16000, 0};
constexpr std::array<uint32_t, 4> kSampleRatesV25 = {11025, 12000, 8000, 0};

TMPEGVersion VersionOf(uint32_t header) {
  switch ((header >> 19) & 3) {
    case 0: return tmpegv25;
    case 2: return tmpegv2;
    case 3: return tmpegv1;
    default: return tmpegvUnknown;
  }
}

TMPEGLayer LayerOf(uint32_t header) {
  switch ((header >> 17) & 3) {
    case 1: return tmpegl3;
    case 2: return tmpegl2;
    case 3: return tmpegl1;
    default: return tmpeglUnknown;
  }
}

uint32_t BitRateOf(uint32_t header, TMPEGVersion version, TMPEGLayer layer) {
  if (version == tmpegvUnknown || layer == tmpeglUnknown) return 0;
  const unsigned index = (header >> 12) & 0xF;
  if (index == 0) return FreeBitRate;
  if (version == tmpegv1) {
    switch (layer) {
      case tmpegl1: return kBitRatesV1L1[index];
      case tmpegl2: return kBitRatesV1L2[index];
      default: return kBitRatesV1L3[index];
    }
  }
  return layer == tmpegl1 ? kBitRatesV2L1[index] : kBitRatesV2L23[index];
}

uint32_t SampleRateOf(uint32_t header, TMPEGVersion version) {
  const unsigned index = (header >> 10) & 3;
  switch (version) {
    case tmpegv1: return kSampleRatesV1[index];
    case tmpegv2: return kSampleRatesV2[index];
    case tmpegv25: return kSampleRatesV25[index];
    default: return 0;
  }
}

// Length of the side information between the frame header and a Xing/Info
// header: it depends on the version and on whether the frame is mono.
int32_t SideInfoLength(TMPEGVersion version, TMPEGChannelMode mode) {
  if (mode == tmpegcmUnknown) return 0;
  const bool mono = mode == tmpegcmMono;
  if (version == tmpegv1) return mono ? 17 : 32;
  return mono ? 9 : 17;
}

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// "Stored as read": the bytes in file order, first byte lowest.
uint16_t AsRead16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t AsRead32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Restores a stream's position on every way out, including stream errors.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(TStream& stream) : FStream(stream), FSaved(stream.Position()) {}
  ~TPositionKeeper() {
    try {
      FStream.SetPosition(FSaved);
    } catch (const EStreamError&) {
      // Nothing sensible is left to do; the caller's next read will fail.
    }
  }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

 private:
  TStream& FStream;
  int64_t FSaved;
};

// Reads exactly count bytes at the stream's position, or nothing useful:
// false when fewer bytes are there. Never asks for more than the stream holds.
bool ReadExact(TStream& stream, int64_t size, void* buffer, int64_t count) {
  const int64_t pos = stream.Position();
  if (pos < 0 || pos > size || size - pos < count) return false;
  return stream.Read(buffer, count) == count;
}

bool ReadAt(TStream& stream, int64_t size, int64_t pos, void* buffer, int64_t count) {
  if (pos < 0 || pos > size || size - pos < count) return false;
  stream.SetPosition(pos);
  return stream.Read(buffer, count) == count;
}

// Reads a stream in blocks for the byte-wise search, so that a search over a
// long stretch of padding costs block reads, not one call per byte.
class TByteWindow {
 public:
  TByteWindow(TStream& stream, int64_t size) : FStream(stream), FSize(size) {}

  // The byte at pos, -1 beyond the end of the stream.
  int At(int64_t pos) {
    if (pos < 0 || pos >= FSize) return -1;
    if (pos < FStart || pos >= FStart + FCount) Fill(pos);
    if (pos >= FStart + FCount) return -1;
    return FBlock[static_cast<size_t>(pos - FStart)];
  }
  bool Read(int64_t pos, uint8_t* out, int count) {
    for (int i = 0; i < count; ++i) {
      const int b = At(pos + i);
      if (b < 0) return false;
      out[i] = static_cast<uint8_t>(b);
    }
    return true;
  }
  uint32_t Header(int64_t pos) {
    uint8_t b[4];
    return Read(pos, b, 4) ? BigEndian32(b) : 0;
  }

 private:
  void Fill(int64_t pos) {
    FStart = pos;
    FStream.SetPosition(pos);
    const int64_t wanted = std::min<int64_t>(kBlockSize, FSize - pos);
    FCount = std::max<int64_t>(0, FStream.Read(FBlock.data(), wanted));
  }

  static constexpr int64_t kBlockSize = 4096;
  TStream& FStream;
  int64_t FSize;
  int64_t FStart = 0;
  int64_t FCount = 0;
  std::array<uint8_t, kBlockSize> FBlock{};
};

// Whole size of an ID3v2 tag whose header stands at pos (footer included),
// 0 when there is none or it claims more than the stream holds.
int64_t ID3v2TagSizeAt(TByteWindow& bytes, int64_t pos) {
  uint8_t h[10];
  if (!bytes.Read(pos, h, 10) || std::memcmp(h, "ID3", 3) != 0 || h[3] < 2 || h[3] > 4) return 0;
  if (((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) return 0;
  const int64_t body = (int64_t{h[6]} << 21) | (int64_t{h[7]} << 14) | (int64_t{h[8]} << 7) | int64_t{h[9]};
  const int64_t total = 10 + body + (h[3] == 4 && (h[5] & 0x10) != 0 ? 10 : 0);
  // A tag that runs past the end of the stream (a cut file) holds no audio
  // behind it, and its bytes are no audio either: the search ends there.
  return total;
}

// Bits that stay the same from frame to frame of one free-format stream:
// sync, version, layer, the free bit-rate index, sample rate, channel mode.
constexpr uint32_t kFreeFormatMask = 0xFFFEFCC0u;

bool IsFreeFormat(uint32_t header) {
  return (header & 0xFFE00000u) == 0xFFE00000u && ((header >> 12) & 0xF) == 0 && VersionOf(header) != tmpegvUnknown &&
         LayerOf(header) != tmpeglUnknown && SampleRateOf(header, VersionOf(header)) != 0;
}

// The coefficient of the frame-length formula and the size of a padding
// slot: length = coefficient x bit rate / sample rate (+ padding), in slots.
void FrameFormula(TMPEGVersion version, TMPEGLayer layer, int64_t& coefficient, int64_t& slot) {
  slot = layer == tmpegl1 ? 4 : 1;
  if (layer == tmpegl1) {
    coefficient = 12000;
  } else if (layer == tmpegl3 && version != tmpegv1) {
    coefficient = 72000;
  } else {
    coefficient = 144000;
  }
}

int64_t PaddingBytes(uint32_t header) {
  return ((header >> 9) & 1) == 0 ? 0 : (LayerOf(header) == tmpegl1 ? 4 : 1);
}

// A free-format frame says nothing about its length: it ends where the next
// frame of the stream begins. The next header is looked for between the
// lengths of the lowest and the highest rate any encoder uses (8 and 640
// kbit/s), and a third one must follow it at the length the second implies,
// so that bytes inside the audio that happen to look like a header are not
// taken for one. 0 when there is no such pair.
int32_t FreeFormatFrameLength(TByteWindow& bytes, int64_t pos, uint32_t header) {
  if (!IsFreeFormat(header)) return 0;
  const TMPEGVersion version = VersionOf(header);
  const TMPEGLayer layer = LayerOf(header);
  const int64_t sampleRate = SampleRateOf(header, version);
  int64_t coefficient = 0;
  int64_t slot = 1;
  FrameFormula(version, layer, coefficient, slot);
  const int64_t shortest = coefficient * 8 / sampleRate * slot;
  const int64_t longest = coefficient * 640 / sampleRate * slot + slot;
  const uint32_t wanted = header & kFreeFormatMask;
  for (int64_t distance = std::max<int64_t>(shortest, 4); distance <= longest; ++distance) {
    const int b = bytes.At(pos + distance);
    if (b < 0) return 0;
    if (b != 0xFF) continue;
    const uint32_t next = bytes.Header(pos + distance);
    if ((next & kFreeFormatMask) != wanted) continue;
    const int64_t unpadded = distance - PaddingBytes(header);
    const int64_t third = pos + distance + unpadded + PaddingBytes(next);
    if ((bytes.Header(third) & kFreeFormatMask) != wanted) continue;
    return static_cast<int32_t>(distance);
  }
  return 0;
}

// The rate whose frames are this long: the frame-length formula solved for
// the bit rate. The formula's integer part cuts up to one slot off, so the
// middle of that slot gives the nearest rate.
uint32_t FreeFormatBitRate(uint32_t header, int32_t length) {
  const TMPEGVersion version = VersionOf(header);
  int64_t coefficient = 0;
  int64_t slot = 1;
  FrameFormula(version, LayerOf(header), coefficient, slot);
  const double slots = static_cast<double>(length - PaddingBytes(header)) / static_cast<double>(slot);
  return static_cast<uint32_t>(std::lround((slots + 0.5) * SampleRateOf(header, version) / coefficient));
}

// Free-format candidates measured by one search at most.
constexpr int kFreeFormatTries = 64;

// Frame length of the header stored at pos, 0 when there is no valid header;
// a free-format frame is measured.
int32_t FrameLengthAt(TByteWindow& bytes, int64_t pos) {
  const uint32_t header = bytes.Header(pos);
  if (IsFreeFormat(header)) return FreeFormatFrameLength(bytes, pos, header);
  return FrameLength(header);
}

// Sync, version, layer and sample rate: the same in every frame of a stream.
constexpr uint32_t kStreamMask = 0xFFFE0C00u;

// The second byte of a header that the search takes for a frame start: the
// rest of the sync, a known version and layer, with or without a CRC.
bool IsSyncSecondByte(int b) {
  if ((b & 0xE0) != 0xE0) return false;
  return ((b >> 3) & 3) != 1 && ((b >> 1) & 3) != 0;
}

// Whether a frame of the same stream starts right behind the one at pos.
bool NextFrameFollows(TByteWindow& bytes, int64_t pos, int32_t length) {
  const uint32_t header = bytes.Header(pos);
  // A free-format frame was measured from the headers behind it.
  if (IsFreeFormat(header)) return true;
  const uint32_t next = bytes.Header(pos + length);
  return FrameLength(next) > 0 && (next & kStreamMask) == (header & kStreamMask);
}

// The Xing/Info fields and the encoder extension behind them. Each field is
// taken only when all of its bytes are there; the first short read ends it.
void ReadXingBody(TStream& stream, int64_t size, TMPEGHeader& info) {
  uint8_t b[9];
  if (!ReadExact(stream, size, b, 4)) return;
  const uint32_t flags = BigEndian32(b);
  if (flags & 1) {
    if (!ReadExact(stream, size, b, 4)) return;
    info.FrameCount = BigEndian32(b);
  }
  if (flags & 2) {
    if (!ReadExact(stream, size, b, 4)) return;
    info.Bytes = BigEndian32(b);
  }
  if (flags & 4) {
    // The seek table is of no use here; step over it only when it is whole.
    const int64_t pos = stream.Position();
    if (size - pos < 100) return;
    stream.SetPosition(pos + 100);
  }
  if (flags & 8) {
    if (!ReadExact(stream, size, b, 4)) return;
    info.Quality = BigEndian32(b);
  }

  if (!ReadExact(stream, size, b, 9)) return;
  info.EncoderShortVersionString.assign(reinterpret_cast<const char*>(b), 9);

  if (!ReadExact(stream, size, b, 1)) return;
  info.InfoTagRevision = b[0] >> 4;
  info.VBRMethod = b[0] & 0x0F;
  if (!ReadExact(stream, size, b, 1)) return;
  info.LowpassFilterValue = int32_t{b[0]} * 100;
  if (!ReadExact(stream, size, b, 4)) return;
  const uint32_t peakBits = AsRead32(b);
  static_assert(sizeof(float) == sizeof(uint32_t));
  std::memcpy(&info.PeakSignalSmplitude, &peakBits, sizeof peakBits);
  if (!ReadExact(stream, size, b, 2)) return;
  info.RadioReplayGain = AsRead16(b);
  if (!ReadExact(stream, size, b, 2)) return;
  info.AudiophileReplayGain = AsRead16(b);
  if (!ReadExact(stream, size, b, 1)) return;
  info.EncodingFlags = b[0] >> 4;
  info.ATHType = b[0] & 0x0F;
  if (!ReadExact(stream, size, b, 1)) return;
  info.ABROrMinimalBitrate = b[0];
  if (!ReadExact(stream, size, b, 3)) return;
  info.EncoderDelay = (int32_t{b[0]} << 4) | (b[1] >> 4);
  info.EncoderPadding = ((b[1] & 0x0F) << 8) | b[2];
  if (!ReadExact(stream, size, b, 1)) return;
  info.Misc = b[0];
  if (!ReadExact(stream, size, b, 1)) return;
  info.MP3Gain = b[0];
  if (!ReadExact(stream, size, b, 2)) return;
  info.PresetAndSurroundInfo = AsRead16(b);
  if (!ReadExact(stream, size, b, 4)) return;
  info.MusicLength = AsRead32(b);
  if (!ReadExact(stream, size, b, 2)) return;
  info.MusicCRC = AsRead16(b);
  if (!ReadExact(stream, size, b, 2)) return;
  info.CRC16OfInfoTag = AsRead16(b);
}

void ReadVBRIBody(TStream& stream, int64_t size, TMPEGHeader& info) {
  uint8_t b[6];
  // Version, delay and quality: not kept.
  if (!ReadExact(stream, size, b, 6)) return;
  if (!ReadExact(stream, size, b, 4)) return;
  info.Bytes = BigEndian32(b);
  if (!ReadExact(stream, size, b, 4)) return;
  info.FrameCount = BigEndian32(b);
}

int32_t ClampToInt32(double value) {
  if (!(value >= 0)) return 0;  // also NaN
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}  // namespace

void DecodeHeader(uint32_t header, TMPEGHeader& info) {
  info.Header = header;
  info.Version = VersionOf(header);
  info.Layer = LayerOf(header);
  info.CRC = ((header >> 16) & 1) == 0;
  info.BitRate = BitRateOf(header, info.Version, info.Layer);
  info.SampleRate = SampleRateOf(header, info.Version);
  info.Padding = (header >> 9) & 1;
  info._Private = (header >> 8) & 1;
  switch ((header >> 6) & 3) {
    case 0: info.ChannelMode = tmpegcmStereo; break;
    case 1: info.ChannelMode = tmpegcmJointStereo; break;
    case 2: info.ChannelMode = tmpegcmDualChannel; break;
    default: info.ChannelMode = tmpegcmMono; break;
  }
  if (info.ChannelMode == tmpegcmJointStereo) {
    static constexpr TMPEGModeExtension kExtensions[4] = {tmpegmeNone, tmpegmeIntensity, tmpegmeMS,
                                                          tmpegmeIntensityMS};
    info.ModeExtension = kExtensions[(header >> 4) & 3];
  } else {
    info.ModeExtension = tmpegmeNone;
  }
  info.Copyrighted = (header >> 3) & 1;
  info.Original = (header >> 2) & 1;
  static constexpr TMPEGEmphasis kEmphases[4] = {tmpegeNo, tmpege5015, tmpegeUnknown, tmpegeCCITJ17};
  info.Emphasis = kEmphases[header & 3];
  info.FrameSize = FrameLength(header);
  info.FreeFormat = info.BitRate == FreeBitRate;
}

int32_t FrameLength(uint32_t header) {
  // Eleven sync bits: anything else is not a frame header at all.
  if ((header & 0xFFE00000u) != 0xFFE00000u) return 0;
  const TMPEGVersion version = VersionOf(header);
  const TMPEGLayer layer = LayerOf(header);
  const uint32_t bitRate = BitRateOf(header, version, layer);
  const uint32_t sampleRate = SampleRateOf(header, version);
  if (version == tmpegvUnknown || layer == tmpeglUnknown || bitRate == 0 || bitRate == FreeBitRate ||
      sampleRate == 0)
    return 0;
  const int64_t padding = (header >> 9) & 1;
  const int64_t br = bitRate;
  const int64_t sr = sampleRate;
  int64_t length;
  if (layer == tmpegl1)
    length = (12000 * br / sr + padding) * 4;
  else if (layer == tmpegl3 && version != tmpegv1)
    length = 72000 * br / sr + padding;
  else
    length = 144000 * br / sr + padding;
  return static_cast<int32_t>(length);
}

int32_t SamplesPerFrame(TMPEGVersion version, TMPEGLayer layer) {
  if (version == tmpegvUnknown) return 0;
  switch (layer) {
    case tmpegl1: return 384;
    case tmpegl2: return 1152;
    case tmpegl3: return version == tmpegv1 ? 1152 : 576;
    default: return 0;
  }
}

int64_t FindFirstFrame(TStream& stream, int32_t searchLength, int64_t end) {
  int64_t start = 0;
  try {
    start = stream.Position();
    const int64_t size = end >= 0 ? std::min(end, stream.Size()) : stream.Size();
    TByteWindow bytes(stream, size);
    int64_t pos = start;
    int freeFormatTries = 0;
    for (int64_t attempt = 0; attempt <= int64_t{searchLength}; ++attempt) {
      const int b0 = bytes.At(pos);
      if (b0 < 0) break;
      if (b0 == 'I') {
        // Another ID3v2 tag right behind the first (or behind padding):
        // its bytes are no audio and no reason to give up.
        const int64_t tag = ID3v2TagSizeAt(bytes, pos);
        pos += tag > 0 ? tag : 1;
        continue;
      }
      if (b0 != 0xFF) {
        ++pos;
        continue;
      }
      const int b1 = bytes.At(pos + 1);
      if (b1 < 0) break;
      if (IsSyncSecondByte(b1)) {
        const uint32_t header = bytes.Header(pos);
        // Measuring a free-format frame scans up to the longest frame; a
        // stream of false free-format headers must not make the search
        // slow, and a real stream is found at its first frame.
        const bool free = IsFreeFormat(header);
        const bool tryIt = !free || ++freeFormatTries <= kFreeFormatTries;
        const int32_t length = tryIt ? FrameLengthAt(bytes, pos) : 0;
        if (length > 0 && NextFrameFollows(bytes, pos, length)) {
          stream.SetPosition(pos);
          return pos;
        }
      }
      // A second 0xFF may itself start the frame.
      pos += b1 == 0xFF ? 1 : 2;
    }
    stream.SetPosition(start);
  } catch (const EStreamError&) {
    try {
      stream.SetPosition(start);
    } catch (const EStreamError&) {
    }
  }
  return -1;
}

int32_t APEv2TagSizeFromEnd(std::span<const uint8_t> end, int64_t streamSize, int64_t audioStart) {
  const int64_t endStart = streamSize - static_cast<int64_t>(end.size());
  if (endStart < 0) return 0;
  const bool hasID3v1 = end.size() >= 128 && std::memcmp(end.data() + end.size() - 128, "TAG", 3) == 0;
  const int64_t footerEnd = hasID3v1 ? streamSize - 128 : streamSize;
  if (footerEnd - 32 < endStart) return 0;
  const uint8_t* footer = end.data() + (footerEnd - 32 - endStart);
  if (std::memcmp(footer, "APETAGEX", 8) != 0) return 0;
  // The footer counts itself in the tag size, not the 32-byte header that
  // the flags may announce; a size that reaches in front of the audio is
  // damage, not a tag.
  const bool hasHeader = (AsRead32(footer + 20) & 0x80000000u) != 0;
  const uint64_t tagSize = uint64_t{AsRead32(footer + 12)} + (hasHeader ? 32 : 0);
  const int64_t room = footerEnd - std::max<int64_t>(audioStart, 0);
  if (room < 0 || tagSize > static_cast<uint64_t>(room) || tagSize > uint32_t{std::numeric_limits<int32_t>::max()})
    return 0;
  return static_cast<int32_t>(tagSize);
}

int32_t ReadAPEv2TagSize(TStream& stream, int64_t audioStart) {
  try {
    TPositionKeeper keeper(stream);
    const int64_t size = stream.Size();
    uint8_t end[kEndBytes];
    const int64_t count = std::min<int64_t>(size, kEndBytes);
    if (!ReadAt(stream, size, size - count, end, count)) return 0;
    return APEv2TagSizeFromEnd(std::span<const uint8_t>(end, static_cast<size_t>(count)), size, audioStart);
  } catch (const EStreamError&) {
    return 0;
  }
}

void ReadFrameInfo(TStream& stream, int64_t framePosition, TMPEGHeader& info) {
  info = TMPEGHeader{};
  info.Position = framePosition;
  try {
    TPositionKeeper keeper(stream);
    const int64_t size = stream.Size();
    uint8_t b[4];
    if (!ReadAt(stream, size, framePosition, b, 4)) return;
    DecodeHeader(BigEndian32(b), info);
    if (info.FreeFormat) {
      TByteWindow bytes(stream, size);
      const int32_t length = FreeFormatFrameLength(bytes, framePosition, info.Header);
      if (length > 0) {
        info.FrameSize = length;
        info.BitRate = FreeFormatBitRate(info.Header, length);
      }
    }

    const int64_t xingPos = framePosition + 4 + SideInfoLength(info.Version, info.ChannelMode);
    if (ReadAt(stream, size, xingPos, b, 4)) {
      if (std::memcmp(b, "Xing", 4) == 0) {
        info.HasXing = true;
        info.VBR = true;
        ReadXingBody(stream, size, info);
        return;
      }
      if (std::memcmp(b, "Info", 4) == 0) {
        info.HasInfo = true;
        ReadXingBody(stream, size, info);
        // ffmpeg gives its Info frame the lowest rate whose frame holds the
        // header, not the stream's: the frame behind it tells.
        if (!info.FreeFormat && ReadAt(stream, size, framePosition + info.FrameSize, b, 4)) {
          const uint32_t next = BigEndian32(b);
          if (FrameLength(next) > 0 && (next & kStreamMask) == (info.Header & kStreamMask))
            info.StreamBitRate = BitRateOf(next, VersionOf(next), LayerOf(next));
        }
        return;
      }
    }
    if (ReadAt(stream, size, framePosition + 36, b, 4) && std::memcmp(b, "VBRI", 4) == 0) {
      info.HasVBRI = true;
      info.VBR = true;
      ReadVBRIBody(stream, size, info);
    }
  } catch (const EStreamError&) {
    // A failing stream ends the parse with what was read.
  }
}

int32_t ComputeBitRate(const TMPEGHeader& info, int64_t streamSize, int32_t apeTagSize, double playTime) {
  // A play time that is not a positive number is as good as unknown.
  if (info.VBR && playTime > 0 && std::isfinite(playTime)) {
    // The encoder's count of the stream's bytes when its VBR header has one:
    // the file may be cut short, or carry tags behind the audio.
    int64_t audioBytes = info.Bytes > 0 ? info.Bytes : streamSize - info.Position - apeTagSize;
    if (audioBytes < 0) audioBytes = 0;
    return ClampToInt32(std::floor(static_cast<double>(audioBytes) / (playTime * 125) + 0.5));
  }
  if (info.StreamBitRate > 0) return static_cast<int32_t>(info.StreamBitRate);
  if (info.BitRate == FreeBitRate) return 0;
  return static_cast<int32_t>(info.BitRate);
}

double PlayTimeFromFrameCount(const TMPEGHeader& info) {
  if (info.FrameCount <= 0 || info.SampleRate == 0) return 0;
  return static_cast<double>(SampleCount(info)) / info.SampleRate;
}

double PlayTimeFromSize(const TMPEGHeader& info, int64_t fileSize, int64_t trailerBytes, int32_t apeTagSize,
                        int32_t bitRate) {
  if (bitRate <= 0 || static_cast<uint32_t>(bitRate) == FreeBitRate) return 0;
  int64_t audioBytes = fileSize - info.Position - trailerBytes - apeTagSize;
  if (audioBytes < 0) audioBytes = 0;
  return static_cast<double>(audioBytes) / bitRate * 8 / 1000;
}

int64_t SampleCount(const TMPEGHeader& info) {
  if (info.FrameCount <= 0) return 0;
  // A hostile frame count is at most 2^32 - 1 from the file; keep the product
  // in range for any value a caller may have put there.
  constexpr int64_t kMaxFrames = std::numeric_limits<int64_t>::max() / 1152;
  const int64_t frames = info.FrameCount > kMaxFrames ? kMaxFrames : info.FrameCount;
  const int64_t samples = frames * SamplesPerFrame(info.Version, info.Layer) - int64_t{info.EncoderDelay} -
                          int64_t{info.EncoderPadding};
  return samples < 0 ? 0 : samples;
}

}  // namespace mpeg
