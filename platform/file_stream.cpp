#include "platform/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Bytes per copy_file_range call: few calls, and a signal is never kept
// waiting long.
constexpr int64_t kKernelCopyStep = int64_t{8} << 20;

std::string ErrorText(int err) { return std::strerror(err); }

int CloseNoEintr(int fd) {
  // Linux closes the descriptor even when close reports EINTR: never retry.
  return ::close(fd);
}

// F_OFD_SETLK on [start, start+len) (len 0: to infinity). Returns 0 or errno.
int SetOfdLock(int fd, short type, int64_t start, int64_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  fl.l_pid = 0;  // required for OFD locks
  while (::fcntl(fd, F_OFD_SETLK, &fl) == -1) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// True when some other open file description holds a lock that conflicts with
// a write lock on everything. Returns errno (> 0) on failure, 0 otherwise.
int AnyOtherLock(int fd, bool& locked) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  fl.l_pid = 0;
  while (::fcntl(fd, F_OFD_GETLK, &fl) == -1) {
    if (errno != EINTR) return errno;
  }
  locked = fl.l_type != F_UNLCK;
  return 0;
}

bool LockingUnsupported(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS;
}

// Takes the share-mode locks for fd. Returns 0 or errno (EAGAIN/EACCES when
// another open holds a conflicting lock).
int TakeShareLock(int fd, bool writeAccess, TFileShareMode share) {
  constexpr int64_t kWriter = TFileStream::WriterLockOffset;
  int err = 0;
  switch (share) {
    case TFileShareMode::fmShareDenyNone:
      return 0;
    case TFileShareMode::fmShareDenyWrite:
      err = SetOfdLock(fd, F_RDLCK, 0, kWriter);
      if (err == 0 && writeAccess) err = SetOfdLock(fd, F_WRLCK, kWriter, 1);
      break;
    case TFileShareMode::fmShareExclusive:
      if (writeAccess) {
        err = SetOfdLock(fd, F_WRLCK, 0, 0);
      } else {
        // A read-only descriptor cannot hold a write lock: refuse when anybody
        // holds anything, then keep writers and exclusive opens out.
        bool locked = false;
        err = AnyOtherLock(fd, locked);
        if (err == 0 && locked) err = EAGAIN;
        if (err == 0) err = SetOfdLock(fd, F_RDLCK, 0, 0);
      }
      break;
  }
  if (err != 0 && LockingUnsupported(err)) return 0;
  return err;
}

std::string LockErrorText(int err) {
  if (err == EAGAIN || err == EACCES) {
    return "the file is in use by another program or window (" + ErrorText(err) + ")";
  }
  return ErrorText(err);
}

[[noreturn]] void ThrowOpenError(const char* what, const std::string& fileName,
                                 const std::string& reason) {
  throw EFOpenError(std::string(what) + " \"" + fileName + "\": " + reason);
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, TFileOpenMode mode,
                         TFileShareMode share)
    : FFileName(fileName) {
  int flags = O_CLOEXEC | O_NOCTTY;
  const char* what = "Cannot open file";
  switch (mode) {
    case TFileOpenMode::fmOpenRead: flags |= O_RDONLY; break;
    case TFileOpenMode::fmOpenReadWrite: flags |= O_RDWR; break;
    case TFileOpenMode::fmCreate:
      // No O_TRUNC: the content must survive a refused share lock.
      flags |= O_RDWR | O_CREAT;
      what = "Cannot create file";
      break;
  }
  int fd;
  do {
    fd = ::open(fileName.c_str(), flags, 0666);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) ThrowOpenError(what, fileName, ErrorText(errno));

  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    CloseNoEintr(fd);
    ThrowOpenError(what, fileName, ErrorText(EISDIR));
  }
  const int err = TakeShareLock(fd, mode != TFileOpenMode::fmOpenRead, share);
  if (err != 0) {
    CloseNoEintr(fd);
    ThrowOpenError(what, fileName, LockErrorText(err));
  }
  if (mode == TFileOpenMode::fmCreate && S_ISREG(st.st_mode) && st.st_size != 0) {
    int r;
    do {
      r = ::ftruncate(fd, 0);
    } while (r == -1 && errno == EINTR);
    if (r == -1) {
      const int e = errno;
      CloseNoEintr(fd);
      ThrowOpenError(what, fileName, ErrorText(e));
    }
  }
  FHandle = fd;
  FPositional = S_ISREG(st.st_mode);
}

