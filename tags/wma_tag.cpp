#include "tags/wma_tag.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/strings.h"
#include "platform/text.h"
#include "tags/buffered_stream.h"

namespace {

constexpr size_t kPictureHeadSize = 29;  // type, length and three position fields

TWMAGuid Guid(std::string_view text) {
  TWMAGuid guid{};
  WMAGuidFromText(text, guid);
  return guid;
}

// The header objects this reader understands.
const TWMAGuid kHeaderObject = Guid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
const TWMAGuid kFileProperties = Guid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
const TWMAGuid kStreamProperties = Guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
const TWMAGuid kHeaderExtension = Guid("5FBF03B5-A92E-11CF-8EE3-00C00C205365");
const TWMAGuid kCodecList = Guid("86D15240-311D-11D0-A3A4-00A0C90348F6");
const TWMAGuid kContentDescription = Guid("75B22633-668E-11CF-A6D9-00AA0062CE6C");
const TWMAGuid kExtendedContentDescription = Guid("D2D0A440-E307-11D2-97F0-00A0C95EA850");
const TWMAGuid kMetadata = Guid("C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA");
const TWMAGuid kMetadataLibrary = Guid("44231C94-9498-49D1-A141-1D134E457054");
const TWMAGuid kAudioMedia = Guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B");
const TWMAGuid kExtendedStreamProperties = Guid("14E6A5CB-C672-4332-8399-A96952065B5A");

constexpr size_t kObjectHeadSize = 24;  // GUID and 64-bit size

// A damaged header: some size or count points past the data present.
struct EDamaged {};

// Bounds-checked little-endian reads over a range of a stream; every failure
// (a size or count past the range, a read error) throws EDamaged, which the
// loader turns into its result code. Readers of nested objects share the
// stream and seek to their own position before each read.
class TByteReader {
 public:
  TByteReader(TStream& stream, int64_t begin, uint64_t length)
      : FStream(stream), FPos(begin), FEnd(begin + static_cast<int64_t>(length)) {}
  uint64_t Remaining() const { return static_cast<uint64_t>(FEnd - FPos); }
  int64_t Position() const { return FPos; }
  // The next count bytes; valid until the next Take on this reader.
  std::span<const uint8_t> Take(uint64_t count) {
    Check(count);
    FScratch.resize(static_cast<size_t>(count));
    ReadAt(FScratch.data(), count);
    return FScratch;
  }
  void Skip(uint64_t count) {
    Check(count);
    FPos += static_cast<int64_t>(count);
  }
  // A reader over the next count bytes, which this reader steps over.
  TByteReader Sub(uint64_t count) {
    Check(count);
    TByteReader part(FStream, FPos, count);
    FPos += static_cast<int64_t>(count);
    return part;
  }
  uint64_t Number(size_t bytes) {
    Check(bytes);
    uint8_t part[8];
    ReadAt(part, bytes);
    uint64_t value = 0;
    for (size_t i = bytes; i-- > 0;) value = (value << 8) | part[i];
    return value;
  }
  uint16_t U16() { return static_cast<uint16_t>(Number(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Number(4)); }
  uint64_t U64() { return Number(8); }
  TWMAGuid Guid() {
    Check(16);
    TWMAGuid guid{};
    ReadAt(guid.data(), 16);
    return guid;
  }

 private:
  void Check(uint64_t count) const {
    if (count > Remaining()) throw EDamaged{};
  }
  void ReadAt(uint8_t* buffer, uint64_t count) {
    try {
      FStream.SetPosition(FPos);
      FStream.ReadBuffer(buffer, static_cast<int64_t>(count));
    } catch (const EStreamError&) {
      throw EDamaged{};
    }
    FPos += static_cast<int64_t>(count);
  }

  TStream& FStream;
  int64_t FPos;
  int64_t FEnd;
  std::vector<uint8_t> FScratch;
};

// UTF-16LE text without its zero units.
std::u16string TextOf(std::span<const uint8_t> bytes) {
  std::u16string text = platform::Utf16LEToU16(bytes.first(bytes.size() & ~size_t{1}));
  std::erase(text, u'\0');
  return text;
}

void PutNumber(std::vector<uint8_t>& out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t GetNumber(const uint8_t* p, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = bytes; i-- > 0;) value = (value << 8) | p[i];
  return value;
}

void PutText(std::vector<uint8_t>& out, std::u16string_view text, bool terminate) {
  const auto bytes = platform::U16ToUtf16LE(text);
  out.insert(out.end(), bytes.begin(), bytes.end());
  if (terminate) PutNumber(out, 0, 2);
}

// A zero-terminated UTF-16LE text starting at pos; false when no terminator
// lies within the bytes.
bool ReadZeroText(std::span<const uint8_t> bytes, size_t& pos, std::u16string& text) {
  for (size_t i = pos; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] == 0 && bytes[i + 1] == 0) {
      text = platform::Utf16LEToU16(bytes.subspan(pos, i - pos));
      pos = i + 2;
      return true;
    }
  }
  return false;
}

