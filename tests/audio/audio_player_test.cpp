/*
 * Plays real audio through the player and checks what it reports, with sound files made by sox,
 * HTTPS servers on this machine and libmpv's null output. A streamed opening returns before the
 * server has answered, so the tests set the HTTPS options, open, play, and then poll status and
 * position with WaitUntil until the player gets there or a deadline passes. The output device is
 * state of the whole process: the fixture opens it if it is not open yet, and it stays open
 * between tests until it is freed. What must not happen is shown by counting requests, connections
 * and openings of a file.
 */
#include "audio/audio_player.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/https_test_server.h"
#include "tests/support/temp_dir.h"

// POSIX leaves this declaration to the program; Run passes it on so that the child gets the same
// environment, PATH included.
extern char** environ;

namespace audio {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// TPlayStatus; in the unnamed namespace below it would not be found, and failures would show no
// names.
void PrintTo(TPlayStatus status, std::ostream* os) {
  // Indexed by the numeric value of the status, so the order must follow the enum's values 0 to 3;
  // a status added there needs its name here, or the index runs past the array.
  static const char* const kNames[] = {"Stopped", "Playing", "Stalled", "Paused"};
  *os << kNames[static_cast<int>(status)];
}
}  // namespace audio

namespace {

using audio::EAudioError;
using audio::TAudioFormat;
using audio::TAudioPlayer;
using audio::TPlayStatus;
using audio::TStreamOpenType;
using testing::HasSubstr;
using testsupport::THttpsTestServer;
using namespace std::chrono_literals;

// Every test plays through libmpv's null output: real time, no sound card.
const bool kNullOutput = [] { return ::setenv("VELLORO_AUDIO_OUTPUT", "null", 1) == 0; }();

// Polls until the condition holds or the deadline passes; the deadlines are
// generous, as a loaded machine may be slow, and a working player meets them
// in a fraction of the time.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 15s) {
  // The steady clock does not jump when the system time is set, so the wait can be neither cut
  // short nor stretched by that.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tried before the deadline is looked at, so it runs at least once, and then
  // about every 5 ms. Several callers use this to collect values in the lambda as playback goes
  // on; it is not called again once it has returned true.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Runs a program to its end and throws if it cannot start, exits with a code other than 0 or is
// killed by a signal. The failure message reads args[1], so callers pass the program and at least
// one argument.
void Run(std::vector<std::string> args) {
  // argv needs writable char pointers; these point into the strings of args, which is why args is
  // taken by value and left alone until the child has started.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, so the child reads end of file at once and cannot wait
  // for a terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  // Looks the program up in PATH and returns the error number itself instead of setting errno.
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("failed: " + args[0] + " " + args[1]);
}

// The sounds, made once per test program with sox: 0.8 s of a 440 Hz sine,
// stereo at 44.1 kHz, as Ogg Vorbis (what a compressed preview is like) and
// as WAVE; one second of 8 kHz 8-bit mono (8 KB); and one second of noise
// as Ogg Vorbis of the highest quality (about 53 KB), for a slow server.
class TTones {
 public:
  // Made at the first call and kept until the program ends, so the sox runs happen once and the
  // paths stay valid for all tests. If sox fails, the constructor throws and the next call tries
  // again.
  static const TTones& Get() {
    static const TTones tones;
    return tones;
  }
  std::string Ogg() const { return FDir.File("tone.ogg"); }
  std::string Wave() const { return FDir.File("tone.wav"); }
  std::string SmallWave() const { return FDir.File("small.wav"); }
  std::string Noise() const { return FDir.File("noise.ogg"); }
  // The length of Ogg() and Wave() only, and it must agree with the "0.8" given to sox below;
  // SmallWave() and Noise() last 1000 ms.
  static constexpr int64_t kMilliseconds = 800;

