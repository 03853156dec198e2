// TWAVTag: INFO entries with odd lengths and pad bytes, every INFO list of a
// file, the chunk order after a save, the room a rebuild leaves and the edits
// written into it in place, bext and cart surviving edits, RF64 sizes in
// ds64, INFO text written as UTF-8, refusals that leave the file unchanged,
// and every WAVE sample of the corpus.
#include "tags/wav_tag.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "platform/memory_stream.h"
#include "platform/text.h"
#include "tests/support/riff_builder.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::ReadFileBytes;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;
using testsupport::riff::Chunk;
using testsupport::riff::Put32;

namespace {

void Put64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t Get32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint64_t Get64(const Bytes& b, size_t at) { return Get32(b, at) | static_cast<uint64_t>(Get32(b, at + 4)) << 32; }

Bytes Text(const std::string& s, bool terminated = true) {
  Bytes b(s.begin(), s.end());
  if (terminated) b.push_back(0);
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes ListInfo(std::initializer_list<std::pair<std::string, Bytes>> entries) {
  Bytes body = Text("INFO", false);
  for (const auto& [name, value] : entries) {
    const Bytes c = Chunk(name, value);
    body.insert(body.end(), c.begin(), c.end());
  }
  return Chunk("LIST", body);
}

// 8 kHz mono 16-bit PCM.
Bytes Fmt() {
  Bytes b;
  b.push_back(1), b.push_back(0);  // PCM
  b.push_back(1), b.push_back(0);  // mono
  Put32(b, 8000);
  Put32(b, 16000);
  b.push_back(2), b.push_back(0);
  b.push_back(16), b.push_back(0);
  return Chunk("fmt ", b);
}

Bytes Samples(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

Bytes Riff(const Bytes& chunks) {
  Bytes b = Text("RIFF", false);
  Put32(b, static_cast<uint32_t>(chunks.size() + 4));
  const Bytes wave = Text("WAVE", false);
  b.insert(b.end(), wave.begin(), wave.end());
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

// Top-level chunk identifiers (LIST with its type) of a RIFF file.
std::vector<std::string> ChunkIds(const Bytes& file, size_t first = 12) {
  std::vector<std::string> ids;
  size_t pos = first;
  while (pos + 8 <= file.size()) {
    std::string id(file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos) + 4);
    uint64_t size = Get32(file, pos + 4);
    if (id == "LIST") id += "/" + std::string(file.begin() + static_cast<long>(pos) + 8, file.begin() + static_cast<long>(pos) + 12);
    if (size == 0xFFFFFFFFu) size = file.size() - pos - 8;  // RF64 data: the rest
    ids.push_back(id);
    pos += 8 + size + (size & 1);
  }
  return ids;
}

// The bytes of the first chunk with that identifier, header included.
Bytes FindChunk(const Bytes& file, const std::string& id) {
  size_t pos = 12;
  while (pos + 8 <= file.size()) {
    const std::string here(file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos) + 4);
    const uint32_t size = Get32(file, pos + 4);
    const size_t total = 8 + size + (size & 1);
    if (here == id) return Bytes(file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(std::min(pos + total, file.size())));
    pos += total;
  }
  return {};
}

int SaveBytes(TWAVTag& tag, Bytes& file) {
  TMemoryStream s{Bytes(file)};
  const int result = tag.SaveToStream(s);
  file = s.Data();
  return result;
}

int LoadBytes(TWAVTag& tag, const Bytes& file) {
  TMemoryStream s{Bytes(file)};
  return tag.LoadFromStream(s);
}

}  // namespace

TEST(WAVTag, OddLengthEntriesReadWithoutTheirPadAndAreWrittenWithIt) {
  // "Ar\0" is 3 bytes: a pad byte follows that the sub-chunk size does not
  // count. A value without a terminator reads the same.
  const Bytes file = Riff(Cat({Fmt(), ListInfo({{"IART", Text("Ar")}, {"INAM", Text("Title", false)},
                                                {"ICMT", Text("abcd")}}),
                               Chunk("data", Samples(64))}));
  TWAVTag tag;
  ASSERT_EQ(LoadBytes(tag, file), 0);
  ASSERT_EQ(tag.Count(), 3);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"IART"), u"Ar");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"INAM"), u"Title");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"ICMT"), u"abcd");

  Bytes saved = file;
  ASSERT_EQ(SaveBytes(tag, saved), 0);
  // The untouched entries are written byte for byte as they were.
  EXPECT_EQ(FindChunk(saved, "LIST"), FindChunk(file, "LIST"));

  tag.SetTextFrameText(u"IART", u"Odd");  // "Odd\0": even
  tag.SetTextFrameText(u"IGNR", u"Rock");  // "Rock\0": 5 bytes, odd
  ASSERT_EQ(SaveBytes(tag, saved), 0);
  const Bytes list = FindChunk(saved, "LIST");
  ASSERT_FALSE(list.empty());
  // LIST size counts the pad bytes of its sub-chunks.
  EXPECT_EQ(Get32(list, 4) + 8, list.size());
  const auto at = std::search(list.begin(), list.end(), std::begin("IGNR"), std::begin("IGNR") + 4);
  ASSERT_NE(at, list.end());
  const size_t i = static_cast<size_t>(at - list.begin());
  EXPECT_EQ(Get32(list, i + 4), 5u);
  EXPECT_EQ(list[i + 8 + 5], 0);  // the pad byte
  TWAVTag again;
  ASSERT_EQ(LoadBytes(again, saved), 0);
  EXPECT_EQ(again.ReadFrameByNameAsText(u"IGNR"), u"Rock");
  EXPECT_EQ(again.ReadFrameByNameAsText(u"IART"), u"Odd");
  EXPECT_EQ(again.ReadFrameByNameAsText(u"INAM"), u"Title");
}

