#include "tags/wav_tag.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include "platform/file_stream.h"
#include "platform/file_save.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tags/buffered_stream.h"
#include "tags/byte_order.h"
#include "tags/leading_id3v2.h"

namespace {

using Id = std::array<char, 4>;

constexpr int64_t kMaxRiff32 = 0xFFFFFFFFLL;
// LIST chunks inside LIST chunks are entered; deeper nesting than this is not
// a real file.
constexpr int kMaxListDepth = 8;

bool IsId(const Id& id, const char* text) { return std::memcmp(id.data(), text, 4) == 0; }

using byteorder::GetLE16;
using byteorder::GetLE32;
using byteorder::GetLE64;
using byteorder::PutLE16;
using byteorder::PutLE32;
using byteorder::PutLE64;

void WriteId(TStream& s, const char* id) { s.WriteBuffer(id, 4); }
void WriteU32(TStream& s, uint32_t v) {
  uint8_t b[4];
  PutLE32(b, v);
  s.WriteBuffer(b, 4);
}

// The "ds64" chunk of an RF64 file: the 64-bit sizes and the table of other
// chunks whose 32-bit size field is 0xFFFFFFFF.
struct TDs64 {
  bool Present = false;
  int64_t Offset = 0;  // of the chunk header
  uint32_t ChunkSize = 0;
  uint64_t RiffSize = 0;
  uint64_t DataSize = 0;
  uint64_t SampleCount = 0;
  std::vector<std::pair<Id, uint64_t>> Table;
};

struct TChunk {
  Id ID{};
  int64_t Offset = 0;  // of the header
  int64_t Size = 0;    // body size as declared (64-bit for RF64 data)
  int64_t Body() const { return Offset + 8; }
  int64_t End() const { return Offset + 8 + Size; }  // without the pad byte
  int64_t Next() const { return End() + (Size & 1); }
};

// Reads a ds64 chunk at offset; false when there is none or it is too short.
bool ReadDs64(TStream& s, int64_t offset, int64_t fileSize, TDs64& ds64) {
  if (offset + 8 + 28 > fileSize) return false;
  uint8_t h[36];
  s.SetPosition(offset);
  s.ReadBuffer(h, 36);
  if (std::memcmp(h, "ds64", 4) != 0) return false;
  ds64.ChunkSize = GetLE32(h + 4);
  if (ds64.ChunkSize < 28 || offset + 8 + static_cast<int64_t>(ds64.ChunkSize) > fileSize) return false;
  ds64.Present = true;
  ds64.Offset = offset;
  ds64.RiffSize = GetLE64(h + 8);
  ds64.DataSize = GetLE64(h + 16);
  ds64.SampleCount = GetLE64(h + 24);
  const uint32_t tableLength = GetLE32(h + 32);
  const uint32_t fits = (ds64.ChunkSize - 28) / 12;
  for (uint32_t i = 0; i < std::min(tableLength, fits); ++i) {
    uint8_t e[12];
    s.ReadBuffer(e, 12);
    Id id;
    std::memcpy(id.data(), e, 4);
    ds64.Table.emplace_back(id, GetLE64(e + 4));
  }
  return true;
}

// Walks the chunks in [start, end): identifier, size, size + 1 when odd,
// until fewer than 8 bytes remain. A chunk whose body reaches beyond fileSize
// sets damaged and ends the walk (it is still listed). In RF64 a size of
// 0xFFFFFFFF is looked up in the ds64 chunk.
std::vector<TChunk> WalkChunks(TStream& s, int64_t start, int64_t end, int64_t fileSize, const TDs64* ds64,
                               bool& damaged) {
  std::vector<TChunk> chunks;
  damaged = false;
  end = std::min(end, fileSize);
  int64_t pos = start;
  while (pos >= 0 && end - pos >= 8) {
    uint8_t h[8];
    s.SetPosition(pos);
    s.ReadBuffer(h, 8);
    TChunk c;
    std::memcpy(c.ID.data(), h, 4);
    c.Offset = pos;
    const uint32_t size32 = GetLE32(h + 4);
    uint64_t size = size32;
    if (ds64 && ds64->Present && size32 == 0xFFFFFFFFu) {
      if (IsId(c.ID, "data")) {
        size = ds64->DataSize;
      } else {
        for (const auto& [id, value] : ds64->Table)
          if (id == c.ID) {
            size = value;
            break;
          }
      }
    }
    if (size > static_cast<uint64_t>(fileSize)) {
      c.Size = fileSize;  // anything past the file: the check below fires
    } else {
      c.Size = static_cast<int64_t>(size);
    }
    chunks.push_back(c);
    if (size > static_cast<uint64_t>(fileSize - c.Body())) {
      damaged = true;
      break;
    }
    pos = c.Next();
  }
  return chunks;
}

// Where the chunks of a RIFF that starts at `start` end. Writers that stream
// leave the size open (0, -1 in a RIFF file, or too small for a single
// chunk): then, as for a size beyond the file, the file's end bounds the
// walk. Loading and saving use the same end, so that a save keeps every chunk
// the load saw inside the RIFF.
int64_t RiffEnd(int64_t start, bool riff, uint32_t size32, uint64_t riffSize, int64_t fileSize) {
  if (riffSize < 12 || (riff && size32 == 0xFFFFFFFFu) || riffSize > static_cast<uint64_t>(fileSize - start - 8))
    return fileSize;
  return start + 8 + static_cast<int64_t>(riffSize);
}

// True when everything from pos to the end of the file is whole chunks with
// identifiers of printable characters (the last one's pad byte may be
// missing).
bool OnlyChunksFollow(TStream& s, int64_t pos, int64_t fileSize) {
  int64_t count = 0;
  while (fileSize - pos >= 8) {
    uint8_t h[8];
    s.SetPosition(pos);
    s.ReadBuffer(h, 8);
    for (int i = 0; i < 4; ++i)
      if (h[i] < 0x20 || h[i] > 0x7E) return false;
    const int64_t size = GetLE32(h + 4);
    if (size > fileSize - pos - 8) return false;
    pos += 8 + size + (size & 1);
    ++count;
  }
  return count > 0 && (pos == fileSize || pos == fileSize + 1);
}

// The chunks of the RIFF from `first` to `end` (see WalkChunks). Old editors
// (Cool Edit among them) wrote the RIFF size before they appended a LIST/INFO
// chunk behind the audio and never updated it: chunks that follow the
// declared end, whole up to the end of the file, belong to the file and are
// walked too. Anything else after the declared end is not ours and stays
// outside.
std::vector<TChunk> WalkRiff(TStream& s, int64_t first, int64_t end, int64_t fileSize, const TDs64* ds64,
                             bool& damaged) {
  std::vector<TChunk> chunks = WalkChunks(s, first, end, fileSize, ds64, damaged);
  const int64_t stop = chunks.empty() ? first : chunks.back().Next();
  if (!damaged && end < fileSize && stop < fileSize && OnlyChunksFollow(s, stop, fileSize)) {
    const std::vector<TChunk> more = WalkChunks(s, stop, fileSize, fileSize, ds64, damaged);
    chunks.insert(chunks.end(), more.begin(), more.end());
  }
  return chunks;
}

std::vector<uint8_t> ReadBytes(TStream& s, int64_t offset, int64_t count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(count, 0)));
  if (!bytes.empty()) {
    s.SetPosition(offset);
    s.ReadBuffer(bytes.data(), count);
  }
  return bytes;
}

// Fixed-width text fields of bext and cart.
std::u16string ReadField(const uint8_t* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  return wavtext::Decode(std::span<const uint8_t>(field, n));
}

// Drops the last character (a surrogate pair as one).
void DropLastChar(std::u16string& text) {
  if (text.empty()) return;
  text.pop_back();
  if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
}