 private:
  // FDir is already built when this body runs, as members are initialised before it, so the paths
  // can be used here.
  TTones() {
    // sox picks the format from the extension, so one command makes both the Ogg Vorbis and the
    // WAVE file.
    for (const std::string& name : {Ogg(), Wave()}) {
      Run({"sox", "-n", "-r", "44100", "-c", "2", name, "synth", "0.8", "sine", "440", "vol", "0.5"});
    }
    Run({"sox", "-n", "-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned-integer", SmallWave(), "synth", "1",
         "sine", "440", "vol", "0.5"});
    // White noise hardly compresses, which keeps the bytes needed per second of sound high; a sine
    // would shrink too far to outrun a slow server.
    Run({"sox", "-n", "-r", "44100", "-c", "2", "-C", "10", Noise(), "synth", "1", "whitenoise", "vol", "0.5"});
  }
  testsupport::TTempDir FDir;
};

// Built from a range of bytes, so zero bytes in the audio are kept and size() is the size of the
// file.
std::string ReadAll(const std::string& fileName) {
  auto bytes = testsupport::ReadFileBytes(fileName);
  return std::string(bytes.begin(), bytes.end());
}

class AudioPlayer : public testing::Test {
 protected:
  void SetUp() override {
    // Reading the constant here checks that setenv succeeded, before a device is opened that would
    // otherwise use a real sound card.
    ASSERT_TRUE(kNullOutput);
    // Returns false when an earlier test in this process has already opened the device, so the
    // result is not checked; the next line checks the state that matters.
    audio::InitAudioDevice(-1, 48000);
    ASSERT_EQ(audio::LibraryGetDevice(), 0) << "the default output could not be opened";
  }

  // A player that trusts the test server, with limits that end a stuck
  // transfer well inside the test's deadlines.
  static void TrustServer(TAudioPlayer& player, const THttpsTestServer& server) {
    // Starts from the player's own options so that settings not named here keep their values. It
    // overwrites both timeouts, so a test that wants others must set them after this call.
    platform::THttpsOptions options = player.HttpsOptions();
    options.CAFile = server.CAFile();
    options.ConnectTimeout = 5s;
    options.TotalTimeout = 20s;
    player.SetHttpsOptions(options);
  }

  // Makes one member of the JSON object the server is configured with. The texts go in unescaped,
  // so they must already be valid inside JSON, and the caller adds the outer braces and the commas
  // between routes.
  static std::string Route(const std::string& path, const std::string& fields) {
    return "\"" + path + "\": {" + fields + "}";
  }
  // Answers with the contents of a file. Further fields follow after a comma only if there are
  // some: file "f" and more "\"x\": 1" give {"body_file": "f", "x": 1}.
  static std::string FileRoute(const std::string& path, const std::string& file, const std::string& more = "") {
    return Route(path, "\"body_file\": \"" + file + "\"" + (more.empty() ? "" : ", " + more));
  }
};

TEST_F(AudioPlayer, StreamedToneStartsStoppedPlaysAndStopsByItselfAtItsEnd) {
  const TTones& tones = TTones::Get();
  THttpsTestServer server("{" + FileRoute("/preview.ogg", tones.Ogg()) + "}");
  TAudioPlayer player;
  TrustServer(player, server);

  ASSERT_TRUE(player.OpenURL(server.Url("/preview.ogg"), TAudioFormat::PCM32BitFloat)) << player.LastError();
  EXPECT_TRUE(player.Active());
  EXPECT_TRUE(player.IsFileOpen());
  EXPECT_EQ(player.OpenedType(), TStreamOpenType::StreamURL);
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Stopped) << "a new stream played by itself";

  player.Play();
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Playing);
  // Duration and channel details are read only after sound has advanced, because opening a URL
  // returns before any of the file has arrived.
  ASSERT_TRUE(WaitUntil([&] { return player.Position() > 100; })) << player.LastError();
  EXPECT_NEAR(player.Duration(), TTones::kMilliseconds, 30);
  EXPECT_NEAR(player.DurationSeconds(), player.Duration() / 1000.0, 1e-9);
  EXPECT_EQ(player.ChannelInfo().Frequency, 44100);
  EXPECT_EQ(player.ChannelInfo().Channels, 2);
  EXPECT_EQ(player.ChannelInfo().FileName, server.Url("/preview.ogg"));

  // Nobody stops it: the status leaves Playing at the end, by itself.
  int64_t lastPosition = 0;
  bool forward = true;
  ASSERT_TRUE(WaitUntil([&] {
    int64_t position = player.Position();
    // Allows a step back of 5 ms for rounding: after 400, a reading of 395 passes and 394 does
    // not. Once false it stays false, so a single jump is not lost in later polls.
    forward = forward && position + 5 >= lastPosition;
    lastPosition = position;
    // Ends on any status but Playing; a stall would also end the wait and then fail the check for
    // Stopped below.
    return player.PlayStatus() != TPlayStatus::Playing;
  }));
  EXPECT_TRUE(forward) << "the position went backwards while it played";
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Stopped);
  EXPECT_EQ(player.LastError(), "");
  // Reaching the end leaves the position at the end, while Stop puts it back to the start.
  EXPECT_NEAR(player.Position(), player.Duration(), 60);
  EXPECT_TRUE(player.IsFileOpen()) << "a stream that ended is still open until it is closed";

  // Play after the end starts again from the beginning, from the bytes it
  // already has.
  player.Play();
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Playing);
  // The position stood near 800 ms, so a reading below 300 shows that playback really went back to
  // the beginning.
  ASSERT_TRUE(WaitUntil([&] { return player.Position() < 300; }));
  ASSERT_TRUE(WaitUntil([&] { return player.PlayStatus() == TPlayStatus::Stopped; }));
  EXPECT_EQ(server.Requests().size(), 1u) << "the preview was downloaded again";

  player.CloseFile();
  EXPECT_FALSE(player.Active());
  EXPECT_FALSE(player.IsFileOpen());
  EXPECT_EQ(player.OpenedType(), TStreamOpenType::StreamClosed);
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Stopped);
}

