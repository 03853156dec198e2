/*
 * Walks a byte span front to back, decoding ID3v2 text fields to UTF-16, and provides the matching
 * append helpers for building such fields. The reader's methods share one position, so they must
 * be called in the order the fields are stored: usually the encoding byte first, then strings
 * decoded with the value it gave. Each string read also records whether a terminator was found.
 * The append functions keep no state and only add to the end of the caller's buffer.
 */
#include "tags/id3v2_text.h"

#include "platform/text.h"

namespace id3v2text {

TEncodedTextReader::TEncodedTextReader(std::span<const uint8_t> data, TDecodeOptions options)
    : FData(data), FOptions(options) {}

// Empty data yields Latin-1 and consumes nothing.
uint8_t TEncodedTextReader::ReadEncoding() {
  if (AtEnd()) return EncodingLatin1;
  const uint8_t b = FData[FPos];
  if (b > EncodingUtf8) return EncodingLatin1;  // the byte is text: leave it
  ++FPos;
  return b;
}

// A byte order mark updates FBigEndian, which outlives the call, so a later EncodingUtf16 string
// without a mark is decoded in the order of the last one seen.
std::u16string TEncodedTextReader::ReadString(uint8_t encoding) {
  switch (encoding) {
    case EncodingUtf16: {
      if (Remaining() >= 2) {
        const uint8_t b0 = FData[FPos];
        const uint8_t b1 = FData[FPos + 1];
        if (b0 == 0xFF && b1 == 0xFE) {
          FBigEndian = false;
          FPos += 2;
        } else if (b0 == 0xFE && b1 == 0xFF) {
          FBigEndian = true;
          FPos += 2;
        }
      }
      return ReadUtf16String(FBigEndian);
    }
    case EncodingUtf16BE:
      return ReadUtf16String(true);
    case EncodingUtf8:
      return ReadSingleByteString(true, FOptions.Utf8AsAnsi);
    default:
      return ReadSingleByteString(false, FOptions.Latin1AsAnsi);
  }
}

std::u16string TEncodedTextReader::ReadLatin1String() { return ReadSingleByteString(false, false); }

// viaAnsi takes precedence over utf8. The terminator is consumed but left out of the result.
std::u16string TEncodedTextReader::ReadSingleByteString(bool utf8, bool viaAnsi) {
  const size_t start = FPos;
  size_t end = start;
  while (end < FData.size() && FData[end] != 0) ++end;
  FTerminated = end < FData.size();
  FPos = FTerminated ? end + 1 : end;
  const auto bytes = FData.subspan(start, end - start);
  if (viaAnsi) return platform::AnsiToU16(bytes);
  return utf8 ? platform::Utf8ToU16(bytes) : platform::Latin1ToU16(bytes);
}

std::u16string TEncodedTextReader::ReadUtf16String(bool bigEndian) {
  // Units are aligned to the start of the string, so a zero byte that ends one
  // unit and starts the next is not a terminator.
  const size_t start = FPos;
  size_t end = start;
  FTerminated = false;
  // end never exceeds the size, so the unsigned subtraction cannot wrap. For 41 00 00 01 00 00 the
  // scan stops at offset 4, not at the zero pair at offset 1, and FPos moves on by 6.
  while (FData.size() - end >= 2) {
    if (FData[end] == 0 && FData[end + 1] == 0) {
      FTerminated = true;
      break;
    }
    end += 2;
  }
  const auto bytes = FData.subspan(start, end - start);
  // A terminator is consumed; without one, so is an odd byte left at the end.
  FPos = FTerminated ? end + 2 : FData.size();
  return bigEndian ? platform::Utf16BEToU16(bytes) : platform::Utf16LEToU16(bytes);
}

// A lone byte cannot hold a UTF-16 unit, so it does not count as more text for the wide encodings.
bool TEncodedTextReader::HasMoreText(uint8_t encoding) const {
  const bool wide = encoding == EncodingUtf16 || encoding == EncodingUtf16BE;
  return Remaining() >= (wide ? 2u : 1u);
}

bool TEncodedTextReader::ReadByte(uint8_t& value) {
  if (AtEnd()) return false;
  value = FData[FPos++];
  return true;
}

// With fewer than four bytes left, neither value nor the position changes.
bool TEncodedTextReader::ReadUInt32BE(uint32_t& value) {
  if (Remaining() < 4) return false;
  value = (uint32_t{FData[FPos]} << 24) | (uint32_t{FData[FPos + 1]} << 16) | (uint32_t{FData[FPos + 2]} << 8) |
          uint32_t{FData[FPos + 3]};
  FPos += 4;
  return true;
}

// A count beyond the end is cut to what remains, so the result may be shorter than asked. It is a
// view into the source data, not a copy.
std::span<const uint8_t> TEncodedTextReader::ReadBytes(size_t count) {
  const size_t n = count < Remaining() ? count : Remaining();
  const auto bytes = FData.subspan(FPos, n);
  FPos += n;
  return bytes;
}

std::span<const uint8_t> TEncodedTextReader::ReadRest() { return ReadBytes(Remaining()); }

// The high byte of each unit is dropped: U+20AC becomes 0xAC.
void AppendLowBytes(TBytes& out, std::u16string_view text) {
  for (const char16_t c : text) out.push_back(static_cast<uint8_t>(c & 0xFF));
}

void AppendAnsi(TBytes& out, std::u16string_view text) {
  const auto bytes = platform::U16ToAnsi(text);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void AppendUtf8(TBytes& out, std::u16string_view text) {
  const auto bytes = platform::U16ToUtf8(text);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void AppendUtf16LEWithBom(TBytes& out, std::u16string_view text) {
  out.push_back(0xFF);
  out.push_back(0xFE);
  const auto bytes = platform::U16ToUtf16LE(text);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The width must match the scan in the reader: two zero bytes for the UTF-16 encodings, one
// otherwise.
void AppendTerminator(TBytes& out, uint8_t encoding) {
  out.push_back(0);
  if (encoding == EncodingUtf16 || encoding == EncodingUtf16BE) out.push_back(0);
}

void AppendUInt32BE(TBytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 24));
  out.push_back(static_cast<uint8_t>(value >> 16));
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

}  // namespace id3v2text
