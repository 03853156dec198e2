// Builds raw ID3v2 tags and frames as bytes, for tests and for seeding the
// corpus and fuzz work. Nothing here goes through the tag engine: the bytes
// are put together field by field as they lie in a file, so the builder can
// also produce malformed tags (wrong sizes, garbage, cut-off data).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

Bytes Concat(std::initializer_list<Bytes> parts);
Bytes BigEndian(uint32_t value, int count);     // count bytes, most significant first
Bytes Synchsafe(uint32_t value, int count = 4);  // 7 bits per byte
// 0x00 after every 0xFF that is followed by 0x00 or a byte >= 0xE0, and after
// a trailing 0xFF: the plain scheme of the format, kept independent of the
// engine's own code.
Bytes Unsynchronise(const Bytes& data);
// An encoding byte 0 followed by the text: the simplest text frame content.
Bytes Latin1Text(std::string_view text);
// count bytes of a repeating, non-trivial pattern (contains 0xFF 0x00 pairs).
Bytes Pattern(size_t count, uint8_t seed = 1);

class TID3v2Builder {
 public:
  explicit TID3v2Builder(uint8_t majorVersion = 3, uint8_t minorVersion = 0);

  // Header flag byte as stored.
  TID3v2Builder& HeaderFlags(uint8_t flags);
  // Overrides the body size in the header (default: the bytes that follow).
  TID3v2Builder& DeclaredSize(uint32_t bodySize);
  // Sets the footer flag and puts the 10-byte footer ("3DI") behind the body.
  TID3v2Builder& Footer();
  // Frames added from now on get their size as a plain 32-bit number even
  // in version 4, as one widely used player writes them.
  TID3v2Builder& PlainSizes();

  // A frame with a header of the builder's version. extra goes between the
  // header and the content (group byte, data length, ...). The size field
  // counts extra + content unless declaredSize is given.
  TID3v2Builder& Frame(std::string_view id, const Bytes& content, uint16_t flags = 0, const Bytes& extra = {});
  TID3v2Builder& FrameWithDeclaredSize(std::string_view id, uint32_t declaredSize, const Bytes& bytes,
                                       uint16_t flags = 0);
  // Arbitrary bytes in the body (an extended header, garbage, a terminator).
  TID3v2Builder& Raw(const Bytes& bytes);
  TID3v2Builder& Padding(size_t count);

  // Just the frame bytes (for embedding frames into a chapter frame).
  Bytes Body() const { return FBody; }
  Bytes Build() const;

 private:
  Bytes FrameHeader(std::string_view id, uint32_t size, uint16_t flags) const;

  uint8_t FMajor;
  uint8_t FMinor;
  uint8_t FFlags = 0;
  bool FSizeOverridden = false;
  bool FFooter = false;
  bool FPlainSizes = false;
  uint32_t FDeclaredSize = 0;
  Bytes FBody;
};

}  // namespace testsupport
