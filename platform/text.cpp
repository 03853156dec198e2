/*
 * Converts text between UTF-16 strings and bytes in single-byte code pages, UTF-8 and either order
 * of UTF-16. The single-byte routes share one 128-entry table per code page for the upper half:
 * decoding indexes it directly, encoding asks a reverse table derived from it on first use.
 * AnsiToU16 and U16ToAnsi look up the process-wide code page on every call and then take the UTF-8
 * or the single-byte route. SetAnsiCodePage guards that setting, so the value they read has a
 * route. The UTF-8 and UTF-16 functions are thin fronts for shared decoders and encoders.
 */
#include "platform/text.h"

#include <array>
#include <atomic>
#include <memory>

namespace platform {

namespace {

// The 0x80-0xFF halves of the Windows code pages. Bytes that a code page leaves
// undefined map to the code point of the same value, as Windows does
// (1252: 0x81 0x8D 0x8F 0x90 0x9D; 1250: 0x81 0x83 0x88 0x90 0x98; 1251: 0x98).
// Windows-1252, bytes 0x80-0xFF.
constexpr std::array<char16_t, 128> kCp1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // 0xA0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // 0xA8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // 0xB8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // 0xC0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // 0xC8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // 0xD0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // 0xD8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // 0xE0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // 0xE8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // 0xF0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // 0xF8
};
// Windows-1250, bytes 0x80-0xFF.
constexpr std::array<char16_t, 128> kCp1250 = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 0x98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // 0xA0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // 0xA8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // 0xB8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // 0xC0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // 0xC8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // 0xD0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // 0xD8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // 0xE0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // 0xE8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // 0xF0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // 0xF8
};
// Windows-1251, bytes 0x80-0xFF.
constexpr std::array<char16_t, 128> kCp1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // 0xF8
};

// ISO-8859-1 as a table, so every single-byte code page goes the same way.
constexpr std::array<char16_t, 128> MakeLatin1Table() {
  std::array<char16_t, 128> t{};
  // Entry i stands for byte 0x80 + i: index 0x69 holds U+00E9, the character of byte 0xE9.
  for (int i = 0; i < 128; ++i) t[static_cast<size_t>(i)] = static_cast<char16_t>(0x80 + i);
  return t;
}
constexpr std::array<char16_t, 128> kLatin1 = MakeLatin1Table();

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Reverse table: UTF-16 code unit -> byte; 0 for "not representable" (U+0000
// itself is handled as ASCII before the table is asked).
using ReverseTable = std::array<uint8_t, 0x10000>;

// Inverts a code page table. The upper-half entries are all U+0080 or higher and differ from each
// other, so the second loop overwrites neither ASCII slots nor its own, and each byte survives a
// round trip. In kCp1252, index 0 holds 0x20AC, so slot 0x20AC receives byte 0x80. The table takes
// 64 KB, which is why it lives on the heap.
std::unique_ptr<ReverseTable> BuildReverse(const std::array<char16_t, 128>& high) {
  auto t = std::make_unique<ReverseTable>();
  t->fill(0);
  for (int i = 0; i < 128; ++i) (*t)[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  for (int i = 0; i < 128; ++i) (*t)[high[static_cast<size_t>(i)]] = static_cast<uint8_t>(0x80 + i);
  return t;
}

// The table is recognised by its address, not its contents, so callers must pass one of the four
// constants themselves; a copy would end up with the 1252 table. The first call builds all four,
// the language makes that initialisation thread-safe, and they are only read afterwards. A new
// code page needs a branch here as well as a case in SingleByteTable, or its text would be encoded
// as 1252.
const ReverseTable& Reverse(const std::array<char16_t, 128>& high) {
  static const std::unique_ptr<ReverseTable> r1252 = BuildReverse(kCp1252);
  static const std::unique_ptr<ReverseTable> r1250 = BuildReverse(kCp1250);
  static const std::unique_ptr<ReverseTable> r1251 = BuildReverse(kCp1251);
  static const std::unique_ptr<ReverseTable> rLatin1 = BuildReverse(kLatin1);
  if (&high == &kCp1250) return *r1250;
  if (&high == &kCp1251) return *r1251;
  if (&high == &kLatin1) return *rLatin1;
  return *r1252;
}

std::u16string SingleByteToU16(ByteView bytes, const std::array<char16_t, 128>& high) {
  std::u16string out;
  out.reserve(bytes.size());
  // The tables start at byte 0x80, hence the offset: with kCp1251, byte 0x88 reads index 8 and
  // gives U+20AC. Each byte yields exactly one code unit, so the reservation is exact.
  for (uint8_t b : bytes) out.push_back(b < 0x80 ? static_cast<char16_t>(b) : high[b - 0x80u]);
  return out;
}

// Unmappable characters become '?', one per character (a surrogate pair is one).
Bytes U16ToSingleByte(std::u16string_view text, const std::array<char16_t, 128>& high) {
  const ReverseTable& rev = Reverse(high);
  Bytes out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<uint8_t>(c));
      continue;
    }
    // ASCII, U+0000 included, has been dealt with above, so a real hit is 0x80 or higher and 0 can
    // only mean that the code page lacks the character.
    const uint8_t b = rev[c];
    if (b != 0) {
      out.push_back(b);
      continue;
    }
    // Surrogates are in none of the tables, so both halves of a pair would each give a '?'.
    // Stepping over the low half here leaves one: 0041 D83D DE00 becomes "A?".
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
    out.push_back('?');
  }
  return out;
}

