// The editor vocabulary and the registry: status texts, picture-type codes,
// property sets, selection by extension and its errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editing/generic_encoding_editor.h"
#include "editing/mp3_editor.h"

namespace {

// Cuts each UTF-16 unit down to one char, which is correct for ASCII only. That is enough for the
// status texts and extensions passed to it here.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The smallest editor possible: it supports nothing, so every accessor it
// inherits must refuse.
class TBareEditor : public TGenericEncodingEditor {
 public:
  // The three overrides do no work and need no file, so a test can create this editor and try the
  // inherited behaviour alone.
  void DeleteAllData() override {}
  TEncodingProcessStatus LoadFromFile(const std::string&) override { return TEncodingProcessStatus::Success; }
  TEncodingProcessStatus SaveToFile(const std::string&) override { return TEncodingProcessStatus::Success; }
};

// Turns the outcome into text that can be compared: the message of an EEditorError, or a marker no
// expected message equals. Another type of exception is not caught and fails the test.
std::string CreateNewError(std::u16string_view extension) {
  try {
    TGenericEncodingEditor::CreateNew(extension);
  } catch (const EEditorError& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST(EncodingStatus, TextsOfEveryStatusAndOutOfRangeValues) {
  // The texts are compared exactly, spelling included. Values 0 to 11 are listed one by one; 12,
  // -1 and 255 show that a number outside them reads as "Unknown" and not as an error.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "Unknown"},
      {1, "Success"},
      {2, "An error occured."},
      {3, "File not found."},
      {4, "The tag could not be found."},
      {5, "The tag is empty."},
      {6, "There was an error opening the file."},
      {7, "There was an error reading the file."},
      {8, "There was an error writing the file."},
      {9, "The file is corrupt."},
      {10, "An severe internal error occured."},
      {11, "Exclusive access to the file is required. Close any programs that may use the file."},
      {12, "Unknown"},
      {-1, "Unknown"},
      {255, "Unknown"},
  };
  for (const auto& [ord, text] : cases) {
    EXPECT_EQ(Narrow(EncodingStatusToString(static_cast<TEncodingProcessStatus>(ord))), text) << ord;
  }
}

TEST(ArtworkType, CodesInBothDirections) {
  // The index is the ordinal of TArtworkType. Codes 1, 2 and 17 have no ordinal, so the two
  // numberings drift apart: ordinal 1 has code 3, and ordinal 15 has code 18.
  const uint8_t codes[] = {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20};
  for (int ord = 0; ord < 18; ++ord) {
    const auto type = static_cast<TArtworkType>(ord);
    EXPECT_EQ(ArtworkTypeToPictureType(type), codes[ord]) << ord;
    EXPECT_EQ(PictureTypeToArtworkType(codes[ord]), type) << ord;
  }
  // The loop above deals in ordinals only. These two lines tie codes to named values, so renaming
  // or swapping enumerators is noticed.
  EXPECT_EQ(PictureTypeToArtworkType(3), TArtworkType::Cover);
  EXPECT_EQ(PictureTypeToArtworkType(18), TArtworkType::Illustration);
  for (uint32_t code : {1u, 2u, 17u, 21u, 255u, 0x10000u}) {
    EXPECT_EQ(PictureTypeToArtworkType(code), TArtworkType::Unknown) << code;
  }
}

TEST(EncoderSets, WidthAndMembership) {
  static_assert(sizeof(TEncoderProperties) == 2);
  static_assert(sizeof(TEncoderFeatures) == 1);
  TEncoderProperties props{TEncoderProp::Title, TEncoderProp::PlayTime};
  // An ordinal is a bit position: Title is bit 0 and PlayTime bit 14, so the set holds 1 + 16384 =
  // 16385.
  EXPECT_EQ(props.Bits(), (1u << 0) | (1u << 14));
  EXPECT_TRUE(props.Contains(TEncoderProp::PlayTime));
  EXPECT_FALSE(props.Contains(TEncoderProp::Rating));
  // Ordinals outside the set's width are never members and cannot corrupt it.
  props.Include(static_cast<TEncoderProp>(16));
  EXPECT_FALSE(props.Contains(static_cast<TEncoderProp>(16)));
  // A 16-bit set ends at bit 15. Including ordinal 16 must change nothing, neither by wrapping
  // round to bit 0 nor by setting another bit.
  EXPECT_EQ(props.Bits(), (1u << 0) | (1u << 14));
}

TEST(Registry, CreateNewAcceptsDotAndAnyCase) {
  for (std::u16string_view ext : {u"mp3", u".mp3", u"MP3", u".Mp3"}) {
    auto editor = TGenericEncodingEditor::CreateNew(ext);
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(dynamic_cast<TMP3Editor*>(editor.get()), nullptr);
  }
}

TEST(Registry, UnknownExtensionsRaiseTheFixedMessage) {
  // Only one dot is removed; no trimming of spaces.
  for (std::u16string_view ext : {u"", u".", u"..mp3", u"aac", u"mp3 ", u"mp"}) {
    // "..mp3" loses one dot and is looked up as ".mp3", which matches nothing; "mp" shows that
    // part of an extension is not enough.
    EXPECT_EQ(CreateNewError(ext), "Could not find registered encoder for file extension!")
        << Narrow(std::u16string(ext));
  }
}

TEST(Registry, RegistrationLowerCasesInPlaceAndFirstRecordWins) {
  // Other editors are already registered, so the test counts from this size instead of expecting a
  // fixed number.
  const size_t before = RegisteredEditors().size();

  std::vector<std::u16string> none;
  try {
    RegisterEditorClass(&MakeEditor<TBareEditor>, none);
    FAIL() << "no exception";
  } catch (const EEditorError& e) {
    EXPECT_STREQ(e.what(), "Invalid length");
  }
  // The refused call must not leave a record without extensions behind.
  EXPECT_EQ(RegisteredEditors().size(), before);

  std::vector<std::u16string> exts = {u"XyZ", u"MP3"};
  // The vector is changed in place, so the caller's own list is lower-cased too: "XyZ" becomes
  // "xyz". It has to be a named variable for the next check to see this.
  RegisterEditorClass(&MakeEditor<TBareEditor>, exts);
  EXPECT_EQ(exts, (std::vector<std::u16string>{u"xyz", u"mp3"}));
  ASSERT_EQ(RegisteredEditors().size(), before + 1);
  EXPECT_EQ(RegisteredEditors().back().Extensions, exts);

  EXPECT_NE(dynamic_cast<TBareEditor*>(TGenericEncodingEditor::CreateNew(u".XYZ").get()), nullptr);
  // The MP3 editor was registered first and keeps its extension.
  EXPECT_NE(dynamic_cast<TMP3Editor*>(TGenericEncodingEditor::CreateNew(u"mp3").get()), nullptr);
}

TEST(Contract, AnEditorWithoutPropertiesSupportsNothingAndRefusesAccessors) {
  TBareEditor editor;
  EXPECT_FALSE(editor.Supports(TEncoderProp::Title));
  EXPECT_FALSE(editor.Supports(TEncoderFeature::Reading));
  // An accessor the editor does not override throws instead of returning an empty value, so
  // callers should ask Supports first.
  EXPECT_THROW(editor.GetTitle(), EAbstractCall);
  EXPECT_THROW(editor.SetYear(1), EAbstractCall);
  EXPECT_THROW(editor.GetRating(u""), EAbstractCall);
  EXPECT_THROW(editor.DeleteAllArtworks(), EAbstractCall);
}

TEST(Contract, MP3EditorSupportsEverythingButRating) {
  TMP3Editor editor;
  for (int ord = 0; ord < 16; ++ord) {
    const auto prop = static_cast<TEncoderProp>(ord);
    // Ordinals 0 to 14 are expected except Rating. Ordinal 15 still fits the 16-bit set but must
    // not be a member, which a set filled with ones would get wrong.
    const bool expected = prop != TEncoderProp::Rating && ord <= 14;
    EXPECT_EQ(editor.Supports(prop), expected) << ord;
  }
  // 20 lies beyond the 16 bits of the property set, as 9 below lies beyond the 8 bits of the
  // feature set; both must answer false.
  EXPECT_FALSE(editor.Supports(static_cast<TEncoderProp>(20)));
  EXPECT_TRUE(editor.Supports(TEncoderFeature::Reading));
  EXPECT_TRUE(editor.Supports(TEncoderFeature::Writing));
  EXPECT_FALSE(editor.Supports(static_cast<TEncoderFeature>(9)));
  EXPECT_THROW(editor.SetRating(u"", 5), EAbstractCall);
}

}  // namespace
