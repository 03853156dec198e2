// FLAC metadata: reading the blocks of native and Ogg FLAC, the comment
// entries and pictures, and the native and Ogg writers.
#include "tags/flac_tag.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/file_stream.h"
#include "platform/file_save.h"
#include "platform/files.h"
#include "platform/strings.h"
#include "platform/text.h"
#include "tags/buffered_stream.h"
#include "tags/leading_id3v2.h"
#include "tags/ogg_page.h"
#include "tags/vorbis_comment.h"

namespace {

constexpr int32_t kMaxBlockLength = 0xFFFFFF;  // 24-bit length field
// PICTURE blocks longer than this are left in the file at load, but for
// their first this many bytes, which hold the picture's fields.
constexpr int32_t kDeferPictureAbove = 4096;
constexpr int64_t kOggFlacFirstPageSize = 27 + 1 + 51;
const char16_t kDefaultVendor[] = u"reference libFLAC 1.1.0 20030126";
// Internal result of the block loop: reading ended at a block type above 6.
constexpr int kStoppedAtUnknownBlock = -2;

const platform::TSaveResultCodes kSaveCodes{
    flacresult::Success,        flacresult::FileOpenError, flacresult::ReadOnlyFile,  flacresult::NoExclusiveAccess,
    flacresult::HardLinkedFile, flacresult::GenericError,  flacresult::TempFileError, flacresult::GenericError};

int32_t BlockLength(const std::array<uint8_t, 4>& h) { return h[1] << 16 | h[2] << 8 | h[3]; }

bool StreamInfoSound(const TFlacHeader& h) {
  return (h.MetaDataBlockHeader[0] & 0x7F) == flacblock::StreamInfo &&
         BlockLength(h.MetaDataBlockHeader) == static_cast<int32_t>(sizeof h - 8);
}

std::array<uint8_t, 4> BlockHeader(int type, bool last, int64_t length) {
  return {static_cast<uint8_t>((type & 0x7F) | (last ? 0x80 : 0)), static_cast<uint8_t>(length >> 16),
          static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
}

void Append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

bool IsMarker(const std::array<uint8_t, 4>& bytes, const char* marker) { return std::memcmp(bytes.data(), marker, 4) == 0; }

// Copies the body of a kept block.
TMetaData CopyBlock(const TMetaData& source) {
  TMetaData copy;
  copy.MetaDataBlockHeader = source.MetaDataBlockHeader;
  copy.Data->Assign(source.Data->Bytes());
  copy.BlockType = source.BlockType;
  copy.CoverArtInfo = source.CoverArtInfo;
  copy.CoverArtInfo.PictureData = nullptr;
  copy.DeferredOffset = source.DeferredOffset;
  copy.DeferredLength = source.DeferredLength;
  return copy;
}

// Reads the whole of a stream from its position into memory.
std::vector<uint8_t> ReadRest(TStream& stream) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Remaining()));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// TVorbisComment

TVorbisComment::TVorbisComment(TFlacTag* parent) : Parent(parent) {}

int TVorbisComment::Index() const {
  if (!Parent) return -1;
  for (size_t i = 0; i < Parent->Tags.size(); ++i)
    if (Parent->Tags[i].get() == this) return static_cast<int>(i);
  return -1;
}

std::u16string TVorbisComment::GetAsText() {
  if (Format != vcfText) return {};
  std::vector<uint8_t> bytes = Stream.Data();
  for (auto& b : bytes)
    if (b < 0x20 && b != 0x0D && b != 0x0A) b = ' ';
  AlreadyParsed = true;
  return platform::Utf8ToU16(bytes);
}

bool TVorbisComment::SetAsText(std::u16string_view text) {
  if (text.empty()) {
    if (Parent) return Parent->DeleteFrame(Index());
    Clear();
    return true;
  }
  Stream.Assign(platform::U16ToUtf8(text));
  Format = vcfText;
  return true;
}

bool TVorbisComment::GetAsList(std::vector<std::u16string>& list) {
  const std::u16string text = GetAsText();
  std::vector<std::u16string> pieces;
  size_t start = 0;
  while (true) {
    const size_t crlf = text.find(u"\r\n", start);
    if (crlf == std::u16string::npos) {
      if (start < text.size()) pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, crlf - start));
    start = crlf + 2;
  }
  bool any = false;
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    list.push_back(pieces[i] + u"=" + pieces[i + 1]);
    any = true;
  }
  return any;
}

bool TVorbisComment::SetAsList(const std::vector<std::u16string>& list) {
  std::vector<uint8_t> bytes;
  for (const auto& line : list) {
    const size_t eq = line.find(u'=');
    const std::u16string_view name = std::u16string_view(line).substr(0, eq);
    const std::u16string_view value =
        eq == std::u16string::npos ? std::u16string_view() : std::u16string_view(line).substr(eq + 1);
    Append(bytes, platform::U16ToUtf8(name));
    Append(bytes, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("\r\n"), 2));
    Append(bytes, platform::U16ToUtf8(value));
    Append(bytes, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("\r\n"), 2));
  }
  Stream.Assign(std::move(bytes));
  Format = vcfText;
  return true;
}

void TVorbisComment::Clear() {
  Format = vcfUnknown;
  Stream.Clear();
}

bool TVorbisComment::Assign(const TVorbisComment& source) {
  if (&source == this) return true;
  Name = source.Name;
  Format = source.Format;
  Stream.Assign(source.Stream.Bytes());
  AlreadyParsed = source.AlreadyParsed;
  FromFile = source.FromFile;
  StoredName = source.StoredName;
  StoredNameBytes = source.StoredNameBytes;
  StoredSeparator = source.StoredSeparator;
  StoredValue = source.StoredValue;
  return true;
}

bool TVorbisComment::EntryBytes(bool upperCaseName, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const bool sameValue = FromFile && std::ranges::equal(Stream.Bytes(), StoredValue);
  std::u16string text;
  if (!sameValue) {
    // A value set here is written as it reads, control bytes as spaces.
    text = GetAsText();
    if (text.empty()) return false;
  }
  if (FromFile && Name == StoredName) {
    Append(bytes, StoredNameBytes);
  } else {
    Append(bytes, platform::U16ToUtf8(upperCaseName ? platform::AsciiUpper(Name) : Name));
  }
  if (sameValue) {
    if (StoredSeparator) bytes.push_back('=');
    Append(bytes, StoredValue);
  } else {
    bytes.push_back('=');
    Append(bytes, platform::U16ToUtf8(text));
  }
  return true;
}

int64_t TVorbisComment::CalculateTotalFrameSize() const {
  return static_cast<int64_t>(Stream.Data().size() + Name.size()) + 1;
}

