// Other processes for the reliability tests: the save child (a separate
// program that saves one file and can be killed in the middle), and a process
// that holds a file open or locked while the test saves it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace reliability {

struct TChildEnd {
  bool Exited = false;  // ended by exit; ExitCode is valid
  int ExitCode = -1;
  int Signal = 0;       // the signal that ended it
};

std::string Describe(const TChildEnd& end);

// The save child with these arguments (editor extension, file, options; see
// save_child.h), started with a pipe on which it announces the save.
class TSaveChild {
 public:
  explicit TSaveChild(const std::vector<std::string>& args);
  ~TSaveChild();  // kills and reaps a child that is still there
  TSaveChild(const TSaveChild&) = delete;
  TSaveChild& operator=(const TSaveChild&) = delete;

  // Block until the child says it starts saving, or that the save has
  // returned (true), or ends without saying so (false: it failed before).
  bool WaitForSave();
  bool WaitForSaveEnd();
  void Kill();
  TChildEnd Wait();

 private:
  pid_t FPid = -1;
  int FReady = -1;
};

// Runs the save child to its end.
TChildEnd RunSaveChild(const std::vector<std::string>& args);

// A forked process that keeps a file open the way another program would,
// from construction until destruction.
class THolder {
 public:
  enum class TKind {
    ShareExclusive,  // this program's share mode "no sharing", read and write
    Reader,          // this program's reader: read only, others may read but not write
    PosixWriteLock,  // any program: a classic fcntl write lock on the whole file
  };
  THolder(const std::string& fileName, TKind kind);
  ~THolder();
  THolder(const THolder&) = delete;
  THolder& operator=(const THolder&) = delete;

  // False when the holder could not open or lock the file.
  bool Holding() const { return FHolding; }

 private:
  pid_t FPid = -1;
  int FRelease = -1;
  bool FHolding = false;
};

const char* KindName(THolder::TKind kind);

}  // namespace reliability
