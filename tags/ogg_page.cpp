/*
 * Turns page headers and page data into Ogg pages and back, and keeps each page's checksum in step
 * with its bytes. The free functions do the work on a stream or on one page held in memory, and
 * TOGGStream wraps them for walking, copying and renumbering pages, turning exceptions into false
 * or 0. Reading goes through ReadPageHeader, which leaves the stream at the page data, so a caller
 * must consume or skip that data before asking for the next header. Writing goes through
 * WritePage, which needs the lacing values filled in first, because they decide how much data the
 * page may hold.
 */
#include "tags/ogg_page.h"

#include <algorithm>
#include <cstring>

#include "platform/memory_stream.h"
#include "tags/byte_order.h"

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    // The bits leave at the top, highest first. For i = 1, seven shifts bring the bit to
    // 0x80000000 and the eighth pushes it out, so table[1] is 0x04C11DB7.
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
    table[i] = r;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes,
// so eight bytes fold in with eight independent lookups instead of eight
// dependent steps. Saving an Ogg file checksums every page it rewrites.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeSlicedCrcTables() {
  std::array<std::array<uint32_t, 256>, 8> tables{};
  tables[0] = MakeCrcTable();
  for (size_t k = 1; k < 8; ++k) {
    for (size_t i = 0; i < 256; ++i) {
      const uint32_t prev = tables[k - 1][i];
      // This is the bytewise CRC step with a data byte of zero, so each table adds one more zero
      // byte to the one before it. Tables must therefore be filled in rising k.
      tables[k][i] = (prev << 8) ^ tables[0][prev >> 24];
    }
  }
  return tables;
}

constexpr std::array<std::array<uint32_t, 256>, 8> kSlicedCrc = MakeSlicedCrcTables();

using byteorder::GetLE32;
using byteorder::PutLE32;

}  // namespace

namespace ogg {

uint32_t CrcUpdate(uint32_t crc, const uint8_t* data, size_t size) {
  const auto& t = kSlicedCrc;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint8_t* p = data + i;
    // The running CRC overlaps only the first four bytes, so it is folded into hi and not into lo.
    const uint32_t hi = crc ^ (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
    const uint32_t lo = uint32_t{p[4]} << 24 | uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | p[7];
    // A byte's table number is the count of bytes that follow it in the block: p[0] has seven
    // after it and uses t[7], p[7] has none and uses t[0].
    crc = t[7][hi >> 24] ^ t[6][(hi >> 16) & 0xFF] ^ t[5][(hi >> 8) & 0xFF] ^ t[4][hi & 0xFF] ^ t[3][lo >> 24] ^
          t[2][(lo >> 16) & 0xFF] ^ t[1][(lo >> 8) & 0xFF] ^ t[0][lo & 0xFF];
  }
  // The last 0 to 7 bytes go one at a time. The result equals a purely bytewise run, so callers
  // may cut their input into pieces at any point.
  for (; i < size; ++i) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}

void AppendPacketLacing(std::vector<uint8_t>& lacing, size_t packetSize) {
  // 600 bytes give 255, 255, 90, while 510 give 255, 255, 0. An empty packet still gets one value,
  // 0.
  lacing.insert(lacing.end(), packetSize / 255, 255);
  lacing.push_back(static_cast<uint8_t>(packetSize % 255));
}

}  // namespace ogg

int TOggHeader::DataSize() const {
  int sum = 0;
  for (int i = 0; i < Segments; ++i) sum += LacingValues[i];
  return sum;
}

std::vector<uint8_t> TOggHeader::Encode() const {
  std::vector<uint8_t> out(static_cast<size_t>(HeaderSize()));
  std::memcpy(out.data(), ID.data(), 4);
  out[4] = StreamVersion;
  out[5] = TypeFlag;
  // Shifting an unsigned copy makes a negative position come out as its two's complement bytes: -1
  // is stored as eight 0xFF bytes.
  const uint64_t granule = static_cast<uint64_t>(AbsolutePosition);
  for (int i = 0; i < 8; ++i) out[6 + i] = static_cast<uint8_t>(granule >> (8 * i));
  PutLE32(&out[14], Serial);
  PutLE32(&out[18], PageNumber);
  PutLE32(&out[22], Checksum);
  out[26] = Segments;
  // Only the first Segments values are part of the header; whatever the array holds beyond them is
  // never written.
  std::memcpy(&out[27], LacingValues.data(), Segments);
  return out;
}

