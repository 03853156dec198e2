// TVersion: the separators older files used, strict parts, numeric order.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/version.h"

namespace {

using platform::TVersion;

TEST(VersionTest, ParsesEachSeparatorAndPartCount) {
  struct TCase {
    const char* Text;
    TVersion Expected;
  };
  // Parts left out count as 0, so "1-2" equals 1.2.0.0. 4294967295 is the largest value 32
  // unsigned bits hold and must still parse.
  const TCase cases[] = {
      {"1.0.8.0", {1, 0, 8, 0}},
      {"1,2,3", {1, 2, 3, 0}},
      {"1-2", {1, 2, 0, 0}},
      {"7", {7, 0, 0, 0}},
      {"1.2.3.4.5", {1, 2, 3, 4}},
      {"1.2.3.4.x", {1, 2, 3, 4}},  // parts past the fourth are not looked at
      {"", {0, 0, 0, 0}},
      {"4294967295.0.0.1", {4294967295u, 0, 0, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(TVersion::Parse(c.Text), c.Expected);
    EXPECT_EQ(TVersion::TryParse(c.Text), c.Expected);
  }
}

TEST(VersionTest, RejectsPartsThatAreNotPlainNumbers) {
  // 4294967296 is one past the 32-bit limit and must be refused, not wrapped to 0. Empty parts,
  // spaces and signs fail too.
  for (const char* text : {"1.x", "1.", "-1", "1.-1", " 1", "1 ", "1.+2", "4294967296", "1.99999999999999999999",
                           ".", "1..2", "0x10",
                           "1.2,3"}) {  // "." wins, so "2,3" is one part
    SCOPED_TRACE(text);
    EXPECT_THROW(TVersion::Parse(text), std::invalid_argument);
    EXPECT_FALSE(TVersion::TryParse(text).has_value());
  }
  // EXPECT_THROW can't look at the message, so this catches the exception by hand: it must quote
  // the rejected text.
  try {
    TVersion::Parse("1.x");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("\"1.x\""), std::string::npos) << e.what();
  }
}

TEST(VersionTest, ComparesNumericallyPartByPart) {
  const TVersion newer = TVersion::Parse("1.0.10.0");
  const TVersion older = TVersion::Parse("1.0.8.0");
  EXPECT_EQ(newer.CompareTo(older), 1);
  EXPECT_EQ(older.CompareTo(newer), -1);
  EXPECT_EQ(older.CompareTo(TVersion{1, 0, 8, 0}), 0);
  EXPECT_TRUE(newer.NewerThan(older));
  EXPECT_FALSE(older.NewerThan(newer));
  EXPECT_TRUE(older.OlderThan(newer));
  EXPECT_FALSE(older.OlderThan(older));
  EXPECT_TRUE(older < newer);
  EXPECT_TRUE(TVersion::Parse("2") > TVersion::Parse("1.99.99.99"));
  EXPECT_TRUE(TVersion::Parse("1.0.0.1").NewerThan(TVersion::Parse("1")));
  // Guards against comparing by signed subtraction: 4294967294 in a 32-bit int is -2, which would
  // make the larger version look older.
  EXPECT_EQ(TVersion::Parse("4294967295").CompareTo(TVersion::Parse("1")), 1);
}

TEST(VersionTest, FormatsAndKnowsEmpty) {
  EXPECT_EQ(TVersion::Parse("1,0,8").ToString(), "1.0.8.0");
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((TVersion{1, 2, 3, 4}).ToString(","), "1,2,3,4");
  EXPECT_TRUE(TVersion::Parse("").IsEmpty());
  // Emptiness goes by the values, so written zeros count as empty too.
  EXPECT_TRUE(TVersion::Parse("0.0").IsEmpty());
  EXPECT_FALSE(TVersion::Parse("0.0.0.1").IsEmpty());
}

}  // namespace
