// A program's version as the update server and the settings files know it,
// and the one request the update check sends.
#pragma once

#include <QJsonObject>

#include <string>
#include <string_view>

#include "platform/https_client.h"
#include "platform/version.h"

namespace lumen {

// Four numbers (major, minor, maintenance, build) plus, after a check, the
// whole answer of the update server. Parsing and comparing are the platform's
// TVersion; Parse throws std::invalid_argument for a piece that is no number.
struct FXVersion : platform::TVersion {
  QJsonObject APIResponse;

  FXVersion() = default;
  FXVersion(const platform::TVersion& version) : platform::TVersion(version) {}  // NOLINT: a version is a version

  static FXVersion Parse(std::string_view text) { return FXVersion(platform::TVersion::Parse(text)); }
  bool Empty() const { return IsEmpty(); }

  // The version in the body of an HTTPS GET.
  void NetworkLoad(const std::string& url, const platform::THttpsOptions& options);
  // The same, for a page that may carry quotes and line breaks around the
  // version; asks caches not to answer.
  void HtmlLoad(const std::string& url, const platform::THttpsOptions& options);
  // Asks the update server for the current version of `appName`: POSTs the
  // request below to `endpoint`, keeps the answer in APIResponse and takes its
  // "version". An empty `currentVersion` is left out of the request. Throws
  // FXUpdateCheckError (network, not a JSON object, no "version") or
  // std::invalid_argument (a version piece that is no number).
  void APILoad(const std::string& appName, const platform::TVersion& currentVersion,
               const std::string& endpoint, const platform::THttpsOptions& options);
  // A string value of the last answer, empty when the key is missing or holds
  // no string.
  std::string GetDownloadLink(std::string_view key) const;
};

class FXUpdateCheckError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The JSON body of the update request: {"mode":"getversion","app":...,
// "client-version":...}, UTF-8, with every character below 32 or above 127
// written as a \u escape so that any server's parser reads it.
std::string APIRequestBody(std::string_view appName, const platform::TVersion& currentVersion);
// A JSON string literal (with its quotes) of UTF-8 text, escaped as above.
std::string JsonAsciiString(std::string_view utf8);

}  // namespace lumen
