/*
 * Gives tests a folder of their own and whole-file access. Paths from File are usable only while
 * the TTempDir object lives.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

TTempDir::TTempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so the
  // pattern must be writable and holds the real path afterwards.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/velloro-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
  }
  FPath = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal through ec instead of throwing from the
  // destructor.
  std::filesystem::remove_all(FPath, ec);
}

std::string TTempDir::File(std::string_view name) const { return FPath + "/" + std::string(name); }

Bytes ReadFileBytes(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + fileName);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& fileName, std::span<const uint8_t> bytes) {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + fileName);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes buffered bytes, so the check after it also catches a write that fails only
  // then.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + fileName);
}

void WriteFileText(const std::string& fileName, std::string_view text) {
  WriteFileBytes(fileName, ToBytes(text));
}

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace testsupport
