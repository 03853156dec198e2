// The icon glyphs of the windows and controls.
//
// Forms and controls name their icons by the private-use code points of the
// Windows icon fonts their layouts were drawn with (U+E711 "cancel",
// U+E8C8 "copy", ...). Those fonts are not ours to ship, so every such code
// point goes through one table (icon_font.cpp) to a glyph of the open icon
// font built into the program (Material Design Icons, resources/fonts), or to
// a shape drawn here when that font has nothing fitting. A code point missing
// from the table is drawn as nothing and reported, never as a blank square.
//
// Everything here needs a QGuiApplication (fonts live in its font database)
// and runs on the UI thread.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>
#include <span>

class QPainter;

namespace lumen {

// Paints a shape in the em square `em` (the square the font's glyphs are
// designed in, centred in the target rectangle).
using FXGlyphPainter = void (*)(QPainter& painter, const QRectF& em, const QColor& color);

// One icon: the code point the forms use, what it shows, and either the code
// point of the shipped font's glyph or (FontCodePoint 0) the function that
// draws it.
struct FXGlyph {
  char32_t CodePoint;
  const char* Meaning;
  char32_t FontCodePoint;
  FXGlyphPainter Draw = nullptr;
};

// Every icon the programs use.
std::span<const FXGlyph> FXGlyphTable();
// The table's entry for a code point, nullptr when there is none.
const FXGlyph* FXFindGlyph(char32_t codePoint);

// The family name of the shipped icon font. The font is added to the
// application's font database on the first call; empty when that failed.
QString FXIconFontFamily();

// The shipped font's code point for a form's code point; nullopt when the
// code point has no entry or is drawn rather than taken from the font.
std::optional<char32_t> FXMapGlyph(char32_t codePoint);
// True when the code point has an entry (a font glyph or a drawn shape).
bool FXHasGlyph(char32_t codePoint);
// The glyph as text in FXIconFontFamily(), for captions drawn as text; empty
// for a code point without a font glyph.
QString FXGlyphText(char32_t codePoint);

// Draws the icon centred in `rect` in `color`, at the largest size at which
// the glyph's whole design cell (its advance by the em) fits, so icons
// layered into the same rectangle keep their designed proportions. Returns
// false, drawing nothing, for a code point without an entry or an empty rect.
bool FXDrawGlyph(QPainter& painter, const QRectF& rect, char32_t codePoint, const QColor& color);

}  // namespace lumen
