// The ID3v2 tag container: header and extended header, loading from files,
// streams and memory, saving in place or by a safe whole-file rewrite, and the
// audio stream information found behind the tag.
#include "tags/id3v2_tag.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/file_save.h"
#include "platform/files.h"
#include "tags/buffered_stream.h"
#include "tags/id3v1_tag.h"

namespace {

constexpr uint32_t kHeaderSize = 10;
// The tag size field is a 28-bit synchsafe number.
constexpr uint64_t kMaxTagBodySize = 0x0FFFFFFF;
// Chunk of the search for a tag that does not start at the first byte.
constexpr int64_t kSearchChunk = 64 * 1024;

// Whole size of an ID3v2 tag whose 10-byte header is at the stream's
// position, footer included, 0 when there is none. The position is left
// behind the header.
uint64_t ReadOldTagSize(TStream& stream) {
  uint8_t header[kHeaderSize];
  if (stream.Read(header, kHeaderSize) != kHeaderSize) return 0;
  return id3v2::TagSizeFromHeader(header);
}

// Strict decimal integer, as the TLEN frame should hold; 0 otherwise.
int64_t ParseMilliseconds(const std::u16string& text) {
  if (text.empty() || text.size() > 18) return 0;
  int64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + (c - u'0');
  }
  return value;
}

}  // namespace

const platform::TSaveResultCodes& id3v2result::SaveCodes() {
  static const platform::TSaveResultCodes codes{Success,        FileOpenError, ReadOnlyFile, NoExclusiveAccess,
                                                HardLinkedFile, ReadError,     WriteError,   GenericError};
  return codes;
}

TID3v2Tag::TID3v2Tag() : TID3v2Frames(this) {
  ExtendedHeader3 = std::make_unique<TID3v2ExtendedHeader3>();
  ExtendedHeader4 = std::make_unique<TID3v2ExtendedHeader4>();
  Clear();
  ParseAudioAttributes = ID3v2Defaults.ParseAudioAttributes;
  TrimText = ID3v2Defaults.TrimText;
  BeginningSearchLength = ID3v2Defaults.BeginningSearchLength;
  MPEGSearchLength = ID3v2Defaults.MPEGSearchLength;
  AutoRemoveUnsynchronisation = ID3v2Defaults.AutoRemoveUnsynchronisation;
  APICTextEncodingToWrite = ID3v2Defaults.APICTextEncodingToWrite;
  PreserveFileDateTime = ID3v2Defaults.PreserveFileDateTime;
  WriteVersion = ID3v2Defaults.WriteVersion;
  DecodeISO88591AsANSI = ID3v2Defaults.DecodeISO88591AsANSI;
  ParseCoverArts = true;
}

TID3v2Tag::~TID3v2Tag() = default;

void TID3v2Tag::Clear() {
  DeleteAllFrames();
  SourceFileName.clear();
  Loaded = false;
  MajorVersion = 3;
  MinorVersion = 0;
  Flags = 0;
  Unsynchronised = Compressed = ExtendedHeader = Experimental = FooterPresent = false;
  CodedSize = {};
  Size = 0;
  PaddingSize = 0;
  PaddingToWrite = 4096;
  FPosition = 0;
  ExtendedHeader3 = std::make_unique<TID3v2ExtendedHeader3>();
  ExtendedHeader4 = std::make_unique<TID3v2ExtendedHeader4>();
  MPEGInfo = TMPEGHeader{};
  APEv2TagSize = 0;
  FSourceFileType = sftUnknown;
  FPlayTime = 0;
  FSampleCount = 0;
  FBitRate = 0;
  FTrailerBytes = -1;
  FTrailer.reset();
  FTrailerToTake = false;
  FError = false;
  FWasUnsynchronised = false;
  FInflatedBytes = 0;
  WAVInfo = TWaveFmt{};
  AIFFInfo = TAIFFInformation{};
  DSFInfo = TDSFInfo{};
  DFFInfo.ResetData();
}

// ---------------------------------------------------------------------------
// Audio information

// The ID3v1 trailer and its Lyrics3 block; a stream without a frame count
// also needs their size for its play time estimate.
void TID3v2Tag::ReadTrailer(TStream& stream) {
  FTrailerToTake = true;
  auto v1 = std::make_unique<TID3v1Tag>();
  if (v1->LoadFromStream(stream) == TID3v1Tag::ResultSuccess && v1->Loaded) {
    FTrailerBytes = 128 + static_cast<int64_t>(v1->LyricsSize());
    FTrailer = std::move(v1);
  } else {
    FTrailerBytes = 0;
  }
}

std::unique_ptr<TID3v1Tag> TID3v2Tag::TakeTrailer() {
  if (FTrailer && !SourceFileName.empty()) FTrailer->SourceFileName = SourceFileName;
  FTrailerToTake = false;
  return std::move(FTrailer);
}

double TID3v2Tag::GetPlayTime() {
  if (FPlayTime != 0) return FPlayTime;
  double playTime = 0;
  try {
    if (UseTLENForPlaytime) playTime = static_cast<double>(ParseMilliseconds(GetUnicodeText("TLEN"))) / 1000;
    if (playTime == 0 && FSourceFileType == sftMPEG) {
      if (MPEGInfo.FrameCount > 0) {
        playTime = mpeg::PlayTimeFromFrameCount(MPEGInfo);
      } else if (FBitRate > 0) {
        // Only a constant-bit-rate estimate needs the trailer at the end of
        // the file: the load found it when the stream has no frame count,
        // else it is read now.
        int64_t trailer = std::max<int64_t>(FTrailerBytes, 0);
        if (FTrailerBytes < 0 && !SourceFileName.empty()) {
          TID3v1Tag v1;
          if (v1.LoadFromFile(SourceFileName) == 0 && v1.Loaded) trailer = 128 + static_cast<int64_t>(v1.LyricsSize());
        }
        playTime = mpeg::PlayTimeFromSize(MPEGInfo, FFileSize, trailer, APEv2TagSize, FBitRate);
      }
    }
  } catch (...) {
    playTime = 0;
  }
  FPlayTime = playTime;
  return FPlayTime;
}

