/*
 * Carries a save from opening a file to either patching it or replacing it, and turns a failure
 * into a TSaveError plus a text. Open must succeed first: it leaves FFile set for an existing file
 * or FEmpty for one to be made, and records FExclusive and FModTime for the later steps.
 * UpdateInPlace needs FFile; Rewrite takes either. Failures pass through Fail, which fills FDetail
 * and, unless the format gave up, the thread's tLastDetail.
 */
#include "platform/file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace platform {

const char* SaveErrorText(TSaveError error) {
  switch (error) {
    case TSaveError::None:
      return "saved";
    case TSaveError::NotFound:
      return "the file does not exist (any more); nothing was saved";
    case TSaveError::NotRegular:
      return "this is not a regular file; nothing was saved";
    case TSaveError::ReadOnly:
      return "the file is read-only or you may not write it; nothing was saved";
    case TSaveError::OpenFailed:
      return "the file could not be opened for writing (another program may be writing it); nothing was saved";
    case TSaveError::InUse:
      return "the file must be rewritten as a whole, but another program has it open; close it there and save "
             "again; nothing was saved";
    case TSaveError::HardLinked:
      return "the file must be rewritten as a whole, but it has other names (hard links) that would keep the old "
             "content; nothing was saved";
    case TSaveError::ReadFailed:
      return "the file could not be read; nothing was saved";
    case TSaveError::WriteFailed:
      return "writing failed (the disk may be full, or the folder not writable); the file is unchanged";
    case TSaveError::NotKept:
      return "the file must be rewritten as a whole, but its owner, group or extended attributes could not be "
             "kept; nothing was saved";
    case TSaveError::Abandoned:
      return "the new tag could not be made; nothing was saved";
    case TSaveError::Failed:
      break;
  }
  return "the save failed; the file is unchanged";
}

int SaveResultCode(TSaveError error, const TSaveResultCodes& codes) {
  switch (error) {
    case TSaveError::None: return codes.Success;
    case TSaveError::NotFound:
    case TSaveError::NotRegular:
    case TSaveError::OpenFailed: return codes.OpenError;
    case TSaveError::ReadOnly: return codes.ReadOnly;
    case TSaveError::InUse: return codes.InUse;
    case TSaveError::HardLinked: return codes.HardLinked;
    case TSaveError::ReadFailed: return codes.ReadError;
    case TSaveError::WriteFailed:
    case TSaveError::NotKept: return codes.WriteError;
    case TSaveError::Abandoned:
    case TSaveError::Failed: break;
  }
  return codes.Generic;
}

namespace {
// One string per thread, so saves running in parallel don't overwrite each other's text.
// LastSaveErrorDetail hands out a reference to it: copy the text if it must outlive this thread's
// next Open or failure.
thread_local std::string tLastDetail;
}  // namespace

const std::string& LastSaveErrorDetail() { return tLastDetail; }
void ClearLastSaveErrorDetail() { tLastDetail.clear(); }

TFileSave::TFileSave(std::string fileName, bool keepModTime)
    : FFileName(std::move(fileName)), FKeepModTime(keepModTime) {}

TFileSave::~TFileSave() {
  // The descriptor goes first: nothing written through it may land after
  // the time is set.
  FFile.reset();
  // Set by name, not by descriptor: after a Rewrite the name leads to the new file, which is to
  // carry the old time. FModTime stays empty unless keepModTime was given and Open got as far as
  // reading it.
  if (FModTime) SetFileModTime(FFileName, *FModTime);
}

TSaveError TFileSave::Fail(TSaveError error, const std::string& detail) {
  // Two hard links, for example, give the HardLinked text followed by " (2 names)"; an empty
  // detail leaves the text bare.
  FDetail = detail.empty() ? SaveErrorText(error) : std::string(SaveErrorText(error)) + " (" + detail + ")";
  // A format that gives up answers with its own result; no detail of ours.
  if (error != TSaveError::Abandoned) tLastDetail = FDetail;
  return error;
}

// Without an open file the empty stream is made on the first call and reused; its presence is also
// how Rewrite knows that a new file may be made.
TStream& TFileSave::Source() {
  if (FFile) return *FFile;
  if (!FEmpty) FEmpty = std::make_unique<TMemoryStream>();
  return *FEmpty;
}