// The in-memory picture structure: type, data length, and the positions of
// the MIME text, the description and the data inside the value itself.
std::vector<uint8_t> BuildPicture(uint8_t pictureType, std::u16string_view mimeType,
                                  std::u16string_view description, std::span<const uint8_t> data) {
  std::vector<uint8_t> value;
  const uint64_t mimePos = kPictureHeadSize;
  const uint64_t descriptionPos = mimePos + 2 * mimeType.size() + 2;
  const uint64_t dataPos = descriptionPos + 2 * description.size() + 2;
  value.reserve(dataPos + data.size());
  PutNumber(value, mimePos, 8);
  value.push_back(pictureType);
  PutNumber(value, descriptionPos, 8);
  PutNumber(value, data.size(), 4);
  PutNumber(value, dataPos, 8);
  PutText(value, mimeType, true);
  PutText(value, description, true);
  value.insert(value.end(), data.begin(), data.end());
  return value;
}

struct TPictureParts {
  uint8_t Type = 0;
  std::u16string MimeType;
  std::u16string Description;
  std::span<const uint8_t> Data;
};

// The value of the in-memory structure; false when a text runs out or the
// data length exceeds the bytes after the texts.
bool ParsePicture(std::span<const uint8_t> value, TPictureParts& parts) {
  if (value.size() < kPictureHeadSize) return false;
  parts.Type = value[8];
  const uint64_t length = GetNumber(value.data() + 17, 4);
  size_t pos = kPictureHeadSize;
  if (!ReadZeroText(value, pos, parts.MimeType) || !ReadZeroText(value, pos, parts.Description)) return false;
  if (length > value.size() - pos) return false;
  parts.Data = value.subspan(pos, static_cast<size_t>(length));
  return true;
}

// The fields of a picture as ASF stores it (type, length, MIME, description,
// data); false when the bytes end before the description does.
struct TStoredPicture {
  uint8_t Type = 0;
  uint64_t DataLength = 0;
  std::u16string MimeType;
  std::u16string Description;
  size_t DataPos = 0;
};

bool ParseStoredPictureFields(std::span<const uint8_t> stored, TStoredPicture& picture) {
  if (stored.size() < 5) return false;
  picture.Type = stored[0];
  picture.DataLength = GetNumber(stored.data() + 1, 4);
  size_t pos = 5;
  if (!ReadZeroText(stored, pos, picture.MimeType) || !ReadZeroText(stored, pos, picture.Description)) return false;
  picture.DataPos = pos;
  return true;
}

// The stored picture turned into the in-memory structure; empty when the
// stored value is damaged.
std::vector<uint8_t> PictureFromFile(std::span<const uint8_t> stored) {
  TStoredPicture picture;
  if (!ParseStoredPictureFields(stored, picture)) return {};
  if (picture.DataLength > stored.size() - picture.DataPos) return {};
  return BuildPicture(picture.Type, picture.MimeType, picture.Description,
                      stored.subspan(picture.DataPos, static_cast<size_t>(picture.DataLength)));
}

// Pictures longer than this keep their bytes in the file at load.
constexpr uint64_t kDeferPictureAbove = 4096;

}  // namespace

bool WMAGuidFromText(std::string_view text, TWMAGuid& guid) {
  if (text.size() != 36) return false;
  std::array<uint8_t, 16> raw{};
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '-') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || n >= raw.size()) return false;
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    raw[n++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  if (n != 16) return false;
  guid = raw;
  std::reverse(guid.begin(), guid.begin() + 4);
  std::reverse(guid.begin() + 4, guid.begin() + 6);
  std::reverse(guid.begin() + 6, guid.begin() + 8);
  return true;
}

std::u16string WMAGuidToText(const TWMAGuid& guid) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::u16string text = u"{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += u'-';
    text += static_cast<char16_t>(kDigits[guid[kOrder[i]] >> 4]);
    text += static_cast<char16_t>(kDigits[guid[kOrder[i]] & 0xF]);
  }
  return text + u"}";
}

// ---------------------------------------------------------------------------
// TWMATagFrame

TWMATagFrame::TWMATagFrame(TWMATag* parent, std::u16string name) : Name(std::move(name)), Parent(parent) {}

int TWMATagFrame::Index() const {
  if (Parent == nullptr) return -1;
  for (int i = 0; i < Parent->Count(); ++i) {
    if (Parent->Frame(i) == this) return i;
  }
  return -1;
}