void WriteField(uint8_t* field, size_t width, std::u16string_view value) {
  std::u16string text(value);
  std::vector<uint8_t> bytes = wavtext::Encode(text);
  while (bytes.size() > width) {
    DropLastChar(text);
    bytes = wavtext::Encode(text);
  }
  std::memset(field, 0, width);
  std::memcpy(field, bytes.data(), bytes.size());
}

std::u16string VariableText(const std::vector<uint8_t>& bytes) {
  const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return wavtext::Decode(std::span<const uint8_t>(bytes.data(), static_cast<size_t>(zero - bytes.begin())));
}

bool AnyNonZero(std::span<const uint8_t> bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
}

// Size of a variable part once written: a final zero byte added when missing.
// None is written at all (the chunk is just the fixed part, as ffmpeg writes
// bext) when the part is empty.
int64_t WithTerminator(const std::vector<uint8_t>& bytes) {
  return static_cast<int64_t>(bytes.size()) + (!bytes.empty() && bytes.back() != 0 ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Text

namespace wavtext {

std::vector<uint8_t> Encode(std::u16string_view text) {
  std::vector<uint8_t> ansi = platform::U16ToAnsi(text);
  if (platform::AnsiToU16(ansi) == text) return ansi;
  return platform::U16ToUtf8(text);
}

std::vector<uint8_t> EncodeInfo(std::u16string_view text) { return platform::U16ToUtf8(text); }

std::u16string Decode(std::span<const uint8_t> bytes) {
  // Valid UTF-8 survives the round trip unchanged; anything else was
  // written in the ANSI code page.
  std::u16string utf8 = platform::Utf8ToU16(bytes);
  const std::vector<uint8_t> back = platform::U16ToUtf8(utf8);
  if (!utf8.empty() && std::equal(back.begin(), back.end(), bytes.begin(), bytes.end())) return utf8;
  return platform::AnsiToU16(bytes);
}

}  // namespace wavtext

std::u16string WaveCodecName(uint16_t formatTag) {
  switch (formatTag) {
    case 1: return u"Windows PCM";
    case 2: return u"Microsoft ADPCM";
    case 3: return u"PCM Float or IEEE Float";
    case 6: return u"A-LAW";
    case 7: return u"MU-LAW";
    case 17: return u"DVI/IMA ADPCM";
    case 85: return u"MPEG Layer III";
    case 0xFFFE: return u"EXTENSIBLE";
    default: return u"Unknown";
  }
}

// ---------------------------------------------------------------------------
// INFO entries

TWAVTagFrame::TWAVTagFrame(TWAVTag* parent) : Parent(parent) {}

int TWAVTagFrame::Index() const {
  if (!Parent) return -1;
  for (int i = 0; i < Parent->Count(); ++i)
    if (Parent->Frame(i) == this) return i;
  return -1;
}

// Up to the first zero byte: the terminator, the pad byte and the missing
// terminator of other writers all read the same.
std::u16string TWAVTagFrame::GetAsText() {
  if (Format != ffText) return {};
  const std::vector<uint8_t>& bytes = Stream.Data();
  const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return wavtext::Decode(std::span<const uint8_t>(bytes.data(), static_cast<size_t>(zero - bytes.begin())));
}

bool TWAVTagFrame::SetAsText(std::u16string_view text) {
  Format = ffText;
  if (text.empty()) {
    Stream.Clear();
    return true;
  }
  std::vector<uint8_t> bytes = wavtext::EncodeInfo(text);
  bytes.push_back(0);
  Stream.Assign(std::move(bytes));
  return true;
}

bool TWAVTagFrame::GetAsList(std::vector<std::u16string>& list) {
  const std::u16string text = GetAsText();
  bool found = false;
  size_t pos = 0;
  std::vector<std::u16string> lines;
  while (pos <= text.size()) {
    const size_t crlf = text.find(u"\r\n", pos);
    if (crlf == std::u16string::npos) {
      if (pos < text.size()) lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, crlf - pos));
    pos = crlf + 2;
  }
  for (size_t i = 0; i + 1 < lines.size(); i += 2) {
    list.push_back(lines[i] + u"=" + lines[i + 1]);
    found = true;
  }
  return found;
}

bool TWAVTagFrame::SetAsList(const std::vector<std::u16string>& list) {
  std::vector<uint8_t> bytes;
  for (const std::u16string& line : list) {
    const size_t eq = line.find(u'=');
    const std::u16string_view name = std::u16string_view(line).substr(0, eq);
    const std::u16string_view value =
        eq == std::u16string::npos ? std::u16string_view() : std::u16string_view(line).substr(eq + 1);
    for (const auto part : {name, value}) {
      const std::vector<uint8_t> encoded = wavtext::EncodeInfo(part);
      bytes.insert(bytes.end(), encoded.begin(), encoded.end());
      bytes.push_back('\r');
      bytes.push_back('\n');
    }
  }
  bytes.push_back(0);
  Stream.Assign(std::move(bytes));
  Format = ffText;
  return true;
}

void TWAVTagFrame::Clear() {
  Stream.Clear();
  Format = ffUnknown;
}

bool TWAVTagFrame::Assign(const TWAVTagFrame* source) {
  if (!source) return false;
  Name = source->Name;
  Format = source->Format;
  Stream.Assign(source->Stream.Bytes());
  AlreadyParsed = source->AlreadyParsed;
  return true;
}

// ---------------------------------------------------------------------------
// bext

namespace {
namespace bext {
constexpr size_t Description = 0, DescriptionW = 256;
constexpr size_t Originator = 256, OriginatorW = 32;
constexpr size_t OriginatorReference = 288, OriginatorReferenceW = 32;
constexpr size_t OriginationDate = 320, OriginationDateW = 10;
constexpr size_t OriginationTime = 330, OriginationTimeW = 8;
constexpr size_t TimeReference = 338;
constexpr size_t Version = 346;
constexpr size_t UMID = 348, UMIDW = 64;
}  // namespace bext
}  // namespace

std::u16string TBEXT::Description() const { return ReadField(&BEXTChunk[bext::Description], bext::DescriptionW); }
void TBEXT::SetDescription(std::u16string_view v) { WriteField(&BEXTChunk[bext::Description], bext::DescriptionW, v); }
std::u16string TBEXT::Originator() const { return ReadField(&BEXTChunk[bext::Originator], bext::OriginatorW); }
void TBEXT::SetOriginator(std::u16string_view v) { WriteField(&BEXTChunk[bext::Originator], bext::OriginatorW, v); }
std::u16string TBEXT::OriginatorReference() const {
  return ReadField(&BEXTChunk[bext::OriginatorReference], bext::OriginatorReferenceW);
}
void TBEXT::SetOriginatorReference(std::u16string_view v) {
  WriteField(&BEXTChunk[bext::OriginatorReference], bext::OriginatorReferenceW, v);
}
std::u16string TBEXT::OriginationDate() const {
  return ReadField(&BEXTChunk[bext::OriginationDate], bext::OriginationDateW);
}
void TBEXT::SetOriginationDate(std::u16string_view v) {
  WriteField(&BEXTChunk[bext::OriginationDate], bext::OriginationDateW, v);
}
std::u16string TBEXT::OriginationTime() const {
  return ReadField(&BEXTChunk[bext::OriginationTime], bext::OriginationTimeW);
}
void TBEXT::SetOriginationTime(std::u16string_view v) {
  WriteField(&BEXTChunk[bext::OriginationTime], bext::OriginationTimeW, v);
}
uint64_t TBEXT::TimeReference() const { return GetLE64(&BEXTChunk[bext::TimeReference]); }
void TBEXT::SetTimeReference(uint64_t v) { PutLE64(&BEXTChunk[bext::TimeReference], v); }
uint16_t TBEXT::Version() const { return GetLE16(&BEXTChunk[bext::Version]); }
void TBEXT::SetVersion(uint16_t v) { PutLE16(&BEXTChunk[bext::Version], v); }

std::u16string TBEXT::UMID() const {
  if (Version() == 0) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::u16string text;
  for (size_t i = 0; i < bext::UMIDW; ++i) {
    if (i) text += u' ';
    const uint8_t b = BEXTChunk[bext::UMID + i];
    text += static_cast<char16_t>(kHex[b >> 4]);
    text += static_cast<char16_t>(kHex[b & 0xF]);
  }
  return text;
}

void TBEXT::SetUMID(std::u16string_view v) {
  std::memset(&BEXTChunk[bext::UMID], 0, bext::UMIDW);
  size_t index = 0;
  size_t pos = 0;
  while (pos < v.size() && index < bext::UMIDW) {
    while (pos < v.size() && v[pos] == u' ') ++pos;
    size_t end = pos;
    while (end < v.size() && v[end] != u' ') ++end;
    if (end == pos) break;
    unsigned value = 0;
    for (size_t i = pos; i < end; ++i) {
      const char16_t c = v[i];
      const int d = c >= u'0' && c <= u'9' ? c - u'0'
                    : c >= u'a' && c <= u'f' ? c - u'a' + 10
                    : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                             : 0;
      value = (value << 4 | static_cast<unsigned>(d)) & 0xFF;
    }
    BEXTChunk[bext::UMID + index++] = static_cast<uint8_t>(value);
    pos = end;
  }
}

std::u16string TBEXT::CodingHistory() const { return VariableText(CodingHistoryBytes); }
void TBEXT::SetCodingHistory(std::u16string_view v) {
  CodingHistoryBytes = v.empty() ? std::vector<uint8_t>() : wavtext::Encode(v);
}

void TBEXT::Clear() {
  BEXTChunk.fill(0);
  CodingHistoryBytes.clear();
  Loaded = false;
}

void TBEXT::Assign(const TBEXT& source) {
  BEXTChunk = source.BEXTChunk;
  CodingHistoryBytes = source.CodingHistoryBytes;
  Loaded = source.Loaded;
}

// ---------------------------------------------------------------------------
// cart

namespace {
namespace cart {
constexpr size_t Version = 0, VersionW = 4;
constexpr size_t Title = 4, Artist = 68, CutID = 132, ClientID = 196, Category = 260, Classification = 324,
                 OutCue = 388, TextW = 64;
constexpr size_t StartDate = 452, StartTime = 462, EndDate = 470, EndTime = 480, DateW = 10, TimeW = 8;
constexpr size_t ProducerAppID = 488, ProducerAppVersion = 552, UserDef = 616;
constexpr size_t LevelReference = 680;
constexpr size_t PostTimer = 684, TimerCount = 8;
constexpr size_t URL = 1024, URLW = 1024;
}  // namespace cart
}  // namespace

#define VELLORO_CART_TEXT(Name, Offset, Width)                                                          \
  std::u16string TCART::Name() const { return ReadField(&CARTChunk[Offset], Width); }                  \
  void TCART::Set##Name(std::u16string_view v) { WriteField(&CARTChunk[Offset], Width, v); }

VELLORO_CART_TEXT(Version, cart::Version, cart::VersionW)
VELLORO_CART_TEXT(Title, cart::Title, cart::TextW)
VELLORO_CART_TEXT(Artist, cart::Artist, cart::TextW)
VELLORO_CART_TEXT(CutID, cart::CutID, cart::TextW)
VELLORO_CART_TEXT(ClientID, cart::ClientID, cart::TextW)
VELLORO_CART_TEXT(Category, cart::Category, cart::TextW)
VELLORO_CART_TEXT(Classification, cart::Classification, cart::TextW)
VELLORO_CART_TEXT(OutCue, cart::OutCue, cart::TextW)
VELLORO_CART_TEXT(StartDate, cart::StartDate, cart::DateW)
VELLORO_CART_TEXT(StartTime, cart::StartTime, cart::TimeW)
VELLORO_CART_TEXT(EndDate, cart::EndDate, cart::DateW)
VELLORO_CART_TEXT(EndTime, cart::EndTime, cart::TimeW)
VELLORO_CART_TEXT(ProducerAppID, cart::ProducerAppID, cart::TextW)
VELLORO_CART_TEXT(ProducerAppVersion, cart::ProducerAppVersion, cart::TextW)
VELLORO_CART_TEXT(UserDef, cart::UserDef, cart::TextW)
VELLORO_CART_TEXT(URL, cart::URL, cart::URLW)
#undef VELLORO_CART_TEXT

int32_t TCART::LevelReference() const { return static_cast<int32_t>(GetLE32(&CARTChunk[cart::LevelReference])); }
void TCART::SetLevelReference(int32_t v) { PutLE32(&CARTChunk[cart::LevelReference], static_cast<uint32_t>(v)); }
std::u16string TCART::TagText() const { return VariableText(TagTextBytes); }
void TCART::SetTagText(std::u16string_view v) { TagTextBytes = v.empty() ? std::vector<uint8_t>() : wavtext::Encode(v); }

bool TCART::GetPostTimer(int index, TCART_TIMER& timer) const {
  if (index < 0 || index >= static_cast<int>(cart::TimerCount)) return false;
  const uint8_t* p = &CARTChunk[cart::PostTimer + static_cast<size_t>(index) * 8];
  timer.Usage = ReadField(p, 4);
  timer.Value = GetLE32(p + 4);
  return true;
}

bool TCART::SetPostTimer(int index, const TCART_TIMER& timer) {
  if (index < 0 || index >= static_cast<int>(cart::TimerCount)) return false;
  uint8_t* p = &CARTChunk[cart::PostTimer + static_cast<size_t>(index) * 8];
  WriteField(p, 4, timer.Usage);
  PutLE32(p + 4, timer.Value);
  return true;
}

bool TCART::ClearPostTimer(int index) {
  if (index < 0 || index >= static_cast<int>(cart::TimerCount)) return false;
  std::memset(&CARTChunk[cart::PostTimer + static_cast<size_t>(index) * 8], 0, 8);
  return true;
}

void TCART::Clear() {
  CARTChunk.fill(0);
  TagTextBytes.clear();
  Loaded = false;
}

void TCART::Assign(const TCART& source) {
  CARTChunk = source.CARTChunk;
  TagTextBytes = source.TagTextBytes;
  Loaded = source.Loaded;
}

// ---------------------------------------------------------------------------
// The tag

TWAVTag::TWAVTag()
    : BEXT(std::make_unique<TBEXT>()), CART(std::make_unique<TCART>()), EVNT(std::make_unique<TEVNT>()) {}
TWAVTag::~TWAVTag() = default;

std::u16string TWAVTag::Codec() const { return WaveCodecName(Attributes.FormatTag); }

void TWAVTag::Clear() {
  Frames.clear();
  FileName.clear();
  Loaded = false;
  Size = 0;
  BEXT->Clear();
  CART->Clear();
  EVNT->Clear();
  Attributes = TWaveFmt{};
  PlayTime = 0;
  SampleCount = 0;
  BitRate = 0;
  SampleDataStartPosition = 0;
  SampleDataSize = 0;
  FFileSize = 0;
  FixedOnSave = fwrFalse;
  FTagChunkOrder = kDefaultTagChunkOrder;
}

int TWAVTag::LoadFromFile(const std::string& fileName) {
  Clear();
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(fileName, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyWrite);
  } catch (...) {
    return wavresult::FileOpenError;
  }
  // Chunk headers and INFO entries are small reads close together: a buffer
  // takes the usual header part of a file (everything in front of the
  // audio) in one read.
  int result;
  {
    TBufferedStream buffered(*file, 8192);
    result = LoadFromStream(buffered);
  }
  if (result == wavresult::Success || result == 8) FileName = fileName;
  return result;
}

