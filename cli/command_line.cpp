/*
 * Turns the argument list into a TCommandLine, or throws EUsageError with a message for the user,
 * and supplies the printed names of enumerators and the help texts. ParseCommandLine picks the
 * command from the first argument and hands `picture` to ParsePicture; the other commands run
 * through a TArgumentReader that is told which options are allowed. Values given to `set` pass
 * through ParseSetOption into TTagChanges, where the presence of an entry means that the field is
 * to change. The number and shape of the positional arguments are checked after the whole list is
 * read, so options may stand before, between or after files. No file is opened here.
 */
#include "cli/command_line.h"

#include <array>
#include <cctype>
#include <limits>

#include "editing/tag_fields.h"
#include "platform/text.h"

namespace cli {

namespace {

// Indexed by the ordinal of TArtworkType, in both directions: ArtworkTypeName reads it and
// ParseArtworkType casts an index back. The order must therefore match the enumeration. If the
// size is raised without adding a name, the last entry is a null pointer, which the string
// conversions and comparisons here cannot take.
constexpr std::array<const char*, 18> kArtworkTypeNames = {
    "Unknown",    "Cover",        "CoverBack",      "Leaflet",         "Media",          "LeadArtist",
    "Artist",     "Conductor",    "Band",           "Composer",        "Lyrist",         "RecordLocation",
    "DuringRecording", "DuringPerformance", "Movie", "Illustration",   "BandLogo",       "Publisher"};

// Indexed by the ordinal of TEncoderProp, so a new property has to be added at the same place in
// both.
constexpr std::array<const char*, 15> kPropertyNames = {
    "Title",   "Album", "Artist",  "AlbumArtist", "Comment", "Composer", "Genre",   "Lyrics",
    "TrackNo", "TrackCount", "Year", "Artwork",   "Bitrate", "Rating",   "PlayTime"};

// Indexed by the ordinal of TEncodingProcessStatus, under the same rule.
constexpr std::array<const char*, 12> kStatusNames = {
    "Unknown",   "Success",   "Error",      "FileNotFound", "TagNotFound", "TagEmpty",
    "ErrorOpen", "ErrorRead", "ErrorWrite", "ErrorCorrupt", "ErrorSevere", "NeedExclusiveAccess"};

// The lengths are compared first, so a prefix such as "Cov" does not match "Cover". The casts are
// required because std::tolower is undefined for negative values, which a plain char can hold.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Names must match exactly, letter case included. `help` is not among them because
// ParseCommandLine handles it earlier, so "help help" ends as an unknown command.
std::optional<TCommand> CommandByName(std::string_view name) {
  if (name == "show") return TCommand::Show;
  if (name == "set") return TCommand::Set;
  if (name == "picture") return TCommand::Picture;
  if (name == "formats") return TCommand::Formats;
  return std::nullopt;
}

std::optional<TPictureAction> PictureActionByName(std::string_view name) {
  if (name == "list") return TPictureAction::List;
  if (name == "export") return TPictureAction::Export;
  if (name == "add") return TPictureAction::Add;
  if (name == "delete") return TPictureAction::Delete;
  if (name == "replace") return TPictureAction::Replace;
  return std::nullopt;
}

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// Walks the arguments after the command: options (with a value either as the
// next argument or after '=') and positional arguments; "--" ends the options.
class TArgumentReader {
 public:
  // Keeps a reference to args, so the list must outlive the reader. `first` is the index of the
  // first argument to read: 1 after a plain command, 2 after a picture action. The context appears
  // in error messages alone.
  TArgumentReader(const std::vector<std::string>& args, size_t first, std::string context)
      : FArgs(args), FPos(first), FContext(std::move(context)) {}