TEST(WAVTag, TagChunksGoRightAfterWaveAndOtherChunksKeepOrderAndContent) {
  const Bytes junk = Chunk("junk", Samples(7));
  const Bytes adtl = Chunk("LIST", Cat({Text("adtl", false), Chunk("labl", Cat({Bytes{1, 0, 0, 0}, Text("cue")}))}));
  const Bytes data = Chunk("data", Samples(101));
  const Bytes file = Riff(Cat({Fmt(), junk, data, ListInfo({{"INAM", Text("Old")}}), adtl}));
  TWAVTag tag;
  ASSERT_EQ(LoadBytes(tag, file), 0);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"INAM"), u"Old");
  tag.SetTextFrameText(u"INAM", u"New title");
  Bytes saved = file;
  ASSERT_EQ(SaveBytes(tag, saved), 0);
  EXPECT_EQ(ChunkIds(saved), (std::vector<std::string>{"LIST/INFO", "JUNK", "fmt ", "junk", "data", "LIST/adtl"}));
  EXPECT_EQ(FindChunk(saved, "fmt "), Fmt());
  EXPECT_EQ(FindChunk(saved, "junk"), junk);
  EXPECT_EQ(FindChunk(saved, "data"), data);
  EXPECT_TRUE(std::search(saved.begin(), saved.end(), adtl.begin(), adtl.end()) != saved.end());
  EXPECT_EQ(Get32(saved, 4), saved.size() - 8);
}

TEST(WAVTag, EmptyEntriesDisappearAndNamesAreCaseSensitive) {
  const Bytes file = Riff(Cat({Fmt(), ListInfo({{"INAM", Text("A")}, {"inam", Text("b")}}), Chunk("data", Samples(8))}));
  TWAVTag tag;
  ASSERT_EQ(LoadBytes(tag, file), 0);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"INAM"), u"A");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"inam"), u"b");
  EXPECT_EQ(tag.FrameExists(u"Inam"), -1);
  tag.SetTextFrameText(u"INAM", u"");
  tag.SetTextFrameText(u"inam", u"");
  Bytes saved = file;
  ASSERT_EQ(SaveBytes(tag, saved), 0);
  // Written in place: the list's room is padding now, its bytes zeroed.
  EXPECT_EQ(ChunkIds(saved), (std::vector<std::string>{"fmt ", "JUNK", "data"}));
  EXPECT_EQ(saved.size(), file.size());
  EXPECT_EQ(std::search(saved.begin(), saved.end(), std::begin("INFO"), std::begin("INFO") + 4), saved.end());
}

TEST(WAVTag, BextAndCartSurviveEdits) {
  TBEXT bext;
  bext.SetDescription(u"A broadcast description");
  bext.SetOriginator(u"Velloro");
  bext.SetOriginationDate(u"2024-01-02");
  bext.SetTimeReference(123456789);
  bext.SetVersion(1);
  bext.SetCodingHistory(u"A=PCM,F=8000,W=16,M=mono\r\n");
  TCART cart;
  cart.SetVersion(u"0101");
  cart.SetTitle(u"Cart title");
  cart.SetCutID(u"CUT1");
  cart.SetTagText(u"<xml/>");
  TCART_TIMER timer{u"SEC1", 4000};
  cart.SetPostTimer(2, timer);

  TWAVTag source;
  source.BEXT->Assign(bext);
  source.CART->Assign(cart);
  source.SetTextFrameText(u"INAM", u"T");
  Bytes file = Riff(Cat({Fmt(), Chunk("data", Samples(16))}));
  ASSERT_EQ(SaveBytes(source, file), 0);
  EXPECT_EQ(ChunkIds(file), (std::vector<std::string>{"LIST/INFO", "bext", "cart", "JUNK", "fmt ", "data"}));
  const Bytes bextChunk = FindChunk(file, "bext");
  const Bytes cartChunk = FindChunk(file, "cart");

  TWAVTag tag;
  ASSERT_EQ(LoadBytes(tag, file), 0);
  ASSERT_TRUE(tag.BEXT->Loaded);
  ASSERT_TRUE(tag.CART->Loaded);
  tag.SetTextFrameText(u"INAM", u"Another title");
  tag.SetTextFrameText(u"IART", u"Someone");
  ASSERT_EQ(SaveBytes(tag, file), 0);
  EXPECT_EQ(FindChunk(file, "bext"), bextChunk);
  EXPECT_EQ(FindChunk(file, "cart"), cartChunk);

  TWAVTag again;
  ASSERT_EQ(LoadBytes(again, file), 0);
  EXPECT_EQ(again.BEXT->Description(), u"A broadcast description");
  EXPECT_EQ(again.BEXT->Originator(), u"Velloro");
  EXPECT_EQ(again.BEXT->OriginationDate(), u"2024-01-02");
  EXPECT_EQ(again.BEXT->TimeReference(), 123456789u);
  EXPECT_EQ(again.BEXT->CodingHistory(), u"A=PCM,F=8000,W=16,M=mono\r\n");
  EXPECT_EQ(again.CART->Title(), u"Cart title");
  EXPECT_EQ(again.CART->CutID(), u"CUT1");
  EXPECT_EQ(again.CART->TagText(), u"<xml/>");
  TCART_TIMER read;
  ASSERT_TRUE(again.CART->GetPostTimer(2, read));
  EXPECT_EQ(read.Usage, u"SEC1");
  EXPECT_EQ(read.Value, 4000u);
  EXPECT_EQ(again.ReadFrameByNameAsText(u"INAM"), u"Another title");
}

