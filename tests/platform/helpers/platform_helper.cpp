// A small program the platform tests start and end: it waits (optionally
// deaf to SIGTERM), holds or probes the single-instance lock, reports its
// working folder, or exits with a given code. Every mode that waits gives up
// by itself after a minute, so a failed test leaves nothing running.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/instance_lock.h"
#include "platform/processes.h"

namespace {

void WriteMarker(const char* path, const std::string& text) {
  std::string temp = std::string(path) + ".part";
  {
    std::ofstream out(temp);
    out << text;
  }
  // Renamed into place, so the test never reads a half-written marker.
  std::rename(temp.c_str(), path);
}

[[noreturn]] void WaitForever() {
  ::alarm(60);
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "wait" && argc >= 3) {  // wait MARKER [ignore-term] [name=COMM]
    for (int i = 3; i < argc; ++i) {
      if (std::strcmp(argv[i], "ignore-term") == 0) ::signal(SIGTERM, SIG_IGN);
      if (std::strncmp(argv[i], "name=", 5) == 0) ::prctl(PR_SET_NAME, argv[i] + 5, 0, 0, 0);
    }
    WriteMarker(argv[2], std::to_string(::getpid()));
    WaitForever();
  }
  if (mode == "lock" && argc >= 4) {  // lock ID MARKER: hold the lock until killed
    platform::TSingleInstanceLock lock(argv[2]);
    if (!lock.Acquired()) return 3;
    WriteMarker(argv[3], lock.Path());
    WaitForever();
  }
  if (mode == "trylock" && argc >= 3) {  // trylock ID: 0 acquired, 1 held elsewhere, 2 failed
    platform::TSingleInstanceLock lock(argv[2]);
    if (lock.Acquired()) return 0;
    return lock.HeldElsewhere() ? 1 : 2;
  }
  if (mode == "pwd" && argc >= 3) {  // pwd FILE
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return 2;
    WriteMarker(argv[2], buffer);
    return 0;
  }
  if (mode == "parent" && argc >= 3) {  // parent FILE: our parent's program, then 1 if it is a shell
    WriteMarker(argv[2], platform::ParentProcessPath() + "\n" + (platform::StartedFromShell() ? "1" : "0"));
    return 0;
  }
  if (mode == "exit" && argc >= 3) return std::atoi(argv[2]);
  std::fprintf(stderr, "usage: platform_helper wait|lock|trylock|pwd|parent|exit ...\n");
  return 64;
}
