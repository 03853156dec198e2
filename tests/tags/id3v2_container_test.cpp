// ID3v2 tags carried in WAVE, RF64, AIFF, DSF and DFF files: where a save puts
// the tag, which size fields it fixes, that the audio around it survives, the
// audio information read on load, and the refusal of damaged structures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "tags/id3v2_tag.h"
#include "tests/support/id3v2_builder.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Stores the lowest byte first, so LE(0x0102, 4) gives 02 01 00 00. A count smaller than the value
// needs drops the high bytes without notice. The count must stay at 8 or below, because a 64-bit
// value must not be shifted by 64 or more.
Bytes LE(uint64_t value, int count) {
  Bytes out(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  return out;
}
// Fills the array from its end, so the same loop gives the opposite order: BE(0x0102, 4) is 00 00
// 01 02. The limit of 8 bytes holds here too.
Bytes BE(uint64_t value, int count) {
  Bytes out(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out[static_cast<size_t>(count - 1 - i)] = static_cast<uint8_t>(value >> (8 * i));
  return out;
}
// Walks from the last byte down because the highest byte is stored last. The access through at()
// throws when a file is shorter than expected, so a short result fails the test instead of being
// read past its end.
uint64_t GetLE(const Bytes& b, size_t at, int count) {
  uint64_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<size_t>(i));
  return v;
}
uint64_t GetBE(const Bytes& b, size_t at, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 8) | b.at(at + static_cast<size_t>(i));
  return v;
}
// A plain byte search that knows nothing of chunk borders. The result counts from the start of the
// buffer even when from is given, and npos stands for no match.
size_t Find(const Bytes& b, std::string_view what, size_t from = 0) {
  auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), what.begin(), what.end());
  return it == b.end() ? std::string::npos : static_cast<size_t>(it - b.begin());
}

// A chunk with a little-endian (RIFF) or big-endian (AIFF) 32-bit size and
// its pad byte.
Bytes RiffChunk(std::string_view id, const Bytes& body, bool pad = true) {
  // The size field counts the body alone, without header or pad byte. A body of 801 bytes gives
  // the size 801 but occupies 8 + 801 + 1 = 810 bytes. Passing pad as false builds a last chunk
  // that ends at an odd offset.
  Bytes out = Concat({ToBytes(id), LE(body.size(), 4), body});
  if (pad && (body.size() & 1)) out.push_back(0);
  return out;
}
Bytes AiffChunk(std::string_view id, const Bytes& body, bool pad = true) {
  Bytes out = Concat({ToBytes(id), BE(body.size(), 4), body});
  if (pad && (body.size() & 1)) out.push_back(0);
  return out;
}
// The size takes 8 bytes here, so a header is 12 bytes long. That is where the 12 in the offsets
// of the DFF test comes from.
Bytes DffChunk(std::string_view id, const Bytes& body) {
  Bytes out = Concat({ToBytes(id), BE(body.size(), 8), body});
  if (body.size() & 1) out.push_back(0);
  return out;
}

// 16-bit PCM: channels × rate, block align 2 × channels.
Bytes FmtPCM(uint16_t channels, uint32_t rate) {
  // The body is 16 bytes, so the whole chunk takes 24. For two channels at 44100 the byte rate is
  // 44100 * 2 * 2 = 176400 and the block align 4.
  return Concat({LE(1, 2), LE(channels, 2), LE(rate, 4), LE(rate * 2u * channels, 4), LE(2u * channels, 2), LE(16, 2)});
}
// The outer size counts the form type and all chunks but not the first 8 bytes. The tests
// therefore expect it to equal the file size minus 8 after each successful save.
Bytes Wave(std::initializer_list<Bytes> chunks) {
  Bytes body = ToBytes("WAVE");
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return Concat({ToBytes("RIFF"), LE(body.size(), 4), body});
}
Bytes Aiff(std::initializer_list<Bytes> chunks) {
  Bytes body = ToBytes("AIFF");
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return Concat({ToBytes("FORM"), BE(body.size(), 4), body});
}
// 80-bit extended precision of a positive whole number.
Bytes Extended(uint32_t value) {
  // Shifts the highest set bit up to bit 63 and lowers the exponent by the same count. For 8000
  // the shift is 51, which gives the exponent 16383 + 63 - 51 = 16395 and a mantissa that starts
  // with FA.
  int shift = 0;
  uint64_t mantissa = value;
  // A value of zero has no bit to bring to the top, so the loop would not end. Callers must pass a
  // positive rate.
  while (!(mantissa & (uint64_t{1} << 63))) {
    mantissa <<= 1;
    ++shift;
  }
  return Concat({BE(16383 + 63 - shift, 2), BE(mantissa, 8)});
}
// The body is 2 + 4 + 2 + 10 = 18 bytes: channels, frames, 16 bits per sample and the rate in
// extended precision.
Bytes Comm(uint16_t channels, uint32_t frames, uint32_t rate) {
  return AiffChunk("COMM", Concat({BE(channels, 2), BE(frames, 4), BE(16, 2), Extended(rate)}));
}
// Two zero fields of 4 bytes stand before the samples, so the chunk body is 8 bytes longer than
// the audio.
Bytes Ssnd(size_t audioBytes) { return AiffChunk("SSND", Concat({BE(0, 4), BE(0, 4), Pattern(audioBytes, 7)})); }

