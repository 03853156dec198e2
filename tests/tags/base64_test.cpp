#include "tags/base64.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

struct Vector {
  const char* plain;
  const char* encoded;
};

// The standard test vectors: every padding case, both directions.
constexpr Vector kVectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

}  // namespace

TEST(Base64, StandardVectorsBothWays) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.plain);
    EXPECT_EQ(base64::Encode(Bytes(v.plain)), v.encoded);
    EXPECT_EQ(base64::EncodedSize(std::string_view(v.plain).size()), std::string_view(v.encoded).size());
    EXPECT_EQ(base64::Decode(std::string_view(v.encoded)), Bytes(v.plain));
  }
}

TEST(Base64, AllByteValuesRoundTripWithoutLineBreaks) {
  std::vector<uint8_t> data;
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) data.push_back(static_cast<uint8_t>(b ^ round));
  // 1024 bytes: one byte left over, so "==" padding.
  const std::string text = base64::Encode(data);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  // The two characters that differ from the URL-safe alphabet both occur.
  EXPECT_NE(text.find('+'), std::string::npos);
  EXPECT_NE(text.find('/'), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "==");
  EXPECT_EQ(base64::Decode(text), data);
}

TEST(Base64, DecodingSkipsEveryCharacterOutsideTheAlphabet) {
  struct Case {
    std::string text;
    std::string plain;
  };
  const Case cases[] = {
      {"Zm9v\r\nYmFy", "foobar"},          // wrapped lines
      {" Z m 9 v Y g = = ", "foob"},        // spaces
      {"Zm9vYg", "foob"},                   // padding left out
      {"Zm=9vYmFy", "foobar"},              // "=" in the middle is skipped too
      {"Zm9v-_.YmFy", "foobar"},            // URL-safe characters are not ours
      {std::string("Zm9v\0\xff\x80YmFy", 11), "foobar"},
      {"Z", ""},                            // six bits make no byte
      {"====", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64::Decode(c.text), Bytes(c.plain));
  }
}

// Long texts are decoded in blocks of 32 characters where the processor
// allows it: every length around the block and group sizes round-trips,
// including the last block, whose output has no room to spare.
TEST(Base64, RoundTripAtEveryLengthAroundTheBlockSize) {
  std::vector<uint8_t> data(400);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 167 + 13);
  for (size_t size = 0; size <= data.size(); ++size) {
    const std::span<const uint8_t> part(data.data(), size);
    const std::vector<uint8_t> expected(part.begin(), part.end());
    ASSERT_EQ(base64::Decode(base64::Encode(part)), expected) << "size " << size;
  }
}

// Long runs of the alphabet are decoded four characters at a time; a stray
// character at any offset inside a group must hand over to the careful path
// and back without losing or shifting a bit.
TEST(Base64, StrayCharactersAtEveryOffsetOfALongText) {
  std::vector<uint8_t> data(3001);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  const std::string clean = base64::Encode(data);
  for (const char* stray : {"\n", "\r\n", "=", " *"}) {
    for (size_t offset = 0; offset < 8; ++offset) {
      SCOPED_TRACE(testing::Message() << "stray " << testing::PrintToString(stray) << " from offset " << offset);
      std::string text;
      for (size_t i = 0; i < clean.size(); ++i) {
        if (i % 77 == offset) text += stray;
        text += clean[i];
      }
      EXPECT_EQ(base64::Decode(text), data);
    }
  }
}

TEST(Base64, OutputIsBoundedByTheInput) {
  // Hostile value: mostly noise, so the decoder must not size its result by
  // anything but what is there.
  std::string text(100000, '*');
  text += "QUJD";
  const auto out = base64::Decode(text);
  EXPECT_EQ(out, Bytes("ABC"));
  EXPECT_LE(out.capacity(), text.size());
}