bool TVorbisComment::Delete() { return Parent && Parent->DeleteFrame(Index()); }

// ---------------------------------------------------------------------------
// TFlacTag: state, derived values

TFlacTag::TFlacTag() = default;
TFlacTag::~TFlacTag() = default;

bool TFlacTag::Valid() const {
  bool marker = false;
  if (StreamType == fstNativeFlac) marker = IsMarker(FHeader.StreamMarker, "fLaC");
  if (StreamType == fstOggFlac) marker = IsMarker(FOggFlacHeader.StreamInfo.StreamMarker, "fLaC");
  // A total sample count of 0 means "not known" (encoders writing to a pipe
  // or to Ogg leave it so): the stream is sound, only its play time is
  // unknown, unless the Ogg pages tell it.
  return marker && FChannels > 0 && FSampleRate > 0 && FBitsPerSample > 0 && !FStoppedAtUnknownBlock;
}

double TFlacTag::Playtime() const {
  return Valid() ? static_cast<double>(FSamples) / FSampleRate : 0.0;
}

double TFlacTag::Ratio() const {
  if (!Valid() || FSamples == 0) return 0.0;
  return static_cast<double>(FAudioSize) / (static_cast<double>(FChannels) * FSamples * FBitsPerSample / 8) * 100;
}

std::u16string TFlacTag::ChannelMode() const {
  if (!Valid()) return {};
  if (FChannels == 1) return u"Mono";
  if (FChannels == 2) return u"Stereo";
  return u"Multi Channel";
}

void TFlacTag::ResetStreamInfo() {
  FHeader = TFlacHeader();
  FOggFlacHeader = TOggFlacHeader();
  FPaddingIndex = 0;
  FPaddingLast = false;
  FPaddingFragments = false;
  FVorbisIndex = 0;
  FPadding = 0;
  FVCOffset = 0;
  FAudioOffset = 0;
  FAudioSize = 0;
  FChannels = 0;
  FSampleRate = 0;
  FBitsPerSample = 0;
  FBitrate = 0;
  FFileSize = 0;
  FSamples = 0;
  FTagSize = 0;
  FMetaBlocksSize = 0;
  FID3v2Size = 0;
  FForeignHeaderPages = 0;
  FDamagedHeaderPages = 0;
  FOggCarried = ogg::TCarriedPackets{};
  FOggHeaderEndUnclear = false;
  FFilePictures = 0;
  FPicturesChanged = false;
  FStoppedAtUnknownBlock = false;
  FOggSerial = 0;
  StreamType = fstUnknown;
  aMetaBlockOther.clear();
}

void TFlacTag::TakeStreamInfo(const TFlacHeader& h) {
  // Byte n of the 42-byte head is Info[n - 8].
  const auto& i = h.Info;
  FSampleRate = i[10] << 12 | i[11] << 4 | i[12] >> 4;
  FChannels = static_cast<uint8_t>(((i[12] >> 1) & 7) + 1);
  FBitsPerSample = static_cast<uint8_t>(((i[12] & 1) << 4 | i[13] >> 4) + 1);
  // The total sample count is 36 bits wide: its top four bits share a byte
  // with the bits per sample. Long recordings at high rates need them.
  FSamples = static_cast<int64_t>(uint64_t{i[13] & 0x0Fu} << 32 | uint64_t{i[14]} << 24 | uint64_t{i[15]} << 16 |
                                  uint64_t{i[16]} << 8 | i[17]);
}

void TFlacTag::Clear() {
  Tags.clear();
  Tags.shrink_to_fit();
  MetaBlocksCoverArts.clear();
  ResetStreamInfo();
  FileName.clear();
  VendorString.clear();
  FStoredVendor.clear();
  FStoredVendorText.clear();
  FHasStoredVendor = false;
  FDeferPictures = false;
  FDeferredPath.clear();
  FDeferredIdentity.reset();
  Loaded = false;
  FExists = false;
}

void TFlacTag::Assign(const TFlacTag& source) {
  if (&source == this) return;
  Clear();
  FileName = source.FileName;
  FDeferredPath = source.FDeferredPath;
  FDeferredIdentity = source.FDeferredIdentity;
  for (const auto& t : source.Tags) {
    auto copy = std::make_unique<TVorbisComment>(this);
    copy->Assign(*t);
    Tags.push_back(std::move(copy));
  }
  for (const auto& block : source.MetaBlocksCoverArts) MetaBlocksCoverArts.push_back(CopyBlock(block));
}

// ---------------------------------------------------------------------------
// Reading

int TFlacTag::LoadFromFile(const std::string& fileName, bool buffered) {
  Clear();
  try {
    // A missing file fails to open, with the same result.
    std::unique_ptr<TFileStream> file;
    try {
      file = std::make_unique<TFileStream>(fileName, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyWrite);
    } catch (...) {
      return flacresult::FileOpenError;
    }
    // Large pictures stay in the file until they are needed; they are read
    // from it only while it is still the file read now.
    FDeferredIdentity = platform::GetFileIdentity(file->Handle());
    FDeferPictures = FDeferredIdentity.has_value();
    FDeferredPath = fileName;
    const int result = LoadStream(*file, buffered);
    FDeferPictures = false;
    FileName = fileName;
    return result;
  } catch (...) {
    return flacresult::GenericError;
  }
}

int TFlacTag::LoadFromStream(TStream& stream, bool buffered) {
  Clear();
  return LoadStream(stream, buffered);
}

int TFlacTag::LoadStream(TStream& stream, bool buffered) {
  try {
    std::unique_ptr<TBufferedStream> wrapper;
    stream.SetPosition(0);
    // 8 KiB: the comments and the fields of a first picture in one read.
    if (buffered) wrapper = std::make_unique<TBufferedStream>(stream, 8192);
    return ReadFile(wrapper ? static_cast<TStream&>(*wrapper) : stream, true);
  } catch (...) {
    return flacresult::GenericError;
  }
}

