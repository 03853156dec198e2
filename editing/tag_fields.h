// The field table: every tag field the program shows or changes, once, for
// the editor window and velloro-tag alike. A row says which property of the
// editor contract the field is, what kind of value it holds, how the window
// names and captions its row, how the command line lists and sets it, and how
// its value is read from and written to an editor.
//
// Adding a field is one row here (plus the editor's accessors): the window
// builds its row from the table and the command line lists and sets it.
//
// Three orders are kept, each for a reason that outlives this table:
//  - the rows stand in the order the window shows them (top to bottom, then
//    left to right);
//  - ListOrder is the order velloro-tag prints and sets fields in; its JSON
//    keys are documented in that order;
//  - SaveOrder is the order the window writes fields into the editor. A
//    format that appends a new frame per field created keeps its frames in
//    that order, so changing it would change the bytes of saved files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editing/generic_encoding_editor.h"

enum class TFieldKind {
  Text,       // one line of text
  Number,     // an unsigned 32-bit number, shown and typed as decimal digits
  MultiLine,  // text with line breaks (the lyrics)
  Rating,     // 0..255 per user; the window shows 0..5 stars
  Cover,      // one picture that replaces all of them (the "Arwork" row)
  Pictures,   // the list of every picture (the "Extra arwork" strip)
};

struct TTagField {
  TEncoderProp Prop;
  TFieldKind Kind;

  // The window. An empty PanelName: the field has no row of its own (the bit
  // rate and play time stand in the file information column).
  const char* Caption;      // the row's caption, "Title"
  const char* PanelName;    // the row's object name, "FXPanel10"
  const char* ControlName;  // the edit box's or rating's object name, "FXEdit1"
  const char* Hint;         // the edit box's hint and accessible name
  int SaveOrder;            // -1: not written by the window's save

  // The command line. A null Key: velloro-tag does not list the field.
  const char* Key;     // JSON key, "albumArtist"
  const char* Label;   // label of `show`, "Album artist"
  const char* Option;  // `set` option without the dashes; null: not settable
  uint32_t MaxValue;   // numbers: the largest value `set` takes
  int ListOrder;       // -1 with a null Key

  // Reading and writing through an editor that supports Prop. Text kinds use
  // GetText/SetText; Number and Rating use GetNumber/SetNumber (a rating is
  // the empty user's 0..255); read-only fields have no setter; the picture
  // kinds have neither (pictures have operations of their own).
  std::u16string (*GetText)(TGenericEncodingEditor&);
  void (*SetText)(TGenericEncodingEditor&, std::u16string_view);
  int64_t (*GetNumber)(TGenericEncodingEditor&);
  void (*SetNumber)(TGenericEncodingEditor&, uint32_t);

  bool IsText() const { return Kind == TFieldKind::Text || Kind == TFieldKind::MultiLine; }
  bool IsNumeric() const { return Kind == TFieldKind::Number || Kind == TFieldKind::Rating; }
  bool IsPicture() const { return Kind == TFieldKind::Cover || Kind == TFieldKind::Pictures; }
  bool Writable() const { return SetText != nullptr || SetNumber != nullptr; }
  bool HasRow() const { return PanelName != nullptr && *PanelName != '\0'; }
};

// Every row, in the window's order.
std::span<const TTagField> TagFields();
// The rows velloro-tag lists, in ListOrder.
const std::vector<const TTagField*>& ListedFields();
// The rows the window writes on save, in SaveOrder.
const std::vector<const TTagField*>& SavedFields();
// The row that reads and writes a property's value (text, number or rating);
// null for Artwork and anything without a value row.
const TTagField* ValueField(TEncoderProp prop);
// The row velloro-tag's `set` option names ("title", "album-artist"); null
// when no row has that option.
const TTagField* FieldByOption(std::string_view option);