namespace {

struct TFound {
  // Top-level LIST/INFO chunks in file order; the first one inside another
  // LIST counts only when there is none at the top level (a save replaces the
  // top-level lists, not the contents of other lists).
  std::vector<TChunk> Infos;
  std::optional<TChunk> NestedInfo;
  // bext and cart: the first at the top level, else the first nested one.
  std::optional<TChunk> Bext, Cart, NestedBext, NestedCart;
  std::optional<TChunk> Evnt;
};

// The LIST/INFO, bext, cart and EVNT chunks; LIST chunks of other types are
// entered and walked like the top level.
void FindTagChunks(TStream& s, const std::vector<TChunk>& chunks, int64_t fileSize, const TDs64* ds64, TFound& found,
                   int depth) {
  for (const TChunk& c : chunks) {
    const int64_t end = std::min(c.End(), fileSize);
    if (IsId(c.ID, "LIST") && end - c.Body() >= 4) {
      Id type;
      s.SetPosition(c.Body());
      s.ReadBuffer(type.data(), 4);
      if (IsId(type, "INFO")) {
        if (depth == 0) {
          found.Infos.push_back(c);
        } else if (!found.NestedInfo) {
          found.NestedInfo = c;
        }
      } else if (depth < kMaxListDepth) {
        bool damaged = false;
        const auto inner = WalkChunks(s, c.Body() + 4, end, end, ds64, damaged);
        FindTagChunks(s, inner, fileSize, ds64, found, depth + 1);
      }
    } else if (IsId(c.ID, "bext")) {
      auto& slot = depth == 0 ? found.Bext : found.NestedBext;
      if (!slot) slot = c;
    } else if (IsId(c.ID, "cart")) {
      auto& slot = depth == 0 ? found.Cart : found.NestedCart;
      if (!slot) slot = c;
    } else if (IsId(c.ID, "EVNT")) {
      if (!found.Evnt) found.Evnt = c;
    }
  }
}

}  // namespace