int TFlacTag::ReadFile(TStream& source, bool parse) {
  ResetStreamInfo();
  source.SetPosition(0);
  FFileSize = source.Size();
  if (FFileSize == 0) return flacresult::FileOpenError;
  FID3v2Size = LeadingID3v2Size(source);
  source.SetPosition(FID3v2Size);
  uint8_t head[sizeof(TFlacHeader)] = {};
  source.Read(head, sizeof head);
  std::memcpy(&FHeader, head, sizeof head);

  int result = flacresult::GenericError;
  if (IsMarker(FHeader.StreamMarker, "fLaC")) {
    // STREAMINFO comes first and is 34 bytes long; a save copies it as such,
    // so any other length would carry the next block's bytes along.
    if (!StreamInfoSound(FHeader)) return flacresult::InvalidStream;
    StreamType = fstNativeFlac;
    TakeStreamInfo(FHeader);
    if (FHeader.MetaDataBlockHeader[0] & 0x80) {
      FAudioOffset = FID3v2Size + static_cast<int64_t>(sizeof(TFlacHeader));
      result = flacresult::NoTagRoom;
    } else {
      result = ReadNativeBlocks(source, parse);
    }
  } else if (IsMarker(FHeader.StreamMarker, "OggS")) {
    result = ReadOggBlocks(source, parse);
  } else {
    return flacresult::InvalidStream;
  }
  if (StreamType == fstOggFlac && !StreamInfoSound(FOggFlacHeader.StreamInfo)) return flacresult::InvalidStream;
  if (result == kStoppedAtUnknownBlock) return flacresult::Success;
  if (result != flacresult::Success && result != flacresult::NoTagRoom) return result;

  if (!Valid()) return flacresult::InvalidStream;
  if (FSamples == 0 && StreamType == fstOggFlac && parse) FSamples = LastOggGranule(source);
  FAudioSize = FFileSize - FAudioOffset;
  const double playtime = Playtime();
  if (playtime != 0) FBitrate = static_cast<int32_t>(std::nearbyint(FAudioSize / 1000.0 * 8 / playtime));
  return result;
}

// The granule position of the stream's last page, which counts the samples
// before its end; 0 when none is found. Read from the end of the file: one
// read of at most 64 KiB.
int64_t TFlacTag::LastOggGranule(TStream& source) {
  constexpr int64_t kSearchSpan = 64 * 1024;
  const uint32_t serial = static_cast<uint32_t>(FOggSerial);
  const int64_t start = std::max<int64_t>(FAudioOffset, FFileSize - kSearchSpan);
  if (FFileSize - start < ogg::kPageHeaderSize) return 0;
  std::vector<uint8_t> window(static_cast<size_t>(FFileSize - start));
  source.SetPosition(start);
  source.ReadBuffer(window.data(), static_cast<int64_t>(window.size()));
  for (size_t i = window.size() - ogg::kPageHeaderSize + 1; i-- > 0;) {
    if (std::memcmp(window.data() + i, "OggS", 4) != 0) continue;
    TOggHeader page;
    page.DecodeFixed(window.data() + i);
    if (page.Serial == serial && page.AbsolutePosition > 0) return page.AbsolutePosition;
  }
  return 0;
}

int TFlacTag::ReadNativeBlocks(TStream& source, bool parse) {
  const int result = ReadBlocks(source, parse, {});
  if (result == flacresult::Success) FAudioOffset = source.Position();
  return result;
}

int TFlacTag::ReadOggBlocks(TStream& source, bool parse) {
  const int64_t pageStart = FID3v2Size;
  source.SetPosition(pageStart);
  uint8_t first[kOggFlacFirstPageSize] = {};
  const int64_t got = source.Read(first, kOggFlacFirstPageSize);
  std::memcpy(&FOggFlacHeader, first + 28, sizeof(TOggFlacHeader));
  const TOggFlacHeader& h = FOggFlacHeader;
  if (h.PacketType != 0x7F || !IsMarker(h.Signature, "FLAC") || h.MajorVersion != 1 ||
      !IsMarker(h.StreamInfo.StreamMarker, "fLaC"))
    return h.MajorVersion != 1 ? flacresult::NotOggFlac : flacresult::InvalidStream;
  // The writer puts the first packet alone on the first page; anything else
  // is not a stream this reader can save.
  if (got != kOggFlacFirstPageSize || first[26] != 1 || first[27] != 51) return flacresult::InvalidStream;
  if (!ogg::PageChecksumMatches(std::span<const uint8_t>(first, kOggFlacFirstPageSize))) ++FDamagedHeaderPages;
  StreamType = fstOggFlac;
  TakeStreamInfo(h.StreamInfo);
  if (h.StreamInfo.MetaDataBlockHeader[0] & 0x80) {
    FAudioOffset = pageStart + kOggFlacFirstPageSize;
    return flacresult::NoTagRoom;
  }

  TOggHeader firstHeader;
  firstHeader.DecodeFixed(first);
  FOggSerial = firstHeader.Serial;
  TOGGStream pages(source);
  TMemoryStream blocks;
  TOggHeader lastPage;
  int64_t lastPageData = 0;
  // Pulls the next page of this stream into the block bytes; pages of other
  // logical streams are counted and skipped.
  auto more = [&]() -> bool {
    const int64_t pos = blocks.Position();
    while (true) {
      blocks.Seek(0, TSeekOrigin::soEnd);
      const int64_t end = blocks.Position();
      TOggHeader page;
      if (!pages.GetNextPageData(blocks, page)) {
        blocks.SetPosition(pos);
        return false;
      }
      if (page.Serial != firstHeader.Serial) {
        blocks.SetSize(end);
        ++FForeignHeaderPages;
        continue;
      }
      const std::span<const uint8_t> data(blocks.Memory() + end, static_cast<size_t>(page.DataSize()));
      if (ogg::PageChecksum(page, data) != page.Checksum) ++FDamagedHeaderPages;
      lastPage = page;
      lastPageData = end;
      blocks.SetPosition(pos);
      return true;
    }
  };
  const int result = ReadBlocks(blocks, parse, more);
  if (result == flacresult::Success) {
    FAudioOffset = source.Position();
    // Each metadata block is a packet of its own; what the last header page
    // holds after the last block is audio.
    const auto data = blocks.Bytes().subspan(static_cast<size_t>(lastPageData));
    FOggHeaderEndUnclear = !ogg::SplitAfterHeaders(lastPage, data, static_cast<size_t>(blocks.Position() - lastPageData),
                                                   FOggCarried);
  }
  return result;
}