int64_t TID3v2Tag::GetSampleCount() {
  if (FSampleCount != 0) return FSampleCount;
  if (FSourceFileType != sftMPEG || MPEGInfo.FrameCount <= 0) return 0;
  FSampleCount = mpeg::SampleCount(MPEGInfo);
  return FSampleCount;
}

void TID3v2Tag::ReadMPEGInformation(TStream& stream, int64_t audioStart) {
  const int32_t searchLength = std::max<int32_t>(0, MPEGSearchLength);
  stream.Seek(audioStart, TSeekOrigin::soBeginning);
  int64_t framePosition = mpeg::FindFirstFrame(stream, searchLength);
  if (framePosition >= 0 && ParseAudioAttributes) mpeg::ReadFrameInfo(stream, framePosition, MPEGInfo);
  // Then the end of the file, in one read: an APE footer, the end of a
  // Lyrics3 block and the ID3v1 trailer lie in its last 160 bytes.
  const int64_t size = stream.Size();
  uint8_t end[mpeg::kEndBytes];
  const int64_t count = std::min<int64_t>(size, mpeg::kEndBytes);
  stream.Seek(size - count, TSeekOrigin::soBeginning);
  stream.ReadBuffer(end, count);
  ReadTrailer(stream);
  // The audio ends where the trailer begins, and a save may rewrite the
  // trailer: a frame whose checks reached into it is looked for again with
  // the trailer as the end (only a file with little audio comes near it).
  if (FTrailerBytes > 0 && framePosition >= 0) {
    const int64_t audioEnd = std::max(size - FTrailerBytes, audioStart);
    const bool fixed = ParseAudioAttributes && !MPEGInfo.FreeFormat;
    if (framePosition + (fixed ? mpeg::kFixedFrameCheckReach : mpeg::kFrameCheckReach) > audioEnd) {
      stream.Seek(audioStart, TSeekOrigin::soBeginning);
      framePosition = mpeg::FindFirstFrame(stream, searchLength, audioEnd);
      MPEGInfo = TMPEGHeader{};
      if (framePosition >= 0 && ParseAudioAttributes) mpeg::ReadFrameInfo(stream, framePosition, MPEGInfo);
    }
  }
  if (framePosition < 0) return;
  FSourceFileType = sftMPEG;
  if (!ParseAudioAttributes) return;
  APEv2TagSize = mpeg::APEv2TagSizeFromEnd(std::span<const uint8_t>(end, static_cast<size_t>(count)), size,
                                           framePosition);
  // A variable bit rate is averaged over the play time; the play time of a
  // stream without frame count needs the bit rate, so it stays 0 here and is
  // worked out on the first request.
  const double playTime = MPEGInfo.VBR ? GetPlayTime() : 0;
  FBitRate = mpeg::ComputeBitRate(MPEGInfo, FFileSize, APEv2TagSize, playTime);
}

// ---------------------------------------------------------------------------
// Loading

bool TID3v2Tag::LoadContainerInformation(TStream& stream, int64_t start, bool& tagChunkFound) {
  // WAVE, RF64, AIFF, DSF and DFF are tried in that order: a recognised
  // container sets FSourceFileType, reads its audio information and leaves
  // the stream at the data of its tag chunk (tagChunkFound).
  tagChunkFound = false;
  char magic[4];
  stream.Seek(start, TSeekOrigin::soBeginning);
  if (stream.Read(magic, 4) != 4) return false;
  if (std::memcmp(magic, "RIFF", 4) == 0) return LoadRIFFContainer(stream, start, false, tagChunkFound);
  if (std::memcmp(magic, "RF64", 4) == 0) return LoadRIFFContainer(stream, start, true, tagChunkFound);
  if (std::memcmp(magic, "FORM", 4) == 0 && LoadAIFFContainer(stream, start, tagChunkFound)) return true;
  if (std::memcmp(magic, "DSD ", 4) == 0) return LoadDSFContainer(stream, start, tagChunkFound);
  if (std::memcmp(magic, "FRM8", 4) == 0 && LoadDFFContainer(stream, start, tagChunkFound)) return true;
  stream.Seek(start, TSeekOrigin::soBeginning);
  return false;
}