TEST_F(AudioPlayer, PausePlayAndStopAStream) {
  const TTones& tones = TTones::Get();
  THttpsTestServer server("{" + FileRoute("/preview.wav", tones.SmallWave()) + "}");
  TAudioPlayer player;
  TrustServer(player, server);
  ASSERT_TRUE(player.OpenURL(server.Url("/preview.wav")));
  player.Play();
  ASSERT_TRUE(WaitUntil([&] { return player.Position() > 150; })) << player.LastError();

  player.Pause();
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Paused);
  int64_t paused = player.Position();
  // Long enough to tell: had it played on, the position would have moved by about 250 ms, far
  // beyond the 30 ms allowed.
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Paused);
  EXPECT_NEAR(player.Position(), paused, 30) << "it went on playing while paused";

  player.Play();
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Playing);
  ASSERT_TRUE(WaitUntil([&] { return player.Position() > paused + 100; }));

  // Stop: back to the start and stopped, without asking the server again.
  player.Stop();
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Stopped);
  // The position returns to the start a little after Stop, so it is polled; the status is Stopped
  // at once.
  ASSERT_TRUE(WaitUntil([&] { return player.Position() < 50; })) << player.Position();
  // A second look after 200 ms, by which time a stream still playing would have passed the 50 ms
  // limit.
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(player.Position(), 50) << "it went on playing after Stop";
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Stopped);

  // The next Play starts from the beginning and plays to the end.
  player.Play();
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Playing);
  ASSERT_TRUE(WaitUntil([&] { return player.PlayStatus() == TPlayStatus::Stopped; }));
  EXPECT_EQ(player.LastError(), "");
  EXPECT_NEAR(player.Position(), 1000, 60);
  EXPECT_EQ(server.Requests().size(), 1u) << "Stop made the preview download again";

  // The status written as a property does the same as the calls.
  player.SetPlayStatus(TPlayStatus::Playing);
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Playing);
  player.SetPlayStatus(TPlayStatus::Paused);
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Paused);
  player.SetPlayStatus(TPlayStatus::Stopped);
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Stopped);
  // Stalled is something the player reports, not something a caller can ask for. With a stream
  // open it throws; with none open the same call is ignored, as a later test shows.
  try {
    player.SetPlayStatus(TPlayStatus::Stalled);
    ADD_FAILURE() << "Stalled was accepted";
  } catch (const EAudioError& error) {
    EXPECT_STREQ(error.what(), "Unknown or unsupported status.");
  }
}

TEST_F(AudioPlayer, ADownloadSlowerThanPlaybackStallsAfterItStartedAndThenPlaysOn) {
  // About 53 KB a second of audio arrives at 20 KB a second: playback starts
  // with the first bytes, runs dry, waits (Stalled), and plays on as they
  // come.
  const TTones& tones = TTones::Get();
  // At this rate the roughly 53,000 bytes take over 2.5 s to arrive but hold only one second of
  // sound, so playback must run dry.
  THttpsTestServer server("{" + FileRoute("/slow.ogg", tones.Noise(), "\"bytes_per_second\": 20000") + "}");
  TAudioPlayer player;
  TrustServer(player, server);
  ASSERT_TRUE(player.OpenURL(server.Url("/slow.ogg")));
  player.Play();
  int64_t positionWhenStalled = -1;
  ASSERT_TRUE(WaitUntil([&] {
    if (player.PlayStatus() != TPlayStatus::Stalled) return false;
    // Taken in the same poll that sees the stall, because the position moves on as soon as more
    // bytes come.
    positionWhenStalled = player.Position();
    return true;
  })) << "never stalled; last status " << static_cast<int>(player.PlayStatus());
  EXPECT_GT(positionWhenStalled, 0) << "nothing played before the whole download";
  ASSERT_TRUE(WaitUntil([&] { return player.PlayStatus() == TPlayStatus::Stopped; }));
  // Waiting for data is not an error, so a stream that stalled and then finished leaves no
  // message.
  EXPECT_EQ(player.LastError(), "");
  EXPECT_NEAR(player.Position(), 1000, 60);
}