// A DSF file: header, fmt chunk, data chunk; metadata offset given.
Bytes Dsf(uint32_t channels, uint32_t rate, uint64_t samples, const Bytes& audio, uint64_t metadata = 0,
          const Bytes& trailer = {}) {
  // DSF sizes include the 12 header bytes of the chunk: 12 for id and size plus 40 for the fields
  // give 52. This differs from the RIFF and AIFF helpers, which count only the body.
  Bytes fmt = Concat({ToBytes("fmt "), LE(52, 8), LE(1, 4), LE(0, 4), LE(channels == 2 ? 2 : 1, 4), LE(channels, 4),
                      LE(rate, 4), LE(1, 4), LE(samples, 8), LE(4096, 4), LE(0, 4)});
  Bytes data = Concat({ToBytes("data"), LE(12 + audio.size(), 8), audio});
  // Computed from the real parts, so the total is right unless a test changes it afterwards. The
  // metadata offset is written as given and not checked against the trailer, which lets a test
  // point it anywhere.
  const uint64_t total = 28 + fmt.size() + data.size() + trailer.size();
  return Concat({ToBytes("DSD "), LE(28, 8), LE(total, 8), LE(metadata, 8), fmt, data, trailer});
}
Bytes Dff(const Bytes& extraChunks = {}) {
  // The compression name has its length, 14, in front. The zero after it brings the CMPR body from
  // 19 to 20 bytes, so DffChunk adds no pad byte of its own.
  Bytes prop = Concat({ToBytes("SND "), DffChunk("FS  ", BE(2822400, 4)),
                       DffChunk("CHNL", Concat({BE(2, 2), ToBytes("SLFTSRGT")})),
                       DffChunk("CMPR", Concat({ToBytes("DSD "), Bytes{14}, ToBytes("not compressed"), Bytes{0}}))});
  // The audio holds 2822400 / 8 * 2 = 705600 bytes, which is one second of one-bit stereo. The
  // load test relies on this for its play time of 1.0.
  Bytes body = Concat({ToBytes("DSD "), DffChunk("FVER", BE(0x01050000, 4)), DffChunk("PROP", prop),
                       DffChunk("DSD ", Pattern(2822400 / 8 * 2, 3)), extraChunks});
  return Concat({ToBytes("FRM8"), BE(body.size(), 8), body});
}

// Tells a file rewritten in place from one replaced by another: the inode stays the same in the
// first case and changes in the second. EXPECT is used because ASSERT cannot stand in a function
// that returns a value.
ino_t Inode(const std::string& file) {
  struct stat st {};
  EXPECT_EQ(stat(file.c_str(), &st), 0);
  return st.st_ino;
}

// Loads into a fresh tag, so the title comes from the bytes on disk and not from the object that
// saved them.
std::u16string Title(const std::string& file) {
  TID3v2Tag tag;
  EXPECT_EQ(tag.LoadFromFile(file), 0) << file;
  return tag.GetUnicodeText("TIT2");
}