int TWAVTag::LoadFromStream(TStream& tagStream) {
  const int64_t oldPosition = tagStream.Position();
  Clear();
  int result = wavresult::GenericError;
  try {
    TStream& s = tagStream;
    const int64_t fileSize = s.Size();
    FFileSize = fileSize;
    const int64_t prefix = LeadingID3v2Size(s);
    if (fileSize - prefix < 12) {
      tagStream.SetPosition(oldPosition);
      return wavresult::NotWave;
    }
    uint8_t header[12];
    s.SetPosition(prefix);
    s.ReadBuffer(header, 12);
    const bool riff = std::memcmp(header, "RIFF", 4) == 0;
    const bool rf64 = std::memcmp(header, "RF64", 4) == 0;
    if ((!riff && !rf64) || std::memcmp(header + 8, "WAVE", 4) != 0) {
      tagStream.SetPosition(oldPosition);
      return wavresult::NotWave;
    }

    TDs64 ds64;
    int64_t first = prefix + 12;
    const uint32_t size32 = GetLE32(header + 4);
    uint64_t riffSize = size32;
    if (rf64 && ReadDs64(s, first, fileSize, ds64)) {
      first = ds64.Offset + 8 + ds64.ChunkSize + (ds64.ChunkSize & 1);
      if (size32 == 0xFFFFFFFFu) riffSize = ds64.RiffSize;
    }
    const int64_t end = RiffEnd(prefix, riff, size32, riffSize, fileSize);
    bool damaged = false;
    const std::vector<TChunk> chunks = WalkRiff(s, first, end, fileSize, ds64.Present ? &ds64 : nullptr, damaged);

    TFound found;
    FindTagChunks(s, chunks, fileSize, ds64.Present ? &ds64 : nullptr, found, 0);

    // Every INFO list is read, in file order: some writers append a second
    // list instead of changing the first. The first entry of a name is the
    // one shown and edited; a save writes all of them into one list in the
    // same order. An entry of a later list that only repeats the previous
    // entry of its name byte for byte adds nothing (a writer that appended
    // the same list again) and is left out.
    if (found.Infos.empty() && found.NestedInfo) found.Infos.push_back(*found.NestedInfo);
    if (!found.Bext) found.Bext = found.NestedBext;
    if (!found.Cart) found.Cart = found.NestedCart;
    {
      // A save keeps the order of the three: a value found in more than one
      // of them (ffmpeg takes the comment from ICMT and from the bext
      // description) would otherwise read differently in readers where the
      // last one wins.
      constexpr int64_t kAbsent = std::numeric_limits<int64_t>::max();
      const auto offsetOf = [&](TTagChunkKind kind) {
        switch (kind) {
          case TTagChunkKind::Info: return found.Infos.empty() ? kAbsent : found.Infos.front().Offset;
          case TTagChunkKind::Bext: return found.Bext ? found.Bext->Offset : kAbsent;
          case TTagChunkKind::Cart: return found.Cart ? found.Cart->Offset : kAbsent;
        }
        return kAbsent;
      };
      std::stable_sort(FTagChunkOrder.begin(), FTagChunkOrder.end(),
                       [&](TTagChunkKind a, TTagChunkKind b) { return offsetOf(a) < offsetOf(b); });
    }
    std::map<std::u16string, size_t> lastOfName;  // index in Frames
    for (size_t listIndex = 0; listIndex < found.Infos.size(); ++listIndex) {
      const TChunk& list = found.Infos[listIndex];
      const int64_t listEnd = std::min(list.End(), fileSize);
      Size += listEnd - list.Offset;
      const size_t earlier = Frames.size();
      int64_t pos = list.Body() + 4;
      while (listEnd - pos >= 8) {
        uint8_t h[8];
        s.SetPosition(pos);
        s.ReadBuffer(h, 8);
        const int64_t size = std::min<int64_t>(GetLE32(h + 4), listEnd - (pos + 8));
        auto frame = std::make_unique<TWAVTagFrame>(this);
        for (int i = 0; i < 4; ++i)
          if (h[i] != 0) frame->Name += static_cast<char16_t>(h[i]);
        frame->Format = ffText;
        frame->Stream.Assign(ReadBytes(s, pos + 8, size));
        pos += 8 + size + (size & 1);
        const auto previous = lastOfName.find(frame->Name);
        if (previous != lastOfName.end() && previous->second < earlier &&
            Frames[previous->second]->Stream.Data() == frame->Stream.Data())
          continue;
        lastOfName[frame->Name] = Frames.size();
        Frames.push_back(std::move(frame));
      }
    }

    if (found.Bext) {
      const int64_t size = std::min(found.Bext->End(), fileSize) - found.Bext->Body();
      const int64_t fixed = std::min<int64_t>(size, TBEXT::FixedSize);
      s.SetPosition(found.Bext->Body());
      s.ReadBuffer(BEXT->BEXTChunk.data(), fixed);
      BEXT->CodingHistoryBytes = ReadBytes(s, found.Bext->Body() + fixed, size - fixed);
      BEXT->Loaded = true;
    }

    if (found.Cart) {
      const int64_t size = std::min(found.Cart->End(), fileSize) - found.Cart->Body();
      const int64_t fixed = std::min<int64_t>(size, TCART::FixedSize);
      s.SetPosition(found.Cart->Body());
      s.ReadBuffer(CART->CARTChunk.data(), fixed);
      CART->TagTextBytes = ReadBytes(s, found.Cart->Body() + fixed, size - fixed);
      CART->Loaded = true;
    }

    if (found.Evnt) {
      const int64_t evEnd = std::min(found.Evnt->End(), fileSize);
      int64_t pos = found.Evnt->Body();
      while (evEnd - pos >= 24) {
        uint8_t r[24];
        s.SetPosition(pos);
        s.ReadBuffer(r, 24);
        pos += 24;
        TSPEVENT e;
        e.EventID = GetLE16(r);
        e.ParamType = GetLE16(r + 2);
        e.StreamNumber = GetLE32(r + 4);
        e.AudioStreamOffset = GetLE64(r + 8);
        e.wParam = GetLE32(r + 16);
        e.lParam = GetLE32(r + 20);
        if ((e.EventID == 3 || e.EventID == 4) && e.wParam != 0) {
          const int64_t n = std::min<int64_t>(e.wParam, evEnd - pos);
          e.wParamData = ReadBytes(s, pos, n);
          pos += n;
          pos = (pos + 3) / 4 * 4 + 2;
        }
        EVNT->SPEVENTS.push_back(std::move(e));
      }
      EVNT->Loaded = true;
    }

    // Audio format and data.
    bool haveFact = false;
    uint32_t factLength = 0;
    bool seenFmt = false;
    for (const TChunk& c : chunks) {
      const int64_t available = std::min(c.End(), fileSize) - c.Body();
      if (IsId(c.ID, "fmt ") && !seenFmt) {
        seenFmt = true;
        uint8_t f[40] = {};
        s.SetPosition(c.Body());
        s.ReadBuffer(f, std::min<int64_t>(available, 40));
        Attributes.fmtSize = static_cast<uint32_t>(c.Size);
        Attributes.FormatTag = GetLE16(f);
        Attributes.Channels = GetLE16(f + 2);
        Attributes.SamplesPerSec = GetLE32(f + 4);
        Attributes.AvgBytesPerSec = GetLE32(f + 8);
        Attributes.BlockAlign = GetLE16(f + 12);
        Attributes.BitsPerSample = GetLE16(f + 14);
        Attributes.cbSize = GetLE16(f + 16);
        Attributes.ValidBitsPerSample = GetLE16(f + 18);
        Attributes.ChannelMask = GetLE32(f + 20);
        std::memcpy(Attributes.SubFormat.data(), f + 24, 16);
      } else if (IsId(c.ID, "fact") && seenFmt && !haveFact && available >= 4) {
        uint8_t f[4];
        s.SetPosition(c.Body());
        s.ReadBuffer(f, 4);
        haveFact = true;
        factLength = GetLE32(f);
      } else if (IsId(c.ID, "data") && seenFmt) {
        SampleDataStartPosition = c.Body();
        SampleDataSize = std::max<int64_t>(available, 0);
        break;
      }
    }
    const uint16_t blockAlign = Attributes.BlockAlign;
    SampleCount = blockAlign ? SampleDataSize / blockAlign : 0;
    if (rf64 && ds64.Present && ds64.SampleCount != 0) SampleCount = static_cast<int64_t>(ds64.SampleCount);
    BitRate = static_cast<int32_t>(Attributes.AvgBytesPerSec / 125);
    // In a compressed format (ADPCM and the like) a block holds many samples:
    // the sample count is what the fact chunk (or ds64) says, and the bit rate
    // what the data takes over that time. In PCM every block is one sample.
    const uint64_t compressedSamples = rf64 && ds64.Present && ds64.SampleCount != 0 ? ds64.SampleCount : factLength;
    if (!IsUncompressedFormat(Attributes) && haveFact && compressedSamples != 0 && Attributes.SamplesPerSec) {
      SampleCount = static_cast<int64_t>(compressedSamples);
      PlayTime = static_cast<double>(SampleCount) / Attributes.SamplesPerSec;
      BitRate = static_cast<int32_t>(std::llround(static_cast<double>(SampleDataSize) * 8 / PlayTime / 1000));
    } else if (haveFact && blockAlign && factLength / blockAlign != 0 && Attributes.SamplesPerSec) {
      PlayTime = static_cast<double>(SampleCount) / Attributes.SamplesPerSec;
    } else if (Attributes.AvgBytesPerSec) {
      PlayTime = static_cast<double>(SampleDataSize) / Attributes.AvgBytesPerSec;
    }

    Loaded = true;
    result = wavresult::Success;
  } catch (...) {
    result = wavresult::GenericError;
  }
  try {
    tagStream.SetPosition(oldPosition);
  } catch (...) {
  }
  return result;
}

