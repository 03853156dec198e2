/*
 * Exercises a stream wrapper that holds back small writes and reads ahead, checking both of its
 * sides: the bytes, sizes and positions a caller sees, and the transfers that arrive underneath.
 * Most tests wrap an in-memory stream that logs its transfers, drive the wrapper, then compare log
 * and content. Destroying the wrapper writes what is still pending, so the wrapped stream has to
 * outlive it, and several tests close an inner scope before they look at the stored bytes. Where
 * no buffer size is passed, the expected blocks are 1024 bytes: 10 bytes stay pending, while 2000
 * go straight through.
 */
#include "tags/buffered_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/file_stream.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;

// One transfer that reached the underlying stream: where and how many bytes.
struct Transfer {
  int64_t Offset;
  // For reads this is the number of bytes asked for, which can exceed what was delivered.
  int64_t Count;
  bool operator==(const Transfer&) const = default;
};
// Lets a failed expectation print a transfer in readable form, for example "952@2048" for 952
// bytes at offset 2048.
std::ostream& operator<<(std::ostream& os, const Transfer& t) {
  return os << t.Count << "@" << t.Offset;
}

// An in-memory stream that records every transfer, so the tests can tell when
// and in which blocks bytes travel through the buffer.
class RecordingStream : public TStream {
 public:
  explicit RecordingStream(Bytes data = {}) : Data(std::move(data)) {}

  // Delivers what lies between Pos and the end, limited to count. With Pos at or behind the end
  // the difference is zero or negative, the clamp gives 0, and nothing is copied. The count must
  // not be negative, since std::clamp needs its lower bound to be no greater than its upper one.
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(Data.size()) - Pos, 0, count);
    // Logged before the outcome matters, so a read at the end of the data leaves an entry too.
    Reads.push_back({Pos, count});
    if (n > 0) std::memcpy(buffer, Data.data() + Pos, static_cast<size_t>(n));
    Pos += n;
    return n;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    // Throws before anything is logged or stored, so a failed write leaves Writes, Data and Pos as
    // they were.
    if (FailWrites) throw EWriteError("disk full");
    Writes.push_back({Pos, count});
    // Grows the data but never shortens it: an overwrite in the middle keeps the tail, and a write
    // starting behind the end leaves zero bytes in the gap.
    if (Pos + count > static_cast<int64_t>(Data.size())) Data.resize(static_cast<size_t>(Pos + count));
    std::memcpy(Data.data() + Pos, buffer, static_cast<size_t>(count));
    Pos += count;
    return count;
  }
  // Only the lower bound is enforced here; a target behind the end is accepted. The upper limit
  // that the clamping test expects must therefore come from the wrapper.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? Pos
                                                            : static_cast<int64_t>(Data.size());
    Pos = std::max<int64_t>(0, base + offset);
    return Pos;
  }
  int64_t GetSize() override { return static_cast<int64_t>(Data.size()); }
  // Leaves Pos alone, even when the data shrinks below it, so the wrapper has to place the stream
  // itself after a size change.
  void SetSize(int64_t newSize) override {
    ++SetSizeCalls;
    Data.resize(static_cast<size_t>(newSize));
  }

  Bytes Data;
  int64_t Pos = 0;
  std::vector<Transfer> Reads;
  std::vector<Transfer> Writes;
  int SetSizeCalls = 0;
  bool FailWrites = false;
};

// Byte i is seed + 7 * i modulo 256, so Pattern(4, 0) gives 0, 7, 14, 21. The sequence repeats
// after 256 bytes; content alone would not reveal a shift by a whole 1024-byte block, but the
// logged offsets do.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

TEST(BufferedStreamTest, SmallWritesReachTheStreamInFullBlocksAndTheRestOnDestruction) {
  RecordingStream under;
  const Bytes data = Pattern(3000, 1);
  {
    TBufferedStream buffered(under);
    // One byte per call, so any larger transfer in the log can only come from the buffer
    // collecting them.
    for (uint8_t b : data) ASSERT_EQ(buffered.Write(&b, 1), 1);
    EXPECT_THAT(under.Writes, ElementsAre(Transfer{0, 1024}, Transfer{1024, 1024}));
    // The size counts the bytes still waiting in the buffer.
    EXPECT_EQ(under.Data.size(), 2048u);
    EXPECT_EQ(buffered.GetSize(), 3000);
    EXPECT_EQ(buffered.Position(), 3000);
  }
  // 3000 = 2 * 1024 + 952: the remainder goes out when the scope ends, without a call to Flush.
  EXPECT_THAT(under.Writes,
              ElementsAre(Transfer{0, 1024}, Transfer{1024, 1024}, Transfer{2048, 952}));
  EXPECT_EQ(under.Data, data);
}