std::u16string TWMATagFrame::GetAsText() const {
  if (Format == WMT_TYPE_STRING) return TextOf(Stream.Bytes());
  if (Format == WMT_TYPE_GUID) {
    TWMAGuid guid{};
    return GetAsGUID(guid) ? WMAGuidToText(guid) : std::u16string();
  }
  return platform::IntToStr(GetAsInteger());
}

bool TWMATagFrame::SetAsText(std::u16string_view text) {
  DropDeferred();
  std::vector<uint8_t> value;
  PutText(value, text, true);
  Stream.Assign(std::move(value));
  Format = WMT_TYPE_STRING;
  return true;
}

bool TWMATagFrame::GetAsList(std::vector<TWMAListItem>& list) const {
  list.clear();
  const auto bytes = Stream.Bytes();
  std::u16string units = platform::Utf16LEToU16(bytes.first(bytes.size() & ~size_t{1}));
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= units.size(); ++i) {
    if (i == units.size() || units[i] == u'\x0A0D') {
      if (i > start || i < units.size()) parts.push_back(units.substr(start, i - start));
      start = i + 1;
    }
  }
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (!platform::Trim(parts[i]).empty() && !platform::Trim(parts[i + 1]).empty()) {
      list.emplace_back(parts[i], parts[i + 1]);
    }
  }
  return !list.empty();
}

bool TWMATagFrame::SetAsList(const std::vector<TWMAListItem>& list) {
  DropDeferred();
  std::vector<uint8_t> value;
  for (const auto& [name, text] : list) {
    PutText(value, name, false);
    value.push_back(0x0D);
    value.push_back(0x0A);
    PutText(value, text, false);
    value.push_back(0x0D);
    value.push_back(0x0A);
  }
  Stream.Assign(std::move(value));
  Format = WMT_TYPE_STRING;
  return true;
}

int64_t TWMATagFrame::GetAsInteger() const {
  size_t width = 0;
  switch (Format) {
    case WMT_TYPE_DWORD:
    case WMT_TYPE_BOOL: width = 4; break;
    case WMT_TYPE_QWORD: width = 8; break;
    case WMT_TYPE_WORD: width = 2; break;
    default: return 0;
  }
  if (Stream.Bytes().size() < width) return 0;
  return static_cast<int64_t>(GetNumber(Stream.Memory(), width));
}

bool TWMATagFrame::SetAsInteger(int64_t value, WMT_ATTR_DATATYPE format) {
  DropDeferred();
  size_t width = 0;
  switch (format) {
    case WMT_TYPE_DWORD:
    case WMT_TYPE_BOOL: width = 4; break;
    case WMT_TYPE_QWORD: width = 8; break;
    case WMT_TYPE_WORD: width = 2; break;
    default: Stream.Clear(); return false;
  }
  std::vector<uint8_t> bytes;
  PutNumber(bytes, static_cast<uint64_t>(value), width);
  Stream.Assign(std::move(bytes));
  Format = format;
  return true;
}

bool TWMATagFrame::GetAsGUID(TWMAGuid& value) const {
  if (Stream.Bytes().size() < 16) return false;
  std::copy_n(Stream.Memory(), 16, value.begin());
  return true;
}

bool TWMATagFrame::SetAsGUID(const TWMAGuid& value) {
  DropDeferred();
  Stream.Assign(std::span<const uint8_t>(value));
  Format = WMT_TYPE_GUID;
  return true;
}

void TWMATagFrame::DropDeferred() {
  DeferredOffset = -1;
  DeferredLength = 0;
  DeferredHead.clear();
}

void TWMATagFrame::Clear() {
  Format = WMT_TYPE_UNKNOWN;
  Stream.Clear();
  DropDeferred();
}

void TWMATagFrame::Delete() {
  if (Parent != nullptr) Parent->DeleteFrame(Index());
}

bool TWMATagFrame::Assign(const TWMATagFrame& source) {
  if (&source == this) return true;
  Name = source.Name;
  Format = source.Format;
  Stream.Assign(source.Stream.Bytes());
  DeferredOffset = source.DeferredOffset;
  DeferredLength = source.DeferredLength;
  DeferredHead = source.DeferredHead;
  AlreadyParsed = source.AlreadyParsed;
  return true;
}

// ---------------------------------------------------------------------------
// Reading the header

class TWMAHeaderReader {
 public:
  explicit TWMAHeaderReader(TWMATag& tag) : FTag(tag) {}

