// The program's arguments, read the way its switches have always been
// written: "--name", and "/-name" from shortcuts made for the Windows build.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TCommandLine {
 public:
  // args[0] is the program.
  explicit TCommandLine(std::vector<std::string> args);
  // The arguments of this process (/proc/self/cmdline).
  static TCommandLine FromProcess();

  // The number of arguments after the program.
  size_t Count() const;
  // Argument `index` (0 = the program, "" past the end); a leading "/" reads
  // as "-", so "/-help" is "--help".
  std::string GetParameter(size_t index) const;
  // The index (1..Count) of the first switch named `lowerName`: an argument
  // longer than two characters that starts with "--", compared without its
  // leading hyphens and without regard to ASCII case; -1 when there is none.
  int FindParameter(std::string_view lowerName) const;
  bool HasParameter(std::string_view lowerName) const { return FindParameter(lowerName) >= 0; }
  // The argument after the switch; "" when the switch is missing or last.
  std::string GetParameterValue(std::string_view lowerName) const;
  // Arguments 1..Count through GetParameter.
  std::vector<std::string> AllParameters() const;
  // The same joined by single spaces, an argument with a space in double
  // quotes.
  std::string GetAllParameters() const;

 private:
  std::vector<std::string> FArgs;
};

// Splits at each delimiter; a final delimiter adds an empty last piece, an
// empty text gives no pieces (nor does an empty delimiter split anything).
std::vector<std::string> SplitString(std::string_view text, std::string_view delimiter);

}  // namespace platform