TEST_F(AudioPlayer, BrokenStreamsEndStoppedWithTheReason) {
  const TTones& tones = TTones::Get();
  // Declared before the servers, so it is destroyed after them and the file they serve is there as
  // long as they run.
  testsupport::TTempDir dir;
  // The first half of the tone, from a server that announced all of it and
  // then hung up.
  std::string whole = ReadAll(tones.Wave());
  // The WAVE header still announces the full 800 ms while only about 400 ms of samples follow; the
  // limits of 200 and 600 further down lie around that.
  testsupport::WriteFileText(dir.File("half.wav"), whole.substr(0, whole.size() / 2));
  THttpsTestServer server("{" +
                          FileRoute("/cut.wav", dir.File("half.wav"),
                                    "\"content_length\": " + std::to_string(whole.size())) +
                          ", " + Route("/garbage.ogg", "\"body_size\": 20000") + ", " +
                          Route("/empty.ogg", "\"body\": \"\"") + "}");
  // The players below are given the authority of the first server only, so the certificate of this
  // one is refused.
  THttpsTestServer untrusted("{" + FileRoute("/preview.ogg", tones.Ogg()) + "}",
                             testsupport::TServerCertificate::Untrusted);
  // Error is a part of the expected message. PlaysAPart marks the stream that delivers playable
  // sound before it fails. The "/missing.ogg" address has no route on purpose, which makes the
  // server answer 404.
  struct TCase {
    std::string Url;
    const char* Error;
    bool PlaysAPart;
  } cases[] = {
      {server.Url("/cut.wav"), "The answer from 127.0.0.1 ended early.", true},
      {server.Url("/garbage.ogg"), "The audio could not be played (unrecognized file format).", false},
      {server.Url("/empty.ogg"), "The audio could not be played", false},
      {server.Url("/missing.ogg"), "The server 127.0.0.1 answered 404 Not Found.", false},
      {untrusted.Url("/preview.ogg"), "The certificate of 127.0.0.1 is not trusted", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Url);
    // A new player for each case, so that no error or open stream is carried over from the one
    // before.
    TAudioPlayer player;
    TrustServer(player, server);
    // Opening does not wait for the server: a failure shows up afterwards.
    ASSERT_TRUE(player.OpenURL(c.Url, TAudioFormat::PCM32BitFloat)) << player.LastError();
    player.Play();
    int64_t furthest = 0;
    ASSERT_TRUE(WaitUntil([&] {
      // The greatest position seen is kept while polling, so the check does not depend on what
      // Position returns once the stream has stopped.
      furthest = std::max(furthest, player.Position());
      return player.PlayStatus() == TPlayStatus::Stopped;
    }));
    EXPECT_THAT(player.LastError(), HasSubstr(c.Error));
    // A stream that began to play stays open after it breaks off; one that never yielded any sound
    // is closed by its failure.
    EXPECT_EQ(player.IsFileOpen(), c.PlaysAPart);
    if (c.PlaysAPart) {
      EXPECT_GT(furthest, 200) << "the part that arrived was not played";
      EXPECT_LT(furthest, 600) << "more was played than arrived";
    }
    // It stays stopped; Play cannot bring back what failed to open.
    player.Play();
    if (!c.PlaysAPart) {
      EXPECT_EQ(player.PlayStatus(), TPlayStatus::Stopped);
    }
  }
}

