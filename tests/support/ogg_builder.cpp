/*
 * Assembles small Ogg streams in memory and takes them apart again. The packet makers return raw
 * bytes; TOggBuilder::Page splits them into lacing values and pages and appends these to Data
 * under a running page number, so calls must come in stream order. OpusFile and VorbisFile chain
 * the steps: identification page, comment data, then audio. OggPagesOf parses a file back into
 * pages, which MergeIntoPrevious rewrites and PacketsOf joins into packets.
 */
#include "tests/support/ogg_builder.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/memory_stream.h"
#include "tags/ogg_page.h"

namespace testsupport {

void Append(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

void AppendLE32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The sum wraps at 256; as 13 is odd, the pattern repeats only after 256 bytes, so shifted or lost
// data shows up in a comparison.
Bytes Filled(size_t n, uint8_t seed) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13);
  return v;
}

void TOggBuilder::Page(const std::vector<Bytes>& packets, int64_t granule, uint8_t flags) {
  std::vector<uint8_t> lacing;
  Bytes data;
  for (const auto& p : packets) {
    ogg::AppendPacketLacing(lacing, p.size());
    data.insert(data.end(), p.begin(), p.end());
  }
  size_t at = 0, offset = 0;
  bool continued = false;
  do {
    const size_t n = std::min<size_t>(255, lacing.size() - at);
    TOggHeader h;
    h.TypeFlag = static_cast<uint8_t>(flags | (continued ? ogg::kContinuedPacket : 0));
    // Only the last page of the call gets the granule position; the pages before it carry -1,
    // Ogg's mark for no position.
    h.AbsolutePosition = at + n == lacing.size() ? granule : -1;
    h.Serial = FSerial;
    h.PageNumber = FNumber++;
    h.Segments = static_cast<uint8_t>(n);
    std::copy_n(lacing.begin() + static_cast<std::ptrdiff_t>(at), n, h.LacingValues.begin());
    const auto size = static_cast<size_t>(h.DataSize());
    TMemoryStream out;
    ogg::WritePage(out, h, std::span<const uint8_t>(data).subspan(offset, size));
    Data.insert(Data.end(), out.Data().begin(), out.Data().end());
    offset += size;
    // A lacing value of 255 says that the packet goes on. A packet of 65025 bytes needs 255 such
    // values and a closing 0: the first page takes the 255, and the second, flagged as continued,
    // holds the 0 and no data.
    continued = lacing[at + n - 1] == 255;
    at += n;
    flags &= static_cast<uint8_t>(~ogg::kFirstPage);
  } while (at < lacing.size());
}

Bytes OpusHead() {
  Bytes b;
  Append(b, "OpusHead");
  b.push_back(1);                        // version
  b.push_back(2);                        // channels
  b.push_back(0x38), b.push_back(0x01);  // pre-skip 312
  AppendLE32(b, 44100);                  // input sample rate
  b.push_back(0), b.push_back(0);        // gain
  b.push_back(0);                        // mapping family
  return b;
}

Bytes VorbisHead(int32_t nominal) {
  Bytes b{0x01};
  Append(b, "vorbis");
  AppendLE32(b, 0);
  b.push_back(2);
  AppendLE32(b, 44100);
  AppendLE32(b, 0);
  AppendLE32(b, static_cast<uint32_t>(nominal));
  AppendLE32(b, 0);
  b.push_back(0xB8);
  b.push_back(1);
  return b;
}

// The 14 bytes written first are stretched to 42 with filler. Sizes count macroblocks of 16
// pixels: 4 x 16 = 64 and 3 x 16 = 48.
Bytes TheoraHead() {
  Bytes b{0x80};
  Append(b, "theora");
  b.insert(b.end(), {3, 2, 1, 0, 4, 0, 3});  // version 3.2.1, 64 x 48 in macroblocks
  b.resize(42, 0x11);
  return b;
}

Bytes CommentPacket(std::string_view magic, std::string_view vendor, const std::vector<std::string>& entries,
                    bool framing) {
  Bytes b;
  Append(b, magic);
  AppendLE32(b, static_cast<uint32_t>(vendor.size()));
  Append(b, vendor);
  AppendLE32(b, static_cast<uint32_t>(entries.size()));
  for (const auto& e : entries) {
    AppendLE32(b, static_cast<uint32_t>(e.size()));
    Append(b, e);
  }
  if (framing) b.push_back(1);
  return b;
}