// ffmpeg writes bext (602 bytes, no coding history) before the INFO list and
// takes the comment from both, the later one winning: a save keeps the order
// of the tag chunks and a bext without history at its size, byte for byte.
TEST(WAVTag, TagChunksKeepTheirOrderAndABextWithoutHistoryItsSize) {
  TBEXT bext;
  bext.SetDescription(u"From bext");
  bext.SetVersion(1);
  const Bytes bextChunk = Chunk("bext", Bytes(bext.BEXTChunk.begin(), bext.BEXTChunk.end()));
  const Bytes file = Riff(Cat({Fmt(), bextChunk, ListInfo({{"ICMT", Text("From INFO")}}), Chunk("data", Samples(64))}));
  TWAVTag tag;
  ASSERT_EQ(LoadBytes(tag, file), 0);
  tag.SetTextFrameText(u"INAM", u"A title");
  Bytes saved = file;
  ASSERT_EQ(SaveBytes(tag, saved), 0);
  EXPECT_EQ(ChunkIds(saved), (std::vector<std::string>{"bext", "LIST/INFO", "JUNK", "fmt ", "data"}));
  EXPECT_EQ(FindChunk(saved, "bext"), bextChunk);
  TWAVTag again;
  ASSERT_EQ(LoadBytes(again, saved), 0);
  EXPECT_EQ(again.BEXT->Description(), u"From bext");
  EXPECT_EQ(again.BEXT->CodingHistory(), u"");
  EXPECT_EQ(again.ReadFrameByNameAsText(u"ICMT"), u"From INFO");
}

TEST(WAVTag, FixedFieldsAreCutToTheirWidthAndNonAnsiTextIsUtf8) {
  TBEXT bext;
  bext.SetOriginationTime(u"12:34:56:78");
  EXPECT_EQ(bext.OriginationTime(), u"12:34:56");
  bext.SetOriginator(u"\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c");  // 11 x 3 bytes
  EXPECT_EQ(bext.Originator(), u"\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5");
  // Text that fits the ANSI code page takes one byte a character there.
  bext.SetDescription(u"Electr\u00f3nica");
  EXPECT_EQ(bext.BEXTChunk[6], 0xF3);
  EXPECT_EQ(bext.Description(), u"Electr\u00f3nica");
}

// INFO text is written as UTF-8 whatever the ANSI code page could hold (other
// readers show a Windows-1252 byte as garbage), and reads back the same; an
// entry in Windows-1252 that is not changed keeps its bytes.
TEST(WAVTag, InfoTextIsWrittenAsUtf8AndUnchangedAnsiEntriesKeepTheirBytes) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string utf8;
  };
  const Case cases[] = {
      {"ASCII", u"Plain title", "Plain title"},
      {"Latin-1", u"Electr\u00f3nica", "Electr\xc3\xb3nica"},
      {"CJK", u"\u5742\u672c\u9f8d\u4e00", "\xe5\x9d\x82\xe6\x9c\xac\xe9\xbe\x8d\xe4\xb8\x80"},
      {"emoji", u"Song \U0001F3B5", "Song \xf0\x9f\x8e\xb5"},
  };
  const Bytes ansiArtist = Text("Electr\xf3nica");  // Windows-1252, as older writers store it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = Riff(Cat({Fmt(), ListInfo({{"IART", ansiArtist}}), Chunk("data", Samples(4))}));
    TWAVTag tag;
    ASSERT_EQ(LoadBytes(tag, file), 0);
    EXPECT_EQ(tag.ReadFrameByNameAsText(u"IART"), u"Electr\u00f3nica");
    tag.SetTextFrameText(u"INAM", c.text);
    ASSERT_EQ(SaveBytes(tag, file), 0);
    const Bytes list = FindChunk(file, "LIST");
    EXPECT_NE(std::search(list.begin(), list.end(), ansiArtist.begin(), ansiArtist.end()), list.end());
    const Bytes expected = Chunk("INAM", Text(c.utf8));
    EXPECT_NE(std::search(list.begin(), list.end(), expected.begin(), expected.end()), list.end());
    TWAVTag again;
    ASSERT_EQ(LoadBytes(again, file), 0);
    EXPECT_EQ(again.ReadFrameByNameAsText(u"INAM"), c.text);
    EXPECT_EQ(again.ReadFrameByNameAsText(u"IART"), u"Electr\u00f3nica");
  }
}

TEST(WAVTag, UmidReadsAsHexOnceAVersionIsSet) {
  TBEXT bext;
  EXPECT_EQ(bext.UMID(), u"");
  bext.SetVersion(1);
  bext.SetUMID(u"0A ff 10");
  const std::u16string umid = bext.UMID();
  EXPECT_EQ(umid.substr(0, 9), u"0A FF 10 ");
  EXPECT_EQ(umid.size(), 64u * 3 - 1);
}

