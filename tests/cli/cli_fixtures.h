// Shared pieces of the velloro-tag tests: running a program and capturing
// its output, the built tool, small audio and picture fixtures, and the audio
// bytes behind a tag.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace clitest {

using testsupport::Bytes;

struct TProcessResult {
  bool Started = false;  // false: the program could not be run (not installed)
  int ExitCode = -1;     // -1 when it did not exit normally
  int Signal = 0;        // the signal that ended it, if any
  std::string Out;
  std::string Err;
};

// Runs argv[0] (looked up on PATH when it has no slash) with standard input
// from /dev/null and waits for it.
TProcessResult RunProcess(const std::vector<std::string>& argv);

// The velloro-tag built with these tests.
TProcessResult RunTool(const std::vector<std::string>& args);

// The system interpreter, which has mutagen; another python3 may come first
// on PATH.
inline constexpr const char* kPython = "/usr/bin/python3";

// Whether a program the tests compare with is installed: "mutagen" (for
// kPython), or a command such as ffmpeg, sox, flac. Asked once per name.
bool HaveTool(const std::string& tool);

// Lower-case hexadecimal digits of the bytes.
std::string Hex(const Bytes& bytes);
// UTF-8 text as a JSON string literal, as velloro-tag writes it.
std::string Json(const std::string& utf8);

// An MP3 file: an ID3v2.3 tag with a title and an artist in front of
// synthetic MPEG frames.
Bytes SyntheticMP3(const std::string& title = "Old title", const std::string& artist = "Old artist");

// The bytes behind a leading ID3v2 tag (the whole input when there is none).
Bytes AudioAfterTag(const Bytes& file);

// Tiny but well-formed pictures of each accepted kind.
Bytes PngBytes();
Bytes JpegBytes();
Bytes BmpBytes();

}  // namespace clitest
