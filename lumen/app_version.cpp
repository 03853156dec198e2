/*
 * Turns text from a server into version numbers and builds the JSON request that asks for them.
 * The three loaders share Fetch, which caps the answer's size and turns a failed transfer into
 * FXUpdateCheckError, and they end in the platform's TVersion::Parse. Only APILoad fills
 * APIResponse, which GetDownloadLink reads afterwards, so links are available only after an API
 * check.
 */
#include "lumen/app_version.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

namespace lumen {

namespace {

// An answer of the update server is a small JSON object or a version line;
// anything bigger is not an answer.
constexpr uint64_t kMaxAnswerBytes = 1u << 20;

// Takes the options by value, so the caller's limit stays unchanged. A limit of 0 or above the cap
// becomes 1048576 bytes, while a smaller one such as 4096 is kept.
platform::THttpsOptions Capped(platform::THttpsOptions options) {
  if (options.MaxResponseBytes == 0 || options.MaxResponseBytes > kMaxAnswerBytes) {
    options.MaxResponseBytes = kMaxAnswerBytes;
  }
  return options;
}

std::string Fetch(const platform::THttpsRequest& request, const platform::THttpsOptions& options) {
  platform::THttpsResponse response = platform::HttpsSend(request, Capped(options));
  if (!response.Ok()) {
    throw FXUpdateCheckError(response.ErrorText);
  }
  return std::move(response.Body);
}

std::string Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

void FXVersion::NetworkLoad(const std::string& url, const platform::THttpsOptions& options) {
  platform::THttpsRequest request;
  request.Url = url;
  const std::string body = Fetch(request, options);
  // Assigns only the TVersion part, so APIResponse keeps its content. Parse runs before the
  // assignment, so if it throws, the previous numbers remain.
  static_cast<platform::TVersion&>(*this) = platform::TVersion::Parse(body);
}

void FXVersion::HtmlLoad(const std::string& url, const platform::THttpsOptions& options) {
  platform::THttpsRequest request;
  request.Url = url;
  request.Headers.emplace_back("Cache-Control", "no-cache");
  std::string text = Trimmed(Fetch(request, options));
  // Trimming removed only the outer blanks; this also drops carriage returns inside the text.
  std::erase(text, '\r');
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  static_cast<platform::TVersion&>(*this) = platform::TVersion::Parse(text);
}

void FXVersion::APILoad(const std::string& appName, const platform::TVersion& currentVersion,
                        const std::string& endpoint, const platform::THttpsOptions& options) {
  platform::THttpsRequest request;
  request.Method = "POST";
  request.Url = endpoint;
  request.Headers.emplace_back("Content-Type", "application/json");
  request.Body = APIRequestBody(appName, currentVersion);
  const std::string body = Fetch(request, options);

  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    throw FXUpdateCheckError("The update server's answer is not a JSON object.");
  }
  // Stored before the version is examined, so after a throw below the object holds the new answer
  // beside its earlier numbers.
  APIResponse = document.object();
  const QJsonValue version = APIResponse.value(QStringLiteral("version"));
  if (!version.isString()) {
    throw FXUpdateCheckError("The update server's answer has no version.");
  }
  static_cast<platform::TVersion&>(*this) = platform::TVersion::Parse(version.toString().toStdString());
}

std::string FXVersion::GetDownloadLink(std::string_view key) const {
  const QJsonValue value = APIResponse.value(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
  return value.isString() ? value.toString().toStdString() : std::string();
}

std::string JsonAsciiString(std::string_view utf8) {
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  std::string out = "\"";
  // Holds the longest escape, six characters plus the terminating zero, as a unit never needs more
  // than four hex digits.
  char escape[8];
  for (const QChar c : text) {
    const char16_t unit = c.unicode();
    if (unit == u'"' || unit == u'\\') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit < 32 || unit > 127) {
      // UTF-16 units, so characters beyond the basic plane become the
      // surrogate pair JSON expects.
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
      out += escape;
    } else {
      out += static_cast<char>(unit);
    }
  }
  out += '"';
  return out;
}

// Joined by hand, which is sound because both variable parts pass through JsonAsciiString and
// cannot end their literal early.
std::string APIRequestBody(std::string_view appName, const platform::TVersion& currentVersion) {
  std::string body = "{\"mode\":\"getversion\",\"app\":" + JsonAsciiString(appName);
  if (!currentVersion.IsEmpty()) {
    body += ",\"client-version\":" + JsonAsciiString(currentVersion.ToString());
  }
  body += '}';
  return body;
}

}  // namespace lumen
