// TCommandLine switches and SplitString.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

using platform::SplitString;
using platform::TCommandLine;
using Args = std::vector<std::string>;

TEST(CommandLineTest, RecognisesOnlyDoubleHyphenSwitches) {
  struct TCase {
    const char* Argument;
    bool IsHelp;
  };
  // A leading "/-" counts as "--", and case is ignored. The name must match as a whole, so
  // "--helpme" is not "help".
  const TCase cases[] = {
      {"--help", true}, {"--HELP", true}, {"/-help", true}, {"/help", false},
      {"-help", false}, {"--", false},    {"help", false},  {"--helpme", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Argument);
    const TCommandLine line({"velloro", "x.mp3", c.Argument});
    EXPECT_EQ(line.HasParameter("help"), c.IsHelp);
    // Positions count from the program at 0: "x.mp3" is 1 and the switch 2. -1 means not found.
    EXPECT_EQ(line.FindParameter("help"), c.IsHelp ? 2 : -1);
  }
}

TEST(CommandLineTest, FindsTheFirstSwitchAndItsValue) {
  const TCommandLine line({"velloro", "--lang", "de", "/-LANG", "fr", "--last"});
  EXPECT_EQ(line.Count(), 5u);
  // "--lang" at 1 and "/-LANG" at 3 both match; the lower position wins, and its value is the
  // argument right after it.
  EXPECT_EQ(line.FindParameter("lang"), 1);
  EXPECT_EQ(line.GetParameterValue("lang"), "de");
  EXPECT_EQ(line.GetParameterValue("last"), "");  // the switch is the last argument
  EXPECT_EQ(line.GetParameterValue("missing"), "");
  EXPECT_EQ(line.FindParameter("velloro"), -1);  // the program is not an argument
  // The prefix is rewritten when the line is stored, but the letters keep their case.
  EXPECT_EQ(line.GetParameter(3), "--LANG");
  EXPECT_EQ(line.GetParameter(0), "velloro");
  EXPECT_EQ(line.GetParameter(99), "");
  // Without even a program name the count is 0 and does not wrap below zero.
  EXPECT_EQ(TCommandLine({}).Count(), 0u);
}

TEST(CommandLineTest, QuotesArgumentsWithSpacesWhenJoining) {
  const TCommandLine line({"velloro", "/-open", "My Music/a b.mp3", "x"});
  EXPECT_EQ(line.AllParameters(), (Args{"--open", "My Music/a b.mp3", "x"}));
  // Quotes are added only in the joined text; the list above holds the bare argument.
  EXPECT_EQ(line.GetAllParameters(), "--open \"My Music/a b.mp3\" x");
  EXPECT_EQ(TCommandLine({"velloro"}).GetAllParameters(), "");
}

TEST(CommandLineTest, ReadsThisProcess) {
  const TCommandLine line = TCommandLine::FromProcess();
  ASSERT_GE(line.Count() + 1, 1u);
  EXPECT_NE(line.GetParameter(0).find("test_platform"), std::string::npos);
  // The framework's list includes the program's name, hence the minus one.
  EXPECT_EQ(line.Count(), static_cast<size_t>(testing::internal::GetArgvs().size() - 1));
}

TEST(CommandLineTest, SplitsAtEachDelimiter) {
  struct TCase {
    const char* Text;
    const char* Delimiter;
    Args Expected;
  };
  // A delimiter at either end yields an empty piece there, so n delimiters give n + 1 pieces.
  // Empty text is the exception and gives none. An empty delimiter leaves the text whole.
  const TCase cases[] = {
      {"a,b,c", ",", {"a", "b", "c"}},
      {"a,b,", ",", {"a", "b", ""}},
      {",a", ",", {"", "a"}},
      {"a,,b", ",", {"a", "", "b"}},
      {"", ",", {}},
      {"abc", ",", {"abc"}},
      {"a::b::", "::", {"a", "b", ""}},
      {"abc", "", {"abc"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " / " + c.Delimiter);
    EXPECT_EQ(SplitString(c.Text, c.Delimiter), c.Expected);
  }
}

}  // namespace