TEST(BufferedStreamTest, SizeGrowsWhileBytesAreOnlyBuffered) {
  RecordingStream under(Pattern(20, 0));
  TBufferedStream buffered(under);
  // Moves to offset 20, so the two writes below pend as bytes 20 to 49. The later seek to 25 lands
  // inside that range, and the three bytes written there end at 28, short of the pending end.
  buffered.Seek(0, TSeekOrigin::soEnd);
  const Bytes more = Pattern(30, 9);
  buffered.Write(more.data(), 10);
  EXPECT_EQ(buffered.GetSize(), 30);
  buffered.Write(more.data() + 10, 20);
  EXPECT_EQ(buffered.GetSize(), 50);
  // Overwriting pending bytes does not grow it.
  buffered.Seek(25, TSeekOrigin::soBeginning);
  buffered.Write(more.data(), 3);
  EXPECT_EQ(buffered.GetSize(), 50);
  EXPECT_TRUE(under.Writes.empty());
  EXPECT_EQ(under.Data.size(), 20u);
}

TEST(BufferedStreamTest, SeekBackInsideTheBufferOverwritesPendingBytes) {
  RecordingStream under;
  {
    TBufferedStream buffered(under);
    const Bytes first = Pattern(10, 0);
    buffered.Write(first.data(), first.size());
    // Ten bytes are pending and the position is 10, so five back is 5. The patch replaces bytes 5
    // and 6 and leaves the position at 7, yet the pending length must stay 10; taking the position
    // as the length would lose the last three bytes.
    EXPECT_EQ(buffered.Seek(-5, TSeekOrigin::soCurrent), 5);
    const uint8_t patch[2] = {0xAA, 0xBB};
    buffered.Write(patch, 2);
    EXPECT_EQ(buffered.Position(), 7);
    EXPECT_EQ(buffered.GetSize(), 10);
    EXPECT_TRUE(under.Writes.empty());
  }
  Bytes expected = Pattern(10, 0);
  expected[5] = 0xAA;
  expected[6] = 0xBB;
  EXPECT_EQ(under.Data, expected);
  // A single transfer of all ten bytes shows that seeking back did not force a flush.
  EXPECT_THAT(under.Writes, ElementsAre(Transfer{0, 10}));
}

TEST(BufferedStreamTest, LargeWriteAfterReadLandsAtTheLogicalPosition) {
  const Bytes original = Pattern(100, 3);
  RecordingStream under(original);
  const Bytes big = Pattern(2000, 50);
  {
    TBufferedStream buffered(under);
    uint8_t head[4];
    ASSERT_EQ(buffered.Read(head, 4), 4);
    // The read-ahead moved the underlying stream to 100; the write must not
    // land there.
    EXPECT_EQ(buffered.Write(big.data(), big.size()), 2000);
    EXPECT_EQ(buffered.Position(), 2004);
    EXPECT_EQ(buffered.GetSize(), 2004);
  }
  // The write starts at 4, directly behind the bytes the caller consumed, and goes out in one
  // piece because it is larger than the buffer. It runs past the old end at 100, giving 4 + 2000 =
  // 2004 bytes.
  EXPECT_THAT(under.Writes, ElementsAre(Transfer{4, 2000}));
  ASSERT_EQ(under.Data.size(), 2004u);
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + 4, under.Data.begin()));
  EXPECT_TRUE(std::equal(big.begin(), big.end(), under.Data.begin() + 4));
}

TEST(BufferedStreamTest, LargeWriteFlushesPendingBytesFirstAndStartsAtTheLogicalPosition) {
  RecordingStream under;
  const Bytes small = Pattern(10, 0);
  const Bytes big = Pattern(2000, 77);
  {
    TBufferedStream buffered(under);
    buffered.Write(small.data(), small.size());
    buffered.Seek(5, TSeekOrigin::soBeginning);
    buffered.Write(big.data(), big.size());
    EXPECT_EQ(buffered.Position(), 2005);
  }
  // All ten pending bytes go out although the position was moved back to 5. The order matters:
  // written second, they would overwrite the first five bytes of the large block.
  EXPECT_THAT(under.Writes, ElementsAre(Transfer{0, 10}, Transfer{5, 2000}));
  ASSERT_EQ(under.Data.size(), 2005u);
  EXPECT_TRUE(std::equal(small.begin(), small.begin() + 5, under.Data.begin()));
  EXPECT_TRUE(std::equal(big.begin(), big.end(), under.Data.begin() + 5));
}