// The block loop over the bytes after STREAMINFO. `more` appends further
// bytes (the next Ogg page) when the stream runs short; empty for native
// files, whose blocks are read straight from the file.
int TFlacTag::ReadBlocks(TStream& blocks, bool parse, const std::function<bool()>& more) {
  auto ensure = [&](int64_t n) {
    while (blocks.Remaining() < n) {
      if (!more || !more()) return false;
    }
    return true;
  };
  for (int ordinal = 1;; ++ordinal) {
    if (!ensure(4)) return flacresult::GenericError;
    std::array<uint8_t, 4> header;
    blocks.ReadBuffer(header.data(), 4);
    const int32_t length = BlockLength(header);
    const int type = header[0] & 0x7F;
    const bool last = (header[0] & 0x80) != 0;
    // A block that ends beyond the data is damage, found before anything of
    // that size is allocated.
    if (!ensure(length)) return flacresult::GenericError;

    if (length == 0) {
      FMetaBlocksSize += 4;
    } else if (type == flacblock::VorbisComment) {
      const int64_t offset = blocks.Position();
      std::vector<uint8_t> body(static_cast<size_t>(length));
      blocks.ReadBuffer(body.data(), length);
      if (FVorbisIndex == 0) {
        FVCOffset = offset;
        FTagSize = length;
        FVorbisIndex = ordinal;
      } else {
        // A second comment block: its entries join the first's, and the
        // block counts as one that a save must drop, which forces the full
        // rewrite (an in-place save would leave its bytes behind).
        FMetaBlocksSize += length + 4;
      }
      if (!ParseCommentBlock(body, parse)) return flacresult::GenericError;
    } else if (type == flacblock::Padding && FPaddingIndex == 0) {
      FPadding = length;
      FPaddingLast = last;
      FPaddingIndex = ordinal;
      blocks.Seek(length, TSeekOrigin::soCurrent);
    } else if (type > flacblock::Picture) {
      // Not a block type this reader knows: the stream cannot be trusted.
      // The load still succeeds, but the tag is not valid and cannot be saved.
      FStoppedAtUnknownBlock = true;
      return kStoppedAtUnknownBlock;
    } else {
      if (type == flacblock::Padding) FPaddingFragments = true;
      if (type == flacblock::Picture && !parse) {
        if (!SamePicture(blocks, length)) FPicturesChanged = true;
      } else if (type == flacblock::Picture && FDeferPictures && !more && length > kDeferPictureAbove) {
        // Only the picture's fields are read; its bytes stay in the file.
        TMetaData block;
        block.MetaDataBlockHeader = header;
        block.BlockType = type;
        const int64_t offset = blocks.Position();
        block.Data->SetSize(kDeferPictureAbove);
        blocks.ReadBuffer(block.Data->Memory(), kDeferPictureAbove);
        TFlacTagCoverArtInfo fields;
        if (flacpicture::ParsePictureRecordHead(block.Data->Bytes(), static_cast<uint64_t>(length), fields)) {
          block.DeferredOffset = offset;
          block.DeferredLength = length;
          blocks.Seek(length - kDeferPictureAbove, TSeekOrigin::soCurrent);
        } else {
          // Fields longer than the first bytes, or a record that does not
          // add up: read whole, as any other block.
          block.Data->SetSize(length);
          blocks.ReadBuffer(block.Data->Memory() + kDeferPictureAbove, length - kDeferPictureAbove);
        }
        block.Data->SetPosition(0);
        MetaBlocksCoverArts.push_back(std::move(block));
      } else {
        TMetaData block;
        block.MetaDataBlockHeader = header;
        block.BlockType = type;
        block.Data->SetSize(length);
        blocks.ReadBuffer(block.Data->Memory(), length);
        block.Data->SetPosition(0);
        (type == flacblock::Picture ? MetaBlocksCoverArts : aMetaBlockOther).push_back(std::move(block));
      }
      FMetaBlocksSize += length + 4;
    }
    if (last) {
      if (!parse && FFilePictures != CoverArtCount()) FPicturesChanged = true;
      Loaded = true;
      return flacresult::Success;
    }
  }
}

// Compares the PICTURE block body of `length` bytes at the stream's position
// with the picture held at the same place among MetaBlocksCoverArts, and
// steps over it. Only bodies of equal size are read.
bool TFlacTag::SamePicture(TStream& blocks, int32_t length) {
  const int index = FFilePictures++;
  if (index >= CoverArtCount() || MetaBlocksCoverArts[index].BodySize() != length ||
      MetaBlocksCoverArts[index].Deferred()) {
    blocks.Seek(length, TSeekOrigin::soCurrent);
    return false;
  }
  const uint8_t* held = MetaBlocksCoverArts[index].Data->Memory();
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<int32_t>(length, 64 * 1024)));
  bool same = true;
  for (int32_t done = 0; done < length;) {
    const int32_t n = std::min<int32_t>(length - done, static_cast<int32_t>(piece.size()));
    blocks.ReadBuffer(piece.data(), n);
    if (same && std::memcmp(piece.data(), held + done, static_cast<size_t>(n)) != 0) same = false;
    done += n;
  }
  return same;
}

bool TFlacTag::ParseCommentBlock(std::span<const uint8_t> body, bool parse) {
  TMemoryStream stream{std::vector<uint8_t>(body.begin(), body.end())};
  vorbiscomment::TParsedBlock block;
  const auto result = vorbiscomment::ParseBlock(stream, block, vorbiscomment::nlSkip);
  // The first block's vendor, even an empty one, is what the file has; a
  // later block's may stand in for an empty one.
  if (!FHasStoredVendor || !block.Vendor.empty()) {
    FHasStoredVendor = true;
    FStoredVendorText = platform::Utf8ToU16(block.Vendor);
    FStoredVendor = std::move(block.Vendor);
  }
  if (!FStoredVendor.empty()) VendorString = FStoredVendorText;
  FExists = FExists || block.DeclaredCount > 0;
  if (parse) {
    for (auto& raw : block.Entries) {
      auto entry = std::make_unique<TVorbisComment>(this);
      entry->Name = raw.Name;
      // The value is held as stored; only reading it as text decodes it.
      entry->Stream.Assign(raw.Value);
      entry->Format = vcfText;
      entry->FromFile = true;
      entry->StoredName = std::move(raw.Name);
      entry->StoredNameBytes = std::move(raw.NameBytes);
      entry->StoredSeparator = raw.HasSeparator;
      entry->StoredValue = std::move(raw.Value);
      Tags.push_back(std::move(entry));
    }
  }
  return result == vorbiscomment::vcpOk;
}

// ---------------------------------------------------------------------------
// Entries

TVorbisComment* TFlacTag::AddTag(std::u16string_view name) {
  auto entry = std::make_unique<TVorbisComment>(this);
  entry->Name = std::u16string(name);
  Tags.push_back(std::move(entry));
  return Tags.back().get();
}

int TFlacTag::AddTextTag(std::u16string_view name, std::u16string_view text) {
  if (text.empty()) return -1;  // an empty value is no entry
  TVorbisComment* entry = AddTag(name);
  entry->SetAsText(text);
  return Count() - 1;
}

bool TFlacTag::DeleteFrame(int index) {
  if (index < 0 || index >= Count()) return false;
  Tags.erase(Tags.begin() + index);
  return true;
}

