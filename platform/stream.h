// Abstract seekable byte stream, the base of every file, memory and buffered
// stream the format models read and write through.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Failures of the stream layer. Format models catch these and turn them into
// their result codes; nothing of this kind leaves a load or save operation.
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {  // fewer bytes than required
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {  // write, flush or resize failed
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {  // file could not be opened or created
 public:
  using EStreamError::EStreamError;
};

class TStream {
 public:
  // Size of the blocks used for stream-to-stream copies.
  static constexpr int64_t CopyBlockSize = 1 << 20;

  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Transfer up to count bytes; return how many were transferred. A read at the
  // end returns 0. Write throws EWriteError when the bytes cannot be written.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new absolute position. A position past the end is allowed
  // (a later write fills the gap with zeros); a negative one throws EStreamError.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // Default: seeks to the end and back.
  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  int64_t Size() { return GetSize(); }
  // Bytes between the position and the end (never negative).
  int64_t Remaining();

  // Exact transfers: loop over partial transfers and throw EReadError /
  // EWriteError when fewer bytes move (a Read or Write returning 0).
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);

  // Copies count bytes from source's current position to this stream's current
  // position in CopyBlockSize blocks; throws EReadError when source runs short.
  // Returns the number copied; a count <= 0 copies nothing. Both positions end
  // behind the bytes copied. Streams over files override it to let the kernel
  // move the bytes.
  virtual int64_t CopyFrom(TStream& source, int64_t count);

  // The stream that holds this one's bytes at the same offsets, for bulk copies
  // that bypass any buffering layer: with nothing pending and positioned where
  // this stream stands. A stream without such a layer is its own.
  virtual TStream& BulkStream() { return *this; }

  // Small helpers for fixed-size fields.
  uint8_t ReadByte();
  void WriteByte(uint8_t b);
};
