// The Ogg Vorbis / Opus comment tag: entries, pictures, loading the header
// pages and saving rebuilt comment pages.
#include "tags/opus_tag.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/file_stream.h"
#include "platform/file_save.h"
#include "platform/files.h"
#include "platform/strings.h"
#include "platform/text.h"
#include "tags/base64.h"
#include "tags/buffered_stream.h"
#include "tags/leading_id3v2.h"
#include "tags/byte_order.h"
#include "tags/flac_picture.h"
#include "tags/vorbis_comment.h"

namespace {

constexpr char16_t kPictureName[] = u"METADATA_BLOCK_PICTURE";
constexpr char16_t kCoverArtName[] = u"COVERART";
constexpr char16_t kPaddingName[] = u"PADDING";
// Read-ahead of a load: a dozen or more header pages per read(2). At most
// this much audio is read past the header pages (the play time reads the
// last 40 KiB of the file anyway).
constexpr int32_t kLoadBufferSize = 64 * 1024;

using byteorder::GetLE16;
using byteorder::GetLE32;
using byteorder::PutLE16;
using byteorder::PutLE32;
int64_t Utf8Length(std::u16string_view text) { return static_cast<int64_t>(platform::U16ToUtf8(text).size()); }

// Only picture records are pictures. The older "COVERART" entries hold bare
// base64 picture bytes (their type in "COVERARTMIME"); other readers list
// them as ordinary entries, and so do we: a binary entry that is neither
// counted nor changed as a picture, and written back as stored.
bool IsPictureName(std::u16string_view name) { return platform::SameTextAscii(name, kPictureName); }

const platform::TSaveResultCodes kSaveCodes{
    opusresult::Success,        opusresult::FileOpenError, opusresult::ReadOnlyFile, opusresult::NoExclusiveAccess,
    opusresult::HardLinkedFile, opusresult::GenericError,  opusresult::WriteError,   opusresult::GenericError};

}  // namespace

std::u16string OpusTagSizeText(uint64_t bytes) {
  if (bytes < 1024) return platform::IntToStr(static_cast<int64_t>(bytes)) + u" Byte";
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %s", value, kUnits[unit]);
  return platform::AsciiToU16(text);
}

// ---------------------------------------------------------------------------
// Header records

void TOpusHeader::Read(const uint8_t* b) {
  std::memcpy(ID.data(), b, 8);
  BitstreamVersion = b[8];
  ChannelCount = b[9];
  PreSkip = GetLE16(b + 10);
  SampleRate = GetLE32(b + 12);
  OutputGain = static_cast<int16_t>(GetLE16(b + 16));
  MappingFamily = b[18];
}

void TOpusHeader::Write(uint8_t* b) const {
  std::memcpy(b, ID.data(), 8);
  b[8] = BitstreamVersion;
  b[9] = ChannelCount;
  PutLE16(b + 10, PreSkip);
  PutLE32(b + 12, SampleRate);
  PutLE16(b + 16, static_cast<uint16_t>(OutputGain));
  b[18] = MappingFamily;
}

void TVorbisHeader::Read(const uint8_t* b) {
  std::memcpy(ID.data(), b, 7);
  BitstreamVersion = GetLE32(b + 7);
  ChannelMode = b[11];
  SampleRate = GetLE32(b + 12);
  BitRateMaximal = static_cast<int32_t>(GetLE32(b + 16));
  BitRateNominal = static_cast<int32_t>(GetLE32(b + 20));
  BitRateMinimal = static_cast<int32_t>(GetLE32(b + 24));
  BlockSize = b[28];
  StopFlag = b[29];
}

void TVorbisHeader::Write(uint8_t* b) const {
  std::memcpy(b, ID.data(), 7);
  PutLE32(b + 7, BitstreamVersion);
  b[11] = ChannelMode;
  PutLE32(b + 12, SampleRate);
  PutLE32(b + 16, static_cast<uint32_t>(BitRateMaximal));
  PutLE32(b + 20, static_cast<uint32_t>(BitRateNominal));
  PutLE32(b + 24, static_cast<uint32_t>(BitRateMinimal));
  b[28] = BlockSize;
  b[29] = StopFlag;
}

// ---------------------------------------------------------------------------
// Entries

TOpusTagFrame::TOpusTagFrame(TOpusTag* parent) : Parent(parent) {}

int TOpusTagFrame::Index() const {
  if (!Parent) return -1;
  for (int i = 0; i < Parent->Count(); ++i)
    if (Parent->Frames[static_cast<size_t>(i)].get() == this) return i;
  return -1;
}

std::u16string TOpusTagFrame::GetAsText() {
  AlreadyParsed = true;
  const auto size = static_cast<uint64_t>(Stream.Size());
  switch (Format) {
    case otffCoverArt:
      return u"COVER ART BINARY " + OpusTagSizeText(size);
    case otffBinary:
      return u"BINARY " + OpusTagSizeText(size);
    default:
      return platform::Utf8ToU16(Stream.Bytes());
  }
}

bool TOpusTagFrame::SetAsText(std::u16string_view text) {
  Stream.Assign(platform::U16ToUtf8(text));
  Format = otffText;
  return true;
}

bool TOpusTagFrame::GetAsList(std::vector<std::u16string>& list) {
  AlreadyParsed = true;
  const std::u16string text = platform::Utf8ToU16(Stream.Bytes());
  std::vector<std::u16string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t pos = text.find(u"\r\n", start);
    if (pos == std::u16string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, pos - start));
    start = pos + 2;
  }
  bool any = false;
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    list.push_back(pieces[i] + u"=" + pieces[i + 1]);
    any = true;
  }
  return any;
}

bool TOpusTagFrame::SetAsList(const std::vector<std::u16string>& list) {
  std::u16string text;
  for (const auto& line : list) {
    const size_t eq = line.find(u'=');
    const std::u16string_view view(line);
    text += eq == std::u16string::npos ? view : view.substr(0, eq);
    text += u"\r\n";
    if (eq != std::u16string::npos) text += view.substr(eq + 1);
    text += u"\r\n";
  }
  Stream.Assign(platform::U16ToUtf8(text));
  Format = otffText;
  return true;
}

void TOpusTagFrame::Clear() {
  Format = otffUnknown;
  Stream.Clear();
}

bool TOpusTagFrame::Assign(const TOpusTagFrame* source) {
  if (!source) return false;
  if (source == this) return true;
  Name = source->Name;
  Format = source->Format;
  Stream.Assign(source->Stream.Bytes());
  FromFile = source->FromFile;
  StoredName = source->StoredName;
  StoredNameBytes = source->StoredNameBytes;
  StoredSeparator = source->StoredSeparator;
  return true;
}