void TFlacTag::DeleteAllFrames() { Tags.clear(); }

int TFlacTag::FrameExists(std::u16string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (Tags[i]->Name == name) return i;
  return -1;
}

namespace {
int FirstMatch(const std::vector<std::unique_ptr<TVorbisComment>>& tags, std::u16string_view name) {
  for (size_t i = 0; i < tags.size(); ++i)
    if (platform::SameTextAscii(tags[i]->Name, name)) return static_cast<int>(i);
  return -1;
}
}  // namespace

std::u16string TFlacTag::ReadFrameByNameAsText(std::u16string_view name) {
  const int i = FirstMatch(Tags, name);
  return i < 0 ? std::u16string() : Tags[i]->GetAsText();
}

bool TFlacTag::ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list) {
  const int i = FirstMatch(Tags, name);
  return i >= 0 && Tags[i]->GetAsList(list);
}

void TFlacTag::SetTextFrameText(std::u16string_view name, std::u16string_view text) {
  const int i = FirstMatch(Tags, name);
  if (i < 0) {
    if (!text.empty()) AddTextTag(name, text);
    return;
  }
  // The field is the text now: the other entries of the name go, or other
  // programs would show the new value joined with the old ones.
  Tags.erase(std::remove_if(Tags.begin() + i + 1, Tags.end(),
                            [&](const auto& t) { return platform::SameTextAscii(t->Name, name); }),
             Tags.end());
  Tags[i]->SetAsText(text);  // an empty text deletes the entry
}

void TFlacTag::SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list) {
  const int i = FirstMatch(Tags, name);
  (i >= 0 ? Tags[i].get() : AddTag(name))->SetAsList(list);
}

bool TFlacTag::DeleteFrameByName(std::u16string_view name) { return DeleteFrame(FirstMatch(Tags, name)); }

bool TFlacTag::GetMultipleValues(std::u16string_view tagName, std::vector<std::u16string>& list) {
  list.clear();
  for (const auto& t : Tags)
    if (platform::SameTextAscii(t->Name, tagName)) list.push_back(t->GetAsText());
  return !list.empty();
}

void TFlacTag::SetMultipleValues(std::u16string_view tagName, const std::vector<std::u16string>& list) {
  std::erase_if(Tags, [&](const auto& t) { return platform::SameTextAscii(t->Name, tagName); });
  for (const auto& value : list) AddTextTag(tagName, value);
}

void TFlacTag::ReSetAlreadyParsedState() {
  for (auto& t : Tags) t->AlreadyParsed = false;
}

// ---------------------------------------------------------------------------
// Pictures and other blocks

int TFlacTag::AddMetaDataCoverArt(TStream* stream, int32_t blockLength) {
  return AddMetaDataOther(BlockHeader(flacblock::Picture, false, std::max(blockLength, 0)), stream, blockLength,
                          flacblock::Picture);
}

int TFlacTag::AddMetaDataOther(const std::array<uint8_t, 4>& metaHeader, TStream* stream, int32_t blockLength,
                               int blockType) {
  try {
    TMetaData block;
    block.MetaDataBlockHeader = metaHeader;
    block.BlockType = blockType;
    if (stream && blockLength > 0) {
      if (blockLength > kMaxBlockLength || stream->Remaining() < blockLength) return -1;
      block.Data->SetSize(blockLength);
      stream->ReadBuffer(block.Data->Memory(), blockLength);
      block.Data->SetPosition(0);
    }
    auto& list = blockType == flacblock::Picture ? MetaBlocksCoverArts : aMetaBlockOther;
    list.push_back(std::move(block));
    return static_cast<int>(list.size()) - 1;
  } catch (...) {
    return -1;
  }
}

bool TFlacTag::GetCoverArtInfoPointer(int index, TFlacTagCoverArtInfo& info) {
  info = TFlacTagCoverArtInfo();
  if (index < 0 || index >= CoverArtCount()) return false;
  TMetaData& block = MetaBlocksCoverArts[index];
  if (block.Deferred()) {
    std::unique_ptr<TFileStream> file = OpenDeferredSource();
    if (!file || !LoadDeferredPicture(block, *file)) return false;
  }
  return flacpicture::ParsePictureRecord(block.Data->Bytes(), info);
}

bool TFlacTag::GetCoverArtFields(int index, TFlacTagCoverArtInfo& info) const {
  info = TFlacTagCoverArtInfo();
  if (index < 0 || index >= CoverArtCount()) return false;
  const TMetaData& block = MetaBlocksCoverArts[index];
  const bool ok = block.Deferred() ? flacpicture::ParsePictureRecordHead(block.Data->Bytes(),
                                                                         static_cast<uint64_t>(block.DeferredLength), info)
                                   : flacpicture::ParsePictureRecord(block.Data->Bytes(), info);
  info.PictureData = nullptr;
  return ok;
}

// The file the deferred pictures are in, opened for reading, when it is
// still the file that was read; null otherwise.
std::unique_ptr<TFileStream> TFlacTag::OpenDeferredSource() const {
  if (FDeferredPath.empty() || !FDeferredIdentity) return nullptr;
  try {
    auto file = std::make_unique<TFileStream>(FDeferredPath, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyNone);
    if (platform::GetFileIdentity(FDeferredPath) != FDeferredIdentity) return nullptr;
    return file;
  } catch (...) {
    return nullptr;
  }
}

// Reads the whole body of a deferred picture; its first bytes must be the
// ones read at load.
bool TFlacTag::LoadDeferredPicture(TMetaData& block, TStream& file) {
  try {
    if (block.DeferredOffset + block.DeferredLength > file.Size()) return false;
    auto body = std::make_unique<TMemoryStream>();
    body->SetSize(block.DeferredLength);
    file.SetPosition(block.DeferredOffset);
    file.ReadBuffer(body->Memory(), block.DeferredLength);
    const int64_t head = block.Data->Size();
    if (std::memcmp(body->Memory(), block.Data->Memory(), static_cast<size_t>(head)) != 0) return false;
    body->SetPosition(0);
    block.Data = std::move(body);
    block.DeferredOffset = -1;
    block.DeferredLength = 0;
    return true;
  } catch (...) {
    return false;
  }
}

bool TFlacTag::LoadDeferredPictures() {
  const bool any = std::any_of(MetaBlocksCoverArts.begin(), MetaBlocksCoverArts.end(),
                               [](const TMetaData& b) { return b.Deferred(); });
  if (!any) return true;
  std::unique_ptr<TFileStream> file = OpenDeferredSource();
  if (!file) return false;
  // All or nothing: the bodies are read aside and taken only when every one
  // could be read.
  std::vector<TMetaData> pictures;
  for (const TMetaData& b : MetaBlocksCoverArts) pictures.push_back(CopyBlock(b));
  for (TMetaData& b : pictures)
    if (b.Deferred() && !LoadDeferredPicture(b, *file)) return false;
  MetaBlocksCoverArts = std::move(pictures);
  return true;
}

