// What tells one state of a file from another without reading it: the file
// itself (device and inode) and its size and modification time. Editors
// remember it at a load and compare it before a save, so that a file another
// program has replaced or changed in the meantime is not overwritten with a
// tag that belongs to what was there before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct TFileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  // Apart, as stored: a time far from the epoch does not fit in one count
  // of nanoseconds.
  int64_t ModSeconds = 0;
  int64_t ModNanoseconds = 0;
  friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

// The identity of the file at the path, links followed; nullopt when there is
// no such file or it cannot be examined.
std::optional<TFileIdentity> GetFileIdentity(const std::string& fileName);
// The same for an open file.
std::optional<TFileIdentity> GetFileIdentity(int descriptor);

}  // namespace platform