  // Walks the objects of the header body in file order. The header extension
  // is only looked into at the top level: it never nests, and following
  // nested ones would let a crafted file recurse as deep as it likes.
  void ReadObjects(TByteReader& reader, bool topLevel = true) {
    while (reader.Remaining() > 0) {
      if (reader.Remaining() < kObjectHeadSize) throw EDamaged{};
      const TWMAGuid id = reader.Guid();
      const uint64_t size = reader.U64();
      if (size < kObjectHeadSize) throw EDamaged{};
      TByteReader body = reader.Sub(size - kObjectHeadSize);
      if (id == kFileProperties) {
        ReadFileProperties(body);
      } else if (id == kStreamProperties || (id == kExtendedStreamProperties && !topLevel)) {
        // Only the bit rate comes from these: one that is cut short costs
        // that, not the attributes.
        try {
          if (id == kStreamProperties)
            ReadStreamProperties(body);
          else
            ReadExtendedStreamProperties(body);
        } catch (const EDamaged&) {
        }
      } else if (id == kContentDescription) {
        ReadContentDescription(body);
      } else if (id == kExtendedContentDescription) {
        ReadExtendedContentDescription(body);
      } else if (id == kHeaderExtension && topLevel) {
        body.Skip(16 + 2);
        const uint32_t dataSize = body.U32();
        TByteReader inner = body.Sub(dataSize);
        ReadObjects(inner, false);
      } else if (id == kMetadata || id == kMetadataLibrary) {
        ReadMetadata(body, id == kMetadata ? FMetadata : FLibrary);
      } else if (id == kCodecList) {
        ReadCodecList(body);
      }
    }
  }

  // Hands the attributes to the tag in the order other readers list them,
  // whatever the order of the objects in the file (the header extension
  // usually comes first): the content description, the extended content
  // description, then the metadata and the metadata library. So the first
  // value of an attribute that several objects hold is the one they show
  // first.
  void Finish() {
    for (auto* group : {&FContent, &FExtended, &FMetadata, &FLibrary}) {
      for (auto& frame : *group) FTag.Frames.push_back(std::move(frame));
      group->clear();
    }
    if (FHasAudio) FTag.AddFrame(u"HasAudio")->SetAsInteger(1, WMT_TYPE_BOOL);
    // The sound's own rate: its average bytes per second, else the data rate
    // its extended stream properties give. The file's maximum bit rate also
    // counts video and other streams.
    FTag.FAudioBitrate = FAudioAverageBitrate;
    if (FTag.FAudioBitrate == 0 && FHasAudio) {
      for (const auto& [stream, bitrate] : FDataBitrates)
        if (stream == FAudioStream) FTag.FAudioBitrate = bitrate;
    }
  }

 private:
  using TFrames = std::vector<std::unique_ptr<TWMATagFrame>>;

  TWMATagFrame* NewFrame(TFrames& group, std::u16string_view name) {
    group.push_back(std::make_unique<TWMATagFrame>(&FTag, std::u16string(name)));
    return group.back().get();
  }

  // The first audio stream is the file's sound; WAVEFORMATEX follows the
  // fixed fields, its average bytes per second at offset 8.
  void ReadStreamProperties(TByteReader& body) {
    if (body.Guid() != kAudioMedia || FHasAudio) return;
    FHasAudio = true;
    body.Skip(16 + 8);  // error correction type, time offset
    const uint32_t typeSpecificLength = body.U32();
    body.U32();  // error correction data length
    FAudioStream = body.U16() & 0x7F;
    body.U32();  // reserved
    TByteReader format = body.Sub(typeSpecificLength);
    if (format.Remaining() < 12) return;
    format.Skip(8);  // format tag, channels, sample rate
    FAudioAverageBitrate = uint64_t{format.U32()} * 8;
  }

  void ReadExtendedStreamProperties(TByteReader& body) {
    body.Skip(8 + 8);  // start and end time
    const uint32_t dataBitrate = body.U32();
    body.Skip(4 * 7);  // buffer sizes and fullness, alternates, largest object, flags
    const uint16_t stream = body.U16() & 0x7F;
    FDataBitrates.emplace_back(stream, dataBitrate);
  }

  void ReadFileProperties(TByteReader& body) {
    body.Skip(16);  // file ID
    const uint64_t fileSize = body.U64();
    body.Skip(8 + 8);  // creation date, data packet count
    const uint64_t playDuration = body.U64();
    body.Skip(8);  // send duration
    const uint64_t prerollMs = body.U64();
    const uint32_t flags = body.U32();
    body.Skip(4 + 4);  // packet sizes
    const uint32_t maxBitrate = body.U32();
    // The play duration includes the preroll, which is not heard.
    const uint64_t preroll = prerollMs > UINT64_MAX / 10000 ? UINT64_MAX : prerollMs * 10000;
    const uint64_t duration = playDuration > preroll ? playDuration - preroll : 0;
    FTag.AddFrame(u"Duration")->SetAsInteger(static_cast<int64_t>(duration), WMT_TYPE_QWORD);
    FTag.AddFrame(u"Bitrate")->SetAsInteger(maxBitrate, WMT_TYPE_DWORD);
    FTag.AddFrame(u"FileSize")->SetAsInteger(static_cast<int64_t>(fileSize), WMT_TYPE_QWORD);
    FTag.AddFrame(u"Seekable")->SetAsInteger((flags & 2) != 0, WMT_TYPE_BOOL);
    FTag.AddFrame(u"Broadcast")->SetAsInteger((flags & 1) != 0, WMT_TYPE_BOOL);
  }