// ---------------------------------------------------------------------------
// Entries

TWAVTagFrame* TWAVTag::Frame(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return Frames[static_cast<size_t>(index)].get();
}

TWAVTagFrame* TWAVTag::AddFrame(std::u16string_view name) {
  auto frame = std::make_unique<TWAVTagFrame>(this);
  frame->Name = name;
  Frames.push_back(std::move(frame));
  return Frames.back().get();
}

int TWAVTag::AddTextFrame(std::u16string_view name, std::u16string_view text) {
  AddFrame(name)->SetAsText(text);
  return Count() - 1;
}

bool TWAVTag::AddBinaryFrame(std::u16string_view name, TStream& binaryStream, int64_t dataSize) {
  try {
    const int64_t n = std::min(dataSize, binaryStream.Remaining());
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(n, 0)));
    if (!bytes.empty()) binaryStream.ReadBuffer(bytes.data(), n);
    TWAVTagFrame* frame = AddFrame(name);
    frame->Stream.Assign(std::move(bytes));
    frame->Format = ffBinary;
    return true;
  } catch (...) {
    return false;
  }
}

bool TWAVTag::DeleteFrame(int frameIndex) {
  if (frameIndex < 0 || frameIndex >= Count()) return false;
  Frames.erase(Frames.begin() + frameIndex);
  return true;
}

bool TWAVTag::DeleteFrame(std::u16string_view name) { return DeleteFrameByName(name); }

void TWAVTag::DeleteAllFrames() { Frames.clear(); }

bool TWAVTag::DeleteFrameByName(std::u16string_view name) { return DeleteFrame(FrameExists(name)); }

int TWAVTag::FrameExists(std::u16string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (Frames[static_cast<size_t>(i)]->Name == name) return i;
  return -1;
}

int TWAVTag::FrameTypeCount(std::u16string_view name) const {
  return static_cast<int>(std::count_if(Frames.begin(), Frames.end(), [&](const auto& f) { return f->Name == name; }));
}

std::u16string TWAVTag::ReadFrameByNameAsText(std::u16string_view name) {
  const int index = FrameExists(name);
  if (index < 0 || Frames[static_cast<size_t>(index)]->Format != ffText) return {};
  return Frames[static_cast<size_t>(index)]->GetAsText();
}

bool TWAVTag::ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list) {
  const int index = FrameExists(name);
  if (index < 0) return false;
  return Frames[static_cast<size_t>(index)]->GetAsList(list);
}

// Later entries of the name go: the first one is what this program shows,
// but other readers take the last one, and a stale value behind the new one
// would show there (and here again once the new value is emptied).
TWAVTagFrame* TWAVTag::FirstFrameOnly(std::u16string_view name) {
  const int index = FrameExists(name);
  if (index < 0) return AddFrame(name);
  TWAVTagFrame* first = Frames[static_cast<size_t>(index)].get();
  std::erase_if(Frames, [&](const auto& f) { return f.get() != first && f->Name == name; });
  return first;
}

void TWAVTag::SetTextFrameText(std::u16string_view name, std::u16string_view text) {
  FirstFrameOnly(name)->SetAsText(text);
}

void TWAVTag::SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list) {
  FirstFrameOnly(name)->SetAsList(list);
}