std::vector<uint8_t> TOpusTagFrame::EntryBytes(bool upperCaseName) const {
  const bool storedName = FromFile && Name == StoredName;
  std::vector<uint8_t> entry =
      storedName ? StoredNameBytes : platform::U16ToUtf8(upperCaseName ? platform::AsciiUpper(Name) : Name);
  // An entry stored without "=" gets none while it still holds no value.
  if (!storedName || StoredSeparator || !Stream.Data().empty()) entry.push_back('=');
  entry.insert(entry.end(), Stream.Data().begin(), Stream.Data().end());
  return entry;
}

int64_t TOpusTagFrame::CalculateTotalFrameSize() const {
  const bool storedName = FromFile && Name == StoredName;
  const int64_t name = storedName ? static_cast<int64_t>(StoredNameBytes.size()) : Utf8Length(Name);
  const int64_t separator = !storedName || StoredSeparator || !Stream.Data().empty() ? 1 : 0;
  return name + separator + static_cast<int64_t>(Stream.Data().size());
}

// ---------------------------------------------------------------------------
// The tag: lifetime and entry list

TOpusTag::TOpusTag() { FillDefault(); }
TOpusTag::~TOpusTag() = default;

void TOpusTag::ClearInfo() { Info = TFileInfo{}; }

void TOpusTag::Clear() {
  DeleteAllFrames();
  FileName.clear();
  Loaded = false;
  VendorString.clear();
  FStoredVendor.clear();
  FStoredVendorText.clear();
  FDamagedHeaderPages = 0;
  FFileSize = 0;
  ClearInfo();
  FirstOGGPage.Clear();
  VorbisData.Clear();
}

void TOpusTag::FillDefault() {
  ClearInfo();
  // Page headers of a minimal stream: one lacing value carrying the 19-byte
  // Opus head. Only used as a starting point, never written as they are.
  for (TOggHeader* page : {&Info.FPage, &Info.SPage, &Info.LPage}) {
    page->ID = {'O', 'g', 'g', 'S'};
    page->Segments = 1;
    page->LacingValues[0] = TOpusHeader::Size;
  }
  std::memcpy(Info.OpusParameters.ID.data(), "OpusHead", 8);
  Info.OpusParameters.BitstreamVersion = 1;
  Info.OpusParameters.ChannelCount = 2;
  Info.OpusParameters.SampleRate = 48000;
  std::memcpy(Info.Tag.ID.data(), "OpusTags", 8);
  Info.VorbisParameters.ID = {0x01, 'v', 'o', 'r', 'b', 'i', 's'};
  Info.VorbisTag.ID = {0x03, 'v', 'o', 'r', 'b', 'i', 's'};
  Info.TheoraHeader.ID = {0x81, 't', 'h', 'e', 'o', 'r', 'a'};
  Info.SPagePos = 27 + 1 + TOpusHeader::Size;
  Info.TagEndPos = Info.SPagePos;
}

TOpusTagFrame* TOpusTag::Frame(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return Frames[static_cast<size_t>(index)].get();
}

TOpusTagFrame* TOpusTag::AddFrame(std::u16string_view name) {
  auto frame = std::make_unique<TOpusTagFrame>(this);
  frame->Name = std::u16string(name);
  Frames.push_back(std::move(frame));
  return Frames.back().get();
}

int TOpusTag::AddTextFrame(std::u16string_view name, std::u16string_view text) {
  AddFrame(name)->SetAsText(text);
  return Count() - 1;
}

bool TOpusTag::AddBinaryFrame(std::u16string_view name, TStream& binaryStream) {
  AddFrame(name);
  if (SetBinaryFrame(Count() - 1, binaryStream)) return true;
  DeleteFrame(Count() - 1);
  return false;
}

bool TOpusTag::SetBinaryFrame(int frameIndex, TStream& binaryStream) {
  TOpusTagFrame* frame = Frame(frameIndex);
  if (!frame) return false;
  try {
    const int64_t position = binaryStream.Position();
    std::vector<uint8_t> data(static_cast<size_t>(binaryStream.Size()));
    binaryStream.SetPosition(0);
    binaryStream.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
    binaryStream.SetPosition(position);
    const std::string text = base64::Encode(data);
    frame->Stream.Assign(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    frame->Format = otffBinary;
    return true;
  } catch (...) {
    return false;
  }
}

bool TOpusTag::ReadBinaryFrame(int frameIndex, TStream& binaryStream) {
  TOpusTagFrame* frame = Frame(frameIndex);
  if (!frame) return false;
  try {
    const auto data = base64::Decode(frame->Stream.Bytes());
    binaryStream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    return true;
  } catch (...) {
    return false;
  }
}

bool TOpusTag::ReadBinaryFrame(std::u16string_view name, TStream& binaryStream) {
  return ReadBinaryFrame(FrameExists(name), binaryStream);
}

bool TOpusTag::DeleteFrame(int frameIndex) {
  if (frameIndex < 0 || frameIndex >= Count()) return false;
  Frames.erase(Frames.begin() + frameIndex);
  return true;
}

void TOpusTag::DeleteAllFrames() { Frames.clear(); }

int TOpusTag::FrameExists(std::u16string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (platform::SameTextAscii(Frames[static_cast<size_t>(i)]->Name, name)) return i;
  return -1;
}

int TOpusTag::FrameTypeCount(std::u16string_view name) const {
  return static_cast<int>(std::count_if(Frames.begin(), Frames.end(),
                                        [&](const auto& f) { return platform::SameTextAscii(f->Name, name); }));
}

std::u16string TOpusTag::ReadFrameByNameAsText(std::u16string_view name) {
  TOpusTagFrame* frame = Frame(FrameExists(name));
  return frame ? frame->GetAsText() : std::u16string();
}

bool TOpusTag::ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list) {
  TOpusTagFrame* frame = Frame(FrameExists(name));
  if (!frame || frame->Format == otffCoverArt || frame->Format == otffBinary) return false;
  return frame->GetAsList(list);
}

void TOpusTag::SetTextFrameText(std::u16string_view name, std::u16string_view text) {
  const int index = FrameExists(name);
  if (index < 0) {
    if (!text.empty()) AddTextFrame(name, text);
    return;
  }
  // The field is the text now: the other entries of the name go, or other
  // programs would show the new value joined with the old ones.
  std::erase_if(Frames, [&, first = Frames[static_cast<size_t>(index)].get()](const auto& f) {
    return f.get() != first && platform::SameTextAscii(f->Name, name);
  });
  if (text.empty())
    DeleteFrame(index);
  else
    Frames[static_cast<size_t>(index)]->SetAsText(text);
}

void TOpusTag::SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list) {
  const int index = FrameExists(name);
  if (index >= 0) {
    if (list.empty())
      DeleteFrame(index);
    else
      Frames[static_cast<size_t>(index)]->SetAsList(list);
  } else if (!list.empty()) {
    AddFrame(name)->SetAsList(list);
  }
}

