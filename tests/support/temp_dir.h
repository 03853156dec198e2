// Test helpers shared by every test binary: a temporary folder that removes
// itself, and whole-file reads and writes. They throw std::runtime_error on
// failure, so a broken fixture fails the test loudly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes away.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return FPath; }
  // Path of an entry in the folder: Path() + "/" + name.
  std::string File(std::string_view name) const;

 private:
  std::string FPath;
};

Bytes ReadFileBytes(const std::string& fileName);
void WriteFileBytes(const std::string& fileName, std::span<const uint8_t> bytes);
void WriteFileText(const std::string& fileName, std::string_view text);
Bytes ToBytes(std::string_view text);

}  // namespace testsupport
