// TMemoryStream semantics and the TStream helpers built on Read/Write/Seek.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "platform/memory_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A stream that only implements the abstract members (so the base GetSize is
// used), hands out at most MaxChunk bytes per Read/Write, and records the
// largest transfer it was asked for.
class TChunkyStream : public TStream {
 public:
  static constexpr int64_t MaxChunk = 3;
  explicit TChunkyStream(Bytes data = {}) : FInner(std::move(data)) {}

  int64_t Read(void* buffer, int64_t count) override {
    FLargest = std::max(FLargest, count);
    return FInner.Read(buffer, std::min(count, MaxChunk));
  }
  int64_t Write(const void* buffer, int64_t count) override {
    FLargest = std::max(FLargest, count);
    return FInner.Write(buffer, std::min(count, MaxChunk));
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FInner.Seek(offset, origin); }
  void SetSize(int64_t newSize) override { FInner.SetSize(newSize); }

  TMemoryStream FInner;
  int64_t FLargest = 0;
};

// A sink whose Write refuses everything (returns 0).
class TFullStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  void SetSize(int64_t) override {}
};

Bytes Iota(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return b;
}

TEST(MemoryStream, WriteGrowsAndReadStopsAtEnd) {
  TMemoryStream s;
  EXPECT_EQ(s.Size(), 0);
  const Bytes data{1, 2, 3, 4, 5};
  EXPECT_EQ(s.Write(data.data(), 5), 5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Size(), 5);
  s.SetPosition(3);
  uint8_t buf[10] = {};
  EXPECT_EQ(s.Read(buf, 10), 2);
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(buf[1], 5);
  EXPECT_EQ(s.Read(buf, 10), 0);  // at the end
  EXPECT_EQ(s.Data(), data);
}

TEST(MemoryStream, OverwriteInTheMiddleKeepsSize) {
  TMemoryStream s(Bytes{1, 2, 3, 4});
  EXPECT_EQ(s.Position(), 0);
  s.SetPosition(1);
  const uint8_t x[2] = {9, 9};
  s.WriteBuffer(x, 2);
  EXPECT_EQ(s.Data(), (Bytes{1, 9, 9, 4}));
  EXPECT_EQ(s.Position(), 3);
}

TEST(MemoryStream, SeekPastEndThenWriteZeroFillsTheGap) {
  TMemoryStream s(Bytes{1});
  EXPECT_EQ(s.Seek(3, TSeekOrigin::soEnd), 4);
  EXPECT_EQ(s.Size(), 1);  // seeking alone does not grow
  uint8_t buf[1];
  EXPECT_EQ(s.Read(buf, 1), 0);
  EXPECT_EQ(s.Remaining(), 0);
  s.WriteByte(7);
  EXPECT_EQ(s.Data(), (Bytes{1, 0, 0, 0, 7}));
}

TEST(MemoryStream, SeekOrigins) {
  TMemoryStream s(Bytes(10));
  EXPECT_EQ(s.Seek(4, TSeekOrigin::soBeginning), 4);
  EXPECT_EQ(s.Seek(-1, TSeekOrigin::soCurrent), 3);
  EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 8);
  EXPECT_EQ(s.Remaining(), 2);
  EXPECT_THROW(s.Seek(-11, TSeekOrigin::soEnd), EStreamError);
  EXPECT_EQ(s.Position(), 8);  // unchanged after a refused seek
}

TEST(MemoryStream, SetSizeKeepsPositionUnlessPastTheNewEnd) {
  TMemoryStream s(Bytes{1, 2, 3, 4, 5, 6});
  s.SetPosition(2);
  s.SetSize(4);
  EXPECT_EQ(s.Position(), 2);
  s.SetSize(1);
  EXPECT_EQ(s.Position(), 1);
  s.SetSize(3);  // grows with zeros
  EXPECT_EQ(s.Data(), (Bytes{1, 0, 0}));
  EXPECT_EQ(s.Position(), 1);
  EXPECT_THROW(s.SetSize(-1), EWriteError);
}

TEST(MemoryStream, ClearAssignTakeData) {
  TMemoryStream s(Bytes{1, 2, 3});
  s.SetPosition(2);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);

  const Bytes a{5, 6, 7};
  s.SetPosition(9);
  s.Assign(std::span<const uint8_t>(a));
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Data(), a);

  s.Assign(s.Bytes().subspan(1));  // from its own content
  EXPECT_EQ(s.Data(), (Bytes{6, 7}));

  s.SetPosition(1);
  s.Assign(Bytes{8, 9, 10, 11});
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Memory()[3], 11);

  s.SetPosition(2);
  const Bytes taken = s.TakeData();
  EXPECT_EQ(taken, (Bytes{8, 9, 10, 11}));
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStream, ReadBufferAndReadByteThrowWhenShort) {
  TMemoryStream s(Bytes{1, 2, 3});
  uint8_t buf[4];
  EXPECT_THROW(s.ReadBuffer(buf, 4), EReadError);
  s.SetPosition(2);
  EXPECT_EQ(s.ReadByte(), 3);
  EXPECT_THROW(s.ReadByte(), EReadError);
  s.ReadBuffer(buf, 0);  // nothing to do is fine
}

TEST(StreamHelpers, DefaultGetSizeUsesSeekAndKeepsPosition) {
  TChunkyStream s(Iota(10));
  s.SetPosition(4);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(s.Remaining(), 6);
  s.SetPosition(20);
  EXPECT_EQ(s.Remaining(), 0);  // never negative
}

TEST(StreamHelpers, ReadBufferAndWriteBufferLoopOverPartialTransfers) {
  TChunkyStream s(Iota(10));
  Bytes buf(10);
  s.ReadBuffer(buf.data(), 10);
  EXPECT_EQ(buf, Iota(10));
  s.SetPosition(0);
  const Bytes data = Iota(8);
  s.WriteBuffer(data.data(), 8);
  EXPECT_EQ(s.Position(), 8);
}

TEST(StreamHelpers, WriteBufferThrowsWhenNothingMoves) {
  TFullStream s;
  EXPECT_THROW(s.WriteByte(1), EWriteError);
}

TEST(StreamHelpers, CopyFromUsesBlocksAndCopiesExactly) {
  const int64_t n = TStream::CopyBlockSize * 2 + 12345;
  const Bytes data = Iota(static_cast<size_t>(n) + 100);
  TMemoryStream source(data);
  source.SetPosition(100);
  TChunkyStream dest;
  dest.WriteByte(0xEE);
  EXPECT_EQ(dest.CopyFrom(source, n), n);
  EXPECT_LE(dest.FLargest, TStream::CopyBlockSize);
  EXPECT_EQ(source.Position(), 100 + n);
  const Bytes& out = dest.FInner.Data();
  ASSERT_EQ(static_cast<int64_t>(out.size()), n + 1);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_TRUE(std::equal(out.begin() + 1, out.end(), data.begin() + 100));
}

TEST(StreamHelpers, CopyFromThrowsWhenSourceRunsShort) {
  TMemoryStream source(Iota(10));
  TMemoryStream dest;
  EXPECT_THROW(dest.CopyFrom(source, 11), EReadError);
  EXPECT_EQ(dest.CopyFrom(source, 0), 0);
}

}  // namespace
