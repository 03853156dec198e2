/*
 * Keeps the field table in one constant array and answers lookups over it. Small template adapters
 * turn the editor's member functions into plain function pointers, so a caller can read or write a
 * field through its row without naming the property. The two ordered lists are built from the
 * table on first use and then kept. Lists and lookups hand out pointers into the array itself,
 * which stay valid until the program ends.
 */
#include "editing/tag_fields.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

using E = TGenericEncodingEditor;
constexpr uint32_t kAnyNumber = std::numeric_limits<uint32_t>::max();
// The tag formats keep a year as four digits.
constexpr uint32_t kMaxYear = 9999;

// The member pointer is a template argument, not stored data, so each instantiation is a stateless
// function whose address fits a row's GetText slot. The call through it is still virtual and
// reaches the concrete editor's override.
template <std::u16string (E::*Get)()>
std::u16string GetText(E& editor) {
  return (editor.*Get)();
}
template <void (E::*Set)(std::u16string_view)>
void SetText(E& editor, std::u16string_view value) {
  (editor.*Set)(value);
}
// T is a parameter because the bit rate getter returns int32_t and the others uint32_t. int64_t
// holds both ranges unchanged: -1 stays -1 and 4294967295 stays positive.
template <typename T, T (E::*Get)()>
int64_t GetNumber(E& editor) {
  return static_cast<int64_t>((editor.*Get)());
}
template <void (E::*Set)(uint32_t)>
void SetNumber(E& editor, uint32_t value) {
  (editor.*Set)(value);
}
// The window keeps one rating, the one of the empty user name.
int64_t GetRating(E& editor) { return editor.GetRating(u""); }
// Clamped before the narrowing cast, which would otherwise turn 256 into 0; it becomes 255.
void SetRating(E& editor, uint32_t value) { editor.SetRating(u"", static_cast<uint8_t>(std::min<uint32_t>(value, 255))); }

// Fills the last four members of a row in declaration order. The unused pair must be null, since
// Writable() tests the setters.
#define VELLORO_TEXT(NAME) &GetText<&E::Get##NAME>, &SetText<&E::Set##NAME>, nullptr, nullptr
#define VELLORO_NUMBER(NAME) nullptr, nullptr, &GetNumber<uint32_t, &E::Get##NAME>, &SetNumber<&E::Set##NAME>

