/*
 * Makes MPEG audio frames, and tags that lie around them, as bytes. The frame functions work from
 * a 32-bit header word: MakeMPEGHeader packs it, and MPEGFrameBytes and MPEGSideInfoBytes read
 * version, layer, rates and mode back out of it. Both directions share the bit rate and sample
 * rate tables, whose order is that of the header's index values. The Xing and VBRI makers overlay
 * their fields on one frame from MakeMPEGFrames. Frame content is otherwise left zero, so the
 * frames have real headers and lengths but no sound.
 */
#include "tests/support/mpeg_fixtures.h"

#include <algorithm>
#include <stdexcept>

namespace {

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

uint32_t VersionBits(TMPEGVersion v) {
  switch (v) {
    case tmpegv1: return 3;
    case tmpegv2: return 2;
    case tmpegv25: return 0;
    default: throw std::invalid_argument("MPEG version has no code");
  }
}

uint32_t LayerBits(TMPEGLayer l) {
  switch (l) {
    case tmpegl1: return 3;
    case tmpegl2: return 2;
    case tmpegl3: return 1;
    default: throw std::invalid_argument("MPEG layer has no code");
  }
}

TMPEGVersion VersionFromBits(uint32_t header) {
  switch ((header >> 19) & 3) {
    case 3: return tmpegv1;
    case 2: return tmpegv2;
    case 0: return tmpegv25;
    default: return tmpegvUnknown;
  }
}

TMPEGLayer LayerFromBits(uint32_t header) {
  switch ((header >> 17) & 3) {
    case 3: return tmpegl1;
    case 2: return tmpegl2;
    case 1: return tmpegl3;
    default: return tmpeglUnknown;
  }
}

// The position in the list is the header's two-bit rate index; index 3 is reserved and has no
// entry.
std::vector<uint32_t> SampleRates(TMPEGVersion v) {
  switch (v) {
    case tmpegv1: return {44100, 48000, 32000};
    case tmpegv2: return {22050, 24000, 16000};
    case tmpegv25: return {11025, 12000, 8000};
    default: return {};
  }
}

}  // namespace