TEST(WAVTag, RF64SizesAreKeptInDs64) {
  const Bytes data = Samples(300);
  Bytes ds64body;
  const uint64_t riffSize = 4 + 36 + 24 + 8 + data.size();  // WAVE, ds64, fmt, data
  Put64(ds64body, riffSize);
  Put64(ds64body, data.size());
  Put64(ds64body, data.size() / 2);
  Put32(ds64body, 0);
  Bytes file = Text("RF64", false);
  Put32(file, 0xFFFFFFFFu);
  file = Cat({file, Text("WAVE", false), Chunk("ds64", ds64body), Fmt(), Text("data", false)});
  Put32(file, 0xFFFFFFFFu);
  file = Cat({file, data});
  ASSERT_EQ(file.size(), riffSize + 8);

  TWAVTag tag;
  ASSERT_EQ(LoadBytes(tag, file), 0);
  EXPECT_EQ(tag.SampleDataSize, 300);
  EXPECT_EQ(tag.SampleCount, 150);
  tag.SetTextFrameText(u"INAM", u"RF64 title");
  Bytes saved = file;
  ASSERT_EQ(SaveBytes(tag, saved), 0);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "RF64");
  EXPECT_EQ(Get32(saved, 4), 0xFFFFFFFFu);
  EXPECT_EQ(std::string(saved.begin() + 12, saved.begin() + 16), "ds64");
  EXPECT_EQ(Get64(saved, 20), saved.size() - 8);  // RIFF size
  EXPECT_EQ(Get64(saved, 28), data.size());      // data size unchanged
  EXPECT_EQ(ChunkIds(saved), (std::vector<std::string>{"ds64", "LIST/INFO", "JUNK", "fmt ", "data"}));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), saved.end() - static_cast<long>(data.size())));
  TWAVTag again;
  ASSERT_EQ(LoadBytes(again, saved), 0);
  EXPECT_EQ(again.ReadFrameByNameAsText(u"INAM"), u"RF64 title");
  EXPECT_EQ(again.SampleDataSize, 300);
}

// Writers that stream leave the RIFF size open (0 or -1) or write one that
// holds no chunk: the chunks up to the end of the file are the file's, for
// loading and for saving, which writes the right size.
TEST(WAVTag, AnOpenRiffSizeReachesToTheEndOfTheFile) {
  for (const uint32_t size : {0u, 4u, 8u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(size);
    Bytes file = Riff(Cat({Fmt(), ListInfo({{"INAM", Text("Streamed")}}), Chunk("data", Samples(160))}));
    file[4] = static_cast<uint8_t>(size);
    file[5] = file[6] = file[7] = static_cast<uint8_t>(size >> 8);
    TWAVTag tag;
    ASSERT_EQ(LoadBytes(tag, file), 0);
    EXPECT_EQ(tag.ReadFrameByNameAsText(u"INAM"), u"Streamed");
    EXPECT_EQ(tag.SampleDataSize, 160);
    tag.SetTextFrameText(u"IART", u"Artist");
    Bytes saved = file;
    ASSERT_EQ(SaveBytes(tag, saved), 0);
    EXPECT_EQ(Get32(saved, 4), saved.size() - 8);
    EXPECT_EQ(ChunkIds(saved), (std::vector<std::string>{"LIST/INFO", "JUNK", "fmt ", "data"}));
    EXPECT_EQ(FindChunk(saved, "data"), FindChunk(file, "data"));
  }
}

// Old editors (Cool Edit among them) wrote the RIFF size before appending a
// LIST/INFO chunk behind the audio. Chunks that follow the declared end,
// whole up to the end of the file, are read; a save writes one consistent
// file. Bytes after the RIFF that are no chunks stay outside, as they are.
TEST(WAVTag, ChunksBehindATooSmallRiffSizeBelongToTheFile) {
  const Bytes inside = Riff(Cat({Fmt(), Chunk("data", Samples(161))}));
  Bytes id3v1 = Text("TAG", false);
  const Bytes title = Text("Tail title", false);
  id3v1.insert(id3v1.end(), title.begin(), title.end());
  id3v1.resize(128, 0);
  const Bytes list = ListInfo({{"ICRD", Text("1996")}, {"INAM", Text("Old name")}});
  const Bytes oddChunk = Chunk("note", Bytes(27, 1));
  struct Case {
    const char* what;
    Bytes after;
    bool chunks;
  } cases[] = {
      {"a LIST/INFO", list, true},
      {"a LIST/INFO and a cue chunk", Cat({list, Chunk("cue ", Bytes(28, 1))}), true},
      {"a LIST/INFO and an odd chunk without its pad byte", Cat({list, Bytes(oddChunk.begin(), oddChunk.end() - 1)}),
       true},
      {"an ID3v1 tag", id3v1, false},
      {"a LIST/INFO and then stray bytes", Cat({list, Bytes(5, 0xEE)}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = Cat({inside, c.after});
    TWAVTag tag;
    ASSERT_EQ(LoadBytes(tag, file), 0);
    EXPECT_EQ(tag.ReadFrameByNameAsText(u"ICRD"), c.chunks ? u"1996" : u"");
    tag.SetTextFrameText(u"IART", u"Artist");
    Bytes saved = file;
    ASSERT_EQ(SaveBytes(tag, saved), 0);
    EXPECT_EQ(FindChunk(saved, "data"), FindChunk(file, "data"));
    const uint32_t riffSize = Get32(saved, 4);
    if (c.chunks) {
      EXPECT_EQ(riffSize, saved.size() - 8);
      const auto ids = ChunkIds(saved);
      EXPECT_EQ(std::count(ids.begin(), ids.end(), "LIST/INFO"), 1);
      TWAVTag again;
      ASSERT_EQ(LoadBytes(again, saved), 0);
      EXPECT_EQ(again.ReadFrameByNameAsText(u"ICRD"), u"1996");
      EXPECT_EQ(again.ReadFrameByNameAsText(u"INAM"), u"Old name");
      EXPECT_EQ(again.ReadFrameByNameAsText(u"IART"), u"Artist");
    } else {
      // The foreign bytes follow the new RIFF unchanged.
      ASSERT_EQ(riffSize + 8 + c.after.size(), saved.size());
      EXPECT_TRUE(std::equal(c.after.begin(), c.after.end(), saved.end() - static_cast<long>(c.after.size())));
    }
  }
}

// A compressed format holds many samples in a block: its play time is the
// sample count of the fact chunk over the sample rate, its bit rate what the
// data takes over that time. PCM keeps counting blocks.
TEST(WAVTag, CompressedFormatsTakeTheirPlayTimeFromTheFactChunk) {
  const auto fmt = [](uint16_t formatTag, uint32_t avgBytes, uint16_t blockAlign, uint16_t bits) {
    Bytes b;
    b.push_back(static_cast<uint8_t>(formatTag)), b.push_back(static_cast<uint8_t>(formatTag >> 8));
    b.push_back(1), b.push_back(0);
    Put32(b, 8000);
    Put32(b, avgBytes);
    b.push_back(static_cast<uint8_t>(blockAlign)), b.push_back(static_cast<uint8_t>(blockAlign >> 8));
    b.push_back(static_cast<uint8_t>(bits)), b.push_back(0);
    return Chunk("fmt ", b);
  };
  const auto fact = [](uint32_t samples) {
    Bytes b;
    Put32(b, samples);
    return Chunk("fact", b);
  };
  struct Case {
    const char* what;
    Bytes file;
    double playTime;
    int bitRate;
  } cases[] = {
      // ffmpeg's MS ADPCM: 11 blocks of 256 bytes, 2601 samples at 8 kHz.
      {"MS ADPCM", Riff(Cat({fmt(2, 4096, 256, 4), fact(2601), Chunk("data", Samples(2816))})), 2601.0 / 8000,
       static_cast<int>(std::lround(2816 * 8 / (2601.0 / 8000) / 1000))},
      {"IMA ADPCM", Riff(Cat({fmt(17, 4055, 256, 4), fact(4074), Chunk("data", Samples(2048))})), 4074.0 / 8000,
       static_cast<int>(std::lround(2048 * 8 / (4074.0 / 8000) / 1000))},
      {"ADPCM without fact", Riff(Cat({fmt(2, 4096, 256, 4), Chunk("data", Samples(2816))})), 2816.0 / 4096, 32},
      {"PCM with a fact that disagrees", Riff(Cat({Fmt(), fact(5), Chunk("data", Samples(16000))})), 1.0, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TWAVTag tag;
    ASSERT_EQ(LoadBytes(tag, c.file), 0);
    EXPECT_DOUBLE_EQ(tag.PlayTime, c.playTime);
    EXPECT_EQ(tag.BitRate, c.bitRate);
  }
}

TEST(WAVTag, DamagedStructureIsRefusedAndTheFileLeftUnchanged) {
  TTempDir dir;
  Bytes file = Riff(Cat({Fmt(), ListInfo({{"INAM", Text("Old")}}), Chunk("data", Samples(40))}));
  // The data chunk claims more than the file holds.
  const auto at = std::search(file.begin(), file.end(), std::begin("data"), std::begin("data") + 4) - file.begin();
  file[static_cast<size_t>(at) + 4] = 0xF0;
  const std::string path = dir.File("damaged.wav");
  WriteFileBytes(path, file);
  TWAVTag tag;
  ASSERT_EQ(tag.LoadFromFile(path), 0);  // loads what is there
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"INAM"), u"Old");
  EXPECT_EQ(tag.SampleDataSize, 40);
  tag.SetTextFrameText(u"INAM", u"New");
  EXPECT_EQ(tag.SaveToFile(path), wavresult::DamagedStructure);
  EXPECT_EQ(ReadFileBytes(path), file);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(WAVTag, WaveBehindAnId3v2TagLoadsButIsNotSaved) {
  TTempDir dir;
  Bytes id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10};
  id3.resize(20, 0);
  const Bytes file = Cat({id3, Riff(Cat({Fmt(), ListInfo({{"INAM", Text("Old")}}), Chunk("data", Samples(8))}))});
  const std::string path = dir.File("id3.wav");
  WriteFileBytes(path, file);
  TWAVTag tag;
  ASSERT_EQ(tag.LoadFromFile(path), 0);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"INAM"), u"Old");
  tag.SetTextFrameText(u"INAM", u"New");
  EXPECT_EQ(tag.SaveToFile(path), wavresult::NotWave);
  EXPECT_EQ(ReadFileBytes(path), file);
}

