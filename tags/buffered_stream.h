// A stream over another seekable stream that turns the many small reads and
// writes of tag code into transfers of up to one buffer (1024 bytes unless
// the owner asks for more). Transfers larger than the buffer bypass it, so
// bulk copies cost no extra copy.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/stream.h"

class TBufferedStream : public TStream {
 public:
  static constexpr int32_t BufferSize = 1024;

  // Takes the stream's current position and size; the stream is not owned.
  // A reader that walks many small records (Ogg pages of a few kilobytes)
  // asks for a bigger buffer, so that one read(2) serves several of them.
  explicit TBufferedStream(TStream& stream, int32_t bufferSize = BufferSize);
  // Writes pending bytes out. Errors here cannot be reported: call Flush first
  // wherever a failed write matters.
  ~TBufferedStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FStreamSize; }
  void SetSize(int64_t newSize) override;

  // Bulk copies bypass the buffer in both directions, so a file-to-file copy
  // through this layer still reaches the kernel's copy.
  int64_t CopyFrom(TStream& source, int64_t count) override;
  TStream& BulkStream() override;

  // Writes pending bytes to the underlying stream now (write mode stays on).
  void Flush();

 private:
  int64_t LogicalPosition() const { return FStreamPos + FBufPos; }
  void FlushBuffer();
  void EmptyBuffer() { FBufPos = 0; FBufSize = 0; }

  const int32_t FCapacity;
  std::unique_ptr<uint8_t[]> FBuf;
  int32_t FBufPos = 0;
  int32_t FBufSize = 0;
  TStream& FStream;
  int64_t FStreamPos = 0;
  int64_t FStreamSize = 0;
  bool FWriting = false;
};
