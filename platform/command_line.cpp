/*
 * Reads the process's arguments and looks up "--name" options and their values, and splits strings
 * at a delimiter. Index 0 is the program itself, so parameters count from 1 up to Count(). The
 * lookups and listings read through GetParameter and thus see a leading "/" as "-".
 */
#include "platform/command_line.h"

#include "platform/strings.h"

#include <fstream>
#include <iterator>

namespace platform {

namespace {


}  // namespace

TCommandLine::TCommandLine(std::vector<std::string> args) : FArgs(std::move(args)) {}

TCommandLine TCommandLine::FromProcess() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  // Each argument ends in a zero byte, so an empty one survives as an empty string. An unreadable
  // file gives an empty list.
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    args.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return TCommandLine(std::move(args));
}

size_t TCommandLine::Count() const { return FArgs.empty() ? 0 : FArgs.size() - 1; }

std::string TCommandLine::GetParameter(size_t index) const {
  if (index >= FArgs.size()) return {};
  std::string p = FArgs[index];
  if (!p.empty() && p.front() == '/') p.front() = '-';
  return p;
}

// `lowerName` comes without dashes; case is ignored and the first match wins, so "help" finds
// "--Help". Returns -1 when there is none.
int TCommandLine::FindParameter(std::string_view lowerName) const {
  const std::string wanted = AsciiLower(lowerName);
  for (size_t i = 1; i <= Count(); ++i) {
    const std::string p = GetParameter(i);
    if (p.size() <= 2 || !p.starts_with("--")) continue;
    const size_t nameStart = p.find_first_not_of('-');
    if (nameStart != std::string::npos && AsciiLower(std::string_view(p).substr(nameStart)) == wanted) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string TCommandLine::GetParameterValue(std::string_view lowerName) const {
  const int at = FindParameter(lowerName);
  // A name in last place has no value after it.
  if (at < 0 || static_cast<size_t>(at) >= Count()) return {};
  return GetParameter(static_cast<size_t>(at) + 1);
}

std::vector<std::string> TCommandLine::AllParameters() const {
  std::vector<std::string> all;
  for (size_t i = 1; i <= Count(); ++i) all.push_back(GetParameter(i));
  return all;
}

std::string TCommandLine::GetAllParameters() const {
  std::string joined;
  for (size_t i = 1; i <= Count(); ++i) {
    if (i > 1) joined += ' ';
    const std::string p = GetParameter(i);
    joined += p.find(' ') == std::string::npos ? p : "\"" + p + "\"";
  }
  return joined;
}

// An empty text gives no pieces; an empty delimiter gives the whole text as one.
std::vector<std::string> SplitString(std::string_view text, std::string_view delimiter) {
  std::vector<std::string> pieces;
  if (delimiter.empty()) {
    if (!text.empty()) pieces.emplace_back(text);
    return pieces;
  }
  while (!text.empty()) {
    const size_t at = text.find(delimiter);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text);
      return pieces;
    }
    pieces.emplace_back(text.substr(0, at));
    text.remove_prefix(at + delimiter.size());
    // The loop ends on empty text, so the empty piece after a final delimiter is added here:
    // "a,b," gives "a", "b" and "".
    if (text.empty()) pieces.emplace_back();
  }
  return pieces;
}

}  // namespace platform