// size includes the 7 header bytes and must not be below 7, since the subtraction is unsigned;
// 3000 leaves 2993 bytes of filler.
Bytes SetupPacket(size_t size) {
  Bytes b{0x05};
  Append(b, "vorbis");
  const Bytes rest = Filled(size - b.size(), 0x41);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// Multiplying before dividing makes the fourth position exactly lastGranule: 144000 gives 36000,
// 72000, 108000 and 144000. The seeds 1 to 4 and 8 to 11 give the eight packets different
// contents.
void AudioPages(TOggBuilder& ogg, int64_t lastGranule, size_t packetSize) {
  for (int i = 1; i <= 4; ++i)
    ogg.Page({Filled(packetSize, static_cast<uint8_t>(i)), Filled(packetSize / 2, static_cast<uint8_t>(i + 7))},
             lastGranule * i / 4, i == 4 ? ogg::kLastPage : 0);
}

std::vector<TOggPage> OggPagesOf(const Bytes& file) {
  TMemoryStream s{Bytes(file)};
  std::vector<TOggPage> pages;
  TOggHeader h;
  // The offset is taken before the header is read; once the data is read too, the stream position
  // is the start of the next page.
  for (int64_t at = 0; ogg::ReadPageHeader(s, h); at = s.Position()) {
    TOggPage p{h, Bytes(static_cast<size_t>(h.DataSize())), static_cast<size_t>(at)};
    s.ReadBuffer(p.Data.data(), static_cast<int64_t>(p.Data.size()));
    pages.push_back(std::move(p));
  }
  return pages;
}

Bytes MergeIntoPrevious(const Bytes& file, size_t index) {
  std::vector<TOggPage> pages = OggPagesOf(file);
  if (index == 0 || index >= pages.size()) throw std::invalid_argument("no page to merge");
  TOggPage& into = pages[index - 1];
  const TOggPage& from = pages[index];
  if (into.Header.Segments + from.Header.Segments > 255) throw std::invalid_argument("merged page too long");
  std::copy_n(from.Header.LacingValues.begin(), from.Header.Segments,
              into.Header.LacingValues.begin() + into.Header.Segments);
  into.Header.Segments = static_cast<uint8_t>(into.Header.Segments + from.Header.Segments);
  into.Data.insert(into.Data.end(), from.Data.begin(), from.Data.end());
  into.Header.AbsolutePosition = from.Header.AbsolutePosition;
  // Only the end-of-stream flag is taken over; the merged page otherwise keeps its own flags, as
  // it still begins where it did.
  into.Header.TypeFlag |= from.Header.TypeFlag & ogg::kLastPage;
  pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(index));
  TMemoryStream out;
  for (size_t i = 0; i < pages.size(); ++i) {
    // Numbers follow the index from the merged page on: after merging page 2 of 0 to 5, the former
    // page 3 becomes 2. A page numbered 0 keeps its number.
    if (i >= index - 1 && pages[i].Header.PageNumber > 0) pages[i].Header.PageNumber = static_cast<uint32_t>(i);
    ogg::WritePage(out, pages[i].Header, pages[i].Data);
  }
  return out.Data();
}

std::vector<TSeenPacket> PacketsOf(const Bytes& file) {
  std::vector<TSeenPacket> packets;
  // Lives across pages, so a packet continued on the next page is joined; one still unfinished at
  // the end of the file is dropped.
  Bytes open;
  for (const TOggPage& page : OggPagesOf(file)) {
    size_t offset = 0;
    bool completed = false;
    for (int i = 0; i < page.Header.Segments; ++i) {
      const uint8_t lacing = page.Header.LacingValues[static_cast<size_t>(i)];
      open.insert(open.end(), page.Data.begin() + static_cast<std::ptrdiff_t>(offset),
                  page.Data.begin() + static_cast<std::ptrdiff_t>(offset + lacing));
      offset += lacing;
      if (lacing < 255) {
        packets.push_back({std::exchange(open, {}), std::nullopt});
        completed = true;
      }
    }
    // A page that completes no packet has no position to hand out, and packets may still be empty
    // then.
    if (completed) packets.back().Granule = page.Header.AbsolutePosition;
  }
  return packets;
}

Bytes OpusFile(const std::vector<std::string>& entries, int64_t lastGranule) {
  TOggBuilder ogg;
  ogg.Page({OpusHead()}, 0, ogg::kFirstPage);
  ogg.Page({CommentPacket("OpusTags", "libopus 1.3", entries, false)}, 0);
  AudioPages(ogg, lastGranule);
  return ogg.Data;
}

Bytes VorbisFile(const std::vector<std::string>& entries, size_t setupSize, int32_t nominal) {
  TOggBuilder ogg;
  ogg.Page({VorbisHead(nominal)}, 0, ogg::kFirstPage);
  // Comment and setup packets share one Page call, so the audio starts on a fresh page, as Vorbis
  // requires.
  ogg.Page({CommentPacket("\x03vorbis", "Xiph.Org libVorbis I 20200704", entries, true), SetupPacket(setupSize)}, 0);
  AudioPages(ogg, 44100 * 2);
  return ogg.Data;
}

}  // namespace testsupport
