/*
 * Assembles the bytes of a small ASF (WMA) file for tests. The chained methods encode their
 * arguments at once and store the pieces in the builder, and Build puts the pieces in a fixed
 * order, wraps them in the header object and adds an empty data object. The order of calls
 * therefore matters only among pieces of the same kind. A second FileProperties or
 * ContentDescription replaces the first, while the other methods append. Numbers go through AsfLE
 * and object framing through AsfObject, so sizes follow from the finished bodies.
 */
#include "tests/support/asf_builder.h"

#include <stdexcept>

namespace testsupport {

namespace {

// These stay in the usual text form; AsfGuid puts them into stored byte order at each use.
const char* const kStreamProperties = "B7DC0791-A9B7-11CF-8EE6-00C00C205365";
const char* const kAudioMedia = "F8699E40-5B4D-11CF-A8FD-00805F5C442B";
const char* const kVideoMedia = "BC19EFC0-5B4D-11CF-A8FD-00805F5C442B";
const char* const kExtendedStreamProperties = "14E6A5CB-C672-4332-8399-A96952065B5A";
const char* const kHeaderExtension = "5FBF03B5-A92E-11CF-8EE3-00C00C205365";
const char* const kReserved1 = "ABD3D211-A9BA-11CF-8EE6-00C00C205365";
const char* const kCodecList = "86D15240-311D-11D0-A3A4-00A0C90348F6";
const char* const kMetadata = "C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA";
const char* const kMetadataLibrary = "44231C94-9498-49D1-A141-1D134E457054";
const char* const kDataObject = "75B22636-668E-11CF-A6D9-00AA0062CE6C";

void Add(Bytes& to, const Bytes& part) { to.insert(to.end(), part.begin(), part.end()); }

// Low byte first, with no byte order mark and no terminator; AsfText adds the terminator.
Bytes Utf16(std::u16string_view text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

Bytes Records(const std::vector<Bytes>& records) {
  // The 16-bit count in front is taken from the list, so it cannot drift from the records that
  // follow.
  Bytes body = AsfLE(records.size(), 2);
  for (const auto& r : records) Add(body, r);
  return body;
}

}  // namespace

Bytes AsfGuid(std::string_view text) {
  Bytes raw;
  // Setting bit 0x20 folds capitals to small letters, so 'B' and 'b' both give 11. Characters are
  // not checked for being hex digits.
  auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-') continue;
    // Takes two digits per byte, "B7" giving 11 * 16 + 7 = 0xB7. The extra step below passes the
    // second digit, so dashes may stand only between whole pairs.
    raw.push_back(static_cast<uint8_t>(hex(text[i]) * 16 + hex(text[i + 1])));
    ++i;
  }
  if (raw.size() != 16) throw std::runtime_error("bad GUID text");
  // The first three groups are stored little-endian and the last eight bytes as written:
  // B7DC0791-A9B7-11CF begins 91 07 DC B7 B7 A9 CF 11.
  return {raw[3], raw[2], raw[1], raw[0], raw[5], raw[4], raw[7], raw[6],
          raw[8], raw[9], raw[10], raw[11], raw[12], raw[13], raw[14], raw[15]};
}

// 0x161 in two bytes gives 61 01, and a field narrower than the value keeps its low bytes. The
// test for i < 8 is needed because shifting a 64-bit value by 64 or more is undefined;
// StreamBitrate asks for 28 bytes.
Bytes AsfLE(uint64_t value, int bytes) {
  Bytes out;
  // Fields wider than eight bytes are zero beyond the value.
  for (int i = 0; i < bytes; ++i) out.push_back(i < 8 ? static_cast<uint8_t>(value >> (8 * i)) : 0);
  return out;
}

Bytes AsfObject(std::string_view guid, const Bytes& body) {
  Bytes out = AsfGuid(guid);
  // An object's size includes its own header, 16 bytes of GUID and 8 of size, so an empty body
  // stores 24.
  Add(out, AsfLE(body.size() + 24, 8));
  Add(out, body);
  return out;
}

Bytes AsfText(std::u16string_view text) {
  Bytes out = Utf16(text);
  out.push_back(0);
  out.push_back(0);
  return out;
}

Bytes AsfPicture(uint8_t type, std::u16string_view mime, std::u16string_view description, const Bytes& data) {
  Bytes out{type};
  // The length covers the picture data alone. A reader reaches that data by passing the two
  // zero-terminated texts.
  Add(out, AsfLE(data.size(), 4));
  Add(out, AsfText(mime));
  Add(out, AsfText(description));
  Add(out, data);
  return out;
}

TAsfBuilder& TAsfBuilder::FileProperties(uint64_t playDuration, uint64_t prerollMs, uint32_t flags,
                                         uint32_t maxBitrate, uint64_t fileSize) {
  Bytes body(16, 0x11);  // file ID
  Add(body, AsfLE(fileSize, 8));
  Add(body, AsfLE(0, 8));  // creation date
  Add(body, AsfLE(1, 8));  // data packets
  // Durations count units of 100 ns but the preroll counts milliseconds: three seconds are
  // 30000000 here and 3000 there.
  Add(body, AsfLE(playDuration, 8));
  Add(body, AsfLE(playDuration, 8));  // send duration
  Add(body, AsfLE(prerollMs, 8));
  Add(body, AsfLE(flags, 4));
  // Minimum and maximum packet size, which ASF wants equal.
  Add(body, AsfLE(3200, 4));
  Add(body, AsfLE(3200, 4));
  Add(body, AsfLE(maxBitrate, 4));
  FFileProperties = AsfObject(kAsfFilePropertiesGuid, body);
  return *this;
}

TAsfBuilder& TAsfBuilder::ContentDescription(std::u16string_view title, std::u16string_view author,
                                             std::u16string_view copyright, std::u16string_view description,
                                             std::u16string_view rating) {
  Bytes body, texts;
  for (auto text : {title, author, copyright, description, rating}) {
    // The five lengths come first and the texts follow in the same order. "Hi" stores length 6,
    // terminator included, while an empty text stores length 0 and no bytes, not even a
    // terminator.
    const Bytes stored = text.empty() ? Bytes{} : AsfText(text);
    Add(body, AsfLE(stored.size(), 2));
    Add(texts, stored);
  }
  Add(body, texts);
  FContent = AsfObject(kAsfContentDescriptionGuid, body);
  return *this;
}

TAsfBuilder& TAsfBuilder::Extended(std::u16string_view name, uint16_t type, const Bytes& value) {
  const Bytes storedName = AsfText(name);
  Bytes r = AsfLE(storedName.size(), 2);
  Add(r, storedName);
  Add(r, AsfLE(type, 2));
  // This length has 16 bits, so a value may hold at most 65535 bytes. Metadata and Library records
  // have 32 bits for it.
  Add(r, AsfLE(value.size(), 2));
  Add(r, value);
  FExtended.push_back(r);
  return *this;
}

// Metadata and Library share this layout, in which all lengths come before the name and value.
// Metadata passes language 0, and only Library lets the caller choose one.
static Bytes MetadataRecord(std::u16string_view name, uint16_t type, const Bytes& value, uint16_t stream,
                            uint16_t language) {
  const Bytes storedName = AsfText(name);
  Bytes r = AsfLE(language, 2);
  Add(r, AsfLE(stream, 2));
  Add(r, AsfLE(storedName.size(), 2));
  Add(r, AsfLE(type, 2));
  Add(r, AsfLE(value.size(), 4));
  Add(r, storedName);
  Add(r, value);
  return r;
}

TAsfBuilder& TAsfBuilder::Metadata(std::u16string_view name, uint16_t type, const Bytes& value, uint16_t stream) {
  FMetadata.push_back(MetadataRecord(name, type, value, stream, 0));
  return *this;
}

TAsfBuilder& TAsfBuilder::Library(std::u16string_view name, uint16_t type, const Bytes& value, uint16_t stream,
                                  uint16_t language) {
  FLibrary.push_back(MetadataRecord(name, type, value, stream, language));
  return *this;
}

static Bytes StreamProperties(const char* type, const Bytes& typeSpecific, uint16_t stream) {
  Bytes body = AsfGuid(type);
  Add(body, Bytes(16, 0));                       // error correction type
  Add(body, AsfLE(0, 8));                        // time offset
  Add(body, AsfLE(typeSpecific.size(), 4));      // type-specific length
  Add(body, AsfLE(0, 4));                        // error correction length
  // The stream number fills the low seven bits of the flags, so numbers up to 127 leave the other
  // flags clear.
  Add(body, AsfLE(stream, 2));                   // flags: the stream number
  Add(body, AsfLE(0, 4));
  Add(body, typeSpecific);
  return AsfObject(kStreamProperties, body);
}

TAsfBuilder& TAsfBuilder::AudioStream(uint32_t averageBytesPerSecond, uint16_t stream) {
  Bytes format;
  // A rate of zero leaves out the whole 18-byte format, giving an audio stream whose type-specific
  // length is 0.
  if (averageBytesPerSecond != 0) {
    Add(format, AsfLE(0x161, 2));  // WMA
    Add(format, AsfLE(2, 2));      // channels
    Add(format, AsfLE(44100, 4));
    Add(format, AsfLE(averageBytesPerSecond, 4));
    Add(format, AsfLE(0x2E7C, 2));  // block align
    Add(format, AsfLE(16, 2));      // bits per sample
    Add(format, AsfLE(0, 2));       // no extra bytes
  }
  FStreams.push_back(StreamProperties(kAudioMedia, format, stream));
  return *this;
}

TAsfBuilder& TAsfBuilder::VideoStream(uint16_t stream) {
  FStreams.push_back(StreamProperties(kVideoMedia, {}, stream));
  return *this;
}

TAsfBuilder& TAsfBuilder::StreamBitrate(uint16_t stream, uint32_t dataBitrate) {
  Bytes body = AsfLE(0, 8);  // start time
  Add(body, AsfLE(0, 8));    // end time
  Add(body, AsfLE(dataBitrate, 4));
  // Seven 4-byte fields, all zero, written as one 28-byte number.
  Add(body, AsfLE(0, 4 * 7));  // buffer sizes and fullness, alternates, largest object, flags
  Add(body, AsfLE(stream, 2));
  Add(body, AsfLE(0, 2));  // stream language
  Add(body, AsfLE(0, 8));  // average time per frame
  Add(body, AsfLE(0, 2));  // stream name count
  Add(body, AsfLE(0, 2));  // payload extension systems
  // Kept apart from FStreams because Build places these inside the header extension, not at the
  // top level.
  FStreamBitrates.push_back(AsfObject(kExtendedStreamProperties, body));
  return *this;
}

TAsfBuilder& TAsfBuilder::Codec(std::u16string_view name, std::u16string_view description) {
  // The first codec lays down 16 bytes and a 4-byte count ahead of the entries, so an untouched
  // builder has no codec list at all.
  if (FCodecs.empty()) {
    FCodecs = Bytes(16, 0);
    Add(FCodecs, AsfLE(0, 4));
  }
  // Byte 16 is the low byte of the little-endian count, so the count holds for up to 255 codecs.
  FCodecs[16]++;
  Add(FCodecs, AsfLE(2, 2));  // audio codec
  // Codec texts are measured in UTF-16 units, not bytes: "WMA" stores 4 with its terminator but
  // takes 8 bytes.
  Add(FCodecs, AsfLE(name.size() + 1, 2));
  Add(FCodecs, AsfText(name));
  Add(FCodecs, AsfLE(description.size() + 1, 2));
  Add(FCodecs, AsfText(description));
  Add(FCodecs, AsfLE(2, 2));
  Add(FCodecs, Bytes{0x61, 0x01});
  return *this;
}

TAsfBuilder& TAsfBuilder::Raw(const Bytes& object) {
  Add(FRaw, object);
  return *this;
}

Bytes TAsfBuilder::Build() const {
  std::vector<Bytes> objects;
  if (!FFileProperties.empty()) objects.push_back(FFileProperties);
  for (const auto& o : FStreams) objects.push_back(o);
  // Stream bitrates and both kinds of metadata share one header extension, which is written only
  // if at least one of them is present.
  if (!FMetadata.empty() || !FLibrary.empty() || !FStreamBitrates.empty()) {
    Bytes inner;
    for (const auto& o : FStreamBitrates) Add(inner, o);
    if (!FMetadata.empty()) Add(inner, AsfObject(kMetadata, Records(FMetadata)));
    if (!FLibrary.empty()) Add(inner, AsfObject(kMetadataLibrary, Records(FLibrary)));
    Bytes body = AsfGuid(kReserved1);
    Add(body, AsfLE(6, 2));
    // Counts the nested objects alone, without the fields in front of them.
    Add(body, AsfLE(inner.size(), 4));
    Add(body, inner);
    objects.push_back(AsfObject(kHeaderExtension, body));
  }
  if (!FCodecs.empty()) objects.push_back(AsfObject(kCodecList, FCodecs));
  if (!FContent.empty()) objects.push_back(FContent);
  if (!FExtended.empty()) objects.push_back(AsfObject(kAsfExtendedContentGuid, Records(FExtended)));
  Bytes all;
  for (const auto& o : objects) Add(all, o);
  Add(all, FRaw);

  Bytes file = AsfGuid(kAsfHeaderGuid);
  // The header's size takes in the nested objects and its own 30 bytes: 24 of object header, 4 of
  // count and 2 fixed bytes.
  Add(file, AsfLE(all.size() + 30, 8));
  // Counts top-level objects, so the header extension is one however many objects it holds.
  Add(file, AsfLE(objects.size() + (FRaw.empty() ? 0 : 1), 4));
  Add(file, Bytes{0x01, 0x02});
  Add(file, all);
  // A data object with no packets after the header, as a real file has.
  Bytes data(16, 0x22);
  Add(data, AsfLE(0, 8));
  Add(data, Bytes{0x01, 0x01});
  // With its 26-byte body this object takes 50 bytes, so a builder with nothing set gives a file
  // of 30 + 50 = 80 bytes.
  Add(file, AsfObject(kDataObject, data));
  return file;
}

}  // namespace testsupport
