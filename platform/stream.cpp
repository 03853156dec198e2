/*
 * Builds size queries, exact transfers and copying on top of the virtual Read, Write and Seek.
 * ReadBuffer and WriteBuffer repeat partial transfers until the full count has moved or throw, and
 * the copy and byte helpers rely on that. All of them work at the stream's current position.
 */
#include "platform/stream.h"

#include <algorithm>
#include <vector>

int64_t TStream::GetSize() {
  // Measuring moves the position, so it is saved first and put back at the end.
  const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

int64_t TStream::Remaining() {
  const int64_t pos = Position();
  const int64_t size = GetSize();
  // A position past the end is legal: size 10 at position 15 gives 0, not -5.
  return size > pos ? size - pos : 0;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count < 0) throw EReadError("ReadBuffer: negative count");
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  // A count of 0 never calls Read, so it succeeds even at the end.
  while (done < count) {
    const int64_t n = Read(p + done, count - done);
    if (n <= 0) {
      throw EReadError("Stream read error: " + std::to_string(count) +
                       " bytes required, " + std::to_string(done) + " available");
    }
    done += n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0) throw EWriteError("WriteBuffer: negative count");
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t n = Write(p + done, count - done);
    if (n <= 0) {
      throw EWriteError("Stream write error: " + std::to_string(count) +
                        " bytes to write, " + std::to_string(done) + " written");
    }
    done += n;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count <= 0) return 0;
  std::vector<uint8_t> block(static_cast<size_t>(std::min(count, CopyBlockSize)));
  int64_t left = count;
  while (left > 0) {
    const int64_t n = std::min(left, CopyBlockSize);
    source.ReadBuffer(block.data(), n);
    WriteBuffer(block.data(), n);
    left -= n;
  }
  return count;
}

uint8_t TStream::ReadByte() {
  uint8_t b = 0;
  ReadBuffer(&b, 1);
  return b;
}

void TStream::WriteByte(uint8_t b) { WriteBuffer(&b, 1); }
