/*
 * Parses and writes a comment block as length-prefixed byte runs: vendor, entry count, then the
 * entries. ParseBlock pulls each number and run through Ensure, which calls the more callback when
 * the stream runs short, so a block can be parsed while its data is still being collected.
 * WriteBlock emits the same layout from finished entry bytes, and BlockSize gives the length it
 * will produce.
 */
#include "tags/vorbis_comment.h"

#include <algorithm>

#include "platform/memory_stream.h"
#include "platform/strings.h"
#include "platform/text.h"

namespace vorbiscomment {

namespace {

// Makes at least n bytes available after the position, asking for more data
// as long as it comes.
bool Ensure(TStream& stream, int64_t n, const TMoreData& more, const TMoreAvailable& available) {
  // A length beyond what available() can still supply fails here, before more() is called at all.
  if (stream.Remaining() < n && available && stream.Remaining() + available() < n) return false;
  while (stream.Remaining() < n) {
    if (!more) return false;
    const int64_t before = stream.Size();
    // A callback that reports success without growing the stream would loop forever, so no growth
    // ends the wait too.
    if (!more() || stream.Size() <= before) return stream.Remaining() >= n;
  }
  return true;
}

bool ReadU32(TStream& stream, uint32_t& v, const TMoreData& more, const TMoreAvailable& available) {
  if (!Ensure(stream, 4, more, available)) return false;
  uint8_t b[4];
  stream.ReadBuffer(b, 4);
  // Lowest byte first: 05 01 00 00 reads as 261.
  v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
      static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool ReadBytes(TStream& stream, uint32_t n, std::vector<uint8_t>& out, const TMoreData& more,
               const TMoreAvailable& available) {
  // Checked before the resize, so a damaged length cannot cause a huge allocation.
  if (!Ensure(stream, n, more, available)) return false;
  out.resize(n);
  if (n > 0) stream.ReadBuffer(out.data(), n);
  return true;
}

void PutLE32(TStream& stream, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  stream.WriteBuffer(b, 4);
}

}  // namespace

TParseResult ParseBlock(TStream& stream, TParsedBlock& block, TNegativeLengths negativeLengths,
                        const TMoreData& more, const TMoreAvailable& available) {
  block = TParsedBlock();
  uint32_t length = 0;
  if (!ReadU32(stream, length, more, available)) return vcpTruncated;
  // Such a length is negative as a signed 32-bit number. Unless nlFail is set, the vendor stays
  // empty and reading goes on right after the length, with no bytes skipped.
  if (length > 0x7FFFFFFFu) {
    if (negativeLengths == nlFail) return vcpNegativeLength;
  } else if (!ReadBytes(stream, length, block.Vendor, more, available)) {
    return vcpTruncated;
  }
  if (!ReadU32(stream, block.DeclaredCount, more, available)) return vcpTruncated;
  auto* const memory = dynamic_cast<TMemoryStream*>(&stream);
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < block.DeclaredCount; ++i) {
    if (!ReadU32(stream, length, more, available)) return vcpTruncated;
    if (length == 0) {
      block.Entries.push_back(TRawEntry{{}, {}, false, {}});
      continue;
    }
    if (length > 0x7FFFFFFFu) {
      if (negativeLengths == nlFail) return vcpNegativeLength;
      // No entry is added, so Entries can end up shorter than DeclaredCount.
      continue;
    }
    if (!Ensure(stream, length, more, available)) return vcpTruncated;
    // An entry held in memory is split where it lies, so a picture of
    // hundreds of kilobytes is copied once, into its value.
    const uint8_t* begin;
    if (memory) {
      // Taken only after Ensure, because more() may grow the stream and move its memory.
      begin = memory->Memory() + memory->Position();
      memory->Seek(length, TSeekOrigin::soCurrent);
    } else {
      bytes.resize(length);
      stream.ReadBuffer(bytes.data(), length);
      begin = bytes.data();
    }
    const uint8_t* const stop = begin + length;
    // The first "=" splits the entry: "A=b=c" gives name A and value "b=c".
    const uint8_t* const eq = std::find(begin, stop, uint8_t{'='});
    TRawEntry entry;
    entry.NameBytes.assign(begin, eq);
    if (eq == stop) {
      // Name and Value stay empty; the whole entry is kept in NameBytes.
      entry.HasSeparator = false;
    } else {
      entry.Name = platform::AsciiUpper(platform::Utf8ToU16(platform::ByteView(begin, eq - begin)));
      entry.Value.assign(eq + 1, stop);
    }
    block.Entries.push_back(std::move(entry));
  }
  return vcpOk;
}

void WriteBlock(TStream& stream, std::span<const uint8_t> vendor, const std::vector<std::vector<uint8_t>>& entries) {
  PutLE32(stream, static_cast<uint32_t>(vendor.size()));
  stream.WriteBuffer(vendor.data(), static_cast<int64_t>(vendor.size()));
  PutLE32(stream, static_cast<uint32_t>(entries.size()));
  for (const auto& e : entries) {
    PutLE32(stream, static_cast<uint32_t>(e.size()));
    stream.WriteBuffer(e.data(), static_cast<int64_t>(e.size()));
  }
}

int64_t BlockSize(size_t vendorSize, const std::vector<std::vector<uint8_t>>& entries) {
  // The 8 covers the vendor length and entry count. A 5-byte vendor with entries of 3 and 10 bytes
  // gives 8 + 5 + 7 + 14 = 34.
  int64_t size = 8 + static_cast<int64_t>(vendorSize);
  for (const auto& e : entries) size += 4 + static_cast<int64_t>(e.size());
  return size;
}

}  // namespace vorbiscomment
