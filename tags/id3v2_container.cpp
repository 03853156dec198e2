// ID3v2 tags inside chunked containers: WAVE, RF64, AIFF/AIFC, DSF and DFF.
// Loading walks the container's chunks to its audio format and its tag chunk;
// saving puts the new tag into that chunk (or a new one) and fixes the sizes
// of the enclosing structures.
//
// Every save is planned first and carried out afterwards: the plan keeps the
// file's bytes before the tag region (with a few size fields patched), puts
// the new tag region in place of the old one, and keeps everything behind
// it. When the new region has the old one's length nothing moves, and only
// the patched fields and the tag region are written. Otherwise the file is
// rebuilt beside the original and swapped in one step, so that an
// interrupted save never leaves a half-moved file behind.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "platform/file_save.h"
#include "platform/text.h"
#include "tags/buffered_stream.h"
#include "tags/byte_order.h"
#include "tags/id3v2_tag.h"

namespace {

constexpr uint32_t kTagHeaderSize = 10;

using byteorder::GetBE16;
using byteorder::GetBE32;
using byteorder::GetBE64;
using byteorder::GetLE32;
using byteorder::GetLE64;

std::vector<uint8_t> PutLE(uint64_t value, int count) {
  std::vector<uint8_t> out(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  return out;
}
std::vector<uint8_t> PutBE(uint64_t value, int count) {
  std::vector<uint8_t> out(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out[static_cast<size_t>(count - 1 - i)] = static_cast<uint8_t>(value >> (8 * i));
  return out;
}

uint64_t Even(uint64_t size) { return size + (size & 1); }

// Bit rates of damaged headers can come out absurd; they must still fit.
int32_t ClampBitRate(double kbps) {
  if (!(kbps > 0)) return 0;
  return kbps >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(kbps);
}

// Reads exactly count bytes at pos; false when the stream is shorter.
bool ReadAt(TStream& stream, int64_t pos, void* buffer, int64_t count) {
  if (pos < 0) return false;
  stream.Seek(pos, TSeekOrigin::soBeginning);
  return stream.Read(buffer, count) == count;
}

// Size of the ID3v2 tag whose header is at pos (header and footer included),
// or 0 when there is none.
uint64_t TagSizeAt(TStream& stream, int64_t pos) {
  uint8_t header[kTagHeaderSize];
  if (!ReadAt(stream, pos, header, kTagHeaderSize)) return 0;
  return id3v2::TagSizeFromHeader(header);
}

struct TChunk {
  char ID[4];
  uint64_t Size;     // as stored (RF64 "data": the 64-bit size of ds64)
  uint32_t Stored32;  // the 32-bit size as stored, for the RF64 marker
  int64_t Position;  // of the chunk header
  int64_t Data;      // of the chunk's first data byte
  bool Is(const char* id) const { return std::memcmp(ID, id, 4) == 0; }
  // First byte after the chunk and its pad byte; a size no file can have
  // saturates instead of wrapping around.
  uint64_t End() const {
    return Size >= (uint64_t{1} << 62) ? UINT64_MAX : static_cast<uint64_t>(Data) + Even(Size);
  }
};

// Writers disagree on the case of the WAVE tag chunk; all spellings are
// read, and a save replaces whichever is there.
bool IsRIFFTagChunk(const TChunk& chunk) { return chunk.Is("id3 ") || chunk.Is("ID3 ") || chunk.Is("ID32"); }

enum class TChunkLayout { RIFF, AIFF, DFF };

// Reads the chunk header at pos; false when it does not fit before limit.
bool ReadChunk(TStream& stream, int64_t pos, int64_t limit, TChunkLayout layout, TChunk& chunk) {
  const int headerSize = layout == TChunkLayout::DFF ? 12 : 8;
  if (pos < 0 || pos + headerSize > limit) return false;
  uint8_t h[12];
  if (!ReadAt(stream, pos, h, headerSize)) return false;
  std::memcpy(chunk.ID, h, 4);
  chunk.Stored32 = layout == TChunkLayout::RIFF ? GetLE32(h + 4) : GetBE32(h + 4);
  chunk.Size = layout == TChunkLayout::DFF ? GetBE64(h + 4) : chunk.Stored32;
  chunk.Position = pos;
  chunk.Data = pos + headerSize;
  return true;
}

// A planned change to a file: bytes before CutStart stay (with Patches laid
// over them), [CutStart, CutEnd) is replaced by Insert, and the bytes from
// CutEnd to the end of the file follow.
struct TEdit {
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> Patches;
  int64_t CutStart = 0;
  int64_t CutEnd = 0;
  std::vector<uint8_t> Insert;
};

// Where a tag of newTagSize bytes goes in a RIFF or FORM file, and the bytes
// that put it there: into the old tag chunk when the tag fits it within the
// padding allowed (the chunk keeps its size), else by resizing that chunk
// (whatever it held beyond the old tag is kept as zeros, as its size was meant
// for it), else as a new chunk at walkEnd, after a pad byte at an odd offset.
// Fills edit's cut and insert; growth is what the enclosing RIFF/FORM size
// changes by. writeTag writes the tag with the padding it is given.
int PlaceTagChunk(TStream& stream, const TChunk* tagChunk, int64_t walkEnd, int64_t fileSize, uint32_t newTagSize,
                  uint32_t maxPadding, const char (&id)[5], bool bigEndian,
                  const std::function<int(TStream&, uint32_t)>& writeTag, TEdit& edit, int64_t& growth) {
  const uint64_t n = newTagSize;
  const uint64_t p = maxPadding;
  uint32_t padding = maxPadding;
  uint64_t chunkSize = 0;
  bool header = true;
  bool padByte = false;
  growth = 0;
  const uint64_t oldTag = tagChunk && tagChunk->Size > 0 ? TagSizeAt(stream, tagChunk->Data) : 0;
  if (tagChunk && oldTag > 0 && oldTag <= tagChunk->Size && oldTag >= n && oldTag - n <= p) {
    padding = static_cast<uint32_t>(oldTag - n);
    edit.CutStart = tagChunk->Data;
    edit.CutEnd = tagChunk->Data + static_cast<int64_t>(oldTag);
    header = false;
  } else if (tagChunk) {
    const uint64_t beyond = oldTag > 0 && oldTag <= tagChunk->Size ? tagChunk->Size - oldTag : 0;
    chunkSize = Even(n + p + beyond);
    edit.CutStart = tagChunk->Position;
    edit.CutEnd = static_cast<int64_t>(std::min<uint64_t>(tagChunk->End(), static_cast<uint64_t>(fileSize)));
    growth = static_cast<int64_t>(8 + chunkSize) - (edit.CutEnd - edit.CutStart);
  } else {
    chunkSize = Even(n + p);
    edit.CutStart = edit.CutEnd = walkEnd;
    // Chunks start at even offsets; the last chunk's pad byte may be missing.
    padByte = (walkEnd & 1) != 0;
    growth = static_cast<int64_t>(8 + chunkSize) + (padByte ? 1 : 0);
  }
  if (chunkSize > 0xFFFFFFFF) return id3v2result::ContainerTooLarge;

  TMemoryStream tag;
  if (const int r = writeTag(tag, padding); r != id3v2result::Success) return r;
  if (padByte) edit.Insert.push_back(0);
  if (header) {
    edit.Insert.insert(edit.Insert.end(), id, id + 4);
    const auto sizeField = bigEndian ? PutBE(chunkSize, 4) : PutLE(chunkSize, 4);
    edit.Insert.insert(edit.Insert.end(), sizeField.begin(), sizeField.end());
  }
  const size_t tagAt = edit.Insert.size();
  edit.Insert.insert(edit.Insert.end(), tag.Data().begin(), tag.Data().end());
  if (header) edit.Insert.resize(tagAt + chunkSize, 0);
  return id3v2result::Success;
}

void FlushIfBuffered(TStream& stream) {
  if (auto* buffered = dynamic_cast<TBufferedStream*>(&stream)) buffered->Flush();
}

// Writes the changed fields of the chunks in front of the tag (sizes) at
// their places.
void WritePatches(TStream& stream, const TEdit& edit) {
  for (const auto& [at, bytes] : edit.Patches) {
    stream.Seek(at, TSeekOrigin::soBeginning);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
}

// Writes the patches and the inserted bytes at their places.
void WriteInPlace(TStream& stream, const TEdit& edit) {
  WritePatches(stream, edit);
  stream.Seek(edit.CutStart, TSeekOrigin::soBeginning);
  stream.WriteBuffer(edit.Insert.data(), static_cast<int64_t>(edit.Insert.size()));
  FlushIfBuffered(stream);
}

int ApplyEdit(TStream& stream, platform::TFileSave* save, const TEdit& edit) {
  try {
    const int64_t size = stream.Size();
    if (edit.CutStart < 0 || edit.CutStart > edit.CutEnd || edit.CutEnd > size) return id3v2result::InvalidStructure;
    const int64_t insertSize = static_cast<int64_t>(edit.Insert.size());
    if (insertSize == edit.CutEnd - edit.CutStart) {
      // Nothing moves: write only the changed fields and the tag region.
      if (!save) {
        WriteInPlace(stream, edit);
        return id3v2result::Success;
      }
      return platform::SaveResultCode(save->UpdateInPlace([&](TFileStream&) {
        WriteInPlace(stream, edit);
        return true;
      }), id3v2result::SaveCodes());
    }
    if (!save) {
      // A stream has no neighbour to be rebuilt in: the moving part is
      // assembled in memory and written back over the stream.
      TMemoryStream tail;
      tail.WriteBuffer(edit.Insert.data(), insertSize);
      stream.Seek(edit.CutEnd, TSeekOrigin::soBeginning);
      tail.CopyFrom(stream, size - edit.CutEnd);
      WritePatches(stream, edit);
      stream.Seek(edit.CutStart, TSeekOrigin::soBeginning);
      stream.WriteBuffer(tail.Memory(), tail.Size());
      stream.SetSize(edit.CutStart + tail.Size());
      FlushIfBuffered(stream);
      return id3v2result::Success;
    }
    return platform::SaveResultCode(save->Rewrite([&](TStream&, TStream& target) {
      stream.Seek(0, TSeekOrigin::soBeginning);
      target.CopyFrom(stream, edit.CutStart);
      target.WriteBuffer(edit.Insert.data(), insertSize);
      stream.Seek(edit.CutEnd, TSeekOrigin::soBeginning);
      target.CopyFrom(stream, size - edit.CutEnd);
      WritePatches(target, edit);
      return true;
    }), id3v2result::SaveCodes());
  } catch (const EReadError&) {
    return id3v2result::ReadError;
  } catch (...) {
    return id3v2result::WriteError;
  }
}

// 80-bit IEEE extended precision, big-endian, as AIFF stores its sample rate.
double Extended80(const uint8_t* p) {
  const int exponent = ((p[0] & 0x7F) << 8) | p[1];
  const uint64_t mantissa = GetBE64(p + 2);
  if (exponent == 0 || exponent == 0x7FFF || mantissa == 0) return 0;
  const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return (p[0] & 0x80) ? -value : value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Audio information records

int32_t TDSFInfo::GetBitRate() const {
  if (PlayTime <= 0) return 0;
  const double bits = static_cast<double>(ChannelNumber) * static_cast<double>(SampleCount) * BitsPerSample;
  return ClampBitRate(std::round(bits / 8 / PlayTime / 125));
}

void TDFFInfo::ResetData() { *this = TDFFInfo{}; }

bool TDFFInfo::LoadFromFile(const std::string& fileName) {
  ResetData();
  try {
    TFileStream file(fileName, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyWrite);
    return LoadFromStream(file);
  } catch (...) {
    return false;
  }
}

bool TDFFInfo::LoadFromStream(TStream& stream) {
  ResetData();
  try {
    const int64_t start = stream.Position();
    const int64_t size = stream.Size();
    uint8_t h[16];
    if (!ReadAt(stream, start, h, 16) || std::memcmp(h, "FRM8", 4) != 0 || std::memcmp(h + 12, "DSD ", 4) != 0)
      return false;
    const int64_t formEnd = static_cast<int64_t>(std::min<uint64_t>(GetBE64(h + 4), static_cast<uint64_t>(size)) + 12);
    const int64_t limit = std::min(formEnd, size);
    int64_t pos = start + 16;
    TChunk chunk{};
    bool soundFound = false;
    while (ReadChunk(stream, pos, limit, TChunkLayout::DFF, chunk)) {
      const int64_t available = limit - chunk.Data;
      if (chunk.Is("FVER") && available >= 4) {
        uint8_t v[4];
        if (ReadAt(stream, chunk.Data, v, 4)) FormatVersion = GetBE32(v);
      } else if (chunk.Is("PROP")) {
        // Property chunks nest: "SND " followed by FS, CHNL, CMPR, ...
        const int64_t propEnd = chunk.Data + static_cast<int64_t>(std::min<uint64_t>(chunk.Size, available));
        int64_t sub = chunk.Data + 4;
        TChunk prop{};
        while (ReadChunk(stream, sub, propEnd, TChunkLayout::DFF, prop)) {
          uint8_t v[5];
          if (prop.Is("FS  ") && ReadAt(stream, prop.Data, v, 4)) SampleRate = GetBE32(v);
          if (prop.Is("CHNL") && ReadAt(stream, prop.Data, v, 2)) ChannelNumber = GetBE16(v);
          if (prop.Is("CMPR") && ReadAt(stream, prop.Data, v, 4)) CompressionName.assign(v, v + 4);
          if (prop.End() > static_cast<uint64_t>(propEnd)) break;
          sub = static_cast<int64_t>(prop.End());
        }
      } else if (chunk.Is("DSD ")) {
        SoundDataLength = chunk.Size;
        soundFound = true;
      } else if (chunk.Is("DST ")) {
        SoundDataLength = chunk.Size;
        soundFound = true;
        TChunk frte{};
        uint8_t v[6];
        if (ReadChunk(stream, chunk.Data, limit, TChunkLayout::DFF, frte) && frte.Is("FRTE") &&
            ReadAt(stream, frte.Data, v, 6)) {
          DSTFramesCount = GetBE32(v);
          DSTFramesRate = GetBE16(v + 4);
        }
      }
      if (chunk.End() >= static_cast<uint64_t>(limit)) break;
      pos = static_cast<int64_t>(chunk.End());
    }
    if (ChannelNumber > 0 && SampleRate > 0) {
      if (DSTFramesRate > 0) {
        SampleCount = static_cast<uint64_t>(DSTFramesCount) * SampleRate / DSTFramesRate;
      } else {
        SampleCount = SoundDataLength * 8 / ChannelNumber;
      }
      PlayTime = static_cast<double>(SampleCount) / SampleRate;
      BitRate = ClampBitRate(static_cast<double>(SampleRate) * ChannelNumber / 1000);
      const double uncompressed = static_cast<double>(SampleCount) * ChannelNumber / 8;
      if (uncompressed > 0) Ratio = static_cast<double>(SoundDataLength) / uncompressed;
    }
    return soundFound;
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Loading

bool TID3v2Tag::LoadRIFFContainer(TStream& stream, int64_t start, bool rf64, bool& tagChunkFound) {
  FSourceFileType = rf64 ? sftRF64 : sftWAVE;
  const int64_t size = stream.Size();
  uint8_t h[12];
  // Anything but a WAVE form is taken for a WAVE file without a tag.
  if (!ReadAt(stream, start, h, 12) || std::memcmp(h + 8, "WAVE", 4) != 0) return true;

  uint64_t ds64DataSize = 0;
  uint64_t ds64SampleCount = 0;
  bool fmtFound = false;
  uint64_t dataSize = 0;
  bool dataFound = false;
  bool factFound = false;
  uint32_t factSamples = 0;
  int64_t tagData = -1;
  int64_t pos = start + 12;
  TChunk chunk{};
  while (pos + 8 < size && ReadChunk(stream, pos, size, TChunkLayout::RIFF, chunk)) {
    if (rf64 && chunk.Is("ds64")) {
      uint8_t d[28];
      if (ReadAt(stream, chunk.Data, d, 28)) {
        ds64DataSize = GetLE64(d + 8);
        ds64SampleCount = GetLE64(d + 16);
      }
    } else if (rf64 && chunk.Is("data") && chunk.Stored32 == 0xFFFFFFFF) {
      chunk.Size = ds64DataSize;
    }
    if (chunk.Is("fmt ") && !fmtFound) {
      uint8_t body[40] = {};
      const int64_t count = std::min<int64_t>({static_cast<int64_t>(chunk.Size), 40, size - chunk.Data});
      if (count > 0 && ReadAt(stream, chunk.Data, body, count))
        fmtFound = ReadWaveFmt(chunk.Stored32, std::span<const uint8_t>(body, static_cast<size_t>(count)), WAVInfo);
    } else if (chunk.Is("fact") && fmtFound && !factFound && chunk.Size >= 4) {
      uint8_t f[4];
      if (ReadAt(stream, chunk.Data, f, 4)) {
        factFound = true;
        factSamples = GetLE32(f);
      }
    } else if (chunk.Is("data") && !dataFound) {
      dataFound = true;
      dataSize = chunk.Size;
    } else if (IsRIFFTagChunk(chunk) && tagData < 0 && chunk.Size >= kTagHeaderSize &&
               TagSizeAt(stream, chunk.Data) > 0) {
      // An empty or foreign "id3 " chunk is passed over: a later one may hold the tag.
      tagData = chunk.Data;
    }
    pos = static_cast<int64_t>(std::min<uint64_t>(chunk.End(), static_cast<uint64_t>(size)));
  }

  if (ParseAudioAttributes && fmtFound) {
    uint64_t samples = 0;
    if (rf64 && ds64SampleCount > 0) {
      samples = ds64SampleCount;
    } else if (!IsUncompressedFormat(WAVInfo) && factFound && factSamples > 0) {
      // Compressed formats hold many samples per block: the fact chunk counts them.
      samples = factSamples;
    } else if (dataFound && WAVInfo.BlockAlign > 0) {
      samples = dataSize / WAVInfo.BlockAlign;
    }
    FSampleCount = static_cast<int64_t>(std::min<uint64_t>(samples, INT64_MAX));
    if (WAVInfo.SamplesPerSec > 0) FPlayTime = static_cast<double>(samples) / WAVInfo.SamplesPerSec;
    FBitRate = static_cast<int32_t>(WAVInfo.AvgBytesPerSec / 125);
    if (!IsUncompressedFormat(WAVInfo) && dataFound && FPlayTime > 0)
      FBitRate = static_cast<int32_t>(std::llround(static_cast<double>(dataSize) * 8 / FPlayTime / 1000));
  }
  if (tagData >= 0) {
    stream.Seek(tagData, TSeekOrigin::soBeginning);
    tagChunkFound = true;
  }
  return true;
}

bool TID3v2Tag::LoadAIFFContainer(TStream& stream, int64_t start, bool& tagChunkFound) {
  const int64_t size = stream.Size();
  uint8_t h[12];
  if (!ReadAt(stream, start, h, 12)) return false;
  const bool aifc = std::memcmp(h + 8, "AIFC", 4) == 0;
  if (!aifc && std::memcmp(h + 8, "AIFF", 4) != 0) return false;
  FSourceFileType = sftAIFF;

  bool commFound = false;
  uint64_t ssndSize = 0;
  int64_t tagData = -1;
  int64_t pos = start + 12;
  TChunk chunk{};
  while (pos + 8 < size && ReadChunk(stream, pos, size, TChunkLayout::AIFF, chunk)) {
    if (chunk.Is("COMM") && !commFound) {
      uint8_t c[18];
      if (chunk.Size >= 18 && ReadAt(stream, chunk.Data, c, 18)) {
        commFound = true;
        AIFFInfo.Channels = GetBE16(c);
        AIFFInfo.SampleFrames = GetBE32(c + 2);
        AIFFInfo.SampleSize = GetBE16(c + 6);
        AIFFInfo.SampleRate = Extended80(c + 8);
        uint8_t id[5];
        if (aifc && chunk.Size >= 23 && ReadAt(stream, chunk.Data + 18, id, 5)) {
          AIFFInfo.CompressionID.assign(id, id + 4);
          // The name is a Pascal string inside the chunk.
          const uint64_t room = chunk.Size - 23;
          std::vector<uint8_t> name(std::min<uint64_t>(id[4], room));
          if (!name.empty() && ReadAt(stream, chunk.Data + 23, name.data(), static_cast<int64_t>(name.size())))
            AIFFInfo.Compression = platform::AnsiToU16(name);
        }
      }
    } else if (chunk.Is("SSND")) {
      ssndSize = chunk.Size;
    } else if ((chunk.Is("ID3 ") || chunk.Is("id3 ")) && tagData < 0 && chunk.Size >= kTagHeaderSize &&
               TagSizeAt(stream, chunk.Data) > 0) {
      tagData = chunk.Data;
    }
    pos = static_cast<int64_t>(std::min<uint64_t>(chunk.End(), static_cast<uint64_t>(size)));
  }

  if (ParseAudioAttributes && commFound) {
    FSampleCount = AIFFInfo.SampleFrames;
    const double playTime = AIFFInfo.SampleRate > 0 ? AIFFInfo.SampleFrames / AIFFInfo.SampleRate : 0;
    FPlayTime = playTime;
    FBitRate = playTime > 0 ? ClampBitRate(static_cast<double>(ssndSize) / (playTime * 125) + 0.5) : 0;
  }
  if (tagData >= 0) {
    stream.Seek(tagData, TSeekOrigin::soBeginning);
    tagChunkFound = true;
  }
  return true;
}

bool TID3v2Tag::LoadDSFContainer(TStream& stream, int64_t start, bool& tagChunkFound) {
  FSourceFileType = sftDSF;
  uint8_t h[28];
  if (!ReadAt(stream, start, h, 28)) return true;
  const uint64_t headerSize = GetLE64(h + 4);
  const uint64_t metadata = GetLE64(h + 20);

  if (ParseAudioAttributes && headerSize <= static_cast<uint64_t>(stream.Size())) {
    uint8_t f[52];
    const int64_t fmtPos = start + static_cast<int64_t>(headerSize);
    if (ReadAt(stream, fmtPos, f, 52) && std::memcmp(f, "fmt ", 4) == 0) {
      DSFInfo.FormatVersion = GetLE32(f + 12);
      DSFInfo.FormatID = GetLE32(f + 16);
      const uint32_t channelType = GetLE32(f + 20);
      DSFInfo.ChannelType = channelType >= 1 && channelType <= 7 ? static_cast<TDSFChannelType>(channelType)
                                                                  : dsfctUnknown;
      DSFInfo.ChannelNumber = GetLE32(f + 24);
      DSFInfo.SamplingFrequency = GetLE32(f + 28);
      DSFInfo.BitsPerSample = GetLE32(f + 32);
      DSFInfo.SampleCount = GetLE64(f + 36);
      DSFInfo.BlockSizePerChannel = GetLE32(f + 44);
      if (DSFInfo.SamplingFrequency > 0)
        DSFInfo.PlayTime = static_cast<double>(DSFInfo.SampleCount) / DSFInfo.SamplingFrequency;
      FPlayTime = DSFInfo.PlayTime;
      FSampleCount = static_cast<int64_t>(std::min<uint64_t>(DSFInfo.SampleCount, INT64_MAX));
      FBitRate = DSFInfo.GetBitRate();
    }
  }
  if (metadata != 0 && metadata < static_cast<uint64_t>(stream.Size()) &&
      TagSizeAt(stream, start + static_cast<int64_t>(metadata)) > 0) {
    stream.Seek(start + static_cast<int64_t>(metadata), TSeekOrigin::soBeginning);
    tagChunkFound = true;
  }
  return true;
}

bool TID3v2Tag::LoadDFFContainer(TStream& stream, int64_t start, bool& tagChunkFound) {
  uint8_t h[16];
  if (!ReadAt(stream, start, h, 16) || std::memcmp(h + 12, "DSD ", 4) != 0) return false;
  FSourceFileType = sftDFF;
  if (ParseAudioAttributes) {
    stream.Seek(start, TSeekOrigin::soBeginning);
    DFFInfo.LoadFromStream(stream);
  }
  const int64_t size = stream.Size();
  const uint64_t formEnd = GetBE64(h + 4) + 12;
  const int64_t limit = static_cast<int64_t>(std::min<uint64_t>(formEnd, static_cast<uint64_t>(size)));
  int64_t pos = start + 16;
  TChunk chunk{};
  while (pos < limit && ReadChunk(stream, pos, size, TChunkLayout::DFF, chunk)) {
    if (chunk.Is("ID3 ") && chunk.Size >= kTagHeaderSize && TagSizeAt(stream, chunk.Data) > 0) {
      stream.Seek(chunk.Data, TSeekOrigin::soBeginning);
      tagChunkFound = true;
      break;
    }
    if (chunk.End() >= static_cast<uint64_t>(limit)) break;
    pos = static_cast<int64_t>(chunk.End());
  }
  return true;
}

// ---------------------------------------------------------------------------
// Saving

namespace {

// Walks the chunks in [from, end) of a form whose chunks must all lie inside
// the file. False when one does not. For RF64 a "data" chunk marked
// 0xFFFFFFFF takes the size of ds64.
bool WalkSound(TStream& stream, int64_t from, int64_t end, int64_t fileSize, TChunkLayout layout,
               uint64_t ds64DataSize, std::vector<TChunk>& chunks, int64_t& walkEnd) {
  int64_t pos = from;
  const int headerSize = layout == TChunkLayout::DFF ? 12 : 8;
  TChunk chunk{};
  while (pos + headerSize <= end) {
    if (!ReadChunk(stream, pos, fileSize, layout, chunk)) return false;
    if (layout == TChunkLayout::RIFF && chunk.Is("data") && chunk.Stored32 == 0xFFFFFFFF && ds64DataSize > 0)
      chunk.Size = ds64DataSize;
    // The pad byte of a last odd-sized chunk may be missing.
    if (chunk.Size > static_cast<uint64_t>(fileSize - chunk.Data)) return false;
    chunks.push_back(chunk);
    pos = static_cast<int64_t>(std::min<uint64_t>(chunk.End(), static_cast<uint64_t>(fileSize)));
  }
  walkEnd = pos;
  return true;
}

}  // namespace

int TID3v2Tag::SaveRIFFContainer(TStream& stream, platform::TFileSave* save,
                                 uint32_t newTagSize, bool rf64) {
  const auto writeTag = [this](TStream& out, uint32_t padding) { return SaveTagToStream(out, padding); };
  const int64_t fileSize = stream.Size();
  uint8_t h[12];
  if (!ReadAt(stream, 0, h, 12)) return id3v2result::InvalidStructure;
  if (std::memcmp(h + 8, "WAVE", 4) != 0) return rf64 ? id3v2result::UnsupportedContainer : id3v2result::InvalidStructure;
  const uint32_t riffSize32 = GetLE32(h + 4);
  // An RF64 file that still fits a 32-bit size is written like a WAVE file.
  const bool large = rf64 && riffSize32 == 0xFFFFFFFF;

  uint64_t riffSize = riffSize32;
  uint64_t ds64DataSize = 0;
  if (large) {
    TChunk ds64{};
    uint8_t d[16];
    if (!ReadChunk(stream, 12, fileSize, TChunkLayout::RIFF, ds64) || !ds64.Is("ds64") || ds64.Size < 16 ||
        !ReadAt(stream, ds64.Data, d, 16))
      return id3v2result::InvalidStructure;
    riffSize = GetLE64(d);
    ds64DataSize = GetLE64(d + 8);
  }
  if (riffSize < 4 || riffSize > static_cast<uint64_t>(fileSize) - 8) return id3v2result::InvalidStructure;
  std::vector<TChunk> chunks;
  int64_t walkEnd = 0;
  if (!WalkSound(stream, 12, static_cast<int64_t>(riffSize + 8), fileSize, TChunkLayout::RIFF, ds64DataSize, chunks,
                 walkEnd))
    return id3v2result::InvalidStructure;
  if (large) {
    const bool dataMeasured = std::any_of(chunks.begin(), chunks.end(), [](const TChunk& c) {
      return c.Is("data") && c.Stored32 == 0xFFFFFFFF;
    });
    if (!dataMeasured) return id3v2result::InvalidStructure;
  }

  const TChunk* tagChunk = nullptr;
  for (const auto& c : chunks) {
    if (IsRIFFTagChunk(c)) {
      tagChunk = &c;
      break;
    }
  }
  TEdit edit;
  int64_t growth = 0;
  if (const int r = PlaceTagChunk(stream, tagChunk, walkEnd, fileSize, newTagSize, PaddingToWrite, "id3 ", false,
                                  writeTag, edit, growth);
      r != id3v2result::Success)
    return r;

  if (growth != 0) {
    const int64_t newRiff = static_cast<int64_t>(riffSize) + growth;
    if (newRiff < 4) return id3v2result::InvalidStructure;
    if (large) {
      edit.Patches.push_back({20, PutLE(static_cast<uint64_t>(newRiff), 8)});
    } else {
      if (static_cast<uint64_t>(newRiff) > 0xFFFFFFFF) return id3v2result::ContainerTooLarge;
      edit.Patches.push_back({4, PutLE(static_cast<uint64_t>(newRiff), 4)});
    }
  }
  return ApplyEdit(stream, save, edit);
}

int TID3v2Tag::SaveAIFFContainer(TStream& stream, platform::TFileSave* save,
                                 uint32_t newTagSize) {
  const auto writeTag = [this](TStream& out, uint32_t padding) { return SaveTagToStream(out, padding); };
  const int64_t fileSize = stream.Size();
  uint8_t h[12];
  if (!ReadAt(stream, 0, h, 12)) return id3v2result::InvalidStructure;
  const uint64_t formSize = GetBE32(h + 4);
  if (formSize < 4 || formSize > static_cast<uint64_t>(fileSize) - 8) return id3v2result::InvalidStructure;
  std::vector<TChunk> chunks;
  int64_t walkEnd = 0;
  if (!WalkSound(stream, 12, static_cast<int64_t>(formSize + 8), fileSize, TChunkLayout::AIFF, 0, chunks, walkEnd))
    return id3v2result::InvalidStructure;

  const TChunk* tagChunk = nullptr;
  for (const auto& c : chunks) {
    if (c.Is("ID3 ") || c.Is("id3 ")) {
      tagChunk = &c;
      break;
    }
  }
  TEdit edit;
  int64_t growth = 0;
  if (const int r = PlaceTagChunk(stream, tagChunk, walkEnd, fileSize, newTagSize, PaddingToWrite, "ID3 ", true,
                                  writeTag, edit, growth);
      r != id3v2result::Success)
    return r;

  if (growth != 0) {
    const int64_t newForm = static_cast<int64_t>(formSize) + growth;
    if (newForm < 4) return id3v2result::InvalidStructure;
    if (static_cast<uint64_t>(newForm) > 0xFFFFFFFF) return id3v2result::ContainerTooLarge;
    edit.Patches.push_back({4, PutBE(static_cast<uint64_t>(newForm), 4)});
  }
  return ApplyEdit(stream, save, edit);
}

int TID3v2Tag::SaveDSFContainer(TStream& stream, platform::TFileSave* save,
                                uint32_t newTagSize) {
  const int64_t fileSize = stream.Size();
  uint8_t h[28];
  if (!ReadAt(stream, 0, h, 28)) return id3v2result::InvalidStructure;
  const uint64_t headerSize = GetLE64(h + 4);
  const uint64_t total = GetLE64(h + 12);
  const uint64_t metadata = GetLE64(h + 20);
  if (total > static_cast<uint64_t>(fileSize) || headerSize < 28 || headerSize > total)
    return id3v2result::InvalidStructure;
  uint64_t oldTag = 0;
  if (metadata != 0) {
    // The tag must sit behind the header, inside the file's declared size.
    if (metadata < headerSize || metadata > total) return id3v2result::InvalidStructure;
    oldTag = TagSizeAt(stream, static_cast<int64_t>(metadata));
    if (oldTag == 0 && metadata != total) return id3v2result::InvalidStructure;
    if (metadata + oldTag > total) return id3v2result::InvalidStructure;
  }
  const uint64_t newTotal = total + newTagSize - oldTag;
  const uint64_t at = metadata != 0 ? metadata : total;

  TMemoryStream tag;
  if (const int r = SaveTagToStream(tag, 0); r != id3v2result::Success) return r;
  TEdit edit;
  edit.CutStart = static_cast<int64_t>(at);
  edit.CutEnd = static_cast<int64_t>(at + oldTag);
  edit.Insert = tag.Data();
  if (newTotal != total) edit.Patches.push_back({12, PutLE(newTotal, 8)});
  if (metadata == 0) edit.Patches.push_back({20, PutLE(at, 8)});
  return ApplyEdit(stream, save, edit);
}

int TID3v2Tag::SaveDFFContainer(TStream& stream, platform::TFileSave* save,
                                uint32_t newTagSize) {
  const int64_t fileSize = stream.Size();
  uint8_t h[16];
  if (!ReadAt(stream, 0, h, 16)) return id3v2result::InvalidStructure;
  const uint64_t formSize = GetBE64(h + 4);
  if (formSize < 4 || formSize > static_cast<uint64_t>(fileSize) - 12) return id3v2result::InvalidStructure;
  std::vector<TChunk> chunks;
  int64_t walkEnd = 0;
  const int64_t formEnd = static_cast<int64_t>(formSize + 12);
  if (!WalkSound(stream, 16, formEnd, fileSize, TChunkLayout::DFF, 0, chunks, walkEnd) || walkEnd > formEnd)
    return id3v2result::InvalidStructure;
  const TChunk* tagChunk = nullptr;
  for (const auto& c : chunks) {
    if (c.Is("ID3 ")) {
      tagChunk = &c;
      break;
    }
  }
  const uint64_t n = newTagSize;
  TEdit edit;
  uint64_t newForm = 0;
  if (tagChunk) {
    const uint64_t oldPadded = Even(tagChunk->Size);
    edit.CutStart = tagChunk->Position;
    edit.CutEnd = static_cast<int64_t>(tagChunk->End());
    if (edit.CutEnd > formEnd) return id3v2result::InvalidStructure;
    newForm = formSize - oldPadded + Even(n);
  } else {
    edit.CutStart = edit.CutEnd = formEnd;
    newForm = formSize + 12 + Even(n);
  }
  TMemoryStream tag;
  if (const int r = SaveTagToStream(tag, 0); r != id3v2result::Success) return r;
  edit.Insert = {'I', 'D', '3', ' '};
  const auto sizeField = PutBE(n, 8);
  edit.Insert.insert(edit.Insert.end(), sizeField.begin(), sizeField.end());
  edit.Insert.insert(edit.Insert.end(), tag.Data().begin(), tag.Data().end());
  if (n & 1) edit.Insert.push_back(0);
  if (newForm != formSize) edit.Patches.push_back({4, PutBE(newForm, 8)});
  return ApplyEdit(stream, save, edit);
}
