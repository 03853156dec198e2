#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace platform {

namespace {

std::atomic<bool> GForceFallback{false};

// After SIGKILL a process normally goes at once; one stuck in an
// uninterruptible wait (a dead NFS server) may not go at all.
constexpr std::chrono::milliseconds KillWait{5000};

std::string ErrnoText(int err) { return std::strerror(err); }

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// A whole small /proc file; /proc files report size 0, so read until EOF.
// Capped: stat and comm lines are far below it.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  std::array<char, 1024> buffer{};
  constexpr size_t Limit = 64 * 1024;
  while (text.size() < Limit) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

std::string ReadLink(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    if (target.size() >= 1 << 20) return {};
    target.resize(target.size() * 2);
  }
}

// The kernel marks the executable of a process whose file was unlinked (or
// replaced by an update) with " (deleted)". A file that really has such a
// name still exists, which tells the two apart.
std::string ExecutablePath(const std::string& linkPath, bool* deleted) {
  std::string target = ReadLink(linkPath);
  constexpr std::string_view Suffix = " (deleted)";
  *deleted = false;
  if (target.size() > Suffix.size() && target.ends_with(Suffix)) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
      target.resize(target.size() - Suffix.size());
      *deleted = true;
    }
  }
  return target;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// /proc/PID/stat is "PID (COMM) STATE PPID ... STARTTIME ...". COMM is chosen
// by the program and may hold spaces and ')', so the fields after it are
// found from the LAST ')'.
bool ParseStat(const std::string& stat, TProcessInfo& info) {
  size_t open = stat.find('(');
  size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  if (info.Name.empty()) info.Name = stat.substr(open + 1, close - open - 1);
  std::vector<std::string_view> fields;  // fields[0] is field 3 (state)
  std::string_view rest(stat);
  rest.remove_prefix(close + 1);
  size_t pos = 0;
  while (pos < rest.size() && fields.size() < 20) {
    while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\n')) ++pos;
    size_t end = pos;
    while (end < rest.size() && rest[end] != ' ' && rest[end] != '\n') ++end;
    if (end > pos) fields.push_back(rest.substr(pos, end - pos));
    pos = end;
  }
  if (fields.size() < 20) return false;
  if (fields[0].size() != 1) return false;
  info.Zombie = fields[0][0] == 'Z' || fields[0][0] == 'X';
  return ParseNumber(fields[1], info.ParentPid) && ParseNumber(fields[19], info.StartTime);
}

bool SameProcess(const TProcessInfo& a, const TProcessInfo& b) {
  return a.Pid == b.Pid && a.StartTime == b.StartTime && a.ExePath == b.ExePath;
}

int PidfdOpen(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int PidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Whether the process `expected` is gone: no such pid, a zombie, or the id
// already taken by another process.
bool Gone(const TProcessInfo& expected) {
  auto now = ProcessInfo(expected.Pid);
  return !now || now->Zombie || now->StartTime != expected.StartTime;
}

// Waits until the process has ended or `timeout` has passed.
bool WaitForEnd(int pidfd, const TProcessInfo& expected, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (pidfd >= 0) {
      // A pidfd turns readable when the process has exited, zombie or not.
      pollfd p{pidfd, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
      if (r > 0) return true;
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return Gone(expected);
      return false;
    }
    if (Gone(expected)) return true;
    if (left.count() <= 0) return false;
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
  }
}

class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

}  // namespace

std::optional<TProcessInfo> ProcessInfo(int pid) {
  if (pid <= 0) return std::nullopt;
  std::string base = "/proc/" + std::to_string(pid);
  auto stat = ReadSmallFile(base + "/stat");
  if (!stat) return std::nullopt;
  TProcessInfo info;
  info.Pid = pid;
  if (auto comm = ReadSmallFile(base + "/comm")) {
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();
    info.Name = std::move(*comm);
  }
  if (!ParseStat(*stat, info)) return std::nullopt;
  if (!info.Zombie) info.ExePath = ExecutablePath(base + "/exe", &info.ExeDeleted);
  return info;
}