TFileStream::TFileStream(int handle, const std::string& fileName, TFileShareMode share)
    : FFileName(fileName) {
  if (handle < 0) ThrowOpenError("Cannot open file", fileName, ErrorText(EBADF));
  const int fl = ::fcntl(handle, F_GETFL);
  if (fl == -1) {
    const int e = errno;
    CloseNoEintr(handle);
    ThrowOpenError("Cannot open file", fileName, ErrorText(e));
  }
  const int err = TakeShareLock(handle, (fl & O_ACCMODE) != O_RDONLY, share);
  if (err != 0) {
    CloseNoEintr(handle);
    ThrowOpenError("Cannot open file", fileName, LockErrorText(err));
  }
  FHandle = handle;
  // Positional transfers start where the descriptor stands; O_APPEND would
  // make pwrite append whatever the offset.
  struct stat st {};
  if ((fl & O_APPEND) == 0 && ::fstat(handle, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = ::lseek(handle, 0, SEEK_CUR);
    if (at != -1) {
      FPos = at;
      FPositional = true;
    }
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) CloseNoEintr(FHandle);  // also releases the locks
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const size_t want = static_cast<size_t>(count - done);
    const ssize_t n = FPositional ? ::pread(FHandle, p + done, want, static_cast<off_t>(FPos + done))
                                  : ::read(FHandle, p + done, want);
    if (n == -1) {
      if (errno == EINTR) continue;
      if (FPositional) FPos += done;
      throw EReadError("Cannot read from \"" + FFileName + "\": " + ErrorText(errno));
    }
    if (n == 0) break;  // end of file
    done += n;
  }
  if (FPositional) FPos += done;
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const size_t want = static_cast<size_t>(count - done);
    const ssize_t n = FPositional ? ::pwrite(FHandle, p + done, want, static_cast<off_t>(FPos + done))
                                  : ::write(FHandle, p + done, want);
    if (n == -1) {
      if (errno == EINTR) continue;
      if (FPositional) FPos += done;
      throw EWriteError("Cannot write to \"" + FFileName + "\": " + ErrorText(errno));
    }
    if (n == 0) {
      if (FPositional) FPos += done;
      throw EWriteError("Cannot write to \"" + FFileName + "\": no bytes written");
    }
    done += n;
  }
  if (FPositional) FPos += done;
  return done;
}

int64_t TFileStream::CopyFrom(TStream& source, int64_t count) {
  if (count <= 0) return 0;
  auto* file = dynamic_cast<TFileStream*>(&source.BulkStream());
  if (file == nullptr) return TStream::CopyFrom(source, count);

  loff_t from = file->Position();
  loff_t to = Position();
  // copy_file_range moves neither descriptor's offset: both streams are put
  // behind what was copied afterwards, the source through its own layer.
  const auto settle = [&](int64_t copied) {
    Seek(to, TSeekOrigin::soBeginning);
    source.Seek(copied, TSeekOrigin::soCurrent);
  };
  int64_t left = count;
  while (left > 0) {
    const ssize_t n = ::copy_file_range(file->FHandle, &from, FHandle, &to,
                                        static_cast<size_t>(std::min(left, kKernelCopyStep)), 0);
    if (n == -1) {
      if (errno == EINTR) continue;
      const int e = errno;
      settle(count - left);
      // No kernel copy between these two (other file systems, special files,
      // overlapping ranges of one file): the rest goes through our buffer.
      if (e == EXDEV || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == EBADF) {
        TStream::CopyFrom(source, left);
        return count;
      }
      throw EWriteError("Cannot copy from \"" + file->FFileName + "\" to \"" + FFileName + "\": " + ErrorText(e));
    }
    if (n == 0) {
      settle(count - left);
      throw EReadError("Cannot read from \"" + file->FFileName + "\": " + std::to_string(count) +
                       " bytes to copy, " + std::to_string(count - left) + " there");
    }
    left -= n;
  }
  settle(count);
  return count;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (FPositional) {
    int64_t base = 0;
    switch (origin) {
      case TSeekOrigin::soBeginning: base = 0; break;
      case TSeekOrigin::soCurrent: base = FPos; break;
      case TSeekOrigin::soEnd: base = GetSize(); break;
    }
    // As lseek: EINVAL for a negative result, EOVERFLOW past the largest offset.
    if (offset < 0 ? base + offset < 0 : base > std::numeric_limits<int64_t>::max() - offset) {
      throw EStreamError("Cannot seek in \"" + FFileName + "\": " + ErrorText(offset < 0 ? EINVAL : EOVERFLOW));
    }
    FPos = base + offset;
    return FPos;
  }
  int whence = SEEK_SET;
  switch (origin) {
    case TSeekOrigin::soBeginning: whence = SEEK_SET; break;
    case TSeekOrigin::soCurrent: whence = SEEK_CUR; break;
    case TSeekOrigin::soEnd: whence = SEEK_END; break;
  }
  const off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  if (r == -1) {
    throw EStreamError("Cannot seek in \"" + FFileName + "\": " + ErrorText(errno));
  }
  return r;
}

int64_t TFileStream::GetSize() {
  struct stat st {};
  if (::fstat(FHandle, &st) == -1) {
    throw EStreamError("Cannot get the size of \"" + FFileName + "\": " + ErrorText(errno));
  }
  return st.st_size;
}

void TFileStream::SetSize(int64_t newSize) {
  if (newSize < 0) {
    throw EWriteError("Cannot resize \"" + FFileName + "\": " + ErrorText(EINVAL));
  }
  int r;
  do {
    r = ::ftruncate(FHandle, static_cast<off_t>(newSize));
  } while (r == -1 && errno == EINTR);
  if (r == -1) {
    throw EWriteError("Cannot resize \"" + FFileName + "\": " + ErrorText(errno));
  }
  if (Position() > newSize) Seek(newSize, TSeekOrigin::soBeginning);
}

void TFileStream::Flush() {
  int r;
  do {
    r = ::fsync(FHandle);
  } while (r == -1 && errno == EINTR);
  // EINVAL: the descriptor does not support syncing (a pipe or device).
  if (r == -1 && errno != EINVAL) {
    throw EWriteError("Cannot flush \"" + FFileName + "\": " + ErrorText(errno));
  }
}

bool ExclusiveAccessPossible(const std::string& fileName) {
  int fd;
  do {
    fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) return false;
  struct stat st {};
  if (::fstat(fd, &st) == -1 || S_ISDIR(st.st_mode)) {
    CloseNoEintr(fd);
    return false;
  }
  bool locked = false;
  const int err = AnyOtherLock(fd, locked);
  CloseNoEintr(fd);
  if (err != 0) return LockingUnsupported(err);
  return !locked;
}
