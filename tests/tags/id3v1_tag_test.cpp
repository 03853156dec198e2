/*
 * Checks loading, editing and saving of the 128-byte ID3v1 trailer and the Lyrics3 block that may
 * stand in front of it. Most tests join audio filler, an optional block and a trailer into one
 * byte vector, load it into a TID3v1Tag, and compare the decoded fields, the reported sizes and
 * the result code. The ID3v1Write tests go through a real file instead and compare the saved bytes
 * with an expected image. The ANSI code page and ID3v1TagDefaults are shared by the whole process,
 * so a test that changes one has to put it back for those that follow.
 */
#include "tags/id3v1_tag.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "platform/text.h"
#include "tests/support/mpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites at most width bytes and pads nothing, so bytes behind a shorter string keep their old
// value. A caller that needs a clean field has to zero it first. The vector must already reach
// past the last byte written.
void Put(Bytes& b, size_t at, const std::string& s, size_t width) {
  for (size_t i = 0; i < s.size() && i < width; ++i) b[at + i] = static_cast<uint8_t>(s[i]);
}

// Pads with zeros on the left, as the size field of a Lyrics3 block needs: Digits(45, 6) gives
// "000045". The value must fit in width digits, because the subtraction is unsigned and would
// wrap.
std::string Digits(size_t value, int width) {
  std::string s = std::to_string(value);
  return std::string(static_cast<size_t>(width) - s.size(), '0') + s;
}

