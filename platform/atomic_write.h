// Writing a small file (settings, the registry store) so that readers see
// either the old or the new content, never a half-written file.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes bytes to a temporary file next to `path`, flushes it and renames it
// over `path` (TSafeFileReplace: an existing file keeps its owner, group and
// mode). The folder must exist already. Returns false with a text in *error
// (when given) on any failure; `path` is then unchanged. Never throws.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace platform