  void ReadContentDescription(TByteReader& body) {
    static constexpr const char16_t* kNames[5] = {u"Title", u"Author", u"Copyright", u"Description", u"Rating"};
    uint16_t lengths[5];
    for (auto& length : lengths) length = body.U16();
    for (int i = 0; i < 5; ++i) {
      const std::u16string text = TextOf(body.Take(lengths[i]));
      if (!text.empty()) NewFrame(FContent, kNames[i])->SetAsText(text);
    }
  }

  void ReadExtendedContentDescription(TByteReader& body) {
    const uint16_t count = body.U16();
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t nameLength = body.U16();
      const std::u16string name = TextOf(body.Take(nameLength));
      const uint16_t type = body.U16();
      const uint16_t valueLength = body.U16();
      AddValue(FExtended, name, type, body, valueLength, 4);
    }
  }

  // Metadata and Metadata Library records; only file-level ones (stream 0)
  // in the default language are attributes of the file.
  void ReadMetadata(TByteReader& body, TFrames& group) {
    const uint16_t count = body.U16();
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t language = body.U16();
      const uint16_t stream = body.U16();
      const uint16_t nameLength = body.U16();
      const uint16_t type = body.U16();
      const uint32_t valueLength = body.U32();
      const std::u16string name = TextOf(body.Take(nameLength));
      if (stream == 0 && language == 0)
        AddValue(group, name, type, body, valueLength, 2);
      else
        body.Skip(valueLength);
    }
  }

  void ReadCodecList(TByteReader& body) {
    body.Skip(16);
    const uint32_t count = body.U32();
    if (count == 0 || FCodecSeen) return;
    body.U16();  // codec type
    const std::u16string name = TextOf(body.Take(uint64_t{body.U16()} * 2));
    const std::u16string description = TextOf(body.Take(uint64_t{body.U16()} * 2));
    FTag.FCodecInfo = name;
    FTag.FCodecDescription = description;
    FCodecSeen = true;
  }

  // One stored value, the next length bytes of the reader, in the layout of
  // its attribute type. boolWidth is the stored size of a BOOL: 4 bytes in
  // the extended content description, 2 in the metadata objects; in memory it
  // is always 4.
  void AddValue(TFrames& group, const std::u16string& name, uint16_t type, TByteReader& reader, uint64_t length,
                size_t boolWidth) {
    TWMATagFrame* frame = NewFrame(group, name);
    if (type == 1 && frame->IsCoverArt() && FTag.FDeferPictures && length > kDeferPictureAbove) {
      AddDeferredPicture(*frame, reader, length);
      return;
    }
    const std::span<const uint8_t> value = reader.Take(length);
    auto fixed = [&](WMT_ATTR_DATATYPE format, size_t width) {
      if (value.size() < width) {
        frame->Format = format;  // too short to hold its number: reads as 0
        return;
      }
      frame->SetAsInteger(static_cast<int64_t>(GetNumber(value.data(), width)), format);
    };
    switch (type) {
      case 0: {  // text: kept with exactly one terminating zero unit
        std::u16string text = platform::Utf16LEToU16(value.first(value.size() & ~size_t{1}));
        while (!text.empty() && text.back() == u'\0') text.pop_back();
        frame->SetAsText(text);
        break;
      }
      case 1:
        frame->Format = WMT_TYPE_BINARY;
        if (frame->IsCoverArt()) {
          frame->Stream.Assign(PictureFromFile(value));
        } else {
          frame->Stream.Assign(value);
        }
        break;
      case 2: fixed(WMT_TYPE_BOOL, boolWidth); break;
      case 3: fixed(WMT_TYPE_DWORD, 4); break;
      case 4: fixed(WMT_TYPE_QWORD, 8); break;
      case 5: fixed(WMT_TYPE_WORD, 2); break;
      case 6:
        frame->Format = WMT_TYPE_GUID;
        frame->Stream.Assign(value.first(std::min<size_t>(value.size(), 16)));
        break;
      default:
        frame->Format = WMT_TYPE_UNKNOWN;
        frame->Stream.Assign(value);
        break;
    }
  }

  // A long picture: its fields come from the first bytes, its data stays in
  // the file. Fields longer than those bytes, or a damaged value, are read
  // whole as any other value.
  void AddDeferredPicture(TWMATagFrame& frame, TByteReader& reader, uint64_t length) {
    frame.Format = WMT_TYPE_BINARY;
    const int64_t start = reader.Position();
    std::vector<uint8_t> head;
    {
      const auto first = reader.Take(kDeferPictureAbove);
      head.assign(first.begin(), first.end());
    }
    TStoredPicture picture;
    if (ParseStoredPictureFields(head, picture) && picture.DataLength <= length - picture.DataPos &&
        picture.DataLength > head.size() - picture.DataPos) {
      frame.Stream.Assign(BuildPicture(picture.Type, picture.MimeType, picture.Description, {}));
      frame.DeferredOffset = start + static_cast<int64_t>(picture.DataPos);
      frame.DeferredLength = static_cast<uint32_t>(picture.DataLength);
      frame.DeferredHead.assign(head.begin() + static_cast<std::ptrdiff_t>(picture.DataPos), head.end());
      reader.Skip(length - kDeferPictureAbove);
      return;
    }
    const auto rest = reader.Take(length - kDeferPictureAbove);
    head.insert(head.end(), rest.begin(), rest.end());
    frame.Stream.Assign(PictureFromFile(head));
  }

  TWMATag& FTag;
  TFrames FContent, FExtended, FMetadata, FLibrary;
  bool FHasAudio = false;
  int FAudioStream = 0;
  uint64_t FAudioAverageBitrate = 0;
  std::vector<std::pair<int, uint32_t>> FDataBitrates;  // stream number, data bit rate
  bool FCodecSeen = false;
};

