/*
 * Runs an HTTPS server as a child Python process for the lifetime of one object and reads back
 * what it received. The constructor picks a certificate from a set made once per process with
 * openssl, writes the routes to a file, starts the script and blocks until it has printed its
 * port. After that the two sides share the temporary directory, where requests are read from
 * record.jsonl, and the pipe on the server's stdin, which stays open until Stop. TJsonReader turns
 * a recorded line into a request. Stop ends and reaps the child, both from the destructor and when
 * start-up fails.
 */
#include "tests/support/https_test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// This has to be a full path because posix_spawn, unlike posix_spawnp, does not search PATH.
constexpr const char* kPython = "/usr/bin/python3";
constexpr auto kStartTimeout = std::chrono::seconds(15);
constexpr auto kStopTimeout = std::chrono::seconds(3);

// The script lives next to this file in the source tree.
std::string ServerScript() {
  // __FILE__ is the path given to the compiler, so the source tree must still be there when the
  // tests run, and a relative path is looked up from the current directory.
  std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "https_test_server.py";
  if (!std::filesystem::exists(script)) throw std::runtime_error("test server script not found: " + script.string());
  return script.string();
}

std::string ReadWholeFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged
// while it is in use. The null pointer marks the end of the list for the spawn calls.
std::vector<char*> ArgvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs a program to its end with stdin from /dev/null and its output into
// logFile; throws with that output when it fails.
void RunProgram(std::vector<std::string> args, const std::string& logFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // This must come after the opening of descriptor 1: the actions run in order, and stderr is to
  // share the log file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv = ArgvOf(args);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(error));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program killed by a signal has no exit status and counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const auto& arg : args) command += arg + " ";
    throw std::runtime_error("failed: " + command + "\n" + ReadWholeFile(logFile));
  }
}

// --- a small reader for the record file's JSON lines ---

class TJsonReader {
 public:
  explicit TJsonReader(std::string_view text) : FText(text) {}

  // Accepts one object whose values are strings or flat maps of strings; a number, array, true or
  // null ends in Fail, because ReadString expects a quote. Keys may come in any order, unknown
  // ones are read and dropped, and absent fields stay empty.
  TRecordedRequest ReadRequest() {
    TRecordedRequest request;
    Expect('{');
    if (!Consume('}')) {
      do {
        std::string key = ReadString();
        Expect(':');
        SkipSpace();
        if (Peek() == '{') {
          auto map = ReadStringMap();
          if (key == "args") request.Args = std::move(map);
          if (key == "headers") request.Headers = std::move(map);
        } else {
          std::string value = ReadString();
          if (key == "method") request.Method = std::move(value);
          if (key == "path") request.Path = std::move(value);
          if (key == "query") request.Query = std::move(value);
          if (key == "body") request.Body = std::move(value);
        }
      } while (Consume(','));
      Expect('}');
    }
    return request;
  }

 private:
  std::map<std::string, std::string> ReadStringMap() {
    std::map<std::string, std::string> map;
    Expect('{');
    if (Consume('}')) return map;
    do {
      std::string key = ReadString();
      Expect(':');
      map[key] = ReadString();
    } while (Consume(','));
    Expect('}');
    return map;
  }

  // Expect skips white space before the opening quote, but Next skips nothing, so blanks inside
  // the string are kept.
  std::string ReadString() {
    Expect('"');
    std::string result;
    while (true) {
      char c = Next();
      if (c == '"') return result;
      if (c != '\\') {
        result += c;
        continue;
      }
      c = Next();
      switch (c) {
        case 'n': result += '\n'; break;
        case 'r': result += '\r'; break;
        case 't': result += '\t'; break;
        case 'b': result += '\b'; break;
        case 'f': result += '\f'; break;
        case 'u': AppendUtf8(result, ReadCodePoint()); break;
        default: result += c; break;  // \" \\ \/
      }
    }
  }

