/*
 * Starts a local HTTPS server from a JSON table of routes, sends requests to it through the
 * platform client, and compares the answer, the error kind and its text with what the server
 * recorded. OptionsFor supplies the server's CA and short limits, and a test changes its own copy
 * of the options before the request. Where memory, file and stream must agree, Fetch makes the
 * same GET in the chosen way and brings the results into one shape, so one set of expectations
 * serves all three. A test that needs a server builds its own; what outlasts a test is the process
 * environment, which the last one changes and puts back.
 */
#include "platform/https_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/https_test_server.h"
#include "tests/support/temp_dir.h"

namespace platform {
// Found by argument-dependent lookup, so it has to stand in the namespace of THttpsError. With it
// a failed EXPECT_EQ shows the error's name instead of a bare value.
void PrintTo(THttpsError error, std::ostream* os) { *os << HttpsErrorName(error); }
}  // namespace platform

namespace {

using platform::HttpsDownloadToFile;
using platform::HttpsSend;
using platform::THttpsError;
using platform::THttpsOptions;
using platform::THttpsRequest;
using platform::THttpsResponse;
using testing::HasSubstr;
using testsupport::THttpsTestServer;
using testsupport::TServerCertificate;

// Short limits: nothing here should take long, and a fault should end in a
// failed expectation rather than a stuck test.
THttpsOptions OptionsFor(const THttpsTestServer& server) {
  THttpsOptions options;
  // Without this file the server's certificate cannot be verified and each request would end as a
  // Certificate error, as the "test CA not given" case below shows.
  options.CAFile = server.CAFile();
  options.ConnectTimeout = std::chrono::seconds(5);
  options.TotalTimeout = std::chrono::seconds(10);
  return options;
}

// The two empty braces are the request's headers and body. The URL is passed on unchecked, so
// tests can hand in broken addresses.
THttpsResponse Get(const std::string& url, const THttpsOptions& options) {
  return HttpsSend(THttpsRequest{"GET", url, {}, {}}, options);
}

// Compares names exactly, case included, and returns the first match. An absent header gives
// nullopt, which a test can tell from a header with an empty value.
std::optional<std::string> HeaderOf(const THttpsResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.Headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// The server's filler for body_size.
std::string Filler(size_t size) {
  // Grows in whole blocks of 16 bytes and then cuts: a size of 500 takes 32 blocks, 512 bytes, and
  // loses the last 12. Size 4096 is exactly 256 blocks, and 0 gives an empty string.
  std::string text;
  while (text.size() < size) text += "0123456789abcdef";
  text.resize(size);
  return text;
}

// Uses lstat, so a symbolic link counts as existing even when its target does not. An lstat that
// fails for another reason also reads as "not there".
bool Exists(const std::string& fileName) {
  struct stat info;
  return ::lstat(fileName.c_str(), &info) == 0;
}

// The same request made every way: into memory, into a download file, and
// streamed piece by piece. For downloads, every failure must leave no file
// behind; a stream passes on only a success answer's body, and its Body is
// then made of the pieces so that the tests compare one thing.
enum class TVia { Send, Download, Stream };
constexpr TVia kEveryWay[] = {TVia::Send, TVia::Download, TVia::Stream};

// Each download goes to the same name in dir, and HttpsDownloadToFile refuses a file that exists.
// A caller that expects success must therefore remove download.bin before the next download into
// that folder.
THttpsResponse Fetch(TVia via, const std::string& url, const THttpsOptions& options,
                     const testsupport::TTempDir& dir) {
  if (via == TVia::Send) return Get(url, options);
  if (via == TVia::Stream) {
    std::string streamed;
    THttpsResponse response =
        platform::HttpsStream(THttpsRequest{"GET", url, {}, {}}, [&](std::string_view piece) { streamed += piece; },
                              options);
    // An error page belongs in Body and not in the sink, so Body is left as it came and the
    // callers can compare it with the other two ways.
    if (response.Status >= 400) {
      EXPECT_EQ(streamed, "") << "an error page was streamed as the body";
    }
    // Only a success gets the pieces as its Body. When a 200 answer breaks off halfway, the pieces
    // already handed over are dropped here, and callers can expect the same Body as from a plain
    // send.
    if (response.Ok()) {
      EXPECT_EQ(response.Body, "") << "a stream also kept its body";
      response.Body = streamed;
    }
    return response;
  }
  const std::string fileName = dir.File("download.bin");
  THttpsResponse response = HttpsDownloadToFile(url, fileName, options);
  // Checks both directions: a success must have made the file, and a failure, even one in the
  // middle of the body, must have left none.
  EXPECT_EQ(Exists(fileName), response.Ok()) << "download file after " << response.ErrorText;
  return response;
}

const char* Name(TVia via) {
  return via == TVia::Send ? "send" : via == TVia::Download ? "download" : "stream";
}

TEST(HttpsClient, GetFromTrustedServerReturnsBodyAndHeaders) {
  THttpsTestServer server(R"({"/hello": {"body": "Grüße", "headers": {"X-Answer": "42"}}})");
  THttpsResponse response =
      HttpsSend(THttpsRequest{"GET", server.Url("/hello"), {{"X-Velloro-Test", "yes"}}, {}}, OptionsFor(server));
  ASSERT_TRUE(response.Ok()) << response.ErrorText;
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body, "Grüße");
  EXPECT_EQ(HeaderOf(response, "X-Answer"), "42");
  EXPECT_EQ(response.EffectiveUrl, server.Url("/hello"));
  EXPECT_TRUE(response.ErrorText.empty());

  // Held in a non-const variable because looking up a header with [] below needs a container it
  // may modify.
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].Path, "/hello");
  // The server records header names in lower case, so the lookup does not use the spelling that
  // was sent.
  EXPECT_EQ(requests[0].Headers["x-velloro-test"], "yes");
}

