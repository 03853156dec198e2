#include "tags/buffered_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

TBufferedStream::TBufferedStream(TStream& stream, int32_t bufferSize)
    : FCapacity(std::max<int32_t>(bufferSize, 1)), FBuf(new uint8_t[static_cast<size_t>(FCapacity)]), FStream(stream) {
  FStreamPos = FStream.Position();
  FStreamSize = FStream.GetSize();
}

TBufferedStream::~TBufferedStream() {
  // A destructor has no way to report a failed write; savers that care call
  // Flush themselves before letting the wrapper go.
  try {
    if (FWriting && FBufSize > 0) FlushBuffer();
  } catch (...) {
  }
}

// Writes the pending bytes. In write mode the underlying stream stands at
// FStreamPos, so the bytes land where buffer byte 0 belongs. Afterwards the
// buffer is empty and the logical position is the end of what was written.
void TBufferedStream::FlushBuffer() {
  if (FBufSize <= 0) {
    EmptyBuffer();
    return;
  }
  try {
    FStream.WriteBuffer(FBuf.get(), FBufSize);
  } catch (...) {
    // The pending bytes cannot be trusted to land at the right place on a
    // retry (part of them may have been written), so they are dropped and the
    // underlying stream is put back where write mode expects it.
    EmptyBuffer();
    try {
      FStream.Seek(FStreamPos, TSeekOrigin::soBeginning);
    } catch (...) {
    }
    throw;
  }
  FStreamPos += FBufSize;
  EmptyBuffer();
}

void TBufferedStream::Flush() {
  if (!FWriting || FBufSize <= 0) return;
  // After a seek back inside the buffer the logical position lies before the
  // end of the pending bytes; the caller must find it unchanged after a flush.
  const int64_t pos = LogicalPosition();
  FlushBuffer();
  if (pos != FStreamPos) {
    FStream.Seek(pos, TSeekOrigin::soBeginning);
    FStreamPos = pos;
  }
}

TStream& TBufferedStream::BulkStream() {
  // Afterwards the buffer is empty and the underlying stream stands at the
  // logical position, in read mode: exactly what a direct transfer needs.
  const int64_t pos = LogicalPosition();
  if (FWriting && FBufSize > 0) FlushBuffer();
  FWriting = false;
  EmptyBuffer();
  FStream.Seek(pos, TSeekOrigin::soBeginning);
  FStreamPos = pos;
  return FStream.BulkStream();
}

int64_t TBufferedStream::CopyFrom(TStream& source, int64_t count) {
  if (count <= 0) return 0;
  BulkStream();
  try {
    FStream.CopyFrom(source, count);
  } catch (...) {
    // Part of the bytes may have landed: take position and size from below.
    try {
      FStreamPos = FStream.Position();
      FStreamSize = FStream.GetSize();
    } catch (...) {
    }
    throw;
  }
  FStreamPos = FStream.Position();
  FStreamSize = std::max(FStreamSize, FStreamPos);
  return count;
}

int64_t TBufferedStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (FWriting) {
    const int64_t pos = LogicalPosition();
    FlushBuffer();
    FWriting = false;
    FStreamPos = pos;
    FStream.Seek(pos, TSeekOrigin::soBeginning);
    EmptyBuffer();
  }

  if (count > FCapacity) {
    const int64_t from = LogicalPosition();
    FStream.Seek(from, TSeekOrigin::soBeginning);
    const int64_t got = FStream.Read(buffer, count);
    FStreamPos = from + got;
    EmptyBuffer();
    return got;
  }

  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    if (FBufPos == FBufSize) {
      // Read mode keeps the underlying stream at FStreamPos + FBufSize, which
      // is exactly where the next block starts.
      FStreamPos += FBufSize;
      EmptyBuffer();
      // Not past the known end, which would only cost a read that finds
      // nothing; a stream that has grown since still gets read, a byte at a
      // time beyond the old end.
      const int64_t want = std::clamp<int64_t>(FStreamSize - FStreamPos, 1, FCapacity);
      const int64_t got = FStream.Read(FBuf.get(), want);
      if (got <= 0) break;
      FBufSize = static_cast<int32_t>(std::min<int64_t>(got, FCapacity));
    }
    const int64_t n = std::min<int64_t>(count - done, FBufSize - FBufPos);
    std::memcpy(out + done, FBuf.get() + FBufPos, static_cast<size_t>(n));
    FBufPos += static_cast<int32_t>(n);
    done += n;
  }
  return done;
}

int64_t TBufferedStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;

  if (count > FCapacity) {
    const int64_t pos = LogicalPosition();
    if (FWriting && FBufSize > 0) FlushBuffer();
    FWriting = false;
    FStream.Seek(pos, TSeekOrigin::soBeginning);
    const int64_t written = FStream.Write(buffer, count);
    FStreamPos = FStream.Position();
    FStreamSize = FStream.GetSize();
    EmptyBuffer();
    return written;
  }

  if (!FWriting) {
    // The read-ahead is dropped; writing starts at the logical position.
    const int64_t pos = LogicalPosition();
    FWriting = true;
    FStreamPos = pos;
    FStream.Seek(pos, TSeekOrigin::soBeginning);
    EmptyBuffer();
  }

  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t n = std::min<int64_t>(count - done, FCapacity - FBufPos);
    std::memcpy(FBuf.get() + FBufPos, in + done, static_cast<size_t>(n));
    FBufPos += static_cast<int32_t>(n);
    done += n;
    if (FBufPos > FBufSize) {
      FBufSize = FBufPos;
      FStreamSize = std::max(FStreamSize, FStreamPos + FBufSize);
    }
    if (FBufPos == FCapacity) FlushBuffer();
  }
  return count;
}

int64_t TBufferedStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = LogicalPosition(); break;
    case TSeekOrigin::soEnd: base = FStreamSize; break;
  }
  // Clamp to 0..FStreamSize without letting base + offset overflow.
  int64_t target;
  if (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) {
    target = FStreamSize;
  } else if (offset < 0 && base < std::numeric_limits<int64_t>::min() - offset) {
    target = 0;
  } else {
    target = std::clamp<int64_t>(base + offset, 0, FStreamSize);
  }

  if (target >= FStreamPos && target <= FStreamPos + FBufSize) {
    FBufPos = static_cast<int32_t>(target - FStreamPos);
    return target;
  }
  if (FWriting && FBufSize > 0) FlushBuffer();
  FStream.Seek(target, TSeekOrigin::soBeginning);
  FStreamPos = target;
  EmptyBuffer();
  return target;
}

void TBufferedStream::SetSize(int64_t newSize) {
  if (newSize == FStreamSize) return;
  if (newSize < 0) throw EWriteError("Cannot set a negative stream size");
  if (FWriting && FBufSize > 0) FlushBuffer();
  FStream.SetSize(newSize);
  // The position is now the new end; the underlying stream must stand there
  // too, whatever its own SetSize does with its position.
  FStream.Seek(newSize, TSeekOrigin::soBeginning);
  FStreamPos = newSize;
  FStreamSize = newSize;
  EmptyBuffer();
}
