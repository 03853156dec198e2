// Minimal valid Ogg Vorbis and Opus files built byte by byte for the tests of
// the Ogg comment tag and of the editor over it: pages with correct
// checksums, identification, comment and setup packets, and a few audio pages
// whose last granule position gives the play time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tags/ogg_page.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

void Append(Bytes& b, std::string_view s);
void AppendLE32(Bytes& b, uint32_t v);
// n bytes of a fixed pattern that depends on the seed.
Bytes Filled(size_t n, uint8_t seed);

constexpr uint32_t kOggSerial = 0x1234ABCD;

// Builds an Ogg stream page by page with valid checksums. Packets given to
// one Page call share that page; a packet longer than the page allows is
// continued on the following pages, 255 lacing values each, as encoders do.
class TOggBuilder {
 public:
  explicit TOggBuilder(uint32_t serial = kOggSerial) : FSerial(serial) {}

  void Page(const std::vector<Bytes>& packets, int64_t granule, uint8_t flags = 0);
  void SetNumber(uint32_t n) { FNumber = n; }
  // The pages made since the last call, handed out: pages of several
  // builders interleave into one multiplexed file.
  Bytes Take() { return std::exchange(Data, {}); }

  Bytes Data;  // the stream so far

 private:
  uint32_t FSerial;
  uint32_t FNumber = 0;
};

// Opus identification header: 2 channels, pre-skip 312, input rate 44100.
Bytes OpusHead();
// Vorbis identification header: 2 channels, 44100 Hz, the given nominal
// bit rate in bits per second.
Bytes VorbisHead(int32_t nominal);
// Theora identification header (42 bytes; the fields do not matter here).
Bytes TheoraHead();
// A comment packet: magic ("OpusTags" or "\x03vorbis"), vendor, entries as
// stored ("NAME=value"), and the Vorbis framing bit when asked.
Bytes CommentPacket(std::string_view magic, std::string_view vendor, const std::vector<std::string>& entries,
                    bool framing);
// A Vorbis setup packet of the given size (header plus filler).
Bytes SetupPacket(size_t size);
// Four audio pages whose granule positions end at `lastGranule`.
void AudioPages(TOggBuilder& ogg, int64_t lastGranule, size_t packetSize = 700);

// Every whole page of an Ogg file in order, with its offset; reading stops
// at the first bytes that are no whole page.
struct TOggPage {
  TOggHeader Header;
  Bytes Data;
  size_t Offset = 0;
};
std::vector<TOggPage> OggPagesOf(const Bytes& file);

// The layout of old encoders (libVorbis 1.0 among them): page `index` of the
// file is merged into the page before it, which then also carries its
// packets, its granule position and its end-of-stream flag; the pages after
// it are renumbered, every checksum stays valid. The merged pages must belong
// to one stream and fit 255 lacing values.
Bytes MergeIntoPrevious(const Bytes& file, size_t index);
// The packets of a one-stream Ogg file in order, each with the granule
// position of its page when it is the last packet completed there.
struct TSeenPacket {
  Bytes Data;
  std::optional<int64_t> Granule;
  bool operator==(const TSeenPacket&) const = default;
};
std::vector<TSeenPacket> PacketsOf(const Bytes& file);

// Whole files: an Opus file of 3 s by default (48 kHz granules), a Vorbis
// file of 2 s at 44100 Hz.
Bytes OpusFile(const std::vector<std::string>& entries, int64_t lastGranule = 48000 * 3);
Bytes VorbisFile(const std::vector<std::string>& entries, size_t setupSize = 3000, int32_t nominal = 128000);

}  // namespace testsupport
