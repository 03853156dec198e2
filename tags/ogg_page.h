// The Ogg page layer shared by every Ogg-based format (FLAC in Ogg, Vorbis,
// Opus, Theora): the page header record, the page checksum, reading a page
// header with its lacing values, writing a page with a correct checksum, and
// splitting a packet into lacing values and pages.
//
// Layout of a page (all numbers little-endian):
//   0  "OggS"            4
//   4  stream version    1   (0)
//   5  type flags        1   (bit 0 continued packet, bit 1 first page, bit 2 last page)
//   6  granule position  8   (signed)
//  14  serial number     4
//  18  page number       4
//  22  checksum          4   (CRC-32, polynomial 0x04C11DB7, not reflected,
//                             initial value 0, no final inversion, computed
//                             with this field set to 0)
//  26  segment count     1
//  27  lacing values     segment count bytes; the page data length is their sum
// A packet is the concatenation of segments up to and including the first
// lacing value below 255; a packet whose length is a multiple of 255 ends with
// a lacing value of 0.
//
// Every reader here checks what it reads: a page header that is short, lacks
// "OggS" or claims more data than the stream holds is refused before anything
// is allocated. Page data never exceeds 255 * 255 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/stream.h"

namespace ogg {

constexpr int kPageHeaderSize = 27;         // fixed part, without lacing values
constexpr int kMaxSegments = 255;
constexpr int kMaxPageHeaderSize = kPageHeaderSize + kMaxSegments;  // 282
constexpr int kMaxPageDataSize = kMaxSegments * 255;               // 65025
// Header pages written by the tag writers carry at most 17 full segments.
constexpr int kSegmentsPerTagPage = 17;
constexpr int kTagPageDataSize = kSegmentsPerTagPage * 255;  // 4335

// Type flag bits.
constexpr uint8_t kContinuedPacket = 0x01;
constexpr uint8_t kFirstPage = 0x02;
constexpr uint8_t kLastPage = 0x04;

// CRC of the Ogg page checksum, table-driven (256 entries). CrcUpdate carries a
// running value across several pieces; Crc starts at 0.
uint32_t CrcUpdate(uint32_t crc, const uint8_t* data, size_t size);
inline uint32_t Crc(std::span<const uint8_t> data) { return CrcUpdate(0, data.data(), data.size()); }

// Lacing values of one whole packet of the given size: size / 255 values of
// 255 followed by one value size % 255 (0 when size is a multiple of 255).
// Appended to `lacing`.
void AppendPacketLacing(std::vector<uint8_t>& lacing, size_t packetSize);

}  // namespace ogg

// One page header as stored in the file.
struct TOggHeader {
  std::array<char, 4> ID{'O', 'g', 'g', 'S'};
  uint8_t StreamVersion = 0;
  uint8_t TypeFlag = 0;
  int64_t AbsolutePosition = 0;  // granule position
  uint32_t Serial = 0;
  uint32_t PageNumber = 0;
  uint32_t Checksum = 0;
  uint8_t Segments = 0;
  std::array<uint8_t, ogg::kMaxSegments> LacingValues{};

  bool HasOggSMarker() const { return ID == std::array<char, 4>{'O', 'g', 'g', 'S'}; }
  // 27 + Segments.
  int HeaderSize() const { return ogg::kPageHeaderSize + Segments; }
  // Sum of the lacing values.
  int DataSize() const;

  // The header in file layout (HeaderSize() bytes), the checksum field as held.
  std::vector<uint8_t> Encode() const;
  // Decodes the 27 fixed bytes (lacing values are left alone). Does not check
  // the marker.
  void DecodeFixed(const uint8_t* bytes);
};

