#include "audio/stream_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_stream.h"

namespace audio {

// --- TDownloadSource ---

void TDownloadSource::WaitFor(std::unique_lock<std::mutex>& lock, uint64_t offset,
                              const std::atomic<bool>& abandoned) {
  FChanged.wait(lock, [&] {
    return offset < FData.size() || FFinished || FCancelled.load() || abandoned.load();
  });
}

int64_t TDownloadSource::ReadAt(uint64_t offset, char* buffer, uint64_t size, const std::atomic<bool>& abandoned) {
  if (size == 0) return 0;
  std::unique_lock lock(FLock);
  WaitFor(lock, offset, abandoned);
  if (FCancelled.load() || abandoned.load()) return -1;
  if (offset < FData.size()) {
    uint64_t count = std::min<uint64_t>(size, FData.size() - offset);
    std::memcpy(buffer, FData.data() + offset, count);
    return static_cast<int64_t>(count);
  }
  // At the end of what arrived, and nothing more will: a download that broke
  // off is a failure, not the end of the music, so the decoder does not take
  // the cut for a complete stream.
  return FError.empty() ? 0 : -1;
}

bool TDownloadSource::Reach(uint64_t offset, const std::atomic<bool>& abandoned) {
  std::unique_lock lock(FLock);
  WaitFor(lock, offset, abandoned);
  if (FCancelled.load() || abandoned.load()) return false;
  return offset <= FData.size();
}

int64_t TDownloadSource::Size() {
  std::lock_guard lock(FLock);
  return FFinished && FError.empty() ? static_cast<int64_t>(FData.size()) : -1;
}

void TDownloadSource::Cancel() {
  {
    std::lock_guard lock(FLock);
    FCancelled = true;
  }
  FChanged.notify_all();
}

void TDownloadSource::WakeReaders() {
  // The reader's flag was set before this call; taking the lock orders the
  // wake-up after any reader that is about to wait.
  { std::lock_guard lock(FLock); }
  FChanged.notify_all();
}

std::string TDownloadSource::ErrorText() {
  std::lock_guard lock(FLock);
  return FError;
}

void TDownloadSource::Append(std::string_view piece) {
  {
    std::lock_guard lock(FLock);
    FData.append(piece);
  }
  FChanged.notify_all();
}

void TDownloadSource::Finish(const std::string& errorText) {
  {
    std::lock_guard lock(FLock);
    FFinished = true;
    FError = errorText;
  }
  FChanged.notify_all();
}

uint64_t TDownloadSource::Received() {
  std::lock_guard lock(FLock);
  return FData.size();
}

bool TDownloadSource::Finished() {
  std::lock_guard lock(FLock);
  return FFinished;
}

// --- TFileSource ---

TFileSource::TFileSource(const std::string& fileName) {
  // O_NONBLOCK keeps the open itself from waiting for the writer of a FIFO;
  // whatever is not a regular file is refused before anything reads it.
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw EFOpenError("Cannot open file \"" + fileName + "\". It is not a regular file.");
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Adopted (and closed on failure) by the stream, which takes the share lock.
  FFile = std::make_unique<TFileStream>(fd, fileName, TFileShareMode::fmShareDenyWrite);
  FSize = FFile->GetSize();
}

TFileSource::~TFileSource() = default;

int64_t TFileSource::ReadAt(uint64_t offset, char* buffer, uint64_t size, const std::atomic<bool>& abandoned) {
  if (FCancelled.load() || abandoned.load()) return -1;
  std::lock_guard lock(FLock);
  if (!FError.empty()) return -1;
  try {
    FFile->Seek(static_cast<int64_t>(offset), TSeekOrigin::soBeginning);
    return FFile->Read(buffer, static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)));
  } catch (const std::exception& error) {
    FError = error.what();
    return -1;
  }
}

bool TFileSource::Reach(uint64_t offset, const std::atomic<bool>& abandoned) {
  if (FCancelled.load() || abandoned.load()) return false;
  return offset <= static_cast<uint64_t>(FSize);
}

int64_t TFileSource::Size() { return FSize; }

void TFileSource::Cancel() { FCancelled = true; }

std::string TFileSource::ErrorText() {
  std::lock_guard lock(FLock);
  return FError;
}

}  // namespace audio
