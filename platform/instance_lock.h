// One running instance per user: a lock file in the user's runtime folder.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Holds "<identifier>.lock" in $XDG_RUNTIME_DIR (when that is unset or not a
// folder of ours: a private folder "velloro-<uid>" under $TMPDIR or /tmp,
// made with mode 0700 and checked to be ours and not a symbolic link) for the
// object's life. The lock is an open-file-description lock (flock on kernels
// without them) on the open file, not the file's existence: it goes with the
// descriptor, so a crashed or killed holder never leaves a stale lock, and a
// second object in the same process is refused like another process. The
// file itself stays (removing it would let a later instance lock a file that
// a waiting one already opened); it holds the pid of the last holder, for
// people looking. The identifier is lowered and anything outside
// [a-z0-9._-] becomes '_', so it names a file and never a path.
class TSingleInstanceLock {
 public:
  explicit TSingleInstanceLock(std::string_view identifier);
  ~TSingleInstanceLock();
  TSingleInstanceLock(const TSingleInstanceLock&) = delete;
  TSingleInstanceLock& operator=(const TSingleInstanceLock&) = delete;

  bool Acquired() const { return FFd >= 0; }
  // Not acquired because another holder has it (as opposed to a failure).
  bool HeldElsewhere() const { return FHeldElsewhere; }
  const std::string& Path() const { return FPath; }
  // Why the lock was not acquired; empty when it was.
  const std::string& Error() const { return FError; }

  // The file name an identifier gives ("<sanitised>.lock").
  static std::string LockFileName(std::string_view identifier);

 private:
  int FFd = -1;
  bool FHeldElsewhere = false;
  std::string FPath;
  std::string FError;
};

}  // namespace platform