bool TOpusTag::DeleteFrameByName(std::u16string_view name) { return DeleteFrame(FrameExists(name)); }

void TOpusTag::RemoveEmptyFrames() {
  std::erase_if(Frames, [](const auto& f) { return f->Stream.Data().empty(); });
}

void TOpusTag::ReSetAlreadyParsedState() {
  for (auto& f : Frames) f->AlreadyParsed = false;
}

bool TOpusTag::Assign(const TOpusTag& source) {
  if (&source == this) return true;
  try {
    Clear();
    FileName = source.FileName;
    Format = source.Format;
    Loaded = source.Loaded;
    for (const auto& f : source.Frames) AddFrame(u"")->Assign(f.get());
    return true;
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Sizes and the comment packet

int64_t TOpusTag::CalculateTotalFramesSize() const {
  int64_t total = 0;
  for (const auto& f : Frames) total += 4 + f->CalculateTotalFrameSize();
  return total;
}

int64_t TOpusTag::CalculateTagSize(bool includePadding) const {
  // Opus: 8 bytes of magic; Vorbis and Theora: 7 of magic plus the framing
  // byte (Theora has none, the difference does not matter for the fit).
  int64_t size = CalculateTotalFramesSize() + static_cast<int64_t>(VendorBytes().size()) + 16;
  if (!includePadding) {
    if (const TOpusTagFrame* padding = Frame(FrameExists(kPaddingName)))
      size -= 4 + padding->CalculateTotalFrameSize();
  }
  return size;
}

std::vector<uint8_t> TOpusTag::VendorBytes() const {
  if (VendorString == FStoredVendorText) return FStoredVendor;
  return platform::U16ToUtf8(VendorString);
}

bool TOpusTag::BuildTag(TMemoryStream& stream, int64_t paddingSize) {
  try {
    switch (Format) {
      case ofOpus:
        stream.WriteBuffer("OpusTags", 8);
        break;
      case ofVorbis:
        stream.WriteBuffer("\x03vorbis", 7);
        break;
      case ofTheora:
        stream.WriteBuffer("\x81theora", 7);
        break;
      default:
        return false;
    }
    const auto vendor = VendorBytes();
    if (vendor.size() > UINT32_MAX || Frames.size() > UINT32_MAX) return false;
    std::vector<std::vector<uint8_t>> entries;
    entries.reserve(Frames.size());
    for (const auto& f : Frames) {
      auto entry = f->EntryBytes(UpperCaseFieldNamesToWrite);
      if (entry.size() > UINT32_MAX) return false;
      entries.push_back(std::move(entry));
    }
    vorbiscomment::WriteBlock(stream, vendor, entries);
    if (Format == ofVorbis) stream.WriteByte(1);
    if (paddingSize > 0) {
      const std::vector<uint8_t> zeros(static_cast<size_t>(paddingSize), 0);
      stream.WriteBuffer(zeros.data(), paddingSize);
    }
    return true;
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Loading

namespace {

bool StartsWith(const TMemoryStream& data, const void* magic, size_t size) {
  return data.Data().size() >= size && std::memcmp(data.Memory(), magic, size) == 0;
}

// Rounds to nearest, ties to even.
int32_t RoundKbps(double value) {
  if (!(value > 0) || value > INT32_MAX) return 0;
  return static_cast<int32_t>(std::nearbyint(value));
}

}  // namespace

bool TOpusTag::AppendPage(TMemoryStream& source, TOGGStream& oggStream) {
  TStream& file = oggStream.Stream();
  int64_t at = file.Position();
  while (FFilterSerial) {
    TOggHeader peek;
    if (!ogg::ReadPageHeader(file, peek)) return false;
    if (peek.Serial == FSerial) {
      file.SetPosition(at);
      break;
    }
    // Another stream's page among ours: stepped over, and noted when it lies
    // among the header pages that a save rebuilds.
    const int64_t end = file.Position() + peek.DataSize();
    if (FTrackForeign) FForeignPages.emplace_back(at, end - at);
    file.SetPosition(end);
    at = end;
  }
  const int64_t restore = source.Position();
  const int64_t base = source.Size();
  source.Seek(0, TSeekOrigin::soEnd);
  TOggHeader header;
  const bool ok = oggStream.GetNextPageData(source, header);
  source.SetPosition(restore);
  if (!ok) return false;
  FLastPagePos = at;
  FLastPageData = base;
  const std::span<const uint8_t> data(source.Memory() + base, static_cast<size_t>(header.DataSize()));
  if (FCheckHeaderChecksums && ogg::PageChecksum(header, data) != header.Checksum) ++FDamagedHeaderPages;
  FLastPageHeader = header;
  int64_t offset = base;
  for (int i = 0; i < header.Segments; ++i) {
    offset += header.LacingValues[static_cast<size_t>(i)];
    if (header.LacingValues[static_cast<size_t>(i)] < 255) FPacketEnds.push_back(offset);
  }
  return true;
}

// The first packet end at or after `after`, reading further pages as needed.
bool TOpusTag::CollectPacketEnd(TMemoryStream& source, TOGGStream& oggStream, int64_t after, int64_t& packetEnd) {
  for (;;) {
    const auto it = std::lower_bound(FPacketEnds.begin(), FPacketEnds.end(), after);
    if (it != FPacketEnds.end()) {
      packetEnd = *it;
      return true;
    }
    if (!AppendPage(source, oggStream)) return false;
  }
}

int TOpusTag::ReadTag(TMemoryStream& source, TOGGStream& oggStream) {
  // The block reader asks for the next page whenever it runs short; no
  // length is believed beyond what the rest of the file can still deliver.
  vorbiscomment::TParsedBlock block;
  const auto parsed = vorbiscomment::ParseBlock(
      source, block, vorbiscomment::nlFail, [&] { return AppendPage(source, oggStream); },
      [&] { return oggStream.Stream().Remaining(); });
  VendorString = platform::Utf8ToU16(block.Vendor);
  FStoredVendorText = VendorString;
  FStoredVendor = std::move(block.Vendor);
  Info.Tag.Fields = block.DeclaredCount;
  Info.VorbisTag.Fields = block.DeclaredCount;
  Info.TagCount = static_cast<int32_t>(block.DeclaredCount);
  for (auto& entry : block.Entries) {
    TOpusTagFrame* frame = AddFrame(entry.Name);
    frame->Stream.Assign(std::move(entry.Value));
    frame->Format = IsPictureName(frame->Name)                           ? otffCoverArt
                    : platform::SameTextAscii(frame->Name, kCoverArtName) ? otffBinary
                                                                          : otffText;
    frame->FromFile = true;
    frame->StoredName = std::move(entry.Name);
    frame->StoredNameBytes = std::move(entry.NameBytes);
    frame->StoredSeparator = entry.HasSeparator;
  }
  if (parsed != vorbiscomment::vcpOk) return opusresult::DamagedHeader;

  // The comment packet ends at its lacing boundary (Vorbis: after the framing
  // byte and any zero padding). What follows in the header pages is kept
  // packet by packet and written back unchanged: the Vorbis and Theora setup
  // packet, which may itself span several pages.
  int64_t commentEnd = 0;
  const int64_t entriesEnd = source.Position() + (Format == ofVorbis ? 1 : 0);
  if (!CollectPacketEnd(source, oggStream, entriesEnd, commentEnd)) {
    // Opus allows the last page to end without a terminated packet only in
    // broken files; the entries are there, so they are kept.
    return opusresult::DamagedHeader;
  }
  // Opus has two header packets, Vorbis and Theora three: the setup packet
  // ends the headers. Whatever the page that ends them carries after that is
  // audio, not header.
  int64_t headerEnd = commentEnd;
  if (Format != ofOpus) {
    if (!CollectPacketEnd(source, oggStream, commentEnd + 1, headerEnd)) return opusresult::DamagedHeader;
    FTrailingPackets = {headerEnd - commentEnd};
  } else {
    FTrailingPackets.clear();
  }
  VorbisData.Clear();
  if (headerEnd > commentEnd) VorbisData.Assign(source.Bytes().subspan(static_cast<size_t>(commentEnd),
                                                                       static_cast<size_t>(headerEnd - commentEnd)));
  const auto lastPage = source.Bytes().subspan(static_cast<size_t>(FLastPageData));
  if (!ogg::SplitAfterHeaders(FLastPageHeader, lastPage, static_cast<size_t>(headerEnd - FLastPageData), FCarried))
    return opusresult::DamagedHeader;
  Info.TagEndPos = oggStream.Stream().Position();
  return opusresult::Success;
}

namespace {

// What the first page of a stream tells: whether it is sound (Opus or
// Vorbis), the sample rate of its granule positions and the samples before
// the first one heard (Opus's pre-skip).
struct TLinkClock {
  bool Sound = false;
  uint32_t Rate = 0;
  int64_t PreSkip = 0;
};

TLinkClock ClockOf(std::span<const uint8_t> head) {
  TLinkClock clock;
  if (head.size() >= TOpusHeader::Size && std::memcmp(head.data(), "OpusHead", 8) == 0) {
    clock.Sound = true;
    clock.Rate = 48000;  // Opus granules always count 48 kHz samples
    clock.PreSkip = GetLE16(head.data() + 10);
  } else if (head.size() >= TVorbisHeader::Size && std::memcmp(head.data(), "\x01vorbis", 7) == 0) {
    clock.Sound = true;
    clock.Rate = GetLE32(head.data() + 12);
  }
  return clock;
}

double LinkSeconds(const TLinkClock& clock, int64_t lastGranule) {
  if (clock.Rate == 0 || lastGranule <= clock.PreSkip) return 0;
  return static_cast<double>(lastGranule - clock.PreSkip) / clock.Rate;
}

}  // namespace

// A chained file plays its links one after another, and each link's
// granule positions start again from 0: the play time is the sum of what
// each link's last granule position says. A link starts with a run of
// first pages (one per stream it multiplexes); its sound is its first Opus or
// Vorbis stream.
bool TOpusTag::LinkedPlayTime(TStream& s, double& seconds, int64_t& lastGranule) {
  seconds = 0;
  lastGranule = 0;
  bool inFirstPages = false;
  bool hasSound = false;  // the current link's sound stream, once found
  uint32_t serial = 0;
  TLinkClock clock;
  int64_t granule = -1;
  const auto endLink = [&] {
    if (hasSound && granule >= 0) {
      seconds += LinkSeconds(clock, granule);
      lastGranule = granule;
    }
    hasSound = false;
    granule = -1;
  };
  s.SetPosition(Info.ID3v2Size);
  uint8_t head[TVorbisHeader::Size];
  TOggHeader h;
  while (ogg::ReadPageHeader(s, h)) {
    const int64_t data = s.Position();
    if (h.TypeFlag & ogg::kFirstPage) {
      if (!inFirstPages) endLink();
      inFirstPages = true;
      if (!hasSound) {
        const int64_t n = s.Read(head, std::min<int64_t>(sizeof head, h.DataSize()));
        const TLinkClock c = ClockOf(std::span<const uint8_t>(head, static_cast<size_t>(n)));
        if (c.Sound) {
          hasSound = true;
          serial = h.Serial;
          clock = c;
        }
      }
    } else {
      inFirstPages = false;
      // -1: no packet ends on this page.
      if (hasSound && h.Serial == serial && h.AbsolutePosition >= 0) granule = h.AbsolutePosition;
    }
    s.SetPosition(data + h.DataSize());
  }
  endLink();
  // A file cut short inside its last page still has the granule positions
  // of the pages before it.
  return s.Position() >= s.Size() || seconds > 0;
}

void TOpusTag::ReadPlayTime(TStream& s) {
  // The last page is found by searching back from the end: the play time
  // costs one read of at most 40 KiB, whatever the file's length. Only when
  // that page belongs to another stream (a chained file, or one whose video
  // ends last) are all the page headers walked.
  constexpr int64_t kSearchSpan = 40961;
  const int64_t size = Info.FileSize;
  // The last header page is searched too: old encoders put audio there, in
  // a short file all of it.
  const int64_t windowStart = std::max<int64_t>(Info.SPagePos, size - 4 - kSearchSpan);
  bool found = false;
  if (size - windowStart >= ogg::kPageHeaderSize) {
    std::vector<uint8_t> window(static_cast<size_t>(size - windowStart));
    s.SetPosition(windowStart);
    s.ReadBuffer(window.data(), static_cast<int64_t>(window.size()));
    for (int64_t i = static_cast<int64_t>(window.size()) - ogg::kPageHeaderSize; i >= 0; --i) {
      if (std::memcmp(window.data() + i, "OggS", 4) != 0) continue;
      Info.LPage.DecodeFixed(window.data() + i);
      Info.SampleCount = std::max<int64_t>(0, Info.LPage.AbsolutePosition);
      found = true;
      break;
    }
  }
  const int32_t nominal = Info.VorbisParameters.BitRateNominal;
  double linked = 0;
  int64_t linkedGranule = 0;
  if (found && Info.LPage.Serial != Info.FPage.Serial && LinkedPlayTime(s, linked, linkedGranule)) {
    Info.PlayTime = linked;
    Info.SampleCount = linkedGranule;
  } else if (Format == ofOpus) {
    Info.PlayTime = LinkSeconds({true, 48000, Info.OpusParameters.PreSkip}, Info.SampleCount);
  } else if (Info.SampleCount > 0 && Info.VorbisParameters.SampleRate > 0) {
    Info.PlayTime = static_cast<double>(Info.SampleCount) / Info.VorbisParameters.SampleRate;
  } else if (nominal > 0) {
    // No granule position at the end: estimate from the nominal bit rate.
    const int64_t audioBytes = size - Info.TagEndPos + static_cast<int64_t>(FCarried.PageSize());
    Info.PlayTime = static_cast<double>(audioBytes) * 8.0 / nominal;
  }

  const bool vorbisNominal = Format == ofVorbis && nominal > 0;
  if ((vorbisNominal && DeepVorbisBitRateScan) || (!vorbisNominal && DeepOpusBitRateScan)) {
    int64_t audioBytes = static_cast<int64_t>(FCarried.Data.size());
    s.SetPosition(Info.TagEndPos);
    TOggHeader header;
    while (ogg::ReadPageHeader(s, header)) {
      audioBytes += header.DataSize();
      s.Seek(header.DataSize(), TSeekOrigin::soCurrent);
    }
    Info.BitRate = Info.PlayTime > 0 ? RoundKbps(static_cast<double>(audioBytes) / Info.PlayTime / 125.0) : 0;
  } else if (vorbisNominal) {
    Info.BitRate = nominal / 1000;
  } else {
    const int64_t audioBytes = size - Info.TagEndPos + static_cast<int64_t>(FCarried.PageSize());
    Info.BitRate = Info.PlayTime > 0 ? RoundKbps(static_cast<double>(audioBytes) / Info.PlayTime / 125.0) : 0;
  }
}

int TOpusTag::GetInfo(TStream& s) {
  Info.FileSize = s.Size();
  Info.ID3v2Size = LeadingID3v2Size(s);
  s.SetPosition(Info.ID3v2Size);
  TOGGStream ogg(s);
  TMemoryStream first;
  if (!ogg.GetNextPageData(first, Info.FPage)) return opusresult::GenericError;
  FirstOGGPage.Assign(first.Bytes());
  const int64_t afterFirst = s.Position();
  FPacketEnds.clear();
  FForeignPages.clear();
  FFilterSerial = false;
  FTrackForeign = false;

  // A file that multiplexes several streams (a video with its sound) starts
  // with the first page of each. The sound's comment header is the tag, in
  // whatever place its stream comes: its pages are followed, the others'
  // are stepped over.
  bool sound = ClockOf(FirstOGGPage.Bytes()).Sound;
  if (Info.FPage.TypeFlag & ogg::kFirstPage) {
    for (;;) {
      const int64_t at = s.Position();
      TOggHeader h;
      if (!ogg::ReadPageHeader(s, h)) break;
      s.SetPosition(at);
      if (!(h.TypeFlag & ogg::kFirstPage)) break;
      TMemoryStream head;
      if (!ogg.GetNextPageData(head, h)) break;
      if (!sound && ClockOf(head.Bytes()).Sound) {
        sound = true;
        Info.FPage = h;
        FirstOGGPage.Assign(head.Bytes());
      }
    }
  }
  if (sound) {
    FFilterSerial = true;
    FSerial = Info.FPage.Serial;
  } else {
    s.SetPosition(afterFirst);
  }

  TMemoryStream tag;
  if (!AppendPage(tag, ogg)) return opusresult::GenericError;
  Info.SPage = FLastPageHeader;
  Info.SPagePos = Info.TagEndPos = FLastPagePos;
  FTrackForeign = FFilterSerial;
  int result = opusresult::GenericError;
  const auto& head = FirstOGGPage.Data();
  if (StartsWith(tag, "OpusTags", 8)) {
    Format = ofOpus;
    if (head.size() >= TOpusHeader::Size) {
      Info.OpusParameters.Read(head.data());
      const size_t mapping = std::min(Info.ChannelMapping.size(), head.size() - TOpusHeader::Size);
      std::memcpy(Info.ChannelMapping.data(), head.data() + TOpusHeader::Size, mapping);
    }
    std::memcpy(Info.Tag.ID.data(), "OpusTags", 8);
    tag.SetPosition(8);
    result = ReadTag(tag, ogg);
  } else if (StartsWith(tag, "\x03vorbis", 7)) {
    Format = ofVorbis;
    if (head.size() >= TVorbisHeader::Size) Info.VorbisParameters.Read(head.data());
    tag.SetPosition(7);
    result = ReadTag(tag, ogg);
  } else if (!sound) {
    // Theora's comment header is normally the second page; in a multiplexed
    // file other streams' header pages may come first, so look a little
    // further.
    for (int further = 0; further <= 17; ++further) {
      if (further > 0) {
        FPacketEnds.clear();
              tag.Clear();
        if (!AppendPage(tag, ogg)) break;
      }
      if (StartsWith(tag, "\x81theora", 7)) {
        Format = ofTheora;
        Info.SPagePos = FLastPagePos;
        Info.SPage = FLastPageHeader;
        // From here on only Theora's own pages continue its header.
        FFilterSerial = FTrackForeign = true;
        FSerial = FLastPageHeader.Serial;
        if (!head.empty()) std::memcpy(Info.TheoraHeader.ID.data(), head.data(), std::min<size_t>(7, head.size()));
        if (head.size() >= TTheoraHeader::Size) std::memcpy(Info.TheoraHeader.HeaderData.data(), head.data() + 7, 35);
        tag.SetPosition(7);
        result = ReadTag(tag, ogg);
        break;
      }
    }
  }
  Info.HeaderOggPageCount = ogg.LastPageQueried;
  if (Format == ofUnknown) return opusresult::GenericError;
  if (result == opusresult::Success && ParsePlayTime && (Format == ofVorbis || Format == ofOpus)) ReadPlayTime(s);
  return result;
}

int TOpusTag::LoadFromStream(TStream& stream) {
  int64_t restore = 0;
  try {
    restore = stream.Position();
  } catch (...) {
    return opusresult::GenericError;
  }
  int result = opusresult::GenericError;
  try {
    Clear();
    Format = ofUnknown;
    FFileSize = stream.Size();
    result = GetInfo(stream);
  } catch (...) {
    result = opusresult::GenericError;
  }
  try {
    stream.SetPosition(restore);
  } catch (...) {
  }
  Loaded = result == opusresult::Success;
  return result;
}

int TOpusTag::LoadFromFile(const std::string& fileName) {
  Loaded = false;
  Format = ofUnknown;
  try {
    if (!platform::FileExists(fileName)) return opusresult::FileOpenError;
    std::unique_ptr<TFileStream> file;
    try {
      file = std::make_unique<TFileStream>(fileName, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyWrite);
    } catch (...) {
      return opusresult::FileOpenError;
    }
    // The header pages are a few kilobytes each (taggers commonly write 4 KiB
    // pages): read through a buffer that holds several of them, so a big
    // picture costs a few dozen read(2) calls instead of several per page.
    TBufferedStream buffered(*file, kLoadBufferSize);
    const int result = LoadFromStream(buffered);
    if (result == opusresult::Success) FileName = fileName;
    return result;
  } catch (...) {
    return opusresult::GenericError;
  }
}

// ---------------------------------------------------------------------------
// Header pages and saving

namespace {

constexpr int64_t kFullTagPageSize = ogg::kPageHeaderSize + ogg::kSegmentsPerTagPage + ogg::kTagPageDataSize;

// Header packets framed as this tag writes them: the comment packet in pages
// of 17 full segments while more than that remains; the page that ends it
// also carries the packets that follow (the setup packet), spilling onto
// further pages of up to 255 lacing values only when they do not fit.
std::vector<std::vector<uint8_t>> PlanHeaderPages(const std::vector<int64_t>& packetSizes) {
  std::vector<std::vector<uint8_t>> pages;
  int64_t comment = packetSizes.empty() ? 0 : packetSizes[0];
  while (comment > ogg::kTagPageDataSize) {
    pages.emplace_back(ogg::kSegmentsPerTagPage, uint8_t{255});
    comment -= ogg::kTagPageDataSize;
  }
  std::vector<uint8_t> tail;
  ogg::AppendPacketLacing(tail, static_cast<size_t>(comment));
  for (size_t i = 1; i < packetSizes.size(); ++i) ogg::AppendPacketLacing(tail, static_cast<size_t>(packetSizes[i]));
  for (size_t at = 0; at < tail.size(); at += ogg::kMaxSegments) {
    const size_t n = std::min<size_t>(ogg::kMaxSegments, tail.size() - at);
    pages.emplace_back(tail.begin() + static_cast<std::ptrdiff_t>(at),
                       tail.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  return pages;
}

// Bytes PlanHeaderPages' pages take, computed without building them (the
// padding search asks for it many times).
int64_t WrappedHeaderSize(const std::vector<int64_t>& packetSizes) {
  int64_t comment = packetSizes.empty() ? 0 : packetSizes[0];
  int64_t size = 0;
  if (comment > ogg::kTagPageDataSize) {
    const int64_t full = (comment - 1) / ogg::kTagPageDataSize;
    size += full * kFullTagPageSize;
    comment -= full * ogg::kTagPageDataSize;
  }
  int64_t lacing = comment / 255 + 1;
  int64_t data = comment;
  for (size_t i = 1; i < packetSizes.size(); ++i) {
    lacing += packetSizes[i] / 255 + 1;
    data += packetSizes[i];
  }
  const int64_t pages = (lacing + ogg::kMaxSegments - 1) / ogg::kMaxSegments;
  return size + pages * ogg::kPageHeaderSize + lacing + data;
}

std::vector<int64_t> WithComment(int64_t commentSize, const std::vector<int64_t>& trailing) {
  std::vector<int64_t> sizes{commentSize};
  sizes.insert(sizes.end(), trailing.begin(), trailing.end());
  return sizes;
}

// Writes the header pages from the template (version and serial kept,
// granule position 0) numbered from firstNumber; returns the page count.
int64_t WriteHeaderPages(TStream& out, const TOggHeader& pageTemplate, uint32_t firstNumber,
                         std::span<const uint8_t> data, const std::vector<int64_t>& packetSizes) {
  const auto plan = PlanHeaderPages(packetSizes);
  size_t offset = 0;
  uint32_t number = firstNumber;
  bool continued = false;
  for (const auto& lacing : plan) {
    TOggHeader header = pageTemplate;
    header.TypeFlag = continued ? ogg::kContinuedPacket : 0;
    header.AbsolutePosition = 0;
    header.PageNumber = number++;
    header.Segments = static_cast<uint8_t>(lacing.size());
    std::copy(lacing.begin(), lacing.end(), header.LacingValues.begin());
    const auto size = static_cast<size_t>(header.DataSize());
    ogg::WritePage(out, header, data.subspan(offset, size));
    offset += size;
    continued = lacing.back() == 255;
  }
  return static_cast<int64_t>(plan.size());
}

// Everything of `source` from `from` to its end, with the pages of the tag's
// logical stream renumbered from firstNumber (a page numbered 0 starts a new
// chained stream and restarts the count) and their checksums as
// ogg::RenumberPage gives them.
// Pages of other logical streams and bytes that are no page pass unchanged.
// With a destination the result is appended there; without one the changed
// pages are rewritten where they are in `source`.
void RenumberPages(TStream& source, int64_t from, TStream* destination, uint32_t serial, uint32_t firstNumber) {
  const int64_t end = source.Size();
  std::vector<uint8_t> buf;
  int64_t bufStart = from;  // offset of buf[0] in source
  int64_t readPos = from;
  uint32_t next = firstNumber;
  const auto emit = [&](size_t offset, size_t count, bool changed) {
    if (count == 0) return;
    if (destination) {
      destination->WriteBuffer(buf.data() + offset, static_cast<int64_t>(count));
    } else if (changed) {
      source.SetPosition(bufStart + static_cast<int64_t>(offset));
      source.WriteBuffer(buf.data() + offset, static_cast<int64_t>(count));
    }
  };
  for (;;) {
    if (readPos < end) {
      const auto want = static_cast<size_t>(std::min<int64_t>(TStream::CopyBlockSize, end - readPos));
      const size_t old = buf.size();
      buf.resize(old + want);
      source.SetPosition(readPos);
      source.ReadBuffer(buf.data() + old, static_cast<int64_t>(want));
      readPos += static_cast<int64_t>(want);
    }
    const bool atEnd = readPos >= end;
    size_t i = 0;
    while (i < buf.size()) {
      const size_t n = buf.size() - i;
      uint8_t* p = buf.data() + i;
      if (n < 4 && !atEnd) break;
      if (n < 4 || std::memcmp(p, "OggS", 4) != 0) {
        size_t j = i + 1;
        while (j + 4 <= buf.size() && std::memcmp(buf.data() + j, "OggS", 4) != 0) ++j;
        if (j + 4 > buf.size()) j = atEnd ? buf.size() : std::max(i + 1, buf.size() - 3);
        emit(i, j - i, false);
        i = j;
        continue;
      }
      size_t pageSize = 0;
      if (n >= static_cast<size_t>(ogg::kPageHeaderSize) && n >= static_cast<size_t>(ogg::kPageHeaderSize) + p[26]) {
        size_t data = 0;
        for (int s = 0; s < p[26]; ++s) data += p[ogg::kPageHeaderSize + s];
        if (n >= ogg::kPageHeaderSize + p[26] + data) pageSize = ogg::kPageHeaderSize + p[26] + data;
      }
      if (pageSize == 0) {
        if (!atEnd) break;
        emit(i, n, false);  // a cut-off last page is kept as it is
        i = buf.size();
        break;
      }
      bool changed = false;
      if (GetLE32(p + 14) == serial) {
        const uint32_t number = GetLE32(p + 18);
        if (number == 0) next = 0;
        if (number != next) {
          // A page that arrived damaged keeps a failing checksum.
          ogg::RenumberPage(std::span<uint8_t>(p, pageSize), next);
          changed = true;
        }
        ++next;
      }
      emit(i, pageSize, changed);
      i += pageSize;
    }
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(i));
    bufStart += static_cast<int64_t>(i);
    if (atEnd && buf.empty()) break;
  }
}

// Number of the page at `pos` when it belongs to the stream `serial`.
std::optional<uint32_t> PageNumberAt(TStream& s, int64_t pos, uint32_t serial) {
  if (pos >= s.Size()) return std::nullopt;
  s.SetPosition(pos);
  TOggHeader header;
  if (!ogg::ReadPageHeader(s, header) || header.Serial != serial) return std::nullopt;
  return header.PageNumber;
}

}  // namespace

bool TOpusTag::AdjustPadding(int64_t tagSize) {
  const auto wrapped = [&](int64_t packetSize) { return WrappedHeaderSize(WithComment(packetSize, FTrailingPackets)); };
  const auto setPadding = [&](int64_t count) {
    const std::u16string value(static_cast<size_t>(count), u'#');
    if (TOpusTagFrame* frame = Frame(FrameExists(kPaddingName)))
      frame->SetAsText(value);
    else
      AddTextFrame(kPaddingName, value);
  };
  if (!WritePadding || PaddingSizeToWrite <= 0) {
    DeleteFrameByName(kPaddingName);
    return wrapped(CalculateTagSize(false)) == tagSize;
  }
  const int64_t maxPadding = std::max<int64_t>(PaddingSizeToWrite, 13);
  const int64_t base = CalculateTagSize(false);
  if (wrapped(base) == tagSize) {
    DeleteFrameByName(kPaddingName);
    return true;
  }
  if (FrameExists(kPaddingName) >= 0 && wrapped(CalculateTagSize(true)) == tagSize) return true;
  if (tagSize - wrapped(base) > maxPadding) return false;
  // An entry "PADDING=###...": 4 length bytes, 8 for the name and "=", then
  // the run of "#".
  for (int64_t count = 0; count <= maxPadding - 12; ++count) {
    if (wrapped(base + 12 + count) == tagSize) {
      setPadding(count);
      return true;
    }
  }
  setPadding(maxPadding - 11);
  return false;
}

int TOpusTag::SaveTo(TStream* targetStream, platform::TFileSave* save) {
  try {
    TStream* source = targetStream ? targetStream : &save->Source();

    // The entries in memory go into whatever stream the file holds now.
    TOpusTag current;
    current.FCheckHeaderChecksums = true;
    const int loaded = current.LoadFromStream(*source);
    if (current.Format == ofUnknown)
      return loaded == opusresult::GenericError ? opusresult::NotOggVorbisOpus : loaded;
    if (loaded != opusresult::Success) return loaded;
    if (current.FDamagedHeaderPages > 0) return opusresult::DamagedHeader;
    Format = current.Format;
    // The file's vendor, an empty one included, is written back as stored
    // unless this tag brings one of its own to a file without.
    if (!current.VendorString.empty()) VendorString = current.VendorString;
    FStoredVendor = current.FStoredVendor;
    FStoredVendorText = current.FStoredVendorText;
    VorbisData.Assign(current.VorbisData.Bytes());
    FTrailingPackets = current.FTrailingPackets;
    FCarried = current.FCarried;
    const TFileInfo& old = current.Info;
    // Pages of other streams among the old header pages keep their bytes;
    // they follow the rebuilt pages, still before any sound page.
    TMemoryStream foreign;
    for (const auto& [at, size] : current.FForeignPages) {
      source->SetPosition(at);
      foreign.CopyFrom(*source, size);
    }
    const int64_t oldRegion = old.TagEndPos - old.SPagePos;
    // The room the rebuilt header pages may take for the file to keep its
    // size: the audio packets of an old encoder's last header page move onto
    // a page of their own, which takes the rest.
    const int64_t oldHeaderSize = oldRegion - foreign.Size() - FCarried.PageSize();

    TMemoryStream packet;
    bool built = false;
    if (Format == ofOpus) {
      AdjustPadding(oldHeaderSize);
      built = BuildTag(packet, 0);
    } else if (Format == ofVorbis) {
      DeleteFrameByName(kPaddingName);
      // Zero bytes after the framing byte are ignored by decoders: enough of
      // them make the new pages exactly as long as the old ones, so the
      // audio need not move.
      const int64_t comment = CalculateTagSize(true);
      const auto wrapped = [&](int64_t padding) {
        return WrappedHeaderSize(WithComment(comment + padding, FTrailingPackets));
      };
      int64_t padding = 0;
      while (padding < PaddingSizeToWrite && wrapped(padding) < oldHeaderSize) ++padding;
      if (wrapped(padding) != oldHeaderSize) padding = WritePadding ? std::max(PaddingSizeToWrite, 0) : 0;
      built = BuildTag(packet, padding);
    } else {
      built = BuildTag(packet, 0);
    }
    if (!built) return opusresult::GenericError;

    const std::vector<int64_t> sizes = WithComment(packet.Size(), FTrailingPackets);
    packet.Seek(0, TSeekOrigin::soEnd);
    packet.WriteBuffer(VorbisData.Memory(), VorbisData.Size());
    // Theora's comment pages sit among other streams' pages and keep their
    // stream's numbering; Vorbis and Opus number their headers from 1.
    const TOggHeader& pageTemplate = Format == ofTheora ? old.SPage : old.FPage;
    const uint32_t firstNumber = Format == ofTheora ? old.SPage.PageNumber : 1;
    TMemoryStream pages;
    const int64_t headerPages = WriteHeaderPages(pages, pageTemplate, firstNumber, packet.Bytes(), sizes);
    pages.Seek(0, TSeekOrigin::soEnd);
    pages.WriteBuffer(foreign.Memory(), foreign.Size());
    // Every stream's headers come before the first sound.
    const int64_t pageCount =
        headerPages + ogg::WriteCarriedPage(pages, pageTemplate, static_cast<uint32_t>(firstNumber + headerPages), FCarried);
    const auto audioNumber = static_cast<uint32_t>(firstNumber + pageCount);
    const bool inPlace = pages.Size() == oldRegion;

    Info.ID3v2Size = old.ID3v2Size;
    Info.SPagePos = old.SPagePos;
    Info.TagEndPos = old.SPagePos + pages.Size();
    Info.DataPageNumberStartsFrom = headerPages;

    if (targetStream) {
      TMemoryStream output;
      source->SetPosition(0);
      output.CopyFrom(*source, old.SPagePos);
      output.WriteBuffer(pages.Memory(), pages.Size());
      RenumberPages(*source, old.TagEndPos, &output, pageTemplate.Serial, audioNumber);
      targetStream->SetPosition(0);
      targetStream->WriteBuffer(output.Memory(), output.Size());
      targetStream->SetSize(output.Size());
      targetStream->SetPosition(0);
      FFileSize = output.Size();
      return opusresult::Success;
    }

    if (inPlace) {
      return platform::SaveResultCode(save->UpdateInPlace([&](TFileStream& out) {
        out.SetPosition(old.SPagePos);
        out.WriteBuffer(pages.Memory(), pages.Size());
        // Same page count as before: the audio pages already carry the right
        // numbers and are left alone.
        const auto number = PageNumberAt(out, old.TagEndPos, pageTemplate.Serial);
        if (!(number && *number == audioNumber) && old.TagEndPos < out.Size())
          RenumberPages(out, old.TagEndPos, nullptr, pageTemplate.Serial, audioNumber);
        return true;
      }), kSaveCodes);
    }

    return platform::SaveResultCode(save->Rewrite([&](TStream& original, TStream& output) {
      original.SetPosition(0);
      output.CopyFrom(original, old.SPagePos);
      output.WriteBuffer(pages.Memory(), pages.Size());
      RenumberPages(original, old.TagEndPos, &output, pageTemplate.Serial, audioNumber);
      return true;
    }), kSaveCodes);
  } catch (const EWriteError&) {
    return opusresult::WriteError;
  } catch (...) {
    return opusresult::GenericError;
  }
}

int TOpusTag::SaveToFile(const std::string& fileName) {
  try {
    // Saving needs the stream the file holds: a tag alone makes no file.
    platform::TFileSave save(fileName, PreserveFileDateTime);
    if (const platform::TSaveError e = save.Open(); e != platform::TSaveError::None)
      return platform::SaveResultCode(e, kSaveCodes);
    return SaveTo(nullptr, &save);
  } catch (...) {
    return opusresult::GenericError;
  }
}

int TOpusTag::SaveToStream(TStream& stream) { return SaveTo(&stream, nullptr); }

// ---------------------------------------------------------------------------
// Pictures

int TOpusTag::CoverArtCount() const {
  return static_cast<int>(
      std::count_if(Frames.begin(), Frames.end(), [](const auto& f) { return f->Format == otffCoverArt; }));
}

int TOpusTag::GetFrameIndexOfCoverArtIndex(int coverArtIndex) const {
  if (coverArtIndex < 0) return -1;
  int seen = 0;
  for (int i = 0; i < Count(); ++i) {
    if (Frames[static_cast<size_t>(i)]->Format != otffCoverArt) continue;
    if (seen++ == coverArtIndex) return i;
  }
  return -1;
}

int TOpusTag::AddCoverArtFrame(TStream& pictureStream, const TOpusVorbisCoverArtInfo& coverArtInfo) {
  try {
    AddFrame(kPictureName);
  } catch (...) {
    return -1;
  }
  const int index = Count() - 1;
  if (SetCoverArtFrame(index, pictureStream, coverArtInfo)) return index;
  DeleteFrame(index);
  return -1;
}

bool TOpusTag::SetCoverArtFrame(int index, TStream& pictureStream, const TOpusVorbisCoverArtInfo& coverArtInfo) {
  TOpusTagFrame* frame = Frame(index);
  if (!frame) return false;
  try {
    pictureStream.SetPosition(0);
    std::vector<uint8_t> picture(static_cast<size_t>(pictureStream.Size()));
    pictureStream.ReadBuffer(picture.data(), static_cast<int64_t>(picture.size()));
    pictureStream.SetPosition(0);
    TFlacTagCoverArtInfo record;
    record.PictureType = coverArtInfo.PictureType;
    record.MIMEType = platform::AsciiLower(coverArtInfo.MIMEType);
    record.Description = coverArtInfo.Description;
    // Width, height and depth are written as given: the caller reads them
    // from the picture itself.
    record.Width = coverArtInfo.Width;
    record.Height = coverArtInfo.Height;
    record.ColorDepth = coverArtInfo.ColorDepth;
    record.NoOfColors = coverArtInfo.NoOfColors;
    const std::string text = base64::Encode(flacpicture::BuildPictureRecord(record, picture));
    frame->Stream.Assign(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    frame->Format = otffCoverArt;
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

bool ReadCoverArtRecord(const TOpusTagFrame* frame, TOpusVorbisCoverArtInfo& info, TStream* pictureStream) {
  info = TOpusVorbisCoverArtInfo{};
  if (!frame) return false;
  const std::vector<uint8_t> record = base64::Decode(frame->Stream.Bytes());
  TFlacTagCoverArtInfo parsed;
  if (!flacpicture::ParsePictureRecord(record, parsed, true)) return false;
  info.PictureType = parsed.PictureType;
  info.MIMEType = parsed.MIMEType;
  info.Description = parsed.Description;
  info.Width = parsed.Width;
  info.Height = parsed.Height;
  info.ColorDepth = parsed.ColorDepth;
  info.NoOfColors = parsed.NoOfColors;
  info.SizeOfPictureData = parsed.SizeOfPictureData;
  if (pictureStream) {
    pictureStream->SetPosition(0);
    pictureStream->WriteBuffer(parsed.PictureData, parsed.SizeOfPictureData);
    pictureStream->SetSize(parsed.SizeOfPictureData);
    pictureStream->SetPosition(0);
  }
  return true;
}

}  // namespace

bool TOpusTag::GetCoverArtFromFrame(int index, TStream& pictureStream, TOpusVorbisCoverArtInfo& coverArtInfo) {
  try {
    return ReadCoverArtRecord(Frame(index), coverArtInfo, &pictureStream);
  } catch (...) {
    return false;
  }
}

bool TOpusTag::GetCoverArtInfo(int index, TOpusVorbisCoverArtInfo& coverArtInfo) {
  try {
    return ReadCoverArtRecord(Frame(index), coverArtInfo, nullptr);
  } catch (...) {
    return false;
  }
}

void TOpusTag::DeleteAllCoverArts() {
  std::erase_if(Frames, [](const auto& f) { return f->Format == otffCoverArt; });
}
