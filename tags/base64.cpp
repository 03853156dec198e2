#include "tags/base64.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kDecodeTable = MakeDecodeTable();

// For the fast path: the 24 bits a character contributes at each of the four
// places of a group, already shifted into place; a character outside the
// alphabet sets bit 24, so one test covers all four.
constexpr uint32_t kInvalid = 1u << 24;
constexpr std::array<uint32_t, 256> MakeGroupTable(int place) {
  std::array<uint32_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const int8_t v = kDecodeTable[static_cast<size_t>(c)];
    table[static_cast<size_t>(c)] = v < 0 ? kInvalid : static_cast<uint32_t>(v) << (18 - 6 * place);
  }
  return table;
}
constexpr std::array<uint32_t, 256> kGroup0 = MakeGroupTable(0);
constexpr std::array<uint32_t, 256> kGroup1 = MakeGroupTable(1);
constexpr std::array<uint32_t, 256> kGroup2 = MakeGroupTable(2);
constexpr std::array<uint32_t, 256> kGroup3 = MakeGroupTable(3);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELLORO_BASE64_AVX2 1

// 32 characters at a time with AVX2: nibble lookups tell whether every
// character is in the alphabet and by how much to shift it to its value,
// two multiply-adds pack four 6-bit values into 24 bits, and two shuffles
// squeeze the 24 bytes together. Stops at the first block that holds
// anything outside the alphabet, and whenever fewer than 32 characters or 32
// bytes of room are left. Returns the characters consumed (a multiple of 32,
// so whole groups) and advances `out`.
__attribute__((target("avx2"))) size_t DecodeBlocksAvx2(const uint8_t* in, size_t size, uint8_t*& out,
                                                        const uint8_t* outEnd) {
  const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                         0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                         0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                           -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i packPairs = _mm256_set1_epi32(0x01400140);
  const __m256i packQuads = _mm256_set1_epi32(0x00011000);
  const __m256i squeeze = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                           10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i joinLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  size_t done = 0;
  while (size - done >= 32 && outEnd - out >= 32) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
    const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
    const __m256i loNibbles = _mm256_and_si256(text, nibble);
    const __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
    const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    const __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), hiNibbles));
    const __m256i values = _mm256_add_epi8(text, roll);
    const __m256i pairs = _mm256_maddubs_epi16(values, packPairs);
    const __m256i quads = _mm256_madd_epi16(pairs, packQuads);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, squeeze), joinLanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);  // 24 bytes count, 8 are scratch
    out += 24;
    done += 32;
  }
  return done;
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

}  // namespace

size_t EncodedSize(size_t dataSize) { return (dataSize + 2) / 3 * 4; }

std::string Encode(std::span<const uint8_t> data) {
  std::string out;
  out.reserve(EncodedSize(data.size()));
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const size_t rest = data.size() - i;
  if (rest == 1) {
    const uint32_t v = uint32_t{data[i]} << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::vector<uint8_t> Decode(std::span<const uint8_t> text) {
  // Skipped characters only make the result smaller than this.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 2);
  uint8_t* o = out.data();
  const uint8_t* p = text.data();
  const uint8_t* const end = p + text.size();
  uint32_t bits = 0;
  int count = 0;
  while (p < end) {
    // Pictures are megabytes of unbroken alphabet: whole groups of four go
    // straight through; a group with anything else in it (a line break,
    // padding) falls back to the character-by-character path below.
    if (count == 0) {
#ifdef VELLORO_BASE64_AVX2
      if (HaveAvx2()) p += DecodeBlocksAvx2(p, static_cast<size_t>(end - p), o, out.data() + out.size());
#endif
      while (end - p >= 4) {
        const uint32_t v = kGroup0[p[0]] | kGroup1[p[1]] | kGroup2[p[2]] | kGroup3[p[3]];
        if (v & kInvalid) break;
        o[0] = static_cast<uint8_t>(v >> 16);
        o[1] = static_cast<uint8_t>(v >> 8);
        o[2] = static_cast<uint8_t>(v);
        o += 3;
        p += 4;
      }
      if (p == end) break;
    }
    const int8_t v = kDecodeTable[*p++];
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      o[0] = static_cast<uint8_t>(bits >> 16);
      o[1] = static_cast<uint8_t>(bits >> 8);
      o[2] = static_cast<uint8_t>(bits);
      o += 3;
      bits = 0;
      count = 0;
    }
  }
  if (count == 2) {
    *o++ = static_cast<uint8_t>(bits >> 4);
  } else if (count == 3) {
    *o++ = static_cast<uint8_t>(bits >> 10);
    *o++ = static_cast<uint8_t>(bits >> 2);
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

std::vector<uint8_t> Decode(std::string_view text) {
  return Decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace base64