TEST(HttpsClient, SendsBodyAndHeadersOfOtherMethods) {
  THttpsTestServer server(R"({"/submit": {"status": 201, "body": "made"}})");
  // Both methods use one server and its list of requests keeps growing, which is why the checks
  // look at the last entry and not the first.
  for (const std::string method : {"POST", "PUT"}) {
    SCOPED_TRACE(method);
    const std::string body = R"({"artist": "Björk", "n": 1})";
    THttpsResponse response = HttpsSend(
        THttpsRequest{method, server.Url("/submit"), {{"Content-Type", "application/json"}}, body},
        OptionsFor(server));
    ASSERT_TRUE(response.Ok()) << response.ErrorText;
    EXPECT_EQ(response.Status, 201);
    EXPECT_EQ(response.Body, "made");
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().Method, method);
    EXPECT_EQ(requests.back().Body, body);
    EXPECT_EQ(requests.back().Headers["content-type"], "application/json");
  }
}

TEST(HttpsClient, RefusesServersItCannotVerify) {
  struct TCase {
    const char* Name;
    TServerCertificate Certificate;
    bool GiveTestCA;
  } cases[] = {
      {"self-signed certificate", TServerCertificate::Untrusted, true},
      {"certificate for another host", TServerCertificate::WrongHost, true},
      // The system store does not know the test CA.
      {"test CA not given", TServerCertificate::Trusted, false},
  };
  testsupport::TTempDir dir;
  for (const auto& c : cases) {
    // The certificate is fixed when the server is built, so each case needs a server of its own.
    THttpsTestServer server(R"({"/hello": {"body": "secret"}})", c.Certificate);
    THttpsOptions options = OptionsFor(server);
    if (!c.GiveTestCA) options.CAFile.clear();
    for (TVia via : kEveryWay) {
      SCOPED_TRACE(std::string(c.Name) + ", " + Name(via));
      THttpsResponse response = Fetch(via, server.Url("/hello"), options, dir);
      // An untrusted issuer, a wrong host name and an unknown CA must all give the same error
      // kind; the text then names the host that was contacted.
      EXPECT_EQ(response.Error, THttpsError::Certificate) << response.ErrorText;
      EXPECT_THAT(response.ErrorText, HasSubstr("certificate of 127.0.0.1"));
      EXPECT_TRUE(response.Body.empty());
    }
    // The connection has to be given up during the handshake. A request recorded here would mean
    // that the path and headers had already gone to a server that was not verified.
    EXPECT_TRUE(server.RecordedRequests().empty());
  }
}