void TOggHeader::DecodeFixed(const uint8_t* bytes) {
  std::memcpy(ID.data(), bytes, 4);
  StreamVersion = bytes[4];
  TypeFlag = bytes[5];
  uint64_t granule = 0;
  for (int i = 7; i >= 0; --i) granule = granule << 8 | bytes[6 + i];
  AbsolutePosition = static_cast<int64_t>(granule);
  Serial = GetLE32(bytes + 14);
  PageNumber = GetLE32(bytes + 18);
  Checksum = GetLE32(bytes + 22);
  Segments = bytes[26];
}

namespace ogg {

bool ReadPageHeader(TStream& stream, TOggHeader& header) {
  const int64_t start = stream.Position();
  uint8_t fixed[kPageHeaderSize];
  // Decoding into a local leaves the caller's header untouched when the page is refused.
  TOggHeader h;
  if (stream.Read(fixed, kPageHeaderSize) != kPageHeaderSize) {
    stream.SetPosition(start);
    return false;
  }
  h.DecodeFixed(fixed);
  // The order matters: the segment count is used only after the marker matched, and Remaining() is
  // asked once the lacing values are consumed, so it is compared with the page data alone.
  if (!h.HasOggSMarker() || stream.Read(h.LacingValues.data(), h.Segments) != h.Segments ||
      stream.Remaining() < h.DataSize()) {
    stream.SetPosition(start);
    return false;
  }
  header = h;
  return true;
}

uint32_t PageChecksum(const TOggHeader& header, std::span<const uint8_t> data) {
  TOggHeader h = header;
  // The checksum is defined over a zeroed field; clearing it in a copy keeps the caller's stored
  // value for comparison.
  h.Checksum = 0;
  const std::vector<uint8_t> bytes = h.Encode();
  return CrcUpdate(CrcUpdate(0, bytes.data(), bytes.size()), data.data(), data.size());
}

void WritePage(TStream& stream, TOggHeader& header, std::span<const uint8_t> data) {
  // Checked before the first write, so a mismatch leaves the stream as it was.
  if (static_cast<size_t>(header.DataSize()) != data.size()) throw EWriteError("Ogg page: lacing does not match data");
  // Must come before Encode, which writes the field as it finds it.
  header.Checksum = PageChecksum(header, data);
  const std::vector<uint8_t> bytes = header.Encode();
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}

namespace {

// The bytes are exactly one page: marker, header, lacing values and data.
bool IsWholePage(std::span<const uint8_t> page) {
  // The size test comes first because the segment count at offset 26 needs all 27 fixed bytes to
  // be present.
  if (page.size() < static_cast<size_t>(kPageHeaderSize) || std::memcmp(page.data(), "OggS", 4) != 0) return false;
  const size_t segments = page[26];
  if (page.size() < kPageHeaderSize + segments) return false;
  size_t dataSize = 0;
  for (size_t i = 0; i < segments; ++i) dataSize += page[kPageHeaderSize + i];
  // Equality, not "at least": bytes after the page make it fail too, since they would otherwise
  // enter the checksum.
  return page.size() == kPageHeaderSize + segments + dataSize;
}

// The checksum of a whole page, its checksum field counted as zero.
uint32_t ComputedChecksum(std::span<const uint8_t> page) {
  static constexpr uint8_t kZero[4] = {};
  // Bytes 0 to 21, four zeros in place of the field at 22 to 25, then the rest from 26. The page
  // is neither copied nor changed.
  uint32_t crc = CrcUpdate(0, page.data(), 22);
  crc = CrcUpdate(crc, kZero, 4);
  return CrcUpdate(crc, page.data() + 26, page.size() - 26);
}

}  // namespace

bool RefreshPageChecksum(std::span<uint8_t> page) {
  if (!IsWholePage(page)) return false;
  PutLE32(&page[22], ComputedChecksum(page));
  return true;
}

bool PageChecksumMatches(std::span<const uint8_t> page) {
  return IsWholePage(page) && ComputedChecksum(page) == GetLE32(&page[22]);
}

bool RenumberPage(std::span<uint8_t> page, uint32_t number) {
  if (!IsWholePage(page)) return false;
  const uint32_t stored = GetLE32(&page[22]);
  // Has to be settled before the number is overwritten below, since the stored checksum covers the
  // old number.
  const bool sound = ComputedChecksum(page) == stored;
  PutLE32(&page[18], number);
  const uint32_t fresh = ComputedChecksum(page);
  PutLE32(&page[22], sound ? fresh : stored != fresh ? stored : fresh ^ 1u);
  return true;
}

int WritePacketPages(TStream& output, const TOggHeader& pageTemplate, std::span<const uint8_t> packet,
                     uint32_t firstPageNumber) {
  // Starting from a default header keeps the "OggS" marker even when the template's ID is zeroed,
  // as TOGGStream does when it finds no header.
  TOggHeader page;
  page.StreamVersion = pageTemplate.StreamVersion;
  page.Serial = pageTemplate.Serial;
  size_t offset = 0;
  int pages = 0;
  while (true) {
    const size_t left = packet.size() - offset;
    // A remainder of exactly 4335 bytes counts as last and gets 18 lacing values, 17 of 255 and a
    // 0. A 5000-byte packet makes a page of 4335 bytes and one of 665 with lacing 255, 255, 155.
    // An empty packet still makes one page.
    const bool last = left <= static_cast<size_t>(kTagPageDataSize);
    const size_t take = last ? left : static_cast<size_t>(kTagPageDataSize);
    std::vector<uint8_t> lacing;
    if (last) {
      AppendPacketLacing(lacing, take);
    } else {
      lacing.assign(kSegmentsPerTagPage, 255);
    }
    // Every page before the last ends in a 255, so the packet is still open when the next page
    // starts.
    page.TypeFlag = pages == 0 ? 0 : kContinuedPacket;
    page.AbsolutePosition = 0;
    page.PageNumber = firstPageNumber + static_cast<uint32_t>(pages);
    page.Segments = static_cast<uint8_t>(lacing.size());
    std::memcpy(page.LacingValues.data(), lacing.data(), lacing.size());
    WritePage(output, page, packet.subspan(offset, take));
    offset += take;
    ++pages;
    if (last) return pages;
  }
}

int64_t WrappedPacketSize(int64_t packetSize) {
  if (packetSize < 0) return 0;
  // The -1 mirrors the "<=" in WritePacketPages: 4335 bytes have no full page before the last one,
  // 8670 have one. For 5000 bytes the sum is 44 + 27 + 3 + 5000 = 5074.
  const int64_t fullPages = packetSize > kTagPageDataSize ? (packetSize - 1) / kTagPageDataSize : 0;
  const int64_t rest = packetSize - fullPages * kTagPageDataSize;
  return fullPages * (kPageHeaderSize + kSegmentsPerTagPage) + kPageHeaderSize + rest / 255 + 1 + packetSize;
}

int64_t TCarriedPackets::PageSize() const {
  // Lacing decides, not Data: a carried packet of length zero has a lacing value but no bytes, and
  // still needs its page.
  if (Empty()) return 0;
  return kPageHeaderSize + static_cast<int64_t>(Lacing.size()) + static_cast<int64_t>(Data.size());
}

bool SplitAfterHeaders(const TOggHeader& header, std::span<const uint8_t> data, size_t headerEnd,
                       TCarriedPackets& carried) {
  // Cleared first, so a failed split never leaves packets from an earlier page behind.
  carried = TCarriedPackets{};
  if (data.size() != static_cast<size_t>(header.DataSize()) || headerEnd > data.size()) return false;
  size_t offset = 0;
  int segment = 0;
  // The header's last packet ends with the first value below 255 that brings
  // the sum to headerEnd; a page that starts with a continued packet may end
  // it at offset 0 only by a 0 lacing value, which the loop finds too.
  for (; segment < header.Segments; ++segment) {
    // With lacing 255, 10, 40 and headerEnd 265 this stops at segment 2 and carries the 40. With a
    // leading 255, 0 and headerEnd 255 it does not stop after the 255, so the closing 0 stays with
    // the header.
    if (offset == headerEnd && segment > 0 && header.LacingValues[static_cast<size_t>(segment) - 1] < 255) break;
    offset += header.LacingValues[static_cast<size_t>(segment)];
  }
  if (offset != headerEnd) return false;
  if (segment == header.Segments) {
    // Nothing after the header, provided the page really ends a packet.
    return header.Segments > 0 && header.LacingValues[header.Segments - 1u] < 255;
  }
  // The values are taken unchanged, so a final 255 still tells that its packet runs on to the next
  // page.
  carried.Lacing.assign(header.LacingValues.begin() + segment, header.LacingValues.begin() + header.Segments);
  carried.Data.assign(data.begin() + static_cast<std::ptrdiff_t>(headerEnd), data.end());
  carried.Granule = header.AbsolutePosition;
  // The carried page begins at a packet boundary, so the continued and first-page bits of the old
  // page do not apply to it.
  carried.Flags = header.TypeFlag & kLastPage;
  return true;
}

int WriteCarriedPage(TStream& output, const TOggHeader& pageTemplate, uint32_t number,
                     const TCarriedPackets& carried) {
  if (carried.Empty()) return 0;
  TOggHeader page;
  page.StreamVersion = pageTemplate.StreamVersion;
  page.Serial = pageTemplate.Serial;
  page.TypeFlag = carried.Flags;
  page.AbsolutePosition = carried.Granule;
  page.PageNumber = number;
  // Fits in a byte as long as the values come from a single page, as SplitAfterHeaders supplies
  // them.
  page.Segments = static_cast<uint8_t>(carried.Lacing.size());
  std::copy(carried.Lacing.begin(), carried.Lacing.end(), page.LacingValues.begin());
  WritePage(output, page, carried.Data);
  return 1;
}

}  // namespace ogg