TEST(WAVTag, SaveToFileReplacesTheFileAndKeepsItsPermissions) {
  TTempDir dir;
  const Bytes file = Riff(Cat({Fmt(), Chunk("data", Samples(1000))}));
  const std::string path = dir.File("a.wav");
  WriteFileBytes(path, file);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  TWAVTag tag;
  ASSERT_EQ(tag.LoadFromFile(path), 0);
  EXPECT_EQ(tag.BitRate, 128);
  EXPECT_DOUBLE_EQ(tag.PlayTime, 1000.0 / 16000.0);
  EXPECT_EQ(tag.Codec(), u"Windows PCM");
  tag.SetTextFrameText(u"INAM", u"Saved");
  ASSERT_EQ(tag.SaveToFile(path), 0);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const Bytes saved = ReadFileBytes(path);
  EXPECT_EQ(FindChunk(saved, "data"), FindChunk(file, "data"));
  TWAVTag again;
  ASSERT_EQ(again.LoadFromFile(path), 0);
  EXPECT_EQ(again.ReadFrameByNameAsText(u"INAM"), u"Saved");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// The tag chunks and the padding chunks next to them (JUNK, PAD, FLLR; ours
// or another program's) are the room of an edit: when the new tag chunks fill
// it exactly or leave room for a JUNK header, the save writes them there,
// wherever the room stands: same file (inode), same size, the audio where it
// was. Any other save rebuilds the file with the tags and fresh padding in
// front. Either way the old title is nowhere in the file afterwards.
TEST(WAVTag, TagChunksAndThePaddingNextToThemAreTheRoomOfAnEdit) {
  struct Case {
    const char* name;
    Bytes body;
    const char* newTitle;
    bool inPlace;
    std::vector<std::string> ids;
  };
  const Bytes info = ListInfo({{"INAM", Text("Old1")}, {"IART", Text("Artist")}});
  const Bytes titleOnly = ListInfo({{"INAM", Text("Old1")}});
  const Bytes artistOnly = ListInfo({{"IART", Text("Artist")}});
  const Bytes fmt = Fmt();
  const Bytes data = Chunk("data", Samples(5001));
  const Case cases[] = {
      {"same size, tags first", Cat({info, fmt, data}), "Nova", true, {"LIST/INFO", "fmt ", "data"}},
      {"same size, tags behind the audio", Cat({fmt, data, info}), "Nova", true, {"fmt ", "data", "LIST/INFO"}},
      {"longer, no room", Cat({info, fmt, data}), "A longer title", false, {"LIST/INFO", "JUNK", "fmt ", "data"}},
      {"longer, JUNK after the tags", Cat({info, Chunk("JUNK", Bytes(64)), fmt, data}), "A longer title", true,
       {"LIST/INFO", "JUNK", "fmt ", "data"}},
      {"shorter, JUNK after the tags", Cat({info, Chunk("JUNK", Bytes(64)), fmt, data}), "N", true,
       {"LIST/INFO", "JUNK", "fmt ", "data"}},
      {"longer, PAD in front of tags between fmt and data", Cat({fmt, Chunk("PAD ", Bytes(64, 0xEE)), info, data}),
       "A longer title", true, {"fmt ", "LIST/INFO", "JUNK", "data"}},
      {"longer, FLLR and JUNK around the tags", Cat({Chunk("FLLR", Bytes(10)), info, Chunk("JUNK", Bytes(8)), fmt, data}),
       "A longer title", true, {"LIST/INFO", "JUNK", "fmt ", "data"}},
      {"no tags yet, JUNK at the start", Cat({Chunk("JUNK", Bytes(28)), fmt, data}), "Nova",
       true, {"LIST/INFO", "JUNK", "fmt ", "data"}},
      {"room short of a chunk header", Cat({titleOnly, Chunk("JUNK", {}), fmt, data}), "Seventh", false,
       {"LIST/INFO", "JUNK", "fmt ", "data"}},
      {"padding apart from the tags stays", Cat({info, fmt, Chunk("JUNK", Bytes(64)), data}), "A longer title", false,
       {"LIST/INFO", "JUNK", "fmt ", "JUNK", "data"}},
      {"tag chunks apart, same size", Cat({titleOnly, fmt, artistOnly, data}), "Nova", false,
       {"LIST/INFO", "JUNK", "fmt ", "data"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir dir;
    const Bytes file = Riff(c.body);
    const bool hadArtist = std::search(file.begin(), file.end(), std::begin("IART"), std::begin("IART") + 4) != file.end();
    const std::string path = dir.File("a.wav");
    WriteFileBytes(path, file);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    TWAVTag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    tag.SetTextFrameText(u"INAM", platform::Utf8ToU16(std::string_view(c.newTitle)));
    ASSERT_EQ(tag.SaveToFile(path), 0);

    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
    const Bytes saved = ReadFileBytes(path);
    EXPECT_EQ(ChunkIds(saved), c.ids);
    EXPECT_EQ(FindChunk(saved, "data"), data);
    EXPECT_EQ(Get32(saved, 4), saved.size() - 8);
    const Bytes junk = FindChunk(saved, "JUNK");
    if (!junk.empty()) {
      EXPECT_TRUE(std::all_of(junk.begin() + 8, junk.end(), [](uint8_t b) { return b == 0; }));
    }
    if (c.inPlace) {
      EXPECT_EQ(saved.size(), file.size());
      const auto at = [&data](const Bytes& f) { return std::search(f.begin(), f.end(), data.begin(), data.end()) - f.begin(); };
      EXPECT_EQ(at(saved), at(file));
    } else {
      EXPECT_EQ(junk.size(), 8u + 4088u);
    }
    EXPECT_EQ(std::search(saved.begin(), saved.end(), std::begin("Old1"), std::begin("Old1") + 4), saved.end());
    TWAVTag again;
    ASSERT_EQ(again.LoadFromFile(path), 0);
    EXPECT_EQ(again.ReadFrameByNameAsText(u"INAM"), platform::Utf8ToU16(std::string_view(c.newTitle)));
    EXPECT_EQ(again.ReadFrameByNameAsText(u"IART"), hadArtist ? u"Artist" : u"");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
  }
}

namespace {

// Counts the bytes written into it: an update in place writes a few, a
// rebuild the whole file.
class TCountingStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  int64_t Written = 0;
  int64_t Write(const void* buffer, int64_t count) override {
    Written += count;
    return TMemoryStream::Write(buffer, count);
  }
};

// Loads the file, sets the title, saves; returns the bytes written.
int64_t SaveTitle(Bytes& file, const std::u16string& title, int32_t padding = 4088) {
  TWAVTag tag;
  if (LoadBytes(tag, file) != 0) return -1;
  tag.PaddingSizeToWrite = padding;
  tag.SetTextFrameText(u"INAM", title);
  TCountingStream s{Bytes(file)};
  if (tag.SaveToStream(s) != 0) return -1;
  file = s.Data();
  return s.Written;
}

}  // namespace

// The first save moves the audio and leaves padding behind the tags; the
// edits after it write only the bytes of the tag region that change.
TEST(WAVTag, ARebuildLeavesRoomSoLaterEditsWriteOnlyWhatChanges) {
  Bytes file = Riff(Cat({Fmt(), Chunk("data", Samples(5001)), ListInfo({{"INAM", Text("Old")}, {"IART", Text("Artist")}})}));
  const Bytes data = FindChunk(file, "data");

  const int64_t rebuilt = SaveTitle(file, u"A longer title");
  EXPECT_EQ(rebuilt, static_cast<int64_t>(file.size()));
  EXPECT_EQ(ChunkIds(file), (std::vector<std::string>{"LIST/INFO", "JUNK", "fmt ", "data"}));
  const Bytes junk = FindChunk(file, "JUNK");
  ASSERT_EQ(junk.size(), 8u + 4088u);
  EXPECT_EQ(Get32(junk, 4), 4088u);
  const size_t size = file.size();

  struct Step {
    const char16_t* title;
    int64_t maxWritten;  // the changed title, the entries behind it, the JUNK header
  };
  const Step steps[] = {
      {u"An even longer title than the one before", 100},
      {u"Short", 100},  // and the old title's bytes zeroed
      {u"Short", 0},   // nothing changed: nothing written
      {u"Shore", 1},
  };
  for (const Step& step : steps) {
    const int64_t written = SaveTitle(file, step.title);
    EXPECT_LE(written, step.maxWritten);
    EXPECT_EQ(file.size(), size);
    EXPECT_EQ(FindChunk(file, "data"), data);
    EXPECT_EQ(Get32(file, 4), file.size() - 8);
    TWAVTag again;
    ASSERT_EQ(LoadBytes(again, file), 0);
    EXPECT_EQ(again.ReadFrameByNameAsText(u"INAM"), step.title);
    EXPECT_EQ(again.ReadFrameByNameAsText(u"IART"), u"Artist");
  }
  const std::string text(file.begin(), file.end());
  EXPECT_EQ(text.find("longer"), std::string::npos);

  // More than the room holds: rebuilt, with fresh room; no padding asked for,
  // none written.
  const std::u16string huge(5000, u'x');
  const int64_t rebuiltAgain = SaveTitle(file, huge);
  EXPECT_EQ(rebuiltAgain, static_cast<int64_t>(file.size()));
  EXPECT_EQ(ChunkIds(file), (std::vector<std::string>{"LIST/INFO", "JUNK", "fmt ", "data"}));
  EXPECT_GT(SaveTitle(file, huge + huge, 0), 0);
  EXPECT_EQ(ChunkIds(file), (std::vector<std::string>{"LIST/INFO", "fmt ", "data"}));
}

// A rebuild moves large audio by whole 64 KiB blocks (the kernel copies
// aligned ranges faster); the padding takes up the difference.
TEST(WAVTag, LargeAudioMovesByWhole64KiBBlocks) {
  const Bytes data = Chunk("data", Samples(size_t{1} << 20));
  for (const char* title : {"T", "A much longer title that moves the audio further"}) {
    SCOPED_TRACE(title);
    Bytes file = Riff(Cat({Fmt(), ListInfo({{"ICMT", Text("Old")}}), data}));
    const auto at = [&data](const Bytes& f) { return std::search(f.begin(), f.end(), data.begin(), data.begin() + 64) - f.begin(); };
    const auto before = at(file);
    ASSERT_GT(SaveTitle(file, platform::Utf8ToU16(std::string_view(title))), 0);
    EXPECT_EQ(ChunkIds(file), (std::vector<std::string>{"LIST/INFO", "JUNK", "fmt ", "data"}));
    EXPECT_EQ((at(file) - before) % 65536, 0);
    const Bytes junk = FindChunk(file, "JUNK");
    EXPECT_GE(junk.size(), 8u + 4088u);
    EXPECT_LT(junk.size(), 8u + 4088u + 65536u);
    EXPECT_EQ(FindChunk(file, "data"), data);
    EXPECT_EQ(Get32(file, 4), file.size() - 8);
  }
}

// Some programs add a second LIST/INFO instead of changing the first (ffprobe
// reads every list, the last entry of a name winning; mutagen reads none).
// Every list is read and the first entry of a name is the value; a save
// writes all entries into one list in their order, so no reader loses a
// value, and an edited value replaces every entry of its name. A later
// list's entry that only repeats the previous entry of its name is dropped.
TEST(WAVTag, EveryInfoListIsReadAndASaveKeepsAllTheirEntries) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    Entries first, second, read;
  };
  const Case cases[] = {
      {"the second list adds fields",
       {{"INAM", "First title"}, {"IART", "First artist"}},
       {{"INAM", "Second title"}, {"ICMT", "Second comment"}, {"IGNR", "Jazz"}},
       {{"INAM", "First title"}, {"IART", "First artist"}, {"INAM", "Second title"}, {"ICMT", "Second comment"},
        {"IGNR", "Jazz"}}},
      {"the second list repeats the first",
       {{"IART", "Artist"}, {"INAM", "Title"}},
       {{"IART", "Artist"}, {"INAM", "Title"}},
       {{"IART", "Artist"}, {"INAM", "Title"}}},
      {"an older value again is no repetition",
       {{"INAM", "A"}},
       {{"INAM", "B"}, {"INAM", "A"}},
       {{"INAM", "A"}, {"INAM", "B"}, {"INAM", "A"}}},
  };
  auto toList = [](const Entries& entries) {
    Bytes body = Text("INFO", false);
    for (const auto& [name, value] : entries) body = Cat({body, Chunk(name, Text(value))});
    return Chunk("LIST", body);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Riff(Cat({Fmt(), toList(c.first), Chunk("data", Samples(64)), toList(c.second)}));
    TWAVTag tag;
    ASSERT_EQ(LoadBytes(tag, file), 0);
    ASSERT_EQ(tag.Count(), static_cast<int>(c.read.size()));
    for (size_t i = 0; i < c.read.size(); ++i) {
      EXPECT_EQ(tag.Frame(static_cast<int>(i))->Name, platform::Utf8ToU16(c.read[i].first));
      EXPECT_EQ(tag.Frame(static_cast<int>(i))->GetAsText(), platform::Utf8ToU16(c.read[i].second));
    }
    const auto firstTitle = std::find_if(c.read.begin(), c.read.end(), [](const auto& e) { return e.first == "INAM"; });
    EXPECT_EQ(tag.ReadFrameByNameAsText(u"INAM"), platform::Utf8ToU16(firstTitle->second));

    // Saved with another field changed: every entry, byte for byte and in order.
    tag.SetTextFrameText(u"IKEY", u"Edited");
    Bytes saved = file;
    ASSERT_EQ(SaveBytes(tag, saved), 0);
    EXPECT_EQ(ChunkIds(saved), (std::vector<std::string>{"LIST/INFO", "JUNK", "fmt ", "data"}));
    Entries expected = c.read;
    expected.emplace_back("IKEY", "Edited");
    EXPECT_EQ(FindChunk(saved, "LIST"), toList(expected));

    // The title edited, then emptied: no older title comes back.
    TWAVTag edited;
    ASSERT_EQ(LoadBytes(edited, saved), 0);
    edited.SetTextFrameText(u"INAM", u"New title");
    ASSERT_EQ(SaveBytes(edited, saved), 0);
    TWAVTag again;
    ASSERT_EQ(LoadBytes(again, saved), 0);
    EXPECT_EQ(again.FrameTypeCount(u"INAM"), 1);
    EXPECT_EQ(again.ReadFrameByNameAsText(u"INAM"), u"New title");
    EXPECT_EQ(again.Count(), edited.Count());
    again.SetTextFrameText(u"INAM", u"");
    ASSERT_EQ(SaveBytes(again, saved), 0);
    TWAVTag emptied;
    ASSERT_EQ(LoadBytes(emptied, saved), 0);
    EXPECT_EQ(emptied.FrameExists(u"INAM"), -1);
    EXPECT_EQ(emptied.ReadFrameByNameAsText(u"IKEY"), u"Edited");
  }
}

