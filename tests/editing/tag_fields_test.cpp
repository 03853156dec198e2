// The field table that the window and velloro-tag share: its orders and names
// hold together, and every row reads and writes the property it names through
// each editor that supports it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "editing/tag_fields.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(TagFields, OrdersAndNamesAreConsistent) {
  std::set<std::string> panels;
  std::set<std::string> controls;
  std::set<std::string> keys;
  std::set<std::string> options;
  std::set<int> saveOrders;
  std::set<int> listOrders;
  TEncoderProperties valueProps;
  for (const TTagField& field : TagFields()) {
    SCOPED_TRACE(field.Caption);
    if (field.HasRow()) {
      EXPECT_TRUE(panels.insert(field.PanelName).second) << "two rows named " << field.PanelName;
    }
    if (field.ControlName != nullptr && *field.ControlName != '\0') {
      EXPECT_TRUE(controls.insert(field.ControlName).second);
    }
    if (field.Key != nullptr) {
      EXPECT_TRUE(keys.insert(field.Key).second);
      EXPECT_NE(field.Label, nullptr);
      EXPECT_TRUE(listOrders.insert(field.ListOrder).second);
    } else {
      EXPECT_EQ(field.ListOrder, -1);
    }
    if (field.Option != nullptr) {
      EXPECT_TRUE(options.insert(field.Option).second);
      EXPECT_TRUE(field.Writable()) << "a `set` option needs a setter";
    }
    if (field.SaveOrder >= 0) {
      EXPECT_TRUE(saveOrders.insert(field.SaveOrder).second);
      EXPECT_TRUE(field.Writable()) << "the window saves only what it can write";
      EXPECT_TRUE(field.HasRow()) << "the window saves what it shows";
    }
    // Each kind has the accessors it needs and no others.
    EXPECT_EQ(field.GetText != nullptr, field.IsText());
    EXPECT_EQ(field.GetNumber != nullptr, field.IsNumeric());
    if (field.IsPicture()) {
      EXPECT_EQ(field.Prop, TEncoderProp::Artwork);
      EXPECT_FALSE(field.Writable());
    } else {
      EXPECT_FALSE(valueProps.Contains(field.Prop)) << "one value row per property";
      valueProps.Include(field.Prop);
      EXPECT_EQ(ValueField(field.Prop), &field);
    }
  }
  // Every property but the pictures has exactly one value row.
  for (unsigned i = 0; i <= static_cast<unsigned>(TEncoderProp::PlayTime); ++i) {
    const auto prop = static_cast<TEncoderProp>(i);
    EXPECT_EQ(valueProps.Contains(prop), prop != TEncoderProp::Artwork) << i;
  }
  // The orders have no gaps, and the derived lists follow them.
  EXPECT_EQ(*saveOrders.rbegin() + 1, static_cast<int>(saveOrders.size()));
  EXPECT_EQ(*listOrders.rbegin() + 1, static_cast<int>(listOrders.size()));
  for (size_t i = 0; i < SavedFields().size(); ++i) EXPECT_EQ(SavedFields()[i]->SaveOrder, static_cast<int>(i));
  for (size_t i = 0; i < ListedFields().size(); ++i) EXPECT_EQ(ListedFields()[i]->ListOrder, static_cast<int>(i));
  EXPECT_EQ(FieldByOption("album-artist")->Prop, TEncoderProp::AlbumArtist);
  EXPECT_EQ(FieldByOption("track")->Prop, TEncoderProp::TrackNo);
  EXPECT_EQ(FieldByOption("pictures"), nullptr);
  EXPECT_EQ(ValueField(TEncoderProp::Artwork), nullptr);
}

// A value written through a row reads back through the same row, and reaches
// the property the row names (not a neighbour's), in every editor that keeps
// it.
TEST(TagFields, EachRowReadsAndWritesItsOwnProperty) {
  for (const char16_t* extension : {u"mp3", u"flac", u"ogg", u"wav", u"wma"}) {
    auto editor = TGenericEncodingEditor::CreateNew(extension);
    SCOPED_TRACE(editor->ClassName());
    int n = 0;
    for (const TTagField* field : SavedFields()) {
      if (!editor->Supports(field->Prop)) continue;
      ++n;
      if (field->IsText()) {
        const std::u16string value = u"value " + std::u16string(1, static_cast<char16_t>(u'a' + n));
        field->SetText(*editor, value);
        EXPECT_EQ(field->GetText(*editor), value) << field->Caption;
      } else {
        field->SetNumber(*editor, static_cast<uint32_t>(1900 + n));
        EXPECT_EQ(field->GetNumber(*editor), 1900 + n) << field->Caption;
      }
    }
    // Nothing written later overwrote an earlier row.
    n = 0;
    for (const TTagField* field : SavedFields()) {
      if (!editor->Supports(field->Prop)) continue;
      ++n;
      if (field->IsText()) {
        EXPECT_EQ(field->GetText(*editor), u"value " + std::u16string(1, static_cast<char16_t>(u'a' + n)))
            << field->Caption;
      } else {
        EXPECT_EQ(field->GetNumber(*editor), 1900 + n) << field->Caption;
      }
    }
  }
}

}  // namespace
