// Parsing of velloro-tag's arguments: what each command accepts, strict
// numbers and picture types, and the mistakes that must stop the run before
// any file is touched.
#include <gtest/gtest.h>

#include "cli/command_line.h"

namespace {

using namespace cli;

// Mixes "--name value" with "--name=value" and puts a file between options, so neither the form
// nor the position may matter. The bare "--" ends the options, which is why "--odd.mp3" counts as
// a file.
TEST(CommandLine, SetTakesEachFieldInEitherFormAndAnywhere) {
  const auto line = ParseCommandLine({"set", "--title", "T\xc3\xbc", "a.mp3", "--artist=A=B", "--album", "",
                                      "--album-artist", "AA", "--composer", "C", "--genre", "G", "--year", "2004",
                                      "--track", "0", "--track-count=4294967295", "--comment", "-dash",
                                      "--lyrics", "l1\nl2", "--", "--odd.mp3"});
  EXPECT_EQ(line.Command, TCommand::Set);
  EXPECT_EQ(line.Files, (std::vector<std::string>{"a.mp3", "--odd.mp3"}));
  const auto& c = line.Changes;
  EXPECT_EQ(c.Text(TEncoderProp::Title), u"T\u00fc");  // UTF-8 arguments arrive as UTF-16
  EXPECT_EQ(c.Text(TEncoderProp::Artist), u"A=B");     // only the first '=' separates
  EXPECT_EQ(c.Text(TEncoderProp::Album), u"");         // an empty value clears the field
  EXPECT_EQ(c.Text(TEncoderProp::AlbumArtist), u"AA");
  EXPECT_EQ(c.Text(TEncoderProp::Composer), u"C");
  EXPECT_EQ(c.Text(TEncoderProp::Genre), u"G");
  EXPECT_EQ(c.Text(TEncoderProp::Comment), u"-dash");  // an option's value may start with a dash
  EXPECT_EQ(c.Text(TEncoderProp::Lyrics), u"l1\nl2");
  EXPECT_EQ(c.Number(TEncoderProp::Year), 2004u);
  // Zero is a value that was given, unlike a number that was left out, which tests as false in
  // ChangesOnlyTheGivenFields.
  EXPECT_EQ(c.Number(TEncoderProp::TrackNo), 0u);
  // The largest value a uint32_t holds, so the parser must not reserve it as a marker or reject it
  // as overflow.
  EXPECT_EQ(c.Number(TEncoderProp::TrackCount), 4294967295u);
  // Lyrics given as text leave LyricsFile unset, yet the property set below still reports Lyrics
  // as changed.
  EXPECT_FALSE(c.LyricsFile);
  EXPECT_TRUE(c.Properties().Contains(TEncoderProp::Lyrics));
  EXPECT_FALSE(c.Properties().Contains(TEncoderProp::Artwork));
}

// A lyrics file counts as a change to Lyrics even though only its name is known at this stage.
// Comparing the whole property set, not just one member, also catches a field that is reported
// without having been given. An absent title tests as false here, while the empty album in the
// test above is present and means clearing.
TEST(CommandLine, ChangesOnlyTheGivenFields) {
  const auto line = ParseCommandLine({"set", "a.mp3", "b.mp3", "--lyrics-file", "l.txt"});
  EXPECT_EQ(line.Files.size(), 2u);
  EXPECT_EQ(line.Changes.LyricsFile, "l.txt");
  EXPECT_EQ(line.Changes.Properties(), TEncoderProperties({TEncoderProp::Lyrics}));
  EXPECT_FALSE(line.Changes.Text(TEncoderProp::Title));
  EXPECT_FALSE(line.Changes.Number(TEncoderProp::Year));
}

// The maximum is inclusive: with 9999 as the limit, 9999 passes and 10000 does not. Leading zeros
// are accepted, but signs, spaces, trailing characters, hexadecimal and fractions make the whole
// text invalid instead of yielding a partial number.
TEST(CommandLine, NumbersAreWholeDecimalsInRange) {
  struct Case {
    const char* text;
    uint32_t max;
    std::optional<uint32_t> expected;
  };
  // The two large rejects guard against wrapping: in 32 bits 4294967296 would become 0 and
  // 99999999999 would become 1215752191, both within the limit. The last entry is a digit outside
  // ASCII, which must not count as one.
  const Case cases[] = {
      {"0", 9999, 0u},         {"2004", 9999, 2004u},  {"9999", 9999, 9999u}, {"0007", 9999, 7u},
      {"4294967295", 4294967295u, 4294967295u},        {"10000", 9999, std::nullopt},
      {"4294967296", 4294967295u, std::nullopt},       {"99999999999", 4294967295u, std::nullopt},
      {"", 9999, std::nullopt}, {"-1", 9999, std::nullopt}, {"+1", 9999, std::nullopt},
      {" 1", 9999, std::nullopt}, {"1 ", 9999, std::nullopt}, {"1a", 9999, std::nullopt},
      {"0x10", 9999, std::nullopt}, {"1.0", 9999, std::nullopt}, {"\xd9\xa1", 9999, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseNumber(c.text, c.max), c.expected);
  }
}

// Case is ignored, but the name must match in full, so a trailing space or an empty text gives no
// type.
TEST(CommandLine, PictureTypesAreTheArtworkNamesInAnyCase) {
  EXPECT_EQ(ParseArtworkType("Cover"), TArtworkType::Cover);
  EXPECT_EQ(ParseArtworkType("cover"), TArtworkType::Cover);
  EXPECT_EQ(ParseArtworkType("COVERBACK"), TArtworkType::CoverBack);
  EXPECT_EQ(ParseArtworkType("bandLogo"), TArtworkType::BandLogo);
  EXPECT_EQ(ParseArtworkType("Unknown"), TArtworkType::Unknown);
  EXPECT_EQ(ParseArtworkType("front"), std::nullopt);
  EXPECT_EQ(ParseArtworkType("Cover "), std::nullopt);
  EXPECT_EQ(ParseArtworkType(""), std::nullopt);
  // Every name reads back as its own value.
  for (int i = 0; i <= static_cast<int>(TArtworkType::Publisher); ++i) {
    // The loop relies on the values running without gaps from 0 to Publisher. A type added after
    // Publisher is not checked until the loop's bound moves with it.
    const auto type = static_cast<TArtworkType>(i);
    EXPECT_EQ(ParseArtworkType(ArtworkTypeName(type)), type) << ArtworkTypeName(type);
  }
}

// The operands are positional and differ by action: export takes file, index and output, add takes
// file and image, and replace takes file, index and image.
TEST(CommandLine, PictureActions) {
  auto line = ParseCommandLine({"picture", "export", "a.mp3", "2", "-"});
  EXPECT_EQ(line.PictureAction, TPictureAction::Export);
  EXPECT_EQ(line.Files, std::vector<std::string>{"a.mp3"});
  EXPECT_EQ(line.PictureIndex, 2);
  // A lone dash is an operand, not an option, unlike "-1", which MistakesAreUsageErrors expects to
  // be refused as an unknown option.
  EXPECT_EQ(line.OutputFile, "-");

  line = ParseCommandLine({"picture", "add", "a.mp3", "front.png", "--type", "coverback", "--description", "R\xc3\xbc"});
  EXPECT_EQ(line.PictureAction, TPictureAction::Add);
  EXPECT_EQ(line.ImageFile, "front.png");
  EXPECT_EQ(line.PictureType, TArtworkType::CoverBack);
  EXPECT_EQ(line.Description, u"R\u00fc");

  // With both options left out, the type falls back to Cover and the description to empty. Each
  // parse returns a fresh result, so the CoverBack of the previous call cannot linger.
  line = ParseCommandLine({"picture", "add", "a.mp3", "front.png"});
  EXPECT_EQ(line.PictureType, TArtworkType::Cover);
  EXPECT_EQ(line.Description, u"");

  line = ParseCommandLine({"picture", "replace", "a.mp3", "1", "new.jpg", "--type=Media"});
  EXPECT_EQ(line.PictureAction, TPictureAction::Replace);
  EXPECT_EQ(line.PictureIndex, 1);
  EXPECT_EQ(line.ImageFile, "new.jpg");
  EXPECT_EQ(line.PictureType, TArtworkType::Media);

  // Index 0 is a valid picture, so "all" needs its own flag and cannot be expressed through
  // PictureIndex.
  line = ParseCommandLine({"picture", "delete", "a.mp3", "all"});
  EXPECT_TRUE(line.AllPictures);
  line = ParseCommandLine({"picture", "delete", "a.mp3", "0"});
  EXPECT_FALSE(line.AllPictures);
  EXPECT_EQ(line.PictureIndex, 0);

  line = ParseCommandLine({"picture", "list", "a.mp3", "b.mp3", "--json"});
  EXPECT_EQ(line.Files.size(), 2u);
  EXPECT_TRUE(line.Json);
}

// Asking for help must win over the checks for operands: "set -h" names no file and no field, and
// "picture --help" has no action, yet neither may raise a usage error.
TEST(CommandLine, HelpForEveryCommand) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"help"}, {"help", "set"}, {"show", "--help"}, {"set", "-h"},
           {"picture", "--help"}, {"picture", "add", "--help"}, {"formats", "--help"}}) {
    EXPECT_TRUE(ParseCommandLine(args).Help) << args.back();
  }
  // The command is kept next to the help request, so the matching usage text can be chosen.
  EXPECT_EQ(ParseCommandLine({"help", "picture"}).Command, TCommand::Picture);
  // Each command has its own text.
  EXPECT_NE(UsageText(TCommand::Set).find("--lyrics-file"), std::string::npos);
  EXPECT_NE(UsageText(TCommand::Picture).find("DuringPerformance"), std::string::npos);
  EXPECT_NE(UsageText(TCommand::None).find("formats"), std::string::npos);
}