TEST(WAVTag, MissingFileGivesFourAndTheStreamKeepsItsPosition) {
  TWAVTag tag;
  EXPECT_EQ(tag.LoadFromFile("/nonexistent/x.wav"), wavresult::FileOpenError);
  TMemoryStream s{Riff(Cat({Fmt(), Chunk("data", Samples(8))}))};
  s.SetPosition(5);
  EXPECT_EQ(tag.LoadFromStream(s), 0);
  EXPECT_EQ(s.Position(), 5);
  TMemoryStream junk{Bytes{'n', 'o', 't', ' ', 'w', 'a', 'v', 'e', 0, 0, 0, 0}};
  EXPECT_EQ(tag.LoadFromStream(junk), wavresult::NotWave);
}

TEST(WAVTag, TruncatedChunkSizesAreCheckedBeforeUse) {
  // Sizes far beyond the file in every tag chunk: loading reads what is
  // there and allocates no more.
  Bytes body = Cat({Fmt(), Text("LIST", false)});
  Put32(body, 0x7FFFFFF0u);
  body = Cat({body, Text("INFO", false), Text("INAM", false)});
  Put32(body, 0x7FFFFFF0u);
  const Bytes file = Riff(Cat({body, Text("abc")}));
  TWAVTag tag;
  ASSERT_EQ(LoadBytes(tag, file), 0);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"INAM"), u"abc");
  Bytes saved = file;
  EXPECT_EQ(SaveBytes(tag, saved), wavresult::DamagedStructure);
  EXPECT_EQ(saved, file);
}