void TID3v2Tag::ReadExtendedHeader(TStream& stream, int64_t tagEnd) {
  const int64_t start = stream.Position();
  // Some writers set the flag without writing the header: a frame ID right
  // here means there is none.
  TFrameID probe{};
  stream.ReadBuffer(probe.data(), 4);
  if (id3v2::IsValidFrameID(probe, MajorVersion)) {
    ExtendedHeader = false;
    stream.Seek(start, TSeekOrigin::soBeginning);
    return;
  }
  stream.Seek(start, TSeekOrigin::soBeginning);
  if (MajorVersion == 3) {
    auto& ext = *ExtendedHeader3;
    stream.ReadBuffer(ext.CodedSize.data(), 4);
    ext.Size = (static_cast<uint32_t>(ext.CodedSize[0]) << 24) | (ext.CodedSize[1] << 16) | (ext.CodedSize[2] << 8) |
               ext.CodedSize[3];
    // The size counts the flags and the data but not its own four bytes.
    if (ext.Size < 2 || static_cast<int64_t>(ext.Size) > tagEnd - start - 4) {
      throw EReadError("extended header larger than the tag");
    }
    uint8_t flags[2];
    stream.ReadBuffer(flags, 2);
    ext.Flags = static_cast<uint16_t>((flags[0] << 8) | flags[1]);
    ext.CRCPresent = (ext.Flags & 0x8000) != 0;
    ext.Data.Clear();
    // Read from the plain body when the tag is unsynchronised.
    ext.Data.CopyFrom(stream, ext.Size - 2);
    ext.Data.SetPosition(0);
    stream.Seek(start + 4 + ext.Size, TSeekOrigin::soBeginning);
  } else {
    auto& ext = *ExtendedHeader4;
    stream.ReadBuffer(ext.CodedSize.data(), 4);
    ext.Size = id3v2::DecodeSynchsafe(ext.CodedSize.data(), 4);
    // Here the size counts the whole extended header.
    if (ext.Size < 6 || static_cast<int64_t>(ext.Size) > tagEnd - start) {
      throw EReadError("extended header larger than the tag");
    }
    ext.FlagBytes = stream.ReadByte();
    ext.Flags = stream.ReadByte();
    ext.TagIsAnUpdate = (ext.Flags & 0x40) != 0;
    ext.CRCPresent = (ext.Flags & 0x20) != 0;
    ext.TagRestrictions = (ext.Flags & 0x10) != 0;
    ext.ExtendedFlagsDataSize = ext.Size - 6;
    ext.ExtendedFlagsData.resize(ext.ExtendedFlagsDataSize);
    stream.ReadBuffer(ext.ExtendedFlagsData.data(), ext.ExtendedFlagsDataSize);
    stream.Seek(start + ext.Size, TSeekOrigin::soBeginning);
  }
}

int TID3v2Tag::LoadTagFromStream(TStream& stream) {
  int64_t tagEnd = 0;
  FInflatedBytes = 0;
  try {
    char magic[3];
    if (stream.Read(magic, 3) != 3 || std::memcmp(magic, "ID3", 3) != 0) return id3v2result::NoTag;
    uint8_t header[7];
    stream.ReadBuffer(header, 7);
    MajorVersion = header[0];
    MinorVersion = header[1];
    if (MajorVersion > 4 || MajorVersion < 2) return id3v2result::UnsupportedVersion;
    Flags = header[2];
    Unsynchronised = (Flags & 0x80) != 0;
    if (MajorVersion == 2) {
      Compressed = (Flags & 0x40) != 0;
    } else {
      ExtendedHeader = (Flags & 0x40) != 0;
      Experimental = (Flags & 0x20) != 0;
      FooterPresent = (Flags & 0x10) != 0;
    }
    std::memcpy(CodedSize.data(), header + 3, 4);
    Size = id3v2::DecodeSynchsafe(CodedSize.data(), 4) + kHeaderSize;
    FPosition = stream.Position() - kHeaderSize;
    tagEnd = FPosition + Size;
  } catch (...) {
    return id3v2result::GenericError;
  }

  try {
    // A tag that claims more bytes than there are is damaged (typically a
    // cut-off download): what is there is read, and the damage is reported.
    const int64_t streamSize = stream.Size();
    if (tagEnd > streamSize) FError = true;
    const int64_t end = std::min(tagEnd, streamSize);
    if (Unsynchronised && MajorVersion < 4) {
      LoadUnsynchronisedBody(stream, end);
    } else {
      LoadBody(stream, end);
    }
  } catch (...) {
  }
  Loaded = true;
  return id3v2result::Success;
}

void TID3v2Tag::LoadBody(TStream& stream, int64_t end) {
  if (ExtendedHeader) {
    try {
      ReadExtendedHeader(stream, end);
    } catch (...) {
      // The frames are read from wherever the stream stands.
    }
  }
  while (stream.Position() < end && LoadFrame(stream)) {
  }
}

// In versions 2.2 and 2.3 unsynchronisation covers the whole tag behind its
// header, and the sizes in the frame headers count the bytes as they were
// before it was applied. Reading frame by frame from the stored bytes would
// take each frame too short and lose every frame after the first one that
// contains a false sync (any JPEG picture does), so the body is made plain
// first and the frames are read from that.
void TID3v2Tag::LoadUnsynchronisedBody(TStream& stream, int64_t end) {
  const int64_t start = stream.Position();
  std::vector<uint8_t> stored(static_cast<size_t>(std::max<int64_t>(0, end - start)));
  stored.resize(static_cast<size_t>(stream.Read(stored.data(), static_cast<int64_t>(stored.size()))));
  std::vector<uint8_t> plain = id3v2::RemoveUnsynchronisation(stored);

  // The frame reader checks sizes against the tag's extent in the stream it
  // reads, so the plain body is read as a tag of its own at offset 0.
  const int64_t position = FPosition;
  const uint32_t size = Size;
  TMemoryStream body;
  std::vector<uint8_t> bytes(kHeaderSize + plain.size(), 0);
  std::copy(plain.begin(), plain.end(), bytes.begin() + kHeaderSize);
  body.Assign(std::move(bytes));
  body.SetPosition(kHeaderSize);
  FPosition = 0;
  Size = static_cast<uint32_t>(body.Size());
  Unsynchronised = false;  // the frames come out plain
  try {
    LoadBody(body, body.Size());
  } catch (...) {
  }
  FPosition = position;
  Size = size;
  Unsynchronised = true;
  for (auto& frame : Frames) frame->FWasUnsynchronised = true;
  if (!AutoRemoveUnsynchronisation) {
    // The caller asked to see the frames as stored.
    for (auto& frame : Frames) frame->ApplyUnsynchronisation();
  }
  stream.Seek(end, TSeekOrigin::soBeginning);
}