// A TCP port that nothing answers on but that records whether anyone
// connected to it.
class TListener {
 public:
  // Binds to port 0 on the loopback address, so the system picks a free port, and getsockname then
  // tells which. The socket does not block, so Connections can ask without waiting.
  TListener() {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FSocket, 16) != 0 || ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen");
    }
    FPort = ntohs(address.sin_port);
  }
  ~TListener() { ::close(FSocket); }
  int Port() const { return FPort; }
  // Returns how many connections came in since the last call, because each one is accepted and
  // closed as it is counted. The system completes connections by itself while they queue, so a
  // client is recorded even if this is called long after it has gone.
  int Connections() {
    int count = 0;
    while (true) {
      int connection = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return count;
      ::close(connection);
      ++count;
    }
  }

 private:
  int FSocket = -1;
  int FPort = 0;
};

// Records every opening of one file.
class TOpenWatch {
 public:
  // The file must exist already. Openings by any process count, not only the player's, so a watch
  // is created after sox has made the file.
  explicit TOpenWatch(const std::string& fileName) {
    FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FFd < 0 || ::inotify_add_watch(FFd, fileName.c_str(), IN_OPEN) < 0) throw std::runtime_error("inotify");
  }
  ~TOpenWatch() { ::close(FFd); }
  // Reading takes the events out of the queue, so a second call tells only of later openings. With
  // none waiting, the read fails at once instead of blocking.
  bool Opened() {
    // The kernel writes inotify_event records here, hence the alignment; a read into a buffer too
    // small for the next record would fail and look like no opening.
    alignas(inotify_event) char buffer[4096];
    return ::read(FFd, buffer, sizeof buffer) > 0;
  }

 private:
  int FFd = -1;
};

TEST(AudioPlayerAddresses, OnlyHttpsAddressesAreOpenedAndNothingIsContacted) {
  // This test does not use the fixture, so it checks the null output and opens the device itself.
  ASSERT_TRUE(kNullOutput);
  audio::InitAudioDevice(-1, 48000);
  // The tones have to exist before the watch starts, or sox writing the file would count as an
  // opening.
  const TTones& tones = TTones::Get();
  TListener listener;
  TOpenWatch watch(tones.Ogg());
  const std::string local = "127.0.0.1:" + std::to_string(listener.Port());
  // Besides plain http in either case, these are local paths, schemes that libmpv could open by
  // itself, and https addresses that name no host.
  const std::string refused[] = {
      "http://" + local + "/preview.ogg",
      "HTTP://" + local + "/preview.ogg",
      "file://" + tones.Ogg(),
      tones.Ogg(),
      "edl://" + tones.Ogg(),
      "lavf://file:" + tones.Ogg(),
      "av://file:" + tones.Ogg(),
      "tcp://" + local,
      "ytdl://" + local,
      "memory://abc",
      "alsa://default",
      "velloro-stream://1",
      "https:///preview.ogg",
      "https://",
      "",
  };
  TAudioPlayer player;
  for (const std::string& url : refused) {
    SCOPED_TRACE(url);
    // A refusal is known at once and returned as false, unlike a server's failure, which shows
    // only after OpenURL has returned true.
    EXPECT_FALSE(player.OpenURL(url));
    EXPECT_FALSE(player.Active());
    EXPECT_FALSE(player.IsFileOpen());
    EXPECT_THAT(player.LastError(), HasSubstr("Only https addresses are played"));
    // Play must not make up for the refused opening; it comes before the connections and openings
    // are counted, so anything it set off is included.
    player.Play();
    EXPECT_EQ(player.PlayStatus(), TPlayStatus::Stopped);
  }
  EXPECT_EQ(listener.Connections(), 0);
  EXPECT_FALSE(watch.Opened()) << "a refused address opened the local file";
}