void TWAVTag::RemoveEmptyFrames() {
  std::erase_if(Frames, [](const auto& f) { return f->Stream.Size() == 0; });
}

void TWAVTag::ReSetAlreadyParsedState() {
  for (auto& f : Frames) f->AlreadyParsed = false;
}

bool TWAVTag::Assign(const TWAVTag& source) {
  if (&source == this) return true;
  Frames.clear();
  for (const auto& f : source.Frames) {
    auto copy = std::make_unique<TWAVTagFrame>(this);
    copy->Assign(f.get());
    Frames.push_back(std::move(copy));
  }
  FileName = source.FileName;
  Loaded = source.Loaded;
  Size = source.Size;
  BEXT->Assign(*source.BEXT);
  CART->Assign(*source.CART);
  *EVNT = *source.EVNT;
  Attributes = source.Attributes;
  PlayTime = source.PlayTime;
  SampleCount = source.SampleCount;
  BitRate = source.BitRate;
  SampleDataStartPosition = source.SampleDataStartPosition;
  SampleDataSize = source.SampleDataSize;
  AutomaticallyFix = source.AutomaticallyFix;
  PaddingSizeToWrite = source.PaddingSizeToWrite;
  FixedOnSave = source.FixedOnSave;
  FFileSize = source.FFileSize;
  FTagChunkOrder = source.FTagChunkOrder;
  return true;
}

// ---------------------------------------------------------------------------
// Building the chunks

bool TWAVTag::HaveBEXT() const { return !BEXT->CodingHistoryBytes.empty() || AnyNonZero(BEXT->BEXTChunk); }
bool TWAVTag::HaveCART() const { return !CART->TagTextBytes.empty() || AnyNonZero(CART->CARTChunk); }

int64_t TWAVTag::CalculateBEXTSize() const {
  const int64_t size = static_cast<int64_t>(TBEXT::FixedSize) + WithTerminator(BEXT->CodingHistoryBytes);
  return (size + 1) / 2 * 2;
}

int64_t TWAVTag::CalculateCARTSize() const {
  const int64_t size = static_cast<int64_t>(TCART::FixedSize) + WithTerminator(CART->TagTextBytes);
  return (size + 1) / 2 * 2;
}

int64_t TWAVTag::CalculateTotalFramesSize() const {
  int64_t total = 0;
  for (const auto& f : Frames) {
    const int64_t n = f->Stream.Size();
    total += 8 + n + (n & 1);
  }
  return total;
}

int64_t TWAVTag::CalculateTagSize() const {
  return CalculateBEXTSize() + CalculateCARTSize() + CalculateTotalFramesSize() + 28;
}

void TWAVTag::CreateTagChunks(TStream& stream) {
  const auto writeInfo = [&] {
    if (Frames.empty()) return;
    WriteId(stream, "LIST");
    WriteU32(stream, static_cast<uint32_t>(CalculateTotalFramesSize() + 4));
    WriteId(stream, "INFO");
    for (const auto& f : Frames) {
      char name[4] = {' ', ' ', ' ', ' '};
      for (size_t i = 0; i < 4 && i < f->Name.size(); ++i) name[i] = static_cast<char>(f->Name[i]);
      stream.WriteBuffer(name, 4);
      const int64_t n = f->Stream.Size();
      WriteU32(stream, static_cast<uint32_t>(n));
      if (n) stream.WriteBuffer(f->Stream.Memory(), n);
      if (n & 1) stream.WriteByte(0);
    }
  };
  // The fixed part, the variable part with its terminator, a pad byte.
  const auto writeFixedAndText = [&](const char* id, int64_t size, const uint8_t* fixed, size_t fixedSize,
                                     const std::vector<uint8_t>& text) {
    WriteId(stream, id);
    WriteU32(stream, static_cast<uint32_t>(size));
    stream.WriteBuffer(fixed, static_cast<int64_t>(fixedSize));
    if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    int64_t written = static_cast<int64_t>(fixedSize + text.size());
    if (!text.empty() && text.back() != 0) {
      stream.WriteByte(0);
      ++written;
    }
    if (written < size) stream.WriteByte(0);
  };
  const auto writeBext = [&] {
    if (!HaveBEXT()) return;
    if (BEXT->Version() == 0) BEXT->SetVersion(1);
    writeFixedAndText("bext", CalculateBEXTSize(), BEXT->BEXTChunk.data(), TBEXT::FixedSize,
                      BEXT->CodingHistoryBytes);
  };
  const auto writeCart = [&] {
    if (!HaveCART()) return;
    if (CART->Version().empty()) CART->SetVersion(u"0101");
    writeFixedAndText("cart", CalculateCARTSize(), CART->CARTChunk.data(), TCART::FixedSize, CART->TagTextBytes);
  };
  for (const TTagChunkKind kind : FTagChunkOrder) {
    switch (kind) {
      case TTagChunkKind::Info: writeInfo(); break;
      case TTagChunkKind::Bext: writeBext(); break;
      case TTagChunkKind::Cart: writeCart(); break;
    }
  }
}

// ---------------------------------------------------------------------------
// Saving

namespace {

// Chunks that hold nothing and are there to be skipped: room that a later
// save can fill without moving the audio.
bool IsPaddingId(const Id& id) {
  return IsId(id, "JUNK") || IsId(id, "junk") || IsId(id, "PAD ") || IsId(id, "FLLR");
}

enum class TChunkRole { Tag, Padding, Other };

// A rebuild copies the audio faster when the source and the target offsets
// stand at the same place in 64 KiB blocks: the kernel then fills and writes
// back whole large page-cache folios. Measured on ext4 (Linux 6.18), 500 MB
// copied with copy_file_range and flushed: 0.72 s aligned against 0.95 s
// shifted by 6,000 bytes, most of it in the flush. The padding behind the
// tags grows by up to 64 KiB for that, for chunks of at least 1 MiB only.
constexpr int64_t kCopyAlignment = 64 * 1024;
constexpr int64_t kAlignedCopyMinimum = 1024 * 1024;

void AppendJunkHeader(std::vector<uint8_t>& bytes, int64_t bodySize) {
  const uint8_t id[4] = {'J', 'U', 'N', 'K'};
  bytes.insert(bytes.end(), id, id + 4);
  uint8_t size[4];
  PutLE32(size, static_cast<uint32_t>(bodySize));
  bytes.insert(bytes.end(), size, size + 4);
}

// Puts `head` followed by zero bytes over the `room` bytes at `at`, writing
// only the stretch from the first to the last byte that differs from what is
// there: a changed title writes about the title, and room that is already
// zero is not written again. Old tag bytes that end up inside the padding
// are zeroed, so a removed value does not linger in the file.
void WriteRegion(TStream& s, int64_t at, const std::vector<uint8_t>& head, int64_t room) {
  constexpr int64_t kBlock = 64 * 1024;
  const int64_t headSize = static_cast<int64_t>(head.size());
  std::vector<uint8_t> old(static_cast<size_t>(std::min(kBlock, room)));
  std::vector<uint8_t> wanted(old.size());
  auto fill = [&](int64_t from, int64_t n) {
    const int64_t fromHead = std::clamp<int64_t>(headSize - from, 0, n);
    if (fromHead > 0) std::memcpy(wanted.data(), head.data() + from, static_cast<size_t>(fromHead));
    std::memset(wanted.data() + fromHead, 0, static_cast<size_t>(n - fromHead));
  };
  int64_t firstDiff = -1;
  int64_t lastDiff = -1;
  for (int64_t from = 0; from < room; from += kBlock) {
    const int64_t n = std::min(kBlock, room - from);
    s.SetPosition(at + from);
    s.ReadBuffer(old.data(), n);
    fill(from, n);
    for (int64_t i = 0; i < n; ++i) {
      if (old[static_cast<size_t>(i)] == wanted[static_cast<size_t>(i)]) continue;
      if (firstDiff < 0) firstDiff = from + i;
      lastDiff = from + i;
    }
  }
  if (firstDiff < 0) return;
  s.SetPosition(at + firstDiff);
  for (int64_t from = firstDiff; from <= lastDiff; from += kBlock) {
    const int64_t n = std::min(kBlock, lastDiff + 1 - from);
    fill(from, n);
    s.WriteBuffer(wanted.data(), n);
  }
}

}  // namespace

