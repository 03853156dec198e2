// Fixed-size integers in little- and big-endian byte order, read from and
// written to byte buffers. The caller checks that the bytes are there.
#pragma once

#include <cstdint>

namespace byteorder {

// The bytes promote to int before the shift, so the high one is not lost: 0x34, 0x12 gives 0x1234.
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t GetLE32(const uint8_t* p) {
  // Each byte is widened to unsigned first; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t GetLE64(const uint8_t* p) {
  // The first four bytes are the low half, the reverse of GetBE64.
  return static_cast<uint64_t>(GetLE32(p)) | static_cast<uint64_t>(GetLE32(p + 4)) << 32;
}
inline uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t GetBE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}
inline uint64_t GetBE64(const uint8_t* p) {
  return static_cast<uint64_t>(GetBE32(p)) << 32 | static_cast<uint64_t>(GetBE32(p + 4));
}

inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  // The cast keeps only the low eight bits of each shift, so 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace byteorder
