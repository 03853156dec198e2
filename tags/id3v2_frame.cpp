// ID3v2 frames and frame lists: list operations, frame headers and flags,
// reading frames from a stream and writing them back, unsynchronisation and
// compression. The accessors that interpret frame contents live elsewhere.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "tags/id3v2_tag.h"

TID3v2Defaults ID3v2Defaults;

namespace {

// Unsynchronisation is applied in blocks so that large contents are handled
// piecewise; the state that crosses a block border is carried.
constexpr size_t kApplyUnsyncBlock = 30720;

// A compressed frame never inflates to more than this, whatever its header
// claims: covers and lyrics stay far below it, and a crafted frame cannot
// make us reserve gigabytes.
constexpr uint64_t kMaxDecompressedSize = 64ull << 20;
// deflate cannot expand data by more than about 1032:1.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Chapters hold frames, and a chapter frame may in theory hold another one;
// real files nest at most a level or two.
constexpr int kMaxEmbeddingDepth = 8;

uint32_t ReadBE(const uint8_t* b, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 8) | b[i];
  return v;
}

void WriteBE32(uint32_t v, uint8_t* b) {
  b[0] = static_cast<uint8_t>(v >> 24);
  b[1] = static_cast<uint8_t>(v >> 16);
  b[2] = static_cast<uint8_t>(v >> 8);
  b[3] = static_cast<uint8_t>(v);
}

uint32_t Saturate32(uint64_t v) {
  return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(v);
}

struct TV2Conversion {
  const char* From;
  const char* To;
};