  // False at the end. Sets either Option (with Value when it takes one) or
  // Positional.
  bool Next(const std::vector<std::string_view>& valueOptions, const std::vector<std::string_view>& flagOptions) {
    // Cleared on each call, so the value of one option cannot be mistaken for that of the next.
    Option.clear();
    Value.clear();
    Positional.clear();
    if (FPos >= FArgs.size()) return false;
    const std::string& arg = FArgs[FPos++];
    // A lone "-" counts as positional because `picture export` takes it as its output name. An
    // empty argument is positional too. Anything else that starts with a dash is an option, so
    // "-5" is refused as unknown unless it follows "--" or is an option's value.
    if (FOptionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      Positional = arg;
      IsPositional = true;
      return true;
    }
    if (arg == "--") {
      // From here on even "--json" is a file name. The call below goes one level deep at most,
      // since the flag makes it take the positional branch or report the end.
      FOptionsEnded = true;
      return Next(valueOptions, flagOptions);
    }
    IsPositional = false;
    // The first '=' splits: "--title=A=B" gives the name "--title" and the value "A=B". Without
    // one, substr takes the whole argument as the name.
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    for (auto known : valueOptions) {
      if (name != known) continue;
      Option = name;
      if (eq != std::string::npos) {
        // "--title=" gives an empty value, which is valid and different from leaving the option
        // out.
        Value = arg.substr(eq + 1);
      } else if (FPos < FArgs.size()) {
        // The next argument is taken whatever it looks like, so "--title --json" sets the title to
        // "--json". Moving FPos on keeps it from being read again as an option.
        Value = FArgs[FPos++];
      } else {
        throw EUsageError("option '" + name + "' needs a value");
      }
      return true;
    }
    for (auto known : flagOptions) {
      if (name != known) continue;
      if (eq != std::string::npos) throw EUsageError("option '" + name + "' takes no value");
      Option = name;
      return true;
    }
    // Both spellings are reported as "--help", so callers have one to test for. The whole argument
    // is compared, so "--help=x" is an unknown option.
    if (IsHelp(arg)) {
      Option = "--help";
      return true;
    }
    throw EUsageError("unknown option '" + arg + "' for '" + FContext + "'");
  }

  // Tells which of the fields below is filled. They describe the latest argument and hold until
  // the next call of Next.
  bool IsPositional = false;
  std::string Option;
  std::string Value;
  std::string Positional;

 private:
  const std::vector<std::string>& FArgs;
  size_t FPos;
  std::string FContext;
  bool FOptionsEnded = false;
};

// Being set is what marks an option as given, so an empty text counts, and a second use is refused
// even with the same value.
template <typename T>
void SetOnce(std::optional<T>& field, T value, const std::string& option) {
  if (field) throw EUsageError("option '" + option + "' is given twice");
  field = std::move(value);
}

// The same rule for the maps: emplace leaves an existing entry alone and reports false.
template <typename T>
void SetOnce(std::map<TEncoderProp, T>& fields, TEncoderProp prop, T value, const std::string& option) {
  if (!fields.emplace(prop, std::move(value)).second) throw EUsageError("option '" + option + "' is given twice");
}

// Turns a failed ParseNumber into a message that names the option and its largest value.
uint32_t RequireNumber(const std::string& option, const std::string& text, uint32_t max) {
  const auto value = ParseNumber(text, max);
  if (!value) {
    throw EUsageError("option '" + option + "' needs a whole number from 0 to " + std::to_string(max) + ", not '" +
                      text + "'");
  }
  return *value;
}

// The lyrics come either as text or from a file, never both.
constexpr std::string_view kLyricsFileOption = "--lyrics-file";

// The options of `set`: one per settable field of the table, and the lyrics
// file.
std::vector<std::string_view> SetOptions() {
  // Built on the first call and kept for the life of the program, because the views returned below
  // point into these strings. A local list would leave them dangling.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const TTagField* field : ListedFields()) {
      // Fields without an option name cannot be set from the command line and are left out.
      if (field->Option != nullptr) all.push_back(std::string("--") + field->Option);
    }
    all.emplace_back(kLyricsFileOption);
    return all;
  }();
  return std::vector<std::string_view>(names.begin(), names.end());
}

// Stores one option of `set` in changes. The two sources of lyrics exclude each other, and each
// branch checks for the other one, so the conflict is found in whichever order they are given.
void ParseSetOption(TTagChanges& changes, const std::string& option, const std::string& value) {
  if (option == kLyricsFileOption) {
    if (changes.Texts.contains(TEncoderProp::Lyrics)) throw EUsageError("give either --lyrics or --lyrics-file, not both");
    return SetOnce(changes.LyricsFile, value, option);
  }
  // Drops the two dashes for the lookup: "--album-artist" is searched as "album-artist".
  const TTagField* field = option.starts_with("--") ? FieldByOption(std::string_view(option).substr(2)) : nullptr;
  if (field == nullptr) return;
  if (field->IsText()) {
    if (field->Prop == TEncoderProp::Lyrics && changes.LyricsFile) {
      throw EUsageError("give either --lyrics or --lyrics-file, not both");
    }
    // Texts are converted from UTF-8 to UTF-16 here, so the rest of the program gets them in the
    // form TTagChanges stores.
    return SetOnce(changes.Texts, field->Prop, platform::Utf8ToU16(std::string_view(value)), option);
  }
  // The limit comes from the field table, so a changed range there applies here without further
  // edits.
  SetOnce(changes.Numbers, field->Prop, RequireNumber(option, value, field->MaxValue), option);
}

