// The Vorbis comment block shared by FLAC (the VORBIS_COMMENT block body) and
// by the comment packets of Ogg Vorbis, Opus and Theora (after their magic).
// All numbers little-endian:
//   vendor length (4), vendor string (UTF-8), entry count (4),
//   then per entry: length (4) and "NAME=value" (UTF-8).
// FLAC has nothing after the last entry; Vorbis adds a framing byte, which the
// caller handles.
//
// The reader trusts no number in the block: each length is compared with the
// bytes present before anything is allocated, and the entry count is never
// used to size anything (a hostile count costs nothing but the loop that runs
// out of bytes).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace vorbiscomment {

// One entry as read: the name before the first "=" (upper-cased, decoded as
// UTF-8), the name's bytes and the value bytes after the "=" exactly as
// stored. An entry without "=" (an empty one included) has no name and no
// value: its bytes are all in NameBytes, so that a save can write it back.
struct TRawEntry {
  std::u16string Name;
  std::vector<uint8_t> NameBytes;
  bool HasSeparator = true;  // false for an entry without "="
  std::vector<uint8_t> Value;
};

struct TParsedBlock {
  std::vector<uint8_t> Vendor;  // raw UTF-8 bytes, possibly empty
  uint32_t DeclaredCount = 0;   // the entry count the block claims
  std::vector<TRawEntry> Entries;  // file order, duplicates and entries without "=" kept
};

enum TParseResult {
  vcpOk,         // the whole block was read
  vcpTruncated,  // a length ran past the data (entries read so far are kept)
  vcpNegativeLength,  // an entry length above 0x7FFFFFFF, with negativeLengths = nlFail
};

// How an entry length with the top bit set (negative as a signed number) is
// treated: FLAC skips such an entry without reading anything; the Ogg comment
// headers take it as damage.
enum TNegativeLengths { nlSkip, nlFail };

// Called when fewer bytes remain in the stream than the next read needs: it
// may append more data at the end of the stream (for instance the next Ogg
// page) and must leave the read position alone. Returns false when nothing
// more can come. May be empty.
using TMoreData = std::function<bool()>;
// Optional upper bound of the bytes `more` can still add (for instance what
// is left of the file behind the pages read so far). With it a length that
// cannot be satisfied fails at once, before pages are gathered for it.
using TMoreAvailable = std::function<int64_t()>;

// Reads a block from the stream's position; on return the position is after
// the last byte consumed.
TParseResult ParseBlock(TStream& stream, TParsedBlock& block, TNegativeLengths negativeLengths,
                        const TMoreData& more = {}, const TMoreAvailable& available = {});

// Writes a block: vendor, count = entries.size(), each entry's length and
// bytes (entries are complete "NAME=value" byte strings).
void WriteBlock(TStream& stream, std::span<const uint8_t> vendor, const std::vector<std::vector<uint8_t>>& entries);
// Size WriteBlock would write.
int64_t BlockSize(size_t vendorSize, const std::vector<std::vector<uint8_t>>& entries);

}  // namespace vorbiscomment