int TID3v2Tag::LoadFromStream(TStream& source, bool buffered) { return LoadFromStream(source, buffered, nullptr); }

int TID3v2Tag::LoadFromStream(TStream& source, bool buffered,
                              std::shared_ptr<const TID3v2DeferredSource> deferTo) {
  Loaded = false;
  struct TDeferEnd {
    TID3v2Tag& tag;
    ~TDeferEnd() {
      tag.FDeferSource.reset();
      tag.FDeferStream = nullptr;
    }
  } deferEnd{*this};
  try {
    std::unique_ptr<TBufferedStream> wrapper;
    // 8 KiB: the text frames and the fields of a first picture in one read,
    // and the first frames of the audio with the frame search's blocks.
    if (buffered) wrapper = std::make_unique<TBufferedStream>(source, 8192);
    TStream& stream = wrapper ? static_cast<TStream&>(*wrapper) : source;

    Clear();
    FDeferSource = std::move(deferTo);
    FDeferStream = FDeferSource ? &stream : nullptr;
    FFileSize = stream.Size();
    const int64_t start = stream.Position();

    int result = id3v2result::NoTag;
    bool atTag = false;
    char magic[3];
    if (stream.Read(magic, 3) == 3 && std::memcmp(magic, "ID3", 3) == 0) {
      atTag = true;
    } else {
      stream.Seek(start, TSeekOrigin::soBeginning);
      bool tagChunkFound = false;
      bool container = false;
      try {
        container = LoadContainerInformation(stream, start, tagChunkFound);
      } catch (...) {
        return id3v2result::ReadError;
      }
      if (container) {
        atTag = tagChunkFound && stream.Read(magic, 3) == 3 && std::memcmp(magic, "ID3", 3) == 0;
      } else if (BeginningSearchLength > 0) {
        // Look for the tag in the first bytes, a chunk at a time, with an
        // overlap so that a signature across two chunks is found.
        stream.Seek(start, TSeekOrigin::soBeginning);
        const int64_t limit = std::min<int64_t>(BeginningSearchLength, stream.Remaining());
        std::vector<uint8_t> chunk;
        int64_t offset = 0;
        while (offset < limit && !atTag) {
          const int64_t count = std::min<int64_t>(kSearchChunk, limit - offset);
          chunk.resize(static_cast<size_t>(count));
          stream.Seek(start + offset, TSeekOrigin::soBeginning);
          stream.ReadBuffer(chunk.data(), count);
          for (int64_t i = 0; i + 3 <= count; ++i) {
            if (std::memcmp(chunk.data() + i, "ID3", 3) == 0) {
              stream.Seek(start + offset + i + 3, TSeekOrigin::soBeginning);
              atTag = true;
              break;
            }
          }
          if (count < 3 || offset + count >= limit) break;
          offset += count - 2;
        }
      }
    }

    if (atTag) {
      stream.Seek(-3, TSeekOrigin::soCurrent);
      result = LoadTagFromStream(stream);
    }

    FWasUnsynchronised = Unsynchronised;
    if (AutoRemoveUnsynchronisation) {
      RemoveUnsynchronisationOnAllFrames();
      Unsynchronised = false;
    }

    // The audio starts behind the tag (and its footer), wherever the tag
    // was found.
    if (FSourceFileType == sftUnknown) {
      try {
        const int64_t footer = MajorVersion == 4 && FooterPresent ? kHeaderSize : 0;
        ReadMPEGInformation(stream, Loaded ? FPosition + Size + footer : start);
      } catch (...) {
        // Missing audio information does not make the tag unreadable.
      }
    }
    return result;
  } catch (...) {
    return id3v2result::GenericError;
  }
}

int TID3v2Tag::LoadFromFile(const std::string& fileName, bool buffered) {
  Clear();
  Loaded = false;
  try {
    // A missing file fails to open, with the same result.
    std::unique_ptr<TFileStream> file;
    try {
      file = std::make_unique<TFileStream>(fileName, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyWrite);
    } catch (...) {
      return id3v2result::FileOpenError;
    }
    // Large pictures may stay in the file until they are needed.
    std::shared_ptr<const TID3v2DeferredSource> source;
    if (const auto identity = platform::GetFileIdentity(file->Handle()))
      source = std::make_shared<const TID3v2DeferredSource>(TID3v2DeferredSource{fileName, *identity});
    const int result = LoadFromStream(*file, buffered, std::move(source));
    if (result < id3v2result::FileOpenError) SourceFileName = fileName;
    return result;
  } catch (...) {
    return id3v2result::GenericError;
  }
}

int TID3v2Tag::LoadFromMemory(const uint8_t* address, size_t size) {
  if (!address || size < kHeaderSize) return id3v2result::NoTag;
  if (std::memcmp(address, "ID3", 3) != 0) return id3v2result::NoTag;
  try {
    const uint64_t tagSize = id3v2::TagSizeFromHeader(address);
    const size_t count = static_cast<size_t>(std::min<uint64_t>(tagSize, size));
    TMemoryStream memory(std::vector<uint8_t>(address, address + count));
    return LoadFromStream(memory, false);
  } catch (...) {
    return id3v2result::GenericError;
  }
}

// ---------------------------------------------------------------------------
// Unsynchronisation and compression on the whole tag

