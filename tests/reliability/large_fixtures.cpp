/*
 * Builds audio files in memory, each with an old title, an old artist and a chosen amount of
 * made-up audio, and offers helpers to open an editor and to read and compare files. The table
 * from WritableFormats ties a builder to its editor extension and file name, so a caller picks a
 * case, calls Build with a byte count and writes the result to disk itself. In the chunked formats
 * the sizes stand before the data, so bodies are completed first and wrapped from the inside out.
 * Nothing is kept between calls but that table.
 */
#include "tests/reliability/large_fixtures.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "tags/mpeg_info.h"
#include "tags/ogg_page.h"
#include "tests/support/flac_builder.h"
#include "tests/support/id3v2_builder.h"
#include "tests/support/mpeg_fixtures.h"
#include "tests/support/ogg_builder.h"

namespace reliability {

namespace {

using testsupport::Concat;

void PutLE32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutBE(Bytes& b, uint64_t v, int count) {
  for (int i = count - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void AppendText(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

// Sample bytes that are never 0xFF, so no run of them looks like an MPEG
// frame sync, and that change from byte to byte, so a shifted or cut copy
// cannot pass for the original.
Bytes Samples(size_t n, uint8_t seed) {
  Bytes b(n);
  // The remainder of 255 limits values to 0..254. With seed 0 the bytes run 0, 7, 14 up to 252 and
  // then 4. The i >> 11 term adds one more every 2048 bytes; without it the pattern would repeat
  // every 255 bytes and a copy shifted by that much would go unnoticed.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((seed + i * 7 + (i >> 11)) % 255);
  return b;
}

Bytes ID3v2Tag() {
  // Mp3 puts this tag in front of the audio and Aiff wraps the same bytes in its last chunk.
  return testsupport::TID3v2Builder(3)
      .Frame("TIT2", testsupport::Latin1Text("Old title"))
      .Frame("TPE1", testsupport::Latin1Text("Old artist"))
      .Padding(256)
      .Build();
}

Bytes Mp3(size_t audioBytes) {
  const uint32_t header = MakeMPEGHeader({});
  const auto frameSize = static_cast<size_t>(MPEGFrameBytes(header));
  const std::vector<uint8_t> headerBytes = MPEGHeaderBytes(header);
  Bytes file = ID3v2Tag();
  // Only whole frames are written, so the audio may exceed the request: with frames of 400 bytes,
  // a request for 1000 gives three frames, or 1200 bytes. Zero gives the tag alone.
  for (size_t done = 0, frame = 0; done < audioBytes; done += frameSize, ++frame) {
    file.insert(file.end(), headerBytes.begin(), headerBytes.end());
    // The payload fills the frame to exactly the length its header implies, so a parser that steps
    // from frame to frame lands on the next header. The frame number as seed makes neighbouring
    // frames differ.
    const Bytes payload = Samples(frameSize - headerBytes.size(), static_cast<uint8_t>(frame));
    file.insert(file.end(), payload.begin(), payload.end());
  }
  return file;
}

Bytes AiffChunk(std::string_view id, const Bytes& body) {
  Bytes b;
  AppendText(b, id);
  PutBE(b, body.size(), 4);
  b.insert(b.end(), body.begin(), body.end());
  // Chunks start at even offsets. The pad byte is not counted in the size field: a body of 5 bytes
  // stores size 5 and takes 8 + 5 + 1 = 14 bytes.
  if (body.size() & 1) b.push_back(0);
  return b;
}

// 44.1 kHz stereo 16-bit PCM with the tag in an "ID3 " chunk at the end.
Bytes Aiff(size_t audioBytes) {
  // A stereo 16-bit sample frame takes 4 bytes. Rounding down, 1003 to 1000 for example, keeps the
  // frame count in COMM in step with the bytes in SSND.
  audioBytes &= ~size_t{3};
  Bytes comm;
  PutBE(comm, 2, 2);               // channels
  PutBE(comm, audioBytes / 4, 4);  // sample frames
  PutBE(comm, 16, 2);              // bits per sample
  // 44100 as an 80-bit extended number: exponent 0x400E, mantissa 0xAC44 << 48.
  PutBE(comm, 0x400E, 2);
  // The format stores its leading one bit, so the shift by 48 moves the top bit of 0xAC44 from bit
  // 15 to bit 63. The exponent less its bias of 16383 is 15, which is that bit's weight.
  PutBE(comm, uint64_t{0xAC44} << 48, 8);
  Bytes ssnd;
  PutBE(ssnd, 0, 4);  // offset
  PutBE(ssnd, 0, 4);  // block size
  const Bytes samples = Samples(audioBytes, 3);
  ssnd.insert(ssnd.end(), samples.begin(), samples.end());
  const Bytes chunks = Concat({AiffChunk("COMM", comm), AiffChunk("SSND", ssnd), AiffChunk("ID3 ", ID3v2Tag())});
  Bytes file;
  AppendText(file, "FORM");
  // The size covers the four bytes of "AIFF" and the chunks, but not the eight bytes of "FORM" and
  // the size itself.
  PutBE(file, chunks.size() + 4, 4);
  AppendText(file, "AIFF");
  file.insert(file.end(), chunks.begin(), chunks.end());
  return file;
}

Bytes Flac(size_t audioBytes) {
  namespace fb = testsupport::flacbuild;
  // Block type 4 is the Vorbis comment and type 1 is padding. The padding follows the comment
  // directly, so a slightly longer comment can take its space.
  return fb::Flac({{4, fb::Comment("reference libFLAC 1.4.2 20221022", {"TITLE=Old title", "ARTIST=Old artist"})},
                   {1, Bytes(256, 0)}},
                  fb::Audio(audioBytes, 5));
}

// Pages of one 4000-byte packet each, the way an encoder lays out audio, so
// that a save which moves the audio renumbers a few thousand pages.
void OggAudio(testsupport::TOggBuilder& ogg, size_t audioBytes, int64_t granuleStep) {
  constexpr size_t kPacket = 4000;
  // Rounds up to whole packets: 10000 bytes become 3 pages with 12000 bytes of audio.
  const size_t pages = (audioBytes + kPacket - 1) / kPacket;
  for (size_t i = 1; i <= pages; ++i) {
    // A granule position tells where the page's audio ends, which is why counting starts at 1:
    // with a step of 1024 the pages carry 1024, 2048, 3072.
    ogg.Page({Samples(kPacket, static_cast<uint8_t>(i))}, static_cast<int64_t>(i) * granuleStep,
             i == pages ? ogg::kLastPage : 0);
  }
}

Bytes Vorbis(size_t audioBytes) {
  testsupport::TOggBuilder ogg;
  ogg.Page({testsupport::VorbisHead(128000)}, 0, ogg::kFirstPage);
  // Comment and setup share a page with granule position 0, since no audio ends there. The audio
  // then begins on a page of its own, as Vorbis requires.
  ogg.Page({testsupport::CommentPacket("\x03vorbis", "Xiph.Org libVorbis I 20200704",
                                       {"TITLE=Old title", "ARTIST=Old artist"}, true),
            testsupport::SetupPacket(3000)},
           0);
  OggAudio(ogg, audioBytes, 1024);
  return ogg.Data;
}

Bytes Opus(size_t audioBytes) {
  testsupport::TOggBuilder ogg;
  ogg.Page({testsupport::OpusHead()}, 0, ogg::kFirstPage);
  ogg.Page({testsupport::CommentPacket("OpusTags", "libopus 1.3", {"TITLE=Old title", "ARTIST=Old artist"}, false)},
           0);
  // Opus counts granules at 48 kHz, so 960 stands for 20 ms a page.
  OggAudio(ogg, audioBytes, 960);
  return ogg.Data;
}

Bytes RiffChunk(std::string_view id, const Bytes& body) {
  Bytes b;
  AppendText(b, id);
  // The same layout as AiffChunk, but with the size in little-endian order.
  PutLE32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
  return b;
}

// 44.1 kHz stereo 16-bit PCM with a LIST/INFO chunk behind the data.
Bytes Wave(size_t audioBytes) {
  audioBytes &= ~size_t{3};
  Bytes fmt = {1, 0, 2, 0};
  PutLE32(fmt, 44100);
  PutLE32(fmt, 44100 * 4);
  fmt.insert(fmt.end(), {4, 0, 16, 0});
  Bytes info;
  AppendText(info, "INFO");
  // INFO texts end in a zero byte. "Old title" takes 10 bytes and needs no pad, while "Old artist"
  // takes 11 and gets one from RiffChunk.
  const Bytes title = Concat({testsupport::ToBytes("Old title"), Bytes{0}});
  const Bytes artist = Concat({testsupport::ToBytes("Old artist"), Bytes{0}});
  info = Concat({info, RiffChunk("INAM", title), RiffChunk("IART", artist)});
  const Bytes chunks =
      Concat({RiffChunk("fmt ", fmt), RiffChunk("data", Samples(audioBytes, 9)), RiffChunk("LIST", info)});
  Bytes file;
  AppendText(file, "RIFF");
  PutLE32(file, static_cast<uint32_t>(chunks.size() + 4));
  AppendText(file, "WAVE");
  file.insert(file.end(), chunks.begin(), chunks.end());
  return file;
}

}  // namespace

std::unique_ptr<TGenericEncodingEditor> EditorFor(const TFormatCase& format) {
  std::u16string extension;
  for (const char* p = format.EditorExt; *p != '\0'; ++p) extension += static_cast<char16_t>(*p);
  return TGenericEncodingEditor::CreateNew(extension);
}

void ReadWholeFile(const std::string& fileName, Bytes& into) {
  std::ifstream in(fileName, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + fileName);
  // The file was opened at its end, so the position is its size. A buffer that already has the
  // capacity is not allocated again.
  into.resize(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
  // A read that comes up short sets the fail state, so a file that shrank after its size was taken
  // throws here. An empty file passes.
  if (!in) throw std::runtime_error("cannot read " + fileName);
}

Bytes ReadWholeFile(const std::string& fileName) {
  Bytes bytes;
  ReadWholeFile(fileName, bytes);
  return bytes;
}

testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  // Stops at the end of the shorter side: if 10 bytes match the start of 12, the reported offset
  // is 10.
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                     << " were expected, first difference at offset " << (a - actual.begin());
}

const std::vector<TFormatCase>& WritableFormats() {
  // Built on the first call and kept until the program ends, so references to it stay valid. The
  // first field also becomes part of a test name, so it must be unique and hold only letters,
  // digits or underscores.
  static const std::vector<TFormatCase> formats = {
      {"MP3", "mp3", "song.mp3", &Mp3, true},
      {"AIFF", "mp3", "song.aif", &Aiff, true},
      {"FLAC", "flac", "song.flac", &Flac, true},
      {"Vorbis", "ogg", "song.ogg", &Vorbis, true},
      {"Opus", "opus", "song.opus", &Opus, true},
      // The INFO list stands behind the audio; a title of the same length is
      // written where it is.
      {"WAVE", "wav", "song.wav", &Wave, true},
  };
  return formats;
}

}  // namespace reliability