// Version-2 frame IDs and their version-3 names.
constexpr TV2Conversion kV2ToV3[] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"}, {"EQU", "EQUA"},
    {"GEO", "GEOB"}, {"GP1", "GRP1"}, {"IPL", "TIPL"}, {"LNK", "LINK"}, {"MCI", "MCDI"}, {"MLL", "MLLT"},
    {"MVI", "MVIN"}, {"MVN", "MVNM"}, {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"},
    {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"},
    {"TCP", "TCMP"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"},
    {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"},
    {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"},
    {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"},
    {"TRK", "TRCK"}, {"TRN", "TRSN"}, {"TRO", "TRSO"}, {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"},
    {"TSI", "TSIZ"}, {"TSP", "TSOP"}, {"TSS", "TSSE"}, {"TST", "TSOT"}, {"TT1", "TIT1"}, {"TT2", "TIT2"},
    {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"},
    {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"},
    {"WXX", "WXXX"},
};
static_assert(std::size(kV2ToV3) == 73);

bool SameID(const TFrameID& a, const TFrameID& b) { return std::memcmp(a.data(), b.data(), 4) == 0; }

// Bytes between a frame header and its content for the given major version.
uint32_t ExtraHeaderBytes(const TID3v2Frame& f, int majorVersion) {
  uint32_t extra = 0;
  if (majorVersion == 4) {
    if (f.GroupingIdentity) extra += 1;
    if (f.Encrypted) extra += 1;
    if (f.DataLengthIndicator) extra += 4;
  } else if (majorVersion == 3) {
    // Version 3 has a place for the decompressed size only in compressed
    // frames; writing it for an uncompressed frame would shift its content.
    if (f.Compressed) extra += 4;
    if (f.Encrypted) extra += 1;
    if (f.GroupingIdentity) extra += 1;
  }
  return extra;
}

uint64_t FullSize(const TID3v2Frame& f, int majorVersion) {
  return static_cast<uint64_t>(f.Stream.Bytes().size()) + ExtraHeaderBytes(f, majorVersion);
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

TFrameID MakeFrameID(std::string_view id) {
  TFrameID result{};
  for (size_t i = 0; i < result.size() && i < id.size(); ++i) result[i] = id[i];
  return result;
}

TLanguageID MakeLanguageID(std::string_view lang) {
  TLanguageID result{' ', ' ', ' '};
  for (size_t i = 0; i < result.size() && i < lang.size(); ++i) result[i] = lang[i];
  return result;
}

namespace id3v2 {

uint32_t DecodeSynchsafe(const uint8_t* bytes, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 7) | (bytes[i] & 0x7F);
  return v;
}

void EncodeSynchsafe(uint32_t value, uint8_t* bytes, int count) {
  for (int i = count - 1; i >= 0; --i) {
    bytes[i] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  }
}

std::vector<uint8_t> RemoveUnsynchronisation(std::span<const uint8_t> data) {
  // 0xFF is rare even in pictures (one byte in 256 of random data): the runs
  // between them are copied whole.
  std::vector<uint8_t> out(data.size());
  uint8_t* o = out.data();
  const uint8_t* p = data.data();
  const uint8_t* const end = p + data.size();
  while (p < end) {
    const auto* ff = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
    const uint8_t* const runEnd = ff ? ff + 1 : end;  // through the 0xFF
    std::memcpy(o, p, static_cast<size_t>(runEnd - p));
    o += runEnd - p;
    p = runEnd;
    if (ff && p < end && *p == 0x00) ++p;  // the zero that unsynchronisation put there
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

std::vector<uint8_t> ApplyUnsynchronisation(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  out.reserve(data.size() + data.size() / 64 + 1);
  for (size_t start = 0; start < data.size(); start += kApplyUnsyncBlock) {
    const size_t end = std::min(kApplyUnsyncBlock, data.size() - start) + start;
    for (size_t i = start; i < end; ++i) {
      const uint8_t b = data[i];
      out.push_back(b);
      if (b != 0xFF) continue;
      // The look-ahead may reach into the next block. A trailing 0xFF also
      // gets its 0x00: whatever follows the data (a frame ID, padding) could
      // otherwise complete a false sync.
      if (i + 1 == data.size()) {
        out.push_back(0x00);
      } else {
        const uint8_t next = data[i + 1];
        if (next == 0x00 || (next & 0xE0) != 0) out.push_back(0x00);
      }
    }
  }
  return out;
}

bool IsValidFrameID(const TFrameID& id, int majorVersion) {
  const int length = majorVersion == 2 ? 3 : 4;
  for (int i = 0; i < length; ++i) {
    const char c = id[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace id3v2

// ---------------------------------------------------------------------------
// TID3v2Frames: list operations

TID3v2Frames::TID3v2Frames(TID3v2Tag* root) : Root(root) {}

TID3v2Frames::~TID3v2Frames() = default;

TID3v2Frame* TID3v2Frames::Frame(int index) const {
  if (index < 0 || index >= FrameCount()) return nullptr;
  return Frames[static_cast<size_t>(index)].get();
}

int TID3v2Frames::AddFrame(const TFrameID& id) {
  std::unique_ptr<TID3v2Frame> frame;
  if (SameID(id, MakeFrameID("CHAP"))) {
    frame = std::make_unique<TID3v2FrameCHAP>(this);
  } else if (SameID(id, MakeFrameID("CTOC"))) {
    frame = std::make_unique<TID3v2FrameCTOC>(this);
  } else {
    frame = std::make_unique<TID3v2Frame>(this);
  }
  frame->ID = id;
  Frames.push_back(std::move(frame));
  return FrameCount() - 1;
}

int TID3v2Frames::AddFrame(std::string_view id) { return AddFrame(MakeFrameID(id)); }

TID3v2Frame* TID3v2Frames::AddFrameEx(const TFrameID& id) { return Frame(AddFrame(id)); }

TID3v2Frame* TID3v2Frames::AddFrameEx(std::string_view id) { return Frame(AddFrame(id)); }

int TID3v2Frames::FrameExists(const TFrameID& id) const {
  for (int i = 0; i < FrameCount(); ++i) {
    if (SameID(Frames[static_cast<size_t>(i)]->ID, id)) return i;
  }
  return -1;
}

int TID3v2Frames::FrameExists(std::string_view id) const { return FrameExists(MakeFrameID(id)); }

int TID3v2Frames::FrameTypeCount(std::string_view id) const {
  const TFrameID wanted = MakeFrameID(id);
  return static_cast<int>(
      std::count_if(Frames.begin(), Frames.end(), [&](const auto& f) { return SameID(f->ID, wanted); }));
}

bool TID3v2Frames::DeleteFrame(int frameIndex) {
  if (frameIndex < 0 || frameIndex >= FrameCount()) return false;
  Frames.erase(Frames.begin() + frameIndex);
  return true;
}

bool TID3v2Frames::DeleteFrame(std::string_view id) { return DeleteFrame(FrameExists(id)); }

void TID3v2Frames::DeleteAllFrames() {
  Frames.clear();
  Frames.shrink_to_fit();
}

int TID3v2Frames::CoverArtCount() const { return FrameTypeCount("APIC"); }

int TID3v2Frames::GetFrameIndexOfCoverArtIndex(int coverArtIndex) const {
  if (coverArtIndex < 0) return -1;
  int seen = 0;
  for (int i = 0; i < FrameCount(); ++i) {
    if (Frames[static_cast<size_t>(i)]->IDIs("APIC")) {
      if (seen == coverArtIndex) return i;
      ++seen;
    }
  }
  return -1;
}

void TID3v2Frames::DeleteAllCoverArts() {
  for (int i = FrameCount() - 1; i >= 0; --i) {
    if (Frames[static_cast<size_t>(i)]->IDIs("APIC")) DeleteFrame(i);
  }
}

void TID3v2Frames::AssignFrames(const TID3v2Frames& source) {
  if (&source == this) return;
  DeleteAllFrames();
  for (const auto& f : source.Frames) AddFrameEx(f->ID)->Assign(*f);
}

uint32_t TID3v2Frames::FullFrameSize(int frameIndex) const {
  const TID3v2Frame* f = Frame(frameIndex);
  if (!f) return 0;
  return Saturate32(FullSize(*f, RootTag().MajorVersion));
}

int TID3v2Frames::WriteAllFrames(TStream& stream) {
  // Version 2 is never written; a tag still at version 2 is written as 3.
  const int version = RootTag().MajorVersion == 4 ? 4 : 3;
  try {
    for (const auto& frame : Frames) {
      TID3v2Frame& f = *frame;
      if (!id3v2::IsValidFrameID(f.ID, 3) || f.Stream.Size() == 0) continue;
      const uint64_t full = FullSize(f, version);
      // The size field cannot represent more (28 bits when synchsafe).
      if (full > (version == 4 ? 0x0FFFFFFFull : 0xFFFFFFFFull)) return id3v2result::WriteError;

      uint8_t header[10 + 6];
      int length = 0;
      std::memcpy(header, f.ID.data(), 4);
      if (version == 4) {
        id3v2::EncodeSynchsafe(static_cast<uint32_t>(full), header + 4, 4);
        f.EncodeFlags4();
      } else {
        WriteBE32(static_cast<uint32_t>(full), header + 4);
        f.EncodeFlags3();
      }
      header[8] = static_cast<uint8_t>(f.Flags >> 8);
      header[9] = static_cast<uint8_t>(f.Flags);
      length = 10;
      if (version == 4) {
        if (f.GroupingIdentity) header[length++] = f.GroupIdentifier;
        if (f.Encrypted) header[length++] = f.EncryptionMethod;
        if (f.DataLengthIndicator) {
          id3v2::EncodeSynchsafe(f.DataLengthIndicatorValue, header + length, 4);
          length += 4;
        }
      } else {
        if (f.Compressed) {
          WriteBE32(f.DataLengthIndicatorValue, header + length);
          length += 4;
        }
        if (f.Encrypted) header[length++] = f.EncryptionMethod;
        if (f.GroupingIdentity) header[length++] = f.GroupIdentifier;
      }
      stream.WriteBuffer(header, length);
      stream.WriteBuffer(f.Stream.Memory(), f.Stream.Size());
    }
  } catch (...) {
    return id3v2result::WriteError;
  }
  return id3v2result::Success;
}

// ---------------------------------------------------------------------------
// TID3v2Frames: reading

bool TID3v2Frames::LoadFrame(TStream& stream) {
  const int version = RootTag().MajorVersion;
  int index = -1;
  try {
    TFrameID id{};
    const int idLength = version == 2 ? 3 : 4;
    if (stream.Read(id.data(), idLength) != idLength) return false;
    // Padding, the end of the tag or garbage.
    if (!id3v2::IsValidFrameID(id, version)) return false;
    index = AddFrame(id);
    if (LoadFrameData(stream, index)) return true;
  } catch (...) {
  }
  // A frame that could not be read completely is not kept: its content
  // would be a fragment.
  if (index >= 0) DeleteFrame(index);
  return false;
}

bool TID3v2Frames::LoadFrameData(TStream& stream, int frameIndex) {
  TID3v2Frame* frame = Frame(frameIndex);
  if (!frame) return false;
  TID3v2Tag& tag = RootTag();
  const int version = tag.MajorVersion;
  try {
    uint32_t size = 0;
    if (version == 2) {
      uint8_t b[3];
      stream.ReadBuffer(b, 3);
      size = ReadBE(b, 3);
    } else {
      uint8_t b[6];
      stream.ReadBuffer(b, 6);
      size = version == 3 ? ReadBE(b, 4) : id3v2::DecodeSynchsafe(b, 4);
      frame->Flags = static_cast<uint16_t>((b[4] << 8) | b[5]);
    }

    // The content must fit into what is left of the tag (for the tag's own
    // list) and of the stream before anything is allocated for it.
    const int64_t position = stream.Position();
    const int64_t streamLeft = std::max<int64_t>(0, stream.Size() - position);
    if (size > tag.Size) {
      tag.FError = true;
      return false;
    }
    if (this == &tag && static_cast<int64_t>(size) > tag.FPosition + static_cast<int64_t>(tag.Size) - position) {
      tag.FError = true;
      return false;
    }
    if (static_cast<int64_t>(size) > streamLeft) return false;  // cut short by the end of the data

    frame->Size = size;
    if (size == 0) {
      // Kept in the list, never written.
      if (version == 2) Convertv2Tov3(frameIndex);
      return true;
    }

    auto takeExtra = [&](uint32_t count) {
      if (size < count) throw EReadError("frame smaller than its extra header bytes");
      size -= count;
    };
    if (version == 2) {
      frame->Unsynchronised = tag.Unsynchronised;
    } else if (version == 3) {
      frame->DecodeFlags3();
      frame->Unsynchronised = tag.Unsynchronised;
      if (frame->Compressed) {
        takeExtra(4);
        uint8_t b[4];
        stream.ReadBuffer(b, 4);
        frame->DataLengthIndicatorValue = ReadBE(b, 4);
        frame->DataLengthIndicator = true;
      }
      if (frame->Encrypted) {
        takeExtra(1);
        frame->EncryptionMethod = stream.ReadByte();
      }
      if (frame->GroupingIdentity) {
        takeExtra(1);
        frame->GroupIdentifier = stream.ReadByte();
      }
    } else {
      frame->DecodeFlags4();
      if (frame->GroupingIdentity) {
        takeExtra(1);
        frame->GroupIdentifier = stream.ReadByte();
      }
      if (frame->Encrypted) {
        takeExtra(1);
        frame->EncryptionMethod = stream.ReadByte();
      }
      if (frame->DataLengthIndicator) {
        takeExtra(4);
        uint8_t b[4];
        stream.ReadBuffer(b, 4);
        frame->DataLengthIndicatorValue = id3v2::DecodeSynchsafe(b, 4);
      }
    }
    frame->Size = size;

    const bool skipPicture = !tag.ParseCoverArts && frame->IDIs(version == 2 ? "PIC" : "APIC");
    frame->Stream.Clear();
    if (skipPicture) {
      stream.Seek(size, TSeekOrigin::soCurrent);
    } else {
      // Straight into the frame's memory (the size was checked against the
      // stream above): a picture frame is copied once, not through a block.
      frame->Stream.SetSize(size);
      stream.ReadBuffer(frame->Stream.Memory(), size);
      frame->Stream.SetPosition(0);
    }

    if (version == 2) Convertv2Tov3(frameIndex);
    if (!skipPicture) ParseEmbeddedFrames(*frame);
    return true;
  } catch (...) {
    return false;
  }
}

void TID3v2Frames::ParseEmbeddedFrames(TID3v2Frame& frame) {
  TID3v2Tag& tag = RootTag();
  auto* chap = dynamic_cast<TID3v2FrameCHAP*>(&frame);
  auto* ctoc = dynamic_cast<TID3v2FrameCTOC*>(&frame);
  if (!chap && !ctoc) return;
  if (tag.FParseDepth >= kMaxEmbeddingDepth) return;  // kept as raw bytes
  ++tag.FParseDepth;
  try {
    if (chap) {
      chap->SubFrames->DeleteAllFrames();
      chap->Parse();
    } else {
      ctoc->SubFrames->DeleteAllFrames();
      ctoc->Parse();
    }
  } catch (...) {
  }
  --tag.FParseDepth;
  frame.Stream.SetPosition(0);
}

bool TID3v2Frames::Convertv2Tov3(int frameIndex) {
  TID3v2Frame* frame = Frame(frameIndex);
  if (!frame) return false;
  for (const auto& entry : kV2ToV3) {
    if (std::memcmp(frame->ID.data(), entry.From, 3) != 0) continue;
    const bool wasPicture = frame->IDIs("PIC");
    frame->ID = MakeFrameID(entry.To);
    if (wasPicture && frame->Stream.Size() > 0) {
      // The picture content is rebuilt from its fields, so it has to be read
      // in its plain form; re-applying afterwards keeps the frame consistent
      // with its flag for the removal that follows the load.
      const bool unsync = frame->Unsynchronised;
      if (unsync) frame->Stream.Assign(id3v2::RemoveUnsynchronisation(frame->Stream.Bytes()));
      Convertv2PICtoAPIC(frameIndex);
      if (unsync) frame->Stream.Assign(id3v2::ApplyUnsynchronisation(frame->Stream.Bytes()));
      frame->Stream.SetPosition(0);
    }
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// TID3v2Frame

TID3v2Frame::TID3v2Frame(TID3v2Frames* parent) : Parent(parent) {}

TID3v2Frame::~TID3v2Frame() = default;

int TID3v2Frame::Index() const {
  if (!Parent) return -1;
  for (int i = 0; i < Parent->FrameCount(); ++i) {
    if (Parent->Frames[static_cast<size_t>(i)].get() == this) return i;
  }
  return -1;
}

bool TID3v2Frame::IDIs(std::string_view name) const { return SameID(ID, MakeFrameID(name)); }

void TID3v2Frame::Clear() {
  ID = TFrameID{};
  Size = 0;
  Flags = 0;
  TagAlterPreservation = FileAlterPreservation = ReadOnly = false;
  Compressed = Encrypted = GroupingIdentity = Unsynchronised = DataLengthIndicator = false;
  GroupIdentifier = 0;
  EncryptionMethod = 0;
  DataLengthIndicatorValue = 0;
  FWasUnsynchronised = false;
  Stream.Clear();
}

void TID3v2Frame::Assign(const TID3v2Frame& source) {
  if (&source == this) return;
  ID = source.ID;
  Size = source.Size;
  Flags = source.Flags;
  TagAlterPreservation = source.TagAlterPreservation;
  FileAlterPreservation = source.FileAlterPreservation;
  ReadOnly = source.ReadOnly;
  Compressed = source.Compressed;
  Encrypted = source.Encrypted;
  GroupingIdentity = source.GroupingIdentity;
  Unsynchronised = source.Unsynchronised;
  DataLengthIndicator = source.DataLengthIndicator;
  GroupIdentifier = source.GroupIdentifier;
  EncryptionMethod = source.EncryptionMethod;
  DataLengthIndicatorValue = source.DataLengthIndicatorValue;
  FWasUnsynchronised = source.FWasUnsynchronised;
  AlreadyParsed = source.AlreadyParsed;
  Stream.Assign(source.Stream.Bytes());
}

void TID3v2Frame::Delete() {
  if (Parent) Parent->DeleteFrame(Index());  // destroys this object
}

void TID3v2Frame::DecodeFlags3() {
  TagAlterPreservation = (Flags & 0x8000) != 0;
  FileAlterPreservation = (Flags & 0x4000) != 0;
  ReadOnly = (Flags & 0x2000) != 0;
  Compressed = (Flags & 0x0080) != 0;
  Encrypted = (Flags & 0x0040) != 0;
  GroupingIdentity = (Flags & 0x0020) != 0;
}

void TID3v2Frame::EncodeFlags3() {
  Flags = static_cast<uint16_t>((TagAlterPreservation ? 0x8000 : 0) | (FileAlterPreservation ? 0x4000 : 0) |
                                (ReadOnly ? 0x2000 : 0) | (Compressed ? 0x0080 : 0) | (Encrypted ? 0x0040 : 0) |
                                (GroupingIdentity ? 0x0020 : 0));
}

void TID3v2Frame::DecodeFlags4() {
  TagAlterPreservation = (Flags & 0x4000) != 0;
  FileAlterPreservation = (Flags & 0x2000) != 0;
  ReadOnly = (Flags & 0x1000) != 0;
  GroupingIdentity = (Flags & 0x0040) != 0;
  Compressed = (Flags & 0x0008) != 0;
  Encrypted = (Flags & 0x0004) != 0;
  Unsynchronised = (Flags & 0x0002) != 0;
  DataLengthIndicator = (Flags & 0x0001) != 0;
}

void TID3v2Frame::EncodeFlags4() {
  Flags = static_cast<uint16_t>((TagAlterPreservation ? 0x4000 : 0) | (FileAlterPreservation ? 0x2000 : 0) |
                                (ReadOnly ? 0x1000 : 0) | (GroupingIdentity ? 0x0040 : 0) | (Compressed ? 0x0008 : 0) |
                                (Encrypted ? 0x0004 : 0) | (Unsynchronised ? 0x0002 : 0) |
                                (DataLengthIndicator ? 0x0001 : 0));
}

bool TID3v2Frame::Compress() {
  try {
    const int64_t inSize = Stream.Size();
    if (inSize <= 0 || static_cast<uint64_t>(inSize) > std::numeric_limits<uint32_t>::max()) return false;
    uLongf outSize = compressBound(static_cast<uLong>(inSize));
    std::vector<uint8_t> out(outSize);
    if (compress2(out.data(), &outSize, Stream.Memory(), static_cast<uLong>(inSize), Z_BEST_COMPRESSION) != Z_OK) {
      return false;
    }
    out.resize(outSize);
    Stream.Assign(std::move(out));
    DataLengthIndicatorValue = static_cast<uint32_t>(inSize);
    Compressed = true;
    DataLengthIndicator = true;
    Size = static_cast<uint32_t>(Stream.Size());
    return true;
  } catch (...) {
    return false;
  }
}

bool TID3v2Frame::DeCompress() {
  try {
    const int64_t inSize = Stream.Size();
    if (inSize < 5 || static_cast<uint64_t>(inSize) > std::numeric_limits<uInt>::max()) return false;
    // The output is capped by what deflate can produce from this input and by
    // an absolute limit; the declared length only sizes the first buffer.
    const uint64_t cap = std::min<uint64_t>(kMaxDecompressedSize, static_cast<uint64_t>(inSize) * kMaxDeflateRatio + 64);
    uint64_t initial = std::min<uint64_t>(cap, std::max<uint64_t>(static_cast<uint64_t>(inSize) * 4, 4096));
    if (DataLengthIndicator && DataLengthIndicatorValue > 0 && DataLengthIndicatorValue <= cap) {
      initial = DataLengthIndicatorValue;
    }

    std::vector<uint8_t> out(static_cast<size_t>(initial));
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = Stream.Memory();
    z.avail_in = static_cast<uInt>(inSize);
    size_t produced = 0;
    int rc = Z_OK;
    while (true) {
      if (produced == out.size()) {
        if (out.size() >= cap) break;  // would exceed the cap
        const auto grown = static_cast<size_t>(std::min<uint64_t>(cap, static_cast<uint64_t>(out.size()) * 2 + 1));
        out.reserve(grown);  // exactly, so the cap holds for the allocation too
        out.resize(grown);
      }
      z.next_out = out.data() + produced;
      z.avail_out = static_cast<uInt>(out.size() - produced);
      rc = inflate(&z, Z_NO_FLUSH);
      produced = out.size() - z.avail_out;
      if (rc == Z_STREAM_END || (rc != Z_OK)) break;
      if (z.avail_in == 0 && z.avail_out != 0) break;  // input ended without the stream end
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return false;
    out.resize(produced);
    Stream.Assign(std::move(out));
    Compressed = false;
    DataLengthIndicator = false;
    DataLengthIndicatorValue = 0;
    Size = static_cast<uint32_t>(Stream.Size());
    return true;
  } catch (...) {
    return false;
  }
}

bool TID3v2Frame::RemoveUnsynchronisation() {
  try {
    Stream.Assign(id3v2::RemoveUnsynchronisation(Stream.Bytes()));
    FWasUnsynchronised = Unsynchronised;
    Unsynchronised = false;
    Size = static_cast<uint32_t>(Stream.Size());
    return true;
  } catch (...) {
    return false;
  }
}

bool TID3v2Frame::ApplyUnsynchronisation() {
  try {
    Stream.Assign(id3v2::ApplyUnsynchronisation(Stream.Bytes()));
    Unsynchronised = true;
    Size = static_cast<uint32_t>(Stream.Size());
    return true;
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// TID3v2FrameWithSubFrames

TID3v2FrameWithSubFrames::TID3v2FrameWithSubFrames(TID3v2Frames* parent)
    : TID3v2Frame(parent), SubFrames(std::make_unique<TID3v2Frames>(parent ? parent->Root : nullptr)) {}

TID3v2FrameWithSubFrames::~TID3v2FrameWithSubFrames() = default;

void TID3v2FrameWithSubFrames::Assign(const TID3v2Frame& source) {
  TID3v2Frame::Assign(source);
  if (const auto* other = dynamic_cast<const TID3v2FrameWithSubFrames*>(&source); other && other != this) {
    SubFrames->AssignFrames(*other->SubFrames);
  }
}