TEST(HttpsClient, RefusesAddressesThatAreNotHttps) {
  THttpsTestServer server(R"({"/hello": {"body": "hi"}})");
  const std::string port = std::to_string(server.Port());
  // The expected error depends on how far the address can be read. A well-formed address with
  // another scheme is NotHttps, in capitals too; one that cannot be parsed is InvalidUrl, and so
  // is an https address with a raw space in its path.
  struct TCase {
    std::string Url;
    THttpsError Error;
  } cases[] = {
      {"http://127.0.0.1:" + port + "/hello", THttpsError::NotHttps},
      {"HTTP://127.0.0.1:" + port + "/hello", THttpsError::NotHttps},
      {"ftp://127.0.0.1:" + port + "/hello", THttpsError::NotHttps},
      {"", THttpsError::InvalidUrl},
      {"not an address", THttpsError::InvalidUrl},
      {"https://", THttpsError::InvalidUrl},
      {"https://127.0.0.1:" + port + "/a b", THttpsError::InvalidUrl},
  };
  testsupport::TTempDir dir;
  for (const auto& c : cases) {
    for (TVia via : kEveryWay) {
      SCOPED_TRACE(c.Url + ", " + Name(via));
      THttpsResponse response = Fetch(via, c.Url, OptionsFor(server), dir);
      EXPECT_EQ(response.Error, c.Error) << response.ErrorText;
      EXPECT_FALSE(response.ErrorText.empty());
      if (c.Error == THttpsError::NotHttps) {
        EXPECT_THAT(response.ErrorText, HasSubstr("127.0.0.1"));
      }
    }
  }
  // Seven addresses tried three ways make 21 attempts, and none of them may arrive as a request.
  EXPECT_TRUE(server.RecordedRequests().empty());
}

TEST(HttpsClient, RejectsHeadersThatWouldSplitTheRequest) {
  THttpsTestServer server(R"({"/hello": {"body": "hi"}})");
  // In the first pair the CR LF would end the X-Name line and turn the rest into a header of its
  // own. The other two have names that HTTP does not allow: one with a space, one empty.
  for (const auto& header : std::vector<std::pair<std::string, std::string>>{
           {"X-Name", "a\r\nX-Injected: 1"}, {"X-Bad Name", "v"}, {"", "v"}}) {
    THttpsResponse response =
        HttpsSend(THttpsRequest{"GET", server.Url("/hello"), {header}, {}}, OptionsFor(server));
    // A bad header shares the error kind of a bad address; there is no separate one for it here.
    EXPECT_EQ(response.Error, THttpsError::InvalidUrl) << header.first;
  }
  EXPECT_TRUE(server.RecordedRequests().empty());
}

