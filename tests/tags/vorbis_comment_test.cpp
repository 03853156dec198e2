#include "tags/vorbis_comment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutLE32(Bytes& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

Bytes Block(const std::string& vendor, const std::vector<std::string>& entries, uint32_t declared) {
  Bytes block;
  PutLE32(block, static_cast<uint32_t>(vendor.size()));
  block.insert(block.end(), vendor.begin(), vendor.end());
  PutLE32(block, declared);
  for (const auto& e : entries) {
    PutLE32(block, static_cast<uint32_t>(e.size()));
    block.insert(block.end(), e.begin(), e.end());
  }
  return block;
}

// A stream that is not a TMemoryStream, so the parser takes its general path.
class PlainStream : public TStream {
 public:
  explicit PlainStream(Bytes data) : FData(std::move(data)) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(FData.size()) - FPos, 0, count);
    if (n > 0) std::memcpy(buffer, FData.data() + FPos, static_cast<size_t>(n));
    FPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? FPos
                                                            : static_cast<int64_t>(FData.size());
    FPos = std::max<int64_t>(0, base + offset);
    return FPos;
  }
  int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t) override {}

 private:
  Bytes FData;
  int64_t FPos = 0;
};

std::string Text(const Bytes& b) { return {b.begin(), b.end()}; }

// A picture-sized value, so a wrong offset or length cannot go unnoticed.
std::string BigValue() {
  std::string value(300000, '\0');
  const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < value.size(); ++i) value[i] = alphabet[i * 7 % 64];
  return value;
}

}  // namespace

// The same block read from memory and from any other stream gives the same
// entries: names upper-cased beside their stored bytes, values as stored
// (including "=" after the first one), entries without "=" and empty entries
// kept nameless with their bytes (a save writes them back), the declared
// count kept as claimed.
TEST(VorbisCommentTest, MemoryAndOtherStreamsReadTheSameEntries) {
  const std::string big = BigValue();
  const Bytes block = Block(
      "Lavf59", {"title=Stra\xC3\x9F" "e", "NoEqualsSign", "", "Artist=A=B", "x=", "METADATA_BLOCK_PICTURE=" + big}, 6);
  TMemoryStream memory(block);
  PlainStream plain(block);
  for (TStream* stream : {static_cast<TStream*>(&memory), static_cast<TStream*>(&plain)}) {
    SCOPED_TRACE(stream == &memory ? "memory" : "plain");
    vorbiscomment::TParsedBlock parsed;
    ASSERT_EQ(vorbiscomment::ParseBlock(*stream, parsed, vorbiscomment::nlFail), vorbiscomment::vcpOk);
    EXPECT_EQ(Text(parsed.Vendor), "Lavf59");
    EXPECT_EQ(parsed.DeclaredCount, 6u);
    ASSERT_EQ(parsed.Entries.size(), 6u);
    EXPECT_EQ(parsed.Entries[0].Name, u"TITLE");
    EXPECT_EQ(Text(parsed.Entries[0].NameBytes), "title");
    EXPECT_TRUE(parsed.Entries[0].HasSeparator);
    EXPECT_EQ(Text(parsed.Entries[0].Value), "Stra\xC3\x9F" "e");
    for (const size_t i : {size_t{1}, size_t{2}}) {
      EXPECT_EQ(parsed.Entries[i].Name, u"") << i;
      EXPECT_FALSE(parsed.Entries[i].HasSeparator) << i;
      EXPECT_TRUE(parsed.Entries[i].Value.empty()) << i;
    }
    EXPECT_EQ(Text(parsed.Entries[1].NameBytes), "NoEqualsSign");
    EXPECT_TRUE(parsed.Entries[2].NameBytes.empty());
    EXPECT_EQ(parsed.Entries[3].Name, u"ARTIST");
    EXPECT_EQ(Text(parsed.Entries[3].Value), "A=B");
    EXPECT_EQ(parsed.Entries[4].Name, u"X");
    EXPECT_TRUE(parsed.Entries[4].HasSeparator);
    EXPECT_TRUE(parsed.Entries[4].Value.empty());
    EXPECT_EQ(parsed.Entries[5].Name, u"METADATA_BLOCK_PICTURE");
    EXPECT_EQ(Text(parsed.Entries[5].Value), big);
    EXPECT_EQ(stream->Position(), static_cast<int64_t>(block.size()));
  }
}