// ---------------------------------------------------------------------------
// Corpus

namespace {

std::vector<std::string> WavCorpus() {
  std::vector<std::string> files;
  const fs::path root(VELLORO_CORPUS_DIR);
  if (!fs::is_directory(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".wav") files.push_back(fs::relative(e.path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class WAVCorpus : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(WAVCorpus, LoadsAndSavesWithoutLosingAudio) {
  const std::string path = (fs::path(VELLORO_CORPUS_DIR) / GetParam()).string();
  const Bytes original = ReadFileBytes(path);
  TWAVTag tag;
  const int result = tag.LoadFromFile(path);
  const std::set<int> known = {wavresult::Success, wavresult::NotWave, wavresult::GenericError};
  EXPECT_TRUE(known.count(result)) << result;
  if (result != wavresult::Success) return;
  for (int i = 0; i < tag.Count(); ++i) tag.Frame(i)->GetAsText();
  tag.BEXT->Description();
  tag.CART->Title();
  ASSERT_LE(tag.SampleDataStartPosition + tag.SampleDataSize, static_cast<int64_t>(original.size()));
  const Bytes audio(original.begin() + tag.SampleDataStartPosition,
                    original.begin() + tag.SampleDataStartPosition + tag.SampleDataSize);

  tag.SetTextFrameText(u"INAM", u"corpus");
  Bytes saved = original;
  const int saveResult = SaveBytes(tag, saved);
  const std::set<int> saveKnown = {wavresult::Success, wavresult::NotWave, wavresult::DamagedStructure};
  EXPECT_TRUE(saveKnown.count(saveResult)) << saveResult;
  if (saveResult != wavresult::Success) {
    EXPECT_EQ(saved, original);
    return;
  }
  TWAVTag again;
  ASSERT_EQ(LoadBytes(again, saved), 0);
  EXPECT_EQ(again.ReadFrameByNameAsText(u"INAM"), u"corpus");
  ASSERT_EQ(again.SampleDataSize, tag.SampleDataSize);
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), saved.begin() + again.SampleDataStartPosition));
}

INSTANTIATE_TEST_SUITE_P(Samples, WAVCorpus, ::testing::ValuesIn(WavCorpus()), [](const auto& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WAVCorpus);
