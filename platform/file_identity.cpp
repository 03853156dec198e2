/*
 * Turns what stat or fstat reports into a TFileIdentity; both overloads go through IdentityOf, so
 * identities taken by path and by descriptor compare equal for the same unchanged file.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace platform {

namespace {

TFileIdentity IdentityOf(const struct stat& st) {
  TFileIdentity id;
  id.Device = static_cast<uint64_t>(st.st_dev);
  id.Inode = static_cast<uint64_t>(st.st_ino);
  id.Size = static_cast<int64_t>(st.st_size);
  // Both parts are kept, so two changes within one second can still differ.
  id.ModSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  id.ModNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return id;
}

}  // namespace

std::optional<TFileIdentity> GetFileIdentity(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

std::optional<TFileIdentity> GetFileIdentity(int descriptor) {
  struct stat st {};
  if (::fstat(descriptor, &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

}  // namespace platform