// ---------------------------------------------------------------------------
// TOGGStream

TOGGStream::TOGGStream(TStream& sourceStream) : FStream(sourceStream) {
  try {
    const int64_t start = FStream.Position();
    uint8_t fixed[ogg::kPageHeaderSize];
    if (FStream.Read(fixed, ogg::kPageHeaderSize) == ogg::kPageHeaderSize) {
      FirstOGGHeader.DecodeFixed(fixed);
      const int64_t n = FStream.Read(FirstOGGHeader.LacingValues.data(), FirstOGGHeader.Segments);
      // When the stream ends inside the lacing values, the count is cut to those actually read, so
      // the header never claims values it does not hold.
      if (n != FirstOGGHeader.Segments) FirstOGGHeader.Segments = static_cast<uint8_t>(n < 0 ? 0 : n);
    } else {
      FirstOGGHeader = TOggHeader();
      // DecodeFixed does not check the marker, so HasOggSMarker() on this header is how to tell
      // whether a page was found.
      FirstOGGHeader.ID = {0, 0, 0, 0};
    }
    FStream.SetPosition(start);
  } catch (...) {
    FirstOGGHeader.ID = {0, 0, 0, 0};
  }
}

bool TOGGStream::ReadPage(TOggHeader& header, std::vector<uint8_t>& data) {
  if (!ogg::ReadPageHeader(FStream, header)) return false;
  data.resize(static_cast<size_t>(header.DataSize()));
  FStream.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  // Counted only after the data has been read, so a page that fails halfway is not included.
  ++LastPageQueried;
  return true;
}

