#include "platform/file_identity.h"

#include <sys/stat.h>

namespace platform {

std::optional<TFileIdentity> GetFileIdentity(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return std::nullopt;
  TFileIdentity id;
  id.Device = static_cast<uint64_t>(st.st_dev);
  id.Inode = static_cast<uint64_t>(st.st_ino);
  id.Size = static_cast<int64_t>(st.st_size);
  id.ModSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  id.ModNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return id;
}

}  // namespace platform
