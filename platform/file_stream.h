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
// Details:
//  - the data range is [0, WriterLockOffset), the writer byte WriterLockOffset;
//  - a read-only descriptor cannot hold a write lock, so fmOpenRead with
//    fmShareExclusive holds a shared lock on everything instead (after checking
//    that nobody else holds any lock): it keeps out writers and exclusive
//    opens, but not other readers;
//  - on a file system without lock support (ENOLCK, EOPNOTSUPP) the file is
//    opened without a lock rather than not at all;
//  - locks belong to the open file description: a forked child shares them
//    until both have closed; descriptors are opened with O_CLOEXEC.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream.h"

enum class TFileOpenMode {
  fmOpenRead,       // existing file, read only
  fmOpenReadWrite,  // existing file, read and write
  fmCreate,         // create (mode 0666 & ~umask) or truncate, read and write;
                    // an existing file is truncated only after the lock is granted
};

enum class TFileShareMode {
  fmShareDenyWrite,  // others may read, not write
  fmShareExclusive,  // no sharing at all
  fmShareDenyNone,   // no restriction (no lock taken)
};

class TFileStream : public TStream {
 public:
  // Offset of the "writer" byte, far beyond any real file size.
  static constexpr int64_t WriterLockOffset = int64_t{1} << 62;

  // Throws EFOpenError (with the file name and the system's reason) when the
  // file cannot be opened, is a directory, or the share mode cannot be granted
  // now.
  TFileStream(const std::string& fileName, TFileOpenMode mode,
              TFileShareMode share = TFileShareMode::fmShareDenyWrite);
  // Adopts a descriptor opened elsewhere (owned from now on: closed by the
  // destructor, and also when this constructor throws) and takes the share
  // lock for it as above, according to its access mode. fileName is for
  // messages only.
  TFileStream(int handle, const std::string& fileName, TFileShareMode share);
  ~TFileStream() override;

  // Read loops over EINTR and partial transfers and returns fewer bytes than
  // asked only at the end of the file; it throws EReadError on an I/O error.
  // Write throws EWriteError (file name and reason, e.g. EFBIG, ENOSPC) when
  // not every byte can be written.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Like lseek: a position past the end is allowed; a negative one throws
  // EStreamError.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  // ftruncate; keeps the position unless past the new end (as TMemoryStream).
  // Throws EWriteError on failure.
  void SetSize(int64_t newSize) override;

  // From another file (directly or behind a buffering layer) the kernel copies
  // the bytes (copy_file_range) without passing them through this process;
  // anything else, or a file system that cannot, takes the block copy.
  int64_t CopyFrom(TStream& source, int64_t count) override;

  // Pushes written data to the disk (fsync); throws EWriteError on failure.
  void Flush();
  // The descriptor's own offset is not kept up to date for regular files
  // (see FPositional): use it for fstat, locks and the like, not for reads.
  int Handle() const { return FHandle; }
  const std::string& FileName() const { return FFileName; }

 private:
  int FHandle = -1;
  std::string FFileName;
  // A regular file is read and written at FPos with pread and pwrite: a seek
  // costs no system call, and tag readers seek before almost every read.
  // Other files (pipes, devices) use the descriptor's offset.
  bool FPositional = false;
  int64_t FPos = 0;
};

// True when the file exists and could be opened with no sharing right now,
// that is, no other descriptor of any process has it open through this layer
// (an open with fmShareDenyNone takes no lock and is not seen). It opens a new
// read-only descriptor and asks for the exclusive lock with F_OFD_GETLK, which
// conflicts with the locks of every other descriptor, this process's too; so
// it works on read-only files and never opens the file for writing.
bool ExclusiveAccessPossible(const std::string& fileName);