// Reads the source, checks it and writes the new file into target: header
// (and ds64), the tag chunks, a JUNK chunk as room for the next save, the
// kept chunks in their order, the bytes after the RIFF. Nothing is written
// when the structure check fails. With inPlace, a source whose layout allows
// it is updated where it is instead (see below), and *inPlace is set.
int TWAVTag::SaveTo(TStream& source, TStream& target, bool* inPlace, bool inPlaceOnly) {
  const int64_t fileSize = source.Size();
  if (fileSize < 12) return wavresult::NotWave;
  uint8_t header[12];
  source.SetPosition(0);
  source.ReadBuffer(header, 12);
  const bool riff = std::memcmp(header, "RIFF", 4) == 0;
  const bool rf64 = std::memcmp(header, "RF64", 4) == 0;
  // A leading ID3v2 tag lands here too: the file does not start as RIFF.
  if ((!riff && !rf64) || std::memcmp(header + 8, "WAVE", 4) != 0) return wavresult::NotWave;

  const uint32_t size32 = GetLE32(header + 4);
  TDs64 ds64;
  int64_t first = 12;
  uint64_t riffSize = size32;
  if (rf64) {
    if (!ReadDs64(source, 12, fileSize, ds64)) return wavresult::DamagedStructure;
    first = 12 + 8 + ds64.ChunkSize + (ds64.ChunkSize & 1);
    if (size32 == 0xFFFFFFFFu) riffSize = ds64.RiffSize;
  }
  const int64_t riffEnd = RiffEnd(0, riff, size32, riffSize, fileSize);
  bool damaged = false;
  const std::vector<TChunk> chunks = WalkRiff(source, first, riffEnd, fileSize, rf64 ? &ds64 : nullptr, damaged);
  if (damaged) return wavresult::DamagedStructure;

  // The tag chunks are what the loader read: every LIST/INFO, the first bext
  // and the first cart (a later bext or cart was not read and stays as it
  // is).
  std::vector<TChunkRole> roles;
  roles.reserve(chunks.size());
  int64_t walkedEnd = first;
  bool complete = true;  // every chunk whole and where the one before ends
  bool seenBext = false;
  bool seenCart = false;
  int tagChunks = 0;
  for (const TChunk& c : chunks) {
    complete = complete && c.Offset == walkedEnd && c.Next() <= fileSize;
    walkedEnd = std::min(c.Next(), fileSize);
    TChunkRole role = TChunkRole::Other;
    if (IsId(c.ID, "LIST") && c.Size >= 4) {
      Id type;
      source.SetPosition(c.Body());
      source.ReadBuffer(type.data(), 4);
      if (IsId(type, "INFO")) role = TChunkRole::Tag;
    } else if (IsId(c.ID, "bext") && !seenBext) {
      seenBext = true;
      role = TChunkRole::Tag;
    } else if (IsId(c.ID, "cart") && !seenCart) {
      seenCart = true;
      role = TChunkRole::Tag;
    } else if (IsPaddingId(c.ID)) {
      role = TChunkRole::Padding;
    }
    tagChunks += role == TChunkRole::Tag;
    roles.push_back(role);
  }

  // Runs of tag and padding chunks side by side. The tag region is the run
  // that holds every tag chunk, or with no tag chunk a run of padding right
  // at the start: the new tag chunks may take its place. A rewrite leaves out
  // the tag chunks, the padding next to them and padding at the start (the
  // new tag chunks and their own padding go there); padding elsewhere stays.
  std::vector<bool> drop(chunks.size(), false);
  size_t regionBegin = 0;
  size_t regionEnd = 0;
  for (size_t i = 0; i < chunks.size();) {
    if (roles[i] == TChunkRole::Other) {
      ++i;
      continue;
    }
    size_t j = i;
    int tagsInRun = 0;
    for (; j < chunks.size() && roles[j] != TChunkRole::Other; ++j) tagsInRun += roles[j] == TChunkRole::Tag;
    if (tagsInRun > 0 || i == 0) std::fill(drop.begin() + static_cast<long>(i), drop.begin() + static_cast<long>(j), true);
    if (tagChunks > 0 ? tagsInRun == tagChunks : i == 0) {
      regionBegin = i;
      regionEnd = j;
    }
    i = j;
  }

  TMemoryStream tags;
  CreateTagChunks(tags);
  const int64_t tagSize = tags.Size();
  const int64_t ds64Size = rf64 ? 8 + ds64.ChunkSize + (ds64.ChunkSize & 1) : 0;

  // In place: the new tag chunks fill the tag region exactly, or leave at
  // least a chunk header's worth for a JUNK chunk over the rest. Nothing
  // outside the region moves, so the RIFF size (in the header or ds64) stays
  // and must already be right.
  if (inPlace != nullptr && regionEnd > regionBegin && complete && riffSize == static_cast<uint64_t>(walkedEnd - 8)) {
    const int64_t at = chunks[regionBegin].Offset;
    const int64_t room = chunks[regionEnd - 1].Next() - at;
    const int64_t spare = room - tagSize;
    if (spare == 0 || spare >= 8) {
      std::vector<uint8_t> head(tags.Data());
      if (spare >= 8) AppendJunkHeader(head, spare - 8);
      WriteRegion(source, at, head, room);
      *inPlace = true;
      return wavresult::Success;
    }
  }
  if (inPlaceOnly) return wavresult::Success;

  std::vector<const TChunk*> kept;
  int64_t keptSize = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (drop[i]) continue;
    kept.push_back(&chunks[i]);
    keptSize += 8 + chunks[i].Size + (chunks[i].Size & 1);
  }

  // Room for the next save, when there is a tag to grow; a RIFF file near
  // its 4 GiB limit gets less or none. With a large chunk to copy (the
  // audio), the room grows by what makes that chunk move by whole
  // kCopyAlignment blocks.
  int64_t junk = tagSize > 0 && PaddingSizeToWrite > 0 ? 8 + PaddingSizeToWrite / 2 * 2 : 0;
  if (junk > 0) {
    const TChunk* largest = nullptr;
    int64_t newOffset = 12 + ds64Size + tagSize + junk;
    int64_t largestNewOffset = 0;
    for (const TChunk* c : kept) {
      if (!largest || c->Size > largest->Size) {
        largest = c;
        largestNewOffset = newOffset;
      }
      newOffset += 8 + c->Size + (c->Size & 1);
    }
    if (largest && largest->Size >= kAlignedCopyMinimum) {
      const int64_t shift = largestNewOffset - largest->Offset;
      junk += ((-shift) % kCopyAlignment + kCopyAlignment) % kCopyAlignment;
    }
  }
  int64_t newRiff = 4 + ds64Size + tagSize + keptSize;
  newRiff += newRiff & 1;
  if (riff && newRiff + junk > kMaxRiff32) {
    junk = (kMaxRiff32 - newRiff) / 2 * 2;
    if (junk < 8) junk = 0;
  }
  newRiff += junk;

  // Header.
  uint8_t out[12];
  std::memcpy(out, header, 12);
  std::vector<uint8_t> ds64Bytes;
  if (riff) {
    if (newRiff > kMaxRiff32) return wavresult::RiffTooLarge;
    PutLE32(out + 4, static_cast<uint32_t>(newRiff));
  } else {
    ds64Bytes = ReadBytes(source, 12, ds64Size);
    if (size32 == 0xFFFFFFFFu || newRiff > kMaxRiff32) {
      PutLE32(out + 4, 0xFFFFFFFFu);
      PutLE64(ds64Bytes.data() + 8, static_cast<uint64_t>(newRiff));
    } else {
      PutLE32(out + 4, static_cast<uint32_t>(newRiff));
    }
  }

  target.WriteBuffer(out, 12);
  if (!ds64Bytes.empty()) target.WriteBuffer(ds64Bytes.data(), static_cast<int64_t>(ds64Bytes.size()));
  if (tagSize) target.WriteBuffer(tags.Memory(), tagSize);
  if (junk) {
    std::vector<uint8_t> padding;
    AppendJunkHeader(padding, junk - 8);
    padding.resize(static_cast<size_t>(std::min<int64_t>(junk, 64 * 1024)), 0);
    target.WriteBuffer(padding.data(), static_cast<int64_t>(padding.size()));
    std::fill(padding.begin(), padding.begin() + 8, uint8_t{0});
    for (int64_t left = junk - static_cast<int64_t>(padding.size()); left > 0;) {
      const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(padding.size()));
      target.WriteBuffer(padding.data(), n);
      left -= n;
    }
  }

  // Kept chunks: header, body and pad byte (a zero when the file ends before
  // it). The bytes up to a kCopyAlignment boundary of the source go first, so
  // that the bulk of a large chunk is copied between aligned offsets.
  for (const TChunk* c : kept) {
    source.SetPosition(c->Offset);
    const int64_t available = std::min(c->Next(), fileSize) - c->Offset;
    const int64_t head = std::min(available, (kCopyAlignment - c->Offset % kCopyAlignment) % kCopyAlignment);
    target.CopyFrom(source, head);
    target.CopyFrom(source, available - head);
    if (available < 8 + c->Size + (c->Size & 1)) target.WriteByte(0);
  }
  if (keptSize + 4 + ds64Size + tagSize + junk < newRiff) target.WriteByte(0);
  // What follows the RIFF is kept as it is.
  if (walkedEnd < fileSize) {
    source.SetPosition(walkedEnd);
    target.CopyFrom(source, fileSize - walkedEnd);
  }
  return wavresult::Success;
}

