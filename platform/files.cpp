#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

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


// Temporary names: ".NAME.velloro-" + 8 random letters or digits + ".tmp". A
// very long NAME is cut and followed by a hash of the whole name, so that the
// result stays within the file system's 255 bytes and still belongs to this
// one target.
constexpr size_t kMaxBaseInTemporaryName = 200;
constexpr const char* kTemporaryMark = ".velloro-";
constexpr size_t kRandomLength = 8;
constexpr const char* kTemporaryEnd = ".tmp";

std::string TemporaryPrefix(const std::string& base) {
  std::string kept = base;
  if (kept.size() > kMaxBaseInTemporaryName) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const unsigned char c : base) hash = (hash ^ c) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    kept = base.substr(0, kMaxBaseInTemporaryName - 9) + "~" + hex;
  }
  return "." + kept + kTemporaryMark;
}

std::string RandomSuffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char raw[kRandomLength];
  size_t got = 0;
  while (got < sizeof raw) {
    const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == -1 && errno != EINTR) {
      // No random source: a counter and the time still make a fresh name,
      // and O_EXCL makes sure nothing existing is taken.
      static unsigned counter = 0;
      struct timespec ts {};
      ::clock_gettime(CLOCK_MONOTONIC, &ts);
      uint64_t v = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(++counter) << 32) ^
                   static_cast<uint64_t>(::getpid());
      for (size_t i = got; i < sizeof raw; ++i, v = v * 6364136223846793005u + 1442695040888963407u)
        raw[i] = static_cast<unsigned char>(v >> 56);
      got = sizeof raw;
    }
  }
  std::string s;
  for (const unsigned char c : raw) s += kAlphabet[c % 36];
  return s;
}

// Copies every extended attribute of `from` (a path) onto the descriptor.
// Throws EAttributesNotKept when one cannot be read or set.
void CopyExtendedAttributes(const std::string& from, int toFd, const std::string& toName) {
  std::vector<char> names;
  for (;;) {
    const ssize_t n = ::listxattr(from.c_str(), nullptr, 0);
    if (n == -1) {
      if (errno == ENOTSUP) return;  // the file system keeps none
      throw EAttributesNotKept("Cannot read the extended attributes of \"" + from + "\": " + ErrorText(errno));
    }
    if (n == 0) return;
    names.resize(static_cast<size_t>(n));
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    if (got == -1 && errno == ERANGE) continue;  // grew in between
    if (got == -1)
      throw EAttributesNotKept("Cannot read the extended attributes of \"" + from + "\": " + ErrorText(errno));
    names.resize(static_cast<size_t>(got));
    break;
  }
  std::vector<char> value;
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    if (name.empty()) continue;
    ssize_t n;
    for (;;) {
      n = ::getxattr(from.c_str(), name.c_str(), nullptr, 0);
      if (n == -1) break;
      value.resize(static_cast<size_t>(n));
      n = ::getxattr(from.c_str(), name.c_str(), value.data(), value.size());
      if (n == -1 && errno == ERANGE) continue;
      break;
    }
    if (n == -1) {
      if (errno == ENODATA) continue;  // removed in between
      throw EAttributesNotKept("Cannot read the attribute " + name + " of \"" + from + "\": " + ErrorText(errno));
    }
    if (::fsetxattr(toFd, name.c_str(), value.data(), static_cast<size_t>(n), 0) == -1)
      throw EAttributesNotKept("Cannot give the attribute " + name + " to \"" + toName + "\": " + ErrorText(errno));
  }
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

bool IsTemporaryNameFor(const std::string& entryName, const std::string& targetBase) {
  const std::string prefix = TemporaryPrefix(targetBase);
  const size_t endLength = std::strlen(kTemporaryEnd);
  if (entryName.size() != prefix.size() + kRandomLength + endLength) return false;
  if (entryName.compare(0, prefix.size(), prefix) != 0) return false;
  if (entryName.compare(prefix.size() + kRandomLength, endLength, kTemporaryEnd) != 0) return false;
  for (size_t i = prefix.size(); i < prefix.size() + kRandomLength; ++i) {
    const char c = entryName[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

int RemoveLeftoverTemporaries(const std::string& targetFileName) {
  try {
    std::string dir, base;
    SplitPath(ResolveTarget(targetFileName), dir, base);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return 0;
    int removed = 0;
    const int dfd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
      if (!IsTemporaryNameFor(e->d_name, base)) continue;
      struct stat st {};
      // Regular files only; a link planted under such a name is left alone.
      if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == -1 || !S_ISREG(st.st_mode)) continue;
      if (::unlinkat(dfd, e->d_name, 0) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
  } catch (...) {
    return 0;
  }
}

TSafeFileReplace::TSafeFileReplace(const std::string& targetFileName) {
  FTarget = ResolveTarget(targetFileName);

  struct stat target {};
  bool exists = true;
  if (::stat(FTarget.c_str(), &target) == -1) {
    if (errno != ENOENT) ThrowOpen(FTarget, ErrorText(errno));
    exists = false;
  }
  if (exists && !S_ISREG(target.st_mode)) {
    ThrowOpen(FTarget, S_ISDIR(target.st_mode) ? ErrorText(EISDIR) : "not a regular file");
  }

  // A fresh name each time, taken only if nobody has it: whatever exists
  // under such a name (a user's file, a link) is never touched.
  std::string dir, base;
  SplitPath(FTarget, dir, base);
  const std::string prefix = (dir == "/" ? dir : dir + "/") + TemporaryPrefix(base);
  int fd = -1;
  for (int attempt = 0; fd == -1; ++attempt) {
    FTempName = prefix + RandomSuffix() + kTemporaryEnd;
    fd = ::open(FTempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd == -1 && !(errno == EINTR || (errno == EEXIST && attempt < 100))) ThrowOpen(FTempName, ErrorText(errno));
  }

  try {
    if (exists) {
      struct stat temp {};
      if (::fstat(fd, &temp) == -1) ThrowOpen(FTempName, ErrorText(errno));
      if (temp.st_uid != target.st_uid || temp.st_gid != target.st_gid) {
        // Only root may give a file away; an ordinary owner may still set the
        // group when a member of it. A replacement that would belong to
        // somebody else than the original is not made.
        if (::fchown(fd, target.st_uid, target.st_gid) == -1) {
          const int e = errno;
          throw EAttributesNotKept("Cannot give \"" + FTempName + "\" the owner and group of \"" + FTarget +
                                   "\": " + ErrorText(e));
        }
      }
      // After fchown, which clears set-id bits; before the attributes, so that
      // an access control list sets the group bits as it had them.
      if (::fchmod(fd, target.st_mode & 07777) == -1 && errno != EPERM && errno != EOPNOTSUPP)
        ThrowOpen(FTempName, ErrorText(errno));
      CopyExtendedAttributes(FTarget, fd, FTempName);
    }
  } catch (...) {
    ::close(fd);
    ::unlink(FTempName.c_str());
    throw;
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