TEST_F(AudioPlayer, ReferencesInsideAStreamAreNotFollowed) {
  // A "preview" that is really a list of other addresses or files: libmpv
  // must not open any of them, neither over the network nor on the disk.
  const TTones& tones = TTones::Get();
  TListener listener;
  const std::string plain = "http://127.0.0.1:" + std::to_string(listener.Port());
  testsupport::TTempDir dir;
  THttpsTestServer target("{" + FileRoute("/tone.ogg", tones.Ogg()) + "}");
  const std::string secure = target.Url("/tone.ogg");
  // Name serves as the file name, the route and the trace. The bodies name the listener, the
  // second HTTPS server and the local tone, so that each way of following a reference has
  // something to record it.
  struct TCase {
    const char* Name;
    std::string Body;
  } cases[] = {
      {"m3u", "#EXTM3U\n" + plain + "/a.ogg\n" + secure + "\n" + tones.Ogg() + "\n"},
      {"pls", "[playlist]\nFile1=" + plain + "/b.ogg\nFile2=" + tones.Ogg() + "\nNumberOfEntries=2\n"},
      {"edl", "# mpv EDL v0\n" + tones.Ogg() + "\n"},
      {"edl-net", "# mpv EDL v0\n" + plain + "/c.ogg\n"},
      {"cue", "FILE \"" + tones.Ogg() + "\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
      {"ffconcat", "ffconcat version 1.0\nfile " + plain + "/d.ogg\nfile " + tones.Ogg() + "\n"},
      {"hls", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + plain +
                  "/e.ts\n#EXTINF:10,\n" + secure + "\n#EXT-X-ENDLIST\n"},
  };
  std::string routes;
  for (const TCase& c : cases) {
    testsupport::WriteFileText(dir.File(c.Name), c.Body);
    // The first route opens the JSON object and the later ones are joined by commas; the closing
    // brace follows after the loop.
    routes += (routes.empty() ? "{" : ", ") + FileRoute(std::string("/") + c.Name, dir.File(c.Name));
  }
  routes += "}";
  THttpsTestServer lists(routes);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Started anew for each list, after both servers are running, so an opening is put down to the
    // case that caused it.
    TOpenWatch watch(tones.Ogg());
    TAudioPlayer player;
    TrustServer(player, lists);
    ASSERT_TRUE(player.OpenURL(lists.Url(std::string("/") + c.Name)));
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return player.PlayStatus() == TPlayStatus::Stopped; }));
    EXPECT_FALSE(player.IsFileOpen());
    EXPECT_NE(player.LastError(), "");
    // The stream is closed before the watch is read, so that openings up to its very end are
    // counted.
    player.CloseFile();
    EXPECT_FALSE(watch.Opened()) << "the local file named inside was opened";
  }
  EXPECT_EQ(listener.Connections(), 0) << "an address named inside was contacted";
  EXPECT_EQ(target.Requests().size(), 0u) << "an https address named inside was followed";
}

TEST_F(AudioPlayer, ClosingAStreamWhoseServerHangsReturnsAtOnce) {
  // The first route never answers; the second would need 500 s for its 10,000,000 bytes at 20,000
  // a second. They cover a wait for the answer and a wait in the middle of the body.
  THttpsTestServer server(R"({"/hang.ogg": {"hang": true}, "/drip.ogg": {"body_size": 10000000,
                              "bytes_per_second": 20000}})");
  for (const char* path : {"/hang.ogg", "/drip.ogg"}) {
    SCOPED_TRACE(path);
    TAudioPlayer player;
    TrustServer(player, server);
    // Must come after TrustServer, which sets the total limit to 20 s.
    platform::THttpsOptions options = player.HttpsOptions();
    options.TotalTimeout = 120s;  // only the cancel can end it in time
    player.SetHttpsOptions(options);
    ASSERT_TRUE(player.OpenURL(server.Url(path)));
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() >= 1; }));
    auto started = std::chrono::steady_clock::now();
    // Opening the next stream closes this one first, then the last is
    // closed by itself.
    EXPECT_FALSE(player.OpenURL("http://127.0.0.1/refused.ogg"));
    // A refused address still closes the stream that was open before it.
    EXPECT_FALSE(player.Active());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the download was not cancelled";
  }
}