int SaveTitle(const std::string& file, std::u16string_view title, uint32_t padding = 4096,
              size_t pictureBytes = 0) {
  TID3v2Tag tag;
  // The result is ignored on purpose, since a file without a tag reports NoTag and must still take
  // one. Frames that were loaded stay in the object and are written back with the new title.
  tag.LoadFromFile(file);
  tag.PaddingToWrite = padding;
  tag.SetUnicodeText("TIT2", title);
  // The picture serves only to make the tag large, so that it no longer fits where the old one
  // was.
  if (pictureBytes > 0) {
    TMemoryStream pic(Pattern(pictureBytes, 9));
    tag.SetUnicodeCoverPictureFromStream("APIC", u"", pic, u"image/png", 3);
  }
  return tag.SaveToFile(file);
}

class Container : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so tests can reuse a name such as a.wav without
  // meeting a file from another test.
  TTempDir dir;
  std::string Put(std::string_view name, const Bytes& bytes) {
    const std::string f = dir.File(name);
    WriteFileBytes(f, bytes);
    return f;
  }
};

TEST_F(Container, WaveWithoutTagGetsChunkAtEndOfRiffData) {
  const Bytes audio = Pattern(4000, 5);
  const Bytes original = Wave({RiffChunk("fmt ", FmtPCM(2, 44100)), RiffChunk("data", audio)});
  const std::string f = Put("a.wav", original);
  ASSERT_EQ(SaveTitle(f, u"Hello"), 0);
  const Bytes saved = ReadFileBytes(f);
  // The original bytes stay in front, untouched except the RIFF size.
  ASSERT_GT(saved.size(), original.size());
  // Compares from offset 8 because the size field in front of it has to change.
  EXPECT_TRUE(std::equal(original.begin() + 8, original.end(), saved.begin() + 8));
  const size_t at = original.size();
  EXPECT_EQ(std::string(saved.begin() + at, saved.begin() + at + 4), "id3 ");
  const uint64_t chunk = GetLE(saved, at + 4, 4);
  // With an even size no pad byte follows, so the file has to end exactly at the chunk's last
  // byte, as the next check states.
  EXPECT_EQ(chunk % 2, 0u);
  EXPECT_EQ(saved.size(), at + 8 + chunk);
  EXPECT_EQ(GetLE(saved, 4, 4), saved.size() - 8);
  EXPECT_EQ(Title(f), u"Hello");
}

TEST_F(Container, WaveTagWithRoomIsRewrittenInPlace) {
  const std::string f = Put("a.wav", Wave({RiffChunk("fmt ", FmtPCM(1, 8000)), RiffChunk("data", Pattern(801, 2)),
                                           RiffChunk("LIST", Pattern(30, 4))}));
  ASSERT_EQ(SaveTitle(f, u"Short"), 0);
  const Bytes before = ReadFileBytes(f);
  // Taken after the first save, because that one had to add a chunk. Only the second save is
  // expected to leave the file itself in place.
  const ino_t inode = Inode(f);
  // The longer title eats into the padding left by the first save.
  ASSERT_EQ(SaveTitle(f, u"A rather long second title"), 0);
  const Bytes after = ReadFileBytes(f);
  // Must stop the test on a difference, since the loop below reads both buffers with one index.
  ASSERT_EQ(after.size(), before.size());
  // Only bytes inside the tag chunk's data differ.
  const size_t data = Find(before, "id3 ") + 8;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) {
      ASSERT_GE(i, data) << "byte " << i << " changed outside the tag";
    }
  }
  EXPECT_EQ(Title(f), u"A rather long second title");
  EXPECT_EQ(Inode(f), inode) << "an in-place save must not replace the file";
}

