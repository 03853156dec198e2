// velloro-tag: the commands over the editor contract. main() only hands over
// the arguments and the standard streams, so the tests run the same code in
// process.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace cli {

// Runs one command line (without the program name) and returns the exit code
// (see exitcode in command_line.h). Results go to out, messages to err.
// progress: err is a terminal, so a run over several files may show which
// file it is at.
int RunVelloroTag(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress);

// The MIME type of a picture recognised by its first bytes: PNG, JPEG or BMP;
// nothing for anything else.
std::optional<std::u16string> PictureMimeType(std::span<const uint8_t> bytes);

}  // namespace cli
