// The command line of velloro-tag: commands, options and their checks. The
// parser only reads the arguments; nothing here touches a file, so every
// usage error is found before the first file changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "editing/generic_encoding_editor.h"

namespace cli {

// Exit codes, documented in README.md.
namespace exitcode {
constexpr int Success = 0;
constexpr int FileFailed = 1;   // at least one audio file could not be read or written
constexpr int Usage = 2;        // bad command, option or value; nothing was changed
constexpr int InputFile = 3;    // an image, lyrics file or export target could not be used
constexpr int Internal = 4;     // an unexpected internal error
}  // namespace exitcode

// A mistake in the arguments; the message says which one.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TCommand { None, Show, Set, Picture, Formats };
enum class TPictureAction { List, Export, Add, Delete, Replace };

// The fields `set` changes, by property; a field not named is left alone.
// Which options exist and what they hold comes from the field table.
struct TTagChanges {
  std::map<TEncoderProp, std::u16string> Texts;
  std::map<TEncoderProp, uint32_t> Numbers;
  std::optional<std::string> LyricsFile;  // read when the command runs

  std::optional<std::u16string> Text(TEncoderProp prop) const;
  std::optional<uint32_t> Number(TEncoderProp prop) const;
  bool Empty() const;
  // The contract properties these changes write.
  TEncoderProperties Properties() const;
};

struct TCommandLine {
  TCommand Command = TCommand::None;
  bool Help = false;  // --help given: print the command's usage and stop
  bool Json = false;
  std::vector<std::string> Files;
  TTagChanges Changes;

  TPictureAction PictureAction = TPictureAction::List;
  int32_t PictureIndex = -1;
  bool AllPictures = false;  // `picture delete FILE all`
  std::string ImageFile;     // add, replace
  std::string OutputFile;    // export; "-" is standard output
  TArtworkType PictureType = TArtworkType::Cover;
  std::u16string Description;
};

// args excludes the program name. Throws EUsageError.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage text of a command (TCommand::None: the overview).
std::string UsageText(TCommand command);

// Whole decimal numbers only: digits, no sign, no spaces, at most max.
std::optional<uint32_t> ParseNumber(std::string_view text, uint32_t max);

// Artwork type names are the enumeration's value names ("Cover",
// "CoverBack", ...); parsing ignores letter case.
std::string ArtworkTypeName(TArtworkType type);
std::optional<TArtworkType> ParseArtworkType(std::string_view name);
std::string PropertyName(TEncoderProp prop);
std::string StatusName(TEncodingProcessStatus status);

}  // namespace cli
