/*
 * Keeps a byte vector and one position, FPos, which reads, writes and seeks share. Seek may leave
 * FPos beyond the data: Read then returns 0, while Write first grows the vector to cover the gap.
 * Replacing, clearing or taking the content puts FPos back to 0.
 */
#include "platform/memory_stream.h"

#include <cstring>
#include <new>
#include <string>

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const auto size = static_cast<int64_t>(FData.size());
  if (count <= 0 || FPos >= size) return 0;
  // The smaller of the request and what is left: with 10 bytes, FPos 7 and count 5, n is 3.
  const int64_t n = count < size - FPos ? count : size - FPos;
  std::memcpy(buffer, FData.data() + FPos, static_cast<size_t>(n));
  FPos += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Tested by subtraction because FPos can be huge after a Seek, and FPos + count could then
  // overflow before any comparison.
  if (count > static_cast<int64_t>(FData.max_size()) ||
      FPos > static_cast<int64_t>(FData.max_size()) - count) {
    throw EWriteError("Memory stream write error: size limit exceeded");
  }
  const int64_t end = FPos + count;
  if (end > static_cast<int64_t>(FData.size())) {
    try {
      FData.resize(static_cast<size_t>(end));  // a gap after a seek past the end is zero-filled
    } catch (const std::bad_alloc&) {
      throw EWriteError("Memory stream write error: out of memory");
    }
  }
  std::memcpy(FData.data() + FPos, buffer, static_cast<size_t>(count));
  FPos = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = FPos; break;
    case TSeekOrigin::soEnd: base = static_cast<int64_t>(FData.size()); break;
  }
  int64_t pos = 0;
  // FPos changes only after this check, so a refused seek leaves the position as it was.
  if (__builtin_add_overflow(base, offset, &pos) || pos < 0) {
    throw EStreamError("Memory stream seek error: invalid position " + std::to_string(offset));
  }
  FPos = pos;
  return FPos;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0 || newSize > static_cast<int64_t>(FData.max_size())) {
    throw EWriteError("Memory stream resize error: invalid size " + std::to_string(newSize));
  }
  try {
    FData.resize(static_cast<size_t>(newSize));
  } catch (const std::bad_alloc&) {
    throw EWriteError("Memory stream resize error: out of memory");
  }
  if (FPos > newSize) FPos = newSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FPos = 0;
}

void TMemoryStream::Assign(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());  // bytes may view FData itself
  FData = std::move(copy);
  FPos = 0;
}

void TMemoryStream::Assign(std::vector<uint8_t>&& bytes) {
  FData = std::move(bytes);
  FPos = 0;
}

std::vector<uint8_t> TMemoryStream::TakeData() {
  std::vector<uint8_t> out = std::move(FData);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  FData = {};
  FPos = 0;
  return out;
}