// Rates in kbit/s for header index 1 to 14, so entry i belongs to index i + 1. Index 0 (free
// format) and 15 (invalid) have no entry, and an unknown version or layer gives an empty table.
std::vector<uint32_t> MPEGBitRateTable(TMPEGVersion version, TMPEGLayer layer) {
  if (version == tmpegv1) {
    switch (layer) {
      case tmpegl1: return {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
      case tmpegl2: return {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
      case tmpegl3: return {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
      default: return {};
    }
  }
  if (version == tmpegv2 || version == tmpegv25) {
    switch (layer) {
      case tmpegl1: return {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
      case tmpegl2:
      case tmpegl3: return {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
      default: return {};
    }
  }
  return {};
}

uint32_t MakeMPEGHeader(const MPEGHeaderFields& f) {
  uint32_t bitRateIndex = 0;
  // A rate of 0 skips the lookup and leaves the index at 0, which marks free format.
  if (f.BitRate != 0) {
    const auto table = MPEGBitRateTable(f.Version, f.Layer);
    const auto it = std::find(table.begin(), table.end(), f.BitRate);
    if (it == table.end()) throw std::invalid_argument("bit rate not in the table");
    bitRateIndex = static_cast<uint32_t>(it - table.begin()) + 1;
  }
  const auto rates = SampleRates(f.Version);
  const auto rate = std::find(rates.begin(), rates.end(), f.SampleRate);
  if (rate == rates.end()) throw std::invalid_argument("sample rate not in the table");
  uint32_t mode = 0;
  switch (f.ChannelMode) {
    case tmpegcmStereo: mode = 0; break;
    case tmpegcmJointStereo: mode = 1; break;
    case tmpegcmDualChannel: mode = 2; break;
    case tmpegcmMono: mode = 3; break;
    default: throw std::invalid_argument("channel mode has no code");
  }
  // The CRC bit is inverted: 0 means a checksum follows. Version 1, layer III, 128 kbit/s, 44100
  // Hz, stereo without CRC or padding gives 0xFFFB9000, where the 9 is the index of 128, the ninth
  // rate.
  return 0xFFE00000u | (VersionBits(f.Version) << 19) | (LayerBits(f.Layer) << 17) | ((f.CRC ? 0u : 1u) << 16) |
         (bitRateIndex << 12) | (static_cast<uint32_t>(rate - rates.begin()) << 10) | ((f.Padding ? 1u : 0u) << 9) |
         (mode << 6);
}

int32_t MPEGFrameBytes(uint32_t header) {
  const TMPEGVersion version = VersionFromBits(header);
  const TMPEGLayer layer = LayerFromBits(header);
  const auto table = MPEGBitRateTable(version, layer);
  const uint32_t index = (header >> 12) & 0xF;
  const auto rates = SampleRates(version);
  const uint32_t rateIndex = (header >> 10) & 3;
  // Index 0 must be caught before table[index - 1] is read; a free-format length does not follow
  // from the header. Reserved version or layer bits show up as an empty table.
  if (table.empty() || index == 0 || index == 15 || rateIndex >= rates.size())
    throw std::invalid_argument("header has no frame length");
  const double kbps = table[index - 1];
  const double hz = rates[rateIndex];
  const int32_t padding = (header >> 9) & 1;
  // Slots of 4 bytes for layer I, bytes otherwise; MPEG-2/2.5 layer III
  // frames hold half the samples of the others.
  if (layer == tmpegl1) return (static_cast<int32_t>(12 * kbps * 1000 / hz) + padding) * 4;
  const double samplesOver8 = (layer == tmpegl3 && version != tmpegv1) ? 72 : 144;
  // Rounded down first, then padded: 144 * 128000 / 44100 = 417.96 gives 417 bytes, or 418 with
  // the padding bit.
  return static_cast<int32_t>(samplesOver8 * kbps * 1000 / hz) + padding;
}

int32_t MPEGSideInfoBytes(uint32_t header) {
  const bool mono = ((header >> 6) & 3) == 3;
  if (VersionFromBits(header) == tmpegv1) return mono ? 17 : 32;
  return mono ? 9 : 17;
}

std::vector<uint8_t> MPEGHeaderBytes(uint32_t header) {
  std::vector<uint8_t> out;
  PutBigEndian32(out, header);
  return out;
}

// The header is repeated unchanged, so all frames have the same padding and length.
std::vector<uint8_t> MakeMPEGFrames(uint32_t header, size_t count) {
  const auto length = static_cast<size_t>(MPEGFrameBytes(header));
  std::vector<uint8_t> out(length * count, 0);
  for (size_t i = 0; i < count; ++i) {
    out[i * length] = static_cast<uint8_t>(header >> 24);
    out[i * length + 1] = static_cast<uint8_t>(header >> 16);
    out[i * length + 2] = static_cast<uint8_t>(header >> 8);
    out[i * length + 3] = static_cast<uint8_t>(header);
  }
  return out;
}

std::vector<uint8_t> MakeFreeFormatFrames(uint32_t header, uint32_t kbps, size_t count) {
  if (((header >> 12) & 0xF) != 0) throw std::invalid_argument("not a free-format header");
  const TMPEGVersion version = VersionFromBits(header);
  const TMPEGLayer layer = LayerFromBits(header);
  const auto rates = SampleRates(version);
  const uint32_t rateIndex = (header >> 10) & 3;
  if (layer == tmpeglUnknown || rateIndex >= rates.size()) throw std::invalid_argument("header has no frame length");
  // Bytes (layer I: 4-byte slots) per frame at this rate, usually not whole.
  const double perFrame = (layer == tmpegl1 ? 12.0 : (layer == tmpegl3 && version != tmpegv1) ? 72.0 : 144.0) *
                          kbps * 1000 / rates[rateIndex];
  const size_t slot = layer == tmpegl1 ? 4 : 1;
  const auto whole = static_cast<size_t>(perFrame);
  std::vector<uint8_t> out;
  double behind = 0;
  for (size_t i = 0; i < count; ++i) {
    // behind collects the slots lost by rounding down, and a frame is padded once a whole slot is
    // owed. For version 1, layer III, 128 kbit/s and 44100 Hz a frame needs 417.96 bytes: the
    // first two come out at 417, owing 0.96 and then 1.92, and the third at 418.
    const bool padded = i > 0 && behind >= 1;
    if (padded) behind -= 1;
    behind += perFrame - static_cast<double>(whole);
    // The padding bit of the given header is cleared first, so that the bit agrees with the length
    // of this very frame.
    const uint32_t h = (header & ~0x200u) | (padded ? 0x200u : 0u);
    const size_t start = out.size();
    out.resize(start + (whole + (padded ? 1 : 0)) * slot, 0);
    for (int b = 0; b < 4; ++b) out[start + static_cast<size_t>(b)] = static_cast<uint8_t>(h >> (24 - 8 * b));
  }
  return out;
}

// The result is 27 bytes long; behind the nine-byte encoder name in a Xing header that makes 36.
std::vector<uint8_t> MakeEncoderExtension(uint16_t delay, uint16_t padding) {
  if (delay > 0xFFF || padding > 0xFFF) throw std::invalid_argument("delay and padding are 12-bit numbers");
  std::vector<uint8_t> out;
  out.push_back(0x03);                    // revision 0, VBR method 3
  out.push_back(195);                     // lowpass 19500 Hz
  PutBigEndian32(out, 0);                 // peak amplitude
  out.insert(out.end(), {0, 0, 0, 0});    // replay gains
  out.push_back(0x11);                    // encoding flags, ATH type
  out.push_back(128);                     // ABR / minimal bit rate
  // Two 12-bit numbers share three bytes: a delay of 576 (0x240) and a padding of 1152 (0x480)
  // become 24 04 80.
  out.push_back(static_cast<uint8_t>(delay >> 4));
  out.push_back(static_cast<uint8_t>(((delay & 0xF) << 4) | (padding >> 8)));
  out.push_back(static_cast<uint8_t>(padding));
  out.push_back(0);                       // misc
  out.push_back(0);                       // MP3 gain
  out.insert(out.end(), {0, 0});          // preset and surround
  PutBigEndian32(out, 0);                 // music length
  out.insert(out.end(), {0, 0, 0, 0});    // music CRC, tag CRC
  return out;
}

std::vector<uint8_t> MakeXingHeader(const XingContent& c) {
  std::vector<uint8_t> out;
  for (char ch : std::string(c.Info ? "Info" : "Xing")) out.push_back(static_cast<uint8_t>(ch));
  const uint32_t flags =
      (c.Frames ? 1u : 0u) | (c.Bytes ? 2u : 0u) | (c.TOC ? 4u : 0u) | (c.Quality ? 8u : 0u);
  PutBigEndian32(out, flags);
  // The fields carry no marks of their own. A reader finds them by the flags, so this order must
  // be kept, and a field left out takes no room.
  if (c.Frames) PutBigEndian32(out, *c.Frames);
  if (c.Bytes) PutBigEndian32(out, *c.Bytes);
  if (c.TOC)
    for (int i = 0; i < 100; ++i) out.push_back(static_cast<uint8_t>(i));
  if (c.Quality) PutBigEndian32(out, *c.Quality);
  if (c.Encoder) {
    // The name takes exactly nine bytes, cut or filled with blanks, so that the extension starts
    // at a fixed distance. Without an encoder the extension is not written either.
    std::string encoder = c.Encoder->substr(0, 9);
    encoder.resize(9, ' ');
    for (char ch : encoder) out.push_back(static_cast<uint8_t>(ch));
    out.insert(out.end(), c.Extension.begin(), c.Extension.end());
  }
  return out;
}

std::vector<uint8_t> MakeXingFrame(uint32_t header, const XingContent& content) {
  std::vector<uint8_t> frame = MakeMPEGFrames(header, 1);
  const auto xing = MakeXingHeader(content);
  // The Xing header starts right behind the side information: at 4 + 32 = 36 for version 1 stereo,
  // at 4 + 17 = 21 for version 1 mono.
  const size_t at = 4 + static_cast<size_t>(MPEGSideInfoBytes(header));
  if (at + xing.size() > frame.size()) throw std::invalid_argument("Xing header does not fit into the frame");
  std::copy(xing.begin(), xing.end(), frame.begin() + static_cast<std::ptrdiff_t>(at));
  return frame;
}

std::vector<uint8_t> MakeVBRIFrame(uint32_t header, uint32_t bytes, uint32_t frames, uint16_t quality) {
  std::vector<uint8_t> frame = MakeMPEGFrames(header, 1);
  std::vector<uint8_t> vbri = {'V', 'B', 'R', 'I', 0, 1, 0x04, 0x60};  // version 1, delay
  vbri.push_back(static_cast<uint8_t>(quality >> 8));
  vbri.push_back(static_cast<uint8_t>(quality));
  PutBigEndian32(vbri, bytes);
  PutBigEndian32(vbri, frames);
  // Table of contents description: entries, scale, entry size, frames per entry.
  vbri.insert(vbri.end(), {0, 0, 0, 1, 0, 2, 0, 1});
  // Unlike Xing, VBRI sits at a fixed offset, 4 header bytes plus 32, whatever the version and
  // mode. Its 26 bytes need a frame of at least 62; the table has zero entries, so nothing
  // follows.
  if (36 + vbri.size() > frame.size()) throw std::invalid_argument("VBRI header does not fit into the frame");
  std::copy(vbri.begin(), vbri.end(), frame.begin() + 36);
  return frame;
}

std::vector<uint8_t> MakeAPEv2Footer(uint32_t tagSize, bool headerInFront) {
  std::vector<uint8_t> out = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
  // Bit 31 states that the tag has a header too. Just the 32 footer bytes are made here, with
  // tagSize taken as given and an item count of 0.
  const uint32_t flags = headerInFront ? 0x80000000u : 0;
  const uint32_t le[] = {2000, tagSize, 0, flags};  // version, size, items, flags
  for (uint32_t v : le)
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
  out.resize(32, 0);
  return out;
}

std::vector<uint8_t> MakeID3v1Trailer(const std::string& title) {
  std::vector<uint8_t> out(128, 0);
  out[0] = 'T';
  out[1] = 'A';
  out[2] = 'G';
  std::copy_n(title.begin(), std::min<size_t>(title.size(), 30), out.begin() + 3);
  out[127] = 255;  // no genre
  return out;
}

std::vector<uint8_t> MakeID3v1Trailer(const TID3v1Fields& f) {
  std::vector<uint8_t> b(128, 0);
  const auto put = [&](size_t at, const std::string& text, size_t width) {
    std::copy_n(text.begin(), std::min(text.size(), width), b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(0, "TAG", 3);
  put(3, f.title, 30);
  put(33, f.artist, 30);
  put(63, f.album, 30);
  put(93, f.year, 4);
  put(97, f.comment, 30);
  if (f.track >= 0) {
    // The track takes the last two of the comment's 30 bytes, a zero and the number, so at most 28
    // comment bytes remain and this must come after the comment is put. A negative track leaves
    // the comment whole.
    b[125] = 0;
    b[126] = static_cast<uint8_t>(f.track);
  }
  b[127] = f.genre;
  return b;
}

std::string MakeLyrics3Block(const std::vector<std::pair<std::string, std::string>>& fields) {
  // Fills up with leading zeros; value must have no more than width digits.
  const auto digits = [](size_t value, size_t width) {
    const std::string s = std::to_string(value);
    return std::string(width - s.size(), '0') + s;
  };
  std::string body = "LYRICSBEGIN";
  for (const auto& [id, data] : fields) body += id + digits(data.size(), 5) + data;
  // The six-digit size counts LYRICSBEGIN and the fields but neither itself nor the end mark. One
  // field IND with the data 00 is written IND0000200 and gives 11 + 3 + 5 + 2 = 21, so 000021.
  return body + digits(body.size(), 6) + "LYRICS200";
}

// from must not point into to, because growing the vector may move its storage.
void AppendBytes(std::vector<uint8_t>& to, std::span<const uint8_t> from) { to.insert(to.end(), from.begin(), from.end()); }
