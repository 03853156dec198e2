// A loopback HTTPS server for network tests, with its own certificates.
//
//   testsupport::THttpsTestServer server(R"({"/search": {"body": "[]"}})");
//   platform::THttpsOptions options;
//   options.CAFile = server.CAFile();
//   auto response = platform::HttpsSend({"GET", server.Url("/search?q=x")}, options);
//   auto requests = server.Requests();  // what the server received
//
// The server is tests/support/https_test_server.py (see there for the routes'
// fields), run with /usr/bin/python3. It is stopped when the object goes away
// and stops by itself when the test process dies. Failures to set it up throw
// std::runtime_error, so a broken fixture fails the test loudly.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

// A test CA, a server certificate for 127.0.0.1 and localhost signed by it,
// and a self-signed server certificate outside it; made once per test binary
// with the openssl command line.
class TTestCertificates {
 public:
  static const TTestCertificates& Get();

  std::string CAFile() const { return FDir.File("ca.pem"); }
  std::string ServerCertFile() const { return FDir.File("server.pem"); }
  std::string ServerKeyFile() const { return FDir.File("server.key"); }
  std::string UntrustedCertFile() const { return FDir.File("untrusted.pem"); }
  std::string UntrustedKeyFile() const { return FDir.File("untrusted.key"); }
  // Signed by the test CA, but for the name other.invalid only.
  std::string WrongHostCertFile() const { return FDir.File("wronghost.pem"); }
  std::string WrongHostKeyFile() const { return FDir.File("wronghost.key"); }

 private:
  TTestCertificates();
  TTempDir FDir;
};

// One request as the server recorded it.
struct TRecordedRequest {
  std::string Method;
  std::string Path;
  std::string Query;                          // as sent (still percent-encoded)
  std::map<std::string, std::string> Args;    // the query decoded by the server
  std::map<std::string, std::string> Headers; // names in lower case
  std::string Body;
};

// Parses one line of the record file; throws std::runtime_error when it is
// not such a line.
TRecordedRequest ParseRecordedRequest(std::string_view jsonLine);

// Which certificate the server presents.
enum class TServerCertificate {
  Trusted,    // signed by the test CA, for 127.0.0.1 and localhost
  Untrusted,  // self-signed
  WrongHost,  // signed by the test CA, for another name
};

class THttpsTestServer {
 public:
  // routesJson: the routes as JSON text. untrusted: the server presents the
  // self-signed certificate instead of the one the test CA signed.
  explicit THttpsTestServer(const std::string& routesJson, bool untrusted = false)
      : THttpsTestServer(routesJson, untrusted ? TServerCertificate::Untrusted : TServerCertificate::Trusted) {}
  THttpsTestServer(const std::string& routesJson, TServerCertificate certificate);
  ~THttpsTestServer();
  THttpsTestServer(const THttpsTestServer&) = delete;
  THttpsTestServer& operator=(const THttpsTestServer&) = delete;

  int Port() const { return FPort; }
  // "https://127.0.0.1:PORT" + pathAndQuery (which starts with '/').
  std::string Url(std::string_view pathAndQuery) const;
  // The test CA (trusts this server unless it was made untrusted).
  std::string CAFile() const;
  // The raw JSON lines recorded so far, one per request.
  std::vector<std::string> RecordedRequests() const;
  std::vector<TRecordedRequest> Requests() const;

 private:
  void Stop();

  TTempDir FDir;
  pid_t FPid = -1;
  int FStdinFd = -1;  // closing it tells the server to go
  int FPort = 0;
};

}  // namespace testsupport
