// What the save child and the tests that run it agree on: its arguments, its
// exit codes and the comment it writes.
//
//   velloro_save_child EDITOR_EXT FILE [--title TEXT] [--comment-length N]
//                      [--fsize-limit BYTES] [--ready-fd FD]
//
// It loads FILE with the editor registered for EDITOR_EXT, sets the title
// and/or a comment of N characters (GrownComment), applies the file-size
// limit (SIGXFSZ ignored, so a write beyond it fails with EFBIG instead of
// ending the process), writes "s" to FD to say that the save starts now,
// saves, writes "d" when the save has returned, and exits with the save's
// status.
#pragma once

#include <cstddef>
#include <string>

namespace savechild {

// Exit codes besides the save status (the TEncodingProcessStatus value,
// 0..11).
constexpr int kLoadFailedBase = 64;  // + the load status
constexpr int kUsageError = 99;

inline std::u16string GrownComment(size_t length) {
  static constexpr char16_t kLine[] = u"This comment makes the tag outgrow its padding: line ";
  std::u16string text;
  text.reserve(length + 80);
  for (unsigned line = 0; text.size() < length; ++line) {
    text += kLine;
    for (char c : std::to_string(line)) text += static_cast<char16_t>(c);
    text += u'\n';
  }
  text.resize(length);
  return text;
}

}  // namespace savechild