TEST_F(Container, WaveChunkResizedKeepsFollowingChunks) {
  const Bytes list = RiffChunk("LIST", Pattern(31, 4));
  // The old tag has just 10 bytes of padding, so the 5000-byte picture added below cannot fit and
  // the chunks behind it have to move.
  const Bytes tagChunk = RiffChunk("id3 ", TID3v2Builder(3).Frame("TIT2", Latin1Text("Old")).Padding(10).Build());
  const std::string f = Put("a.wav", Wave({RiffChunk("fmt ", FmtPCM(1, 8000)), tagChunk,
                                           RiffChunk("data", Pattern(800, 2)), list}));
  const ino_t inode = Inode(f);
  ASSERT_EQ(SaveTitle(f, u"New", 16, 5000), 0);
  // Moving data is never done inside the only copy: the file was rebuilt apart.
  EXPECT_NE(Inode(f), inode);
  // A temporary name left behind would mean the rebuilt file was not moved over the old one or not
  // removed.
  EXPECT_FALSE(fs::exists(f + ".tmp"));
  const Bytes saved = ReadFileBytes(f);
  EXPECT_EQ(GetLE(saved, 4, 4), saved.size() - 8);
  const size_t tag = Find(saved, "id3 ");
  const uint64_t chunk = GetLE(saved, tag + 4, 4);
  EXPECT_GE(chunk, 5000u);
  // The data and LIST chunks follow the grown chunk unchanged.
  const Bytes rest(saved.begin() + static_cast<std::ptrdiff_t>(tag + 8 + chunk), saved.end());
  // The rest begins directly after the counted bytes, so this also demands an even chunk size.
  // With an odd one, the pad byte would stand in front of the data chunk and the comparison would
  // fail.
  EXPECT_EQ(rest, Concat({RiffChunk("data", Pattern(800, 2)), list}));
  EXPECT_EQ(Title(f), u"New");
}

TEST_F(Container, ChunkAfterOddEndGetsPadByte) {
  // The last chunk ends at an odd offset without its pad byte.
  const Bytes original = Aiff({Comm(1, 8000, 8000), AiffChunk("SSND", Concat({BE(0, 8), Pattern(8001, 1)}), false)});
  // Guards the fixture: 12 bytes of form header, 26 of COMM and 8 + 8 + 8001 of SSND make 8055,
  // which is odd.
  ASSERT_EQ(original.size() % 2, 1u);
  const std::string f = Put("a.aif", original);
  ASSERT_EQ(SaveTitle(f, u"Odd"), 0);
  const Bytes saved = ReadFileBytes(f);
  // The absent pad byte is supplied at offset 8055, and the tag chunk then starts at the even
  // offset 8056.
  EXPECT_EQ(saved[original.size()], 0);
  EXPECT_EQ(std::string(saved.begin() + static_cast<std::ptrdiff_t>(original.size()) + 1,
                        saved.begin() + static_cast<std::ptrdiff_t>(original.size()) + 5),
            "ID3 ");
  EXPECT_EQ(GetBE(saved, 4, 4), saved.size() - 8);
  EXPECT_EQ(Title(f), u"Odd");
  // A second, larger save resizes the chunk in place of the old one.
  ASSERT_EQ(SaveTitle(f, u"Odd again", 0, 6000), 0);
  const Bytes again = ReadFileBytes(f);
  EXPECT_EQ(GetBE(again, 4, 4), again.size() - 8);
  // The start has not moved, so the second save neither added another pad byte nor put a second
  // chunk behind the first.
  EXPECT_EQ(Find(again, "ID3 "), original.size() + 1);
  EXPECT_EQ(Title(f), u"Odd again");

  // The same holds for a WAVE file whose last chunk lacks its pad byte.
  const Bytes wave = Wave({RiffChunk("fmt ", FmtPCM(1, 8000)), RiffChunk("data", Pattern(801, 1), false)});
  const std::string w = Put("a.wav", wave);
  // Here the file has 12 + 24 + 8 + 801 = 845 bytes, so the pad byte belongs at 845 and the tag
  // chunk at 846.
  ASSERT_EQ(SaveTitle(w, u"Odd wave"), 0);
  const Bytes savedWave = ReadFileBytes(w);
  EXPECT_EQ(savedWave[wave.size()], 0);
  EXPECT_EQ(Find(savedWave, "id3 "), wave.size() + 1);
  EXPECT_EQ(GetLE(savedWave, 4, 4), savedWave.size() - 8);
  EXPECT_EQ(Title(w), u"Odd wave");
}

