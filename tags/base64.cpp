#include "tags/base64.h"

#include <array>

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
