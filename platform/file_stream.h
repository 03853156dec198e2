// Files opened with share modes. Sharing is carried by open-file-description
// locks (F_OFD_SETLK), which work between processes and between descriptors of
// one process alike:
//  - every open takes a shared lock on the data range, so nobody can take the
//    whole file exclusively while it is open;
//  - an open with write access that lets others read but not write also takes
//    an exclusive lock on a "writer" byte far beyond any real file size, so a
//    second writer is refused while readers stay welcome;
//  - an exclusive open locks everything.
// The locks are advisory: they bind every program that asks, as this one does.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream.h"

enum class TFileOpenMode {
  fmOpenRead,       // existing file, read only
  fmOpenReadWrite,  // existing file, read and write
  fmCreate,         // create or truncate, read and write
};

enum class TFileShareMode {
  fmShareDenyWrite,  // others may read, not write
  fmShareExclusive,  // no sharing at all
  fmShareDenyNone,   // no restriction (no lock taken)
};

class TFileStream : public TStream {
 public:
  // Throws EFOpenError (with the system's reason) when the file cannot be
  // opened or the share mode cannot be granted now.
  TFileStream(const std::string& fileName, TFileOpenMode mode,
              TFileShareMode share = TFileShareMode::fmShareDenyWrite);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t newSize) override;

  // Pushes written data to the disk (fsync); throws EWriteError on failure.
  void Flush();
  int Handle() const { return FHandle; }
  const std::string& FileName() const { return FFileName; }

 private:
  int FHandle = -1;
  std::string FFileName;
};

// True when the file exists and could be opened with no sharing right now,
// that is, no other descriptor of any process has it open through this layer.
bool ExclusiveAccessPossible(const std::string& fileName);
