/*
 * Runs programs as child processes with their output captured, and builds small MP3 and picture
 * files in memory for tests to work on. RunTool and HaveTool both start programs through
 * RunProcess but treat a failed start differently: the first throws, the second answers false. The
 * byte builders keep no state, while HaveTool remembers its answers for the life of the process.
 */
#include "tests/cli/cli_fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "cli/json_writer.h"
#include "platform/text.h"
#include "tests/support/id3v2_builder.h"
#include "tests/support/mpeg_fixtures.h"

extern char** environ;

namespace clitest {

namespace {

// Binary mode keeps the bytes as the child wrote them. A file that cannot be opened reads as an
// empty string, not as an error.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Output goes to files instead of pipes, so a child that writes a lot cannot block on a full pipe
// while the parent sits in waitpid. argv must hold at least the program name, since args[0] is
// what gets started.
TProcessResult RunProcess(const std::vector<std::string>& argv) {
  testsupport::TTempDir dir;
  const std::string outName = dir.File("out");
  const std::string errName = dir.File("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  // The pointers borrow the strings in argv, which stay alive through the spawn. The cast is
  // needed only because the POSIX signature takes char*.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  TProcessResult result;
  // posix_spawnp returns the error number itself. The result then keeps its defaults, with Started
  // false and ExitCode -1.
  if (rc != 0) return result;
  result.Started = true;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  result.Out = ReadText(outName);
  result.Err = ReadText(errName);
  return result;
}

TProcessResult RunTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{VELLORO_TAG_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  TProcessResult result = RunProcess(argv);
  if (!result.Started) throw std::runtime_error("cannot run " + argv[0]);
  return result;
}

Bytes SyntheticMP3(const std::string& title, const std::string& artist) {
  const Bytes tag = testsupport::TID3v2Builder(3)
                        .Frame("TIT2", testsupport::Latin1Text(title))
                        .Frame("TPE1", testsupport::Latin1Text(artist))
                        .Padding(64)
                        .Build();
  return testsupport::Concat({tag, MakeMPEGFrames(MakeMPEGHeader({}), 40)});
}

Bytes AudioAfterTag(const Bytes& file) {
  // An ID3v2 header is 10 bytes long, so shorter input cannot hold one and comes back whole.
  if (file.size() < 10 || file[0] != 'I' || file[1] != 'D' || file[2] != '3') return file;
  // Each size byte carries seven bits, and the stored size leaves out the 10-byte header. Bytes 0,
  // 0, 2, 1 give 2 * 128 + 1 = 257, so the audio starts at 267.
  size_t size = 10 + ((size_t{file[6]} << 21) | (size_t{file[7]} << 14) | (size_t{file[8]} << 7) | file[9]);
  if (file[5] & 0x10) size += 10;  // footer
  // Without this check the start iterator would lie past the end. A tag that fills the file
  // exactly gives an empty result.
  if (size > file.size()) throw std::runtime_error("tag larger than the file");
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(size), file.end());
}

// A 1x1 PNG: signature, IHDR, IDAT, IEND with correct CRCs.
Bytes PngBytes() {
  return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
          0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,
          0x89, 0x00, 0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x60, 0x00, 0x02, 0x00,
          0x00, 0x05, 0x00, 0x01, 0xE9, 0xFA, 0xDC, 0xD8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44,
          0xAE, 0x42, 0x60, 0x82};
}

// The start of a JFIF file and some bytes; readers of tags never decode it.
Bytes JpegBytes() {
  Bytes bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
                 0x00, 0x01, 0x00, 0x00};
  // The cast keeps the low eight bits: i = 37 gives 259, stored as 3.
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
  bytes.push_back(0xFF);
  bytes.push_back(0xD9);
  return bytes;
}

// A 1x1 24-bit bitmap: file header, 40-byte info header, one padded pixel row.
Bytes BmpBytes() {
  return {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24,
          0,   0,   0,  0, 0, 4, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0x00, 0x00, 0xFF, 0x00};
}

// Failures are remembered as well as successes, so each name is probed once per process.
bool HaveTool(const std::string& tool) {
  static std::map<std::string, bool> known;
  const auto found = known.find(tool);
  if (found != known.end()) return found->second;
  std::vector<std::string> probe;
  if (tool == "mutagen")
    probe = {kPython, "-c", "import mutagen"};
  else if (tool == "ffmpeg" || tool == "ffprobe")
    probe = {tool, "-version"};
  else
    probe = {tool, "--version"};
  const TProcessResult result = RunProcess(probe);
  // Starting is not enough: Python runs without mutagen too, but the failed import makes it exit
  // with a nonzero code.
  return known[tool] = result.Started && result.ExitCode == 0;
}

std::string Hex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    // The high half comes first, so 0x0F becomes "0f" and each byte gives two digits.
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

std::string Json(const std::string& utf8) { return cli::JsonString(platform::Utf8ToU16(std::string_view(utf8))); }

}  // namespace clitest
