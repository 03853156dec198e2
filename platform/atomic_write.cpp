/*
 * Feeds the bytes to a TSafeFileReplace and commits only once all are written, turning exceptions
 * into a false result.
 */
#include "platform/atomic_write.h"

#include <exception>

#include "platform/files.h"

namespace platform {

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
  try {
    TSafeFileReplace replace(path);
    size_t done = 0;
    // A write may take only part of the bytes, so the rest is offered again. Empty input skips the
    // loop and still commits.
    while (done < bytes.size()) {
      const int64_t n = replace.Stream().Write(bytes.data() + done, static_cast<int64_t>(bytes.size() - done));
      if (n <= 0) {
        if (error) *error = "Cannot write \"" + replace.TempFileName() + "\"";
        return false;  // the destructor removes the temporary file
      }
      done += static_cast<size_t>(n);
    }
    replace.Commit();
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  } catch (...) {
    if (error) *error = "Cannot write \"" + path + "\"";
  }
  return false;
}

}  // namespace platform