// ---------------------------------------------------------------------------
// TWMATag

void TWMATag::Clear() {
  Frames.clear();
  FDeferredPath.clear();
  FDeferredIdentity.reset();
  FAudioBitrate = 0;
  FileName.clear();
  FCodecInfo.clear();
  FCodecDescription.clear();
  Loaded = false;
}

int TWMATag::LoadFromFile(const std::string& fileName) {
  Clear();
  FileName = fileName;
  FFileSize = -1;
  try {
    TFileStream file(fileName, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyWrite);
    FDeferredIdentity = platform::GetFileIdentity(file.Handle());
    FDeferPictures = FDeferredIdentity.has_value();
    FDeferredPath = fileName;
    const int result = LoadFromStream(file);
    FDeferPictures = false;
    FileName = fileName;
    return result;
  } catch (const EFOpenError&) {
    // Asked only now: a load that opens the file needs no look before.
    return platform::FileExists(fileName) ? wmaresult::NotASF : wmaresult::FileNotFound;
  } catch (...) {
    return wmaresult::GenericError;
  }
}

int TWMATag::LoadFromStream(TStream& stream) {
  const std::string fileName = FileName;
  // Pictures stay in the file only for a load from the file itself.
  std::string deferredPath = FDeferPictures ? FDeferredPath : std::string();
  const std::optional<platform::TFileIdentity> deferredIdentity = FDeferPictures ? FDeferredIdentity : std::nullopt;
  Clear();
  FileName = fileName;
  FDeferredPath = std::move(deferredPath);
  FDeferredIdentity = deferredIdentity;
  try {
    // The objects are walked through a buffer that takes a usual header in
    // one read; long picture values are stepped over.
    stream.SetPosition(0);
    TBufferedStream buffered(stream, 8 * 1024);
    FFileSize = buffered.Size();
    uint8_t head[30];
    if (buffered.Read(head, sizeof head) != static_cast<int64_t>(sizeof head)) return wmaresult::NotASF;
    if (!std::equal(kHeaderObject.begin(), kHeaderObject.end(), head)) return wmaresult::NotASF;
    const uint64_t headerSize = GetNumber(head + 16, 8);
    // The header's size must lie within the file, so a damaged size never
    // makes a read or an allocation larger than the file.
    if (headerSize < sizeof head || headerSize > static_cast<uint64_t>(FFileSize)) {
      return wmaresult::DamagedHeader;
    }
    TWMAHeaderReader reader(*this);
    int result = wmaresult::Success;
    try {
      TByteReader body(buffered, sizeof head, headerSize - sizeof head);
      reader.ReadObjects(body);
    } catch (const EDamaged&) {
      result = wmaresult::DamagedHeader;
    }
    reader.Finish();
    if (NormalizeRatingTo255) {
      for (auto& frame : Frames) {
        if (platform::SameTextAscii(frame->Name, u"WM/SharedUserRating")) {
          const int64_t v = frame->GetAsInteger();
          frame->SetAsInteger(static_cast<int64_t>(static_cast<double>(v) / 99.0 * 255.0), frame->Format);
        }
      }
    }
    Loaded = !Frames.empty();
    return result;
  } catch (const EStreamError&) {
    return wmaresult::DamagedHeader;
  } catch (...) {
    return wmaresult::GenericError;
  }
}

