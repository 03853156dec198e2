// The one way a tag save reaches a file. A format only says what its new
// bytes are: either regions written over the file in place, or the whole new
// content produced into a stream. Everything else is decided here, the same
// for every format:
//  - a file the user may not write is refused, never replaced: no write
//    permission for us (or, for root, no write bit at all: the user marked it
//    read-only), a read-only file system, an immutable file;
//  - the file is held with "others may read, not write" for the whole save;
//    whether a rewrite may replace it (no other descriptor has it open) is
//    asked before our own descriptor exists, which would count as a user;
//  - an update in place is flushed to the disk (fsync) before it counts as
//    saved;
//  - a rewrite goes through a temporary file of ours next to the original
//    (TSafeFileReplace: unique hidden name, owner, group, mode and extended
//    attributes of the original, fsync, one atomic rename);
//  - a rewrite would give the file a new inode, so a file with several hard
//    links is refused rather than split from its other names;
//  - temporary files that a killed save of this file left behind go while the
//    file is held; nothing else is ever removed;
//  - optionally the modification time is put back when the save is over;
//  - every failure ends in one TSaveError (never an exception), with a text
//    for the user.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_stream.h"
#include "platform/memory_stream.h"

namespace platform {

enum class TSaveError {
  None,
  NotFound,     // no such file (and creating one was not asked for)
  NotRegular,   // a folder, a device, a pipe
  ReadOnly,     // the user may not write the file
  OpenFailed,   // cannot be opened now (another program is writing it)
  InUse,        // a rewrite needs the file to itself; somebody has it open
  HardLinked,   // a rewrite would split the file from its other names
  ReadFailed,   // the original could not be read
  WriteFailed,  // a full disk, a quota, an I/O error, the folder not writable
  NotKept,      // the owner, group or extended attributes could not be carried over
  Abandoned,    // the format gave up while producing its bytes; its own result stands
  Failed,       // anything unexpected
};

// A short English explanation for the user ("the file is read-only; nothing
// was saved").
const char* SaveErrorText(TSaveError error);

// Each format reports a save by its own result numbers; this says which of its
// numbers stands for which failure of the save path, and SaveResultCode maps
// a failure onto them (Abandoned onto Generic: the format returns its own
// code in that case instead).
struct TSaveResultCodes {
  int Success;
  int OpenError;    // NotFound, NotRegular, OpenFailed
  int ReadOnly;
  int InUse;
  int HardLinked;
  int ReadError;
  int WriteError;   // WriteFailed, NotKept
  int Generic;      // Abandoned, Failed
};
int SaveResultCode(TSaveError error, const TSaveResultCodes& codes);

// The detail of the last failed save of this thread (like errno): the format
// models answer with result numbers only, and the editors add this text to
// what they tell the user. Cleared by every TFileSave::Open.
const std::string& LastSaveErrorDetail();
void ClearLastSaveErrorDetail();

class TFileSave {
 public:
  // keepModTime: put the file's modification time back when the save is over
  // (when this object goes), whichever way it ends.
  explicit TFileSave(std::string fileName, bool keepModTime = false);
  ~TFileSave();
  TFileSave(const TFileSave&) = delete;
  TFileSave& operator=(const TFileSave&) = delete;

  // Opens the file for the save. With createIfMissing a file that does not
  // exist yet is not an error: Source() is then empty and only Rewrite can
  // save (the new file gets mode 0666 & ~umask).
  TSaveError Open(bool createIfMissing = false);

  bool Exists() const { return FFile != nullptr; }
  // The original's bytes (an empty stream for a file to be created). Valid
  // after a successful Open.
  TStream& Source();
  // The original, open for reading and writing, for updates in place; only
  // when Exists().
  TFileStream& File() { return *FFile; }

  // Updates the file in place: `write` writes its regions into the file and
  // returns false to give up. Then the file is flushed to the disk. A write
  // that fails midway may leave part of the new regions in the file (the
  // formats only do this where the old and new regions are the same size).
  TSaveError UpdateInPlace(const std::function<bool(TFileStream& file)>& write);

  // Rewrites the whole file: `produce` writes the complete new content into
  // `target` (reading the original from `source` as it needs) and returns
  // false to give up. The original stays untouched until the new content is
  // complete and on the disk, then is replaced in one step.
  TSaveError Rewrite(const std::function<bool(TStream& source, TStream& target)>& produce);

  // What went wrong, with the system's reason where there is one.
  const std::string& ErrorDetail() const { return FDetail; }

 private:
  TSaveError Fail(TSaveError error, const std::string& detail);

  std::string FFileName;
  bool FKeepModTime;
  std::optional<int64_t> FModTime;
  bool FExclusive = false;
  std::unique_ptr<TFileStream> FFile;
  std::unique_ptr<TMemoryStream> FEmpty;
  std::string FDetail;
};

}  // namespace platform
