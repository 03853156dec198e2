// Processes: a snapshot from /proc, ending a process without ever hitting a
// recycled process id, starting programs from an argument vector (never a
// command string through a shell), and who started us.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct TProcessInfo {
  int Pid = 0;
  int ParentPid = 0;
  std::string Name;     // /proc/PID/comm (at most 15 bytes, set by the program)
  // readlink of /proc/PID/exe; empty when it cannot be read (processes of
  // other users, kernel threads, zombies). When the file was deleted or
  // replaced since the process started (an update), the kernel's
  // " (deleted)" suffix is taken off and ExeDeleted set, so the path still
  // names the installed program.
  std::string ExePath;
  // Clock ticks after boot (field 22 of /proc/PID/stat). Together with the
  // pid it tells a process from a later one that got the same id.
  uint64_t StartTime = 0;
  bool ExeDeleted = false;
  bool Zombie = false;  // ended, not yet reaped by its parent
};

// Every process that can be seen, by ascending pid. Processes that end while
// the list is taken are left out.
std::vector<TProcessInfo> ListProcesses();
std::optional<TProcessInfo> ProcessInfo(int pid);
// Our own executable; empty when /proc is not available.
std::string OwnExecutablePath();

enum class TEndResult {
  Ended,         // it was running and has ended
  NotRunning,    // no such process (or only its zombie was left)
  Replaced,      // the id now belongs to another process: nothing was sent
  Denied,        // not ours to signal
  StillRunning,  // not even SIGKILL ended it in time (stuck in the kernel)
  Failed,        // a bad request (pid <= 0, ourselves) or an unexpected error
};

// Ends the process `expected` describes (from ListProcesses or ProcessInfo).
// A pidfd is opened first and the process is read again afterwards: only when
// its pid, StartTime and ExePath still match is it signalled, and through the
// pidfd, so the signal cannot reach a process that took over the id in the
// meantime. SIGTERM first; when it has not ended after `grace`, SIGKILL and a
// bounded wait. A process that is a zombie by then counts as ended (a child of
// ours that nobody reaped yet; it is not reaped here, so its parent's wait
// still gets the status); one that was a zombie already is NotRunning.
// Kernels without pidfds (before 5.3) get kill(2) after the same check; the
// window between check and signal is then a few microseconds.
// pid <= 0 and our own process are refused (Failed): kill(0) and kill(-1)
// cannot happen.
TEndResult EndProcess(const TProcessInfo& expected, std::chrono::milliseconds grace, std::string* error = nullptr);

// For tests: take the kill(2) path even on kernels with pidfds.
void ForceProcessSignalFallbackForTesting(bool force);

struct TStartOptions {
  std::string WorkingDirectory;  // empty: ours
  // In a session of its own (it survives our terminal closing) and reaped by
  // us in the background, so it never stays a zombie. Its pid is only good
  // for EndProcess/ProcessInfo, not for WaitProgram.
  bool Detached = true;
  // Through pkexec (absolute program path). pkexec starts programs in root's
  // home folder; a WorkingDirectory is passed as `env -C DIR program ...`.
  bool Elevated = false;
};

struct TStartResult {
  bool Started = false;
  int Pid = 0;
  std::string Error;  // names the program and the reason when not started
};

// `program` is a path or a name looked up in PATH; `args` are its arguments
// (without argv[0]). The child gets default signal handling and an empty
// signal mask, whatever ours are.
TStartResult StartProgram(const std::string& program, const std::vector<std::string>& args,
                          const TStartOptions& options = {});
// Waits for a program started with Detached = false: its exit code, or -1
// when it was killed by a signal or is not a child of ours.
int WaitProgram(int pid);

// The executable of our parent process; empty when anything fails.
std::string ParentProcessPath();
// Whether we were started from an interactive shell (a terminal), judged by
// our parent's program file name.
bool StartedFromShell();
// Whether a program file name (or argv[0]: a login shell's "-bash", or a path)
// is one of the usual shells.
bool IsShellProgramName(std::string_view fileName);

}  // namespace platform