// An Ogg comment packet arrives page by page: the parser asks for more while
// an entry runs past what is there. The memory that holds the packet grows
// (and moves) under the parser, which must read the entry from where it is
// after the last page came in.
TEST(VorbisCommentTest, AnEntrySpanningSeveralAppendedPiecesIsReadWhole) {
  const std::string big = BigValue();
  const Bytes block = Block("v", {"TITLE=t", "METADATA_BLOCK_PICTURE=" + big, "GENRE=Jazz"}, 3);
  constexpr size_t kPiece = 4080;
  TMemoryStream stream(Bytes(block.begin(), block.begin() + kPiece));
  size_t given = kPiece;
  int calls = 0;
  const auto more = [&] {
    if (given >= block.size()) return false;
    const size_t n = std::min(kPiece, block.size() - given);
    const int64_t restore = stream.Position();
    stream.Seek(0, TSeekOrigin::soEnd);
    stream.WriteBuffer(block.data() + given, static_cast<int64_t>(n));
    stream.SetPosition(restore);
    given += n;
    ++calls;
    return true;
  };
  vorbiscomment::TParsedBlock parsed;
  ASSERT_EQ(vorbiscomment::ParseBlock(stream, parsed, vorbiscomment::nlFail, more), vorbiscomment::vcpOk);
  ASSERT_EQ(parsed.Entries.size(), 3u);
  EXPECT_EQ(Text(parsed.Entries[1].Value), big);
  EXPECT_EQ(Text(parsed.Entries[2].Value), "Jazz");
  EXPECT_EQ(given, block.size());
  EXPECT_GT(calls, 1);
}

// A length that runs past the data stops the parse with the entries read so
// far, whichever stream holds the block; a length with the top bit set is
// damage for Ogg and skipped for FLAC.
TEST(VorbisCommentTest, TruncatedAndNegativeLengths) {
  Bytes truncated = Block("v", {"TITLE=t", "ARTIST=a"}, 3);
  PutLE32(truncated, 1000);
  truncated.insert(truncated.end(), 10, 'x');
  Bytes negative = Block("v", {"TITLE=t"}, 3);
  PutLE32(negative, 0x80000000u);
  const std::string tail = "GENRE=g";
  PutLE32(negative, static_cast<uint32_t>(tail.size()));
  negative.insert(negative.end(), tail.begin(), tail.end());

  struct Case {
    const char* name;
    const Bytes* block;
    vorbiscomment::TNegativeLengths mode;
    vorbiscomment::TParseResult result;
    size_t entries;
  };
  const Case cases[] = {
      {"truncated", &truncated, vorbiscomment::nlFail, vorbiscomment::vcpTruncated, 2},
      {"negative, Ogg", &negative, vorbiscomment::nlFail, vorbiscomment::vcpNegativeLength, 1},
      {"negative, FLAC", &negative, vorbiscomment::nlSkip, vorbiscomment::vcpOk, 2},
  };
  for (const auto& c : cases) {
    TMemoryStream memory(*c.block);
    PlainStream plain(*c.block);
    for (TStream* stream : {static_cast<TStream*>(&memory), static_cast<TStream*>(&plain)}) {
      SCOPED_TRACE(testing::Message() << c.name << (stream == &memory ? ", memory" : ", plain"));
      vorbiscomment::TParsedBlock parsed;
      EXPECT_EQ(vorbiscomment::ParseBlock(*stream, parsed, c.mode), c.result);
      EXPECT_EQ(parsed.Entries.size(), c.entries);
    }
  }
}
