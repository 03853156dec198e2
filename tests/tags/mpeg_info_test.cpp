#include "tags/mpeg_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/memory_stream.h"
#include "tests/support/id3v2_builder.h"
#include "tests/support/mpeg_fixtures.h"

namespace {

// MPEG-1 layer III, 128 kbit/s, 44100 Hz, joint stereo: 417-byte frames.
const uint32_t kHeader128 = MakeMPEGHeader({});
using testsupport::TID3v2Builder;

TMPEGHeader Decode(uint32_t header) {
  TMPEGHeader info;
  mpeg::DecodeHeader(header, info);
  return info;
}

// Runs the steps the tag engine runs when it loads a file, from offset start.
struct LoadResult {
  int64_t position = -1;
  TMPEGHeader info;
  int32_t apeTagSize = 0;
};

LoadResult Load(TMemoryStream& stream, int64_t start, int32_t searchLength = mpeg::DefaultSearchLength) {
  LoadResult r;
  stream.SetPosition(start);
  r.position = mpeg::FindFirstFrame(stream, searchLength);
  if (r.position < 0) return r;
  r.apeTagSize = mpeg::ReadAPEv2TagSize(stream);
  mpeg::ReadFrameInfo(stream, r.position, r.info);
  return r;
}

// ---------------------------------------------------------------------------
// Header decoding

struct HeaderCase {
  uint32_t header;
  TMPEGVersion version;
  TMPEGLayer layer;
  bool crc;
  uint32_t bitRate;
  uint32_t sampleRate;
  bool padding;
  bool priv;
  TMPEGChannelMode mode;
  TMPEGModeExtension extension;
  bool copyrighted;
  bool original;
  TMPEGEmphasis emphasis;
  int32_t frameLength;
  int32_t samplesPerFrame;
};

TEST(MPEGHeader, DecodesEveryFieldAndFrameLength) {
  const HeaderCase cases[] = {
      // MPEG-1 layer III 128 kbit/s 44100 Hz, joint stereo with M/S, original.
      {0xFFFB9064, tmpegv1, tmpegl3, false, 128, 44100, false, false, tmpegcmJointStereo, tmpegmeMS, false, true,
       tmpegeNo, 417, 1152},
      // MPEG-1 layer I 448 kbit/s 48000 Hz, padded, mono: the mode extension
      // bits are ignored outside joint stereo.
      {0xFFFFE6D9, tmpegv1, tmpegl1, false, 448, 48000, true, false, tmpegcmMono, tmpegmeNone, true, false,
       tmpege5015, 452, 384},
      // MPEG-1 layer II 320 kbit/s 32000 Hz, private bit, dual channel, J.17.
      {0xFFFDD9B3, tmpegv1, tmpegl2, false, 320, 32000, false, true, tmpegcmDualChannel, tmpegmeNone, false,
       false, tmpegeCCITJ17, 1440, 1152},
      // MPEG-2 layer III with CRC, 64 kbit/s 24000 Hz, stereo, reserved emphasis.
      {0xFFF28412, tmpegv2, tmpegl3, true, 64, 24000, false, false, tmpegcmStereo, tmpegmeNone, false, false,
       tmpegeUnknown, 192, 576},
      // MPEG-2.5 layer III 8 kbit/s 8000 Hz, padded, joint stereo intensity + M/S.
      {0xFFE31A7C, tmpegv25, tmpegl3, false, 8, 8000, true, false, tmpegcmJointStereo, tmpegmeIntensityMS, true,
       true, tmpegeNo, 73, 576},
      // MPEG-2 layer I 256 kbit/s 22050 Hz: 4-byte slots.
      {0xFFF7E0C0, tmpegv2, tmpegl1, false, 256, 22050, false, false, tmpegcmMono, tmpegmeNone, false, false,
       tmpegeNo, 556, 384},
      // MPEG-2 layer II 80 kbit/s 22050 Hz: 1152 samples like MPEG-1.
      {0xFFF590C0, tmpegv2, tmpegl2, false, 80, 22050, false, false, tmpegcmMono, tmpegmeNone, false, false,
       tmpegeNo, 522, 1152},
      // MPEG-2.5 layer III 16 kbit/s 12000 Hz, joint stereo intensity.
      {0xFFE32450, tmpegv25, tmpegl3, false, 16, 12000, false, false, tmpegcmJointStereo, tmpegmeIntensity, false,
       false, tmpegeNo, 96, 576},
      // Free format: a marker, not a length.
      {0xFFFB0044, tmpegv1, tmpegl3, false, 65535, 44100, false, false, tmpegcmJointStereo, tmpegmeNone, false,
       true, tmpegeNo, 0, 1152},
      // Bad bit-rate index 15.
      {0xFFFBF044, tmpegv1, tmpegl3, false, 0, 44100, false, false, tmpegcmJointStereo, tmpegmeNone, false, true,
       tmpegeNo, 0, 1152},
      // Reserved sample-rate index.
      {0xFFFB9C44, tmpegv1, tmpegl3, false, 128, 0, false, false, tmpegcmJointStereo, tmpegmeNone, false, true,
       tmpegeNo, 0, 1152},
      // Reserved version: no table applies.
      {0xFFEB9044, tmpegvUnknown, tmpegl3, false, 0, 0, false, false, tmpegcmJointStereo, tmpegmeNone, false,
       true, tmpegeNo, 0, 0},
      // Reserved layer.
      {0xFFF99044, tmpegv1, tmpeglUnknown, false, 0, 44100, false, false, tmpegcmJointStereo, tmpegmeNone, false,
       true, tmpegeNo, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.header);
    const TMPEGHeader info = Decode(c.header);
    EXPECT_EQ(info.Header, c.header);
    EXPECT_EQ(info.Version, c.version);
    EXPECT_EQ(info.Layer, c.layer);
    EXPECT_EQ(info.CRC, c.crc);
    EXPECT_EQ(info.BitRate, c.bitRate);
    EXPECT_EQ(info.SampleRate, c.sampleRate);
    EXPECT_EQ(info.Padding, c.padding);
    EXPECT_EQ(info._Private, c.priv);
    EXPECT_EQ(info.ChannelMode, c.mode);
    EXPECT_EQ(info.ModeExtension, c.extension);
    EXPECT_EQ(info.Copyrighted, c.copyrighted);
    EXPECT_EQ(info.Original, c.original);
    EXPECT_EQ(info.Emphasis, c.emphasis);
    EXPECT_EQ(info.FrameSize, c.frameLength);
    EXPECT_EQ(mpeg::FrameLength(c.header), c.frameLength);
    EXPECT_EQ(mpeg::SamplesPerFrame(info.Version, info.Layer), c.samplesPerFrame);
  }
}

TEST(MPEGHeader, LeavesVBRFieldsAlone) {
  TMPEGHeader info;
  info.Position = 77;
  info.VBR = true;
  info.FrameCount = 1234;
  info.EncoderDelay = 576;
  mpeg::DecodeHeader(kHeader128, info);
  EXPECT_EQ(info.Position, 77);
  EXPECT_TRUE(info.VBR);
  EXPECT_EQ(info.FrameCount, 1234);
  EXPECT_EQ(info.EncoderDelay, 576);
}

// Every bit rate of every table and every sample rate round-trips through a
// header, and the frame length agrees with an independent computation.
TEST(MPEGHeader, BitRateAndSampleRateTablesAreComplete) {
  const struct {
    TMPEGVersion version;
    uint32_t rates[3];
  } versions[] = {{tmpegv1, {44100, 48000, 32000}}, {tmpegv2, {22050, 24000, 16000}}, {tmpegv25, {11025, 12000, 8000}}};
  for (const auto& v : versions) {
    for (TMPEGLayer layer : {tmpegl1, tmpegl2, tmpegl3}) {
      const auto table = MPEGBitRateTable(v.version, layer);
      ASSERT_EQ(table.size(), 14u);
      for (uint32_t rate : v.rates) {
        for (uint32_t kbps : table) {
          for (bool padding : {false, true}) {
            const uint32_t header = MakeMPEGHeader({v.version, layer, kbps, rate, tmpegcmStereo, padding, false});
            SCOPED_TRACE(testing::Message() << std::hex << header);
            const TMPEGHeader info = Decode(header);
            EXPECT_EQ(info.BitRate, kbps);
            EXPECT_EQ(info.SampleRate, rate);
            EXPECT_EQ(mpeg::FrameLength(header), MPEGFrameBytes(header));
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Finding the first frame

TEST(MPEGFindFirstFrame, FindsFramesBehindLeadingBytesAndLeavesStreamThere) {
  std::vector<uint8_t> data(300, 0);
  data[10] = 0xFF;  // a lone 0xFF followed by junk
  data[11] = 0x12;
  AppendBytes(data, MakeMPEGFrames(kHeader128, 3));
  TMemoryStream stream(data);
  stream.SetPosition(5);
  EXPECT_EQ(mpeg::FindFirstFrame(stream, 4096), 300);
  EXPECT_EQ(stream.Position(), 300);
}

// Each second byte of a sync pair the search accepts, with a stream of valid
// frames of that kind; and frame kinds whose pairs it does not accept.
// An ID3v2 tag met by the search is stepped over; one that runs past the
// end of a cut file holds no audio, so frame headers inside it are none.
TEST(MPEGFindFirstFrame, StepsOverTagsAndStopsAtOneThatRunsPastTheEnd) {
  const std::vector<uint8_t> frames = MakeMPEGFrames(kHeader128, 3);
  const auto tag = [&](uint32_t body) {
    std::vector<uint8_t> t = {'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7) t.push_back(static_cast<uint8_t>((body >> shift) & 0x7F));
    return t;
  };
  std::vector<uint8_t> whole = {'X', 'Y', 'Z'};
  AppendBytes(whole, tag(100));
  whole.resize(whole.size() + 100, 0);
  AppendBytes(whole, frames);
  TMemoryStream found(whole);
  EXPECT_EQ(mpeg::FindFirstFrame(found, 4096), 113);

  std::vector<uint8_t> cut = {'X', 'Y', 'Z'};
  AppendBytes(cut, tag(static_cast<uint32_t>(frames.size() + 1000)));
  AppendBytes(cut, frames);  // inside the tag, which the file ends before its end
  TMemoryStream inside(cut);
  EXPECT_EQ(mpeg::FindFirstFrame(inside, 4096), -1);
}

TEST(MPEGFindFirstFrame, AcceptsEveryVersionLayerAndProtection) {
  // Old encoders wrote CRC-protected MPEG-2.5 (FF E2) and layer I and II
  // streams of every version; reserved versions and layers are no frames.
  const auto withBits = [](uint32_t header, uint32_t mask, uint32_t bits) { return (header & ~mask) | bits; };
  const uint32_t v1l3 = MakeMPEGHeader({tmpegv1, tmpegl3, 128, 44100, tmpegcmStereo, false, false});
  const struct {
    uint32_t header;
    bool found;
  } cases[] = {
      {v1l3, true},                                                                              // FF FB
      {MakeMPEGHeader({tmpegv1, tmpegl3, 128, 44100, tmpegcmStereo, false, true}), true},         // FF FA
      {MakeMPEGHeader({tmpegv1, tmpegl2, 192, 48000, tmpegcmStereo, false, false}), true},        // FF FD
      {MakeMPEGHeader({tmpegv1, tmpegl2, 192, 48000, tmpegcmStereo, true, true}), true},          // FF FC
      {MakeMPEGHeader({tmpegv2, tmpegl3, 64, 22050, tmpegcmMono, false, false}), true},           // FF F3
      {MakeMPEGHeader({tmpegv2, tmpegl3, 64, 22050, tmpegcmMono, true, true}), true},             // FF F2
      {MakeMPEGHeader({tmpegv25, tmpegl3, 32, 8000, tmpegcmMono, false, false}), true},           // FF E3
      {MakeMPEGHeader({tmpegv25, tmpegl3, 128, 11025, tmpegcmJointStereo, false, true}), true},   // FF E2
      {MakeMPEGHeader({tmpegv1, tmpegl1, 128, 44100, tmpegcmStereo, false, false}), true},        // FF FF
      {MakeMPEGHeader({tmpegv1, tmpegl1, 128, 44100, tmpegcmStereo, false, true}), true},         // FF FE
      {MakeMPEGHeader({tmpegv2, tmpegl1, 128, 22050, tmpegcmStereo, false, false}), true},        // FF F7
      {MakeMPEGHeader({tmpegv2, tmpegl2, 64, 22050, tmpegcmStereo, false, true}), true},          // FF F4
      {MakeMPEGHeader({tmpegv25, tmpegl2, 32, 8000, tmpegcmMono, false, false}), true},           // FF E5
      {withBits(v1l3, 0x00180000u, 0x00080000u), false},  // reserved version (FF EB)
      {withBits(v1l3, 0x00060000u, 0), false},            // reserved layer (FF F9)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.header);
    std::vector<uint8_t> data(64, 0);
    for (int i = 0; i < 4; ++i) {
      // A reserved header has no length of its own: frames of the valid
      // header's length stand behind it.
      AppendBytes(data, MPEGHeaderBytes(c.header));
      data.resize(data.size() + static_cast<size_t>(MPEGFrameBytes(c.found ? c.header : v1l3)) - 4, 0);
    }
    TMemoryStream stream(data);
    EXPECT_EQ(mpeg::FindFirstFrame(stream, 4096), c.found ? 64 : -1);
  }
}

TEST(MPEGFindFirstFrame, TheFrameBehindMustBelongToTheSameStream) {
  // A sync pattern inside other data with a valid header at the computed
  // distance, but of another version or sample rate, is no stream.
  const uint32_t first = MakeMPEGHeader({tmpegv1, tmpegl3, 128, 44100, tmpegcmStereo, false, false});
  const uint32_t other = MakeMPEGHeader({tmpegv2, tmpegl3, 64, 22050, tmpegcmStereo, false, false});
  std::vector<uint8_t> data = MPEGHeaderBytes(first);
  data.resize(static_cast<size_t>(MPEGFrameBytes(first)), 0);
  AppendBytes(data, MPEGHeaderBytes(other));
  data.resize(data.size() + 100, 0);
  TMemoryStream stream(data);
  EXPECT_EQ(mpeg::FindFirstFrame(stream, 4096), -1);
}

TEST(MPEGFindFirstFrame, SkipsASyncWithoutASecondFrameBehindIt) {
  const struct {
    const char* what;
    uint32_t atComputedDistance;  // what stands 417 bytes behind the false sync
  } cases[] = {
      {"zeros", 0},
      {"a header with a bad bit rate", 0xFFFBF064},
      {"a header with a reserved sample rate", 0xFFFB9C64},
      {"bytes without sync", 0x7FFB9064},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // False sync at 0; real frames start at 600, well behind 0 + 417.
    std::vector<uint8_t> data(600, 0);
    const auto sync = MPEGHeaderBytes(kHeader128);
    std::copy(sync.begin(), sync.end(), data.begin());
    const auto behind = MPEGHeaderBytes(c.atComputedDistance);
    std::copy(behind.begin(), behind.end(), data.begin() + 417);
    AppendBytes(data, MakeMPEGFrames(kHeader128, 2));
    TMemoryStream stream(data);
    EXPECT_EQ(mpeg::FindFirstFrame(stream, 4096), 600);
  }
}

TEST(MPEGFindFirstFrame, ASyncWhoseSecondFrameWouldLieBeyondTheEndIsRejected) {
  std::vector<uint8_t> data = MakeMPEGFrames(kHeader128, 1);  // only one frame
  TMemoryStream stream(data);
  EXPECT_EQ(mpeg::FindFirstFrame(stream, 4096), -1);
  EXPECT_EQ(stream.Position(), 0);

  // One frame and the first bytes of the next one's header.
  data.push_back(0xFF);
  data.push_back(0xFB);
  stream.Assign(std::vector<uint8_t>(data));
  EXPECT_EQ(mpeg::FindFirstFrame(stream, 4096), -1);

  // Two frames, but the given end (a trailer's start) lies inside the
  // second one's header: what is behind the end is no audio.
  const std::vector<uint8_t> two = MakeMPEGFrames(kHeader128, 2);
  const int64_t second = static_cast<int64_t>(two.size() / 2);
  stream.Assign(std::vector<uint8_t>(two));
  EXPECT_EQ(mpeg::FindFirstFrame(stream, 4096, second + 4), 0);
  stream.SetPosition(0);
  EXPECT_EQ(mpeg::FindFirstFrame(stream, 4096, second + 3), -1);
  EXPECT_EQ(stream.Position(), 0);
}

// searchLength + 1 attempts: a byte that is not 0xFF is one attempt, and a
// 0xFF read together with its follower and rejected is one attempt as well.
TEST(MPEGFindFirstFrame, RespectsTheSearchLimit) {
  const struct {
    const char* what;
    std::vector<uint8_t> lead;
    int32_t attemptsUsed;  // attempts the lead bytes take
  } cases[] = {
      {"plain bytes", std::vector<uint8_t>(2048, 0), 2048},
      {"0xFF pairs with other followers", [] {
         std::vector<uint8_t> v;
         for (int i = 0; i < 500; ++i) v.insert(v.end(), {0xFF, 0x00});
         return v;
       }(),
       500},
      {"false syncs", [] {
         // Each 0xFF 0xFB 0xF0 0x00 is a rejected pair (bad bit rate) and two plain bytes.
         std::vector<uint8_t> v;
         for (int i = 0; i < 100; ++i) v.insert(v.end(), {0xFF, 0xFB, 0xF0, 0x00});
         return v;
       }(),
       300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data = c.lead;
    AppendBytes(data, MakeMPEGFrames(kHeader128, 2));
    TMemoryStream stream(data);
    // The frame is met at attempt attemptsUsed + 1, so it needs a limit of attemptsUsed.
    EXPECT_EQ(mpeg::FindFirstFrame(stream, c.attemptsUsed), static_cast<int64_t>(c.lead.size()));
    stream.SetPosition(0);
    EXPECT_EQ(mpeg::FindFirstFrame(stream, c.attemptsUsed - 1), -1);
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST(MPEGFindFirstFrame, EndsOnShortAndDegenerateStreams) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, {0xFF}, {0xFF, 0xFB}, {0xFF, 0xFB, 0x90}, std::vector<uint8_t>(10000, 0xFF),
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.size());
    TMemoryStream stream(input);
    EXPECT_EQ(mpeg::FindFirstFrame(stream, 1 << 20), -1);
  }
  TMemoryStream frames(MakeMPEGFrames(kHeader128, 2));
  EXPECT_EQ(mpeg::FindFirstFrame(frames, -1), -1);  // a negative limit searches nothing
  frames.SetPosition(frames.Size());
  EXPECT_EQ(mpeg::FindFirstFrame(frames, 4096), -1);
}

// ---------------------------------------------------------------------------
// Bit rate and play time as the tag engine computes them

TEST(MPEGStreamInfo, ConstantBitRateFileTakesPlayTimeFromItsSize) {
  // 4 000 000 audio bytes behind a 2048-byte tag: frames, then filler.
  std::vector<uint8_t> data(2048, 0);
  AppendBytes(data, MakeMPEGFrames(kHeader128, 4000000 / 417));
  data.resize(2048 + 4000000, 0);
  TMemoryStream stream(data);

  const LoadResult r = Load(stream, 2048);
  ASSERT_EQ(r.position, 2048);
  EXPECT_EQ(r.apeTagSize, 0);
  EXPECT_FALSE(r.info.VBR);
  EXPECT_FALSE(r.info.HasXing || r.info.HasInfo || r.info.HasVBRI);
  EXPECT_EQ(r.info.FrameCount, 0);

  // At load time there is no play time yet: the header's rate.
  const int32_t bitRate = mpeg::ComputeBitRate(r.info, stream.Size(), r.apeTagSize, 0);
  EXPECT_EQ(bitRate, 128);
  EXPECT_EQ(mpeg::PlayTimeFromFrameCount(r.info), 0);
  EXPECT_EQ(mpeg::SampleCount(r.info), 0);
  EXPECT_DOUBLE_EQ(mpeg::PlayTimeFromSize(r.info, stream.Size(), 0, r.apeTagSize, bitRate), 250.0);
  // An ID3v1 trailer (128) with a Lyrics3 block (115) in front of it and an APEv2 tag.
  EXPECT_DOUBLE_EQ(mpeg::PlayTimeFromSize(r.info, stream.Size(), 128 + 115, 1000, bitRate),
                   (4000000.0 - 243 - 1000) / 128 * 8 / 1000);
}

TEST(MPEGStreamInfo, XingFileAveragesTheBitRateOverTheFile) {
  XingContent xing;
  xing.Frames = 10000;
  xing.Bytes = 2000000;
  xing.TOC = true;
  xing.Quality = 57;
  xing.Extension = MakeEncoderExtension(576, 1152);
  std::vector<uint8_t> data(1000, 0);  // tag in front
  AppendBytes(data, MakeXingFrame(kHeader128, xing));
  AppendBytes(data, MakeMPEGFrames(kHeader128, 20));
  data.resize(1000 + 2000000, 0);
  TMemoryStream stream(data);

  const LoadResult r = Load(stream, 1000);
  ASSERT_EQ(r.position, 1000);
  EXPECT_TRUE(r.info.HasXing);
  EXPECT_TRUE(r.info.VBR);
  EXPECT_FALSE(r.info.HasInfo);
  EXPECT_EQ(r.info.FrameCount, 10000);
  EXPECT_EQ(r.info.Bytes, 2000000);
  EXPECT_EQ(r.info.Quality, 57u);
  EXPECT_EQ(r.info.EncoderShortVersionString, "LAME3.100");
  EXPECT_EQ(r.info.EncoderDelay, 576);
  EXPECT_EQ(r.info.EncoderPadding, 1152);

  EXPECT_EQ(mpeg::SampleCount(r.info), 10000 * 1152 - 1728);
  const double playTime = mpeg::PlayTimeFromFrameCount(r.info);
  EXPECT_DOUBLE_EQ(playTime, (10000.0 * 1152 - 1728) / 44100);
  // 2 000 000 bytes over 261.19 s: 61.26 kbit/s, not the header's 128.
  EXPECT_EQ(mpeg::ComputeBitRate(r.info, stream.Size(), r.apeTagSize, playTime), 61);
  // At load time without a play time the header's rate stands in.
  EXPECT_EQ(mpeg::ComputeBitRate(r.info, stream.Size(), r.apeTagSize, 0), 128);
  // The header's byte count stands, whatever the file holds behind the audio
  // or lacks at its end (a file cut short).
  EXPECT_EQ(mpeg::ComputeBitRate(r.info, stream.Size(), 1000000, playTime), 61);
  EXPECT_EQ(mpeg::ComputeBitRate(r.info, 5000, 0, playTime), 61);
  // Without a byte count the audio is what the file holds after the first
  // frame, an APEv2 tag not counted: 1 000 000 bytes of tag leave 30.6 kbit/s.
  TMPEGHeader noCount = r.info;
  noCount.Bytes = 0;
  EXPECT_EQ(mpeg::ComputeBitRate(noCount, stream.Size(), 0, playTime), 61);
  EXPECT_EQ(mpeg::ComputeBitRate(noCount, stream.Size(), 1000000, playTime), 31);
}

TEST(MPEGStreamInfo, InfoHeaderGivesPlayTimeAndTheBitRateOfTheFramesBehindIt) {
  // LAME gives its Info frame the stream's rate; ffmpeg the lowest rate
  // whose frame holds the header (64 for a 128 kbit/s stream, 64 for 32).
  const auto header = [](uint32_t kbps) {
    return MakeMPEGHeader({tmpegv1, tmpegl3, kbps, 44100, tmpegcmJointStereo, false, false});
  };
  const struct {
    const char* what;
    uint32_t infoRate;
    std::optional<uint32_t> streamRate;  // frames behind the Info frame
    int32_t bitRate;
  } cases[] = {
      {"LAME", 128, 128, 128},
      {"ffmpeg at 128", 64, 128, 128},
      {"ffmpeg at 32", 64, 32, 32},
      {"ffmpeg at 64", 56, 64, 64},
      {"nothing behind the Info frame", 64, std::nullopt, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XingContent info;
    info.Info = true;
    info.Frames = 5000;
    info.Extension = MakeEncoderExtension(576, 1152);
    std::vector<uint8_t> data = MakeXingFrame(header(c.infoRate), info);
    if (c.streamRate) AppendBytes(data, MakeMPEGFrames(header(*c.streamRate), 10));
    TMemoryStream stream(data);

    LoadResult r = Load(stream, 0);
    if (c.streamRate) {
      ASSERT_EQ(r.position, 0);
    } else {
      // A lone frame is not found by the search; its fields still read.
      mpeg::ReadFrameInfo(stream, 0, r.info);
    }
    EXPECT_TRUE(r.info.HasInfo);
    EXPECT_FALSE(r.info.HasXing);
    EXPECT_FALSE(r.info.VBR);
    EXPECT_EQ(r.info.BitRate, c.infoRate);
    EXPECT_EQ(r.info.FrameCount, 5000);
    const double playTime = mpeg::PlayTimeFromFrameCount(r.info);
    EXPECT_DOUBLE_EQ(playTime, (5000.0 * 1152 - 1728) / 44100);
    // The file is far smaller than 5000 frames; the average would be tiny.
    EXPECT_EQ(mpeg::ComputeBitRate(r.info, stream.Size(), 0, playTime), c.bitRate);
  }
}

TEST(MPEGStreamInfo, VBRIHeader) {
  // MPEG-1 stereo puts Xing at the same offset as VBRI; use a mono MPEG-2
  // frame so a misplaced Xing lookup cannot pass for the VBRI one.
  const uint32_t header = MakeMPEGHeader({tmpegv2, tmpegl3, 64, 22050, tmpegcmMono, false, false});
  std::vector<uint8_t> data(10, 0);
  AppendBytes(data, MakeVBRIFrame(header, 3000000, 4500));
  AppendBytes(data, MakeMPEGFrames(header, 3));
  TMemoryStream stream(data);

  const LoadResult r = Load(stream, 0);
  ASSERT_EQ(r.position, 10);
  EXPECT_TRUE(r.info.HasVBRI);
  EXPECT_TRUE(r.info.VBR);
  EXPECT_FALSE(r.info.HasXing || r.info.HasInfo);
  EXPECT_EQ(r.info.Bytes, 3000000);
  EXPECT_EQ(r.info.FrameCount, 4500);
  EXPECT_EQ(r.info.SampleRate, 22050u);
  EXPECT_EQ(mpeg::SampleCount(r.info), 4500 * 576);
  EXPECT_DOUBLE_EQ(mpeg::PlayTimeFromFrameCount(r.info), 4500.0 * 576 / 22050);
}

// The Xing header sits behind the side information, whose length depends on
// version and channel mode.
TEST(MPEGStreamInfo, XingOffsetFollowsVersionAndChannelMode) {
  const MPEGHeaderFields kinds[] = {
      {tmpegv1, tmpegl3, 128, 44100, tmpegcmStereo, false, false},    // 32
      {tmpegv1, tmpegl3, 128, 44100, tmpegcmMono, false, false},      // 17
      {tmpegv2, tmpegl3, 64, 24000, tmpegcmJointStereo, false, false},  // 17
      {tmpegv2, tmpegl3, 64, 24000, tmpegcmMono, false, false},       // 9
      {tmpegv25, tmpegl3, 64, 8000, tmpegcmMono, false, false},       // 9
      {tmpegv1, tmpegl2, 192, 48000, tmpegcmDualChannel, false, false},  // 32
  };
  for (const auto& kind : kinds) {
    const uint32_t header = MakeMPEGHeader(kind);
    SCOPED_TRACE(testing::Message() << std::hex << header);
    XingContent xing;
    xing.Frames = 321;
    std::vector<uint8_t> data = MakeXingFrame(header, xing);
    TMemoryStream stream(data);
    TMPEGHeader info;
    mpeg::ReadFrameInfo(stream, 0, info);
    EXPECT_TRUE(info.HasXing);
    EXPECT_EQ(info.FrameCount, 321);

    // The same header two bytes further on is not found.
    std::vector<uint8_t> shifted = MakeMPEGFrames(header, 1);
    const auto body = MakeXingHeader(xing);
    std::copy(body.begin(), body.end(), shifted.begin() + 4 + MPEGSideInfoBytes(header) + 2);
    TMemoryStream shiftedStream(shifted);
    mpeg::ReadFrameInfo(shiftedStream, 0, info);
    EXPECT_FALSE(info.HasXing);
    EXPECT_EQ(info.FrameCount, 0);
  }
}

// Only the fields whose flag is set are present; the others must not shift
// what follows.
TEST(MPEGStreamInfo, XingFlagsSelectTheFields) {
  const struct {
    std::optional<uint32_t> frames, bytes;
    bool toc;
    std::optional<uint32_t> quality;
  } cases[] = {
      {{}, {}, false, {}},          {1111, {}, false, {}},     {{}, 2222, false, {}},
      {{}, {}, true, {}},           {{}, {}, false, 44},       {1111, {}, true, 44},
      {1111, 2222, true, 44},       {{}, 2222, true, {}},
  };
  for (const auto& c : cases) {
    XingContent xing;
    xing.Frames = c.frames;
    xing.Bytes = c.bytes;
    xing.TOC = c.toc;
    xing.Quality = c.quality;
    xing.Encoder = "LAME3.99r";
    xing.Extension = MakeEncoderExtension(1105, 3);
    TMemoryStream stream(MakeXingFrame(kHeader128, xing));
    TMPEGHeader info;
    mpeg::ReadFrameInfo(stream, 0, info);
    SCOPED_TRACE(testing::Message() << "frames " << c.frames.has_value() << " bytes " << c.bytes.has_value()
                                    << " toc " << c.toc << " quality " << c.quality.has_value());
    EXPECT_EQ(info.FrameCount, c.frames.value_or(0));
    EXPECT_EQ(info.Bytes, c.bytes.value_or(0));
    EXPECT_EQ(info.Quality, c.quality.value_or(0));
    EXPECT_EQ(info.EncoderShortVersionString, "LAME3.99r");
    EXPECT_EQ(info.EncoderDelay, 1105);
    EXPECT_EQ(info.EncoderPadding, 3);
  }
}

// Distinct bytes in each position of the encoder extension show that every
// field is taken from its own place and in the documented form.
TEST(MPEGStreamInfo, EncoderExtensionFieldsInOrder) {
  XingContent xing;
  xing.Frames = 1;
  xing.Encoder = "Enc 1.2.3";
  xing.Extension = {0x57,                    // revision 5, method 7
                    0xC3,                    // lowpass 195 x 100
                    0x11, 0x22, 0x33, 0x44,  // peak
                    0x55, 0x66,              // radio gain
                    0x77, 0x88,              // audiophile gain
                    0x9A,                    // flags 9, ATH 10
                    0xBB,                    // ABR
                    0x24, 0x0F, 0xFE,        // delay 0x240, padding 0xFFE
                    0xCC,                    // misc
                    0xDD,                    // MP3 gain
                    0xE1, 0xE2,              // preset and surround
                    0xF1, 0xF2, 0xF3, 0xF4,  // music length
                    0x01, 0x02,              // music CRC
                    0x03, 0x04};             // tag CRC
  TMemoryStream stream(MakeXingFrame(kHeader128, xing));
  TMPEGHeader info;
  mpeg::ReadFrameInfo(stream, 0, info);
  EXPECT_EQ(info.EncoderShortVersionString, "Enc 1.2.3");
  EXPECT_EQ(info.InfoTagRevision, 5);
  EXPECT_EQ(info.VBRMethod, 7);
  EXPECT_EQ(info.LowpassFilterValue, 19500);
  uint32_t peakBits;
  std::memcpy(&peakBits, &info.PeakSignalSmplitude, 4);
  EXPECT_EQ(peakBits, 0x44332211u);  // the bytes as they stand, first byte lowest
  EXPECT_EQ(info.RadioReplayGain, 0x6655);
  EXPECT_EQ(info.AudiophileReplayGain, 0x8877);
  EXPECT_EQ(info.EncodingFlags, 9);
  EXPECT_EQ(info.ATHType, 10);
  EXPECT_EQ(info.ABROrMinimalBitrate, 0xBB);
  EXPECT_EQ(info.EncoderDelay, 0x240);
  EXPECT_EQ(info.EncoderPadding, 0xFFE);
  EXPECT_EQ(info.Misc, 0xCC);
  EXPECT_EQ(info.MP3Gain, 0xDD);
  EXPECT_EQ(info.PresetAndSurroundInfo, 0xE2E1);
  EXPECT_EQ(info.MusicLength, 0xF4F3F2F1u);
  EXPECT_EQ(info.MusicCRC, 0x0201);
  EXPECT_EQ(info.CRC16OfInfoTag, 0x0403);
}

TEST(MPEGStreamInfo, ReadFrameInfoResetsAndRestoresPosition) {
  XingContent xing;
  xing.Frames = 99;
  std::vector<uint8_t> data = MakeXingFrame(kHeader128, xing);
  AppendBytes(data, MakeMPEGFrames(MakeMPEGHeader({tmpegv1, tmpegl3, 128, 44100, tmpegcmMono, false, false}), 2));
  TMemoryStream stream(data);
  TMPEGHeader info;
  stream.SetPosition(123);
  mpeg::ReadFrameInfo(stream, 0, info);
  EXPECT_EQ(stream.Position(), 123);
  ASSERT_EQ(info.FrameCount, 99);

  // A second parse of a plain frame leaves nothing of the first behind.
  mpeg::ReadFrameInfo(stream, 417, info);
  EXPECT_EQ(stream.Position(), 123);
  EXPECT_EQ(info.Position, 417);
  EXPECT_EQ(info.ChannelMode, tmpegcmMono);
  EXPECT_FALSE(info.HasXing || info.VBR);
  EXPECT_EQ(info.FrameCount, 0);
  EXPECT_TRUE(info.EncoderShortVersionString.empty());
}

// ---------------------------------------------------------------------------
// APEv2 tag size

TEST(MPEGAPEv2, TagSizeFromTheFooterWithAndWithoutID3v1) {
  const std::vector<uint8_t> audio = MakeMPEGFrames(kHeader128, 4);
  const auto withTag = [&](uint32_t tagSize, bool id3v1) {
    std::vector<uint8_t> data = audio;
    data.resize(data.size() + 500, 0x20);  // tag items
    AppendBytes(data, MakeAPEv2Footer(tagSize));
    if (id3v1) AppendBytes(data, MakeID3v1Trailer());
    return data;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> data;
    int32_t expected;
  } cases[] = {
      {"no tags", audio, 0},
      {"APEv2 at the end", withTag(532, false), 532},
      {"APEv2 in front of ID3v1", withTag(532, true), 532},
      {"only ID3v1", [&] {
         auto d = audio;
         AppendBytes(d, MakeID3v1Trailer());
         return d;
       }(),
       0},
      {"APEv2 footer hidden inside the ID3v1 trailer", [&] {
         // With "TAG" 128 bytes before the end, the footer is looked for in
         // front of the trailer, not in its last 32 bytes.
         auto d = audio;
         auto trailer = MakeID3v1Trailer();
         const auto footer = MakeAPEv2Footer(100);
         std::copy(footer.begin(), footer.end(), trailer.end() - 32);
         AppendBytes(d, trailer);
         return d;
       }(),
       0},
      {"a header counts when the flags announce it", [&] {
         auto d = audio;
         d.resize(d.size() + 32 + 500, 0x20);  // header and items
         AppendBytes(d, MakeAPEv2Footer(532, true));
         AppendBytes(d, MakeID3v1Trailer());
         return d;
       }(),
       564},
      {"a footer alone", MakeAPEv2Footer(32), 32},
      {"shorter than a footer", [] {
         auto d = MakeAPEv2Footer(32);
         d.erase(d.begin());
         return d;
       }(),
       0},
      {"empty", {}, 0},
      {"size larger than the file", withTag(1u << 30, false), 0},
      {"size that is negative as a signed number", withTag(0xFFFFFFF0u, true), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream stream(c.data);
    const int64_t pos = stream.Size() / 2;
    stream.SetPosition(pos);
    EXPECT_EQ(mpeg::ReadAPEv2TagSize(stream), c.expected);
    EXPECT_EQ(stream.Position(), pos);
    if (c.expected > 0) {
      // A tag may begin where the audio begins, not in front of it (in the
      // ID3v2 tag a save puts in front of the audio).
      const bool id3v1 = c.data.size() >= 128 && std::equal(c.data.end() - 128, c.data.end() - 125, "TAG");
      const int64_t tagStart = static_cast<int64_t>(c.data.size()) - c.expected - (id3v1 ? 128 : 0);
      EXPECT_EQ(mpeg::ReadAPEv2TagSize(stream, tagStart), c.expected);
      EXPECT_EQ(mpeg::ReadAPEv2TagSize(stream, tagStart + 1), 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Truncated and hostile input

// A Xing header cut at every possible length: no read past the end, and the
// fields are taken whole or not at all, in order.
TEST(MPEGHostile, TruncatedXingKeepsWhatWasReadCompletely) {
  XingContent xing;
  xing.Frames = 10000;
  xing.Bytes = 4000000;
  xing.TOC = true;
  xing.Quality = 78;
  xing.Extension = MakeEncoderExtension(576, 1152);
  const std::vector<uint8_t> full = MakeXingFrame(kHeader128, xing);
  const size_t xingAt = 4 + 32;
  const size_t xingEnd = xingAt + MakeXingHeader(xing).size();
  for (size_t cut = 0; cut <= xingEnd; ++cut) {
    SCOPED_TRACE(cut);
    // Copy exactly the bytes kept, so a sanitizer sees any read past them.
    TMemoryStream stream(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
    TMPEGHeader info;
    mpeg::ReadFrameInfo(stream, 0, info);
    EXPECT_EQ(info.Position, 0);
    if (cut < 4) {
      EXPECT_EQ(info.Header, 0u);
      continue;
    }
    EXPECT_EQ(info.Header, kHeader128);
    const bool xingSeen = cut >= xingAt + 4;
    EXPECT_EQ(info.HasXing, xingSeen);
    EXPECT_EQ(info.VBR, xingSeen);
    // Offsets of the end of each field relative to the Xing tag.
    const auto has = [&](size_t end) { return cut >= xingAt + end; };
    EXPECT_EQ(info.FrameCount, has(12) ? 10000 : 0);
    EXPECT_EQ(info.Bytes, has(16) ? 4000000 : 0);
    EXPECT_EQ(info.Quality, has(120) ? 78u : 0u);
    EXPECT_EQ(info.EncoderShortVersionString, has(129) ? "LAME3.100" : "");
    EXPECT_EQ(info.LowpassFilterValue, has(131) ? 19500 : 0);
    EXPECT_EQ(info.EncoderDelay, has(144) ? 576 : 0);
    EXPECT_EQ(info.EncoderPadding, has(144) ? 1152 : 0);
    EXPECT_EQ(info.CRC16OfInfoTag, 0);  // never complete before the full length
  }
}

TEST(MPEGHostile, TruncatedVBRIKeepsWhatWasRead) {
  const std::vector<uint8_t> full = MakeVBRIFrame(kHeader128, 123456, 789);
  for (size_t cut = 36; cut <= 36 + 18; ++cut) {
    SCOPED_TRACE(cut);
    TMemoryStream stream(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
    TMPEGHeader info;
    mpeg::ReadFrameInfo(stream, 0, info);
    EXPECT_EQ(info.HasVBRI, cut >= 40);
    EXPECT_EQ(info.Bytes, cut >= 36 + 14 ? 123456 : 0);
    EXPECT_EQ(info.FrameCount, cut >= 36 + 18 ? 789 : 0);
  }
}

TEST(MPEGHostile, FramePositionOutsideTheStream) {
  TMemoryStream stream(MakeMPEGFrames(kHeader128, 2));
  for (int64_t position : {int64_t{-4}, int64_t{833}, int64_t{834}, int64_t{1} << 40}) {
    SCOPED_TRACE(position);
    TMPEGHeader info;
    info.FrameCount = 5;
    mpeg::ReadFrameInfo(stream, position, info);
    EXPECT_EQ(info.Position, position);
    EXPECT_EQ(info.Header, 0u);
    EXPECT_EQ(info.FrameCount, 0);
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST(MPEGHostile, DelayAndPaddingLongerThanTheStreamGiveZero) {
  XingContent xing;
  xing.Frames = 2;  // 2304 samples, less than 4095 + 4095
  xing.Extension = MakeEncoderExtension(4095, 4095);
  std::vector<uint8_t> data = MakeXingFrame(kHeader128, xing);
  AppendBytes(data, MakeMPEGFrames(kHeader128, 2));
  TMemoryStream stream(data);
  const LoadResult r = Load(stream, 0);
  ASSERT_EQ(r.position, 0);
  ASSERT_EQ(r.info.EncoderDelay, 4095);
  EXPECT_EQ(mpeg::SampleCount(r.info), 0);
  EXPECT_EQ(mpeg::PlayTimeFromFrameCount(r.info), 0);
  EXPECT_EQ(mpeg::ComputeBitRate(r.info, stream.Size(), 0, 0), 128);
}

TEST(MPEGHostile, TagsClaimingMoreThanTheFileGiveNoAudio) {
  TMPEGHeader info = Decode(kHeader128);
  info.Position = 5000;
  info.VBR = true;
  info.FrameCount = 100;
  // Position + APEv2 beyond the size: zero audio bytes, not a negative rate.
  EXPECT_EQ(mpeg::ComputeBitRate(info, 6000, 2000, 2.0), 0);
  EXPECT_EQ(mpeg::PlayTimeFromSize(info, 6000, 128, 2000, 128), 0);
  EXPECT_EQ(mpeg::PlayTimeFromSize(info, 4000, 0, 0, 128), 0);
}

// Free-format frames (bit-rate index 0) are as long as the distance to the
// next header; the bit rate follows from that length, and with it the play
// time, as for any constant-bit-rate stream.
TEST(MPEGFreeFormat, FrameLengthFromTheNextHeaderGivesBitRateAndPlayTime) {
  const struct {
    MPEGHeaderFields fields;  // BitRate 0: the free index
    uint32_t kbps;
  } cases[] = {
      {{tmpegv1, tmpegl3, 0, 44100, tmpegcmJointStereo}, 200},
      {{tmpegv1, tmpegl3, 0, 48000, tmpegcmStereo}, 450},
      {{tmpegv1, tmpegl3, 0, 32000, tmpegcmStereo}, 640},
      {{tmpegv1, tmpegl3, 0, 44100, tmpegcmMono}, 17},
      {{tmpegv1, tmpegl2, 0, 48000, tmpegcmStereo}, 400},
      {{tmpegv2, tmpegl3, 0, 22050, tmpegcmMono}, 100},
      {{tmpegv25, tmpegl3, 0, 8000, tmpegcmMono}, 8},
  };
  for (const auto& c : cases) {
    const uint32_t header = MakeMPEGHeader(c.fields);
    SCOPED_TRACE(testing::Message() << std::hex << header << std::dec << " " << c.kbps);
    const size_t frames = 60;
    std::vector<uint8_t> data(100, 0);
    const std::vector<uint8_t> audio = MakeFreeFormatFrames(header, c.kbps, frames);
    AppendBytes(data, audio);
    TMemoryStream stream(data);
    const LoadResult r = Load(stream, 0);
    ASSERT_EQ(r.position, 100);
    EXPECT_TRUE(r.info.FreeFormat);
    EXPECT_EQ(r.info.BitRate, c.kbps);
    const int64_t samplesOver8 = c.fields.Version == tmpegv1 ? 144000 : 72000;
    EXPECT_EQ(r.info.FrameSize, samplesOver8 * c.kbps / c.fields.SampleRate);  // the first frame is unpadded
    const int32_t bitRate = mpeg::ComputeBitRate(r.info, stream.Size(), 0, 0);
    EXPECT_EQ(bitRate, static_cast<int32_t>(c.kbps));
    const double seconds = static_cast<double>(frames) *
                           mpeg::SamplesPerFrame(c.fields.Version, c.fields.Layer) / c.fields.SampleRate;
    // The estimate from the size is good to a fraction of a frame.
    EXPECT_NEAR(mpeg::PlayTimeFromSize(r.info, stream.Size(), 0, 0, bitRate), seconds, seconds / frames / 2);
  }
}

TEST(MPEGFreeFormat, FramesThatCannotBeMeasuredGiveNoRate) {
  TMPEGHeader info = Decode(0xFFFB0064);
  ASSERT_EQ(info.BitRate, mpeg::FreeBitRate);
  EXPECT_TRUE(info.FreeFormat);
  const int32_t bitRate = mpeg::ComputeBitRate(info, 1000000, 0, 0);
  EXPECT_EQ(bitRate, 0);
  EXPECT_EQ(mpeg::PlayTimeFromSize(info, 1000000, 0, 0, bitRate), 0);
  EXPECT_EQ(mpeg::PlayTimeFromSize(info, 1000000, 0, 0, static_cast<int32_t>(mpeg::FreeBitRate)), 0);

  const auto at = [](std::vector<uint8_t>& data, std::initializer_list<size_t> offsets) {
    for (size_t offset : offsets) {
      const auto h = MPEGHeaderBytes(0xFFFB0064);
      std::copy(h.begin(), h.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
    }
  };
  const struct {
    const char* what;
    std::initializer_list<size_t> headers;
  } cases[] = {
      {"a lone header", {0}},
      {"a second header but no third", {0, 700}},
      {"headers at changing distances", {0, 400, 1000, 1900}},
      {"the next header nearer than the lowest rate allows", {0, 20, 40, 60}},
      {"the next header farther than the highest rate allows", {0, 2100, 4200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data(5000, 0);
    at(data, c.headers);
    TMemoryStream stream(data);
    EXPECT_EQ(mpeg::FindFirstFrame(stream, 4096), -1);
    TMPEGHeader read;
    mpeg::ReadFrameInfo(stream, 0, read);
    EXPECT_EQ(read.BitRate, mpeg::FreeBitRate);
    EXPECT_EQ(read.FrameSize, 0);
    EXPECT_EQ(mpeg::ComputeBitRate(read, stream.Size(), 0, 0), 0);
  }
}

// Audio far behind the tag: behind zero padding, behind a second ID3v2 tag
// (whose bytes are not searched: here they hold frames of another stream),
// or behind both; not beyond the search length.
TEST(MPEGFindFirstFrame, AudioBehindPaddingOrASecondTag) {
  const uint32_t header160 = MakeMPEGHeader({tmpegv1, tmpegl3, 160, 44100, tmpegcmStereo});
  const std::vector<uint8_t> secondTag =
      TID3v2Builder(3).Frame("PRIV", MakeMPEGFrames(header160, 700)).Padding(1000).Build();
  ASSERT_GT(secondTag.size(), 200000u);
  const struct {
    const char* what;
    std::vector<std::vector<uint8_t>> lead;
    bool found;
  } cases[] = {
      {"zero padding", {std::vector<uint8_t>(300000, 0)}, true},
      {"a second tag", {secondTag}, true},
      {"a second tag behind padding", {std::vector<uint8_t>(5000, 0), secondTag}, true},
      {"two more tags", {secondTag, secondTag}, true},
      {"a 0xFF right in front", {{0xFF}}, true},
      {"junk right up to the search length", {std::vector<uint8_t>(mpeg::DefaultSearchLength, 0x11)}, true},
      {"junk beyond the search length", {std::vector<uint8_t>(mpeg::DefaultSearchLength + 1, 0x11)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data;
    for (const auto& part : c.lead) AppendBytes(data, part);
    const auto audioStart = static_cast<int64_t>(data.size());
    AppendBytes(data, MakeMPEGFrames(kHeader128, 3));
    TMemoryStream stream(data);
    const LoadResult r = Load(stream, 0);
    EXPECT_EQ(r.position, c.found ? audioStart : -1);
    if (c.found) {
      EXPECT_EQ(r.info.BitRate, 128u);
    }
  }
}

TEST(MPEGHostile, LargestFrameCountStaysInRange) {
  XingContent xing;
  xing.Frames = 0xFFFFFFFFu;
  xing.Bytes = 0xFFFFFFFFu;
  std::vector<uint8_t> data = MakeXingFrame(kHeader128, xing);
  AppendBytes(data, MakeMPEGFrames(kHeader128, 2));
  TMemoryStream stream(data);
  const LoadResult r = Load(stream, 0);
  ASSERT_EQ(r.info.FrameCount, int64_t{0xFFFFFFFF});
  EXPECT_EQ(mpeg::SampleCount(r.info), int64_t{0xFFFFFFFF} * 1152);
  const double playTime = mpeg::PlayTimeFromFrameCount(r.info);
  // 1152 samples a frame at 44.1 kHz, counted without overflow.
  ASSERT_EQ(r.info.SampleRate, 44100u);
  EXPECT_DOUBLE_EQ(playTime, 4294967295.0 * 1152 / 44100);
  EXPECT_EQ(mpeg::ComputeBitRate(r.info, stream.Size(), 0, playTime), 0);
}

// Sample files from other tag libraries' test suites, many of them damaged:
// the steps run to the end with sane numbers and leave the stream where the
// caller expects it.
TEST(MPEGHostile, CorpusFilesGiveSaneNumbers) {
  namespace fs = std::filesystem;
  const fs::path corpus = VELLORO_CORPUS_DIR;
  if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".mp3") continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TMemoryStream stream(std::move(bytes));
    ++files;
    const LoadResult r = Load(stream, 0);
    if (r.position < 0) {
      EXPECT_EQ(stream.Position(), 0);
      continue;
    }
    EXPECT_EQ(stream.Position(), r.position);
    EXPECT_GT(r.info.FrameSize, 0);
    EXPECT_GT(r.info.SampleRate, 0u);
    EXPECT_GE(r.apeTagSize, 0);
    EXPECT_LE(r.apeTagSize, stream.Size());
    const double fromFrames = mpeg::PlayTimeFromFrameCount(r.info);
    EXPECT_TRUE(std::isfinite(fromFrames) && fromFrames >= 0);
    const int32_t bitRate = mpeg::ComputeBitRate(r.info, stream.Size(), r.apeTagSize, fromFrames);
    EXPECT_GE(bitRate, 0);
    const double fromSize = mpeg::PlayTimeFromSize(r.info, stream.Size(), 0, r.apeTagSize, bitRate);
    EXPECT_TRUE(std::isfinite(fromSize) && fromSize >= 0);
  }
  EXPECT_GT(files, 0);
}

}  // namespace
