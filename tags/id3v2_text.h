// Encoded strings inside ID3v2 frame contents: a bounded reader over the
// content bytes and writers that append strings in the frame encodings.
//
// Encodings: 0 ISO-8859-1 (one 0x00 terminator), 1 UTF-16 with an optional
// byte-order mark (0x00 0x00), 2 UTF-16 big-endian (0x00 0x00), 3 UTF-8 (one
// 0x00). Frame contents come from files, so nothing here trusts a length: every
// read stops at the end of the content and reports what it got.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace id3v2text {

constexpr uint8_t EncodingLatin1 = 0;
constexpr uint8_t EncodingUtf16 = 1;
constexpr uint8_t EncodingUtf16BE = 2;
constexpr uint8_t EncodingUtf8 = 3;

// How the two single-byte encodings are turned into text.
struct TDecodeOptions {
  bool Latin1AsAnsi = false;  // encoding 0 through the ANSI code page
  bool Utf8AsAnsi = false;    // encoding 3 through the ANSI code page ("native" text)
};

class TEncodedTextReader {
 public:
  explicit TEncodedTextReader(std::span<const uint8_t> data, TDecodeOptions options = {});

  // Reads the encoding byte of a frame. A byte above 3 is no encoding byte at
  // all: encoding 0 is assumed and the byte is left to be read as text. At the
  // end of the data the result is 0 and nothing is consumed.
  uint8_t ReadEncoding();

  // Reads one terminated string in the given encoding (unknown values are
  // taken as 0) and consumes its terminator. For encoding 1 a leading
  // byte-order mark is consumed and its order carries over to later strings
  // without a mark. A string cut short by the end of the data ends there; an
  // odd trailing byte of a UTF-16 string is consumed and dropped.
  std::u16string ReadString(uint8_t encoding);
  // An ISO-8859-1 string with a one-byte terminator, whatever the frame's
  // encoding (MIME types, e-mail addresses, owner and element IDs).
  std::u16string ReadLatin1String();

  // Whether the last string read ended with its terminator.
  bool LastTerminated() const { return FTerminated; }
  // Whether a string in this encoding could still start (for UTF-16 at least
  // one whole code unit must remain).
  bool HasMoreText(uint8_t encoding) const;

  bool ReadByte(uint8_t& value);
  bool ReadUInt32BE(uint32_t& value);
  // Up to count bytes, fewer at the end of the data.
  std::span<const uint8_t> ReadBytes(size_t count);
  std::span<const uint8_t> ReadRest();

  size_t Position() const { return FPos; }
  size_t Remaining() const { return FData.size() - FPos; }
  bool AtEnd() const { return FPos >= FData.size(); }

 private:
  std::u16string ReadSingleByteString(bool utf8, bool viaAnsi);
  std::u16string ReadUtf16String(bool bigEndian);

  std::span<const uint8_t> FData;
  size_t FPos = 0;
  TDecodeOptions FOptions;
  bool FBigEndian = false;  // byte order of encoding 1 carried between strings
  bool FTerminated = false;
};

using TBytes = std::vector<uint8_t>;

// The low byte of every character; no conversion (fields the format defines
// as single bytes where the text is expected to be ASCII already).
void AppendLowBytes(TBytes& out, std::u16string_view text);
void AppendAnsi(TBytes& out, std::u16string_view text);
void AppendUtf8(TBytes& out, std::u16string_view text);
// UTF-16 little-endian preceded by the mark FF FE.
void AppendUtf16LEWithBom(TBytes& out, std::u16string_view text);
// The terminator of the encoding: one zero byte, or two for UTF-16.
void AppendTerminator(TBytes& out, uint8_t encoding);
void AppendUInt32BE(TBytes& out, uint32_t value);

}  // namespace id3v2text
