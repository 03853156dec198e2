#include "platform/https_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// The answer's headers are kept in memory; curl limits a single header line,
// we limit how many and how much in total.
constexpr size_t kMaxHeaderCount = 200;
constexpr size_t kMaxHeaderBytes = 256u << 10;
// How long the transfer loop waits for the network before it looks at the
// cancel flag again.
constexpr int kPollMilliseconds = 50;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TCurlMultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct TCurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct TCurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using TCurlEasy = std::unique_ptr<CURL, TCurlEasyDeleter>;
using TCurlMulti = std::unique_ptr<CURLM, TCurlMultiDeleter>;
using TCurlUrl = std::unique_ptr<CURLU, TCurlUrlDeleter>;
using TCurlSlist = std::unique_ptr<curl_slist, TCurlSlistDeleter>;

std::string AsciiLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// Parts of a URL as curl understands it. Only the host is ever put into a
// message: paths and queries may carry keys or personal search words.
struct TUrlParts {
  bool Valid = false;
  std::string Scheme;  // lower case
  std::string Host;
};

TUrlParts ParseUrl(const std::string& url) {
  TUrlParts parts;
  TCurlUrl handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return parts;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme != nullptr) {
    parts.Scheme = AsciiLower(scheme);
  }
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) parts.Host = host;
  curl_free(scheme);
  curl_free(host);
  parts.Valid = !parts.Scheme.empty() && !parts.Host.empty();
  return parts;
}

std::string HostOf(const std::string& url) {
  TUrlParts parts = ParseUrl(url);
  return parts.Host.empty() ? std::string("the server") : parts.Host;
}

std::string FormatSeconds(std::chrono::milliseconds duration) {
  long long ms = duration.count();
  if (ms == 1000) return "1 second";
  char text[48];
  std::snprintf(text, sizeof text, "%g seconds", static_cast<double>(ms) / 1000.0);
  return text;
}

std::string FormatSize(uint64_t bytes) {
  char text[48];
  constexpr uint64_t kKB = 1024, kMB = 1024 * 1024;
  if (bytes >= kMB) {
    std::snprintf(text, sizeof text, "%g MB", static_cast<double>(bytes * 10 / kMB) / 10.0);
  } else if (bytes >= kKB) {
    std::snprintf(text, sizeof text, "%g KB", static_cast<double>(bytes * 10 / kKB) / 10.0);
  } else {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  }
  return text;
}

// Text from the server (a reason phrase, curl's detail about it) goes into
// messages only as printable ASCII of a sane length.
std::string Printable(std::string_view text, size_t maxLength = 120) {
  std::string result;
  for (char c : text) {
    if (result.size() >= maxLength) break;
    result += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  while (!result.empty() && result.back() == ' ') result.pop_back();
  return result;
}

// HTTP/2 answers carry no reason phrase; the common ones are named anyway.
const char* StandardReason(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// A header name is an HTTP token; a value has no line breaks (which would let
// it add headers of its own).
bool ValidToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr) return false;
  }
  return true;
}

