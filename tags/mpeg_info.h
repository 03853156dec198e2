// MPEG audio stream information: the first frame header behind an ID3v2 tag,
// its Xing/Info/VBRI header with the encoder extension, the size of a trailing
// APEv2 tag, and the bit rate, play time and sample count derived from them.
// Nothing here decodes audio.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/stream.h"

enum TMPEGVersion { tmpegvUnknown, tmpegv1, tmpegv2, tmpegv25 };
enum TMPEGLayer { tmpeglUnknown, tmpegl1, tmpegl2, tmpegl3 };
enum TMPEGChannelMode { tmpegcmUnknown, tmpegcmMono, tmpegcmDualChannel, tmpegcmJointStereo, tmpegcmStereo };
enum TMPEGModeExtension { tmpegmeUnknown, tmpegmeNone, tmpegmeIntensity, tmpegmeMS, tmpegmeIntensityMS };
enum TMPEGEmphasis { tmpegeUnknown, tmpegeNo, tmpege5015, tmpegeCCITJ17 };

struct TMPEGHeader {
  int64_t Position = 0;  // stream offset of the first valid frame
  uint32_t Header = 0;   // its four header bytes, big-endian
  int32_t FrameSize = 0;  // length of that frame in bytes (mpeg::FrameLength, measured for free format)
  TMPEGVersion Version = tmpegvUnknown;
  TMPEGLayer Layer = tmpeglUnknown;
  bool CRC = false;
  uint32_t BitRate = 0;     // kbit/s from the header; free format: measured, or 65535 when it could not be
  // A free-format stream (bit-rate index 0): its frames have the length of
  // the distance between two headers, and the bit rate follows from that.
  bool FreeFormat = false;
  uint32_t SampleRate = 0;  // Hz
  bool Padding = false;
  bool _Private = false;
  TMPEGChannelMode ChannelMode = tmpegcmUnknown;
  TMPEGModeExtension ModeExtension = tmpegmeUnknown;
  bool Copyrighted = false;
  bool Original = false;
  TMPEGEmphasis Emphasis = tmpegeUnknown;
  // VBR header
  bool VBR = false;
  int64_t FrameCount = 0;
  uint32_t Quality = 0;
  int64_t Bytes = 0;
  bool HasInfo = false;
  bool HasXing = false;
  bool HasVBRI = false;
  // kbit/s of the audio frame behind an Info frame, 0 when there is none.
  // Some encoders give the Info frame whatever rate its size needs, not
  // the stream's.
  uint32_t StreamBitRate = 0;
  // Encoder extension behind Xing/Info. Fields "stored as read" keep the
  // file's bytes in the order they appear (the first byte is the low byte),
  // exactly as a plain memory copy on a little-endian machine would.
  std::string EncoderShortVersionString;  // the 9 bytes as read (Latin-1)
  uint8_t InfoTagRevision = 0;
  uint8_t VBRMethod = 0;
  int32_t LowpassFilterValue = 0;  // Hz
  float PeakSignalSmplitude = 0;   // stored as read
  uint16_t RadioReplayGain = 0;
  uint16_t AudiophileReplayGain = 0;
  uint8_t EncodingFlags = 0;
  uint8_t ATHType = 0;
  uint8_t ABROrMinimalBitrate = 0;
  int32_t EncoderDelay = 0;    // samples
  int32_t EncoderPadding = 0;  // samples
  uint8_t Misc = 0;
  uint8_t MP3Gain = 0;
  uint16_t PresetAndSurroundInfo = 0;
  uint32_t MusicLength = 0;
  uint16_t MusicCRC = 0;
  uint16_t CRC16OfInfoTag = 0;
};