TEST_F(Container, DsfTagAppendedThenReplaced) {
  const Bytes original = Dsf(2, 2822400, 2822400, Pattern(8192, 6));
  const std::string f = Put("a.dsf", original);
  ASSERT_EQ(SaveTitle(f, u"DSD"), 0);
  const Bytes saved = ReadFileBytes(f);
  EXPECT_EQ(GetLE(saved, 20, 8), original.size());  // metadata at the old end
  EXPECT_EQ(GetLE(saved, 12, 8), saved.size());
  // The first 28 bytes are the DSD header with the total size at 12 and the metadata offset at 20.
  // Both change, so the comparison starts behind them.
  EXPECT_TRUE(std::equal(original.begin() + 28, original.end(), saved.begin() + 28));
  EXPECT_EQ(Title(f), u"DSD");
  ASSERT_EQ(SaveTitle(f, u"A longer DSD title"), 0);
  const Bytes again = ReadFileBytes(f);
  // The offset still names the end of the audio, 28 + 52 + 12 + 8192 = 8284. A tag appended behind
  // the first one would have moved it.
  EXPECT_EQ(GetLE(again, 20, 8), original.size());
  EXPECT_EQ(GetLE(again, 12, 8), again.size());
  EXPECT_EQ(Title(f), u"A longer DSD title");
}

// A tag with a footer: the footer is part of the tag that is replaced, in a
// chunk as at the end of a DSF file.
TEST_F(Container, FooterGoesWithTheOldTag) {
  const Bytes old = TID3v2Builder(4).Footer().Frame("TIT2", Latin1Text("Old")).Padding(40).Build();
  const Bytes audio = Pattern(8192, 6);
  // Built only for its length, which is the offset where the trailer with the old tag begins in
  // the next file.
  const Bytes plain = Dsf(2, 2822400, 2822400, audio);
  const std::string dsf = Put("footer.dsf", Dsf(2, 2822400, 2822400, audio, plain.size(), old));
  ASSERT_EQ(SaveTitle(dsf, u"New"), 0);
  const Bytes saved = ReadFileBytes(dsf);
  // This is the mark that opens a footer. If the save had replaced the header and frames alone,
  // the old footer would still be found behind the new tag.
  EXPECT_EQ(Find(saved, "3DI"), std::string::npos);
  EXPECT_EQ(GetLE(saved, 12, 8), saved.size());
  EXPECT_EQ(Title(dsf), u"New");

  const Bytes wave = Wave({RiffChunk("fmt ", FmtPCM(1, 8000)), RiffChunk("data", Pattern(800, 2)),
                           RiffChunk("id3 ", old), RiffChunk("LIST", Pattern(30, 4))});
  const std::string wav = Put("footer.wav", wave);
  ASSERT_EQ(SaveTitle(wav, u"New", 4096), 0);
  const Bytes savedWave = ReadFileBytes(wav);
  EXPECT_EQ(savedWave.size(), wave.size());  // in place: the new tag fits the old one with its footer
  EXPECT_EQ(Find(savedWave, "3DI"), std::string::npos);
  EXPECT_EQ(Title(wav), u"New");
}

TEST_F(Container, DffChunkSizesFollowTheTag) {
  const Bytes original = Dff();
  const std::string f = Put("a.dff", original);
  // The same file is saved three times with titles of different length, so the later rounds
  // replace a tag that an earlier round wrote.
  for (const std::u16string title : {u"ab", u"abc", u"a much longer title than before"}) {
    SCOPED_TRACE(std::string(title.begin(), title.end()));
    ASSERT_EQ(SaveTitle(f, title), 0);
    const Bytes saved = ReadFileBytes(f);
    EXPECT_EQ(GetBE(saved, 4, 8) + 12, saved.size());
    // Starts behind the FRM8 id, its 8-byte size and the form type, which together take 16 bytes.
    const size_t at = Find(saved, "ID3 ", 16);
    ASSERT_EQ(at, original.size());
    const uint64_t size = GetBE(saved, at + 4, 8);
    // The chunk size leaves out the pad byte while the file contains it. Adding the lowest bit of
    // the size covers odd and even tags with one formula.
    EXPECT_EQ(at + 12 + size + (size & 1), saved.size());
    EXPECT_TRUE(std::equal(original.begin() + 12, original.end(), saved.begin() + 12));
    EXPECT_EQ(Title(f), title);
  }
}