bool ValidHeaderValue(std::string_view text) {
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

THttpsResponse Failure(THttpsError error, std::string text) {
  THttpsResponse response;
  response.Error = error;
  response.ErrorText = std::move(text);
  return response;
}

// Everything the callbacks share with the transfer loop. The callbacks run
// inside curl's C code, so none of them lets an exception through.
struct TTransfer {
  const THttpsOptions* Options = nullptr;
  CURL* Easy = nullptr;
  THttpsResponse* Response = nullptr;
  int FileDescriptor = -1;  // downloads: the body goes here
  const std::function<void(std::string_view)>* Sink = nullptr;  // streams: the body goes here
  uint64_t Received = 0;    // body bytes accepted so far
  std::string Reason;       // reason phrase of the final status line
  size_t HeaderBytes = 0;
  bool BodyTooLarge = false;
  bool HeadersTooLarge = false;
  bool FileFailed = false;
  int FileErrno = 0;
  bool CallbackFailed = false;
  bool Cancelled = false;
  uint64_t LastProgressReceived = UINT64_MAX;
  uint64_t LastProgressTotal = UINT64_MAX;

  bool CancelRequested() const {
    return Options->Cancel != nullptr && Options->Cancel->load(std::memory_order_relaxed);
  }
};

bool WriteAll(int fd, const char* data, size_t size, int& error) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<TTransfer*>(user);
  size_t bytes = size * count;
  try {
    if (transfer->Options->MaxResponseBytes < transfer->Received ||
        bytes > transfer->Options->MaxResponseBytes - transfer->Received) {
      transfer->BodyTooLarge = true;
      return 0;  // curl ends the transfer with a write error
    }
    transfer->Received += bytes;
    long status = 0;
    curl_easy_getinfo(transfer->Easy, CURLINFO_RESPONSE_CODE, &status);
    // An error page is not the file that was asked for: it stays in memory
    // for the message, and the download file stays empty.
    if (transfer->Sink != nullptr && status < 400) {
      (*transfer->Sink)(std::string_view(data, bytes));
    } else if (transfer->FileDescriptor >= 0 && status < 400) {
      if (!WriteAll(transfer->FileDescriptor, data, bytes, transfer->FileErrno)) {
        transfer->FileFailed = true;
        return 0;
      }
    } else {
      transfer->Response->Body.append(data, bytes);
    }
    return bytes;
  } catch (...) {
    transfer->CallbackFailed = true;
    return 0;
  }
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<TTransfer*>(user);
  size_t bytes = size * count;
  try {
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    auto& headers = transfer->Response->Headers;
    if (line.starts_with("HTTP/")) {
      // A new answer begins (after a redirect or a 100 Continue): only the
      // last one's headers are the response's.
      headers.clear();
      transfer->HeaderBytes = 0;
      transfer->Reason.clear();
      size_t codeStart = line.find(' ');
      if (codeStart != std::string_view::npos) {
        size_t reasonStart = line.find(' ', codeStart + 1);
        if (reasonStart != std::string_view::npos) transfer->Reason = Printable(line.substr(reasonStart + 1), 60);
      }
      return bytes;
    }
    if (line.empty()) return bytes;
    transfer->HeaderBytes += bytes;
    if (transfer->HeaderBytes > kMaxHeaderBytes) {
      transfer->HeadersTooLarge = true;
      return 0;
    }
    auto trim = [](std::string_view text) {
      while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
      return text;
    };
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
      // An old-style continuation line belongs to the header before it.
      headers.back().second += ' ';
      headers.back().second += trim(line);
      return bytes;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return bytes;
    if (headers.size() >= kMaxHeaderCount) {
      transfer->HeadersTooLarge = true;
      return 0;
    }
    headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    return bytes;
  } catch (...) {
    transfer->CallbackFailed = true;
    return 0;
  }
}

int ProgressCallback(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<TTransfer*>(user);
  if (transfer->CancelRequested()) {
    transfer->Cancelled = true;
    return 1;
  }
  if (!transfer->Options->Progress) return 0;
  uint64_t now = downloadNow > 0 ? static_cast<uint64_t>(downloadNow) : 0;
  uint64_t total = downloadTotal > 0 ? static_cast<uint64_t>(downloadTotal) : 0;
  if (now == transfer->LastProgressReceived && total == transfer->LastProgressTotal) return 0;
  transfer->LastProgressReceived = now;
  transfer->LastProgressTotal = total;
  try {
    transfer->Options->Progress(now, total);
  } catch (...) {
    transfer->CallbackFailed = true;
    return 1;
  }
  return 0;
}

// The Location of the last redirect, for the message when it was refused.
std::string LastLocation(const TTransfer& transfer) {
  for (const auto& [name, value] : transfer.Response->Headers) {
    if (AsciiLower(name) == "location") return value;
  }
  return {};
}