int TWMATag::SaveToFile(const std::string& fileName) {
  if (!platform::FileExists(fileName)) return wmaresult::FileNotFound;
  return wmaresult::GenericError;
}

TWMATagFrame* TWMATag::Frame(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return Frames[static_cast<size_t>(index)].get();
}

TWMATagFrame* TWMATag::AddFrame(std::u16string_view name) {
  Frames.push_back(std::make_unique<TWMATagFrame>(this, std::u16string(name)));
  return Frames.back().get();
}

int TWMATag::FrameExists(std::u16string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (platform::SameTextAscii(Frames[static_cast<size_t>(i)]->Name, name)) return i;
  }
  return -1;
}

std::u16string TWMATag::ReadFrameByNameAsText(std::u16string_view name) const {
  const int index = FrameExists(name);
  return index < 0 ? std::u16string() : Frame(index)->GetAsText();
}

bool TWMATag::ReadFrameByNameAsList(std::u16string_view name, std::vector<TWMAListItem>& list) const {
  list.clear();
  const int index = FrameExists(name);
  return index >= 0 && Frame(index)->GetAsList(list);
}

int64_t TWMATag::ReadAsInteger(std::u16string_view name) const {
  const int index = FrameExists(name);
  return index < 0 ? 0 : Frame(index)->GetAsInteger();
}

void TWMATag::SetTextFrameText(std::u16string_view name, std::u16string_view text) {
  const int index = FrameExists(name);
  if (text.empty()) {
    if (index >= 0) DeleteFrame(index);
    return;
  }
  (index >= 0 ? Frame(index) : AddFrame(name))->SetAsText(text);
}

void TWMATag::SetListFrameText(std::u16string_view name, const std::vector<TWMAListItem>& list) {
  const int index = FrameExists(name);
  (index >= 0 ? Frame(index) : AddFrame(name))->SetAsList(list);
}

bool TWMATag::SetAsInteger(std::u16string_view name, int64_t value, WMT_ATTR_DATATYPE format) {
  const int index = FrameExists(name);
  return (index >= 0 ? Frame(index) : AddFrame(name))->SetAsInteger(value, format);
}

bool TWMATag::DeleteFrame(int index) {
  if (index < 0 || index >= Count()) return false;
  Frames.erase(Frames.begin() + index);
  return true;
}

bool TWMATag::DeleteFrameByName(std::u16string_view name) { return DeleteFrame(FrameExists(name)); }

void TWMATag::DeleteAllFrames() { Frames.clear(); }

int TWMATag::CalculateTagSize() const {
  int64_t size = 0;
  for (const auto& frame : Frames) {
    size += 2 * static_cast<int64_t>(frame->Name.size()) + static_cast<int64_t>(frame->Stream.Bytes().size()) +
            frame->DeferredLength + 7;
  }
  return static_cast<int>(std::min<int64_t>(size, INT32_MAX));
}

bool TWMATag::Assign(const TWMATag& source) {
  if (&source == this) return true;
  Clear();
  FileName = source.FileName;
  Loaded = source.Loaded;
  NormalizeRatingTo255 = source.NormalizeRatingTo255;
  FFileSize = source.FFileSize;
  FCodecInfo = source.FCodecInfo;
  FCodecDescription = source.FCodecDescription;
  FAudioBitrate = source.FAudioBitrate;
  FDeferredPath = source.FDeferredPath;
  FDeferredIdentity = source.FDeferredIdentity;
  for (const auto& frame : source.Frames) AddFrame(frame->Name)->Assign(*frame);
  return true;
}

void TWMATag::ReSetAlreadyParsedState() {
  for (auto& frame : Frames) frame->AlreadyParsed = false;
}

int TWMATag::CoverArtCount() const {
  return static_cast<int>(std::count_if(Frames.begin(), Frames.end(), [](const auto& f) { return f->IsCoverArt(); }));
}

int TWMATag::GetFrameIndexOfCoverArtIndex(int coverArtIndex) const {
  if (coverArtIndex < 0) return -1;
  int seen = 0;
  for (int i = 0; i < Count(); ++i) {
    if (Frames[static_cast<size_t>(i)]->IsCoverArt() && seen++ == coverArtIndex) return i;
  }
  return -1;
}

int TWMATag::AddCoverArtFrame(TStream* picture, std::u16string_view mimeType, uint8_t pictureType,
                              std::u16string_view description) {
  AddFrame(u"WM/Picture");
  const int index = Count() - 1;
  if (!SetCoverArtFrame(index, picture, mimeType, pictureType, description)) {
    DeleteFrame(index);
    return -1;
  }
  return index;
}