int TWAVTag::SaveToFile(const std::string& fileName) {
  static const platform::TSaveResultCodes codes{
      wavresult::Success,        wavresult::FileOpenError, wavresult::ReadOnlyFile,  wavresult::NoExclusiveAccess,
      wavresult::HardLinkedFile, wavresult::GenericError,  wavresult::TempFileError, wavresult::GenericError};
  RemoveEmptyFrames();
  try {
    // A file that does not exist yet is made as an empty WAVE with the tag.
    platform::TFileSave save(fileName);
    if (const platform::TSaveError e = save.Open(true); e != platform::TSaveError::None)
      return platform::SaveResultCode(e, codes);
    if (save.Exists()) {
      // The tag chunks written where they are, when they keep their room;
      // SaveTo checks the structure before it writes a byte.
      int result = wavresult::Success;
      bool inPlace = false;
      const platform::TSaveError e = save.UpdateInPlace([&](TFileStream& file) {
        TMemoryStream unused;
        result = SaveTo(file, unused, &inPlace, true);
        return result == wavresult::Success && inPlace;
      });
      if (result != wavresult::Success) return result;
      if (inPlace) {
        if (e == platform::TSaveError::None) FileName = fileName;
        return platform::SaveResultCode(e, codes);
      }
    } else {
      TStream& empty = save.Source();
      WriteId(empty, "RIFF");
      WriteU32(empty, 4);
      WriteId(empty, "WAVE");
    }
    int result = wavresult::Success;
    const platform::TSaveError e = save.Rewrite([&](TStream& source, TStream& target) {
      result = SaveTo(source, target);
      return result == wavresult::Success;
    });
    if (e == platform::TSaveError::Abandoned) return result;
    if (e == platform::TSaveError::None) FileName = fileName;
    return platform::SaveResultCode(e, codes);
  } catch (const EWriteError&) {
    return wavresult::TempFileError;
  } catch (...) {
    return wavresult::GenericError;
  }
}

// Sets the RIFF size to the sum of the chunks and cuts a data chunk that
// runs past the end to the bytes present, padded to the block alignment.
bool TWAVTag::Repair(TStream& stream) {
  FixedOnSave = fwrFalse;
  const int64_t fileSize = stream.Size();
  if (fileSize < 12) {
    FixedOnSave = fwrUnsupported;
    return false;
  }
  uint8_t header[12];
  stream.SetPosition(0);
  stream.ReadBuffer(header, 12);
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
    FixedOnSave = fwrUnsupported;
    return false;
  }
  uint16_t blockAlign = 1;
  int64_t pos = 12;
  int64_t end = fileSize;
  bool changed = false;
  while (end - pos >= 8) {
    uint8_t h[8];
    stream.SetPosition(pos);
    stream.ReadBuffer(h, 8);
    int64_t size = GetLE32(h + 4);
    if (std::memcmp(h, "fmt ", 4) == 0 && size >= 14 && pos + 8 + 14 <= fileSize) {
      uint8_t f[14];
      stream.ReadBuffer(f, 14);
      blockAlign = std::max<uint16_t>(GetLE16(f + 12), 1);
    }
    if (pos + 8 + size > end) {
      if (std::memcmp(h, "data", 4) != 0) {
        FixedOnSave = fwrUnsupported;
        return false;
      }
      size = end - (pos + 8);
      const int64_t padded = (size + blockAlign - 1) / blockAlign * blockAlign;
      stream.SetPosition(end);
      for (int64_t i = size; i < padded; ++i) stream.WriteByte(0);
      size = padded;
      PutLE32(h + 4, static_cast<uint32_t>(size));
      stream.SetPosition(pos + 4);
      stream.WriteBuffer(h + 4, 4);
      end = pos + 8 + size;
      changed = true;
    }
    if ((size & 1) && pos + 8 + size < end) {
      stream.SetPosition(pos + 8 + size);
      if (stream.ReadByte() != 0) {
        FixedOnSave = fwrUnsupported;
        return false;
      }
    }
    pos += 8 + size + (size & 1);
  }
  const int64_t riffSize = std::min<int64_t>(pos, stream.Size()) - 8;
  if (riffSize != GetLE32(header + 4) && riffSize <= kMaxRiff32) {
    PutLE32(header + 4, static_cast<uint32_t>(riffSize));
    stream.SetPosition(4);
    stream.WriteBuffer(header + 4, 4);
    changed = true;
  }
  FixedOnSave = changed ? fwrTrue : fwrFalse;
  return changed;
}

int TWAVTag::SaveToStream(TStream& stream) {
  RemoveEmptyFrames();
  try {
    stream.SetPosition(0);
    if (stream.Size() == 0) {
      WriteId(stream, "RIFF");
      WriteU32(stream, 4);
      WriteId(stream, "WAVE");
    } else if (AutomaticallyFix) {
      Repair(stream);
    }
    TMemoryStream output;
    bool inPlace = false;
    const int result = SaveTo(stream, output, &inPlace);
    if (result != wavresult::Success || inPlace) {
      stream.SetPosition(0);
      return result;
    }
    stream.SetPosition(0);
    stream.WriteBuffer(output.Memory(), output.Size());
    stream.SetSize(output.Size());
    stream.SetPosition(0);
    return wavresult::Success;
  } catch (...) {
    return wavresult::GenericError;
  }
}