// Turns curl's result and what the callbacks saw into the response's error
// and text.
void Classify(TTransfer& transfer, CURLcode code, const char* detailBuffer) {
  THttpsResponse& response = *transfer.Response;
  const THttpsOptions& options = *transfer.Options;
  std::string host = HostOf(response.EffectiveUrl);
  std::string detail = Printable(detailBuffer != nullptr ? detailBuffer : "", 200);
  if (detail.empty()) detail = curl_easy_strerror(code);
  auto fail = [&](THttpsError error, std::string text) {
    response.Error = error;
    response.ErrorText = std::move(text);
  };

  if (transfer.Cancelled || code == CURLE_ABORTED_BY_CALLBACK) {
    if (transfer.CallbackFailed) {
      fail(THttpsError::Failed, "The transfer from " + host + " was stopped by an internal error.");
    } else {
      fail(THttpsError::Cancelled, "The transfer from " + host + " was cancelled.");
    }
    return;
  }
  if (transfer.BodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    fail(THttpsError::TooLarge,
         "The answer from " + host + " is larger than " + FormatSize(options.MaxResponseBytes) + ".");
    return;
  }
  if (transfer.HeadersTooLarge) {
    fail(THttpsError::TooLarge, "The answer from " + host + " has too many or too long headers.");
    return;
  }
  if (transfer.FileFailed) {
    fail(THttpsError::FileError, std::string("The download from ") + host +
                                     " could not be written to the file: " + std::strerror(transfer.FileErrno) +
                                     ".");
    return;
  }
  if (transfer.CallbackFailed) {
    fail(THttpsError::Failed, "The transfer from " + host + " was stopped by an internal error.");
    return;
  }

  curl_off_t contentLength = -1;
  curl_easy_getinfo(transfer.Easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength);
  // Also for a failure after the status line arrived (a cut body, a timeout).
  curl_easy_getinfo(transfer.Easy, CURLINFO_RESPONSE_CODE, &response.Status);
  switch (code) {
    case CURLE_OK:
      break;
    case CURLE_UNSUPPORTED_PROTOCOL: {
      std::string location = LastLocation(transfer);
      std::string target = location.empty() ? std::string() : HostOf(location);
      if (!target.empty() && target != "the server") {
        fail(THttpsError::NotHttps, host + " redirected to an address on " + target +
                                        " that is not secure (not https); it was not followed.");
      } else {
        fail(THttpsError::NotHttps, host + " redirected to an address that is not secure (not https); it was not followed.");
      }
      return;
    }
    case CURLE_URL_MALFORMAT:
      fail(THttpsError::InvalidUrl, host + " redirected to an address that is not valid.");
      return;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      fail(THttpsError::Resolve, "The server name " + host + " could not be found.");
      return;
    case CURLE_COULDNT_CONNECT:
      fail(THttpsError::Connect, "No connection to " + host + " could be made (" + detail + ").");
      return;
    case CURLE_PEER_FAILED_VERIFICATION:
      fail(THttpsError::Certificate, "The certificate of " + host + " is not trusted (" + detail + ").");
      return;
    case CURLE_SSL_CACERT_BADFILE:
      fail(THttpsError::Certificate, "The trusted certificates for " + host + " could not be loaded (" + detail + ").");
      return;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      fail(THttpsError::Tls, "A secure connection to " + host + " could not be set up (" + detail + ").");
      return;
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connectTime = 0;
      curl_easy_getinfo(transfer.Easy, CURLINFO_APPCONNECT_TIME_T, &connectTime);
      auto limit = options.TotalTimeout;
      if (connectTime == 0 && options.ConnectTimeout.count() > 0 &&
          (limit.count() <= 0 || options.ConnectTimeout < limit)) {
        limit = options.ConnectTimeout;
      }
      if (connectTime == 0) {
        fail(THttpsError::Timeout, host + " could not be reached within " + FormatSeconds(limit) + ".");
      } else if (transfer.Received == 0) {
        fail(THttpsError::Timeout, host + " did not answer within " + FormatSeconds(limit) + ".");
      } else {
        fail(THttpsError::Timeout, "The transfer from " + host + " did not finish within " + FormatSeconds(limit) + ".");
      }
      return;
    }
    case CURLE_TOO_MANY_REDIRECTS:
      fail(THttpsError::Redirects,
           host + " redirected more than " + std::to_string(options.MaxRedirects) + " times; the address was given up.");
      return;
    case CURLE_PARTIAL_FILE:
      fail(THttpsError::Truncated, "The answer from " + host + " ended early.");
      return;
    case CURLE_RECV_ERROR:
      // A server that closes a TLS connection without saying so in the
      // middle of a body of announced length cut the answer short.
      if (contentLength > 0 && transfer.Received < static_cast<uint64_t>(contentLength)) {
        fail(THttpsError::Truncated, "The answer from " + host + " ended early.");
        return;
      }
      [[fallthrough]];
    default:
      fail(THttpsError::Failed, "The transfer from " + host + " failed (" + detail + ").");
      return;
  }

  if (response.Status >= 400) {
    std::string reason = transfer.Reason.empty() ? std::string(StandardReason(response.Status)) : transfer.Reason;
    if (!reason.empty()) reason.insert(0, " ");
    fail(THttpsError::HttpStatus, "The server " + host + " answered " + std::to_string(response.Status) + reason + ".");
    return;
  }
  response.Error = THttpsError::None;
  response.ErrorText.clear();
}

