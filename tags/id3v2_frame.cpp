// ID3v2 frames and frame lists: list operations, frame headers and flags,
// reading frames from a stream and writing them back, unsynchronisation and
// compression. The accessors that interpret frame contents live elsewhere.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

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
// All compressed frames of one tag together inflate to no more than this
// while it is loaded; frames beyond it stay compressed as stored.
constexpr uint64_t kMaxInflatedPerTag = 4 * kMaxDecompressedSize;

// Chapters hold frames, and a chapter frame may in theory hold another one;
// real files nest at most a level or two.
constexpr int kMaxEmbeddingDepth = 8;
// Picture frames longer than this are left in the file at load but for
// their first this many bytes, which hold the picture's fields.
constexpr uint32_t kDeferPictureAbove = 4096;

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

// An ID that old writers left: a letter or digit first, then printable
// characters or zero bytes (a three-letter ID padded with a space or a 0).
// Such a frame can go back as it came; an ID of binary bytes is taken for
// garbage and not written again.
bool IsLegacyFrameID(const TFrameID& id) {
  const auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!alnum(id[0])) return false;
  return std::all_of(id.begin() + 1, id.end(), [](char c) { return c == 0 || (c >= 0x20 && c <= 0x7E); });
}

// Inflates a zlib stream. The output is capped by what deflate can produce
// from this input and by cap; the declared length only sizes the first
// buffer. Nothing when the data is no complete zlib stream or would exceed
// the cap.
std::optional<std::vector<uint8_t>> Inflate(std::span<const uint8_t> in, uint32_t declaredLength, uint64_t cap) {
  if (in.size() < 5 || in.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
  cap = std::min<uint64_t>(cap, static_cast<uint64_t>(in.size()) * kMaxDeflateRatio + 64);
  uint64_t initial = std::min<uint64_t>(cap, std::max<uint64_t>(static_cast<uint64_t>(in.size()) * 4, 4096));
  if (declaredLength > 0 && declaredLength <= cap) initial = declaredLength;

  std::vector<uint8_t> out(static_cast<size_t>(initial));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  size_t produced = 0;
  int rc = Z_OK;
  try {
    while (true) {
      if (produced == out.size()) {
        if (out.size() >= cap) break;  // would exceed the cap
        const auto grown = static_cast<size_t>(std::min<uint64_t>(cap, static_cast<uint64_t>(out.size()) * 2 + 1));
        out.reserve(grown);  // exactly, so the cap holds for the allocation too
        out.resize(grown);
      }
      z.next_out = out.data() + produced;
      z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - produced, std::numeric_limits<uInt>::max()));
      const uInt offered = z.avail_out;
      rc = inflate(&z, Z_NO_FLUSH);
      produced += offered - z.avail_out;
      if (rc != Z_OK) break;
      if (z.avail_in == 0 && z.avail_out != 0) break;  // input ended without the stream end
    }
  } catch (...) {
    inflateEnd(&z);
    throw;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

// A version-2.4 frame size is synchsafe, but one widely used player wrote
// plain 32-bit sizes there. The plain reading is taken when the synchsafe
// one cannot be right (a byte with its top bit set) or does not end on the
// next frame, padding or the end of the tag while the plain one does.
bool EndsAtFrameBoundary(TStream& stream, int64_t at, int64_t limit) {
  if (at == limit) return true;
  if (at > limit) return false;
  const int64_t back = stream.Position();
  uint8_t next[10] = {};
  const int64_t count = std::min<int64_t>(10, limit - at);
  stream.Seek(at, TSeekOrigin::soBeginning);
  const bool complete = stream.Read(next, count) == count;
  stream.Seek(back, TSeekOrigin::soBeginning);
  if (!complete) return false;
  if (std::all_of(next, next + count, [](uint8_t b) { return b == 0; })) return true;  // padding
  // A frame header: an ID and a synchsafe size that fits what is left. The
  // ID need not be well formed: the walk steps over odd IDs (lower case, old
  // writers' names) and a save keeps such frames, so one may follow a frame
  // we wrote ourselves. Text looks like an ID, but its "size" never fits.
  // (A well-formed next frame may carry a plain size of its own.)
  if (count != 10 || next[0] == 0) return false;
  TFrameID id{};
  std::memcpy(id.data(), next, 4);
  if (!id3v2::IsValidFrameID(id, 4) && ((next[4] | next[5] | next[6] | next[7]) & 0x80) != 0) return false;
  return id3v2::DecodeSynchsafe(next + 4, 4) <= limit - at - 10;
}

uint32_t Version4FrameSize(TStream& stream, const uint8_t* field, int64_t limit) {
  const uint32_t synchsafe = id3v2::DecodeSynchsafe(field, 4);
  const uint32_t plain = ReadBE(field, 4);
  if (plain == synchsafe) return plain;
  const int64_t contentStart = stream.Position();
  const bool synchsafeImpossible = ((field[0] | field[1] | field[2] | field[3]) & 0x80) != 0;
  if (!synchsafeImpossible && EndsAtFrameBoundary(stream, contentStart + synchsafe, limit)) return synchsafe;
  if (EndsAtFrameBoundary(stream, contentStart + plain, limit)) return plain;
  return synchsafe;
}

// Bytes between a frame header and its content for the given major version.
uint32_t ExtraHeaderBytes(const TID3v2Frame& f, int majorVersion) {
  // A frame with an old writer's ID is written as it was read: whatever its
  // flags added is part of its content.
  if (!id3v2::IsValidFrameID(f.ID, 3)) return 0;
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
  return f.ContentSize() + ExtraHeaderBytes(f, majorVersion);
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

uint64_t TagSizeFromHeader(const uint8_t* header) {
  if (std::memcmp(header, "ID3", 3) != 0) return 0;
  const bool footer = header[3] == 4 && (header[5] & 0x10) != 0;
  return static_cast<uint64_t>(DecodeSynchsafe(header + 6, 4)) + 10 + (footer ? 10 : 0);
}

bool IsFrameWritten(const TID3v2Frame& frame, int majorVersion) {
  if (frame.Stream.Bytes().empty()) return false;
  if (IsValidFrameID(frame.ID, 3)) return true;
  // The flags and the meaning of the ID belong to the version it was read in.
  return majorVersion >= 3 && frame.LoadedVersion == majorVersion && IsLegacyFrameID(frame.ID);
}

uint64_t WrittenFrameSize(const TID3v2Frame& frame, int majorVersion) {
  return IsFrameWritten(frame, majorVersion) ? 10 + FullSize(frame, majorVersion) : 0;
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
  FramesChanged();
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
  FramesChanged();
  return true;
}

bool TID3v2Frames::DeleteFrame(std::string_view id) { return DeleteFrame(FrameExists(id)); }

void TID3v2Frames::DeleteAllFrames() {
  Frames.clear();
  Frames.shrink_to_fit();
  FramesChanged();
}

void TID3v2Frames::DeleteRepeatedFrames(std::string_view id) {
  const TFrameID wanted = MakeFrameID(id);
  bool seen = false;
  std::erase_if(Frames, [&](const std::unique_ptr<TID3v2Frame>& f) {
    if (f->ID != wanted) return false;
    const bool repeated = seen;
    seen = true;
    return repeated;
  });
  FramesChanged();
}

const std::vector<int>& TID3v2Frames::CoverArtIndexes() const {
  // A change of the number of frames is seen even when nobody said so.
  if (FCoverArtGeneration != FGeneration || FCoverArtFrameCount != Frames.size()) {
    FCoverArtIndexes.clear();
    for (int i = 0; i < FrameCount(); ++i) {
      if (Frames[static_cast<size_t>(i)]->IDIs("APIC")) FCoverArtIndexes.push_back(i);
    }
    FCoverArtGeneration = FGeneration;
    FCoverArtFrameCount = Frames.size();
  }
  return FCoverArtIndexes;
}

int TID3v2Frames::CoverArtCount() const { return static_cast<int>(CoverArtIndexes().size()); }

int TID3v2Frames::GetFrameIndexOfCoverArtIndex(int coverArtIndex) const {
  if (coverArtIndex < 0) return -1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::vector<int>& indexes = CoverArtIndexes();
    if (static_cast<size_t>(coverArtIndex) >= indexes.size()) return -1;
    const int index = indexes[static_cast<size_t>(coverArtIndex)];
    if (index < FrameCount() && Frames[static_cast<size_t>(index)]->IDIs("APIC")) return index;
    // The list changed behind our back: look again.
    FCoverArtGeneration = ~uint64_t{0};
  }
  return -1;
}

void TID3v2Frames::DeleteAllCoverArts() {
  // One sweep: erasing them one by one would move the frames behind each.
  std::erase_if(Frames, [](const auto& f) { return f->IDIs("APIC"); });
  FramesChanged();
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
      if (!id3v2::IsFrameWritten(f, version)) continue;
      // A frame with an old writer's ID was read as bytes behind a header
      // whose flags were not interpreted: it goes back exactly so.
      const bool asRead = !id3v2::IsValidFrameID(f.ID, 3);
      const uint64_t full = FullSize(f, version);
      // The size field cannot represent more (28 bits when synchsafe).
      if (full > (version == 4 ? 0x0FFFFFFFull : 0xFFFFFFFFull)) return id3v2result::WriteError;

      uint8_t header[10 + 6];
      int length = 0;
      std::memcpy(header, f.ID.data(), 4);
      if (version == 4) {
        id3v2::EncodeSynchsafe(static_cast<uint32_t>(full), header + 4, 4);
        if (!asRead) f.EncodeFlags4();
      } else {
        WriteBE32(static_cast<uint32_t>(full), header + 4);
        if (!asRead) f.EncodeFlags3();
      }
      header[8] = static_cast<uint8_t>(f.Flags >> 8);
      header[9] = static_cast<uint8_t>(f.Flags);
      length = 10;
      if (asRead) {
        // No extra bytes: whatever its flags added is part of its content.
      } else if (version == 4) {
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
      // A picture left in the file is read before any save; its first bytes
      // alone are never written.
      if (f.Deferred()) return id3v2result::WriteError;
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
  TID3v2Tag& tag = RootTag();
  const int version = tag.MajorVersion;
  int index = -1;
  const bool errorBefore = tag.FError;
  bool wellFormed = true;
  try {
    TFrameID id{};
    const int idLength = version == 2 ? 3 : 4;
    if (stream.Read(id.data(), idLength) != idLength) return false;
    // Padding: no frame ID starts with a zero byte.
    if (id[0] == 0) return false;
    // A frame with a malformed ID (old writers left three-letter IDs with a
    // space or a zero byte) is stepped over when its size keeps it inside
    // the tag; the frames behind it are as good as any.
    wellFormed = id3v2::IsValidFrameID(id, version);
    index = AddFrame(id);
    if (LoadFrameData(stream, index)) {
      if (!wellFormed) NameOldWritersFrame(index);
      return true;
    }
  } catch (...) {
  }
  // Garbage whose size leaves the tag only ends the frames; it is no damage.
  if (!wellFormed) tag.FError = errorBefore;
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
  // A malformed ID: the bytes behind the header are kept as they are, its
  // flags are not interpreted.
  const bool asRead = !id3v2::IsValidFrameID(frame->ID, version);
  try {
    // Frames of the tag's own list end with the tag, embedded ones with
    // their chapter's content.
    const int64_t limit = this == &tag ? std::min<int64_t>(tag.FPosition + static_cast<int64_t>(tag.Size), stream.Size())
                                       : stream.Size();
    uint32_t size = 0;
    if (version == 2) {
      uint8_t b[3];
      stream.ReadBuffer(b, 3);
      size = ReadBE(b, 3);
    } else {
      uint8_t b[6];
      stream.ReadBuffer(b, 6);
      size = version == 3 ? ReadBE(b, 4) : Version4FrameSize(stream, b, limit);
      frame->Flags = static_cast<uint16_t>((b[4] << 8) | b[5]);
    }
    frame->LoadedVersion = static_cast<uint8_t>(version);
    frame->ContentVersion = static_cast<uint8_t>(version);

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
    if (asRead) {
      // Flags and extra bytes stay uninterpreted, part of the content.
    } else if (version == 2) {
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
    frame->DropDeferred();
    // A large picture of the tag's own list, stored plain and read straight
    // from the file, stays there but for its first bytes.
    const bool defer = !skipPicture && !asRead && this == &tag && tag.FDeferStream == &stream && version >= 3 &&
                       frame->IDIs("APIC") && !frame->Unsynchronised && !frame->Compressed && !frame->Encrypted &&
                       size > kDeferPictureAbove;
    if (skipPicture) {
      stream.Seek(size, TSeekOrigin::soCurrent);
    } else if (defer) {
      const int64_t offset = stream.Position();
      frame->Stream.SetSize(kDeferPictureAbove);
      stream.ReadBuffer(frame->Stream.Memory(), kDeferPictureAbove);
      frame->Stream.SetPosition(0);
      frame->DeferredSource = tag.FDeferSource;
      frame->DeferredOffset = offset;
      frame->DeferredLength = size;
      if (id3v2::PictureFieldsEndIn(frame->Stream.Bytes())) {
        stream.Seek(size - kDeferPictureAbove, TSeekOrigin::soCurrent);
      } else {
        // Fields longer than the first bytes: read whole, as any frame.
        frame->DropDeferred();
        frame->Stream.SetSize(size);
        stream.ReadBuffer(frame->Stream.Memory() + kDeferPictureAbove, size - kDeferPictureAbove);
        frame->Stream.SetPosition(0);
      }
    } else {
      // Straight into the frame's memory (the size was checked against the
      // stream above): a picture frame is copied once, not through a block.
      frame->Stream.SetSize(size);
      stream.ReadBuffer(frame->Stream.Memory(), size);
      frame->Stream.SetPosition(0);
    }
    if (asRead) return true;

    // Compressed contents are shown and edited as what they hold, and saved
    // plain. An encrypted one cannot be read, and one that does not inflate
    // (damaged, or over the limits) stays as stored.
    if (frame->Compressed && !frame->Encrypted && !skipPicture && tag.FInflatedBytes < kMaxInflatedPerTag) {
      std::vector<uint8_t> plain;
      std::span<const uint8_t> stored = frame->Stream.Bytes();
      if (frame->Unsynchronised) {  // version 4: unsynchronised after compression
        plain = id3v2::RemoveUnsynchronisation(stored);
        stored = plain;
      }
      const uint64_t cap = std::min(kMaxDecompressedSize, kMaxInflatedPerTag - tag.FInflatedBytes);
      if (auto inflated = Inflate(stored, frame->DataLengthIndicatorValue, cap)) {
        tag.FInflatedBytes += inflated->size();
        frame->Stream.Assign(std::move(*inflated));
        frame->Compressed = false;
        frame->DataLengthIndicator = false;
        frame->DataLengthIndicatorValue = 0;
        if (frame->Unsynchronised) {
          frame->Unsynchronised = false;
          frame->FWasUnsynchronised = true;
        }
        frame->Size = static_cast<uint32_t>(frame->Stream.Size());
      }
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

// Old writers (early iTunes among them) stored version 2.2 frames in 2.3 and
// 2.4 tags under their three-letter ID padded with a zero byte or a space
// ("TCP\0" for the compilation flag); other readers take them by their full
// name. Such a frame without flags has the layout of its full name's frame
// and gets that name, so it survives an upgrade of the tag. A picture's
// version 2.2 layout differs from APIC's, so "PIC" keeps its odd name.
void TID3v2Frames::NameOldWritersFrame(int frameIndex) {
  TID3v2Frame* frame = Frame(frameIndex);
  if (!frame || RootTag().MajorVersion < 3 || frame->Flags != 0) return;
  if (frame->ID[3] != 0 && frame->ID[3] != ' ') return;
  for (const auto& entry : kV2ToV3) {
    if (std::memcmp(frame->ID.data(), entry.From, 3) != 0 || std::strcmp(entry.From, "PIC") == 0) continue;
    frame->ID = MakeFrameID(entry.To);
    return;
  }
}

bool TID3v2Frames::Convertv2Tov3(int frameIndex) {
  TID3v2Frame* frame = Frame(frameIndex);
  if (!frame) return false;
  for (const auto& entry : kV2ToV3) {
    if (std::memcmp(frame->ID.data(), entry.From, 3) != 0) continue;
    const bool wasPicture = frame->IDIs("PIC");
    frame->ID = MakeFrameID(entry.To);
    FramesChanged();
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
  LoadedVersion = 0;
  ContentVersion = 0;
  Stream.Clear();
  DropDeferred();
}

uint64_t TID3v2Frame::ContentSize() const {
  return Deferred() ? static_cast<uint64_t>(DeferredLength) : static_cast<uint64_t>(Stream.Bytes().size());
}

void TID3v2Frame::DropDeferred() {
  DeferredSource.reset();
  DeferredOffset = -1;
  DeferredLength = 0;
}

bool TID3v2Frame::LoadDeferred() {
  if (!Deferred()) return true;
  try {
    if (!DeferredSource || platform::GetFileIdentity(DeferredSource->Path) != DeferredSource->Identity) return false;
    TFileStream file(DeferredSource->Path, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyNone);
    if (platform::GetFileIdentity(DeferredSource->Path) != DeferredSource->Identity) return false;
    if (DeferredOffset + DeferredLength > file.Size()) return false;
    std::vector<uint8_t> content(static_cast<size_t>(DeferredLength));
    file.SetPosition(DeferredOffset);
    file.ReadBuffer(content.data(), DeferredLength);
    // The first bytes must still be the ones read at load.
    if (std::memcmp(content.data(), Stream.Memory(), static_cast<size_t>(Stream.Size())) != 0) return false;
    Stream.Assign(std::move(content));
    Stream.SetPosition(0);
    DropDeferred();
    return true;
  } catch (...) {
    return false;
  }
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
  LoadedVersion = source.LoadedVersion;
  ContentVersion = source.ContentVersion;
  Stream.Assign(source.Stream.Bytes());
  DeferredSource = source.DeferredSource;
  DeferredOffset = source.DeferredOffset;
  DeferredLength = source.DeferredLength;
  if (Parent) Parent->FramesChanged();  // the ID may have changed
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
    if (!LoadDeferred()) return false;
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
    if (!LoadDeferred()) return false;
    auto out = Inflate(Stream.Bytes(), DataLengthIndicator ? DataLengthIndicatorValue : 0, kMaxDecompressedSize);
    if (!out) return false;
    Stream.Assign(std::move(*out));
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
    if (!LoadDeferred()) return false;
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
    if (!LoadDeferred()) return false;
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