// Values are matched to members by position. The array size must follow the number of rows: a size
// too large would leave a zeroed row whose orders of 0 put it into both lists.
const std::array<TTagField, 16> kFields{{
    // Prop, Kind, Caption, PanelName, ControlName, Hint, SaveOrder,
    // Key, Label, Option, MaxValue, ListOrder, accessors
    {TEncoderProp::Title, TFieldKind::Text, "Title", "FXPanel10", "FXEdit1", "Title", 0,  //
     "title", "Title", "title", 0, 0, VELLORO_TEXT(Title)},
    {TEncoderProp::Artist, TFieldKind::Text, "Artist", "FXPanel11", "FXEdit2", "Artist", 1,  //
     "artist", "Artist", "artist", 0, 1, VELLORO_TEXT(Artist)},
    {TEncoderProp::Album, TFieldKind::Text, "Album", "FXPanel12", "FXEdit3", "Album", 2,  //
     "album", "Album", "album", 0, 2, VELLORO_TEXT(Album)},
    {TEncoderProp::Genre, TFieldKind::Text, "Genre", "FXPanel13", "FXEdit4", "Genre", 3,  //
     "genre", "Genre", "genre", 0, 5, VELLORO_TEXT(Genre)},
    {TEncoderProp::Year, TFieldKind::Number, "Year", "FXPanel15", "FXEdit7", "Year", 4,  //
     "year", "Year", "year", kMaxYear, 8, VELLORO_NUMBER(Year)},
    {TEncoderProp::AlbumArtist, TFieldKind::Text, "Album artist", "FXPanel17", "FXEdit9", "Album artist", 5,  //
     "albumArtist", "Album artist", "album-artist", 0, 3, VELLORO_TEXT(AlbumArtist)},
    {TEncoderProp::Composer, TFieldKind::Text, "Composer", "FXPanel26", "FXEdit11", "Composer", 6,  //
     "composer", "Composer", "composer", 0, 4, VELLORO_TEXT(Composer)},
    {TEncoderProp::Lyrics, TFieldKind::MultiLine, "Lyrics", "FXPanel16", "FXEdit8", "Lyrics", 10,  //
     "lyrics", "Lyrics", "lyrics", 0, 7, VELLORO_TEXT(Lyrics)},
    {TEncoderProp::TrackNo, TFieldKind::Number, "Track number", "FXPanel14", "FXEdit5", "Track no.", 7,  //
     "trackNo", "Track", "track", kAnyNumber, 9, VELLORO_NUMBER(TrackNo)},
    {TEncoderProp::TrackCount, TFieldKind::Number, "Track count", "FXPanel18", "FXEdit6", "Total tracks", 8,  //
     "trackCount", "Track count", "track-count", kAnyNumber, 10, VELLORO_NUMBER(TrackCount)},
    // velloro-tag has no rating yet: no editor keeps one.
    {TEncoderProp::Rating, TFieldKind::Rating, "Rating", "FXPanel27", "FXRatingControl1", "Rating", 11,  //
     nullptr, nullptr, nullptr, 255, -1, nullptr, nullptr, &GetRating, &SetRating},
    {TEncoderProp::Artwork, TFieldKind::Cover, "Arwork", "FXPanel19", "", "", -1,  //
     nullptr, nullptr, nullptr, 0, -1, nullptr, nullptr, nullptr, nullptr},
    {TEncoderProp::Comment, TFieldKind::Text, "Comment", "FXPanel23", "FXEdit10", "Track comment...", 9,  //
     "comment", "Comment", "comment", 0, 6, VELLORO_TEXT(Comment)},
    {TEncoderProp::Artwork, TFieldKind::Pictures, "Extra arwork", "FXPanel25", "", "", -1,  //
     "pictures", "Pictures", nullptr, 0, 13, nullptr, nullptr, nullptr, nullptr},
    // Read-only, shown in the window's file information column.
    {TEncoderProp::Bitrate, TFieldKind::Number, "Bit rate", "", "", "", -1,  //
     "bitrate", "Bit rate", nullptr, 0, 11, nullptr, nullptr, &GetNumber<int32_t, &E::GetBitRate>, nullptr},
    {TEncoderProp::PlayTime, TFieldKind::Number, "Duration", "", "", "", -1,  //
     "playTime", "Play time", nullptr, 0, 12, nullptr, nullptr, &GetNumber<uint32_t, &E::GetPlayTime>, nullptr},
}};

#undef VELLORO_TEXT
#undef VELLORO_NUMBER

// Takes the order as a member pointer, so one function serves both lists. Bitrate, with ListOrder
// 11 and SaveOrder -1, is listed but not saved.
std::vector<const TTagField*> Sorted(int TTagField::*order) {
  std::vector<const TTagField*> rows;
  for (const TTagField& field : kFields) {
    if (field.*order >= 0) rows.push_back(&field);
  }
  // std::sort is not stable, so the order values of the rows kept must be distinct for a fixed
  // result.
  std::sort(rows.begin(), rows.end(), [order](const TTagField* a, const TTagField* b) { return a->*order < b->*order; });
  return rows;
}

}  // namespace

std::span<const TTagField> TagFields() { return kFields; }

const std::vector<const TTagField*>& ListedFields() {
  static const std::vector<const TTagField*> rows = Sorted(&TTagField::ListOrder);
  return rows;
}

const std::vector<const TTagField*>& SavedFields() {
  static const std::vector<const TTagField*> rows = Sorted(&TTagField::SaveOrder);
  return rows;
}

const TTagField* ValueField(TEncoderProp prop) {
  for (const TTagField& field : kFields) {
    // Artwork has two rows, both without accessors, so they are skipped. Bitrate and PlayTime are
    // returned although they have no setter; check Writable() before writing.
    if (field.Prop == prop && !field.IsPicture()) return &field;
  }
  return nullptr;
}

const TTagField* FieldByOption(std::string_view option) {
  for (const TTagField& field : kFields) {
    // The null test must come first, because comparing a string_view with a null pointer is
    // undefined. The match is exact: "Title" does not find "title".
    if (field.Option != nullptr && option == field.Option) return &field;
  }
  return nullptr;
}