TEST_F(Container, Rf64RaisesItsDs64Size) {
  const Bytes audio = Pattern(1600, 8);
  // The first field is the RIFF size. It starts as zero because the length of the body is known
  // only once all chunks are joined.
  Bytes ds64 = RiffChunk("ds64", Concat({LE(0, 8), LE(audio.size(), 8), LE(800, 8), LE(0, 4)}));
  Bytes body = Concat({ToBytes("WAVE"), ds64, RiffChunk("fmt ", FmtPCM(1, 8000)),
                       Concat({ToBytes("data"), LE(0xFFFFFFFF, 4), audio})});
  // The 64-bit RIFF size in ds64 at offset 20.
  const Bytes riff = LE(body.size(), 8);
  // In the body the field lies behind the form type and the ds64 chunk header, at 4 + 8 = 12. With
  // the 8 bytes put in front of the body this becomes file offset 20.
  std::copy(riff.begin(), riff.end(), body.begin() + 4 + 8);
  const Bytes original = Concat({ToBytes("RF64"), LE(0xFFFFFFFF, 4), body});
  const std::string f = Put("a.wav", original);
  ASSERT_EQ(SaveTitle(f, u"Big"), 0);
  const Bytes saved = ReadFileBytes(f);
  // The 32-bit field must keep its all-ones marker, which sends a reader to ds64 for the real
  // size.
  EXPECT_EQ(GetLE(saved, 4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(GetLE(saved, 20, 8), saved.size() - 8);
  EXPECT_EQ(Find(saved, "id3 "), original.size());
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(f), 0);
  EXPECT_EQ(tag.SourceFileType(), sftRF64);
  EXPECT_EQ(tag.GetUnicodeText("TIT2"), u"Big");
  // The 1600 audio bytes are 800 mono samples of 2 bytes, and 800 / 8000 gives the play time of
  // 0.1 seconds.
  EXPECT_EQ(tag.SampleCount(), 800);
  EXPECT_DOUBLE_EQ(tag.PlayTime(), 0.1);
}

TEST_F(Container, StreamSaveRebuildsInMemory) {
  const Bytes original = Wave({RiffChunk("fmt ", FmtPCM(1, 8000)), RiffChunk("data", Pattern(80, 2))});
  TMemoryStream stream(original);
  // This tag has loaded nothing, so the save has to recognise the container from the stream
  // itself.
  TID3v2Tag tag;
  tag.SetUnicodeText("TIT2", u"Memory");
  ASSERT_EQ(tag.SaveToStream(stream), 0);
  // The stream must be back at its start, because the load below reads from it without a seek.
  EXPECT_EQ(stream.Position(), 0);
  const Bytes saved = stream.Data();
  EXPECT_EQ(GetLE(saved, 4, 4), saved.size() - 8);
  TID3v2Tag again;
  ASSERT_EQ(again.LoadFromStream(stream), 0);
  EXPECT_EQ(again.GetUnicodeText("TIT2"), u"Memory");
  EXPECT_EQ(again.SourceFileType(), sftWAVE);
}

struct AudioCase {
  const char* name;
  Bytes file;
  TSourceFileType type;
  double playTime;
  int32_t bitRate;
  int64_t samples;
};

TEST_F(Container, AudioInformationFromTheContainer) {
  // The wave case has 88200 bytes at 4 per frame, so 22050 frames last 0.5 seconds, and 44100 * 32
  // = 1411200 bits per second gives 1411. The DSF case has 64 audio bytes for three seconds, so
  // its length must come from the sample count in the header. Its 5644.8 kbit/s is expected as
  // 5645.
  const std::vector<AudioCase> cases = {
      {"wave", Wave({RiffChunk("fmt ", FmtPCM(2, 44100)), RiffChunk("data", Bytes(44100 * 4 / 2))}), sftWAVE, 0.5,
       1411, 22050},
      {"aiff", Aiff({Comm(1, 16000, 8000), Ssnd(32000)}), sftAIFF, 2.0, 128, 16000},
      {"dsf", Dsf(2, 2822400, 2822400 * 3, Bytes(64)), sftDSF, 3.0, 5645, 2822400 * 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream(c.file);
    TID3v2Tag tag;
    // NoTag is the expected result here, and the audio fields still have to be filled in.
    EXPECT_EQ(tag.LoadFromStream(stream), id3v2result::NoTag);
    EXPECT_EQ(tag.SourceFileType(), c.type);
    EXPECT_DOUBLE_EQ(tag.PlayTime(), c.playTime);
    EXPECT_EQ(tag.BitRate(), c.bitRate);
    EXPECT_EQ(tag.SampleCount(), c.samples);
  }
  TMemoryStream dff(Dff());
  TID3v2Tag tag;
  EXPECT_EQ(tag.LoadFromStream(dff), id3v2result::NoTag);
  EXPECT_EQ(tag.SourceFileType(), sftDFF);
  EXPECT_EQ(tag.DFFInfo.SampleRate, 2822400u);
  EXPECT_EQ(tag.DFFInfo.ChannelNumber, 2);
  EXPECT_EQ(tag.DFFInfo.CompressionName, "DSD ");
  EXPECT_DOUBLE_EQ(tag.DFFInfo.PlayTime, 1.0);
  EXPECT_EQ(tag.DFFInfo.FormatVersion, 0x01050000u);
}

TEST_F(Container, DamagedStructuresAreRefusedUnchanged) {
  Bytes waveTooLong = Wave({RiffChunk("fmt ", FmtPCM(1, 8000)), RiffChunk("data", Pattern(100, 1))});
  waveTooLong.resize(waveTooLong.size() - 10);  // data chunk runs past the end
  Bytes aiffTooLong = Aiff({Comm(1, 100, 8000), Ssnd(200)});
  // The SSND body is 208 bytes and needs no pad byte, so the byte removed is audio. A chunk that
  // lacks just its pad byte is accepted, as ChunkAfterOddEndGetsPadByte shows.
  aiffTooLong.resize(aiffTooLong.size() - 1);
  Bytes dsfTotal = Dsf(1, 2822400, 100, Bytes(16));
  // Offset 12 is the low byte of the little-endian total, which goes from 108 to 109.
  dsfTotal[12] += 1;  // total size beyond the file
  Bytes dsfHostileOffset = Dsf(1, 2822400, 100, Bytes(16), 0xFFFFFFFFFFFF);
  Bytes dffForm = Dff();
  // The big-endian size occupies bytes 4 to 11, so its lowest byte is the last one.
  dffForm[11] += 2;  // FRM8 size beyond the file
  Bytes hugeChunk = Wave({RiffChunk("fmt ", FmtPCM(1, 8000)), RiffChunk("data", Pattern(8, 1))});
  // Offset 40 is the size of the data chunk: 12 bytes of RIFF header, 24 of fmt and 4 for the id.
  std::copy_n(LE(0xFFFFFFF0, 4).begin(), 4, hugeChunk.begin() + 40);
  Bytes rf64NoWave = Wave({RiffChunk("fmt ", FmtPCM(1, 8000))});
  std::memcpy(rf64NoWave.data(), "RF64", 4);
  std::memcpy(rf64NoWave.data() + 8, "WAVX", 4);
  Bytes riffNotWave = Wave({RiffChunk("fmt ", FmtPCM(1, 8000))});
  std::memcpy(riffNotWave.data() + 8, "AVI ", 4);
  struct Case {
    const char* name;
    Bytes bytes;
    int result;
  };
  const std::vector<Case> cases = {
      {"wave chunk past end", waveTooLong, id3v2result::InvalidStructure},
      {"wave huge chunk size", hugeChunk, id3v2result::InvalidStructure},
      {"aiff chunk past end", aiffTooLong, id3v2result::InvalidStructure},
      {"dsf total size", dsfTotal, id3v2result::InvalidStructure},
      {"dsf metadata offset", dsfHostileOffset, id3v2result::InvalidStructure},
      {"dff form size", dffForm, id3v2result::InvalidStructure},
      {"rf64 without WAVE", rf64NoWave, id3v2result::UnsupportedContainer},
      {"riff not WAVE", riffNotWave, id3v2result::InvalidStructure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string f = Put("damaged.bin", c.bytes);
    TID3v2Tag tag;
    const int load = tag.LoadFromFile(f);
    // Loading puts up with the damage, and the refusal comes only when a save would have to rely
    // on the sizes.
    EXPECT_TRUE(load == id3v2result::NoTag || load == id3v2result::Success) << load;
    tag.SetUnicodeText("TIT2", u"x");
    EXPECT_EQ(tag.SaveToFile(f), c.result);
    // A refused save must leave the content as it was. The same is asked of the stream below.
    EXPECT_EQ(ReadFileBytes(f), c.bytes);
    EXPECT_FALSE(fs::exists(f + ".tmp"));
    TMemoryStream stream(c.bytes);
    EXPECT_EQ(tag.SaveToStream(stream), c.result);
    EXPECT_EQ(stream.Data(), c.bytes);
  }
}

TEST_F(Container, RiffSizeLimitGivesTen) {
  // A sparse file just below 4 GiB: the new chunk would overflow the RIFF size.
  const uint32_t dataSize = 0xFFFFFF00u;
  // The size field becomes 36 + 0xFFFFFF00 = 0xFFFFFF24, which still fits in 32 bits and leaves
  // room for 219 more bytes.
  Bytes head = Concat({ToBytes("RIFF"), LE(4 + 24 + 8 + uint64_t{dataSize}, 4), ToBytes("WAVE"),
                       RiffChunk("fmt ", FmtPCM(1, 8000)), ToBytes("data"), LE(dataSize, 4)});
  const std::string f = Put("big.wav", head);
  // Extends the file without writing the audio bytes, which keeps the test quick and small on file
  // systems that support holes.
  fs::resize_file(f, head.size() + dataSize);
  TID3v2Tag tag;
  tag.SetUnicodeText("TIT2", u"x");
  EXPECT_EQ(tag.SaveToFile(f), id3v2result::ContainerTooLarge);
  EXPECT_EQ(fs::file_size(f), head.size() + dataSize);
}

// Every WAVE, AIFF, DSF and DFF sample of the shared corpus loads without a
// crash and, when its structure is sound, takes a tag and reads it back.
TEST(ContainerCorpus, EverySampleLoadsAndSaves) {
  const fs::path root(VELLORO_CORPUS_DIR);
  ASSERT_TRUE(fs::is_directory(root));
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string ext = e.path().extension().string();
    // The parameter is an unsigned char because tolower is undefined for negative values other
    // than EOF.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (e.is_regular_file() && (ext == ".wav" || ext == ".aif" || ext == ".aiff" || ext == ".dsf" || ext == ".dff"))
      files.push_back(e.path());
  }
  // Directory iteration has no fixed order, so sorting makes runs and their messages comparable.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  int saved = 0;
  for (const auto& p : files) {
    SCOPED_TRACE(p.string());
    const Bytes bytes = ReadFileBytes(p.string());
    TMemoryStream stream(bytes);
    TID3v2Tag tag;
    const int load = tag.LoadFromStream(stream);
    EXPECT_TRUE(load == id3v2result::Success || load == id3v2result::NoTag ||
                load == id3v2result::UnsupportedVersion)
        << load;
    // The container has to be recognised whether or not a tag was found in it.
    EXPECT_NE(tag.SourceFileType(), sftMPEG);
    // Samples named as carrying a tag must give it up.
    const std::string name = p.filename().string();
    if (name.find("with-id3") != std::string::npos || name.find("ID3v23") != std::string::npos) {
      EXPECT_EQ(load, id3v2result::Success);
      EXPECT_GT(tag.FrameCount(), 0);
    }
    tag.GetPlayTime();
    tag.SetUnicodeText("TIT2", u"corpus");
    // A second copy of the bytes, so that a refused save can be compared with the original below.
    TMemoryStream out(bytes);
    const int save = tag.SaveToStream(out);
    if (save == id3v2result::Success) {
      ++saved;
      TID3v2Tag again;
      EXPECT_EQ(again.LoadFromStream(out), 0);
      EXPECT_EQ(again.GetUnicodeText("TIT2"), u"corpus");
    } else {
      EXPECT_TRUE(save == id3v2result::InvalidStructure || save == id3v2result::UnsupportedContainer) << save;
      EXPECT_EQ(out.Data(), bytes);
    }
  }
  // Without this the test would also pass if every sample had been refused.
  EXPECT_GT(saved, 0);
}

}  // namespace
