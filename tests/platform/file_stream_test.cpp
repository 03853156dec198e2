// TFileStream: share modes (within one process and across processes), the
// basic stream contract on real files, and errors surfacing as exceptions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <numeric>
#include <string>

#include "platform/file_stream.h"
#include "platform/memory_stream.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Bytes;
using testsupport::ReadFileBytes;
using testsupport::TTempDir;
using testsupport::WriteFileText;
using M = TFileOpenMode;
using S = TFileShareMode;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---------------------------------------------------------------------------
// Share-mode matrix: the first open stays open while the second is tried.

struct ShareCase {
  // Also becomes part of the test's name, so it must be unique and consist of letters, digits or
  // underscores.
  const char* name;
  M firstMode;
  S firstShare;
  M secondMode;
  S secondShare;
  bool secondGranted;
};

// The test framework finds this by its name and signature; without it, a failing case would be
// printed as raw bytes of the struct.
void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class ShareMatrix : public ::testing::TestWithParam<ShareCase> {};

TEST_P(ShareMatrix, SecondOpen) {
  const ShareCase& c = GetParam();
  TTempDir dir;
  const std::string path = dir.File("song.mp3");
  WriteFileText(path, "original content");

  // Held by pointer so that it can be closed in the middle of the test.
  auto first = std::make_unique<TFileStream>(path, c.firstMode, c.firstShare);
  // Taken after the first open, because a first open with fmCreate has already emptied the file.
  // In "CreateThenWriter" the content to preserve is therefore empty.
  const Bytes before = ReadFileBytes(path);
  // Stays empty when the second open is granted. Only EFOpenError counts as a refusal; another
  // exception escapes and fails the test.
  std::optional<std::string> refusal;
  try {
    TFileStream second(path, c.secondMode, c.secondShare);
  } catch (const EFOpenError& e) {
    refusal = e.what();
  }
  if (c.secondGranted) {
    EXPECT_FALSE(refusal.has_value()) << *refusal;
  } else {
    // Must be an ASSERT: the lines below read the refusal text, which does not exist if the open
    // was granted.
    ASSERT_TRUE(refusal.has_value()) << "second open was granted";
    EXPECT_TRUE(Contains(*refusal, path)) << *refusal;
    // A refused open leaves the content alone (fmCreate truncates only once granted).
    EXPECT_EQ(ReadFileBytes(path), before);
    // Once the first is closed, the second is granted.
    first.reset();
    EXPECT_NO_THROW(TFileStream(path, c.secondMode, c.secondShare));
  }
}