// The limit is the largest int32_t, so the cast below cannot turn negative: 2147483647 passes,
// 2147483648 is refused. Whether the file has such a picture is not checked at this point.
int32_t RequireIndex(const std::string& text) {
  const auto value = ParseNumber(text, static_cast<uint32_t>(std::numeric_limits<int32_t>::max()));
  if (!value) throw EUsageError("'" + text + "' is not a picture index (0, 1, 2, ...)");
  return static_cast<int32_t>(*value);
}

// Fills line from "picture ACTION ...", where args[0] is the command and args[1] the action.
// Options and positional arguments are collected first; the switch at the end then gives the
// positional ones their meaning for the action.
void ParsePicture(const std::vector<std::string>& args, TCommandLine& line) {
  if (args.size() < 2) throw EUsageError("'picture' needs an action: list, export, add, delete or replace");
  // Tested before the lookup, which would refuse it as an unknown action.
  if (IsHelp(args[1])) {
    line.Help = true;
    return;
  }
  const auto action = PictureActionByName(args[1]);
  if (!action) throw EUsageError("unknown picture action '" + args[1] + "'");
  line.PictureAction = *action;

  std::vector<std::string_view> valueOptions;
  std::vector<std::string_view> flagOptions;
  // The allowed options depend on the action, so "picture delete --type Cover" fails as an unknown
  // option instead of being ignored.
  if (*action == TPictureAction::Add || *action == TPictureAction::Replace) valueOptions = {"--type", "--description"};
  if (*action == TPictureAction::List) flagOptions = {"--json"};

  TArgumentReader reader(args, 2, "picture " + args[1]);
  std::vector<std::string> positional;
  // These two serve the check for repeated options and are not passed on to the caller.
  bool typeGiven = false;
  bool descriptionGiven = false;
  while (reader.Next(valueOptions, flagOptions)) {
    if (reader.IsPositional) {
      positional.push_back(reader.Positional);
    } else if (reader.Option == "--help") {
      line.Help = true;
      return;
    } else if (reader.Option == "--json") {
      line.Json = true;
    } else if (reader.Option == "--type") {
      if (typeGiven) throw EUsageError("option '--type' is given twice");
      typeGiven = true;
      const auto type = ParseArtworkType(reader.Value);
      if (!type) throw EUsageError("unknown picture type '" + reader.Value + "' (see 'velloro-tag picture --help')");
      line.PictureType = *type;
    } else if (reader.Option == "--description") {
      if (descriptionGiven) throw EUsageError("option '--description' is given twice");
      descriptionGiven = true;
      line.Description = platform::Utf8ToU16(std::string_view(reader.Value));
    }
  }

  // Must run before positional is indexed in the cases below, since it is what guarantees that the
  // elements exist.
  auto expect = [&](size_t count, const char* shape) {
    if (positional.size() != count) throw EUsageError(std::string("usage: velloro-tag picture ") + shape);
  };
  switch (*action) {
    case TPictureAction::List:
      if (positional.empty()) throw EUsageError("usage: velloro-tag picture list FILE... [--json]");
      // The one action that takes several files; the others store exactly one.
      line.Files = positional;
      break;
    case TPictureAction::Export:
      expect(3, "export FILE INDEX OUT");
      line.Files = {positional[0]};
      line.PictureIndex = RequireIndex(positional[1]);
      line.OutputFile = positional[2];
      break;
    case TPictureAction::Add:
      expect(2, "add FILE IMAGE [--type T] [--description D]");
      line.Files = {positional[0]};
      line.ImageFile = positional[1];
      break;
    case TPictureAction::Delete:
      expect(2, "delete FILE INDEX|all");
      line.Files = {positional[0]};
      // Exactly this spelling; anything else, "ALL" included, has to be an index.
      if (positional[1] == "all") {
        line.AllPictures = true;
      } else {
        line.PictureIndex = RequireIndex(positional[1]);
      }
      break;
    case TPictureAction::Replace:
      expect(3, "replace FILE INDEX IMAGE [--type T] [--description D]");
      line.Files = {positional[0]};
      line.PictureIndex = RequireIndex(positional[1]);
      line.ImageFile = positional[2];
      break;
  }
}

}  // namespace

