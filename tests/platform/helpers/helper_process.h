// Shared by the process and instance-lock tests: the helper program, waiting
// for its marker files, and environment variables set for one test.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace helpertest {

inline const std::string& HelperExe() {
  static const std::string path = VELLORO_PLATFORM_HELPER_EXE;
  return path;
}

// Waits (bounded) for a file the helper writes once it is ready; false when
// it did not come.
inline bool WaitForFile(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  struct stat st {};
  while (::stat(path.c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline std::string ReadText(const std::string& path) {
  auto bytes = testsupport::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Sets (or, with nullopt, removes) environment variables for the life of the
// object and puts the old values back afterwards.
class TEnvScope {
 public:
  TEnvScope() = default;
  ~TEnvScope() {
    for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) Apply(it->first, it->second);
  }
  TEnvScope(const TEnvScope&) = delete;
  TEnvScope& operator=(const TEnvScope&) = delete;

  void Set(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    FSaved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    Apply(name, value);
  }

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

}  // namespace helpertest