  uint32_t ReadHex4() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = Next();
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<uint32_t>(c - 'A' + 10);
      else Fail("bad \\u escape");
    }
    return value;
  }

  uint32_t ReadCodePoint() {
    uint32_t code = ReadHex4();
    if (code >= 0xD800 && code < 0xDC00 && FText.substr(FPos, 2) == "\\u") {
      FPos += 2;
      uint32_t low = ReadHex4();
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    return code;
  }

  // The lead byte tells the length and each further byte carries six bits: 0xE9 becomes C3 A9, and
  // 0x20AC becomes E2 82 AC.
  static void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  void SkipSpace() {
    while (FPos < FText.size() && std::strchr(" \t\r\n", FText[FPos]) != nullptr) ++FPos;
  }
  char Peek() {
    SkipSpace();
    if (FPos >= FText.size()) Fail("unexpected end");
    return FText[FPos];
  }
  char Next() {
    if (FPos >= FText.size()) Fail("unexpected end");
    return FText[FPos++];
  }
  // Takes c if it comes next and otherwise leaves it in place, which is how the loops tell a comma
  // from a closing brace.
  bool Consume(char c) {
    if (Peek() != c) return false;
    ++FPos;
    return true;
  }
  void Expect(char c) {
    if (!Consume(c)) Fail(std::string("expected '") + c + "'");
  }
  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("recorded request: " + what + " at " + std::to_string(FPos) + " in " +
                             std::string(FText));
  }

  std::string_view FText;
  size_t FPos = 0;
};

}  // namespace

