// Files of every writable format with a small tag in front of (or around) a
// chosen amount of audio, for the tests that interrupt, starve or undercut a
// save. Each starts with the title "Old title" and leaves room for a title of
// the same length, so that changing only the title saves in place, while a
// long comment makes every format rewrite the whole file.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/generic_encoding_editor.h"
#include "tests/support/temp_dir.h"

namespace reliability {

using testsupport::Bytes;

struct TFormatCase {
  const char* Name;       // for messages and test names
  const char* EditorExt;  // the extension that picks the editor
  const char* FileName;   // the name the file gets in the test folder
  Bytes (*Build)(size_t audioBytes);
  bool SavesInPlace;  // a title change of the same length keeps the file where it is
};

// MP3, AIFF (through the MP3 editor's ID3v2 chunk support), FLAC, Ogg
// Vorbis, Opus, WAVE. WMA is read-only and has nothing to save.
const std::vector<TFormatCase>& WritableFormats();

// Format cases by name in test messages and test names.
inline void PrintTo(const TFormatCase& format, std::ostream* os) { *os << format.Name; }
inline std::string FormatName(const testing::TestParamInfo<TFormatCase>& info) { return info.param.Name; }

// A new, empty editor of the format's kind.
std::unique_ptr<TGenericEncodingEditor> EditorFor(const TFormatCase& format);

// The whole file in one read (the shared helper reads byte by byte, which is
// slow for files of megabytes under the sanitizers). The second form reuses
// the buffer's memory, which spares a loop the page faults of a fresh
// allocation every time.
Bytes ReadWholeFile(const std::string& fileName);
void ReadWholeFile(const std::string& fileName, Bytes& into);

// Equal bytes; a difference is told by sizes and the first differing offset
// rather than by megabytes of dump.
testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected);

// A title of the stored title's length.
constexpr char kSameLengthTitle[] = "New title";

}  // namespace reliability

// Statuses by name in test messages.
inline void PrintTo(TEncodingProcessStatus status, std::ostream* os) {
  static constexpr const char* kNames[] = {"Unknown",   "Success",   "Error",      "FileNotFound",
                                           "TagNotFound", "TagEmpty", "ErrorOpen",  "ErrorRead",
                                           "ErrorWrite", "ErrorCorrupt", "ErrorSevere", "NeedExclusiveAccess"};
  const auto i = static_cast<size_t>(status);
  *os << (i < std::size(kNames) ? kNames[i] : "?");
}