TEST(BufferedStreamTest, ReadAfterWritesSeesTheWrittenBytes) {
  const Bytes original = Pattern(50, 100);
  RecordingStream under(original);
  TBufferedStream buffered(under);
  const Bytes fresh = Pattern(10, 200);
  buffered.Write(fresh.data(), fresh.size());

  // Straight on: the read continues behind the written bytes.
  uint8_t next[5];
  ASSERT_EQ(buffered.Read(next, 5), 5);
  EXPECT_TRUE(std::equal(next, next + 5, original.begin() + 10));
  // The read has to push out the pending bytes first, otherwise the underlying stream would still
  // hold the old content at 0 to 9.
  EXPECT_THAT(under.Writes, ElementsAre(Transfer{0, 10}));

  buffered.Seek(0, TSeekOrigin::soBeginning);
  Bytes all(60);
  ASSERT_EQ(buffered.Read(all.data(), 60), 50);
  Bytes expected = original;
  std::copy(fresh.begin(), fresh.end(), expected.begin());
  // Only 50 of the 60 requested bytes exist; the unfilled rest is cut off before comparing.
  all.resize(50);
  EXPECT_EQ(all, expected);
}

TEST(BufferedStreamTest, SmallReadsFetchWholeBlocksAndSeeksInsideTheBlockStayThere) {
  const Bytes original = Pattern(3000, 5);
  RecordingStream under(original);
  TBufferedStream buffered(under);
  Bytes got;
  uint8_t piece[100];
  // The fifteen reads cover 1500 bytes. The eleventh spans two blocks, taking bytes 1000 to 1023
  // from the first and 1024 to 1099 from the second, and must still return 100 in one call.
  for (int i = 0; i < 15; ++i) {
    ASSERT_EQ(buffered.Read(piece, 100), 100);
    got.insert(got.end(), piece, piece + 100);
  }
  EXPECT_TRUE(std::equal(got.begin(), got.end(), original.begin()));
  EXPECT_THAT(under.Reads, ElementsAre(Transfer{0, 1024}, Transfer{1024, 1024}));

  // Within the current block only the buffer position moves.
  EXPECT_EQ(buffered.Seek(1030, TSeekOrigin::soBeginning), 1030);
  ASSERT_EQ(buffered.Read(piece, 4), 4);
  EXPECT_TRUE(std::equal(piece, piece + 4, original.begin() + 1030));
  EXPECT_EQ(under.Reads.size(), 2u);

  // Outside it the next read starts a new block at the target.
  EXPECT_EQ(buffered.Seek(10, TSeekOrigin::soBeginning), 10);
  ASSERT_EQ(buffered.Read(piece, 4), 4);
  EXPECT_TRUE(std::equal(piece, piece + 4, original.begin() + 10));
  // The new block begins at 10 itself and is not aligned down to a multiple of 1024.
  EXPECT_EQ(under.Reads.back(), (Transfer{10, 1024}));
}

TEST(BufferedStreamTest, LargeReadsBypassTheBuffer) {
  const Bytes original = Pattern(5000, 11);
  RecordingStream under(original);
  TBufferedStream buffered(under);
  uint8_t first;
  ASSERT_EQ(buffered.Read(&first, 1), 1);
  Bytes big(3000);
  ASSERT_EQ(buffered.Read(big.data(), 3000), 3000);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), original.begin() + 1));
  // The large read starts at 1, where the caller stands, and not at 1024, where the read-ahead
  // left the stream. The 1023 bytes still buffered are fetched again as part of the one direct
  // transfer.
  EXPECT_THAT(under.Reads, ElementsAre(Transfer{0, 1024}, Transfer{1, 3000}));
  EXPECT_EQ(buffered.Position(), 3001);

  uint8_t after[2];
  ASSERT_EQ(buffered.Read(after, 2), 2);
  EXPECT_EQ(after[0], original[3001]);
  EXPECT_EQ(under.Reads.back(), (Transfer{3001, 1024}));

  // Running past the end returns what is there.
  buffered.Seek(4000, TSeekOrigin::soBeginning);
  ASSERT_EQ(buffered.Read(big.data(), 3000), 1000);
  EXPECT_EQ(buffered.Read(after, 2), 0);
}