TTestCertificates::TTestCertificates() {
  const std::string log = FDir.File("openssl.log");
  // With -nodes the private keys are stored unencrypted, so nothing asks for a passphrase.
  const std::vector<std::string> ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  auto with = [](std::vector<std::string> head, const std::vector<std::string>& middle,
                 std::vector<std::string> tail) {
    head.insert(head.end(), middle.begin(), middle.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  RunProgram(with({"openssl", "req", "-x509"}, ecKey,
                  {"-keyout", FDir.File("ca.key"), "-out", CAFile(), "-days", "3", "-subj", "/CN=Velloro Test CA",
                   "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                   "keyUsage=critical,keyCertSign,cRLSign"}),
             log);
  RunProgram(with({"openssl", "req", "-new"}, ecKey,
                  {"-keyout", ServerKeyFile(), "-out", FDir.File("server.csr"), "-subj", "/CN=127.0.0.1"}),
             log);
  // openssl x509 -req does not take extensions over from the request by default, so they are given
  // in a file. The address is an IP entry because clients match a numeric host against those and
  // not against DNS names.
  WriteFileText(FDir.File("server.ext"),
                "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n");
  RunProgram({"openssl", "x509", "-req", "-in", FDir.File("server.csr"), "-CA", CAFile(), "-CAkey",
              FDir.File("ca.key"), "-set_serial", "2", "-days", "3", "-extfile", FDir.File("server.ext"), "-out",
              ServerCertFile()},
             log);
  // The chain of this certificate is valid and the name alone is wrong, so it exercises a client's
  // host name check. Its serial number differs from the server certificate's because both have the
  // same issuer.
  RunProgram(with({"openssl", "req", "-new"}, ecKey,
                  {"-keyout", WrongHostKeyFile(), "-out", FDir.File("wronghost.csr"), "-subj", "/CN=other.invalid"}),
             log);
  WriteFileText(FDir.File("wronghost.ext"),
                "subjectAltName=DNS:other.invalid\n"
                "basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n");
  RunProgram({"openssl", "x509", "-req", "-in", FDir.File("wronghost.csr"), "-CA", CAFile(), "-CAkey",
              FDir.File("ca.key"), "-set_serial", "3", "-days", "3", "-extfile", FDir.File("wronghost.ext"), "-out",
              WrongHostCertFile()},
             log);
  // The names match those of the trusted certificate, so it is the missing link to the test CA
  // that should make a client refuse this one.
  RunProgram(with({"openssl", "req", "-x509"}, ecKey,
                  {"-keyout", UntrustedKeyFile(), "-out", UntrustedCertFile(), "-days", "3", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"}),
             log);
}

const TTestCertificates& TTestCertificates::Get() {
  // Initialised on the first call, by one thread while others wait. If the constructor throws, the
  // next call tries again.
  static const TTestCertificates certificates;
  return certificates;
}

TRecordedRequest ParseRecordedRequest(std::string_view jsonLine) { return TJsonReader(jsonLine).ReadRequest(); }

THttpsTestServer::THttpsTestServer(const std::string& routesJson, TServerCertificate certificate) {
  const TTestCertificates& certificates = TTestCertificates::Get();
  std::string certFile = certificates.ServerCertFile();
  std::string keyFile = certificates.ServerKeyFile();
  if (certificate == TServerCertificate::Untrusted) {
    certFile = certificates.UntrustedCertFile();
    keyFile = certificates.UntrustedKeyFile();
  } else if (certificate == TServerCertificate::WrongHost) {
    certFile = certificates.WrongHostCertFile();
    keyFile = certificates.WrongHostKeyFile();
  }
  WriteFileText(FDir.File("routes.json"), routesJson);
  std::vector<std::string> args = {kPython,
                                   ServerScript(),
                                   "--routes",
                                   FDir.File("routes.json"),
                                   "--record",
                                   FDir.File("record.jsonl"),
                                   "--cert",
                                   certFile,
                                   "--key",
                                   keyFile};

  // Both pipes are close-on-exec here, so no other program this test starts
  // inherits them; the server gets its ends as stdin and stdout.
  int stdinPipe[2];
  int stdoutPipe[2];
  if (::pipe2(stdinPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(stdoutPipe, O_CLOEXEC) != 0) {
    ::close(stdinPipe[0]);
    ::close(stdinPipe[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves close-on-exec off on the copy, so descriptors 0 and 1 survive the exec while the
  // original pipe ends are closed by it.
  posix_spawn_file_actions_adddup2(&actions, stdinPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, stdoutPipe[1], 1);
  std::vector<char*> argv = ArgvOf(args);
  int error = posix_spawn(&FPid, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(stdinPipe[0]);
  ::close(stdoutPipe[1]);
  // The kernel closes this end as well if the test process dies, and the server then sees end of
  // file on its stdin.
  FStdinFd = stdinPipe[1];
  if (error != 0) {
    // The destructor does not run when the constructor throws, so the two remaining descriptors
    // are closed by hand.
    FPid = -1;
    ::close(FStdinFd);
    ::close(stdoutPipe[0]);
    throw std::runtime_error(std::string("cannot start the test server: ") + std::strerror(error));
  }

  // The first line is the port; wait for it, but not forever.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  bool complete = false;
  while (!complete) {
    // Worked out anew in each round, so that interrupted polls and partial reads do not stretch
    // the time limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{stdoutPipe[0], POLLIN, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[64];
    // End of file can show up here because the parent has closed its own copy of the write end;
    // otherwise a server that died early would be noticed only at the deadline.
    ssize_t count = ::read(stdoutPipe[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // the server ended before it said anything
    // The line may come in pieces, such as "54" and then "321\n", so nothing is parsed until the
    // newline is there.
    line.append(buffer, static_cast<size_t>(count));
    complete = line.find('\n') != std::string::npos;
  }
  ::close(stdoutPipe[0]);
  // atoi gives 0 for text that does not start with a number, so a message in place of the port is
  // caught below, as is a missing line, which leaves FPort at 0.
  if (complete) FPort = std::atoi(line.c_str());
  if (FPort <= 0) {
    // Without this call the child would be left behind, again because no destructor runs.
    Stop();
    throw std::runtime_error("the test server did not start (it said: \"" + line + "\")");
  }
}

THttpsTestServer::~THttpsTestServer() { Stop(); }

// Can be called repeatedly, since both fields are reset once they are dealt with.
void THttpsTestServer::Stop() {
  if (FStdinFd >= 0) {
    ::close(FStdinFd);
    FStdinFd = -1;
  }
  // This test also keeps -1 away from kill, which would then signal every process the user may
  // reach.
  if (FPid <= 0) return;
  ::kill(FPid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  int status = 0;
  while (true) {
    pid_t done = ::waitpid(FPid, &status, WNOHANG);
    // waitpid returns 0 while the child still runs. An error other than EINTR means there is no
    // child left to wait for.
    if (done == FPid || (done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(FPid, SIGKILL);
      while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FPid = -1;
}

std::string THttpsTestServer::Url(std::string_view pathAndQuery) const {
  return "https://127.0.0.1:" + std::to_string(FPort) + std::string(pathAndQuery);
}

std::string THttpsTestServer::CAFile() const { return TTestCertificates::Get().CAFile(); }

// Reads the file afresh on each call, so later calls include later requests. A file that cannot be
// opened gives an empty list.
std::vector<std::string> THttpsTestServer::RecordedRequests() const {
  std::vector<std::string> lines;
  std::ifstream in(FDir.File("record.jsonl"));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<TRecordedRequest> THttpsTestServer::Requests() const {
  std::vector<TRecordedRequest> requests;
  for (const auto& line : RecordedRequests()) requests.push_back(ParseRecordedRequest(line));
  return requests;
}

}  // namespace testsupport