// The shared body of HttpsSend, HttpsDownloadToFile and HttpsStream. The body
// goes to the sink when there is one, else to fd, else (fd < 0) into memory.
THttpsResponse Perform(const THttpsRequest& request, const THttpsOptions& options, int fd,
                       const std::function<void(std::string_view)>* sink = nullptr) {
  TUrlParts url = ParseUrl(request.Url);
  if (!url.Valid) return Failure(THttpsError::InvalidUrl, "The address is not a valid web address.");
  if (url.Scheme != "https") {
    return Failure(THttpsError::NotHttps,
                   "The address of " + url.Host + " is not secure (not https); only https addresses are used.");
  }
  if (!ValidToken(request.Method)) {
    return Failure(THttpsError::InvalidUrl, "The request to " + url.Host + " has an invalid method.");
  }
  for (const auto& [name, value] : request.Headers) {
    if (!ValidToken(name) || !ValidHeaderValue(value)) {
      return Failure(THttpsError::InvalidUrl, "The request to " + url.Host + " has an invalid header.");
    }
  }
  if (!options.CAFile.empty() && ::access(options.CAFile.c_str(), R_OK) != 0) {
    return Failure(THttpsError::FileError, "The certificate file " + options.CAFile + " cannot be read.");
  }
  if (options.Cancel != nullptr && options.Cancel->load()) {
    return Failure(THttpsError::Cancelled, "The transfer from " + url.Host + " was cancelled.");
  }

  InitCurlOnce();
  TCurlEasy easy(curl_easy_init());
  TCurlMulti multi(curl_multi_init());
  if (!easy || !multi) return Failure(THttpsError::Failed, "The network library could not be started.");
  CURL* e = easy.get();

  THttpsResponse response;
  response.EffectiveUrl = request.Url;
  TTransfer transfer;
  transfer.Options = &options;
  transfer.Easy = e;
  transfer.Response = &response;
  transfer.FileDescriptor = fd;
  transfer.Sink = sink;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // Headers: the caller's, and an empty Expect so that a POST body is sent at
  // once instead of after a wait for "100 Continue".
  TCurlSlist headerList;
  bool hasExpect = false;
  for (const auto& [name, value] : request.Headers) {
    if (AsciiLower(name) == "expect") hasExpect = true;
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* next = curl_slist_append(headerList.get(), line.c_str());
    if (next == nullptr) return Failure(THttpsError::Failed, "Out of memory.");
    (void)headerList.release();
    headerList.reset(next);
  }
  if (!hasExpect) {
    curl_slist* next = curl_slist_append(headerList.get(), "Expect:");
    if (next == nullptr) return Failure(THttpsError::Failed, "Out of memory.");
    (void)headerList.release();
    headerList.reset(next);
  }

  auto ms = [](std::chrono::milliseconds value) { return static_cast<long>(value.count() > 0 ? value.count() : 0); };
  bool setupOk = true;
  auto set = [&](CURLoption option, auto value) {
    if (curl_easy_setopt(e, option, value) != CURLE_OK) setupOk = false;
  };
  set(CURLOPT_URL, request.Url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!options.CAFile.empty()) {
    set(CURLOPT_CAINFO, options.CAFile.c_str());
    // The built-in folder of system certificates would still be trusted next
    // to the file; CAFile means these certificates and no others.
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  set(CURLOPT_CONNECTTIMEOUT_MS, ms(options.ConnectTimeout));
  set(CURLOPT_TIMEOUT_MS, ms(options.TotalTimeout));
  // Always on: with MAXREDIRS 0 curl refuses the first redirect, which is
  // what MaxRedirects 0 means (not "hand the 302 to the caller").
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, static_cast<long>(options.MaxRedirects > 0 ? options.MaxRedirects : 0));
  // A Content-Length above the cap is refused before the body arrives; the
  // write callback enforces the cap for bodies without one or with a false one.
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(
                                     options.MaxResponseBytes > static_cast<uint64_t>(INT64_MAX / 2)
                                         ? INT64_MAX / 2
                                         : options.MaxResponseBytes));
  set(CURLOPT_ACCEPT_ENCODING, "");
  set(CURLOPT_USERAGENT, "Velloro");
  set(CURLOPT_HTTPHEADER, headerList.get());
  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_WRITEFUNCTION, &WriteCallback);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_HEADERFUNCTION, &HeaderCallback);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
  set(CURLOPT_XFERINFODATA, &transfer);
  if (request.Method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (request.Method != "GET" || !request.Body.empty()) {
    if (request.Method != "POST") set(CURLOPT_CUSTOMREQUEST, request.Method.c_str());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
    set(CURLOPT_POSTFIELDS, request.Body.data());
  }
  if (!setupOk) return Failure(THttpsError::Failed, "The network library does not support a required setting.");

  // The multi interface lets the loop look at the cancel flag between short
  // waits, so a cancel is noticed even while the server sends nothing.
  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
    return Failure(THttpsError::Failed, "The network library could not start the transfer.");
  }
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    int running = 0;
    CURLMcode multiCode = curl_multi_perform(multi.get(), &running);
    if (multiCode != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == e) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (running == 0) {
      // Finished without a message: should not happen.
      result = CURLE_FAILED_INIT;
      break;
    }
    if (transfer.CancelRequested()) {
      transfer.Cancelled = true;
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  char* effective = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    response.EffectiveUrl = effective;
  }
  Classify(transfer, result, errorBuffer);
  curl_multi_remove_handle(multi.get(), e);
  if (!response.Ok() && response.Error != THttpsError::HttpStatus) response.Body.clear();
  return response;
}

}  // namespace