TEST(HttpsClient, FollowsHttpsRedirectsOnly) {
  THttpsTestServer server(R"({
    "/old": {"redirect": "/middle"},
    "/middle": {"redirect": "/new", "status": 301},
    "/new": {"body": "arrived"},
    "/to-http": {"redirect": "http://127.0.0.1:9/plain"},
    "/loop": {"redirect": "/loop"}
  })");
  {
    // Two hops, /old to /middle to /new, well under the default redirect limit. Body and
    // EffectiveUrl must come from the last of them.
    THttpsResponse response = Get(server.Url("/old"), OptionsFor(server));
    ASSERT_TRUE(response.Ok()) << response.ErrorText;
    EXPECT_EQ(response.Body, "arrived");
    EXPECT_EQ(response.EffectiveUrl, server.Url("/new"));
    EXPECT_FALSE(HeaderOf(response, "Location").has_value()) << "headers of the final answer only";
  }
  {
    THttpsResponse response = Get(server.Url("/to-http"), OptionsFor(server));
    // The kind of error shows that the target was refused for its scheme. Had the client tried to
    // connect to it, the result would be a connection failure or an answer instead.
    EXPECT_EQ(response.Error, THttpsError::NotHttps) << response.ErrorText;
    EXPECT_THAT(response.ErrorText, HasSubstr("not secure"));
  }
  {
    THttpsOptions options = OptionsFor(server);
    // Three redirects may be followed, so /loop is requested four times: the first request and
    // three more. The fourth redirect answer is the one that ends in the error.
    options.MaxRedirects = 3;
    THttpsResponse response = Get(server.Url("/loop"), options);
    EXPECT_EQ(response.Error, THttpsError::Redirects) << response.ErrorText;
    EXPECT_THAT(response.ErrorText, HasSubstr("127.0.0.1"));
    // With a limit of 0 the first request is still sent; it is its redirect answer that fails.
    options.MaxRedirects = 0;
    EXPECT_EQ(Get(server.Url("/old"), options).Error, THttpsError::Redirects);
  }
  std::vector<std::string> paths;
  // The list covers all the blocks above in order: three requests for the chain, one for /to-http,
  // four for /loop and one for the last /old. It would show a redirect followed too often or a
  // retry.
  for (const auto& request : server.Requests()) paths.push_back(request.Path);
  EXPECT_THAT(paths, testing::ElementsAre("/old", "/middle", "/new", "/to-http", "/loop", "/loop", "/loop", "/loop",
                                          "/old"));
}

TEST(HttpsClient, HangingServerTimesOut) {
  THttpsTestServer server(R"({"/hang": {"hang": true}})");
  THttpsOptions options = OptionsFor(server);
  // A limit that is not a whole number of seconds, so the message has to show the fraction: 1500
  // ms becomes "1.5 seconds".
  options.TotalTimeout = std::chrono::milliseconds(1500);
  THttpsResponse response = Get(server.Url("/hang"), options);
  EXPECT_EQ(response.Error, THttpsError::Timeout) << response.ErrorText;
  EXPECT_EQ(response.ErrorText, "127.0.0.1 did not answer within 1.5 seconds.");
}

TEST(HttpsClient, NothingListeningIsAConnectError) {
  // A port that was free a moment ago.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Zeroed, so the port is 0 and bind lets the system choose a free one. The socket never listens.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Reads back the port the system chose. It is in network byte order, hence the ntohs when the
  // URL is built.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  // Default options are enough: the connection fails before any certificate is looked at, so no CA
  // file is needed.
  THttpsResponse response =
      Get("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", THttpsOptions{});
  EXPECT_EQ(response.Error, THttpsError::Connect) << response.ErrorText;
  EXPECT_THAT(response.ErrorText, HasSubstr("127.0.0.1"));
}