// Returns the constants' own addresses, which Reverse relies on. Null means there is no table;
// that includes 65001, which callers must test for first.
const std::array<char16_t, 128>* SingleByteTable(int codePage) {
  switch (codePage) {
    case 1252: return &kCp1252;
    case 1250: return &kCp1250;
    case 1251: return &kCp1251;
    case 28591: return &kLatin1;
    default: return nullptr;
  }
}

// Relaxed access is enough because the number stands alone: the tables it selects are constants,
// and no other data is published through it.
std::atomic<int> gAnsiCodePage{1252};

// Expects a value up to U+10FFFF. Above U+FFFF the remaining 20 bits are split in two tens:
// U+1F600 less 0x10000 is 0xF600, giving 0xD800 + 0x3D and 0xDC00 + 0x200, that is D83D DE00.
void AppendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// UTF-8 decoder following the Unicode "maximal subpart" practice (as the
// WHATWG encoding standard): each maximal invalid prefix of a sequence
// becomes one U+FFFD; overlong forms, encoded surrogates and values above
// U+10FFFF are invalid.
std::u16string DecodeUtf8(const uint8_t* s, size_t n) {
  std::u16string out;
  // Enough for any input: a four-byte sequence gives two units, shorter ones give one, and each
  // U+FFFD uses up at least one byte.
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int need = 0;
    uint32_t cp = 0;
    // Range allowed for the next continuation byte. Some lead bytes narrow it, but only for the
    // byte right after them.
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0Fu;
      // After E0, a byte below A0 would encode something under U+0800, which is overlong; after
      // ED, one above 9F would encode a surrogate.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07u;
      // After F0, a byte below 90 would be overlong (under U+10000); after F4, one above 8F would
      // pass U+10FFFF.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // Stray continuation bytes (80-BF), C0 and C1, which could only start overlong forms, and
      // F5-FF, which lie beyond the Unicode range. Each is replaced by itself.
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k) {
      // Stops without moving j past the bad byte, which is then read as a possible new start: E2
      // 82 41 gives one U+FFFD for E2 82, then "A". Input that ends inside a sequence stops here
      // too.
      if (j >= n || s[j] < lo || s[j] > hi) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (s[j] & 0x3Fu);
      ++j;
      lo = 0x80;
      hi = 0xBF;
    }
    if (ok) {
      AppendCodePoint(out, cp);
    } else {
      out.push_back(kReplacement);  // the offending byte starts over
    }
    // j is at least i + 1, even when the first continuation byte fails, so the loop always
    // advances.
    i = j;
  }
  return out;
}