// How the modes combine: readers share with each other and with one writer, two writers exclude
// each other, and an exclusive open excludes both kinds. fmShareDenyWrite on a reader thus does
// not keep a writer out; it only blocks an exclusive open. The last rows are the exceptions.
const ShareCase kShareCases[] = {
    {"ReaderThenReader", M::fmOpenRead, S::fmShareDenyWrite, M::fmOpenRead, S::fmShareDenyWrite, true},
    {"ReaderThenWriter", M::fmOpenRead, S::fmShareDenyWrite, M::fmOpenReadWrite, S::fmShareDenyWrite, true},
    {"WriterThenReader", M::fmOpenReadWrite, S::fmShareDenyWrite, M::fmOpenRead, S::fmShareDenyWrite, true},
    {"WriterThenWriter", M::fmOpenReadWrite, S::fmShareDenyWrite, M::fmOpenReadWrite, S::fmShareDenyWrite, false},
    {"WriterThenCreate", M::fmOpenReadWrite, S::fmShareDenyWrite, M::fmCreate, S::fmShareDenyWrite, false},
    {"CreateThenWriter", M::fmCreate, S::fmShareDenyWrite, M::fmOpenReadWrite, S::fmShareDenyWrite, false},
    {"ReaderThenExclusive", M::fmOpenRead, S::fmShareDenyWrite, M::fmOpenReadWrite, S::fmShareExclusive, false},
    {"WriterThenExclusive", M::fmOpenReadWrite, S::fmShareDenyWrite, M::fmOpenReadWrite, S::fmShareExclusive, false},
    {"ExclusiveThenReader", M::fmOpenReadWrite, S::fmShareExclusive, M::fmOpenRead, S::fmShareDenyWrite, false},
    {"ExclusiveThenWriter", M::fmOpenReadWrite, S::fmShareExclusive, M::fmOpenReadWrite, S::fmShareDenyWrite, false},
    {"ExclusiveThenExclusive", M::fmOpenReadWrite, S::fmShareExclusive, M::fmOpenReadWrite, S::fmShareExclusive, false},
    {"ReaderThenReadOnlyExclusive", M::fmOpenRead, S::fmShareDenyWrite, M::fmOpenRead, S::fmShareExclusive, false},
    {"ReadOnlyExclusiveThenWriter", M::fmOpenRead, S::fmShareExclusive, M::fmOpenReadWrite, S::fmShareDenyWrite, false},
    {"ReadOnlyExclusiveThenExclusive", M::fmOpenRead, S::fmShareExclusive, M::fmOpenReadWrite, S::fmShareExclusive, false},
    // Documented limit: a read-only descriptor cannot hold a write lock.
    {"ReadOnlyExclusiveThenReader", M::fmOpenRead, S::fmShareExclusive, M::fmOpenRead, S::fmShareDenyWrite, true},
    // fmShareDenyNone takes no lock: it neither blocks nor is blocked.
    {"ExclusiveThenDenyNone", M::fmOpenReadWrite, S::fmShareExclusive, M::fmOpenReadWrite, S::fmShareDenyNone, true},
    {"DenyNoneThenExclusive", M::fmOpenReadWrite, S::fmShareDenyNone, M::fmOpenReadWrite, S::fmShareExclusive, true},
    {"DenyNoneThenWriter", M::fmOpenReadWrite, S::fmShareDenyNone, M::fmOpenReadWrite, S::fmShareDenyWrite, true},
};

