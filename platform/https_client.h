// The program's only way onto the network: HTTPS requests for the catalogue
// search, cover downloads, the update check and the installer download. They
// run on worker threads and block until the answer is complete.
//
// What every request gets, without an option to weaken it:
//  - https only, also for redirects: an http:// address, or a redirect to one,
//    is refused (NotHttps) before anything is sent to it;
//  - the server's certificate and host name are always verified, TLS 1.2 or
//    newer;
//  - a connect timeout and a timeout for the whole transfer;
//  - a cap on the size of the answer, enforced while it arrives, so a server
//    that sends no Content-Length (or a false one) cannot fill the memory or
//    the disk;
//  - cancellation from another thread, noticed within a fraction of a second;
//  - every failure ends in a result code with an English sentence naming the
//    host; no exception leaves these functions and nothing is logged.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct THttpsOptions {
  // Certificates to trust INSTEAD OF the system store (a PEM file). Tests and
  // end-to-end runs point the programs at a local server whose certificate is
  // signed by a test CA; an empty name means the system store only. Trust is
  // replaced rather than extended so that a test cannot pass by reaching a
  // real server.
  std::string CAFile;
  std::chrono::milliseconds ConnectTimeout{10000};
  std::chrono::milliseconds TotalTimeout{60000};  // 0: no limit
  uint64_t MaxResponseBytes = 32u << 20;          // body cap (after content decoding)
  int MaxRedirects = 10;                          // 0: a redirect is an error
  const std::atomic<bool>* Cancel = nullptr;      // set from another thread: the transfer stops soon after
  // Called on the worker thread while the body arrives; total is 0 when the
  // server did not say. An exception thrown from it ends the transfer (Failed).
  std::function<void(uint64_t received, uint64_t total)> Progress;
};

// Defaults, with CAFile taken from $VELLORO_CA_FILE when that is set (the
// end-to-end tests point the programs at a local server that way).
THttpsOptions DefaultHttpsOptions();

enum class THttpsError {
  None,
  InvalidUrl,   // not an absolute URL, or an unusable request (method, header)
  NotHttps,     // http:// or another scheme, also as a redirect target
  Resolve,      // the host name is unknown
  Connect,      // nothing answered on the host's port
  Certificate,  // the server's certificate is not trusted or not for this host
  Tls,          // the secure connection could not be set up
  Timeout,
  TooLarge,     // the answer (or its headers) exceeds the cap
  Cancelled,
  HttpStatus,   // the server answered with a status of 400 or more
  Truncated,    // the connection ended before the announced length arrived
  Redirects,    // more redirects than MaxRedirects
  FileError,    // the download file (or the CA file) could not be created/written/read
  Failed,       // anything else
};

// The enumeration value's name ("Certificate"), for test output and diagnostics.
const char* HttpsErrorName(THttpsError error);

struct THttpsRequest {
  std::string Method = "GET";  // GET, HEAD, POST, PUT, DELETE, ...; Body is sent for any method but GET/HEAD
  std::string Url;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
};

struct THttpsResponse {
  THttpsError Error = THttpsError::Failed;
  std::string ErrorText;  // empty on success
  long Status = 0;        // the final HTTP status, 0 when no answer came
  std::string Body;       // also kept for HttpStatus errors; for downloads only an error answer's body
  std::string EffectiveUrl;  // after redirects
  // The final answer's headers in the order received (names as sent).
  std::vector<std::pair<std::string, std::string>> Headers;
  bool Ok() const { return Error == THttpsError::None; }
};

THttpsResponse HttpsSend(const THttpsRequest& request, const THttpsOptions& options = DefaultHttpsOptions());

// Streams the body into a new file, created exclusively with mode 0600 (an
// existing file is refused with FileError and left alone). The file is
// flushed to disk before success is reported; on every failure the partial
// file is removed.
THttpsResponse HttpsDownloadToFile(const std::string& url, const std::string& fileName,
                                   const THttpsOptions& options = DefaultHttpsOptions());

// Hands the body of a successful answer to `sink` piece by piece as it
// arrives, on the calling thread, instead of keeping it: for a caller that
// uses the first bytes before the last ones are in (an audio preview plays
// while it downloads). Everything else is as for HttpsSend: the same checks,
// redirects, timeouts and cap; an error answer (status 400 or more) is not
// passed on but kept in Body for the message, and a success leaves Body
// empty. The sink may keep pieces that came before a failure, so it must
// look at the result before it trusts them. An exception thrown from the sink
// ends the transfer (Failed).
THttpsResponse HttpsStream(const THttpsRequest& request, const std::function<void(std::string_view piece)>& sink,
                           const THttpsOptions& options = DefaultHttpsOptions());

// Percent-encoding for a query value or path segment: A-Z a-z 0-9 - . _ ~
// stay, every other byte (UTF-8 included) becomes %XX with upper-case hex.
std::string UrlEncodeComponent(std::string_view text);

}  // namespace platform