bool TOGGStream::GetNextPageHeader(TOggHeader& header) {
  try {
    TOggHeader h;
    if (!ogg::ReadPageHeader(FStream, h)) return false;
    FStream.Seek(h.DataSize(), TSeekOrigin::soCurrent);
    ++LastPageQueried;
    header = h;
    return true;
  } catch (...) {
    return false;
  }
}

bool TOGGStream::GetNextPage(TStream& output) {
  try {
    TOggHeader h;
    std::vector<uint8_t> data;
    if (!ReadPage(h, data)) return false;
    // The checksum is copied as stored and not recomputed, so a damaged page stays recognisable as
    // damaged in the copy.
    const std::vector<uint8_t> head = h.Encode();
    output.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    output.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    return true;
  } catch (...) {
    return false;
  }
}

bool TOGGStream::GetNextPageData(TStream& output, TOggHeader& header) {
  try {
    auto* memory = dynamic_cast<TMemoryStream*>(&output);
    // The source itself is excluded, because resizing it would alter the stream being read.
    if (memory && static_cast<TStream*>(memory) != &FStream) {
      // Loading gathers the header packets page by page into memory: the
      // data goes straight to its place there instead of through a copy.
      TOggHeader h;
      if (!ogg::ReadPageHeader(FStream, h)) return false;
      const int64_t at = memory->Position();
      const int64_t size = h.DataSize();
      const int64_t oldSize = memory->Size();
      // Grows the output only when needed; a position before the end overwrites existing bytes, as
      // an ordinary write would.
      if (oldSize < at + size) memory->SetSize(at + size);
      try {
        FStream.ReadBuffer(memory->Memory() + at, size);
      } catch (...) {
        // As if nothing had been read: the output keeps its old size.
        memory->SetSize(oldSize);
        memory->SetPosition(at);
        throw;
      }
      memory->SetPosition(at + size);
      ++LastPageQueried;
      header = h;
      return true;
    }
    std::vector<uint8_t> data;
    if (!ReadPage(header, data)) return false;
    output.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    return true;
  } catch (...) {
    return false;
  }
}

