// Growable in-memory stream. Seeking past the end is allowed; a write there
// fills the gap with zeros. Running out of memory throws EWriteError.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/stream.h"

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> data) : FData(std::move(data)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t newSize) override;  // keeps the position unless past the new end

  void Clear();  // empties and rewinds
  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  std::span<const uint8_t> Bytes() const { return FData; }
  const std::vector<uint8_t>& Data() const { return FData; }
  // Replaces the whole content and rewinds.
  void Assign(std::span<const uint8_t> bytes);
  void Assign(std::vector<uint8_t>&& bytes);
  std::vector<uint8_t> TakeData();  // moves the content out; the stream is left empty

 private:
  std::vector<uint8_t> FData;
  int64_t FPos = 0;
};
