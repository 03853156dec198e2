// Where the bytes of a playing stream come from. libmpv reads them through
// our own stream protocol (see audio_library.cpp) and never opens a file or
// an address itself; a source is what that protocol reads.
//
// Three threads meet here: libmpv's demuxer thread reads (and may block
// waiting for bytes that have not arrived), a download worker appends, and
// the user-interface thread cancels. Everything below is safe to call from
// any of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class TFileStream;

namespace audio {

class TStreamSource {
 public:
  virtual ~TStreamSource() = default;

  // Copies up to `size` bytes from `offset`. Blocks while the bytes are still
  // to come. Returns the count copied, 0 at the end of the data, -1 on a
  // failure (the source failed, or it or `abandoned` was cancelled).
  virtual int64_t ReadAt(uint64_t offset, char* buffer, uint64_t size, const std::atomic<bool>& abandoned) = 0;
  // Waits until `offset` is inside the data or at its end; false when the
  // data ends before it, or on a failure or cancel.
  virtual bool Reach(uint64_t offset, const std::atomic<bool>& abandoned) = 0;
  // The whole size, or -1 while it is not known yet.
  virtual int64_t Size() = 0;
  // Wakes every waiting reader; from now on reads fail.
  virtual void Cancel() = 0;
  // A reader's own cancel (libmpv abandons one stream instance) has to wake
  // that reader too.
  virtual void WakeReaders() = 0;
  // Why the data ended early; empty while nothing went wrong.
  virtual std::string ErrorText() = 0;
};

// Bytes that a download appends while they are played. Everything that
// arrived is kept, so the player can seek back (to the start, for Stop)
// without asking the server again; the download's size cap bounds it.
class TDownloadSource final : public TStreamSource {
 public:
  int64_t ReadAt(uint64_t offset, char* buffer, uint64_t size, const std::atomic<bool>& abandoned) override;
  bool Reach(uint64_t offset, const std::atomic<bool>& abandoned) override;
  // Unknown until the download is complete: a decoder that is told the size
  // looks at the last bytes first (tags at the end, the last page of an Ogg
  // stream), and would wait for the whole download before it plays a note.
  // (The WAVE reader looks past the audio for further chunks whatever the
  // size, so a WAVE stream starts once it is all in; Ogg, MP3, and MP4 with
  // its index first, start with the first bytes.)
  int64_t Size() override;
  void Cancel() override;
  void WakeReaders() override;
  std::string ErrorText() override;

  // The download worker's side.
  void Append(std::string_view piece);
  // The download ended: completely (an empty errorText), or with this reason.
  void Finish(const std::string& errorText);
  // Set by Cancel; the download watches it so that it stops within a moment.
  const std::atomic<bool>& CancelFlag() const { return FCancelled; }

  uint64_t Received();
  bool Finished();

 private:
  // Waits (with FLock held) until `offset` is below the data's end, the data
  // is complete, or the wait is pointless.
  void WaitFor(std::unique_lock<std::mutex>& lock, uint64_t offset, const std::atomic<bool>& abandoned);

  std::mutex FLock;
  std::condition_variable FChanged;
  std::string FData;
  bool FFinished = false;
  std::string FError;
  std::atomic<bool> FCancelled{false};
};

// A local file, read with others allowed to read but not write, like every
// file the program loads.
class TFileSource final : public TStreamSource {
 public:
  // Throws EFOpenError when the file cannot be opened or is not a regular
  // file (a FIFO or a device would block or never end).
  explicit TFileSource(const std::string& fileName);
  ~TFileSource() override;

  int64_t ReadAt(uint64_t offset, char* buffer, uint64_t size, const std::atomic<bool>& abandoned) override;
  bool Reach(uint64_t offset, const std::atomic<bool>& abandoned) override;
  int64_t Size() override;
  void Cancel() override;
  void WakeReaders() override {}
  std::string ErrorText() override;

 private:
  std::mutex FLock;
  std::unique_ptr<TFileStream> FFile;
  int64_t FSize = 0;
  std::string FError;
  std::atomic<bool> FCancelled{false};
};

}  // namespace audio