// Hands the bytes one at a time to put, so the same loop can fill a byte vector or a std::string.
template <typename Sink>
void EncodeUtf8(std::u16string_view text, Sink&& put) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Reverses the split in AppendCodePoint: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      // The extra increment keeps the low half from being read again as a lone surrogate.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      cp = kReplacement;  // a lone surrogate has no UTF-8 form
    }
    // The limits pick the shortest form, as UTF-8 requires: U+20AC becomes E2 82 AC, U+1F600
    // becomes F0 9F 98 80.
    if (cp < 0x80) {
      put(static_cast<uint8_t>(cp));
    } else if (cp < 0x800) {
      put(static_cast<uint8_t>(0xC0 | (cp >> 6)));
      put(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      put(static_cast<uint8_t>(0xE0 | (cp >> 12)));
      put(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
      put(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else {
      put(static_cast<uint8_t>(0xF0 | (cp >> 18)));
      put(static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
      put(static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
      put(static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    }
  }
}

std::u16string DecodeUtf16(const uint8_t* s, size_t n, bool bigEndian) {
  std::u16string out;
  out.reserve(n / 2);
  // Testing i + 1 keeps the second read inside the input: with n = 5, two units are read and the
  // fifth byte is left.
  for (size_t i = 0; i + 1 < n; i += 2) {
    const auto a = static_cast<char16_t>(s[i]);
    const auto b = static_cast<char16_t>(s[i + 1]);
    // Units are put together from single bytes, so neither the machine's byte order nor the
    // alignment of the input matters.
    out.push_back(bigEndian ? static_cast<char16_t>((a << 8) | b)
                            : static_cast<char16_t>((b << 8) | a));
  }
  return out;
}

Bytes EncodeUtf16(std::u16string_view text, bool withBom, bool bigEndian) {
  Bytes out;
  out.reserve((text.size() + (withBom ? 1 : 0)) * 2);
  auto put = [&](char16_t c) {
    const auto hiByte = static_cast<uint8_t>(c >> 8);
    const auto loByte = static_cast<uint8_t>(c & 0xFF);
    if (bigEndian) {
      out.push_back(hiByte);
      out.push_back(loByte);
    } else {
      out.push_back(loByte);
      out.push_back(hiByte);
    }
  };
  // The mark takes the same path as the text, so it comes out in the matching order: FF FE for
  // little-endian, FE FF for big-endian.
  if (withBom) put(0xFEFF);
  for (char16_t c : text) put(c);
  return out;
}

}  // namespace

std::u16string Latin1ToU16(ByteView bytes) { return SingleByteToU16(bytes, kLatin1); }
Bytes U16ToLatin1(std::u16string_view text) { return U16ToSingleByte(text, kLatin1); }

int AnsiCodePage() { return gAnsiCodePage.load(std::memory_order_relaxed); }

bool SetAnsiCodePage(int codePage) {
  // AnsiToU16 and U16ToAnsi dereference the result of SingleByteTable without a null check, so
  // nothing unsupported may be stored. UTF-8 has no table and is let through by number.
  if (codePage != 65001 && SingleByteTable(codePage) == nullptr) return false;
  gAnsiCodePage.store(codePage, std::memory_order_relaxed);
  return true;
}

std::u16string AnsiToU16(ByteView bytes) {
  // Read once, so that the test and the table lookup agree even if another thread changes the
  // setting in between; U16ToAnsi does the same.
  const int cp = AnsiCodePage();
  if (cp == 65001) return Utf8ToU16(bytes);
  return SingleByteToU16(bytes, *SingleByteTable(cp));
}

Bytes U16ToAnsi(std::u16string_view text) {
  const int cp = AnsiCodePage();
  if (cp == 65001) return U16ToUtf8(text);
  return U16ToSingleByte(text, *SingleByteTable(cp));
}

std::u16string Utf8ToU16(ByteView bytes) { return DecodeUtf8(bytes.data(), bytes.size()); }

std::u16string Utf8ToU16(std::string_view text) {
  return DecodeUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

Bytes U16ToUtf8(std::u16string_view text) {
  Bytes out;
  // Only a starting size, exact for ASCII; other characters take up to three bytes per unit and
  // the vector grows.
  out.reserve(text.size());
  EncodeUtf8(text, [&](uint8_t b) { out.push_back(b); });
  return out;
}

std::string U16ToUtf8String(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  EncodeUtf8(text, [&](uint8_t b) { out.push_back(static_cast<char>(b)); });
  return out;
}

std::u16string Utf16LEToU16(ByteView bytes) { return DecodeUtf16(bytes.data(), bytes.size(), false); }
std::u16string Utf16BEToU16(ByteView bytes) { return DecodeUtf16(bytes.data(), bytes.size(), true); }

Bytes U16ToUtf16LE(std::u16string_view text, bool withBom) { return EncodeUtf16(text, withBom, false); }
Bytes U16ToUtf16BE(std::u16string_view text, bool withBom) { return EncodeUtf16(text, withBom, true); }

// The size checks come first, so empty or one-byte input reaches the last line and gives an empty
// string. Only one mark is removed; a second one stays in the text as U+FEFF.
std::u16string Utf16BomToU16(ByteView bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    return DecodeUtf16(bytes.data() + 2, bytes.size() - 2, true);
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    return DecodeUtf16(bytes.data() + 2, bytes.size() - 2, false);
  }
  return DecodeUtf16(bytes.data(), bytes.size(), false);
}

std::u16string AsciiToU16(std::string_view ascii) {
  std::u16string out;
  out.reserve(ascii.size());
  // Where char is signed, a direct cast would extend the sign and turn byte E9 into U+FFE9 instead
  // of U+00E9.
  for (char c : ascii) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace platform