bool TID3v2Tag::RemoveUnsynchronisationOnAllFrames() {
  try {
    const bool tagLevel = MajorVersion < 4;
    const bool tagFlag = Unsynchronised;
    // Cleared first: embedded frames read again below take the tag's flag.
    Unsynchronised = false;
    if (!tagLevel || tagFlag) {
      // In versions 2 and 3 the flag of the tag reached every frame while it
      // was read; frames added since carry no unsynchronisation, so each
      // frame's own flag decides in every version.
      for (const auto& frame : Frames) {
        if (!frame->Unsynchronised) continue;
        if (!frame->RemoveUnsynchronisation()) return false;
        // Embedded frames were read from the unsynchronised bytes.
        ParseEmbeddedFrames(*frame);
      }
    }
    Unsynchronised = false;
    return true;
  } catch (...) {
    return false;
  }
}

bool TID3v2Tag::ApplyUnsynchronisationOnAllFrames() {
  try {
    if (MajorVersion < 4) {
      for (const auto& frame : Frames) {
        if (!frame->Unsynchronised && !frame->ApplyUnsynchronisation()) return false;
      }
      Unsynchronised = true;
    } else {
      for (const auto& frame : Frames) {
        // A frame with an old writer's ID goes back as read, flags included.
        if (!id3v2::IsValidFrameID(frame->ID, 4)) continue;
        if (!frame->Unsynchronised && !frame->ApplyUnsynchronisation()) return false;
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool TID3v2Tag::DeCompressAllFrames() {
  for (const auto& frame : Frames) {
    if (frame->Compressed && !frame->DeCompress()) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Sizes and writing

uint64_t TID3v2Tag::TagSizeToWrite(uint32_t paddingSize) const {
  // A tag still at version 2 is always written as version 3.
  const int version = MajorVersion == 4 ? 4 : 3;
  uint64_t total = kHeaderSize;
  for (int i = 0; i < FrameCount(); ++i) {
    const TID3v2Frame& f = *Frames[static_cast<size_t>(i)];
    total += id3v2::WrittenFrameSize(f, version);
  }
  return total + paddingSize;
}

uint32_t TID3v2Tag::CalculateTagSize(uint32_t paddingSize) const {
  const uint64_t size = TagSizeToWrite(paddingSize);
  return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

uint32_t TID3v2Tag::CalculateTotalFramesSize() const {
  uint64_t total = 0;
  for (const auto& f : Frames) {
    if (id3v2::IsValidFrameID(f->ID, 3)) total += f->ContentSize();
  }
  return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

int TID3v2Tag::SaveTagToStream(TStream& stream, uint32_t paddingSizeToWrite) {
  if (MajorVersion == 2) MajorVersion = 3;
  if (MajorVersion != 3 && MajorVersion != 4) return id3v2result::UnsupportedVersion;
  try {
    PlainFramesForVersion3();
    const uint64_t total = TagSizeToWrite(paddingSizeToWrite);
    if (total - kHeaderSize > kMaxTagBodySize) return id3v2result::WriteError;  // not representable
    PaddingSize = paddingSizeToWrite;
    Size = static_cast<uint32_t>(total);
    id3v2::EncodeSynchsafe(static_cast<uint32_t>(total - kHeaderSize), CodedSize.data(), 4);
    // No extended header and no footer are ever written.
    Flags = static_cast<uint8_t>((Unsynchronised ? 0x80 : 0) | (Experimental ? 0x20 : 0));
    FooterPresent = false;

    uint8_t header[kHeaderSize] = {'I', 'D', '3', MajorVersion, MinorVersion, Flags, 0, 0, 0, 0};
    std::memcpy(header + 6, CodedSize.data(), 4);
    try {
      stream.WriteBuffer(header, kHeaderSize);
    } catch (...) {
      return id3v2result::WriteError;
    }
    const int result = WriteAllFrames(stream);
    if (result != id3v2result::Success) return result;
    if (paddingSizeToWrite > 0) {
      try {
        const std::vector<uint8_t> zeros(std::min<size_t>(paddingSizeToWrite, 64 * 1024), 0);
        uint64_t left = paddingSizeToWrite;
        while (left > 0) {
          const int64_t count = static_cast<int64_t>(std::min<uint64_t>(left, zeros.size()));
          stream.WriteBuffer(zeros.data(), count);
          left -= static_cast<uint64_t>(count);
        }
      } catch (...) {
        return id3v2result::WriteError;
      }
    }
    return id3v2result::Success;
  } catch (...) {
    return id3v2result::GenericError;
  }
}

void TID3v2Tag::ApplyWriteVersion() {
  if (MajorVersion == 2) MajorVersion = 3;
  if (WriteVersion == sfid3v23) MajorVersion = 3;
  if (WriteVersion == sfid3v24) {
    MajorVersion = 4;
    ConvertFramesToVersion4();
  }
  PlainFramesForVersion3();
}

namespace {

bool IsDigits(std::u16string_view s, size_t count) {
  return s.size() == count && std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

int TwoDigits(std::u16string_view s, size_t at) { return (s[at] - u'0') * 10 + (s[at + 1] - u'0'); }

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool id3v2::IsTimestamp(std::u16string_view s) {
  constexpr std::u16string_view kPattern = u"dddd-dd-ddTdd:dd:dd";
  if (s.size() != 4 && s.size() != 7 && s.size() != 10 && s.size() != 13 && s.size() != 16 && s.size() != 19) {
    return false;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    const bool digit = s[i] >= u'0' && s[i] <= u'9';
    if (kPattern[i] == u'd' ? !digit : s[i] != kPattern[i]) return false;
  }
  return true;
}

void TID3v2Tag::ConvertFramesToVersion4() {
  // Text read from 2.2 and 2.3 is one value; its terminator would be a value
  // separator in 2.4.
  for (const auto& frame : Frames) {
    if (frame->ContentVersion != 2 && frame->ContentVersion != 3) continue;
    if (id3v2::IsValidFrameID(frame->ID, 4)) id3v2::DropTrailingTextTerminator(*frame);
    frame->ContentVersion = 4;
  }
  // One pass finds the frames concerned; the few that change are changed in
  // place and the dropped ones leave in one sweep, so that a tag of any
  // number of frames converts in linear time.
  enum { kTYER, kTDAT, kTIME, kTRDA, kTORY, kIPLS, kTDRC, kTDOR, kTIPL, kKinds };
  static const char* const kNames[kKinds] = {"TYER", "TDAT", "TIME", "TRDA", "TORY", "IPLS", "TDRC", "TDOR", "TIPL"};
  int first[kKinds];
  std::fill(std::begin(first), std::end(first), -1);
  std::vector<bool> drop(Frames.size(), false);
  bool found = false;
  for (size_t i = 0; i < Frames.size(); ++i) {
    const TID3v2Frame& f = *Frames[i];
    if (f.IDIs("TSIZ") || f.IDIs("EQUA") || f.IDIs("RVAD")) {
      // Size is implied by the file; the equalisation and volume frames of
      // 2.4 have another layout that cannot be derived from these.
      drop[i] = found = true;
      continue;
    }
    for (int kind = 0; kind < kKinds; ++kind) {
      if (!f.IDIs(kNames[kind])) continue;
      if (first[kind] < 0) first[kind] = static_cast<int>(i);
      // Every 2.3-only frame goes unless it is taken over below.
      if (kind < kTDRC) drop[i] = found = true;
      break;
    }
  }
  if (!found) return;

  const auto rename = [&](int index, const char* id) {
    Frames[static_cast<size_t>(index)]->ID = MakeFrameID(id);
    drop[static_cast<size_t>(index)] = false;
  };

  // Year, day and month, and time of day become one time stamp:
  // TYER 1999, TDAT 1503, TIME 1230 -> TDRC 1999-03-15T12:30.
  int tdrc = first[kTDRC];
  const int tyer = first[kTYER];
  const std::u16string yearText = tyer >= 0 ? GetUnicodeText(tyer) : std::u16string();
  const std::u16string tdrcText = tdrc >= 0 ? GetUnicodeText(tdrc) : std::u16string();
  // The year is TYER's first four digits ("1999", "1999/2000"); a TYER
  // that is already a fuller time stamp goes over as it stands. One that
  // no 2.4 time stamp can hold (words, a year of five digits) stays under
  // its own name, which readers of 2.4 tags still show.
  const bool yearIsTimestamp = yearText.size() > 4 && id3v2::IsTimestamp(yearText);
  std::u16string stamp;
  if (yearText.size() >= 4 && IsDigits(std::u16string_view(yearText).substr(0, 4), 4) &&
      (yearText.size() == 4 || yearText[4] < u'0' || yearText[4] > u'9') && !yearIsTimestamp) {
    stamp = yearText.substr(0, 4);
  } else if (tyer < 0 && IsDigits(tdrcText, 4)) {
    stamp = tdrcText;  // a bare year in TDRC still takes the day and time
  }
  if (!stamp.empty() && first[kTDAT] >= 0) {
    const std::u16string date = GetUnicodeText(first[kTDAT]);  // DDMM
    if (IsDigits(date, 4) && TwoDigits(date, 0) >= 1 && TwoDigits(date, 0) <= 31 && TwoDigits(date, 2) >= 1 &&
        TwoDigits(date, 2) <= 12) {
      stamp += u"-" + date.substr(2, 2) + u"-" + date.substr(0, 2);
      const std::u16string time = first[kTIME] >= 0 ? GetUnicodeText(first[kTIME]) : std::u16string();  // HHMM
      if (IsDigits(time, 4) && TwoDigits(time, 0) < 24 && TwoDigits(time, 2) < 60) {
        stamp += u"T" + time.substr(0, 2) + u":" + time.substr(2, 2);
      }
    }
  }
  if (!stamp.empty()) {
    // A time stamp that already says as much or more is kept.
    if (tdrc >= 0) {
      if (!StartsWith(tdrcText, stamp)) SetText(tdrc, stamp);
    } else {
      rename(tyer, "TDRC");  // keeps the stored text when it is the bare year
      tdrc = tyer;
      if (yearText != stamp) SetText(tdrc, stamp);
    }
  } else if (yearIsTimestamp) {
    if (tdrc < 0) {
      rename(tyer, "TDRC");
      tdrc = tyer;
    } else if (!StartsWith(tdrcText, yearText)) {
      Frames[static_cast<size_t>(tdrc)]->Assign(*Frames[static_cast<size_t>(tyer)]);
      Frames[static_cast<size_t>(tdrc)]->ID = MakeFrameID("TDRC");
    }
  }
  if (stamp.empty() && !yearIsTimestamp && tyer >= 0 && !yearText.empty()) drop[static_cast<size_t>(tyer)] = false;
  // The free-form recording dates only when they are a time stamp and
  // nothing else gave one.
  if (tdrc < 0 && first[kTRDA] >= 0 && id3v2::IsTimestamp(GetUnicodeText(first[kTRDA]))) rename(first[kTRDA], "TDRC");
  // The same contents under their 2.4 names.
  if (first[kTORY] >= 0 && first[kTDOR] < 0) rename(first[kTORY], "TDOR");
  if (first[kIPLS] >= 0 && first[kTIPL] < 0) rename(first[kIPLS], "TIPL");

  size_t kept = 0;
  for (size_t i = 0; i < Frames.size(); ++i) {
    if (!drop[i]) Frames[kept++] = std::move(Frames[i]);
  }
  Frames.resize(kept);
  FramesChanged();
}

// A version-3 tag can only be unsynchronised as a whole, with frame sizes
// that count the plain bytes; frames unsynchronised one by one would be
// misread by every reader, this one included. Such a tag is written plain.
void TID3v2Tag::PlainFramesForVersion3() {
  if (MajorVersion != 3) return;
  for (auto& frame : Frames) {
    if (frame->Unsynchronised) frame->RemoveUnsynchronisation();
  }
  Unsynchronised = false;
}

bool TID3v2Tag::SaveToContainer(TStream& stream, platform::TFileSave* save, uint32_t newTagSize, int& result) {
  // WAVE, AIFF, RF64, DSF and DFF files keep the tag in a chunk and are saved
  // by their own procedure, whose result is returned through result. `save`
  // is null for a stream save; `stream` reads the file of the save.
  char header[16] = {};
  stream.Seek(0, TSeekOrigin::soBeginning);
  const int64_t got = stream.Read(header, 16);
  if (got < 4) return false;
  if (std::memcmp(header, "RIFF", 4) == 0) {
    result = SaveRIFFContainer(stream, save, newTagSize, false);
  } else if (std::memcmp(header, "FORM", 4) == 0 && got >= 12 &&
             (std::memcmp(header + 8, "AIFF", 4) == 0 || std::memcmp(header + 8, "AIFC", 4) == 0)) {
    result = SaveAIFFContainer(stream, save, newTagSize);
  } else if (std::memcmp(header, "RF64", 4) == 0) {
    result = SaveRIFFContainer(stream, save, newTagSize, true);
  } else if (std::memcmp(header, "DSD ", 4) == 0) {
    result = SaveDSFContainer(stream, save, newTagSize);
  } else if (std::memcmp(header, "FRM8", 4) == 0 && got >= 16 && std::memcmp(header + 12, "DSD ", 4) == 0) {
    result = SaveDFFContainer(stream, save, newTagSize);
  } else {
    return false;
  }
  return true;
}

// Where the tag a save replaces stands: at the start of the file, or where
// the load found it behind other bytes (its size 0 when there is none). The
// save writes the new tag first and leaves the old one out.
TID3v2Tag::TOldTag TID3v2Tag::FindOldTag(TStream& stream) {
  stream.Seek(0, TSeekOrigin::soBeginning);
  TOldTag old{0, ReadOldTagSize(stream)};
  if (old.Size == 0 && Loaded && FPosition > 0 && FPosition < stream.Size()) {
    stream.Seek(FPosition, TSeekOrigin::soBeginning);
    const uint64_t size = ReadOldTagSize(stream);
    if (size > 0) old = {static_cast<uint64_t>(FPosition), size};
  }
  return old;
}

namespace {

// Copies the source behind the new tag, leaving the old tag out.
void CopyAroundOldTag(TStream& source, TStream& target, const TID3v2Tag::TOldTag& old) {
  const int64_t sourceSize = source.Size();
  if (old.At > 0) {
    source.Seek(0, TSeekOrigin::soBeginning);
    target.CopyFrom(source, std::min<int64_t>(static_cast<int64_t>(old.At), sourceSize));
  }
  const int64_t after = static_cast<int64_t>(old.At + old.Size);
  if (after < sourceSize) {
    source.Seek(after, TSeekOrigin::soBeginning);
    target.CopyFrom(source, sourceSize - after);
  }
}

}  // namespace

int TID3v2Tag::SaveToOpenFile(platform::TFileSave& save, bool buffered) {
  const uint64_t newSize = TagSizeToWrite(0);
  if (newSize - kHeaderSize > kMaxTagBodySize) return id3v2result::WriteError;
  const uint32_t n = static_cast<uint32_t>(newSize);

  TOldTag old;
  uint32_t padding = PaddingToWrite;
  if (save.Exists()) {
    std::unique_ptr<TBufferedStream> wrapper;
    if (buffered) wrapper = std::make_unique<TBufferedStream>(save.File());
    TStream& stream = wrapper ? static_cast<TStream&>(*wrapper) : save.File();
    try {
      int containerResult = id3v2result::Success;
      if (SaveToContainer(stream, &save, n, containerResult)) return containerResult;
      old = FindOldTag(stream);
    } catch (...) {
      return id3v2result::ReadError;
    }
    const uint64_t oldSize = old.Size;
    const bool rewrite = old.At > 0 || oldSize == 0 || oldSize < n || oldSize - n > PaddingToWrite;
    if (!rewrite) {
      // The tag fills the old one's space exactly; the audio does not move.
      int result = id3v2result::Success;
      const platform::TSaveError e = save.UpdateInPlace([&](TFileStream&) {
        stream.Seek(0, TSeekOrigin::soBeginning);
        result = SaveTagToStream(stream, static_cast<uint32_t>(oldSize - n));
        if (wrapper) wrapper->Flush();
        return result == id3v2result::Success;
      });
      return e == platform::TSaveError::Abandoned ? result : platform::SaveResultCode(e, id3v2result::SaveCodes());
    }
  }

  // The new tag, then the audio behind the old one.
  int result = id3v2result::Success;
  const platform::TSaveError e = save.Rewrite([&](TStream& source, TStream& target) {
    {
      std::unique_ptr<TBufferedStream> out;
      if (buffered) out = std::make_unique<TBufferedStream>(target);
      result = SaveTagToStream(out ? static_cast<TStream&>(*out) : target, padding);
      if (result != id3v2result::Success) return false;
      if (out) out->Flush();
    }
    target.Seek(0, TSeekOrigin::soEnd);
    CopyAroundOldTag(source, target, old);
    return true;
  });
  return e == platform::TSaveError::Abandoned ? result : platform::SaveResultCode(e, id3v2result::SaveCodes());
}

bool TID3v2Tag::LoadDeferredFrames() {
  // All or nothing: each picture is read aside first.
  std::vector<std::pair<TID3v2Frame*, std::unique_ptr<TID3v2Frame>>> read;
  for (const auto& f : Frames) {
    if (!f->Deferred()) continue;
    auto copy = std::make_unique<TID3v2Frame>(nullptr);
    copy->Assign(*f);
    if (!copy->LoadDeferred()) return false;
    read.emplace_back(f.get(), std::move(copy));
  }
  for (auto& [frame, copy] : read) {
    frame->Stream.Assign(copy->Stream.Bytes());
    frame->Stream.SetPosition(0);
    frame->DropDeferred();
  }
  return true;
}

int TID3v2Tag::SaveToFile(const std::string& fileName, bool buffered) {
  if (Frames.empty()) return id3v2result::NoFrames;
  // Pictures left in the file at load are read before anything is written.
  if (!LoadDeferredFrames()) return id3v2result::ReadError;
  ApplyWriteVersion();
  if (CalculateTotalFramesSize() == 0) return id3v2result::NoContent;
  try {
    // A file that does not exist yet is made holding just the tag.
    platform::TFileSave save(fileName, PreserveFileDateTime);
    if (const platform::TSaveError e = save.Open(true); e != platform::TSaveError::None)
      return platform::SaveResultCode(e, id3v2result::SaveCodes());
    return SaveToOpenFile(save, buffered);
  } catch (...) {
    return id3v2result::GenericError;
  }
}

int TID3v2Tag::SaveToStream(TStream& stream, bool buffered) {
  if (Frames.empty()) return id3v2result::NoFrames;
  if (!LoadDeferredFrames()) return id3v2result::ReadError;
  ApplyWriteVersion();
  if (CalculateTotalFramesSize() == 0) return id3v2result::NoContent;
  try {
    stream.Seek(0, TSeekOrigin::soBeginning);
    std::unique_ptr<TBufferedStream> wrapper;
    if (buffered) wrapper = std::make_unique<TBufferedStream>(stream);
    TStream& s = wrapper ? static_cast<TStream&>(*wrapper) : stream;

    const uint64_t newSize = TagSizeToWrite(0);
    if (newSize - kHeaderSize > kMaxTagBodySize) return id3v2result::WriteError;
    const uint32_t n = static_cast<uint32_t>(newSize);

    try {
      int containerResult = id3v2result::Success;
      if (SaveToContainer(s, nullptr, n, containerResult)) {
        if (wrapper) wrapper->Flush();
        wrapper.reset();
        stream.Seek(0, TSeekOrigin::soBeginning);
        return containerResult;
      }
    } catch (...) {
      return id3v2result::ReadError;
    }

    const TOldTag old = FindOldTag(s);
    const uint64_t oldSize = old.Size;
    const bool rewrite = old.At > 0 || oldSize == 0 || oldSize < n || oldSize - n > PaddingToWrite;
    const uint32_t padding = rewrite ? PaddingToWrite : static_cast<uint32_t>(oldSize - n);

    int result = id3v2result::Success;
    if (!rewrite) {
      s.Seek(0, TSeekOrigin::soBeginning);
      result = SaveTagToStream(s, padding);
      if (wrapper) wrapper->Flush();
      wrapper.reset();
    } else {
      wrapper.reset();
      TMemoryStream rebuilt;
      result = SaveTagToStream(rebuilt, padding);
      if (result == id3v2result::Success) {
        CopyAroundOldTag(stream, rebuilt, old);
        stream.Seek(0, TSeekOrigin::soBeginning);
        stream.WriteBuffer(rebuilt.Memory(), rebuilt.Size());
        stream.SetSize(rebuilt.Size());
      }
    }
    stream.Seek(0, TSeekOrigin::soBeginning);
    return result;
  } catch (const EWriteError&) {
    return id3v2result::WriteError;
  } catch (...) {
    return id3v2result::GenericError;
  }
}

// ---------------------------------------------------------------------------
// Copies

void TID3v2Tag::Assign(const TID3v2Tag& source) {
  if (&source == this) return;
  Clear();
  SourceFileName = source.SourceFileName;
  Loaded = source.Loaded;
  MajorVersion = source.MajorVersion;
  MinorVersion = source.MinorVersion;
  Flags = source.Flags;
  Unsynchronised = source.Unsynchronised;
  Compressed = source.Compressed;
  ExtendedHeader = source.ExtendedHeader;
  Experimental = source.Experimental;
  FooterPresent = source.FooterPresent;
  CodedSize = source.CodedSize;
  Size = source.Size;
  PaddingSize = source.PaddingSize;
  PaddingToWrite = source.PaddingToWrite;
  FSourceFileType = source.FSourceFileType;
  AssignFrames(source);
  MPEGInfo = source.MPEGInfo;
  APEv2TagSize = source.APEv2TagSize;
  FFileSize = source.FFileSize;
  FPlayTime = source.FPlayTime;
  FSampleCount = source.FSampleCount;
  FBitRate = source.FBitRate;
  WAVInfo = source.WAVInfo;
  AIFFInfo = source.AIFFInfo;
  DSFInfo = source.DSFInfo;
  DFFInfo = source.DFFInfo;
}

void TID3v2Tag::ReSetAlreadyParsedState() {
  // Embedded frames of chapters are reset too.
  std::vector<TID3v2Frames*> lists{this};
  while (!lists.empty()) {
    TID3v2Frames* list = lists.back();
    lists.pop_back();
    for (const auto& frame : list->Frames) {
      frame->AlreadyParsed = false;
      if (auto* withSub = dynamic_cast<TID3v2FrameWithSubFrames*>(frame.get())) lists.push_back(withSub->SubFrames.get());
    }
  }
}