INSTANTIATE_TEST_SUITE_P(FileStream, ShareMatrix, ::testing::ValuesIn(kShareCases),
                         [](const ::testing::TestParamInfo<ShareCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Another process holding the file open.

class TChildHolder {
 public:
  // Forks a child that opens path and keeps it open until Release().
  TChildHolder(const std::string& path, M mode, S share) {
    // "ready" carries one byte from the child with the result of its open. Nothing is written to
    // "go"; closing its write end is the signal to finish.
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) throw std::runtime_error("pipe failed");
    FPid = ::fork();
    if (FPid == -1) throw std::runtime_error("fork failed");
    // The child stays inside this block and leaves through _exit, which skips the destructors and
    // exit handlers it inherited as a copy of the test process.
    if (FPid == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      char status = '0';
      // Declared outside the try block so that the file stays open while the child waits below.
      std::unique_ptr<TFileStream> s;
      try {
        s = std::make_unique<TFileStream>(path, mode, share);
        status = '1';
      } catch (...) {
      }
      // Sent only after the open was tried, so once the parent has read the byte, the child's lock
      // is either in place or refused.
      if (::write(ready[1], &status, 1) != 1) ::_exit(3);
      char c;
      // read returns 0 once no write end is left open. The child closed its own copy of go[1]
      // above; had it kept that, it would wait on itself for ever.
      while (::read(go[0], &c, 1) > 0) {
      }  // until the parent closes its end
      ::_exit(status == '1' ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(go[0]);
    FGo = go[1];
    char status = 0;
    // The parent has closed its copy of the write end, so a child that dies without answering ends
    // this read with 0 bytes instead of blocking it.
    const ssize_t n = ::read(ready[0], &status, 1);
    ::close(ready[0]);
    // Only a full byte saying '1' counts; a dead child and a refused open both leave this false.
    FOpened = n == 1 && status == '1';
  }
  ~TChildHolder() { Release(); }

  bool Opened() const { return FOpened; }
  // Lets the child close the file and exit; waits for it.
  void Release() {
    // Makes a second call harmless: tests release explicitly, and the destructor then calls this
    // again.
    if (FGo >= 0) {
      ::close(FGo);
      FGo = -1;
      // Waiting for the exit matters: when Release() returns, the child and its hold on the file
      // are gone, so the caller may test for access at once.
      int st = 0;
      ::waitpid(FPid, &st, 0);
    }
  }

 private:
  pid_t FPid = -1;
  // The write end of "go"; -1 once the child has been released.
  int FGo = -1;
  bool FOpened = false;
};

TEST(FileStreamShare, ExclusiveAccessPossibleInOneProcess) {
  TTempDir dir;
  const std::string path = dir.File("a.flac");
  EXPECT_FALSE(ExclusiveAccessPossible(path));  // missing
  EXPECT_FALSE(ExclusiveAccessPossible(dir.Path()));  // a folder
  WriteFileText(path, "x");
  // Runs between the held opens as well, to show that a probe leaves no lock behind and that
  // closing a stream frees the file.
  EXPECT_TRUE(ExclusiveAccessPossible(path));
  {
    TFileStream reader(path, M::fmOpenRead);
    EXPECT_FALSE(ExclusiveAccessPossible(path));
  }
  EXPECT_TRUE(ExclusiveAccessPossible(path));
  {
    TFileStream writer(path, M::fmOpenReadWrite, S::fmShareExclusive);
    EXPECT_FALSE(ExclusiveAccessPossible(path));
  }
  {
    TFileStream unlocked(path, M::fmOpenReadWrite, S::fmShareDenyNone);
    EXPECT_TRUE(ExclusiveAccessPossible(path));  // takes no lock, so not seen
  }
  // Read-only files can be probed too.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(ExclusiveAccessPossible(path));
}

TEST(FileStreamShare, AnotherProcessHoldingAReader) {
  TTempDir dir;
  const std::string path = dir.File("b.ogg");
  WriteFileText(path, "data");
  TChildHolder child(path, M::fmOpenRead, S::fmShareDenyWrite);
  // Without this check a child that failed to open would make the expectations below say nothing
  // about locks.
  ASSERT_TRUE(child.Opened());
  EXPECT_FALSE(ExclusiveAccessPossible(path));
  EXPECT_THROW(TFileStream(path, M::fmOpenReadWrite, S::fmShareExclusive), EFOpenError);
  // The reader in the other process rules out exclusive access but not a writer, as in the matrix
  // for one process.
  EXPECT_NO_THROW(TFileStream(path, M::fmOpenReadWrite, S::fmShareDenyWrite));
  child.Release();
  EXPECT_TRUE(ExclusiveAccessPossible(path));
  EXPECT_NO_THROW(TFileStream(path, M::fmOpenReadWrite, S::fmShareExclusive));
}

TEST(FileStreamShare, AnotherProcessHoldingAWriter) {
  TTempDir dir;
  const std::string path = dir.File("c.ape");
  WriteFileText(path, "data");
  TChildHolder child(path, M::fmOpenReadWrite, S::fmShareDenyWrite);
  ASSERT_TRUE(child.Opened());
  EXPECT_FALSE(ExclusiveAccessPossible(path));
  EXPECT_THROW(TFileStream(path, M::fmOpenReadWrite, S::fmShareDenyWrite), EFOpenError);
  // Readers may still join the other process's writer; only a second writer or an exclusive open
  // is turned away.
  EXPECT_NO_THROW(TFileStream(path, M::fmOpenRead, S::fmShareDenyWrite));
  child.Release();
  EXPECT_NO_THROW(TFileStream(path, M::fmOpenReadWrite, S::fmShareDenyWrite));
}

TEST(FileStreamShare, ChildRefusedWhileThisProcessIsExclusive) {
  TTempDir dir;
  const std::string path = dir.File("d.wv");
  WriteFileText(path, "data");
  auto mine = std::make_unique<TFileStream>(path, M::fmOpenReadWrite, S::fmShareExclusive);
  {
    // The block ends the first child before the exclusive stream is closed. A forked child also
    // inherits copies of the parent's open descriptors, so it must not outlive this step.
    TChildHolder child(path, M::fmOpenRead, S::fmShareDenyWrite);
    EXPECT_FALSE(child.Opened());
  }
  mine.reset();
  TChildHolder child(path, M::fmOpenRead, S::fmShareDenyWrite);
  EXPECT_TRUE(child.Opened());
}

// ---------------------------------------------------------------------------
// The stream contract on real files.

TEST(FileStream, RoundTrip) {
  TTempDir dir;
  const std::string path = dir.File("round.bin");
  Bytes data(300000);
  // The period of 253 does not divide the usual power-of-two block sizes, so swapped or repeated
  // blocks would show up.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 253);
  {
    TFileStream s(path, M::fmCreate);
    EXPECT_EQ(s.FileName(), path);
    EXPECT_GE(s.Handle(), 0);
    EXPECT_EQ(s.Size(), 0);
    s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(s.Position(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(s.Size(), static_cast<int64_t>(data.size()));
    s.SetPosition(1000);
    // The byte comes from the middle of data just written through the same stream: 1000 % 253 =
    // 241.
    EXPECT_EQ(s.ReadByte(), data[1000]);
    s.Flush();
  }
  EXPECT_EQ(ReadFileBytes(path), data);
  {
    TFileStream s(path, M::fmOpenRead);
    // Ten bytes more than the file holds: Read returns the 300000 it found instead of throwing.
    Bytes back(data.size() + 10);
    EXPECT_EQ(s.Read(back.data(), static_cast<int64_t>(back.size())), static_cast<int64_t>(data.size()));
    back.resize(data.size());
    EXPECT_EQ(back, data);
    uint8_t b;
    // At the end Read reports 0 bytes, whereas ReadByte, which must deliver one, throws.
    EXPECT_EQ(s.Read(&b, 1), 0);  // at the end
    EXPECT_THROW(s.ReadByte(), EReadError);
    s.SetPosition(0);
    EXPECT_THROW(s.WriteByte(1), EWriteError);  // read-only descriptor
  }
}

TEST(FileStream, SeekPastEndSetSizeAndHoles) {
  TTempDir dir;
  const std::string path = dir.File("holes.bin");
  TFileStream s(path, M::fmCreate);
  s.WriteByte(1);
  // Size 1 plus 3 is position 4. Seeking alone does not grow the file, and Remaining() is 0, not
  // -3.
  EXPECT_EQ(s.Seek(3, TSeekOrigin::soEnd), 4);  // allowed, like lseek
  EXPECT_EQ(s.Size(), 1);
  EXPECT_EQ(s.Remaining(), 0);
  s.WriteByte(9);
  // The byte lands at offset 4, so the size becomes 5 and the gap at 1 to 3 reads as zeros.
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(ReadFileBytes(path), (Bytes{1, 0, 0, 0, 9}));
  EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
  // The extremes fail as lseek fails, without arithmetic overflow.
  EXPECT_THROW(s.Seek(std::numeric_limits<int64_t>::min(), TSeekOrigin::soCurrent), EStreamError);
  EXPECT_THROW(s.Seek(std::numeric_limits<int64_t>::max(), TSeekOrigin::soEnd), EStreamError);
  // Also shows that the three failed seeks moved nothing: the position was still 5, and 5 - 2 = 3.
  EXPECT_EQ(s.Seek(-2, TSeekOrigin::soCurrent), 3);

  s.SetSize(10);
  EXPECT_EQ(s.Size(), 10);
  // Growing the file leaves the position alone; only shrinking below it moves it.
  EXPECT_EQ(s.Position(), 3);
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);  // pulled back to the new end
  EXPECT_EQ(ReadFileBytes(path), (Bytes{1, 0}));
  EXPECT_THROW(s.SetSize(-1), EWriteError);
}

TEST(FileStream, CreateTruncatesAndUsesUmask) {
  TTempDir dir;
  const std::string path = dir.File("new.bin");
  // The mask belongs to the whole process, so it is put back before the checks, where an ASSERT
  // could leave the test early.
  const mode_t old = ::umask(027);
  {
    TFileStream s(path, M::fmCreate);
  }
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // New files ask for 0666; without the bits in 027 that leaves 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  WriteFileText(path, "something long");
  {
    TFileStream s(path, M::fmCreate);
    EXPECT_EQ(s.Size(), 0);
  }
  EXPECT_TRUE(ReadFileBytes(path).empty());
}

TEST(FileStream, OpenErrorsNameTheFileAndTheReason) {
  TTempDir dir;
  const std::string missing = dir.File("missing.mp3");
  try {
    TFileStream s(missing, M::fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_TRUE(Contains(e.what(), missing)) << e.what();
    // Compared with the system's own text for the error, so the test does not depend on its exact
    // wording.
    EXPECT_TRUE(Contains(e.what(), std::strerror(ENOENT))) << e.what();
  }
  // fmCreate makes the file but not the folders above it.
  EXPECT_THROW(TFileStream(dir.File("no/such/folder.mp3"), M::fmCreate), EFOpenError);
  try {
    // The system itself lets a folder be opened for reading, so the stream has to detect it and
    // report EISDIR.
    TFileStream s(dir.Path(), M::fmOpenRead);
    FAIL() << "opened a folder";
  } catch (const EFOpenError& e) {
    EXPECT_TRUE(Contains(e.what(), std::strerror(EISDIR))) << e.what();
  }
}

TEST(FileStream, AdoptedHandleIsOwnedAndLocked) {
  TTempDir dir;
  const std::string path = dir.File("adopt.bin");
  WriteFileText(path, "abc");
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Moved off the start so that the test can tell whether the stream keeps the descriptor's
  // position or goes back to 0.
  ASSERT_EQ(::lseek(fd, 1, SEEK_SET), 1);
  {
    TFileStream s(fd, path, S::fmShareDenyWrite);
    EXPECT_EQ(s.Handle(), fd);
    EXPECT_EQ(s.Position(), 1);  // where the descriptor stood
    EXPECT_EQ(s.ReadByte(), 'b');
    s.SetPosition(0);
    EXPECT_EQ(s.ReadByte(), 'a');
    // The lock is taken on the adopted descriptor too, so a second writer is refused as if the
    // stream had opened the file itself.
    EXPECT_THROW(TFileStream(path, M::fmOpenReadWrite), EFOpenError);
  }
  // Must come before another open, which could be given the same descriptor number and make this
  // check fail.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed by the destructor
  EXPECT_TRUE(ExclusiveAccessPossible(path));
}

// A pipe has no positions: reads and writes go through the descriptor, and a
// seek fails as lseek does.
TEST(FileStream, PipeReadsAndWritesInOrderAndCannotSeek) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // The name serves only as a label here, as a pipe has no path. fmShareDenyNone asks for no lock.
  TFileStream reader(ends[0], "pipe", S::fmShareDenyNone);
  TFileStream writer(ends[1], "pipe", S::fmShareDenyNone);
  // Three bytes fit into the pipe's buffer, so the write returns although the same thread reads
  // them only afterwards.
  writer.WriteBuffer("xyz", 3);
  char got[3] = {};
  reader.ReadBuffer(got, 2);
  EXPECT_EQ(std::string(got, 2), "xy");
  EXPECT_EQ(reader.ReadByte(), 'z');
  EXPECT_THROW(reader.Seek(0, TSeekOrigin::soBeginning), EStreamError);
}

// A write beyond RLIMIT_FSIZE fails with EFBIG (SIGXFSZ ignored); it must
// surface as EWriteError naming the file and the reason. Done in a child so
// the limit does not touch the test process.
TEST(FileStream, WriteErrorSurfacesAsEWriteError) {
  TTempDir dir;
  const std::string path = dir.File("big.bin");
  const pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {};
    // Both limits are lowered, so the process cannot raise them again; that is harmless in a child
    // about to exit.
    lim.rlim_cur = lim.rlim_max = 4096;
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(10);
    // Expectations failing in the child would not reach the parent's test, so the exit code
    // carries the result: 0 for success, 10 to 15 for the step that went wrong.
    int code = 0;
    try {
      TFileStream s(path, M::fmCreate);
      Bytes data(10000, 0x55);
      try {
        // Of the 10000 bytes 4096 fit. The system may accept that part first and fail only on the
        // next attempt, so Write must carry on until it meets the error and not return short.
        s.Write(data.data(), static_cast<int64_t>(data.size()));
        code = 11;  // no exception
      } catch (const EWriteError& e) {
        if (!Contains(e.what(), path) || !Contains(e.what(), std::strerror(EFBIG))) code = 12;
      }
      // Each later step runs only if the earlier ones passed, so the first failing step keeps its
      // code.
      if (code == 0) {
        try {
          s.WriteBuffer(data.data(), 1);  // at the limit: nothing fits
          code = 13;
        } catch (const EWriteError&) {
        }
      }
      if (code == 0) {
        try {
          s.SetSize(1 << 20);  // ftruncate beyond the limit
          code = 14;
        } catch (const EWriteError&) {
        }
      }
    } catch (...) {
      code = 15;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A signal other than the ignored SIGXFSZ would end the child without an exit code to read.
  ASSERT_TRUE(WIFEXITED(status)) << "child died with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFileBytes(path).size(), 4096u);  // the part that fitted
}

// ---------------------------------------------------------------------------
// Copies into a file: from another file the kernel moves the bytes; from a
// memory stream, or from a file it cannot reach (another file system), the
// block copy does. Either way the bytes, both positions afterwards and the
// errors must be the same.

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  // The low byte of i * 131 repeats every 256 bytes; the shift changes the pattern every 512. With
  // seed 7, offsets 0 and 256 both give 7, but 512 gives 7 ^ 1 = 6, so a block copied from the
  // wrong place is noticed.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + seed) ^ (i >> 9));
  return b;
}

struct CopySource {
  const char* name;
  std::string folder;  // empty: a memory stream
};

TEST(FileStream, CopyFromMovesExactlyTheBytesAndLeavesBothPositionsBehindThem) {
  TTempDir dir;
  std::vector<CopySource> sources = {{"file", dir.Path()}, {"memory", ""}};
  // tmpfs is another file system than the temporary folder's on most machines.
  struct stat shm {};
  // The third source is added only where the folder exists and can be written to; elsewhere the
  // other two run alone.
  if (::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && ::access("/dev/shm", W_OK) == 0) {
    sources.push_back({"other-file-system", "/dev/shm"});
  }
  // Longer than the largest copy needs: 5 + 3145745 = 3145750 of 3149825 bytes. The copy must
  // therefore stop at its count, not at the end of the source.
  const Bytes data = Pattern((3 << 20) + 4097, 7);
  for (const auto& src : sources) {
    // A count of 0 must copy nothing, not the whole source; the large one is an odd size, so it
    // does not end on a block boundary.
    for (const int64_t count : {int64_t{0}, int64_t{1}, int64_t{(3 << 20) + 17}}) {
      SCOPED_TRACE(std::string(src.name) + ", " + std::to_string(count) + " bytes");
      const std::string destPath = dir.File("dest.bin");
      // Filled with another seed, so bytes kept from the old content can be told from copied ones.
      testsupport::WriteFileBytes(destPath, Pattern(100, 9));
      TFileStream dest(destPath, M::fmOpenReadWrite);
      dest.SetPosition(40);  // the copy overwrites from here and grows the file

      std::unique_ptr<TStream> source;
      std::string sourcePath;
      if (src.folder.empty()) {
        auto mem = std::make_unique<TMemoryStream>();
        mem->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
        source = std::move(mem);
      } else {
        // The process number keeps test runs going on at the same time apart in the shared folder.
        sourcePath = src.folder + "/velloro-copy-source-" + std::to_string(::getpid());
        testsupport::WriteFileBytes(sourcePath, data);
        source = std::make_unique<TFileStream>(sourcePath, M::fmOpenRead);
      }
      // Source and destination start at different offsets, 5 and 40, so mixing up the two
      // positions would show.
      source->SetPosition(5);
      EXPECT_EQ(dest.CopyFrom(*source, count), count);
      EXPECT_EQ(source->Position(), 5 + count);
      EXPECT_EQ(dest.Position(), 40 + count);
      // Tests the position in use, not only the reported one: if the copy had left the descriptor
      // elsewhere, the "!" would land in the wrong place.
      dest.WriteBuffer("!", 1);  // lands right behind the copy
      source.reset();
      // Removed by hand because this file may lie outside the test's temporary folder.
      if (!sourcePath.empty()) ::unlink(sourcePath.c_str());

      Bytes expected = Pattern(100, 9);
      // A short copy leaves the old tail standing: with count 1 the copy fills offset 40, "!"
      // takes 41, and 42 to 99 keep their bytes. With the large count the file grows to 3145786
      // bytes.
      expected.resize(std::max<size_t>(100, static_cast<size_t>(40 + count + 1)));
      std::copy(data.begin() + 5, data.begin() + 5 + count, expected.begin() + 40);
      expected[static_cast<size_t>(40 + count)] = '!';
      // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
      EXPECT_TRUE(ReadFileBytes(destPath) == expected);
    }
  }
}

TEST(FileStream, CopyFromAShortFileThrowsEReadError) {
  TTempDir dir;
  testsupport::WriteFileBytes(dir.File("src.bin"), Pattern(1000, 1));
  TFileStream source(dir.File("src.bin"), M::fmOpenRead);
  TFileStream dest(dir.File("dest.bin"), M::fmCreate);
  // Leaves 400 bytes, one fewer than the 401 asked for below.
  source.SetPosition(600);
  EXPECT_THROW(dest.CopyFrom(source, 401), EReadError);
}

// The kernel copy meets the file-size limit like a write does: EWriteError
// with the reason, and the bytes that fitted are there.
TEST(FileStream, CopyFromBeyondTheFileSizeLimitThrowsEWriteError) {
  TTempDir dir;
  const std::string srcPath = dir.File("src.bin");
  const std::string destPath = dir.File("dest.bin");
  testsupport::WriteFileBytes(srcPath, Pattern(1 << 20, 3));
  const pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {};
    // A sixteenth of the 1 MiB source, so the copy has to fail part of the way. The limit concerns
    // writing only; opening and reading the larger source still works.
    lim.rlim_cur = lim.rlim_max = 65536;
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(10);
    // As in the write test, the exit code names the step: 10 the limit could not be set, 11 no
    // exception, 12 a message without the path or the reason, 13 another exception.
    int code = 0;
    try {
      TFileStream source(srcPath, M::fmOpenRead);
      TFileStream dest(destPath, M::fmCreate);
      try {
        dest.CopyFrom(source, 1 << 20);
        code = 11;
      } catch (const EWriteError& e) {
        // The message must name the destination, where the limit was met, and not the source.
        if (!Contains(e.what(), destPath) || !Contains(e.what(), std::strerror(EFBIG))) code = 12;
      }
    } catch (...) {
      code = 13;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child died with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const Bytes got = ReadFileBytes(destPath);
  // An ASSERT, so that the comparison below runs only on the expected length; it reads as many
  // bytes from the pattern as the file holds.
  ASSERT_EQ(got.size(), 65536u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), Pattern(1 << 20, 3).begin()));
}

}  // namespace