bool TFlacTag::GetCoverArtInfo(int index, TFlacTagCoverArtInfo& info, std::vector<uint8_t>* bytes) {
  if (!GetCoverArtInfoPointer(index, info)) return false;
  if (bytes) bytes->assign(info.PictureData, info.PictureData + info.SizeOfPictureData);
  info.PictureData = nullptr;
  return true;
}

bool TFlacTag::GetCoverArt(int index, TStream& pictureStream, TFlacTagCoverArtInfo& info) {
  try {
    if (!GetCoverArtInfoPointer(index, info)) return false;
    pictureStream.WriteBuffer(info.PictureData, info.SizeOfPictureData);
    pictureStream.SetPosition(0);
    info.PictureData = nullptr;
    return true;
  } catch (...) {
    return false;
  }
}

bool TFlacTag::SetCoverArt(int index, TStream& pictureStream, const TFlacTagCoverArtInfo& info) {
  try {
    if (index < 0 || index >= CoverArtCount()) return false;
    pictureStream.SetPosition(0);
    const std::vector<uint8_t> picture = ReadRest(pictureStream);
    pictureStream.SetPosition(0);
    std::vector<uint8_t> record = flacpicture::BuildPictureRecord(info, picture);
    if (record.size() > static_cast<size_t>(kMaxBlockLength)) return false;
    TMetaData& block = MetaBlocksCoverArts[index];
    const int64_t size = static_cast<int64_t>(record.size());
    block.Data->Assign(std::move(record));
    block.DeferredOffset = -1;
    block.DeferredLength = 0;
    block.MetaDataBlockHeader = BlockHeader(flacblock::Picture, false, size);
    block.BlockType = flacblock::Picture;
    block.CoverArtInfo = info;
    block.CoverArtInfo.SizeOfPictureData = static_cast<uint32_t>(picture.size());
    block.CoverArtInfo.PictureData = block.Data->Memory() + (size - static_cast<int64_t>(picture.size()));
    return true;
  } catch (...) {
    return false;
  }
}

bool TFlacTag::DeleteCoverArt(int index) {
  if (index < 0 || index >= CoverArtCount()) return false;
  MetaBlocksCoverArts.erase(MetaBlocksCoverArts.begin() + index);
  return true;
}

void TFlacTag::DeleteAllCoverArts() {
  for (int i = CoverArtCount() - 1; i >= 0; --i) DeleteCoverArt(i);
}

// ---------------------------------------------------------------------------
// Sizes

bool TFlacTag::BuildCommentBlock(std::vector<uint8_t>& block) {
  try {
    std::vector<std::vector<uint8_t>> entries;
    std::vector<uint8_t> entry;
    for (auto& t : Tags)
      if (t->EntryBytes(UpperCaseFieldNamesToWrite, entry)) entries.push_back(std::move(entry));
    // A file without a comment block gets the default vendor; the file's
    // own, an empty one included, stays as stored.
    const bool storedVendor = FHasStoredVendor && VendorString == FStoredVendorText;
    if (!storedVendor && VendorString.empty()) VendorString = kDefaultVendor;
    const platform::Bytes vendor = storedVendor ? FStoredVendor : platform::U16ToUtf8(VendorString);
    if (vorbiscomment::BlockSize(vendor.size(), entries) > kMaxBlockLength) return false;
    TMemoryStream out;
    vorbiscomment::WriteBlock(out, vendor, entries);
    block = out.TakeData();
    return true;
  } catch (...) {
    return false;
  }
}

int32_t TFlacTag::CalculateVorbisCommentsSize() {
  std::vector<uint8_t> block;
  return BuildCommentBlock(block) ? static_cast<int32_t>(block.size()) : 0;
}

int32_t TFlacTag::CalculateMetaBlocksSize(bool includePadding) const {
  int64_t size = 0;
  for (const auto& b : MetaBlocksCoverArts) size += 4 + b.BodySize();
  for (const auto& b : aMetaBlockOther)
    if (includePadding || b.BlockType != flacblock::Padding) size += 4 + b.BodySize();
  return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

int32_t TFlacTag::CalculateTagSize(bool includePadding) {
  return CalculateVorbisCommentsSize() + CalculateMetaBlocksSize(includePadding) + (includePadding ? FPadding : 0);
}

// ---------------------------------------------------------------------------
// Saving

namespace {

// The blocks that follow STREAMINFO in a rewritten file, pictures first, then
// the other kept blocks except padding, each with the last-block flag clear
// and its length taken from its body; one byte string per block. Bodies too
// long for the 24-bit length make it fail.
bool RebuiltBlocks(const std::vector<TMetaData>& pictures, const std::vector<TMetaData>& others,
                   std::vector<std::vector<uint8_t>>& blocks, int64_t& leftOutPadding) {
  leftOutPadding = 0;
  auto add = [&](const TMetaData& b, int type) {
    if (b.Deferred()) return false;  // its bytes were to be read before the save
    const int64_t length = b.Data->Size();
    if (length > kMaxBlockLength) return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(length) + 4);
    Append(bytes, BlockHeader(type, false, length));
    Append(bytes, b.Data->Bytes());
    blocks.push_back(std::move(bytes));
    return true;
  };
  for (const auto& b : pictures)
    if (!add(b, flacblock::Picture)) return false;
  for (const auto& b : others) {
    if (b.BlockType == flacblock::Padding) {
      leftOutPadding += 4 + b.Data->Size();
    } else if (!add(b, b.MetaDataBlockHeader[0] & 0x7F)) {
      return false;
    }
  }
  return true;
}

// Hands the rebuilt content to the caller's stream, replacing what it held.
void ReplaceContent(TStream& target, const TMemoryStream& content) {
  target.SetSize(0);
  target.SetPosition(0);
  target.WriteBuffer(content.Memory(), static_cast<int64_t>(content.Data().size()));
  target.SetPosition(0);
}

}  // namespace