// Reads ask the underlying stream for no more than the size known when the
// buffer was made; bytes added behind it since are still read.
TEST(BufferedStreamTest, ReadsStopAtTheKnownEndAndStillSeeAGrownStream) {
  const Bytes original = Pattern(100, 5);
  RecordingStream under(original);
  TBufferedStream buffered(under, 64);
  Bytes got(100);
  ASSERT_EQ(buffered.Read(got.data(), 60), 60);
  // Four of these bytes are left over from the first block of 64. The other 36 are all that
  // remains of the known 100, so the second request is for 36 and not for 64.
  ASSERT_EQ(buffered.Read(got.data() + 60, 40), 40);
  EXPECT_EQ(got, original);
  EXPECT_THAT(under.Reads, ElementsAre(Transfer{0, 64}, Transfer{64, 36}));

  // Appends to the data directly, so the wrapper is not told that its stream has grown.
  under.Data.push_back(7);
  under.Data.push_back(8);
  uint8_t more[4] = {};
  EXPECT_EQ(buffered.Read(more, 4), 2);
  EXPECT_EQ(more[0], 7);
  EXPECT_EQ(more[1], 8);
}

// A reader walking Ogg pages (27 + 16 header bytes, then 4080 data bytes)
// through a 16 KiB buffer: the pages come out intact and the underlying
// stream sees one transfer per buffer, not several per page. Reads bigger
// than the buffer still bypass it, and writes go out in blocks of its size.
TEST(BufferedStreamTest, ABiggerBufferServesSeveralRecordsPerTransfer) {
  constexpr int32_t kBuffer = 16 * 1024;
  // One page is 4123 bytes, so a 16384-byte buffer holds just under four, and pages straddle the
  // buffer ends. Ten pages make 41230 bytes; after two full buffers 8462 are left for the third
  // transfer.
  constexpr size_t kPage = 27 + 16 + 4080;
  const Bytes original = Pattern(kPage * 10, 3);
  RecordingStream under(original);
  TBufferedStream buffered(under, kBuffer);
  Bytes got;
  Bytes piece(4080);
  for (int page = 0; page < 10; ++page) {
    for (const size_t n : {size_t{27}, size_t{16}, size_t{4080}}) {
      ASSERT_EQ(buffered.Read(piece.data(), static_cast<int64_t>(n)), static_cast<int64_t>(n));
      got.insert(got.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  EXPECT_EQ(got, original);
  // The last transfer asks for what is left, not for a whole buffer.
  EXPECT_THAT(under.Reads, ElementsAre(Transfer{0, kBuffer}, Transfer{kBuffer, kBuffer},
                                       Transfer{2 * kBuffer, static_cast<int64_t>(original.size()) - 2 * kBuffer}));

  Bytes big(kBuffer + 1);
  buffered.Seek(0, TSeekOrigin::soBeginning);
  ASSERT_EQ(buffered.Read(big.data(), static_cast<int64_t>(big.size())), static_cast<int64_t>(big.size()));
  EXPECT_TRUE(std::equal(big.begin(), big.end(), original.begin()));
  EXPECT_EQ(under.Reads.back(), (Transfer{0, kBuffer + 1}));

  RecordingStream out;
  {
    TBufferedStream writer(out, 100);
    for (int i = 0; i < 25; ++i) writer.Write(piece.data(), 10);
  }
  // 25 writes of 10 bytes make 250: two full blocks of 100, then 50 when the writer is destroyed.
  EXPECT_THAT(out.Writes, ElementsAre(Transfer{0, 100}, Transfer{100, 100}, Transfer{200, 50}));
}

TEST(BufferedStreamTest, ReadAtTheEndReturnsNothing) {
  RecordingStream under(Pattern(10, 0));
  TBufferedStream buffered(under);
  uint8_t buf[20];
  EXPECT_EQ(buffered.Read(buf, 20), 10);
  // The end is reported by a count of 0, not by an exception, and the position stays at the end.
  EXPECT_EQ(buffered.Read(buf, 20), 0);
  EXPECT_EQ(buffered.Position(), 10);
}

TEST(BufferedStreamTest, SeekIsClampedToTheStream) {
  struct Case {
    int64_t start;
    int64_t offset;
    TSeekOrigin origin;
    int64_t expected;
  };
  // The stream is 50 bytes long, so results must lie between 0 and 50. The two extreme offsets
  // guard the arithmetic: 20 + INT64_MAX does not fit in an int64_t, so the limit has to be
  // applied without forming that sum, while INT64_MIN must end at 0.
  const Case cases[] = {
      {0, 100, TSeekOrigin::soEnd, 50},
      {0, -10, TSeekOrigin::soBeginning, 0},
      {0, 60, TSeekOrigin::soBeginning, 50},
      {0, -5, TSeekOrigin::soEnd, 45},
      {0, -100, TSeekOrigin::soEnd, 0},
      {20, -30, TSeekOrigin::soCurrent, 0},
      {20, 15, TSeekOrigin::soCurrent, 35},
      {20, 40, TSeekOrigin::soCurrent, 50},
      {20, INT64_MAX, TSeekOrigin::soCurrent, 50},
      {20, INT64_MIN, TSeekOrigin::soCurrent, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.start << " by " << c.offset << " origin "
                                    << static_cast<int>(c.origin));
    RecordingStream under(Pattern(50, 0));
    TBufferedStream buffered(under);
    buffered.Seek(c.start, TSeekOrigin::soBeginning);
    EXPECT_EQ(buffered.Seek(c.offset, c.origin), c.expected);
    EXPECT_EQ(buffered.Position(), c.expected);
  }
}

TEST(BufferedStreamTest, TheWrapperStartsAtTheStreamsPosition) {
  const Bytes original = Pattern(40, 0);
  RecordingStream under(original);
  // Set before the wrapper is made, which must take over this position instead of starting at 0.
  under.Pos = 30;
  TBufferedStream buffered(under);
  EXPECT_EQ(buffered.Position(), 30);
  uint8_t b;
  ASSERT_EQ(buffered.Read(&b, 1), 1);
  EXPECT_EQ(b, original[30]);
}

TEST(BufferedStreamTest, SetSizeWritesPendingBytesThenTruncatesAndMovesToTheEnd) {
  RecordingStream under;
  {
    TBufferedStream buffered(under);
    const Bytes data = Pattern(10, 0);
    buffered.Write(data.data(), data.size());
    // The ten pending bytes are written before the cut, so the first four survive in the stream.
    // The position, which was 10, ends at the new end, and the tail byte below therefore lands at
    // offset 4.
    buffered.SetSize(4);
    EXPECT_EQ(buffered.GetSize(), 4);
    EXPECT_EQ(buffered.Position(), 4);
    EXPECT_THAT(under.Writes, ElementsAre(Transfer{0, 10}));
    const uint8_t tail = 0xEE;
    buffered.Write(&tail, 1);
    // Setting the size it already has changes nothing.
    buffered.SetSize(5);
    // The size is already 5 once the tail byte is counted, so the second SetSize must not be
    // passed on.
    EXPECT_EQ(under.SetSizeCalls, 1);
  }
  EXPECT_EQ(under.Data, (Bytes{0, 7, 14, 21, 0xEE}));
}

TEST(BufferedStreamTest, SetSizeGrowsTheStream) {
  RecordingStream under(Pattern(8, 0));
  TBufferedStream buffered(under);
  buffered.SetSize(20);
  EXPECT_EQ(buffered.GetSize(), 20);
  // Growing moves the position as well, from 0 to the new end.
  EXPECT_EQ(buffered.Position(), 20);
  EXPECT_EQ(under.Data.size(), 20u);
}

TEST(BufferedStreamTest, FlushWritesNowAndKeepsThePosition) {
  RecordingStream under;
  TBufferedStream buffered(under);
  const Bytes data = Pattern(10, 0);
  buffered.Write(data.data(), data.size());
  buffered.Seek(5, TSeekOrigin::soBeginning);
  buffered.Flush();
  EXPECT_THAT(under.Writes, ElementsAre(Transfer{0, 10}));
  EXPECT_EQ(buffered.Position(), 5);
  const uint8_t mark = 0x55;
  buffered.Write(&mark, 1);
  buffered.Flush();
  // The first flush left the underlying stream at 10, so the wrapper must move it back to 5 for
  // this write. One byte goes out, showing that the ten flushed earlier are no longer pending.
  EXPECT_EQ(under.Writes.back(), (Transfer{5, 1}));
  EXPECT_EQ(under.Data.size(), 10u);
  EXPECT_EQ(under.Data[5], 0x55);
  buffered.Flush();  // nothing pending: no transfer
  EXPECT_EQ(under.Writes.size(), 2u);
}

TEST(BufferedStreamTest, FailedWritesReachFlushButNotTheDestructor) {
  RecordingStream under;
  {
    TBufferedStream buffered(under);
    const uint8_t b = 1;
    buffered.Write(&b, 1);
    under.FailWrites = true;
    EXPECT_THROW(buffered.Flush(), EWriteError);
    // Gives the destructor something to write while writes still fail. An exception escaping a
    // destructor during normal scope exit would end the program, so a caller who needs to learn of
    // a failure has to call Flush.
    buffered.Write(&b, 1);
    // The destructor swallows the second failure.
  }
  EXPECT_TRUE(under.Writes.empty());

  // A failing bypass write passes the error through as well.
  RecordingStream other;
  other.FailWrites = true;
  TBufferedStream buffered(other);
  const Bytes big(2000, 1);
  // 2000 bytes exceed the buffer and are written within the call, so the error appears here and
  // not at a later flush.
  EXPECT_THROW(buffered.Write(big.data(), big.size()), EWriteError);
}

// A bulk copy between two buffered files goes around both buffers (and on to
// the kernel's copy): pending bytes are written first, the read-ahead does not
// shift the source, and both layers carry on from behind the copied bytes.
TEST(BufferedStreamTest, CopyBetweenBufferedFilesKeepsBothLayersInStep) {
  testsupport::TTempDir dir;
  const Bytes data = Pattern(300000, 11);
  testsupport::WriteFileBytes(dir.File("in.bin"), data);
  {
    TFileStream inFile(dir.File("in.bin"), TFileOpenMode::fmOpenRead);
    TFileStream outFile(dir.File("out.bin"), TFileOpenMode::fmCreate);
    // Declared after the files they wrap, so they are destroyed first and can still reach them.
    TBufferedStream in(inFile);
    TBufferedStream out(outFile);
    uint8_t head[10];
    in.ReadBuffer(head, sizeof head);  // fills the read-ahead
    out.WriteBuffer(head, sizeof head);  // stays pending
    EXPECT_EQ(out.CopyFrom(in, 200000), 200000);
    // Ten bytes read beforehand plus 200000 copied. The five bytes read next must come from offset
    // 200010, which makes 200015 in the output.
    EXPECT_EQ(in.Position(), 200010);
    EXPECT_EQ(out.Position(), 200010);
    EXPECT_EQ(out.Size(), 200010);
    uint8_t tail[5];
    in.ReadBuffer(tail, sizeof tail);
    out.WriteBuffer(tail, sizeof tail);
    // Called explicitly because a write error in the destructor would go unnoticed.
    out.Flush();
  }
  const Bytes got = testsupport::ReadFileBytes(dir.File("out.bin"));
  EXPECT_TRUE(got == Bytes(data.begin(), data.begin() + 200015));
}

// Into a buffered stream over something that is not a file the copy still
// writes the pending bytes first and leaves position and size right.
TEST(BufferedStreamTest, CopyIntoTheLayerWritesPendingBytesFirst) {
  RecordingStream target;
  TBufferedStream out(target);
  out.WriteBuffer("abc", 3);
  RecordingStream source(Pattern(5000, 1));
  // The source holds 5000 bytes, so the count ends the copy, not the end of the data. With the
  // three pending bytes in front, position and size become 4003, and the final "z" makes 4004.
  EXPECT_EQ(out.CopyFrom(source, 4000), 4000);
  EXPECT_EQ(out.Position(), 4003);
  EXPECT_EQ(out.Size(), 4003);
  out.WriteBuffer("z", 1);
  out.Flush();
  ASSERT_EQ(target.Data.size(), 4004u);
  EXPECT_EQ(std::memcmp(target.Data.data(), "abc", 3), 0);
  EXPECT_TRUE(std::equal(target.Data.begin() + 3, target.Data.begin() + 4003, source.Data.begin()));
  EXPECT_EQ(target.Data.back(), 'z');
}

}  // namespace
