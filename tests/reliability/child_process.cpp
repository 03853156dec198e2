/*
 * Forks processes that save or hold a file and ties them to the test with pipes, so that the test
 * waits for a byte or an end of file instead of guessing a delay. TSaveChild executes a separate
 * program and reads its 's' and then its 'd' from one pipe. THolder stays in the forked copy,
 * answers with one byte whether it has the file, and keeps it until a second pipe closes. Both are
 * collected through Reap, which turns the wait status into a TChildEnd.
 */
#include "tests/reliability/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "platform/file_stream.h"

namespace reliability {

namespace {

// The descriptor the save child finds its end of the pipe on.
constexpr int kChildReadyFd = 10;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Blocks until the process ends and removes its zombie, so a pid may be reaped only once. After
// SIGKILL, Exited stays false, ExitCode stays -1 and Signal is 9.
TChildEnd Reap(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r == -1 && errno == EINTR);
  if (r == -1) Fail("waitpid");
  TChildEnd end;
  if (WIFEXITED(status)) {
    end.Exited = true;
    end.ExitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.Signal = WTERMSIG(status);
  }
  return end;
}

// End of file and read errors both give '\0', so a process that dies without writing compares
// unequal to the expected byte.
char ReadByte(int fd) {
  char c = 0;
  ssize_t n;
  do {
    n = ::read(fd, &c, 1);
  } while (n == -1 && errno == EINTR);
  return n == 1 ? c : '\0';
}

}  // namespace

std::string Describe(const TChildEnd& end) {
  if (end.Exited) return "exit code " + std::to_string(end.ExitCode);
  if (end.Signal != 0) return std::string("signal ") + strsignal(end.Signal);
  return "unknown end";
}

TSaveChild::TSaveChild(const std::vector<std::string>& args) {
  std::vector<std::string> all = {VELLORO_SAVE_CHILD_EXE};
  all.insert(all.end(), args.begin(), args.end());
  all.insert(all.end(), {"--ready-fd", std::to_string(kChildReadyFd)});
  // These pointers lead into the strings of all, which must not change before execv. Building them
  // ahead of the fork leaves the child only system calls to make.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) Fail("pipe2");
  FPid = ::fork();
  if (FPid == -1) {
    ::close(fds[0]);
    ::close(fds[1]);
    Fail("fork");
  }
  if (FPid == 0) {
    // dup2 onto itself would keep close-on-exec.
    if (fds[1] == kChildReadyFd) {
      ::fcntl(kChildReadyFd, F_SETFD, 0);
    } else if (::dup2(fds[1], kChildReadyFd) == -1) {
      ::_exit(127);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  FReady = fds[0];
}

TSaveChild::~TSaveChild() {
  if (FReady != -1) ::close(FReady);
  if (FPid > 0) {
    ::kill(FPid, SIGKILL);
    Reap(FPid);
  }
}

// Each call consumes one byte, so this one comes before WaitForSaveEnd. Bytes already written
// survive the child and can still be read after Wait.
bool TSaveChild::WaitForSave() { return ReadByte(FReady) == 's'; }
bool TSaveChild::WaitForSaveEnd() { return ReadByte(FReady) == 'd'; }

void TSaveChild::Kill() {
  // Also fine when the child has ended already: a zombie takes no signal.
  if (FPid > 0) ::kill(FPid, SIGKILL);
}

TChildEnd TSaveChild::Wait() {
  const TChildEnd end = Reap(FPid);
  // The system may reuse a reaped pid; -1 keeps Kill and the destructor from signalling a
  // stranger.
  FPid = -1;
  return end;
}

TChildEnd RunSaveChild(const std::vector<std::string>& args) {
  TSaveChild child(args);
  return child.Wait();
}

const char* KindName(THolder::TKind kind) {
  switch (kind) {
    case THolder::TKind::ShareExclusive: return "exclusive";
    case THolder::TKind::Reader: return "reader";
    case THolder::TKind::PosixWriteLock: return "posix write lock";
  }
  return "?";
}

THolder::THolder(const std::string& fileName, TKind kind) {
  int ready[2];
  int release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) Fail("pipe2");
  if (::pipe2(release, O_CLOEXEC) != 0) Fail("pipe2");
  FPid = ::fork();
  if (FPid == -1) {
    for (const int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
    Fail("fork");
  }
  if (FPid == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    char answer = '0';
    int fd = -1;
    // Never deleted, since destroying the stream would close the file while the test still needs
    // it held.
    [[maybe_unused]] TFileStream* stream = nullptr;
    try {
      switch (kind) {
        case TKind::ShareExclusive:
          stream = new TFileStream(fileName, TFileOpenMode::fmOpenReadWrite, TFileShareMode::fmShareExclusive);
          break;
        case TKind::Reader:
          stream = new TFileStream(fileName, TFileOpenMode::fmOpenRead, TFileShareMode::fmShareDenyWrite);
          break;
        case TKind::PosixWriteLock: {
          fd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
          // Zeroed l_start and l_len mean from the first byte to the end, however far the file
          // grows. The lock belongs to the process, so it conflicts only with other processes.
          struct flock fl {};
          fl.l_type = F_WRLCK;
          fl.l_whence = SEEK_SET;
          if (fd == -1 || ::fcntl(fd, F_SETLK, &fl) == -1) throw std::runtime_error("lock");
          break;
        }
      }
      answer = '1';
    } catch (...) {
    }
    [[maybe_unused]] const ssize_t w = ::write(ready[1], &answer, 1);
    ReadByte(release[0]);  // returns when the test closes its end
    // No destructors, no atexit handlers of the test binary: the holder only
    // has to let go of the file, which the end of the process does.
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  FRelease = release[1];
  // Waits for the answer, so the file is already held, or the attempt has failed, when the
  // constructor returns.
  FHolding = ReadByte(ready[0]) == '1';
  ::close(ready[0]);
}

// Closing comes first: it ends the read the holder waits in, and Reap would otherwise block
// forever. Once Reap returns, the file is free.
THolder::~THolder() {
  ::close(FRelease);
  if (FPid > 0) Reap(FPid);
}

}  // namespace reliability