TSaveError TFileSave::Open(bool createIfMissing) {
  FDetail.clear();
  tLastDetail.clear();
  struct stat st {};
  if (::stat(FFileName.c_str(), &st) == -1) {
    // Copied at once, since later calls may change errno.
    const int e = errno;
    if (e == ENOENT && createIfMissing) {
      Source();
      return TSaveError::None;
    }
    return Fail(e == ENOENT ? TSaveError::NotFound : TSaveError::OpenFailed, std::strerror(e));
  }
  if (!S_ISREG(st.st_mode)) return Fail(TSaveError::NotRegular, {});
  // Root may write anything; a file without a single write bit was still
  // marked read-only by its user, and stays so.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Fail(TSaveError::ReadOnly, {});
  if (FKeepModTime) FModTime = GetFileModTime(FFileName);

  // Asked before our own descriptor exists, which would count as a user.
  FExclusive = ExclusiveAccessPossible(FFileName);
  int fd;
  do {
    // Opened for writing even when a Rewrite follows: renaming over a file needs rights on the
    // folder, not on the file, so this open is what refuses a file the user may not write.
    fd = ::open(FFileName.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) {
    const int e = errno;
    const bool readOnly = e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY;
    return Fail(readOnly ? TSaveError::ReadOnly : TSaveError::OpenFailed, std::strerror(e));
  }
  try {
    // The share lock is taken here, so a file that another writer holds through this layer ends as
    // OpenFailed, not InUse.
    FFile = std::make_unique<TFileStream>(fd, FFileName, TFileShareMode::fmShareDenyWrite);
  } catch (const std::exception& e) {  // the descriptor is closed by TFileStream
    return Fail(TSaveError::OpenFailed, e.what());
  }
  return TSaveError::None;
}

TSaveError TFileSave::UpdateInPlace(const std::function<bool(TFileStream& file)>& write) {
  if (!FFile) return Fail(TSaveError::Failed, "no file is open for an update in place");
  // Handlers are tried in order: the two stream errors must stand before std::exception, or they
  // would be reported as Failed.
  try {
    if (!write(*FFile)) return Fail(TSaveError::Abandoned, {});
    FFile->Flush();
  } catch (const EWriteError& e) {
    return Fail(TSaveError::WriteFailed, e.what());
  } catch (const EReadError& e) {
    return Fail(TSaveError::ReadFailed, e.what());
  } catch (const std::exception& e) {
    return Fail(TSaveError::Failed, e.what());
  } catch (...) {
    return Fail(TSaveError::Failed, {});
  }
  RemoveLeftoverTemporaries(FFileName);
  return TSaveError::None;
}

TSaveError TFileSave::Rewrite(const std::function<bool(TStream& source, TStream& target)>& produce) {
  if (!FFile && !FEmpty) return Fail(TSaveError::Failed, "the file was not opened for the save");
  if (FFile) {
    if (!FExclusive) return Fail(TSaveError::InUse, {});
    struct stat st {};
    if (::fstat(FFile->Handle(), &st) == 0 && st.st_nlink > 1)
      return Fail(TSaveError::HardLinked, std::to_string(st.st_nlink) + " names");
    // Swept before our own temporary is made, so the sweep cannot meet it.
    RemoveLeftoverTemporaries(FFileName);
  }
  try {
    // Lives inside the outer try: when producing fails or gives up, it is destroyed without a
    // Commit and the name still leads to the original.
    std::unique_ptr<TSafeFileReplace> replace;
    try {
      replace = std::make_unique<TSafeFileReplace>(FFileName);
    } catch (const EAttributesNotKept& e) {
      return Fail(TSaveError::NotKept, e.what());
    } catch (const EFOpenError& e) {
      // A file to be made that cannot be: the folder is missing or closed.
      return Fail(FFile ? TSaveError::WriteFailed : TSaveError::OpenFailed, e.what());
    }
    TStream& source = Source();
    // The format may already have read through Source() or File(), which moves the position.
    source.SetPosition(0);
    if (!produce(source, replace->Stream())) return Fail(TSaveError::Abandoned, {});
    replace->Commit();
  } catch (const EWriteError& e) {
    return Fail(TSaveError::WriteFailed, e.what());
  } catch (const EReadError& e) {
    return Fail(TSaveError::ReadFailed, e.what());
  } catch (const std::exception& e) {
    return Fail(TSaveError::Failed, e.what());
  } catch (...) {
    return Fail(TSaveError::Failed, {});
  }
  // The original is gone from the folder; its descriptor only holds the old
  // content now.
  FFile.reset();
  // After an existing file is rewritten, Exists() is false and a further save through this object
  // needs a new Open first.
  return TSaveError::None;
}

}  // namespace platform
