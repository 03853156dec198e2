// The JSON writer: escaping of every kind of character a tag can hold, the
// UTF-8 it produces, and the commas and nesting of a whole record. Each
// output is also read back by the independent reader of these tests.
#include <gtest/gtest.h>

#include "cli/json_writer.h"
#include "tests/cli/json_reader.h"

namespace {

using cli::JsonString;
using cli::TJsonWriter;

struct EscapeCase {
  std::u16string input;
  std::string expected;  // the literal, quotes included
  std::string decoded;   // what a reader gets back (UTF-8)
};

TEST(JsonWriter, EscapesAndEncodesEveryKindOfCharacter) {
  const EscapeCase cases[] = {
      {u"", "\"\"", ""},
      {u"plain text", "\"plain text\"", "plain text"},
      {u"say \"hi\"", "\"say \\\"hi\\\"\"", "say \"hi\""},
      {u"C:\\dir\\", "\"C:\\\\dir\\\\\"", "C:\\dir\\"},
      {u"a/b", "\"a/b\"", "a/b"},  // the slash needs no escape
      {u"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t"},
      {std::u16string(u"\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\"", std::string("\0\x01\x1f", 3)},
      {u"\x7f \x20", "\"\x7f  \"", "\x7f  "},  // DEL and space are not control characters in JSON
      {u"Gr\u00fc\u00dfe", "\"Gr\xc3\xbc\xc3\x9f" "e\"", "Gr\xc3\xbc\xc3\x9f" "e"},
      {u"\u6771\u4eac", "\"\xe6\x9d\xb1\xe4\xba\xac\"", "\xe6\x9d\xb1\xe4\xba\xac"},
      {u"\u2028", "\"\xe2\x80\xa8\"", "\xe2\x80\xa8"},
      // U+1F3B5 from its surrogate pair: one four-byte sequence.
      {u"\U0001F3B5", "\"\xf0\x9f\x8e\xb5\"", "\xf0\x9f\x8e\xb5"},
      {u"\U0010FFFF", "\"\xf4\x8f\xbf\xbf\"", "\xf4\x8f\xbf\xbf"},
      // Lone surrogates cannot be UTF-8: each becomes U+FFFD.
      {std::u16string(1, char16_t(0xD83C)) + u"x", "\"\xef\xbf\xbdx\"", "\xef\xbf\xbdx"},
      {u"x" + std::u16string(1, char16_t(0xDFB5)), "\"x\xef\xbf\xbd\"", "x\xef\xbf\xbd"},
      {std::u16string{char16_t(0xDFB5), char16_t(0xD83C)}, "\"\xef\xbf\xbd\xef\xbf\xbd\"",
       "\xef\xbf\xbd\xef\xbf\xbd"},  // a pair in the wrong order is two lone halves
      {std::u16string(1, char16_t(0xD83C)), "\"\xef\xbf\xbd\"", "\xef\xbf\xbd"},  // high surrogate at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string literal = JsonString(c.input);
    EXPECT_EQ(literal, c.expected);
    EXPECT_EQ(clitest::ParseJson(literal).Str(), c.decoded);
  }
}

TEST(JsonWriter, SeparatesMembersAndNestsContainers) {
  TJsonWriter json;
  json.BeginObject()
      .Key("a").Number(-5)
      .Key("b").Bool(true)
      .Key("list").BeginArray()
          .BeginObject().Key("x").String(u"1").EndObject()
          .BeginObject().EndObject()
          .BeginArray().EndArray()
          .Number(4294967295)
      .EndArray()
      .Key("c").Bool(false)
      .EndObject();
  EXPECT_EQ(json.Text(), R"({"a":-5,"b":true,"list":[{"x":"1"},{},[],4294967295],"c":false})");
  const auto parsed = clitest::ParseJson(json.Text());
  EXPECT_EQ(parsed["list"].Size(), 4u);
  EXPECT_EQ(parsed["list"][3].Int(), 4294967295);
}

}  // namespace