int TFlacTag::SaveToFile(const std::string& fileName, bool buffered) {
  int result = flacresult::GenericError;
  try {
    // Pictures left in the file at load are read before anything is written.
    if (!LoadDeferredPictures()) return flacresult::GenericError;
    platform::TFileSave save(fileName, PreserveDate);
    if (const platform::TSaveError e = save.Open(); e != platform::TSaveError::None)
      return platform::SaveResultCode(e, kSaveCodes);
    {
      // The blocks as the file holds them now, read through the save's own
      // descriptor.
      std::unique_ptr<TBufferedStream> wrapper;
      if (buffered) wrapper = std::make_unique<TBufferedStream>(save.File());
      if (ReadFile(wrapper ? static_cast<TStream&>(*wrapper) : save.File(), false) != flacresult::Success || !Valid())
        return flacresult::GenericError;
    }
    std::vector<uint8_t> comment;
    if (!BuildCommentBlock(comment)) return flacresult::GenericError;
    result = StreamType == fstOggFlac ? SaveOgg(nullptr, &save, comment) : SaveNative(nullptr, &save, comment);
  } catch (...) {
    result = flacresult::GenericError;
  }
  FExists = result == flacresult::Success;
  return result;
}

int TFlacTag::SaveToStream(TStream& stream, bool buffered) {
  int result = flacresult::GenericError;
  try {
    if (!LoadDeferredPictures()) return flacresult::GenericError;
    stream.SetPosition(0);
    {
      std::unique_ptr<TBufferedStream> wrapper;
      if (buffered) wrapper = std::make_unique<TBufferedStream>(stream);
      if (ReadFile(wrapper ? static_cast<TStream&>(*wrapper) : stream, false) != flacresult::Success || !Valid())
        return flacresult::GenericError;
    }
    std::vector<uint8_t> comment;
    if (!BuildCommentBlock(comment)) return flacresult::GenericError;
    result = StreamType == fstOggFlac ? SaveOgg(&stream, nullptr, comment) : SaveNative(&stream, nullptr, comment);
    stream.SetPosition(0);
  } catch (...) {
    result = flacresult::GenericError;
  }
  FExists = result == flacresult::Success;
  return result;
}

int TFlacTag::SaveNative(TStream* target, platform::TFileSave* save, const std::vector<uint8_t>& comment) {
  const int64_t m = CalculateMetaBlocksSize(true);
  const int64_t newSize = static_cast<int64_t>(comment.size());
  const int64_t growth = newSize - FTagSize;
  const bool hasComment = FVorbisIndex > 0;
  const bool hasPadding = FPaddingIndex > 0;

  // The common case: the comment block is followed by the padding, nothing
  // else changed, and the new block fits: only those two are rewritten.
  const bool small = hasComment && FPaddingIndex == FVorbisIndex + 1 && growth < FPadding && FMetaBlocksSize == m &&
                     !FPicturesChanged && !FPaddingFragments && !ForceReWrite;
  std::vector<uint8_t> rebuilt;
  int64_t leftOutPadding = 0;
  if (!small) {
    std::vector<std::vector<uint8_t>> blocks;
    if (!RebuiltBlocks(MetaBlocksCoverArts, aMetaBlockOther, blocks, leftOutPadding)) return flacresult::GenericError;
    for (const auto& b : blocks) Append(rebuilt, b);
  }
  // In place the old comment, padding and other blocks make exactly the room
  // that the rebuilt blocks, the new comment and the new padding fill.
  const int64_t newPadding = FPadding + FTagSize + FMetaBlocksSize + leftOutPadding - newSize - m;
  const bool rewrite = !hasComment || !hasPadding || growth >= FPadding || FMetaBlocksSize != m || ForceReWrite ||
                       newPadding < 0 || newPadding > kMaxBlockLength;

  std::vector<uint8_t> commentBlock;
  Append(commentBlock, BlockHeader(flacblock::VorbisComment, false, newSize));
  Append(commentBlock, comment);

  if (!rewrite) {
    std::vector<uint8_t> area = std::move(rebuilt);
    Append(area, commentBlock);
    Append(area, BlockHeader(flacblock::Padding, FPaddingLast || !small, newPadding));
    // Unchanged padding keeps its bytes: nothing but the comment is written.
    if (newPadding != FPadding || !small) area.resize(area.size() + static_cast<size_t>(newPadding), 0);
    const int64_t at = small ? FVCOffset - 4 : FID3v2Size + static_cast<int64_t>(sizeof(TFlacHeader));
    if (target) {
      target->SetPosition(at);
      target->WriteBuffer(area.data(), static_cast<int64_t>(area.size()));
      return flacresult::Success;
    }
    return platform::SaveResultCode(save->UpdateInPlace([&](TFileStream& file) {
      file.SetPosition(at);
      file.WriteBuffer(area.data(), static_cast<int64_t>(area.size()));
      return true;
    }), kSaveCodes);
  }

  // Full rewrite: prefix, head with STREAMINFO no longer last, the rebuilt
  // blocks, the comment, fresh padding as the last block, then the audio.
  const int64_t paddingToWrite = std::clamp<int64_t>(PaddingSizeToWrite, 0, kMaxBlockLength);
  TFlacHeader head = FHeader;
  head.MetaDataBlockHeader[0] &= 0x7F;
  std::vector<uint8_t> front;
  Append(front, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&head), sizeof head));
  Append(front, rebuilt);
  Append(front, commentBlock);
  Append(front, BlockHeader(flacblock::Padding, true, paddingToWrite));
  front.resize(front.size() + static_cast<size_t>(paddingToWrite), 0);

  auto writeAll = [&](TStream& source, TStream& out) {
    source.SetPosition(0);
    out.CopyFrom(source, FID3v2Size);
    out.WriteBuffer(front.data(), static_cast<int64_t>(front.size()));
    source.SetPosition(FAudioOffset);
    out.CopyFrom(source, source.Size() - FAudioOffset);
  };
  if (target) {
    TMemoryStream out;
    writeAll(*target, out);
    ReplaceContent(*target, out);
    return flacresult::Success;
  }
  return platform::SaveResultCode(save->Rewrite([&](TStream& source, TStream& out) {
    writeAll(source, out);
    return true;
  }), kSaveCodes);
}

