// Text conversions at the edges of the tag formats. In memory every string is
// UTF-16 (std::u16string). Decoders never throw: malformed input becomes
// U+FFFD (UTF-8) or is taken as-is (lone UTF-16 surrogates are kept).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// ISO-8859-1: each byte is the code point of the same value. Encoding maps
// characters above U+00FF to '?'. In every encoder to a single-byte code page
// one unmappable character gives one '?' (a surrogate pair is one character,
// a lone surrogate too).
std::u16string Latin1ToU16(ByteView bytes);
Bytes U16ToLatin1(std::u16string_view text);

// The process-wide "system ANSI code page". Windows-1252 by default; also
// supported: 1250, 1251, 28591 (ISO-8859-1) and 65001 (UTF-8). Setting an
// unsupported value returns false and leaves the setting unchanged. Bytes a
// Windows code page leaves undefined (0x81 0x8D 0x8F 0x90 0x9D in 1252) map to
// the code point of the same value, as on Windows, and back.
int AnsiCodePage();
bool SetAnsiCodePage(int codePage);
std::u16string AnsiToU16(ByteView bytes);
Bytes U16ToAnsi(std::u16string_view text);  // unmappable characters become '?'

// Malformed UTF-8 (truncated, overlong, encoded surrogates, above U+10FFFF)
// becomes one U+FFFD per maximal invalid subpart, as the WHATWG decoder does.
// A leading BOM is kept as U+FEFF. Encoding writes a surrogate pair as one
// 4-byte sequence and a lone surrogate as U+FFFD (EF BF BD).
std::u16string Utf8ToU16(ByteView bytes);
Bytes U16ToUtf8(std::u16string_view text);
std::string U16ToUtf8String(std::u16string_view text);
std::u16string Utf8ToU16(std::string_view text);

// UTF-16 in a given byte order; an odd trailing byte is ignored.
std::u16string Utf16LEToU16(ByteView bytes);
std::u16string Utf16BEToU16(ByteView bytes);
Bytes U16ToUtf16LE(std::u16string_view text, bool withBom = false);
Bytes U16ToUtf16BE(std::u16string_view text, bool withBom = false);
// Honours a leading byte-order mark (consumed); little-endian without one.
std::u16string Utf16BomToU16(ByteView bytes);

// Plain ASCII literal to UTF-16 (for fixed names such as frame IDs); a byte
// above 0x7F is taken as ISO-8859-1.
std::u16string AsciiToU16(std::string_view ascii);

}  // namespace platform