TEST(HttpsClient, SizeCapStopsOversizedAnswers) {
  // Each body is 5000 bytes (after decoding) against a cap of 4096, framed in
  // every way a server can frame it; the length it announces cannot be trusted.
  THttpsTestServer server(R"({
    "/with-length": {"body_size": 5000},
    "/chunked": {"body_size": 5000, "chunked": true},
    "/until-close": {"body_size": 5000, "close_delimited": true},
    "/gzip": {"body_size": 5000, "gzip": true},
    "/just-fits": {"body_size": 4096, "chunked": true},
    "/just-fits-gzip": {"body_size": 4096, "gzip": true}
  })");
  THttpsOptions options = OptionsFor(server);
  // The cap is inclusive: a body of exactly 4096 bytes passes, as the /just-fits routes show. The
  // message gives it in units of 1024, as 4 KB.
  options.MaxResponseBytes = 4096;
  testsupport::TTempDir dir;
  for (const char* path : {"/with-length", "/chunked", "/until-close", "/gzip"}) {
    for (TVia via : kEveryWay) {
      SCOPED_TRACE(std::string(path) + ", " + Name(via));
      THttpsResponse response = Fetch(via, server.Url(path), options, dir);
      // For /gzip this holds only if decoded bytes are counted. The filler repeats every 16 bytes
      // and compresses to far less than 4096, so a count of the bytes on the wire would let it
      // through.
      EXPECT_EQ(response.Error, THttpsError::TooLarge) << response.ErrorText;
      EXPECT_EQ(response.ErrorText, "The answer from 127.0.0.1 is larger than 4 KB.");
      // What arrived before the cap was reached is not handed out as a partial body.
      EXPECT_TRUE(response.Body.empty());
    }
  }
  for (const char* path : {"/just-fits", "/just-fits-gzip"}) {
    for (TVia via : kEveryWay) {
      SCOPED_TRACE(std::string(path) + ", " + Name(via));
      THttpsResponse response = Fetch(via, server.Url(path), options, dir);
      ASSERT_TRUE(response.Ok()) << response.ErrorText;
      // A download leaves Body empty and has its bytes in the file, while the other two ways have
      // them in Body.
      std::string body = via != TVia::Download ? response.Body : [&] {
        auto bytes = testsupport::ReadFileBytes(dir.File("download.bin"));
        return std::string(bytes.begin(), bytes.end());
      }();
      EXPECT_EQ(body, Filler(4096));
      // The second path downloads to the same name, which would fail as FileError if the file were
      // still there.
      std::remove(dir.File("download.bin").c_str());
    }
  }
}

TEST(HttpsClient, CancelFromAnotherThreadStopsASlowTransfer) {
  // 200 KB at 20 KB/s would take ten seconds; the total timeout behind it is
  // only a safety net (a cancel that does not work ends as Timeout).
  THttpsTestServer server(R"({"/slow": {"body_size": 200000, "bytes_per_second": 20000}})");
  testsupport::TTempDir dir;
  for (TVia via : kEveryWay) {
    SCOPED_TRACE(Name(via));
    // Shared between the transfer and the cancelling thread, so these are atomics. They are made
    // anew in each round, since a flag left set would cancel the next transfer at once.
    std::atomic<bool> cancel{false};
    std::atomic<bool> started{false};
    std::atomic<uint64_t> announced{0};
    THttpsOptions options = OptionsFor(server);
    // Shorter than the ten seconds the whole body needs, so a transfer that ignores the flag
    // cannot finish as a success.
    options.TotalTimeout = std::chrono::seconds(8);
    options.Cancel = &cancel;
    options.Progress = [&](uint64_t received, uint64_t total) {
      announced = total;
      // A progress call with nothing received yet does not count. The cancel is meant to hit a
      // transfer whose body is already arriving.
      if (received > 0) started = true;
    };
    std::thread canceller([&] {
      // The wait has its own limit, and cancel is set even when it runs out. So the join below
      // returns, and the check of started then reports what went wrong.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!started && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      cancel = true;
    });
    THttpsResponse response = Fetch(via, server.Url("/slow"), options, dir);
    // Must come before the end of the round, because the thread uses cancel and started by
    // reference.
    canceller.join();
    EXPECT_TRUE(started.load()) << "the body never started to arrive";
    // The full size was known from the announced length although the transfer stopped long before
    // it.
    EXPECT_EQ(announced.load(), 200000u);
    EXPECT_EQ(response.Error, THttpsError::Cancelled) << response.ErrorText;
    EXPECT_EQ(response.ErrorText, "The transfer from 127.0.0.1 was cancelled.");
  }
}