// A load runs, with the stream at the end of the ID3v2 tag (or at 0):
//   pos = FindFirstFrame(stream, MPEGSearchLength);           // -1: not MPEG
//   ape = ReadAPEv2TagSize(stream, pos);
//   ReadFrameInfo(stream, pos, info);
//   bitRate = ComputeBitRate(info, stream.Size(), ape, playTimeKnownNow);
// where the play time known during the load is PlayTimeFromFrameCount(info)
// (0 without a frame count, which leaves the header's rate). Later, the play
// time is PlayTimeFromFrameCount, or PlayTimeFromSize with the ID3v1/Lyrics3
// trailer size when there is no frame count.
namespace mpeg {

// Bit rate of a "free format" header (bit-rate index 0) as decoded. It is a
// marker, not a rate: ReadFrameInfo replaces it by the rate the frame length
// implies, and a stream whose frames could not be measured keeps it and gives
// no bit rate and no play time.
inline constexpr uint32_t FreeBitRate = 65535;

// How far the tag engine searches for the first frame by default. Audio may
// start far behind the tag: behind zero padding that another program left,
// or behind junk. mutagen looks as far as this (1 MiB); ffmpeg stops at
// 64 KiB and then counts the padding as audio.
inline constexpr int32_t DefaultSearchLength = 1 << 20;

// Decodes the four header bytes (big-endian) into the header fields of info;
// the VBR fields are left alone.
void DecodeHeader(uint32_t header, TMPEGHeader& info);

// Length in bytes of the frame with this header, 0 when the header is not
// valid (no sync, unknown version/layer, zero or free bit rate, zero sample
// rate). Layer I: (12000 x bit rate / sample rate + padding) x 4; layer II
// and MPEG-1 layer III: 144000 x bit rate / sample rate + padding; MPEG-2/2.5
// layer III: 72000 x bit rate / sample rate + padding (integer parts).
int32_t FrameLength(uint32_t header);

// 384 for layer I, 1152 for layer II and MPEG-1 layer III, 576 for MPEG-2/2.5
// layer III; 0 when version or layer is unknown.
int32_t SamplesPerFrame(TMPEGVersion version, TMPEGLayer layer);

// Searches for the first frame from the stream's position, at most
// searchLength + 1 attempts. Each attempt reads one byte; a 0xFF is read
// together with the byte after it, and when that one is 0xF9, 0xFA, 0xFB,
// 0xFC, 0xFD, 0xF2, 0xF3 or 0xE3 the pair is a candidate. A candidate counts
// when its header is valid and a second valid frame header follows at the
// computed distance; a free-format candidate counts when the next two
// headers of its stream follow it (the first of them gives its length). A
// rejected pair is skipped as a whole (one attempt), except that a second
// 0xFF is where the next attempt starts. An ID3v2 tag met on the way (a
// second tag behind the first) is stepped over in one attempt. On success the
// stream stands at the frame and its offset is returned; -1 when none was
// found, with the stream back at its starting position. The end of the stream
// or a read failure ends the search (not found). With end >= 0 the bytes from
// end on count as the end of the stream (a trailer behind the audio).
int64_t FindFirstFrame(TStream& stream, int32_t searchLength, int64_t end = -1);
// How far behind a frame's start the checks of FindFirstFrame may read: for a
// free-format frame two frames of the lowest sample rate and their headers,
// with room; for any other the frame (2,881 bytes at most) and the header
// behind it.
constexpr int64_t kFrameCheckReach = 65536;
constexpr int64_t kFixedFrameCheckReach = 4096;

// Size of an APEv2 tag at the end of the stream, or in front of an ID3v1
// trailer there: the tag-size field of its footer. 0 when there is none or
// when the tag would begin in front of audioStart (where the audio begins:
// a field claiming more bytes is damage). The stream position is restored.
int32_t ReadAPEv2TagSize(TStream& stream, int64_t audioStart = 0);
// The same from the last bytes of a stream of streamSize bytes: an APEv2
// footer and an ID3v1 trailer lie in its last kEndBytes.
constexpr int64_t kEndBytes = 32 + 128;
int32_t APEv2TagSizeFromEnd(std::span<const uint8_t> end, int64_t streamSize, int64_t audioStart);

// Decodes the header at framePosition and reads the Xing/Info/VBRI header and
// encoder extension into info (info is reset first, Position set). A
// free-format frame is measured: FrameSize is the distance to the next
// header, BitRate the rate that length implies (rounded to kbit/s). The stream
// position is restored. Nothing is read past the end of the stream: a
// truncated header keeps the fields read completely so far.
void ReadFrameInfo(TStream& stream, int64_t framePosition, TMPEGHeader& info);

// Average bit rate in kbit/s: for VBR streams with a known play time the
// file-size average, integer part of (streamSize - Position - apeTagSize) /
// (playTime x 125) + 0.5, with the audio size taken as 0 when the tags claim
// more than the stream holds; else the header's bit rate, 0 for a free-format
// header whose frames could not be measured.
int32_t ComputeBitRate(const TMPEGHeader& info, int64_t streamSize, int32_t apeTagSize, double playTime);

// Play time in seconds from the frame count: SampleCount / SampleRate; 0 when
// there is no frame count or no sample rate.
double PlayTimeFromFrameCount(const TMPEGHeader& info);

// Constant-bit-rate play time: the audio bytes (file size less the offset of
// the first frame, trailing tag bytes and APEv2 tag; 0 when those exceed the
// file size) at bitRate kbit/s. trailerBytes is 128 + the Lyrics3 size when an
// ID3v1 trailer is present, else 0. 0 when bitRate <= 0 or is the free-format
// marker.
double PlayTimeFromSize(const TMPEGHeader& info, int64_t fileSize, int64_t trailerBytes,
                        int32_t apeTagSize, int32_t bitRate);

// FrameCount x samples per frame - delay - padding; 0 when FrameCount <= 0,
// and never negative (a delay and padding longer than the stream give 0).
int64_t SampleCount(const TMPEGHeader& info);

}  // namespace mpeg