// No value means the field is to stay as it is, while an empty text means it was given and is to
// be cleared. Callers have to keep the two apart.
std::optional<std::u16string> TTagChanges::Text(TEncoderProp prop) const {
  const auto found = Texts.find(prop);
  if (found == Texts.end()) return std::nullopt;
  return found->second;
}

// Here 0 is a given number, distinct from no value.
std::optional<uint32_t> TTagChanges::Number(TEncoderProp prop) const {
  const auto found = Numbers.find(prop);
  if (found == Numbers.end()) return std::nullopt;
  return found->second;
}

// Goes by which options were given, not by their values, so `set` with "--title=" alone is a
// change.
bool TTagChanges::Empty() const { return Properties().Empty(); }

TEncoderProperties TTagChanges::Properties() const {
  TEncoderProperties props;
  for (const auto& [prop, text] : Texts) props.Include(prop);
  for (const auto& [prop, number] : Numbers) props.Include(prop);
  // Lyrics from a file count as the same property as lyrics given as text, so a caller sees one
  // property for both.
  if (LyricsFile) props.Include(TEncoderProp::Lyrics);
  return props;
}

// Accepts digits alone: no sign, space or empty text. Ten characters allow at most 9999999999,
// which fits the 64-bit sum, so it cannot overflow; 4294967296 is then refused by the comparison
// with max before the cast could wrap it to 0. Leading zeros count towards the ten.
std::optional<uint32_t> ParseNumber(std::string_view text, uint32_t max) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > max) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// An ordinal outside the table gives "Unknown" instead of reading past its end.
std::string ArtworkTypeName(TArtworkType type) {
  const auto ord = static_cast<size_t>(type);
  return ord < kArtworkTypeNames.size() ? kArtworkTypeNames[ord] : "Unknown";
}

// The position of the name is the ordinal of the type: "bandlogo" matches entry 16 and gives the
// type with that ordinal. "Unknown" is accepted as well, as entry 0.
std::optional<TArtworkType> ParseArtworkType(std::string_view name) {
  for (size_t i = 0; i < kArtworkTypeNames.size(); ++i) {
    if (EqualsIgnoringCase(name, kArtworkTypeNames[i])) return static_cast<TArtworkType>(i);
  }
  return std::nullopt;
}

std::string PropertyName(TEncoderProp prop) {
  const auto ord = static_cast<size_t>(prop);
  return ord < kPropertyNames.size() ? kPropertyNames[ord] : "Unknown";
}

std::string StatusName(TEncodingProcessStatus status) {
  const auto ord = static_cast<size_t>(status);
  return ord < kStatusNames.size() ? kStatusNames[ord] : "Unknown";
}

// Throws EUsageError for anything it cannot accept. When Help is set in the result, parsing
// stopped early and the other fields may be unfilled, so a caller has to look at Help first.
TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine line;
  if (args.empty()) throw EUsageError("no command given");
  if (IsHelp(args[0])) {
    line.Help = true;
    return line;
  }
  if (args[0] == "help") {
    line.Help = true;
    if (args.size() > 2) throw EUsageError("usage: velloro-tag help [COMMAND]");
    // "help set" gives the same Help and Command as "set --help". Without a name, Command keeps
    // its default.
    if (args.size() == 2) {
      const auto command = CommandByName(args[1]);
      if (!command) throw EUsageError("unknown command '" + args[1] + "'");
      line.Command = *command;
    }
    return line;
  }
  const auto command = CommandByName(args[0]);
  if (!command) throw EUsageError("unknown command '" + args[0] + "'");
  line.Command = *command;

  // Leaves before the general loop because its options and positional arguments depend on a second
  // word.
  if (line.Command == TCommand::Picture) {
    ParsePicture(args, line);
    return line;
  }

  std::vector<std::string_view> valueOptions;
  std::vector<std::string_view> flagOptions;
  // `set` does not know --json, and `show` and `formats` know nothing else, so a misplaced option
  // is reported by the reader.
  if (line.Command == TCommand::Set) {
    valueOptions = SetOptions();
  } else {
    flagOptions = {"--json"};
  }
  TArgumentReader reader(args, 1, args[0]);
  while (reader.Next(valueOptions, flagOptions)) {
    if (reader.IsPositional) {
      line.Files.push_back(reader.Positional);
    } else if (reader.Option == "--help") {
      line.Help = true;
      return line;
    } else if (reader.Option == "--json") {
      line.Json = true;
    } else {
      // Reached for `set` alone, as the other commands pass no value options to the reader.
      ParseSetOption(line.Changes, reader.Option, reader.Value);
    }
  }

  switch (line.Command) {
    case TCommand::Show:
      if (line.Files.empty()) throw EUsageError("usage: velloro-tag show FILE... [--json]");
      break;
    case TCommand::Set:
      if (line.Files.empty()) throw EUsageError("usage: velloro-tag set FILE... OPTION...");
      // A `set` without changes is refused here, before any file is touched.
      if (line.Changes.Empty()) throw EUsageError("'set' needs at least one field to change (see 'velloro-tag set --help')");
      break;
    case TCommand::Formats:
      // The loop collects positional arguments for every command, so the ones `formats` cannot use
      // are refused afterwards.
      if (!line.Files.empty()) throw EUsageError("'formats' takes no file");
      break;
    default: break;
  }
  return line;
}