namespace {

// Reads the page whose header was just read: its header bytes and its data.
std::vector<uint8_t> ReadWholePage(TStream& in, const TOggHeader& h) {
  std::vector<uint8_t> page = h.Encode();
  const size_t headerSize = page.size();
  page.resize(headerSize + static_cast<size_t>(h.DataSize()));
  in.ReadBuffer(page.data() + headerSize, h.DataSize());
  return page;
}

// Copies the pages from the source's position to its end into out, giving the
// pages of `serial` running numbers from `number`; a page that keeps its
// number keeps its bytes, and a renumbered one keeps a failing checksum if it
// had one. Pages of other streams pass unchanged, and bytes that are no page
// are copied as they are.
void CopyRenumbered(TStream& source, TStream& out, uint32_t serial, uint32_t number) {
  TBufferedStream in(source);
  TOggHeader h;
  while (ogg::ReadPageHeader(in, h)) {
    std::vector<uint8_t> page = ReadWholePage(in, h);
    if (h.Serial == serial) {
      if (h.PageNumber != number) ogg::RenumberPage(page, number);
      ++number;
    }
    out.WriteBuffer(page.data(), static_cast<int64_t>(page.size()));
  }
  out.CopyFrom(in, in.Remaining());
}

// Renumbers in place the pages of `serial` from the stream's position, giving
// them running numbers from `number`; only page headers are rewritten, and a
// damaged page stays damaged. Stops at the first page that already has its
// number: the rest follow it.
void RenumberInPlace(TStream& file, uint32_t serial, uint32_t number) {
  TOggHeader h;
  while (ogg::ReadPageHeader(file, h)) {
    const int64_t dataStart = file.Position();
    const int64_t pageStart = dataStart - h.HeaderSize();
    if (h.Serial == serial) {
      if (h.PageNumber == number) return;
      {
        std::vector<uint8_t> page = ReadWholePage(file, h);
        ogg::RenumberPage(page, number);
        file.SetPosition(pageStart);
        file.WriteBuffer(page.data(), h.HeaderSize());
      }
      ++number;
    }
    file.SetPosition(dataStart + h.DataSize());
  }
}

}  // namespace

int TFlacTag::SaveOgg(TStream* target, platform::TFileSave* save, const std::vector<uint8_t>& comment) {
  // Pages of another stream among the header pages would be lost. A header
  // page whose checksum fails would be rebuilt with a matching one, passing
  // off what damage it holds as sound: neither is saved.
  if (FForeignHeaderPages > 0 || FDamagedHeaderPages > 0 || FOggHeaderEndUnclear) return flacresult::GenericError;
  const int64_t prefix = FID3v2Size;
  const int64_t oldArea = FAudioOffset - prefix - kOggFlacFirstPageSize;

  std::vector<uint8_t> firstPage(static_cast<size_t>(kOggFlacFirstPageSize));
  {
    TStream* source = target ? target : &save->Source();
    source->SetPosition(prefix);
    if (source->Read(firstPage.data(), kOggFlacFirstPageSize) != kOggFlacFirstPageSize)
      return flacresult::FileOpenError;
  }
  TOggHeader pageTemplate;
  pageTemplate.DecodeFixed(firstPage.data());

  // One packet per block, each starting on a page of its own.
  std::vector<std::vector<uint8_t>> packets;
  {
    std::vector<uint8_t> commentPacket;
    Append(commentPacket, BlockHeader(flacblock::VorbisComment, false, static_cast<int64_t>(comment.size())));
    Append(commentPacket, comment);
    packets.push_back(std::move(commentPacket));
    int64_t unused = 0;
    if (!RebuiltBlocks(MetaBlocksCoverArts, aMetaBlockOther, packets, unused)) return flacresult::GenericError;
  }
  TMemoryStream pages;
  uint32_t pageCount = 0;
  for (const auto& p : packets) pageCount += ogg::WritePacketPages(pages, pageTemplate, p, pageCount + 1);
  // The pages end with the carried audio packets, after the padding.
  const int64_t s = pages.Size() + FOggCarried.PageSize();

  // Find a padding packet that makes the new pages fill the old ones exactly.
  int64_t paddingPacket = 0;
  bool inPlace = false;
  if (!ForceReWrite && s + ogg::WrappedPacketSize(5) <= oldArea) {
    for (int64_t j = 5;; ++j) {
      const int64_t size = s + ogg::WrappedPacketSize(j);
      if (size == oldArea) {
        paddingPacket = j;
        inPlace = true;
        break;
      }
      if (size > oldArea || j >= PaddingSizeToWrite) break;
    }
  }
  if (!inPlace) paddingPacket = std::clamp<int64_t>(PaddingSizeToWrite, 0, kMaxBlockLength) + 4;
  {
    std::vector<uint8_t> padding(static_cast<size_t>(paddingPacket), 0);
    const auto h = BlockHeader(flacblock::Padding, true, paddingPacket - 4);
    std::copy(h.begin(), h.end(), padding.begin());
    pageCount += ogg::WritePacketPages(pages, pageTemplate, padding, pageCount + 1);
    packets.emplace_back();
  }
  pageCount += static_cast<uint32_t>(ogg::WriteCarriedPage(pages, pageTemplate, pageCount + 1, FOggCarried));

  // The first page: STREAMINFO no longer last, the new header packet count,
  // page number 0, fresh checksum.
  const size_t headerAt = 28;
  firstPage[headerAt + 7] = static_cast<uint8_t>(packets.size() >> 8);
  firstPage[headerAt + 8] = static_cast<uint8_t>(packets.size());
  firstPage[headerAt + 9 + 4] &= 0x7F;
  std::fill(firstPage.begin() + 18, firstPage.begin() + 22, 0);
  if (!ogg::RefreshPageChecksum(firstPage)) return flacresult::GenericError;

  const uint32_t serial = pageTemplate.Serial;
  if (inPlace) {
    auto write = [&](TStream& out) {
      out.SetPosition(prefix);
      out.WriteBuffer(firstPage.data(), static_cast<int64_t>(firstPage.size()));
      out.WriteBuffer(pages.Memory(), pages.Size());
      // The audio pages keep their numbers when the header page count did not
      // change; otherwise they are renumbered where they are.
      out.SetPosition(FAudioOffset);
      RenumberInPlace(out, serial, pageCount + 1);
    };
    if (target) {
      write(*target);
      return flacresult::Success;
    }
    return platform::SaveResultCode(save->UpdateInPlace([&](TFileStream& file) {
      write(file);
      return true;
    }), kSaveCodes);
  }

  auto writeAll = [&](TStream& source, TStream& out) {
    source.SetPosition(0);
    out.CopyFrom(source, prefix);
    out.WriteBuffer(firstPage.data(), static_cast<int64_t>(firstPage.size()));
    out.WriteBuffer(pages.Memory(), pages.Size());
    source.SetPosition(FAudioOffset);
    CopyRenumbered(source, out, serial, pageCount + 1);
  };
  if (target) {
    TMemoryStream out;
    writeAll(*target, out);
    ReplaceContent(*target, out);
    return flacresult::Success;
  }
  return platform::SaveResultCode(save->Rewrite([&](TStream& source, TStream& target) {
    TBufferedStream out(target);
    writeAll(source, out);
    out.Flush();
    return true;
  }), kSaveCodes);
}