TEST(HttpsClient, StreamHandsOverTheBodyWhileItArrives) {
  // 40 KB dripped at 40 KB/s in steps of 2 KB: a stream that waited for the
  // end before passing anything on would see one piece at about one second.
  THttpsTestServer server(R"({"/drip": {"body_size": 40000, "bytes_per_second": 40000}})");
  THttpsOptions options = OptionsFor(server);
  std::string streamed;
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  THttpsResponse response = platform::HttpsStream(
      THttpsRequest{"GET", server.Url("/drip"), {}, {}},
      [&](std::string_view piece) {
        streamed += piece;
        arrivals.push_back(std::chrono::steady_clock::now());
      },
      options);
  ASSERT_TRUE(response.Ok()) << response.ErrorText;
  EXPECT_EQ(streamed, Filler(40000));
  // Also guards the next check, since front and back need a vector that is not empty. About 20
  // pieces of 2 KB are sent over roughly a second, so 5 pieces and 400 ms leave wide room for
  // pieces that get merged and for a slow machine.
  ASSERT_GE(arrivals.size(), 5u);
  EXPECT_GT(arrivals.back() - arrivals.front(), std::chrono::milliseconds(400))
      << "the pieces came together, not while the body arrived";

  // A sink that gives up ends the transfer as a failure, not a success with
  // part of the body.
  THttpsResponse stopped = platform::HttpsStream(
      THttpsRequest{"GET", server.Url("/drip"), {}, {}},
      [](std::string_view) { throw std::runtime_error("no room"); }, options);
  // The sink's exception does not come out of HttpsStream; it ends up as an error in the response.
  EXPECT_EQ(stopped.Error, THttpsError::Failed) << stopped.ErrorText;
}

TEST(HttpsClient, BodyShorterThanAnnouncedIsTruncated) {
  // Announces 1000 bytes, sends 500 and ends there.
  THttpsTestServer server(R"({"/cut": {"body_size": 500, "content_length": 1000}})");
  testsupport::TTempDir dir;
  for (TVia via : kEveryWay) {
    SCOPED_TRACE(Name(via));
    THttpsResponse response = Fetch(via, server.Url("/cut"), OptionsFor(server), dir);
    EXPECT_EQ(response.Error, THttpsError::Truncated) << response.ErrorText;
    // The headers had arrived, so the status stays 200 beside the error. A caller has to look at
    // Ok() or Error, because Status alone would pass this off as a success.
    EXPECT_EQ(response.Status, 200);
    EXPECT_THAT(response.ErrorText, HasSubstr("127.0.0.1"));
  }
}

TEST(HttpsClient, ErrorStatusKeepsStatusAndBody) {
  THttpsTestServer server(R"({"/busy": {"status": 503, "body": "come back later"}})");
  struct TCase {
    const char* Path;
    long Status;
    const char* Text;
    const char* Body;
  } cases[] = {
      {"/missing", 404, "The server 127.0.0.1 answered 404 Not Found.", "no such route"},
      {"/busy", 503, "The server 127.0.0.1 answered 503 Service Unavailable.", "come back later"},
  };
  testsupport::TTempDir dir;
  for (const auto& c : cases) {
    for (TVia via : kEveryWay) {
      SCOPED_TRACE(std::string(c.Path) + ", " + Name(via));
      THttpsResponse response = Fetch(via, server.Url(c.Path), OptionsFor(server), dir);
      EXPECT_EQ(response.Error, THttpsError::HttpStatus);
      EXPECT_EQ(response.Status, c.Status);
      EXPECT_EQ(response.ErrorText, c.Text);
      // The server's page is kept for a download too, in Body. Fetch has checked by then that no
      // file was made from it.
      EXPECT_EQ(response.Body, c.Body);
    }
  }
}