// The option lists in these texts are written by hand, while SetOptions builds its own from the
// field table. An option added to the table has to be added here too.
std::string UsageText(TCommand command) {
  switch (command) {
    case TCommand::Show:
      return "usage: velloro-tag show FILE... [--json]\n"
             "\n"
             "Prints every property the file's editor supports, the bit rate, the play time\n"
             "and the list of pictures. A file without a tag shows empty fields.\n"
             "\n"
             "  --json   one JSON object per line and file (keys in README.md)\n";
    case TCommand::Set:
      return "usage: velloro-tag set FILE... OPTION...\n"
             "\n"
             "Changes only the given fields and saves each file once. Values are UTF-8;\n"
             "an empty value clears the field.\n"
             "\n"
             "  --title T          --artist A          --album A          --album-artist A\n"
             "  --composer C       --genre G           --comment C\n"
             "  --year N           year, 0 to 9999\n"
             "  --track N          track number\n"
             "  --track-count N    number of tracks\n"
             "  --lyrics TEXT      lyrics text\n"
             "  --lyrics-file F    lyrics from a UTF-8 text file (instead of --lyrics)\n";
    case TCommand::Picture: {
      std::string text =
          "usage: velloro-tag picture list FILE... [--json]\n"
          "       velloro-tag picture export FILE INDEX OUT\n"
          "       velloro-tag picture add FILE IMAGE [--type T] [--description D]\n"
          "       velloro-tag picture delete FILE INDEX|all\n"
          "       velloro-tag picture replace FILE INDEX IMAGE [--type T] [--description D]\n"
          "\n"
          "Pictures are counted from 0 in the order of 'picture list'. 'export' writes the\n"
          "picture's bytes unchanged to OUT ('-' for standard output). 'add' appends a\n"
          "picture; 'replace' puts a new one at INDEX. IMAGE must be a PNG, JPEG or BMP\n"
          "file. The type defaults to Cover, the description to none.\n"
          "\n"
          "Types (any letter case):";
      for (size_t i = 0; i < kArtworkTypeNames.size(); ++i) {
        // Starts a new indented line before every sixth name, the first included, so the 18 names
        // fill three lines.
        text += (i % 6 == 0) ? "\n  " : " ";
        text += kArtworkTypeNames[i];
      }
      return text + "\n";
    }
    case TCommand::Formats:
      return "usage: velloro-tag formats [--json]\n"
             "\n"
             "Lists the registered file extensions, the editor of each and what it supports.\n";
    // Leaves the switch for the general text below, which is what plain `help` shows.
    case TCommand::None: break;
  }
  return "usage: velloro-tag COMMAND [ARGUMENT...]\n"
         "\n"
         "Commands:\n"
         "  show FILE... [--json]           show the tags of files\n"
         "  set FILE... OPTION...           change fields (--title, --artist, --year, ...)\n"
         "  picture ACTION FILE ...         list, export, add, delete or replace pictures\n"
         "  formats [--json]                the supported file types\n"
         "  help [COMMAND]                  this text, or a command's\n"
         "\n"
         "'velloro-tag COMMAND --help' describes a command. Exit codes: 0 every file\n"
         "succeeded, 1 some file failed, 2 usage error, 3 an image, lyrics or output\n"
         "file could not be used, 4 internal error.\n";
}

}  // namespace cli
