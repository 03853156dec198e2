/*
 * Assembles ID3v2 tags as raw bytes from the fields it is given, without checking that the result
 * is valid. The free functions make the number and text encodings; the builder appends finished
 * frames to FBody in call order, and Build wraps that body in the ten-byte header and, if asked, a
 * footer. The version is fixed at construction, while PlainSizes affects later frames only,
 * because a frame's header is encoded when the frame is added.
 */
#include "tests/support/id3v2_builder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {


Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes BigEndian(uint32_t value, int count) {
  Bytes out(static_cast<size_t>(count));
  for (int i = count - 1; i >= 0; --i, value >>= 8) out[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
  return out;
}

// Each byte keeps its top bit clear, so 257 becomes 00 00 02 01. Four bytes hold 28 bits, and
// higher bits are dropped.
Bytes Synchsafe(uint32_t value, int count) {
  Bytes out(static_cast<size_t>(count));
  for (int i = count - 1; i >= 0; --i, value >>= 7) out[static_cast<size_t>(i)] = static_cast<uint8_t>(value & 0x7F);
  return out;
}

Bytes Unsynchronise(const Bytes& data) {
  Bytes out;
  for (size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    if (data[i] != 0xFF) continue;
    // A trailing 0xFF counts as well, since whatever follows the data could complete a sync
    // pattern. FF E0 becomes FF 00 E0, while FF 41 stays as it is.
    if (i + 1 == data.size() || data[i + 1] == 0x00 || data[i + 1] >= 0xE0) out.push_back(0x00);
  }
  return out;
}

Bytes Latin1Text(std::string_view text) { return Concat({Bytes{0x00}, ToBytes(text)}); }

// The same count and seed give the same bytes, so expected data can be built anew for a
// comparison.
Bytes Pattern(size_t count, uint8_t seed) {
  Bytes out(count);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>(state >> 16);
    if (i % 97 == 5) out[i] = 0xFF;      // sync-like pairs appear regularly
    if (i % 97 == 6) out[i] = 0x00;
  }
  return out;
}

TID3v2Builder::TID3v2Builder(uint8_t majorVersion, uint8_t minorVersion) : FMajor(majorVersion), FMinor(minorVersion) {}

TID3v2Builder& TID3v2Builder::HeaderFlags(uint8_t flags) {
  FFlags = flags;
  return *this;
}

TID3v2Builder& TID3v2Builder::DeclaredSize(uint32_t bodySize) {
  FSizeOverridden = true;
  FDeclaredSize = bodySize;
  return *this;
}

TID3v2Builder& TID3v2Builder::Footer() {
  FFooter = true;
  return *this;
}

TID3v2Builder& TID3v2Builder::PlainSizes() {
  FPlainSizes = true;
  return *this;
}

Bytes TID3v2Builder::FrameHeader(std::string_view id, uint32_t size, uint16_t flags) const {
  // Version 2 frames have three-character ids, three-byte sizes and no flags, so flags is ignored
  // there.
  if (FMajor == 2) return Concat({ToBytes(id.substr(0, 3)), BigEndian(size, 3)});
  return Concat({ToBytes(id.substr(0, 4)), FMajor == 4 && !FPlainSizes ? Synchsafe(size) : BigEndian(size, 4),
                 BigEndian(flags, 2)});
}

TID3v2Builder& TID3v2Builder::Frame(std::string_view id, const Bytes& content, uint16_t flags, const Bytes& extra) {
  const Bytes header = FrameHeader(id, static_cast<uint32_t>(extra.size() + content.size()), flags);
  FBody = Concat({FBody, header, extra, content});
  return *this;
}

TID3v2Builder& TID3v2Builder::FrameWithDeclaredSize(std::string_view id, uint32_t declaredSize, const Bytes& bytes,
                                                    uint16_t flags) {
  FBody = Concat({FBody, FrameHeader(id, declaredSize, flags), bytes});
  return *this;
}

TID3v2Builder& TID3v2Builder::Raw(const Bytes& bytes) {
  FBody = Concat({FBody, bytes});
  return *this;
}

TID3v2Builder& TID3v2Builder::Padding(size_t count) {
  FBody.insert(FBody.end(), count, 0x00);
  return *this;
}

Bytes TID3v2Builder::Build() const {
  // Without an override the size counts the body alone, neither header nor footer.
  const uint32_t size = FSizeOverridden ? FDeclaredSize : static_cast<uint32_t>(FBody.size());
  // The footer bit is added here and not in Footer, so HeaderFlags, which replaces the whole byte,
  // can be called before or after it.
  const uint8_t flags = static_cast<uint8_t>(FFlags | (FFooter ? 0x10 : 0));
  const Bytes fields = Concat({Bytes{FMajor, FMinor, flags}, Synchsafe(size)});
  return Concat({ToBytes("ID3"), fields, FBody, FFooter ? Concat({ToBytes("3DI"), fields}) : Bytes{}});
}

}  // namespace testsupport