TEST(HttpsClient, DownloadCreatesANewPrivateFile) {
  THttpsTestServer server(R"({"/file": {"body_size": 100000}})");
  testsupport::TTempDir dir;
  const std::string fileName = dir.File("setup.bin");
  uint64_t lastReceived = 0, lastTotal = 0;
  THttpsOptions options = OptionsFor(server);
  options.Progress = [&](uint64_t received, uint64_t total) {
    // Progress may repeat a value but must not go back. The last call has to report the full size,
    // which is checked after the transfer.
    EXPECT_GE(received, lastReceived);
    lastReceived = received;
    lastTotal = total;
  };
  THttpsResponse response = HttpsDownloadToFile(server.Url("/file"), fileName, options);
  ASSERT_TRUE(response.Ok()) << response.ErrorText;
  EXPECT_EQ(response.Status, 200);
  EXPECT_TRUE(response.Body.empty());
  auto bytes = testsupport::ReadFileBytes(fileName);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Filler(100000));
  struct stat info;
  ASSERT_EQ(::stat(fileName.c_str(), &info), 0);
  // The mask drops the file type and keeps the permission and special bits, so only read and write
  // for the owner are accepted.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(lastReceived, 100000u);
  EXPECT_EQ(lastTotal, 100000u);

  // A file that is already there is neither overwritten nor removed, and
  // nothing is fetched for it.
  testsupport::WriteFileText(fileName, "mine");
  THttpsResponse again = HttpsDownloadToFile(server.Url("/file"), fileName, options);
  EXPECT_EQ(again.Error, THttpsError::FileError) << again.ErrorText;
  bytes = testsupport::ReadFileBytes(fileName);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "mine");
  // The one request is the first download's. The second call must notice the existing file before
  // it contacts the server.
  EXPECT_EQ(server.RecordedRequests().size(), 1u);
}

TEST(HttpsClient, QueryValuesArriveIntact) {
  const std::string texts[] = {"Simon & Garfunkel", "C#", "é", "a+b=c?d/e;f", "100% ~-._", "日本語 🎵",
                               "line\nbreak", ""};
  THttpsTestServer server(R"({"/search": {"body": "[]"}})");
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // The n=1 after the text shows whether the text stays inside its own value. Unencoded, the "&"
    // in the first text would end q early, and the "#" in "C#" would cut off n as a fragment.
    THttpsResponse response =
        Get(server.Url("/search?q=" + platform::UrlEncodeComponent(text) + "&n=1"), OptionsFor(server));
    ASSERT_TRUE(response.Ok()) << response.ErrorText;
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().Args["q"], text);
    EXPECT_EQ(requests.back().Args["n"], "1");
  }
}

TEST(UrlEncodeComponent, KeepsUnreservedAndEncodesEveryOtherByte) {
  // Encoding works on bytes, not characters: "é" is two bytes in UTF-8 and gives %C3%A9. Hex
  // digits are upper case and a space is %20, not "+". The case that starts with a zero byte
  // passes its length of 3, as it would otherwise be an empty string.
  const std::pair<std::string, std::string> cases[] = {
      {"Simon & Garfunkel", "Simon%20%26%20Garfunkel"},
      {"C#", "C%23"},
      {"é", "%C3%A9"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a+b=c/d?e", "a%2Bb%3Dc%2Fd%3Fe"},
      {"100%", "100%25"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(platform::UrlEncodeComponent(text), encoded) << text;
}

TEST(HttpsClient, DefaultOptionsTakeTheCAFileFromTheEnvironment) {
  const char* saved = std::getenv("VELLORO_CA_FILE");
  // Copied into a string because the pointer from getenv may no longer be valid once setenv
  // changes the variable.
  std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("VELLORO_CA_FILE", "/some/where/ca.pem", 1);
  EXPECT_EQ(platform::DefaultHttpsOptions().CAFile, "/some/where/ca.pem");
  ::unsetenv("VELLORO_CA_FILE");
  EXPECT_EQ(platform::DefaultHttpsOptions().CAFile, "");
  // If the variable was not set before, the unsetenv above has already restored that state. The
  // checks are EXPECTs, so a failed one still gets here.
  if (old) ::setenv("VELLORO_CA_FILE", old->c_str(), 1);
}

}  // namespace