TEST_F(AudioPlayer, LocalFilesPlayAndWhatIsNotAudioIsRefused) {
  const TTones& tones = TTones::Get();
  testsupport::TTempDir dir;
  TAudioPlayer player;

  for (const std::string& file : {tones.Wave(), tones.Ogg()}) {
    SCOPED_TRACE(file);
    // Opening a local file waits until it is known to play: the duration is there straight away,
    // and a failure is the return value rather than a later status.
    ASSERT_TRUE(player.OpenFile(file)) << player.LastError();
    EXPECT_EQ(player.OpenedType(), TStreamOpenType::StreamFile);
    EXPECT_TRUE(player.IsFileOpen());
    EXPECT_EQ(player.PlayStatus(), TPlayStatus::Stopped);
    EXPECT_NEAR(player.Duration(), TTones::kMilliseconds, 30);
    player.Play();
    EXPECT_EQ(player.PlayStatus(), TPlayStatus::Playing);
    ASSERT_TRUE(WaitUntil([&] { return player.PlayStatus() == TPlayStatus::Stopped; }));
    EXPECT_NEAR(player.Position(), TTones::kMilliseconds, 60);
    EXPECT_EQ(player.LastError(), "");
  }

  // Seeking: the position goes where it is put.
  ASSERT_TRUE(player.OpenFile(tones.Wave()));
  player.SetPositionSeconds(0.5);
  // The seek takes effect a little later, so it is polled. Playback is stopped, so the position
  // should then rest at 500 ms, within 10 either way.
  ASSERT_TRUE(WaitUntil([&] { return player.Position() >= 490; })) << player.Position();
  EXPECT_LE(player.Position(), 510);
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Stopped) << "moving the position started playback";

  testsupport::WriteFileText(dir.File("notes.txt"), std::string(5000, 'x'));
  ::mkdir(dir.File("folder.ogg").c_str(), 0700);
  ::mkfifo(dir.File("pipe.ogg").c_str(), 0600);  // nobody writes: opening it must not wait
  // A folder gets the same message as a missing file, while a pipe has one of its own. The pipe
  // has no writer, so a plain blocking open for reading would never return.
  struct TCase {
    std::string File;
    const char* Error;
  } cases[] = {
      {dir.File("missing.ogg"), "does not exist"},
      {dir.File("folder.ogg"), "does not exist"},
      {dir.File("notes.txt"), "could not be played"},
      {dir.File("pipe.ogg"), "not a regular file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    EXPECT_FALSE(player.OpenFile(c.File));
    EXPECT_FALSE(player.Active());
    EXPECT_FALSE(player.IsFileOpen());
    // This keeps the kind of the last attempt, even a failed one; whether something is open is
    // told by Active and IsFileOpen.
    EXPECT_EQ(player.OpenedType(), TStreamOpenType::StreamFile);
    EXPECT_THAT(player.LastError(), HasSubstr(c.Error));
    player.Play();
    EXPECT_EQ(player.PlayStatus(), TPlayStatus::Stopped);
  }
}

TEST_F(AudioPlayer, SampleFormatsVolumeSpeedLoopAndReopen) {
  const TTones& tones = TTones::Get();
  TAudioPlayer player;
  for (TAudioFormat format :
       {TAudioFormat::None, TAudioFormat::PCM8BIT, TAudioFormat::PCM16Bit, TAudioFormat::PCM32BitFloat}) {
    SCOPED_TRACE(static_cast<int>(format));
    EXPECT_TRUE(player.OpenFile(tones.Wave(), format)) << player.LastError();
  }
  // These formats throw instead of returning false. The WAVE file from the loop above is still
  // open at the first of them, so Active turning false shows that the old stream is closed even
  // then.
  for (TAudioFormat format : {TAudioFormat::PCM24Bit, TAudioFormat::PCM32Bit}) {
    SCOPED_TRACE(static_cast<int>(format));
    try {
      player.OpenFile(tones.Wave(), format);
      ADD_FAILURE() << "the format was accepted";
    } catch (const EAudioError& error) {
      EXPECT_STREQ(error.what(), "Unsupported stream format.");
    }
    EXPECT_FALSE(player.Active());
  }

  ASSERT_TRUE(player.OpenFile(tones.Wave()));
  EXPECT_FLOAT_EQ(player.Volume(), 1.0f);
  player.SetVolume(0.25f);
  EXPECT_FLOAT_EQ(player.Volume(), 0.25f);
  EXPECT_FLOAT_EQ(player.Speed(), 1.0f);
  player.SetSpeed(1.5f);
  EXPECT_FLOAT_EQ(player.Speed(), 1.5f);
  player.SetSpeed(1.0f);
  EXPECT_EQ(player.OutputDevice(), 0);

  // Looping: it plays past its end, back to the start. (The position shown
  // turns back a little before the end, by what the output still holds.)
  EXPECT_FALSE(player.Loop());
  player.SetLoop(true);
  EXPECT_TRUE(player.Loop());
  player.Play();
  int64_t latest = 0;
  int turns = 0;
  ASSERT_TRUE(WaitUntil([&] {
    int64_t position = player.Position();
    // A turn is a fall of more than 200 ms from a position beyond 300: 700 to 40 counts, 700 to
    // 690 does not. Since latest then becomes 40, the same turn cannot count twice.
    if (latest > 300 && position < latest - 200) ++turns;
    latest = position;
    // Two turns are awaited, as one alone could be a single restart rather than a loop.
    return turns == 2;
  })) << "never came round again";
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Playing);

  // Reopen: the same file again, from the start, stopped.
  ASSERT_TRUE(player.ReopenFile());
  EXPECT_EQ(player.ChannelInfo().FileName, tones.Wave());
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Stopped);
  // Looping belongs to the open stream and does not survive a reopening.
  EXPECT_FALSE(player.Loop());
  player.CloseFile();
  // CloseFile leaves nothing to reopen, so this fails instead of bringing the last file back.
  EXPECT_FALSE(player.ReopenFile());
}