// Each case must throw EUsageError with a message containing the given part, so the wording around
// that part is free to change. An exception of another type is not caught here and fails the test.
TEST(CommandLine, MistakesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // part of the message
  };
  // Options belong to commands: "--json" is accepted by show but unknown to set, and "--type" is
  // unknown to delete. A value with a dash, as in "--track -3", reaches the number check and is
  // reported under its option's name. The lyrics conflict is listed in both orders because it must
  // not depend on which option comes first. In "20O4" the third character is a letter.
  const Case cases[] = {
      {{}, "no command"},
      {{"shwo", "a.mp3"}, "unknown command 'shwo'"},
      {{"show"}, "usage: velloro-tag show"},
      {{"show", "a.mp3", "--title", "x"}, "unknown option '--title'"},
      {{"show", "a.mp3", "--json=yes"}, "takes no value"},
      {{"set", "a.mp3"}, "at least one field"},
      {{"set", "--title", "x"}, "usage: velloro-tag set"},
      {{"set", "a.mp3", "--title"}, "'--title' needs a value"},
      {{"set", "a.mp3", "--title", "x", "--title", "y"}, "given twice"},
      {{"set", "a.mp3", "--year", "20O4"}, "'--year' needs a whole number from 0 to 9999, not '20O4'"},
      {{"set", "a.mp3", "--year", "10000"}, "'--year'"},
      {{"set", "a.mp3", "--track", "-3"}, "'--track'"},
      {{"set", "a.mp3", "--track-count", "1/2"}, "'--track-count'"},
      {{"set", "a.mp3", "--lyrics", "x", "--lyrics-file", "f"}, "either --lyrics or --lyrics-file"},
      {{"set", "a.mp3", "--lyrics-file", "f", "--lyrics", "x"}, "either --lyrics or --lyrics-file"},
      {{"set", "a.mp3", "--json", "--title", "x"}, "unknown option '--json'"},
      {{"picture"}, "needs an action"},
      {{"picture", "show", "a.mp3"}, "unknown picture action 'show'"},
      {{"picture", "list"}, "usage: velloro-tag picture list"},
      {{"picture", "export", "a.mp3", "0"}, "usage: velloro-tag picture export"},
      {{"picture", "export", "a.mp3", "first", "out"}, "'first' is not a picture index"},
      {{"picture", "export", "a.mp3", "-1", "out"}, "unknown option '-1'"},
      {{"picture", "add", "a.mp3"}, "usage: velloro-tag picture add"},
      {{"picture", "add", "a.mp3", "b.png", "c.png"}, "usage: velloro-tag picture add"},
      {{"picture", "add", "a.mp3", "b.png", "--type", "front"}, "unknown picture type 'front'"},
      {{"picture", "add", "a.mp3", "b.png", "--type", "Cover", "--type", "Media"}, "given twice"},
      {{"picture", "delete", "a.mp3", "x"}, "'x' is not a picture index"},
      {{"picture", "delete", "a.mp3"}, "usage: velloro-tag picture delete"},
      {{"picture", "delete", "a.mp3", "0", "--type", "Cover"}, "unknown option '--type'"},
      {{"picture", "replace", "a.mp3", "0"}, "usage: velloro-tag picture replace"},
      {{"formats", "a.mp3"}, "takes no file"},
      {{"help", "nothing"}, "unknown command 'nothing'"},
  };
  for (const auto& c : cases) {
    // The joined arguments label a failure, since all cases share the same assertions.
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    try {
      ParseCommandLine(c.args);
      // Reached only when parsing did not throw. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const EUsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