using TrailerFields = TID3v1Fields;
Bytes Trailer(const TrailerFields& f) { return MakeID3v1Trailer(f); }
std::string LyricsBlock(const std::vector<std::pair<std::string, std::string>>& fields) {
  return MakeLyrics3Block(fields);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The 300 bytes enter the expected sizes: with a bare trailer behind them a file has 428 bytes.
const Bytes kAudio(300, 0xFF);

// The stream ends with this call, so whatever a test reads from the tag afterwards must have been
// taken over during the load.
int Load(TID3v1Tag& tag, const Bytes& file) {
  TMemoryStream stream(file);
  return tag.LoadFromStream(stream);
}

// Reads fail below a given offset: the trailer itself stays readable while
// the Lyrics3 block in front of it does not.
class FailingBelowStream : public TMemoryStream {
 public:
  FailingBelowStream(std::vector<uint8_t> data, int64_t failBelow) : TMemoryStream(std::move(data)), FFailBelow(failBelow) {}
  int64_t Read(void* buffer, int64_t count) override {
    // The test looks at where a read starts, not at where it ends. A read that begins exactly at
    // FFailBelow succeeds, and one that begins a byte earlier fails as a whole.
    if (Position() < FFailBelow) throw EReadError("device error");
    return TMemoryStream::Read(buffer, count);
  }

 private:
  int64_t FFailBelow;
};

// Revision 1.1 is recognised by a zero in the second last byte of the comment field, with the
// track in the last one. A comment of 30 characters leaves no room for that zero, so it reads as
// 1.0.
TEST(ID3v1TagTest, RevisionsAndTrackNumber) {
  const std::string comment30 = "abcdefghijklmnopqrstuvwxyz0123";
  const std::string comment28 = "abcdefghijklmnopqrstuvwxyz01";
  struct Case {
    const char* name;
    TrailerFields fields;
    bool revision1;
    int track;
    std::u16string trackString;
    std::u16string comment;
  };
  // A track of 0 is told apart by revision: 1.0 has no track and gives an empty TrackString, while
  // 1.1 with a stored 0 gives "0". The track is one byte, so 255 is the largest.
  const Case cases[] = {
      {"1.0 uses all 30 bytes", {.comment = comment30}, false, 0, u"", u"abcdefghijklmnopqrstuvwxyz0123"},
      {"1.1 track 7", {.comment = comment28, .track = 7}, true, 7, u"7", u"abcdefghijklmnopqrstuvwxyz01"},
      {"1.1 track 0", {.comment = "short"}, true, 0, u"0", u"short"},
      {"1.1 track 255", {.comment = "", .track = 255}, true, 255, u"255", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TID3v1Tag tag;
    ASSERT_EQ(Load(tag, Concat({kAudio, Trailer(c.fields)})), 0);
    EXPECT_TRUE(tag.Loaded);
    EXPECT_EQ(tag.Revision1, c.revision1);
    EXPECT_EQ(tag.Track, c.track);
    EXPECT_EQ(tag.TrackString, c.trackString);
    EXPECT_EQ(tag.Comment, c.comment);
    EXPECT_EQ(tag.FileSize(), 428);
    EXPECT_EQ(tag.LyricsSize(), 0u);
  }
}

TEST(ID3v1TagTest, TextFieldsEndAtZeroOrFullWidthAndAreTrimmed) {
  // The title is exactly 30 characters long and so has no terminating zero; reading it must stop
  // at the field width and not run on into the artist.
  Bytes trailer = Trailer({.title = "Full width title without a nul",
                           .artist = "  Padded Artist \t",
                           .album = "Album",
                           .year = "1999",
                           .comment = "",
                           .genre = 17});
  Put(trailer, 63 + 6, "garbage", 7);  // "Album\0garbage": the field ends at the 0
  {
    TID3v1Tag tag;
    ASSERT_EQ(Load(tag, trailer), 0);
    EXPECT_EQ(tag.Title, u"Full width title without a nul");
    EXPECT_EQ(tag.Artist, u"Padded Artist");
    EXPECT_EQ(tag.Album, u"Album");
    EXPECT_EQ(tag.Year, u"1999");
    EXPECT_EQ(tag.Genre, u"Rock");
  }
  TID3v1Tag untrimmed;
  untrimmed.TrimText = false;
  ASSERT_EQ(Load(untrimmed, trailer), 0);
  EXPECT_EQ(untrimmed.Artist, u"  Padded Artist \t");
}

// Byte 0x80 tells the two decodings apart: it is the euro sign in Windows-1252 and the control
// character U+0080 in Latin-1. Byte 0xE9 means the same letter in both. The code page is fixed to
// 1252 so that the result does not depend on the machine.
TEST(ID3v1TagTest, TextDecodingFollowsTheAnsiSetting) {
  const int savedCodePage = platform::AnsiCodePage();
  ASSERT_TRUE(platform::SetAnsiCodePage(1252));
  // The space behind \x80 is needed: a hex escape takes in all hex digits that follow, so a 5
  // directly behind it would become part of the escape.
  const Bytes trailer = Trailer({.title = "\x80 5 \xE9t\xE9"});
  TID3v1Tag ansi;
  ansi.ReturnANSIText = true;
  ASSERT_EQ(Load(ansi, trailer), 0);
  EXPECT_EQ(ansi.Title, u"\u20AC 5 \u00E9t\u00E9");  // Windows-1252

  TID3v1Tag latin1;
  latin1.ReturnANSIText = false;
  ASSERT_EQ(Load(latin1, trailer), 0);
  EXPECT_EQ(latin1.Title, u"\u0080 5 \u00E9t\u00E9");
  platform::SetAnsiCodePage(savedCodePage);
}

TEST(ID3v1TagTest, GenreByteNames) {
  struct Case {
    uint8_t genre;
    bool unknownAsOther;
    std::u16string expected;
  };
  // The list has names up to 191. From 192 to 254 a byte reads as its decimal number, or as
  // "Other" when TreatUnknownGenresAsOther is set. 255 stands for no genre and stays empty under
  // both settings.
  const Case cases[] = {
      {0, false, u"Blues"},   {12, false, u"Other"},      {79, false, u"Hard Rock"},
      {80, false, u"Folk"},   {191, false, u"Psybient"},  {255, false, u""},
      {255, true, u""},       {200, false, u"200"},       {200, true, u"Other"},
      {192, false, u"192"},   {254, true, u"Other"},
  };
  for (const Case& c : cases) {
    // Without the cast the byte would be printed as a character instead of a number.
    SCOPED_TRACE(testing::Message() << int(c.genre) << " as other " << c.unknownAsOther);
    TID3v1Tag tag;
    tag.TreatUnknownGenresAsOther = c.unknownAsOther;
    ASSERT_EQ(Load(tag, Trailer({.genre = c.genre})), 0);
    EXPECT_EQ(tag.Genre, c.expected);
  }
}

TEST(ID3v1TagTest, GenreListSpellings) {
  // Some of these spellings look like mistakes but are the ones the list must hold, so correcting
  // them there breaks this test and the lookup by name.
  const std::pair<int, std::u16string_view> named[] = {
      {1, u"Classic Rock"}, {2, u"Country"},     {40, u"AlternRock"},  {85, u"Bebob"},
      {123, u"A capella"},  {144, u"Trash Metal"}, {147, u"SynthPop"}, {148, u"Abstract"},
      {67, u"Psychedelic"}, {191, u"Psybient"},
  };
  for (const auto& [index, name] : named) EXPECT_EQ(ID3v1Genres[index], name) << index;
  // Every name is unique, or looking names up for writing would be ambiguous.
  std::set<std::u16string_view> distinct(ID3v1Genres.begin(), ID3v1Genres.end());
  EXPECT_EQ(distinct.size(), ID3v1Genres.size());
  // An empty text already means that no genre is set, so it can't also be the name of a list
  // entry.
  EXPECT_FALSE(distinct.contains(u""));
}

// The lookup tries names with exact case, accepts numbers from 0 to 255 as they are, and falls
// back to 12 ("Other") for the rest. "hard rock" therefore gives 12 and not 79, and "256" gives 12
// because it does not fit in a byte. "Psychadelic" is a second spelling accepted for 67.
TEST(ID3v1TagTest, GenreLookupForWriting) {
  const std::pair<std::u16string_view, int> cases[] = {
      {u"Hard Rock", 79}, {u"Blues", 0},        {u"Psybient", 191},  {u"Psychadelic", 67},
      {u"Psychedelic", 67}, {u"17", 17},        {u"200", 200},       {u"255", 255},
      {u"256", 12},       {u"hard rock", 12},   {u"Polka Punk", 12}, {u"", 12},
  };
  for (const auto& [name, expected] : cases) {
    // Copying char16_t to char loses nothing here, as the names in the table are plain ASCII.
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    EXPECT_EQ(ID3v1GenreIndex(name), expected);
  }
}

TEST(ID3v1TagTest, StreamsWithoutATrailer) {
  struct Case {
    const char* name;
    Bytes file;
    int result;
    std::u16string title;
  };
  Bytes exact = Trailer({.title = "Exactly"});
  Bytes shortTag = B("TAGShort one");  // read from the start, the rest counts as 0
  // 65535 is the result when no trailer is found. In "TAG too early" the file has 138 bytes, so
  // the last 128 start at offset 10 and the marker at offset 0 is missed. A stream below 128 bytes
  // is read from offset 0, which is why the marker counts only there.
  const Case cases[] = {
      {"empty", {}, 65535, u""},
      {"audio only", kAudio, 65535, u""},
      {"TAG too early", Concat({Trailer({.title = "Early"}), Bytes(10, 0)}), 65535, u""},
      {"short, not at start", B("xxTAGHello"), 65535, u""},
      {"short, TAG at start", shortTag, 0, u"Short one"},
      {"exactly 128 bytes", exact, 0, u"Exactly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TID3v1Tag tag;
    EXPECT_EQ(Load(tag, c.file), c.result);
    // Loaded has to agree with the result code, and a failed load must leave no title, block size
    // or frames behind.
    EXPECT_EQ(tag.Loaded, c.result == 0);
    EXPECT_EQ(tag.Title, c.title);
    EXPECT_EQ(tag.LyricsSize(), 0u);
    EXPECT_TRUE(tag.LyricsFrames.empty());
  }
}

TEST(ID3v1TagTest, LyricsBlockSizeCountsTheEndMarker) {
  // 11 bytes "LYRICSBEGIN" + 8 bytes field header + 81 bytes = 100.
  const std::string lyrics(81, 'l');
  const std::string block = LyricsBlock({{"LYR", lyrics}});
  // The six digits count the block from its begin marker up to the digits themselves, so 100 here.
  // The digits and the nine characters of "LYRICS200" add 15, which makes LyricsSize 115.
  ASSERT_EQ(block.substr(block.size() - 15), "000100LYRICS200");
  const Bytes file = Concat({kAudio, B(block), Trailer({.title = "Song"})});

  TID3v1Tag tag;
  ASSERT_EQ(Load(tag, file), 0);
  EXPECT_EQ(tag.LyricsSize(), 115u);
  // What the play-time computation leaves out at the end.
  EXPECT_EQ(tag.FileSize() - tag.LyricsSize() - 128, static_cast<int64_t>(kAudio.size()));
  ASSERT_EQ(tag.LyricsFrames.size(), 1u);
  EXPECT_EQ(tag.LyricsFrames[0]->ID, u"LYR");
  EXPECT_EQ(tag.GetLyrics(), std::u16string(81, u'l'));
  EXPECT_EQ(tag.Title, u"Song");

  // A block that starts at the very beginning of the stream is still whole.
  TID3v1Tag noAudio;
  // The block starts at offset 0, so a computed start of 0 has to count as valid and not as "not
  // found".
  ASSERT_EQ(Load(noAudio, Concat({B(block), Trailer({})})), 0);
  EXPECT_EQ(noAudio.LyricsSize(), 115u);
}

// An extended value wins only if the trailer's value is found in it: "My Song" is part of the
// longer title, while "The Artist" is not part of the other name, so the trailer's artist stays.
// An empty trailer value is contained in any text, so the album is taken from EAL.
TEST(ID3v1TagTest, ExtendedFieldsReplaceTheTrailerFieldsTheyContain) {
  const std::string block = LyricsBlock({{"IND", "01"},
                                         {"ETT", "My Song (Live Version)"},
                                         {"EAR", "Somebody Else Entirely"},
                                         {"EAL", "The Long Album Name"},
                                         {"AUT", "Writer"}});
  const Bytes file = Concat({kAudio, B(block),
                             Trailer({.title = "My Song", .artist = "The Artist", .album = ""})});
  TID3v1Tag tag;
  ASSERT_EQ(Load(tag, file), 0);
  EXPECT_EQ(tag.Title, u"My Song (Live Version)");
  EXPECT_EQ(tag.Artist, u"The Artist");  // not inside the extended value
  EXPECT_EQ(tag.Album, u"The Long Album Name");  // empty field
  EXPECT_EQ(tag.LyricsSize(), block.size());

  // The frames keep the order of the file, including the extended fields that were already copied
  // to Title or Album. AUT has no trailer field and can be reached only through its frame.
  const char16_t* ids[] = {u"IND", u"ETT", u"EAR", u"EAL", u"AUT"};
  ASSERT_EQ(tag.LyricsFrames.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(tag.LyricsFrames[i]->ID, ids[i]);
    EXPECT_EQ(tag.LyricsFrames[i]->Parent, &tag);
    EXPECT_EQ(tag.LyricsFrames[i]->Index(), i);
  }
  EXPECT_EQ(tag.FindLyricsFrame(u"AUT")->Data, u"Writer");
}

TEST(ID3v1TagTest, IndicatorField) {
  struct Case {
    std::string ind;
    bool timeStamp;
    bool inhibit;
  };
  // The flags are read by position: the second character sets LyricsHasTimeStamp and the third
  // InhibitTracksForRandomSelection. A string too short to have a position leaves that flag false,
  // and the first character affects neither flag, as "1" shows.
  const Case cases[] = {
      {"", false, false},  {"1", false, false}, {"01", true, false},
      {"001", false, true}, {"011", true, true}, {"110", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("IND \"" + c.ind + "\"");
    TID3v1Tag tag;
    ASSERT_EQ(Load(tag, Concat({kAudio, B(LyricsBlock({{"IND", c.ind}})), Trailer({})})), 0);
    EXPECT_EQ(tag.LyricsHasTimeStamp, c.timeStamp);
    EXPECT_EQ(tag.InhibitTracksForRandomSelection, c.inhibit);
  }
}

TEST(ID3v1TagTest, DamagedLyricsSizeKeepsTheTrailerAndCountsNoBlock) {
  const std::string body = "LYRICSBEGINLYR00005hello";  // 24 bytes
  struct Case {
    const char* name;
    std::string sizeDigits;
  };
  // Each size is wrong in its own way. With 20 bytes of audio and a 24-byte body, 44 bytes precede
  // the digits, so "000045" points one byte before the stream. "000005" is less than the 11 bytes
  // of the begin marker, and "000023" lands one byte inside it.
  const Case cases[] = {
      {"not digits", "00A024"},
      {"spaces", "  24  "},
      {"larger than the file", "999999"},
      {"one more than present", Digits(body.size() + 20 + 1, 6)},  // 20 bytes of audio
      {"smaller than the begin marker", "000005"},
      {"not pointing at the begin marker", "000023"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Concat({Bytes(20, 0xFF), B(body + c.sizeDigits + "LYRICS200"),
                               Trailer({.title = "Kept", .track = 3})});
    TID3v1Tag tag;
    ASSERT_EQ(Load(tag, file), 0);
    EXPECT_TRUE(tag.Loaded);
    EXPECT_EQ(tag.Title, u"Kept");
    EXPECT_EQ(tag.Track, 3);
    EXPECT_EQ(tag.LyricsSize(), 0u);
    EXPECT_TRUE(tag.LyricsFrames.empty());

    TMemoryStream stream(file);
    // Called directly, LoadLyricsTag reports the missing block as 65535, although LoadFromStream
    // returned 0 for the same bytes. A damaged block does not make the trailer fail.
    EXPECT_EQ(tag.LoadLyricsTag(stream), 65535);
    EXPECT_EQ(tag.LyricsSize(), 0u);
  }
  // The same body with its true size loads, so the cases above fail for the
  // size alone.
  TID3v1Tag tag;
  ASSERT_EQ(Load(tag, Concat({Bytes(20, 0xFF), B(body + "000024LYRICS200"), Trailer({})})), 0);
  // 24 bytes of body plus the 15 bytes of digits and end marker.
  EXPECT_EQ(tag.LyricsSize(), 39u);
  EXPECT_EQ(tag.GetLyrics(), u"hello");
}

TEST(ID3v1TagTest, DamagedFieldLengthsEndTheFieldList) {
  struct Case {
    const char* name;
    std::string fields;
    size_t framesKept;
  };
  // Reading stops at the first field whose length is unusable, because the start of the next one
  // can't be found without it; fields before it are kept. "LYR00006hello" asks for six bytes where
  // five are left, so only the ETT frame in front of it survives.
  const Case cases[] = {
      {"length not digits", "ETT00004LiveLYR0x005hello", 1},
      {"length past the block", "ETT00004LiveLYR99999hello", 1},
      {"length one past the block", "ETT00004LiveLYR00006hello", 1},
      {"header cut short", "ETT00004LiveLYR00", 1},
      {"first field damaged", "ETT-0004Live", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = "LYRICSBEGIN" + c.fields;
    const Bytes file = Concat({kAudio, B(body + Digits(body.size(), 6) + "LYRICS200"),
                               Trailer({.title = "Live"})});
    TID3v1Tag tag;
    ASSERT_EQ(Load(tag, file), 0);
    // Both ends of the block were found, so its size is known and right.
    EXPECT_EQ(tag.LyricsSize(), body.size() + 15);
    ASSERT_EQ(tag.LyricsFrames.size(), c.framesKept);
    if (c.framesKept) {
      EXPECT_EQ(tag.LyricsFrames[0]->Data, u"Live");
    }
    EXPECT_EQ(tag.GetLyrics(), u"");
  }
}

TEST(ID3v1TagTest, ReadFailures) {
  const Bytes file = Concat({kAudio, B(LyricsBlock({{"LYR", "words"}})), Trailer({.title = "T"})});
  const int64_t trailerStart = static_cast<int64_t>(file.size()) - 128;
  {
    // The limit lies one byte behind the trailer's start, so the read of the trailer itself fails.
    // The exception is turned into result 4 and does not leave LoadFromStream.
    FailingBelowStream stream(file, trailerStart + 1);
    TID3v1Tag tag;
    EXPECT_EQ(tag.LoadFromStream(stream), 4);
    EXPECT_FALSE(tag.Loaded);
    EXPECT_EQ(tag.Title, u"");
  }
  {
    // The trailer reads, the Lyrics3 block does not.
    FailingBelowStream stream(file, trailerStart);
    TID3v1Tag tag;
    // A read error in the block fails the whole load and clears the title that had already been
    // readable. This differs from a damaged block, which is ignored and gives 0.
    EXPECT_EQ(tag.LoadFromStream(stream), 4);
    EXPECT_FALSE(tag.Loaded);
    EXPECT_EQ(tag.Title, u"");
    EXPECT_EQ(tag.LyricsSize(), 0u);

    // The same device error reaches a direct caller of LoadLyricsTag as 65535, so that result
    // alone does not tell an error from a missing block.
    EXPECT_EQ(tag.LoadLyricsTag(stream), 65535);
    EXPECT_EQ(tag.LyricsSize(), 0u);
  }
}

TEST(ID3v1TagTest, ReloadingForgetsThePreviousFile) {
  TID3v1Tag tag;
  // "011" sets both indicator flags and the track makes the revision 1.1, so each value checked
  // after the second load has something to lose.
  ASSERT_EQ(Load(tag, Concat({kAudio, B(LyricsBlock({{"IND", "011"}, {"LYR", "la"}})),
                              Trailer({.title = "First", .track = 2})})),
            0);
  ASSERT_EQ(tag.LyricsFrames.size(), 2u);
  EXPECT_EQ(Load(tag, kAudio), 65535);
  EXPECT_FALSE(tag.Loaded);
  EXPECT_EQ(tag.Title, u"");
  EXPECT_EQ(tag.Track, 0);
  EXPECT_FALSE(tag.Revision1);
  EXPECT_TRUE(tag.LyricsFrames.empty());
  EXPECT_EQ(tag.LyricsSize(), 0u);
  EXPECT_FALSE(tag.LyricsHasTimeStamp);
  EXPECT_FALSE(tag.InhibitTracksForRandomSelection);
}

TEST(ID3v1TagTest, LoadFromFile) {
  const std::string dir = testing::TempDir();
  // The process id keeps test processes that run at the same time from writing to the same file.
  const std::string name = dir + "/id3v1_test_" + std::to_string(getpid()) + ".mp3";
  const Bytes file = Concat({kAudio, B(LyricsBlock({{"LYR", "words"}})), Trailer({.title = "On disk"})});
  {
    // The inner block closes and flushes the file before the tag opens it.
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  TID3v1Tag tag;
  EXPECT_EQ(tag.LoadFromFile(name), 0);
  EXPECT_TRUE(tag.Loaded);
  EXPECT_EQ(tag.SourceFileName, name);
  EXPECT_EQ(tag.Title, u"On disk");
  EXPECT_EQ(tag.FileSize(), static_cast<int64_t>(file.size()));
  EXPECT_EQ(tag.GetLyrics(), u"words");
  std::remove(name.c_str());

  // 3 is the result for a file that can't be opened. SourceFileName is emptied as well, so the tag
  // does not keep pointing at the file of the earlier load.
  EXPECT_EQ(tag.LoadFromFile(name), 3);
  EXPECT_FALSE(tag.Loaded);
  EXPECT_EQ(tag.SourceFileName, "");
  EXPECT_EQ(tag.Title, u"");
}

TEST(ID3v1TagTest, LyricsFrameAccess) {
  TID3v1Tag tag;
  EXPECT_EQ(tag.GetLyrics(), u"");
  TID3LyricsFrame* ind = tag.AddLyricsFrame(u"IND");
  // SetLyrics adds a LYR frame when there is none. It comes second here, between IND and AUT,
  // which the indexes below rely on.
  tag.SetLyrics(u"first line\r\nsecond line");
  TID3LyricsFrame* aut = tag.SetLyricsFrame(u"AUT", u"Writer");
  ASSERT_EQ(tag.LyricsFrames.size(), 3u);
  EXPECT_EQ(tag.GetLyrics(), u"first line\r\nsecond line");
  EXPECT_EQ(tag.FindLyricsFrame(u"AUT"), aut);
  EXPECT_EQ(tag.FindLyricsFrame(u"EAL"), nullptr);

  // Setting an existing ID changes that frame in place.
  EXPECT_EQ(tag.SetLyricsFrame(u"AUT", u"Other Writer"), aut);
  EXPECT_EQ(aut->Data, u"Other Writer");
  EXPECT_EQ(aut->Index(), 2);

  EXPECT_EQ(ind->Index(), 0);
  EXPECT_TRUE(tag.DeleteLyricsFrame(0));
  EXPECT_EQ(tag.FindLyricsFrame(u"IND"), nullptr);
  // Index follows the current position in LyricsFrames: after the first frame is gone AUT moves
  // from 2 to 1, while the pointer to it stays usable. The pointer ind must not be used any more
  // from here on.
  EXPECT_EQ(aut->Index(), 1);
  EXPECT_FALSE(tag.DeleteLyricsFrame(5));
  EXPECT_FALSE(tag.DeleteLyricsFrame(-1));
  EXPECT_FALSE(tag.DeleteLyricsFrame(u"EAL"));
  EXPECT_TRUE(tag.DeleteLyricsFrame(u"AUT"));
  ASSERT_EQ(tag.LyricsFrames.size(), 1u);

  // Emptying the lyrics removes the field.
  tag.SetLyrics(u"");
  EXPECT_TRUE(tag.LyricsFrames.empty());

  // A frame without a parent is in no list, so it has no position to report.
  TID3LyricsFrame orphan(nullptr, u"LYR");
  EXPECT_EQ(orphan.Index(), -1);
}

TEST(ID3v1TagTest, SettingsComeFromTheDefaultsAtConstruction) {
  // The defaults are global. They are restored right after the first tag is built and before any
  // check, so the second tag sees the usual values.
  const TID3v1TagDefaults saved = ID3v1TagDefaults;
  ID3v1TagDefaults.TrimText = false;
  ID3v1TagDefaults.TreatUnknownGenresAsOther = true;
  ID3v1TagDefaults.ReturnANSIText = false;
  ID3v1TagDefaults.SetANSIText = false;
  ID3v1TagDefaults.PreserveFileDateTime = true;
  TID3v1Tag changed;
  ID3v1TagDefaults = saved;
  TID3v1Tag standard;

  // The tag still has the changed settings although the defaults were restored, which shows that
  // they are copied at construction and not looked up later.
  EXPECT_FALSE(changed.TrimText);
  EXPECT_TRUE(changed.TreatUnknownGenresAsOther);
  EXPECT_FALSE(changed.ReturnANSIText);
  EXPECT_FALSE(changed.SetANSIText);
  EXPECT_TRUE(changed.PreserveFileDateTime);

  EXPECT_TRUE(standard.TrimText);
  EXPECT_FALSE(standard.TreatUnknownGenresAsOther);
  EXPECT_TRUE(standard.ReturnANSIText);
  EXPECT_TRUE(standard.SetANSIText);
  EXPECT_FALSE(standard.PreserveFileDateTime);
}

// ---------------------------------------------------------------------------
// Writing the trailer back

// Loads the trailer of a file, changes it and saves it; returns the file.
class ID3v1Write : public ::testing::Test {
 protected:
  // Uses EXPECT and not ASSERT because a function that returns a value can't hold a fatal
  // assertion. The input needs a trailer, as the load must give 0. What comes back is the file as
  // it is on disk after the save.
  Bytes SaveChanged(const Bytes& file, const std::function<void(TID3v1Tag&)>& change, int expected = 0) {
    testsupport::WriteFileBytes(Name, file);
    TID3v1Tag tag;
    EXPECT_EQ(tag.LoadFromFile(Name), 0);
    change(tag);
    EXPECT_EQ(tag.SaveToFile(Name), expected);
    return testsupport::ReadFileBytes(Name);
  }
  static Bytes Tail(const Bytes& file, size_t count) { return Bytes(file.end() - static_cast<ptrdiff_t>(count), file.end()); }

  // Dir has to stay in front of Name, whose initialiser uses it; members are initialised in the
  // order of their declaration. Each test gets its own fixture and so its own directory.
  testsupport::TTempDir Dir;
  std::string Name = Dir.File("song.mp3");
};

// A changed field takes the new value, in the ANSI code page and cut to its
// width; every other byte of the trailer stays, whatever it holds behind a
// field's end. The audio in front is not touched.
TEST_F(ID3v1Write, ChangedFieldsAreStoredAndTheOthersKeepTheirBytes) {
  Bytes stored = Trailer({.title = "Old", .artist = "Artist", .album = "Album", .year = "1999",
                          .comment = "A comment of full thirty bytes", .genre = 17});
  Put(stored, 3 + 4, "junk", 4);  // behind the title's end
  struct Case {
    const char* name;
    std::function<void(TID3v1Tag&)> change;
    std::function<void(Bytes&)> expect;  // on the stored trailer
  };
  // Builds the expected field by zeroing its full width before the copy, since a changed field
  // must not keep the tail of its old text. The value must not be longer than width.
  const auto field = [](Bytes& b, size_t at, size_t width, const Bytes& value) {
    std::fill_n(b.begin() + static_cast<ptrdiff_t>(at), width, 0);
    std::copy(value.begin(), value.end(), b.begin() + static_cast<ptrdiff_t>(at));
  };
  // The offsets are title 3, artist 33, album 63, year 93, comment 97, track 126 and genre 127.
  // The artist's bytes are those of Windows-1252, with "?" for a character the code page lacks. An
  // empty genre is stored as 255, although ID3v1GenreIndex gives 12 for an empty name, so saving
  // has to treat it separately.
  const Case cases[] = {
      {"nothing", [](TID3v1Tag&) {}, [](Bytes&) {}},
      {"the artist", [](TID3v1Tag& t) { t.Artist = u"\u00c4rger \u2013 \u20ac 5 \u6771"; },
       [&](Bytes& b) { field(b, 33, 30, Bytes{0xC4, 'r', 'g', 'e', 'r', ' ', 0x96, ' ', 0x80, ' ', '5', ' ', '?'}); }},
      {"a title cut to thirty bytes", [](TID3v1Tag& t) { t.Title = u"A title that is longer than thirty bytes"; },
       [&](Bytes& b) { field(b, 3, 30, B("A title that is longer than th")); }},
      {"the album emptied", [](TID3v1Tag& t) { t.Album = u""; }, [&](Bytes& b) { field(b, 63, 30, {}); }},
      {"the year", [](TID3v1Tag& t) { t.Year = u"2024"; }, [&](Bytes& b) { field(b, 93, 4, B("2024")); }},
      {"a track cuts the comment to 28 bytes", [](TID3v1Tag& t) { t.Track = 7; },
       [&](Bytes& b) { field(b, 97, 30, B("A comment of full thirty byt")), b[126] = 7; }},
      {"a comment", [](TID3v1Tag& t) { t.Comment = u"new"; }, [&](Bytes& b) { field(b, 97, 30, B("new")); }},
      {"a genre of the list", [](TID3v1Tag& t) { t.Genre = u"Jazz"; }, [](Bytes& b) { b[127] = 8; }},
      {"a genre by its number", [](TID3v1Tag& t) { t.Genre = u"31"; }, [](Bytes& b) { b[127] = 31; }},
      {"a genre the list lacks", [](TID3v1Tag& t) { t.Genre = u"Elektro"; }, [](Bytes& b) { b[127] = 12; }},
      {"no genre", [](TID3v1Tag& t) { t.Genre = u""; }, [](Bytes& b) { b[127] = 255; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = SaveChanged(Concat({kAudio, stored}), c.change);
    Bytes expected = stored;
    c.expect(expected);
    EXPECT_EQ(file, Concat({kAudio, expected}));
  }

  // Revision 1.1: a new comment leaves the track; the track going leaves the
  // comment.
  const Bytes withTrack = Trailer({.title = "T", .comment = "short", .genre = 255, .track = 9});
  Bytes expected = withTrack;
  // The width is 28 and not 30 so that the zero at 125 and the track at 126 stay in the expected
  // bytes.
  field(expected, 97, 28, B("other"));
  EXPECT_EQ(SaveChanged(withTrack, [](TID3v1Tag& t) { t.Comment = u"other"; }), expected);
  expected = withTrack;
  expected[126] = 0;
  EXPECT_EQ(SaveChanged(withTrack, [](TID3v1Tag& t) { t.Track = 0; }), expected);
}

TEST_F(ID3v1Write, TextIsCutWithoutSplittingACharacter) {
  const int saved = platform::AnsiCodePage();
  ASSERT_TRUE(platform::SetAnsiCodePage(65001));  // UTF-8: two bytes for \u00e9
  const Bytes file = SaveChanged(Concat({kAudio, Trailer({})}), [](TID3v1Tag& t) {
    // 29 bytes plus the two of the last letter make 31, one too many for the field. Cutting at 30
    // would leave half a character, so the letter is dropped whole and the last byte of the field
    // is 0.
    t.Title = std::u16string(29, u'x') + u"\u00e9";
  });
  // Restored before the comparison, so a failing check can't leave UTF-8 set for later tests.
  platform::SetAnsiCodePage(saved);
  EXPECT_EQ(Bytes(file.end() - 128 + 3, file.end() - 128 + 33), Concat({Bytes(29, 'x'), {0}}));
}

// The lyrics and the extended fields go into the Lyrics3 block, which changes
// its size (the file is rewritten); its other fields stay in their order.
TEST_F(ID3v1Write, LyricsBlockFollowsTheLyricsAndTheLongValues) {
  const std::string block =
      LyricsBlock({{"IND", "10"}, {"LYR", "old words"}, {"AUT", "Writer"}, {"ETT", "My Song (Live Version)"}});
  const Bytes trailer = Trailer({.title = "My Song (Live Version)", .genre = 255});
  const Bytes file = Concat({kAudio, B(block), trailer});
  struct Case {
    const char* name;
    std::function<void(TID3v1Tag&)> change;
    std::string block;  // empty: none
    std::string title;
    std::string artist = "";
  };
  // An unchanged title keeps its ETT field although its 22 characters would fit in the trailer.
  // Once the title changes, ETT is written only if the new text is longer than 30 bytes, and the
  // trailer gets the first 30. A new extended field goes to the end of the block. Removing the
  // lyrics turns the first IND digit from 1 to 0, and with no frames left the block disappears.
  const Case cases[] = {
      {"nothing", [](TID3v1Tag&) {}, block, "My Song (Live Version)"},
      {"new lyrics", [](TID3v1Tag& t) { t.SetLyrics(u"new\r\nwords \u00e4"); },
       LyricsBlock({{"IND", "10"}, {"LYR", "new\r\nwords \xe4"}, {"AUT", "Writer"}, {"ETT", "My Song (Live Version)"}}),
       "My Song (Live Version)"},
      {"no lyrics", [](TID3v1Tag& t) { t.SetLyrics(u""); },
       LyricsBlock({{"IND", "00"}, {"AUT", "Writer"}, {"ETT", "My Song (Live Version)"}}), "My Song (Live Version)"},
      {"a title that fits", [](TID3v1Tag& t) { t.Title = u"My Song"; },
       LyricsBlock({{"IND", "10"}, {"LYR", "old words"}, {"AUT", "Writer"}}), "My Song"},
      {"a longer title", [](TID3v1Tag& t) { t.Title = u"My Song (Live at the Old Town Hall, 1999)"; },
       LyricsBlock({{"IND", "10"}, {"LYR", "old words"}, {"AUT", "Writer"},
                    {"ETT", "My Song (Live at the Old Town Hall, 1999)"}}),
       "My Song (Live at the Old Town "},
      {"a long artist", [](TID3v1Tag& t) { t.Artist = u"The Orchestra of the Old Town Hall"; },
       LyricsBlock({{"IND", "10"}, {"LYR", "old words"}, {"AUT", "Writer"}, {"ETT", "My Song (Live Version)"},
                    {"EAR", "The Orchestra of the Old Town Hall"}}),
       "My Song (Live Version)", "The Orchestra of the Old Town "},
      {"nothing left", [](TID3v1Tag& t) {
         t.LyricsFrames.clear();
         t.Title = u"x";
       },
       "", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes saved = SaveChanged(file, c.change);
    Bytes expectedTrailer = trailer;
    // Put does not pad, so without this "My Song" would be followed by the rest of the old title.
    // The artist needs no clearing, as it is empty in the stored trailer.
    Put(expectedTrailer, 3, std::string(30, '\0'), 30);
    Put(expectedTrailer, 3, c.title, 30);
    Put(expectedTrailer, 33, c.artist, 30);
    // Fatal on purpose: the iterator ranges below would run past the end of a shorter file.
    ASSERT_GE(saved.size(), kAudio.size());
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + static_cast<ptrdiff_t>(kAudio.size())), kAudio);
    // As text, so that a difference reads.
    EXPECT_EQ(std::string(saved.begin() + static_cast<ptrdiff_t>(kAudio.size()), saved.end()),
              c.block + std::string(expectedTrailer.begin(), expectedTrailer.end()));
    TID3v1Tag reread;
    ASSERT_EQ(reread.LoadFromFile(Name), 0);
    // The block is found again at its full size, end marker included, or at 0 when none was
    // written.
    EXPECT_EQ(reread.LyricsSize(), c.block.size());
  }
}

// A trailer loaded earlier puts back what it loaded (the way a failed save is
// undone), including a Lyrics3 block of another size. A file without a
// trailer does not get one, and a block that was not loaded stays.
TEST_F(ID3v1Write, SavingAsLoadedPutsTheOldTailBack) {
  const Bytes file = Concat({kAudio, B(LyricsBlock({{"LYR", "words"}})), Trailer({.title = "T", .genre = 3})});
  testsupport::WriteFileBytes(Name, file);
  TID3v1Tag asLoaded;
  ASSERT_EQ(asLoaded.LoadFromFile(Name), 0);
  EXPECT_FALSE(asLoaded.Changed());
  TID3v1Tag changed;
  ASSERT_EQ(changed.LoadFromFile(Name), 0);
  changed.Title = u"Other";
  changed.SetLyrics(u"many more words than before");
  EXPECT_TRUE(changed.Changed());
  ASSERT_EQ(changed.SaveToFile(Name), 0);
  // Makes sure the file really differs at this point, or the restore below would pass without
  // doing anything.
  ASSERT_NE(testsupport::ReadFileBytes(Name), file);
  // asLoaded has no changes of its own and still writes its tail. Saving therefore can't be
  // skipped just because Changed is false.
  EXPECT_EQ(asLoaded.SaveToFile(Name), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(Name), file);

  const Bytes plain = Concat({kAudio, Bytes(200, 0x41)});
  testsupport::WriteFileBytes(Name, plain);
  TID3v1Tag none;
  EXPECT_NE(none.LoadFromFile(Name), 0);
  none.Title = u"x";
  // The title set on the unloaded tag is not written; the save reports ResultNoTag and the file
  // keeps its bytes.
  EXPECT_EQ(none.SaveToFile(Name), TID3v1Tag::ResultNoTag);
  EXPECT_EQ(testsupport::ReadFileBytes(Name), plain);

  // A damaged block is none to this tag: it is left in front of the trailer.
  const std::string damaged = "LYRICSBEGINLYR00005words000099LYRICS200";
  const Bytes withDamage = Concat({kAudio, B(damaged), Trailer({.title = "T"})});
  Bytes expected = Concat({kAudio, B(damaged), Trailer({.title = "New"})});
  EXPECT_EQ(SaveChanged(withDamage, [](TID3v1Tag& t) { t.Title = u"New"; }), expected);
  // Lyrics set while an unloaded block is present do not reach the file: the save still returns 0
  // and the bytes stay as they were.
  EXPECT_EQ(SaveChanged(withDamage, [](TID3v1Tag& t) { t.SetLyrics(u"x"); }), withDamage);
}

}  // namespace
