#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

std::string ErrorText(int err) { return std::strerror(err); }

[[noreturn]] void ThrowOpen(const std::string& fileName, const std::string& reason) {
  throw EFOpenError("Cannot create file \"" + fileName + "\": " + reason);
}

void SplitPath(const std::string& path, std::string& dir, std::string& base) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    dir = ".";
    base = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
}

std::string RealPath(const std::string& path, int& err) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) {
    err = errno;
    return {};
  }
  std::string s(r);
  std::free(r);
  err = 0;
  return s;
}

// The absolute path the target stands for, symbolic links resolved. A target
// that does not exist yet (or a link to a name that does not exist yet)
// resolves to that name inside its resolved folder.
std::string ResolveTarget(const std::string& target) {
  int err = 0;
  std::string resolved = RealPath(target, err);
  if (err == 0) return resolved;
  if (err != ENOENT) ThrowOpen(target, ErrorText(err));

  std::string p = target;
  for (int hops = 0;; ++hops) {
    if (hops > 40) ThrowOpen(target, ErrorText(ELOOP));
    struct stat st {};
    if (::lstat(p.c_str(), &st) == -1) {
      if (errno == ENOENT) break;
      ThrowOpen(target, ErrorText(errno));
    }
    if (!S_ISLNK(st.st_mode)) break;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(p.c_str(), buf, sizeof(buf));
    if (n == -1) ThrowOpen(target, ErrorText(errno));
    if (n == static_cast<ssize_t>(sizeof(buf))) ThrowOpen(target, ErrorText(ENAMETOOLONG));
    std::string link(buf, static_cast<size_t>(n));
    if (link.empty() || link[0] != '/') {
      std::string dir, base;
      SplitPath(p, dir, base);
      link = dir + "/" + link;
    }
    p = link;
  }
  std::string dir, base;
  SplitPath(p, dir, base);
  if (base.empty() || base == "." || base == "..") ThrowOpen(target, ErrorText(EISDIR));
  std::string realDir = RealPath(dir, err);
  if (err != 0) ThrowOpen(target, ErrorText(err));
  if (realDir.back() != '/') realDir += '/';
  return realDir + base;
}

// Best effort: the rename has happened already, a failure here only means
// that it may not have reached the disk yet.
void SyncDirectoryOf(const std::string& path) {
  std::string dir, base;
  SplitPath(path, dir, base);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) return;
  while (::fsync(fd) == -1 && errno == EINTR) {
  }
  ::close(fd);
}

}  // namespace

bool FileExists(const std::string& fileName) {
  struct stat st {};
  return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteFile(const std::string& fileName) { return ::unlink(fileName.c_str()) == 0; }

bool FileWritable(const std::string& fileName) { return ::access(fileName.c_str(), W_OK) == 0; }

std::optional<int64_t> GetFileModTime(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) == -1) return std::nullopt;
  int64_t ns = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(st.st_mtim.tv_sec), kNanosPerSecond, &ns) ||
      __builtin_add_overflow(ns, static_cast<int64_t>(st.st_mtim.tv_nsec), &ns)) {
    return std::nullopt;
  }
  return ns;
}

bool SetFileModTime(const std::string& fileName, int64_t nanoseconds) {
  int64_t sec = nanoseconds / kNanosPerSecond;
  int64_t nsec = nanoseconds % kNanosPerSecond;
  if (nsec < 0) {  // floor, so times before 1970 work too
    nsec += kNanosPerSecond;
    --sec;
  }
  struct timespec times[2] {};
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time unchanged
  times[1].tv_sec = static_cast<time_t>(sec);
  times[1].tv_nsec = static_cast<long>(nsec);
  return ::utimensat(AT_FDCWD, fileName.c_str(), times, 0) == 0;
}

bool RemoveLeftoverTemporary(const std::string& targetFileName) {
  try {
    const std::string temp = ResolveTarget(targetFileName) + ".tmp";
    struct stat st {};
    // Only a regular file (or a link planted under the name, which unlink
    // removes without following) is taken away.
    if (::lstat(temp.c_str(), &st) == -1 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(temp.c_str()) == 0;
  } catch (...) {
    return false;
  }
}

TSafeFileReplace::TSafeFileReplace(const std::string& targetFileName) {
  FTarget = ResolveTarget(targetFileName);
  FTempName = FTarget + ".tmp";

  struct stat target {};
  bool exists = true;
  if (::stat(FTarget.c_str(), &target) == -1) {
    if (errno != ENOENT) ThrowOpen(FTarget, ErrorText(errno));
    exists = false;
  }
  if (exists && !S_ISREG(target.st_mode)) {
    ThrowOpen(FTarget, S_ISDIR(target.st_mode) ? ErrorText(EISDIR) : "not a regular file");
  }

  // A stale temporary file from an interrupted save (or anything planted under
  // its name, a link included) goes first; O_EXCL | O_NOFOLLOW then make sure
  // the file written is one this object created.
  ::unlink(FTempName.c_str());
  int fd;
  do {
    fd = ::open(FTempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                exists ? 0600 : 0666);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) ThrowOpen(FTempName, ErrorText(errno));

  if (exists) {
    struct stat temp {};
    if (::fstat(fd, &temp) == 0 && (temp.st_uid != target.st_uid || temp.st_gid != target.st_gid)) {
      // Only root may give a file away; an ordinary owner may still set the
      // group when a member of it. Failure here is not an error.
      if (::fchown(fd, target.st_uid, target.st_gid) == -1) {
        [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), target.st_gid);
      }
    }
    // After fchown, which clears set-id bits.
    if (::fchmod(fd, target.st_mode & 07777) == -1 && errno != EPERM && errno != EOPNOTSUPP) {
      const int e = errno;
      ::close(fd);
      ::unlink(FTempName.c_str());
      ThrowOpen(FTempName, ErrorText(e));
    }
  }

  try {
    FStream = std::make_unique<TFileStream>(fd, FTempName, TFileShareMode::fmShareExclusive);
  } catch (...) {
    ::unlink(FTempName.c_str());  // the descriptor is closed by TFileStream
    throw;
  }
}

TSafeFileReplace::~TSafeFileReplace() {
  if (!FCommitted && FStream) {
    FStream.reset();
    ::unlink(FTempName.c_str());
  }
}

void TSafeFileReplace::Commit() {
  if (FCommitted) return;
  if (!FStream) throw EWriteError("Cannot replace \"" + FTarget + "\": the save has already failed");
  try {
    FStream->Flush();
  } catch (...) {
    FStream.reset();
    ::unlink(FTempName.c_str());
    throw;
  }
  FStream.reset();
  if (::rename(FTempName.c_str(), FTarget.c_str()) == -1) {
    const int e = errno;
    ::unlink(FTempName.c_str());
    throw EWriteError("Cannot replace \"" + FTarget + "\": " + ErrorText(e));
  }
  FCommitted = true;
  SyncDirectoryOf(FTarget);
}

}  // namespace platform