bool TWMATag::SetCoverArtFrame(int index, TStream* picture, std::u16string_view mimeType, uint8_t pictureType,
                               std::u16string_view description) {
  TWMATagFrame* frame = Frame(index);
  if (frame == nullptr) return false;
  try {
    std::vector<uint8_t> data;
    if (picture != nullptr) {
      picture->SetPosition(0);
      const int64_t size = picture->Size();
      // The picture data length field is 32 bits wide.
      if (size > static_cast<int64_t>(UINT32_MAX)) return false;
      data.resize(static_cast<size_t>(size));
      picture->ReadBuffer(data.data(), size);
    }
    frame->Stream.Assign(BuildPicture(pictureType, mimeType, description, data));
    frame->DropDeferred();
    frame->Format = WMT_TYPE_BINARY;
    return true;
  } catch (const EStreamError&) {
    return false;
  }
}

// The data of a deferred picture from the file it was loaded from, while
// that is still the same file and the data starts as it did at the load.
bool TWMATag::ReadDeferredData(const TWMATagFrame& frame, std::vector<uint8_t>& data) const {
  if (FDeferredPath.empty() || !FDeferredIdentity) return false;
  try {
    TFileStream file(FDeferredPath, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyNone);
    if (platform::GetFileIdentity(file.Handle()) != FDeferredIdentity) return false;
    if (frame.DeferredOffset + int64_t{frame.DeferredLength} > file.Size()) return false;
    data.resize(frame.DeferredLength);
    file.SetPosition(frame.DeferredOffset);
    file.ReadBuffer(data.data(), frame.DeferredLength);
    return frame.DeferredHead.size() <= data.size() &&
           std::equal(frame.DeferredHead.begin(), frame.DeferredHead.end(), data.begin());
  } catch (...) {
    return false;
  }
}

bool TWMATag::GetCoverArtFromFrame(int index, TStream& picture, std::u16string& mimeType, uint8_t& pictureType,
                                   std::u16string& description) const {
  const TWMATagFrame* frame = Frame(index);
  if (frame == nullptr || frame->Format != WMT_TYPE_BINARY) return false;
  TPictureParts parts;
  if (!ParsePicture(frame->Stream.Bytes(), parts)) return false;
  std::vector<uint8_t> deferred;
  if (frame->Deferred()) {
    if (!ReadDeferredData(*frame, deferred)) return false;
    parts.Data = deferred;
  }
  try {
    picture.WriteBuffer(parts.Data.data(), static_cast<int64_t>(parts.Data.size()));
    picture.SetPosition(0);
  } catch (const EStreamError&) {
    return false;
  }
  mimeType = parts.MimeType;
  pictureType = parts.Type;
  description = parts.Description;
  return true;
}

bool TWMATag::GetCoverArtInfo(int index, std::u16string& mimeType, uint8_t& pictureType,
                              std::u16string& description, uint32_t& coverArtSize) const {
  const TWMATagFrame* frame = Frame(index);
  if (frame == nullptr || frame->Format != WMT_TYPE_BINARY) return false;
  TPictureParts parts;
  if (!ParsePicture(frame->Stream.Bytes(), parts)) return false;
  mimeType = parts.MimeType;
  pictureType = parts.Type;
  description = parts.Description;
  coverArtSize = frame->Deferred() ? frame->DeferredLength : static_cast<uint32_t>(parts.Data.size());
  return true;
}

bool TWMATag::ValidatePictureFrame(int index) {
  TWMATagFrame* frame = Frame(index);
  if (frame == nullptr || frame->Format != WMT_TYPE_BINARY) return false;
  TPictureParts parts;
  if (!ParsePicture(frame->Stream.Bytes(), parts)) return false;
  std::vector<uint8_t> data;
  if (frame->Deferred()) {
    if (!ReadDeferredData(*frame, data)) return false;
  } else {
    data.assign(parts.Data.begin(), parts.Data.end());
  }
  std::vector<uint8_t> value = BuildPicture(parts.Type, parts.MimeType, parts.Description, data);
  frame->Stream.Assign(std::move(value));
  frame->DropDeferred();
  return true;
}

void TWMATag::DeleteAllCoverArts() {
  std::erase_if(Frames, [](const auto& f) { return f->IsCoverArt(); });
}

int TWMATag::BitRate() const {
  const int64_t bitrate = FAudioBitrate > 0 ? static_cast<int64_t>(FAudioBitrate) : ReadAsInteger(u"Bitrate");
  return static_cast<int>(std::lround(static_cast<double>(bitrate) / 1000.0));
}