TEST(AudioPlayerWithoutStream, EverythingAnswersAsForNothingAndChangesNothing) {
  // No device is opened here either, so these calls must work without one.
  TAudioPlayer player;
  EXPECT_FALSE(player.Active());
  EXPECT_EQ(player.OpenedType(), TStreamOpenType::StreamClosed);
  player.Play();
  player.Pause();
  player.Stop();
  player.SetPlayStatus(TPlayStatus::Stalled);  // nothing to change, so no complaint
  player.SetPosition(500);
  player.SetVolume(0.5f);
  player.SetLoop(true);
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Stopped);
  EXPECT_FALSE(player.IsFileOpen());
  EXPECT_EQ(player.Duration(), 0);
  EXPECT_EQ(player.Position(), 0);
  // The 0.5 set above was not remembered: without a stream the volume reads 0, whereas a newly
  // opened one starts at 1.
  EXPECT_EQ(player.Volume(), 0.0f);
  EXPECT_FALSE(player.Loop());
  // -1 means no device here; an open stream on the default output answers 0.
  EXPECT_EQ(player.OutputDevice(), -1);
  EXPECT_EQ(player.Stream(), nullptr);
  EXPECT_EQ(player.LastError(), "");
}

TEST(AudioDevice, OpensEachDeviceOnceAndRefusesBadNumbers) {
  ASSERT_TRUE(kNullOutput);
  // Earlier tests may have left the default device open, and then the first opening below would be
  // refused.
  audio::FreeAudioDevices();
  // The counter runs on for the whole process, so only differences from this value say anything.
  const uint32_t before = audio::LibraryInitCalls();
  EXPECT_TRUE(audio::InitAudioDevice(-1, 48000));
  EXPECT_EQ(audio::LibraryGetDevice(), 0);
  // The default again, by either name: refused without asking the library.
  EXPECT_FALSE(audio::InitAudioDevice(-1, 48000));
  // -1 asks for the default device, which is number 0, so this names the one already open; the
  // other sample rate makes no difference.
  EXPECT_FALSE(audio::InitAudioDevice(0, 44100));
  EXPECT_EQ(audio::LibraryInitCalls(), before + 1);
  try {
    audio::InitAudioDevice(-2, 48000);
    ADD_FAILURE() << "-2 was accepted";
  } catch (const EAudioError& error) {
    EXPECT_STREQ(error.what(), "Invalid device index");
  }
  // The bad number was rejected before the library was asked, so the count has not moved.
  EXPECT_EQ(audio::LibraryInitCalls(), before + 1);
  // A device the library does not have is its answer to give.
  const int count = static_cast<int>(TAudioPlayer::GetOutputDevices().size());
  ASSERT_GE(count, 1);
  // Devices are numbered from 0, so count is one past the last. The library is asked this time,
  // which is why the count rises although the call fails.
  EXPECT_FALSE(audio::InitAudioDevice(count, 48000));
  EXPECT_EQ(audio::LibraryInitCalls(), before + 2);

  // Freed: the device can be opened again, and a stream made before plays no
  // more.
  TAudioPlayer player;
  ASSERT_TRUE(player.OpenFile(TTones::Get().Wave()));
  player.Play();
  // Freed while a stream is playing: the player must notice that its stream is gone and report it
  // as stopped and closed.
  audio::FreeAudioDevices();
  EXPECT_EQ(player.PlayStatus(), TPlayStatus::Stopped);
  EXPECT_FALSE(player.IsFileOpen());
  // Without a device, opening returns false with a message and does not throw.
  EXPECT_FALSE(player.OpenFile(TTones::Get().Wave()));
  EXPECT_THAT(player.LastError(), HasSubstr("has not been initialised"));
  // The same player works again once the device is back, and the default device is left open for
  // whatever runs next.
  EXPECT_TRUE(audio::InitAudioDevice(-1, 48000));
  EXPECT_TRUE(player.OpenFile(TTones::Get().Wave()));
}

}  // namespace