std::vector<TProcessInfo> ListProcesses() {
  std::vector<TProcessInfo> list;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return list;
  while (dirent* entry = ::readdir(dir)) {
    int pid = 0;
    if (!ParseNumber(std::string_view(entry->d_name), pid) || pid <= 0) continue;
    if (auto info = ProcessInfo(pid)) list.push_back(std::move(*info));
  }
  ::closedir(dir);
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.Pid < b.Pid; });
  return list;
}

std::string OwnExecutablePath() {
  bool deleted = false;
  return ExecutablePath("/proc/self/exe", &deleted);
}

void ForceProcessSignalFallbackForTesting(bool force) { GForceFallback = force; }

TEndResult EndProcess(const TProcessInfo& expected, std::chrono::milliseconds grace, std::string* error) {
  const int pid = expected.Pid;
  if (pid <= 0) {
    SetError(error, "Not a process id: " + std::to_string(pid));
    return TEndResult::Failed;
  }
  if (pid == ::getpid()) {
    SetError(error, "A program does not end itself this way.");
    return TEndResult::Failed;
  }
  int pidfd = -1;
  if (!GForceFallback) {
    pidfd = PidfdOpen(pid);
    if (pidfd < 0) {
      if (errno == ESRCH) return TEndResult::NotRunning;
      if (errno != ENOSYS) {
        SetError(error, "Cannot open process " + std::to_string(pid) + ": " + ErrnoText(errno));
        return TEndResult::Failed;
      }
    }
  }
  TFd holder(pidfd);
  // Read again only now: with the pidfd open, whatever we see here is the
  // process the pidfd refers to.
  auto now = ProcessInfo(pid);
  if (!now || now->Zombie) return TEndResult::NotRunning;
  if (!SameProcess(*now, expected)) return TEndResult::Replaced;

  auto send = [&](int signal) {
    int r = pidfd >= 0 ? PidfdSendSignal(pidfd, signal) : ::kill(pid, signal);
    return r == 0 ? 0 : errno;
  };
  int err = send(SIGTERM);
  if (err == ESRCH) return TEndResult::NotRunning;
  if (err == EPERM) {
    SetError(error, "Not allowed to end process " + std::to_string(pid) + " (" + expected.Name + ")");
    return TEndResult::Denied;
  }
  if (err != 0) {
    SetError(error, "Cannot signal process " + std::to_string(pid) + ": " + ErrnoText(err));
    return TEndResult::Failed;
  }
  if (WaitForEnd(pidfd, expected, grace)) return TEndResult::Ended;
  err = send(SIGKILL);
  if (err == ESRCH) return TEndResult::Ended;
  if (err != 0) {
    SetError(error, "Cannot kill process " + std::to_string(pid) + ": " + ErrnoText(err));
    return TEndResult::Failed;
  }
  if (WaitForEnd(pidfd, expected, KillWait)) return TEndResult::Ended;
  SetError(error, "Process " + std::to_string(pid) + " (" + expected.Name + ") did not end.");
  return TEndResult::StillRunning;
}

namespace {

// The first executable `name` in PATH, as posix_spawnp would find it.
std::string FindInPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return path;
  std::string result = std::string(cwd) + "/" + path;
  std::free(cwd);
  return result;
}

class TSpawnSetup {
 public:
  TSpawnSetup() {
    FAttrOk = ::posix_spawnattr_init(&FAttr) == 0;
    FActionsOk = ::posix_spawn_file_actions_init(&FActions) == 0;
  }
  ~TSpawnSetup() {
    if (FAttrOk) ::posix_spawnattr_destroy(&FAttr);
    if (FActionsOk) ::posix_spawn_file_actions_destroy(&FActions);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;
  bool Ok() const { return FAttrOk && FActionsOk; }
  posix_spawnattr_t FAttr{};
  posix_spawn_file_actions_t FActions{};

 private:
  bool FAttrOk = false;
  bool FActionsOk = false;
};

}  // namespace

