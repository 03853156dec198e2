/*
 * Converts between picture records and TFlacTagCoverArtInfo, and probes image files for their
 * dimensions. Both parsers run the same field reader over a bounds-checked cursor, then differ in
 * the picture bytes: one takes them from the span, the other only checks that their length
 * completes the record. The builder writes the fields in the order the reader expects, so a change
 * to one must be matched in the other. Nothing is kept between calls.
 */
#include "tags/flac_picture.h"

#include <cstring>

#include "platform/text.h"
#include "tags/byte_order.h"

namespace {

using byteorder::GetBE16;
using byteorder::GetBE32;
using byteorder::GetLE16;
using byteorder::GetLE32;

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  // The shift has to be signed: the loop ends when it drops from 0 to -8.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Sequential reader over a record that refuses to read past its end.
class TCursor {
 public:
  explicit TCursor(std::span<const uint8_t> bytes) : FBytes(bytes) {}
  bool U32(uint32_t& v) {
    if (Left() < 4) return false;
    v = GetBE32(FBytes.data() + FPos);
    FPos += 4;
    return true;
  }
  bool Take(uint32_t n, std::span<const uint8_t>& out) {
    // Comparing n with what is left, rather than adding it to FPos, means a huge length from the
    // record cannot wrap. On failure neither the position nor the output changes.
    if (Left() < n) return false;
    out = FBytes.subspan(FPos, n);
    FPos += n;
    return true;
  }
  // Cannot underflow, because FPos advances only after a check against this value.
  size_t Left() const { return FBytes.size() - FPos; }

 private:
  std::span<const uint8_t> FBytes;
  size_t FPos = 0;
};

bool PngDimensions(std::span<const uint8_t> b, uint32_t& w, uint32_t& h, uint32_t& d) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Signature, chunk length and type, then 13 bytes of IHDR.
  if (b.size() < 8 + 8 + 13 || std::memcmp(b.data(), kSignature, 8) != 0) return false;
  // The first chunk's length is at offset 8, its type at 12 and its data at 16, so width, height,
  // bit depth and colour type are at 16, 20, 24 and 25.
  if (std::memcmp(b.data() + 12, "IHDR", 4) != 0 || GetBE32(b.data() + 8) < 13) return false;
  const uint32_t width = GetBE32(b.data() + 16);
  const uint32_t height = GetBE32(b.data() + 20);
  const uint32_t bitDepth = b[24];
  uint32_t channels = 0;
  switch (b[25]) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // RGB
    case 3: channels = 1; break;  // palette index
    case 4: channels = 2; break;  // grey and alpha
    case 6: channels = 4; break;  // RGB and alpha
    default: return false;
  }
  if (width == 0 || height == 0 || bitDepth == 0) return false;
  w = width;
  h = height;
  // For example, 8 bits with RGB and alpha gives 8 * 4 = 32. A palette image counts the bits of
  // its index, not those of the colours it points to.
  d = bitDepth * channels;
  return true;
}

bool JpegDimensions(std::span<const uint8_t> b, uint32_t& w, uint32_t& h, uint32_t& d) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
  size_t pos = 2;
  while (pos < b.size()) {
    // Each pass starts where a marker must begin, so any other byte means the walk has lost its
    // place.
    if (b[pos] != 0xFF) return false;  // markers follow one another in the header
    while (pos < b.size() && b[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= b.size()) return false;
    const uint8_t marker = b[pos++];
    // Markers without a length.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9 || marker == 0xDA) return false;  // image data reached without a frame header
    if (pos + 2 > b.size()) return false;
    const size_t length = GetBE16(b.data() + pos);
    // The length counts its own two bytes, so anything below 2 is impossible. The second test
    // keeps the whole segment inside the data, which the frame header reads below depend on.
    if (length < 2 || pos + length > b.size()) return false;
    const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (startOfFrame) {
      // The reads below go up to pos + 7, the component count, so the segment needs at least 8
      // bytes counted from its length field.
      if (length < 8) return false;
      const uint32_t precision = b[pos + 2];
      const uint32_t height = GetBE16(b.data() + pos + 3);
      const uint32_t width = GetBE16(b.data() + pos + 5);
      const uint32_t components = b[pos + 7];
      // A height of 0 means "given later by a DNL segment": not readable here.
      if (width == 0 || height == 0 || precision == 0 || components == 0) return false;
      w = width;
      h = height;
      // Three components of 8 bits each give 24.
      d = precision * components;
      return true;
    }
    // pos is still at the length field, so this lands just behind the segment: a length of 16 at
    // offset 4 leads to offset 20.
    pos += length;
  }
  return false;
}