const char* HttpsErrorName(THttpsError error) {
  switch (error) {
    case THttpsError::None: return "None";
    case THttpsError::InvalidUrl: return "InvalidUrl";
    case THttpsError::NotHttps: return "NotHttps";
    case THttpsError::Resolve: return "Resolve";
    case THttpsError::Connect: return "Connect";
    case THttpsError::Certificate: return "Certificate";
    case THttpsError::Tls: return "Tls";
    case THttpsError::Timeout: return "Timeout";
    case THttpsError::TooLarge: return "TooLarge";
    case THttpsError::Cancelled: return "Cancelled";
    case THttpsError::HttpStatus: return "HttpStatus";
    case THttpsError::Truncated: return "Truncated";
    case THttpsError::Redirects: return "Redirects";
    case THttpsError::FileError: return "FileError";
    case THttpsError::Failed: return "Failed";
  }
  return "Failed";
}

THttpsOptions DefaultHttpsOptions() {
  THttpsOptions options;
  const char* caFile = std::getenv("VELLORO_CA_FILE");
  if (caFile != nullptr && *caFile != '\0') options.CAFile = caFile;
  return options;
}

THttpsResponse HttpsSend(const THttpsRequest& request, const THttpsOptions& options) {
  try {
    return Perform(request, options, -1);
  } catch (...) {
    return Failure(THttpsError::Failed, "The request could not be made (out of memory).");
  }
}

THttpsResponse HttpsStream(const THttpsRequest& request, const std::function<void(std::string_view piece)>& sink,
                           const THttpsOptions& options) {
  try {
    return Perform(request, options, -1, &sink);
  } catch (...) {
    return Failure(THttpsError::Failed, "The request could not be made (out of memory).");
  }
}

THttpsResponse HttpsDownloadToFile(const std::string& url, const std::string& fileName,
                                   const THttpsOptions& options) {
  try {
    // Checked first so that a refused address leaves no empty file behind.
    TUrlParts parts = ParseUrl(url);
    if (!parts.Valid) return Failure(THttpsError::InvalidUrl, "The address is not a valid web address.");
    if (parts.Scheme != "https") return Perform(THttpsRequest{"GET", url, {}, {}}, options, -1);

    int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      return Failure(THttpsError::FileError,
                     "The file " + fileName + " could not be created: " + std::strerror(errno) + ".");
    }
    THttpsResponse response;
    try {
      response = Perform(THttpsRequest{"GET", url, {}, {}}, options, fd);
    } catch (...) {
      response = Failure(THttpsError::Failed, "The download could not be made (out of memory).");
    }
    if (response.Ok()) {
      // The caller may run the file next (an installer): it must be complete
      // on disk, not only in the page cache, when we say it is.
      if (::fsync(fd) != 0) {
        response.Error = THttpsError::FileError;
        response.ErrorText = "The file " + fileName + " could not be written: " + std::strerror(errno) + ".";
      }
    }
    if (::close(fd) != 0 && response.Ok()) {
      response.Error = THttpsError::FileError;
      response.ErrorText = "The file " + fileName + " could not be written: " + std::strerror(errno) + ".";
    }
    // The file was created by this call (O_EXCL), so removing it removes
    // nothing of the user's.
    if (!response.Ok()) ::unlink(fileName.c_str());
    return response;
  } catch (...) {
    return Failure(THttpsError::Failed, "The download could not be made (out of memory).");
  }
}

std::string UrlEncodeComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
        u == '_' || u == '~') {
      result += c;
    } else {
      result += '%';
      result += kHex[u >> 4];
      result += kHex[u & 0x0f];
    }
  }
  return result;
}

}  // namespace platform