TStartResult StartProgram(const std::string& program, const std::vector<std::string>& args,
                          const TStartOptions& options) {
  TStartResult result;
  auto fail = [&](const std::string& why) {
    result.Error = "Cannot start \"" + program + "\": " + why;
    return result;
  };
  if (program.empty()) return fail("no program given");

  std::vector<std::string> argv;
  std::string executable = program;
  bool searchPath = program.find('/') == std::string::npos;
  bool chdirInChild = !options.WorkingDirectory.empty();
  if (options.Elevated) {
    std::string pkexec = FindInPath("pkexec");
    if (pkexec.empty()) {
      result.Error = "Administrator rights are needed, but pkexec is not installed.";
      return result;
    }
    // pkexec wants an absolute program path and starts it in root's home
    // folder; our working directory reaches it only through env -C.
    // Checked here: what pkexec reports would only reach its own output.
    std::string target = AbsolutePath(FindInPath(program));
    if (target.empty()) return fail(ErrnoText(ENOENT));
    if (::access(target.c_str(), X_OK) != 0) return fail(ErrnoText(errno));
    executable = pkexec;
    searchPath = false;
    argv.push_back(pkexec);
    if (chdirInChild) {
      std::string env = FindInPath("env");
      if (env.empty()) return fail("env is needed to pass the working directory, but was not found");
      argv.insert(argv.end(), {env, "-C", options.WorkingDirectory});
      chdirInChild = false;
    }
    argv.push_back(target);
  } else {
    argv.push_back(program);
  }
  argv.insert(argv.end(), args.begin(), args.end());

  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  TSpawnSetup setup;
  if (!setup.Ok()) return fail("out of memory");
  // Whatever signals we ignore or block (SIGPIPE, signals a worker thread
  // keeps for itself) are not the child's business.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.Detached) flags |= POSIX_SPAWN_SETSID;
  ::posix_spawnattr_setsigmask(&setup.FAttr, &none);
  ::posix_spawnattr_setsigdefault(&setup.FAttr, &all);
  ::posix_spawnattr_setflags(&setup.FAttr, flags);
  if (chdirInChild && ::posix_spawn_file_actions_addchdir_np(&setup.FActions, options.WorkingDirectory.c_str()) != 0) {
    return fail("cannot use the working directory");
  }

  pid_t pid = 0;
  int err = searchPath ? ::posix_spawnp(&pid, executable.c_str(), &setup.FActions, &setup.FAttr, cargv.data(), environ)
                       : ::posix_spawn(&pid, executable.c_str(), &setup.FActions, &setup.FAttr, cargv.data(), environ);
  if (err != 0) {
    if (chdirInChild && err == ENOENT && ::access(options.WorkingDirectory.c_str(), F_OK) != 0) {
      return fail("the working directory " + options.WorkingDirectory + " does not exist");
    }
    return fail(ErrnoText(err));
  }
  result.Started = true;
  result.Pid = pid;
  if (options.Detached) {
    // Reaped in the background so it never lingers as a zombie. The thread
    // owns nothing of ours and may outlive every object.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return result;
}

int WaitProgram(int pid) {
  // waitpid(-1) or waitpid(0) would take any child.
  if (pid <= 0) return -1;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ParentProcessPath() {
  auto parent = ProcessInfo(::getppid());
  return parent ? parent->ExePath : std::string();
}

bool StartedFromShell() {
  auto parent = ProcessInfo(::getppid());
  if (!parent) return false;
  // Another user's shell (we were started through su or sudo -u) hides its
  // executable; its comm name is then the next best thing.
  return IsShellProgramName(parent->ExePath.empty() ? parent->Name : parent->ExePath);
}

bool IsShellProgramName(std::string_view fileName) {
  size_t slash = fileName.rfind('/');
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  // A login shell's argv[0] starts with '-'.
  if (fileName.starts_with('-')) fileName.remove_prefix(1);
  static constexpr std::string_view Shells[] = {"sh",   "bash", "dash", "zsh",   "fish", "ksh",  "ksh93", "mksh",
                                                "pdksh", "oksh", "tcsh", "csh",  "ash",  "yash", "posh",  "rbash"};
  return std::find(std::begin(Shells), std::end(Shells), fileName) != std::end(Shells);
}

}  // namespace platform