bool TOGGStream::GetNextPageData(TStream& output) {
  TOggHeader h;
  return GetNextPageData(output, h);
}

bool TOGGStream::GetPage(int64_t pageNumber, TStream& output) {
  try {
    if (pageNumber < 1) return false;
    // Page 1 is expected at offset 0. A stream with other data in front of its first page fails
    // here, because ReadPageHeader does not search for the marker.
    FStream.SetPosition(0);
    TOggHeader h;
    for (int64_t i = 1; i < pageNumber; ++i)
      if (!GetNextPageHeader(h)) return false;
    return GetNextPage(output);
  } catch (...) {
    return false;
  }
}

bool TOGGStream::GetPageData(int64_t pageNumber, TStream& output) {
  try {
    if (pageNumber < 1) return false;
    FStream.SetPosition(0);
    TOggHeader h;
    for (int64_t i = 1; i < pageNumber; ++i)
      if (!GetNextPageHeader(h)) return false;
    return GetNextPageData(output);
  } catch (...) {
    return false;
  }
}

int TOGGStream::CreateTagStream(TStream& tagStream, TStream& outputOGGStream) {
  try {
    const int64_t size = tagStream.Remaining();
    std::vector<uint8_t> packet(static_cast<size_t>(size));
    tagStream.ReadBuffer(packet.data(), size);
    // Numbers start at 1, leaving 0 for the stream's opening page, which is not written here. A
    // successful call writes at least one page, so 0 can only mean failure.
    return ogg::WritePacketPages(outputOGGStream, FirstOGGHeader, packet, 1);
  } catch (...) {
    return 0;
  }
}

bool TOGGStream::ReNumberPages(int64_t startPageNumber, int64_t endingPageNumber, TStream& destination) {
  try {
    int64_t number = startPageNumber;
    TOggHeader h;
    std::vector<uint8_t> data;
    std::vector<uint8_t> page;
    while (endingPageNumber < 0 || number <= endingPageNumber) {
      const int64_t sourcePos = FStream.Position();
      // Taken before the read moves the position: when both streams are the same one, the page has
      // to go back to where it started.
      const int64_t destPos = &destination == &FStream ? sourcePos : destination.Position();
      // Running out of readable pages ends the loop as a success, even if none was copied.
      if (!ReadPage(h, data)) break;
      page = h.Encode();
      page.insert(page.end(), data.begin(), data.end());
      // Each page gets the next number whatever its serial, so pages of several interleaved
      // streams share one count.
      ogg::RenumberPage(page, static_cast<uint32_t>(number));
      const int64_t after = FStream.Position();
      destination.SetPosition(destPos);
      // The page keeps its length, so rewriting it in place does not touch the one after it.
      destination.WriteBuffer(page.data(), static_cast<int64_t>(page.size()));
      if (&destination == &FStream) FStream.SetPosition(after);
      ++number;
    }
    return true;
  } catch (...) {
    return false;
  }
}
