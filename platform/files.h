// File-system helpers and the safe whole-file replace.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_stream.h"

namespace platform {

bool FileExists(const std::string& fileName);  // a regular file (links followed)
bool DeleteFile(const std::string& fileName);
// Whether this process may open the file for writing (permissions only).
bool FileWritable(const std::string& fileName);

// Modification time in nanoseconds since the epoch; nullopt when unavailable.
std::optional<int64_t> GetFileModTime(const std::string& fileName);
bool SetFileModTime(const std::string& fileName, int64_t nanoseconds);

// The owner, group or extended attributes of a file cannot be carried over to
// its replacement (an ordinary user cannot give a file to somebody else).
class EAttributesNotKept : public EFOpenError {
 public:
  using EFOpenError::EFOpenError;
};

// Replaces a file as one step. The new content is written to a temporary file
// of ours next to the target, which gets the target's owner, group, mode and
// extended attributes (ACLs and security labels included). Commit flushes it
// to disk and renames it over the target in one atomic step, then syncs the
// folder. Until Commit succeeds the target is untouched; when the object is
// destroyed without a successful Commit the temporary file is removed. A
// target that is a symbolic link is replaced at the place the link points to,
// so the link stays a link.
// Details:
//  - the target is resolved with realpath; a target (or link target) that does
//    not exist yet is created, with mode 0666 & ~umask;
//  - a target that exists but is not a regular file is refused (EFOpenError);
//  - the temporary file is named ".NAME.velloro-XXXXXXXX.tmp" (X random
//    letters and digits), a hidden name no user file has, created with
//    O_CREAT | O_EXCL | O_NOFOLLOW and held with fmShareExclusive while it is
//    written; nothing that already exists is ever removed or reused;
//  - owner, group and attributes that cannot be carried over throw
//    EAttributesNotKept before a byte is written;
//  - the folder sync after the rename is best effort: the target has been
//    replaced by then, so its failure is not reported;
//  - a rename gives the target a new inode: other hard links to the old file
//    would keep the old content, which is why TFileSave refuses such files.
// Whether a file name is one of the temporary names of TSafeFileReplace for
// the target named `targetBase` (a name without folder).
bool IsTemporaryNameFor(const std::string& entryName, const std::string& targetBase);

// Removes temporary files that interrupted saves of this target left behind
// (names as above, regular files only). Only call it while the target is held
// for writing, so that no other save can be using one. Best effort: returns
// how many were removed.
int RemoveLeftoverTemporaries(const std::string& targetFileName);

class TSafeFileReplace {
 public:
  // Throws EFOpenError when the temporary file cannot be created.
  explicit TSafeFileReplace(const std::string& targetFileName);
  ~TSafeFileReplace();
  TSafeFileReplace(const TSafeFileReplace&) = delete;
  TSafeFileReplace& operator=(const TSafeFileReplace&) = delete;

  // Valid until Commit.
  TFileStream& Stream() { return *FStream; }
  const std::string& TempFileName() const { return FTempName; }
  // Throws EWriteError when flushing or renaming fails; the target is then
  // unchanged and the temporary file removed, and Stream() must not be used
  // any more (a later Commit throws again). Commit after a successful Commit
  // does nothing.
  void Commit();

 private:
  std::string FTarget;    // resolved target path
  std::string FTempName;
  std::unique_ptr<TFileStream> FStream;
  bool FCommitted = false;
};

}  // namespace platform