bool BmpDimensions(std::span<const uint8_t> b, uint32_t& w, uint32_t& h, uint32_t& d) {
  // 18 bytes cover the 14-byte file header and the info header's size field, which selects the
  // layout read next.
  if (b.size() < 14 + 4 || b[0] != 'B' || b[1] != 'M') return false;
  const uint32_t infoSize = GetLE32(b.data() + 14);
  int64_t width = 0, height = 0;
  uint32_t bitCount = 0;
  if (infoSize == 12) {  // the old core header: 16-bit unsigned sizes
    if (b.size() < 14 + 12) return false;
    width = GetLE16(b.data() + 18);
    height = GetLE16(b.data() + 20);
    bitCount = GetLE16(b.data() + 24);
  } else if (infoSize >= 40) {
    // Only the fields up to the bit count at offsets 28 and 29 are needed, so 30 bytes are enough
    // even though the info header is longer.
    if (b.size() < 14 + 16) return false;
    // The cast to int32_t restores the sign before the value is widened to 64 bits.
    width = static_cast<int32_t>(GetLE32(b.data() + 18));
    height = static_cast<int32_t>(GetLE32(b.data() + 22));  // negative: rows stored top-down
    bitCount = GetLE16(b.data() + 28);
  } else {
    return false;
  }
  // In 64 bits even the lowest 32-bit height can be negated: -2147483648 becomes 2147483648, which
  // still fits the unsigned result. A negative width gets no such treatment and is refused below.
  if (height < 0) height = -height;
  if (width <= 0 || height == 0 || bitCount == 0) return false;
  w = static_cast<uint32_t>(width);
  h = static_cast<uint32_t>(height);
  d = bitCount;
  return true;
}

}  // namespace

namespace flacpicture {

namespace {

// The fields in front of the picture bytes, up to and including their
// length; the cursor is left at the first picture byte.
bool ReadFields(TCursor& c, TFlacTagCoverArtInfo& r, bool mimeAsUtf8) {
  uint32_t n = 0;
  std::span<const uint8_t> bytes;
  // The && chain fixes the reading order, since each length must be read before the bytes it
  // counts. A failure part way leaves r half filled, which is why both callers pass a local one.
  if (!c.U32(r.PictureType) || !c.U32(n) || !c.Take(n, bytes)) return false;
  r.MIMEType = mimeAsUtf8 ? platform::Utf8ToU16(bytes) : platform::Latin1ToU16(bytes);
  if (!c.U32(n) || !c.Take(n, bytes)) return false;
  r.Description = platform::Utf8ToU16(bytes);
  return c.U32(r.Width) && c.U32(r.Height) && c.U32(r.ColorDepth) && c.U32(r.NoOfColors) &&
         c.U32(r.SizeOfPictureData);
}

}  // namespace

bool ParsePictureRecord(std::span<const uint8_t> record, TFlacTagCoverArtInfo& info, bool mimeAsUtf8) {
  // Cleared first and assigned only at the end, so a failed parse leaves defaults and never a
  // partial result.
  info = TFlacTagCoverArtInfo();
  TFlacTagCoverArtInfo r;
  TCursor c(record);
  std::span<const uint8_t> bytes;
  // Bytes after the picture are tolerated here, unlike in ParsePictureRecordHead.
  if (!ReadFields(c, r, mimeAsUtf8) || !c.Take(r.SizeOfPictureData, bytes)) return false;
  r.PictureData = bytes.data();
  info = std::move(r);
  return true;
}

bool ParsePictureRecordHead(std::span<const uint8_t> head, uint64_t recordLength, TFlacTagCoverArtInfo& info) {
  info = TFlacTagCoverArtInfo();
  TFlacTagCoverArtInfo r;
  TCursor c(head);
  if (!ReadFields(c, r, false)) return false;
  // What the cursor has consumed is the size of the fields. With a 9-byte MIME type and no
  // description that is 32 + 9 = 41, so a 10000-byte picture needs a recordLength of 10041. The
  // sum is made in 64 bits and cannot wrap.
  const uint64_t fields = head.size() - c.Left();
  if (fields + r.SizeOfPictureData != recordLength) return false;
  r.PictureData = nullptr;
  info = std::move(r);
  return true;
}

std::vector<uint8_t> BuildPictureRecord(const TFlacTagCoverArtInfo& info, std::span<const uint8_t> picture) {
  const platform::Bytes mime = platform::U16ToLatin1(info.MIMEType);
  const platform::Bytes description = platform::U16ToUtf8(info.Description);
  std::vector<uint8_t> out;
  // 32 is the eight 4-byte numbers of the record.
  out.reserve(32 + mime.size() + description.size() + picture.size());
  PutBE32(out, info.PictureType);
  // Lengths are those of the converted bytes, not of the UTF-16 strings; a description with
  // non-ASCII characters takes more bytes than it has code units.
  PutBE32(out, static_cast<uint32_t>(mime.size()));
  out.insert(out.end(), mime.begin(), mime.end());
  PutBE32(out, static_cast<uint32_t>(description.size()));
  out.insert(out.end(), description.begin(), description.end());
  PutBE32(out, info.Width);
  PutBE32(out, info.Height);
  PutBE32(out, info.ColorDepth);
  PutBE32(out, info.NoOfColors);
  PutBE32(out, static_cast<uint32_t>(picture.size()));
  out.insert(out.end(), picture.begin(), picture.end());
  return out;
}

bool ReadPictureDimensions(std::span<const uint8_t> image, uint32_t& width, uint32_t& height, uint32_t& colorDepth) {
  // The formats start with different bytes, so at most one probe can succeed. Each sets its
  // outputs only after its last check, so a failed one leaves nothing behind for the next.
  return PngDimensions(image, width, height, colorDepth) || JpegDimensions(image, width, height, colorDepth) ||
         BmpDimensions(image, width, height, colorDepth);
}

}  // namespace flacpicture