namespace ogg {

// Reads a page header (27 bytes and the lacing values) at the stream's
// position. Returns false, with the position restored, when fewer bytes than
// the header are left, the marker is not "OggS", or the page data would run
// past the end of the stream. On success the position is at the page data.
bool ReadPageHeader(TStream& stream, TOggHeader& header);

// Checksum of a page made of `header` (its Checksum field ignored) and `data`.
uint32_t PageChecksum(const TOggHeader& header, std::span<const uint8_t> data);

// Writes header and data as one page at the stream's position, storing the
// computed checksum in header.Checksum first. data must be header.DataSize()
// bytes; throws EWriteError otherwise (and when the stream refuses bytes).
void WritePage(TStream& stream, TOggHeader& header, std::span<const uint8_t> data);

// Recomputes the checksum of a whole page held in memory (header, lacing
// values and data, as in the file) and stores it at offset 22. False when the
// bytes are not one complete page.
bool RefreshPageChecksum(std::span<uint8_t> page);

// True when the checksum stored in a whole page held in memory matches its
// bytes; false also when the bytes are not one complete page.
bool PageChecksumMatches(std::span<const uint8_t> page);

// Gives a whole page held in memory another page number. Its checksum is
// made to match only when the stored one matched before: a page that arrived
// damaged keeps a checksum that fails (the stored value, or the matching one
// with its lowest bit flipped should the stored value happen to match the new
// bytes), so decoders go on skipping it instead of playing its garbage. False
// when the bytes are not one complete page.
bool RenumberPage(std::span<uint8_t> page, uint32_t number);

// Splits one packet into pages the way the tag writers frame header packets:
// pages of kTagPageDataSize bytes (17 lacing values of 255) while more than
// that remains, then a last page with the rest and its terminating lacing
// value. Every page is built from `pageTemplate` (version and serial kept),
// granule position 0, TypeFlag 0 on the first page and kContinuedPacket on the
// others, page numbers counting up from firstPageNumber, checksum computed.
// Returns the number of pages written.
int WritePacketPages(TStream& output, const TOggHeader& pageTemplate, std::span<const uint8_t> packet,
                     uint32_t firstPageNumber);
// Bytes WritePacketPages produces for a packet of that size.
int64_t WrappedPacketSize(int64_t packetSize);

// The packets that follow the last header packet on the page that ends it.
// Today's encoders start the audio on a page of its own, but older ones
// (libVorbis 1.0 among them) filled the last header page with the first audio
// packets and gave it their granule position. A save that rebuilds the header
// pages moves these packets onto a page of their own, with the same lacing
// values, granule position and end-of-stream flag, so no sound and no timing
// is lost.
struct TCarriedPackets {
  std::vector<uint8_t> Lacing;  // the lacing values after the header's end
  std::vector<uint8_t> Data;
  int64_t Granule = 0;
  uint8_t Flags = 0;  // kLastPage when the page ended the stream

  bool Empty() const { return Lacing.empty(); }
  // Bytes of the page WriteCarriedPage makes (0 when there is nothing).
  int64_t PageSize() const;
};

// Splits the page `header` with data `data` after byte `headerEnd` of its
// data: what follows goes into `carried`. False when headerEnd is not the end
// of a packet on that page (the header's last packet cannot end there).
bool SplitAfterHeaders(const TOggHeader& header, std::span<const uint8_t> data, size_t headerEnd,
                       TCarriedPackets& carried);

// Writes the carried packets as one page numbered `number`, with the serial
// and version of the template; nothing when there are none. Returns the
// number of pages written (0 or 1).
int WriteCarriedPage(TStream& output, const TOggHeader& pageTemplate, uint32_t number,
                     const TCarriedPackets& carried);

}  // namespace ogg

// A page reader and writer over a stream it does not own. Positions are those
// of the stream; every call leaves the stream after what it consumed. No call
// lets an exception out: failures give false (or 0).
class TOGGStream {
 public:
  // Remembers the page header at the stream's current position as the
  // template of new pages (zeros when no complete header is there) and seeks
  // back.
  explicit TOGGStream(TStream& sourceStream);

  TStream& Stream() { return FStream; }
  // Pages stepped over by the GetNext* calls.
  int64_t LastPageQueried = 0;
  // The page header found where the reader was created.
  TOggHeader FirstOGGHeader;

  // Reads the next page header and steps over the page.
  bool GetNextPageHeader(TOggHeader& header);
  // Copies the next whole page (header, lacing values, data), or only its
  // data, to the output stream's position.
  bool GetNextPage(TStream& output);
  bool GetNextPageData(TStream& output);
  // As GetNextPageData, also handing back the page header.
  bool GetNextPageData(TStream& output, TOggHeader& header);
  // Page n (counting from 1) of the stream, scanning from its start.
  bool GetPage(int64_t pageNumber, TStream& output);
  bool GetPageData(int64_t pageNumber, TStream& output);

  // The bytes of tagStream from its position to its end as one packet, framed
  // by ogg::WritePacketPages with the template and page numbers from 1.
  // Returns the number of pages written, 0 on failure.
  int CreateTagStream(TStream& tagStream, TStream& outputOGGStream);
  static int64_t CalculateWrappedStreamSize(int64_t inputDataSize) { return ogg::WrappedPacketSize(inputDataSize); }

  // Copies pages from the reader's stream to destination (each at the
  // destination position remembered before reading it), giving them running
  // numbers from startPageNumber and checksums as ogg::RenumberPage does.
  // Stops after page number endingPageNumber (-1: no limit) or at the end of
  // the source. Destination may be the reader's own stream: a page is then
  // rewritten where it was.
  bool ReNumberPages(int64_t startPageNumber, int64_t endingPageNumber, TStream& destination);

 private:
  bool ReadPage(TOggHeader& header, std::vector<uint8_t>& data);
  TStream& FStream;
};
