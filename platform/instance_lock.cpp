#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace platform {

namespace {

// A folder we may keep the lock file in: a real folder (not a link to one),
// owned by us, that others cannot write to. Returns an open descriptor, so
// what we checked is what we use.
int OpenPrivateFolder(const std::string& path, std::string& why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 022) != 0) {
    why = path + " is not a private folder of this user";
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string EnvPath(const char* name) {
  const char* value = std::getenv(name);
  // Relative values are to be ignored, like the XDG rules say.
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

}  // namespace

std::string TSingleInstanceLock::LockFileName(std::string_view identifier) {
  std::string name;
  for (char c : identifier.substr(0, 200)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    name += ok ? c : '_';
  }
  if (name.empty()) name = "velloro";
  return name + ".lock";
}

TSingleInstanceLock::TSingleInstanceLock(std::string_view identifier) {
  const std::string name = LockFileName(identifier);
  std::string folder = EnvPath("XDG_RUNTIME_DIR");
  std::string why;
  int dirFd = folder.empty() ? -1 : OpenPrivateFolder(folder, why);
  if (dirFd < 0) {
    std::string tmp = EnvPath("TMPDIR");
    folder = (tmp.empty() ? std::string("/tmp") : tmp) + "/velloro-" + std::to_string(::getuid());
    // An existing one is fine when it passes the checks; somebody else's, or
    // a link planted there, does not.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      FError = "Cannot create " + folder + ": " + std::strerror(errno);
      return;
    }
    dirFd = OpenPrivateFolder(folder, why);
    if (dirFd < 0) {
      FError = "No private folder for the lock file: " + why;
      return;
    }
  }
  FPath = folder + "/" + name;
  int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  int openErr = errno;
  ::close(dirFd);
  if (fd < 0) {
    FError = "Cannot open " + FPath + ": " + std::strerror(openErr);
    return;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int r = ::fcntl(fd, F_OFD_SETLK, &lock);
  int err = errno;
  if (r != 0 && err == EINVAL) {
    // A kernel before 3.15: flock locks belong to the open file description too.
    r = ::flock(fd, LOCK_EX | LOCK_NB);
    err = errno;
    if (r != 0 && err == EWOULDBLOCK) err = EAGAIN;
  }
  if (r != 0) {
    ::close(fd);
    FHeldElsewhere = err == EAGAIN || err == EACCES;
    FError = FHeldElsewhere ? "Another instance holds " + FPath : "Cannot lock " + FPath + ": " + std::strerror(err);
    return;
  }
  FFd = fd;
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    // Only information for people; its failure changes nothing.
    [[maybe_unused]] ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
}

TSingleInstanceLock::~TSingleInstanceLock() {
  if (FFd >= 0) ::close(FFd);
}

}  // namespace platform
