/*
 * Sizes a leading ID3v2 tag from its ten header bytes alone.
 */
#include "tags/leading_id3v2.h"

#include "tags/id3v2_tag.h"

int64_t LeadingID3v2Size(TStream& stream) {
  uint8_t header[10] = {};
  stream.SetPosition(0);
  const int64_t got = stream.Read(header, 10);
  // Rewinding before the length check covers both returns.
  stream.SetPosition(0);
  if (got < 10) return 0;
  const uint64_t size = id3v2::TagSizeFromHeader(header);
  return size > static_cast<uint64_t>(stream.Size()) ? 0 : static_cast<int64_t>(size);
}
