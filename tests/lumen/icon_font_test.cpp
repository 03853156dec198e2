#include "lumen/icon_font.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>

namespace {

using lumen::FXDrawGlyph;
using lumen::FXFindGlyph;
using lumen::FXGlyphTable;
using lumen::FXGlyphText;
using lumen::FXHasGlyph;
using lumen::FXIconFontFamily;
using lumen::FXMapGlyph;

// Every icon code point the windows and controls of both programs ask for.
struct UsedGlyph {
  char32_t CodePoint;
  const char* Use;
};
constexpr UsedGlyph kUsedGlyphs[] = {
    {U'\uE001', "\"Copied!\" check mark of the update window"},
    {U'\uE003', "check box frame"},
    {U'\uE005', "checked check box without animation"},
    {U'\uE107', "uninstaller: uninstalling page"},
    {U'\uE10A', "update window: Close"},
    {U'\uE118', "update window: Download"},
    {U'\uE16F', "update window: Copy error"},
    {U'\uE70D', "pop-up menu: rows below"},
    {U'\uE70E', "pop-up menu: rows above"},
    {U'\uE711', "task window: Cancel"},
    {U'\uE73B', "check box fill"},
    {U'\uE73C', "check box indeterminate dash"},
    {U'\uE73E', "uninstaller: success check mark"},
    {U'\uE76C', "pop-up menu: sub-menu arrow"},
    {U'\uE8C8', "application error: Copy"},
    {U'\uE91F', "radio button: checked face"},
    {U'\uEA39', "error badge of the update window and uninstaller"},
    {U'\uEA3A', "uninstaller: success ring"},
    {U'\uECCA', "radio button: unchecked ring"},
    {U'\uECCC', "radio button: checked dot"},
    {U'\uECE4', "application error: Halt"},
    {U'\uF259', "uninstaller: running copies page"},
    {U'\uF2A8', "update window: Snooze"},
    {U'\uF2B7', "uninstaller: language drop-down"},
};

const QColor kInk(200, 30, 60);
const QRgb kPaper = qRgb(255, 255, 255);

struct Ink {
  int Exact = 0;    // pixels of exactly the glyph colour
  int Outside = 0;  // changed pixels outside the rectangle
  QRect Bounds;     // of every changed pixel
};

// Draws one glyph on white and looks at what changed.
Ink DrawOnPaper(char32_t codePoint, const QRect& rect, QSize canvas = QSize(64, 64), bool* drawn = nullptr) {
  QImage image(canvas, QImage::Format_RGB32);
  image.fill(kPaper);
  {
    QPainter painter(&image);
    const bool result = FXDrawGlyph(painter, rect, codePoint, kInk);
    if (drawn != nullptr) *drawn = result;
  }
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (pixel == kPaper) continue;
      ink.Bounds |= QRect(x, y, 1, 1);
      if (pixel == kInk.rgb()) ++ink.Exact;
      if (!rect.contains(x, y)) ++ink.Outside;
    }
  }
  return ink;
}

TEST(IconFont, EveryUsedCodePointHasAGlyphInTheShippedFontOrADrawnShape) {
  const QString family = FXIconFontFamily();
  ASSERT_FALSE(family.isEmpty()) << "the built-in icon font did not load";
  QFont font(family);
  font.setPixelSize(32);
  const QFontMetrics metrics(font);
  ASSERT_EQ(QFontInfo(font).family(), family);

  for (const UsedGlyph& used : kUsedGlyphs) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << std::uppercase << unsigned(used.CodePoint) << " "
                                    << used.Use);
    ASSERT_TRUE(FXHasGlyph(used.CodePoint));
    const lumen::FXGlyph* entry = FXFindGlyph(used.CodePoint);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(std::string(entry->Meaning), "");
    if (const std::optional<char32_t> mapped = FXMapGlyph(used.CodePoint)) {
      EXPECT_TRUE(metrics.inFontUcs4(*mapped));
      EXPECT_EQ(FXGlyphText(used.CodePoint), QString::fromUcs4(&*mapped, 1));
    } else {
      EXPECT_NE(entry->Draw, nullptr);
      EXPECT_TRUE(FXGlyphText(used.CodePoint).isEmpty());
    }
    // A glyph that exists but is blank would still show nothing.
    bool drawn = false;
    const Ink ink = DrawOnPaper(used.CodePoint, QRect(8, 8, 48, 48), QSize(64, 64), &drawn);
    EXPECT_TRUE(drawn);
    EXPECT_GT(ink.Exact, 0);
    EXPECT_EQ(ink.Outside, 0);
  }
}

TEST(IconFont, TheTableHoldsEachCodePointOnce) {
  std::set<char32_t> seen;
  for (const lumen::FXGlyph& glyph : FXGlyphTable()) {
    EXPECT_TRUE(seen.insert(glyph.CodePoint).second) << std::hex << unsigned(glyph.CodePoint);
    EXPECT_TRUE((glyph.FontCodePoint != 0) != (glyph.Draw != nullptr)) << std::hex << unsigned(glyph.CodePoint);
  }
}

TEST(IconFont, AnUnknownCodePointIsReportedAndDrawsNothing) {
  for (const char32_t unknown : {U'\uE700', U'A', U'\uF12C', char32_t{0}}) {
    SCOPED_TRACE(unsigned(unknown));
    EXPECT_FALSE(FXHasGlyph(unknown));
    EXPECT_FALSE(FXMapGlyph(unknown).has_value());
    EXPECT_TRUE(FXGlyphText(unknown).isEmpty());
    bool drawn = true;
    const Ink ink = DrawOnPaper(unknown, QRect(8, 8, 48, 48), QSize(64, 64), &drawn);
    EXPECT_FALSE(drawn);
    EXPECT_TRUE(ink.Bounds.isNull());
  }
  bool drawn = true;
  EXPECT_TRUE(DrawOnPaper(U'\uE711', QRect(8, 8, 0, 48), QSize(64, 64), &drawn).Bounds.isNull());
  EXPECT_FALSE(drawn);
}

TEST(IconFont, GlyphsAreSizedToTheRectangleAndCentredInIt) {
  // The filled box covers the middle 18/24 of the font's cell: in a 48-pixel
  // square that is 36 pixels, and a wider rectangle does not widen it.
  for (const QRect rect : {QRect(8, 8, 48, 48), QRect(0, 8, 128, 48), QRect(40, 0, 48, 128)}) {
    SCOPED_TRACE(testing::Message() << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height());
    const Ink ink = DrawOnPaper(U'\uE73B', rect, QSize(128, 128));
    EXPECT_NEAR(ink.Bounds.width(), 36, 2);
    EXPECT_NEAR(ink.Bounds.height(), 36, 2);
    EXPECT_NEAR(ink.Bounds.center().x(), rect.center().x(), 1.5);
    EXPECT_NEAR(ink.Bounds.center().y(), rect.center().y(), 1.5);
    EXPECT_EQ(ink.Outside, 0);
  }
  // Small and large rectangles scale the glyph with them.
  EXPECT_NEAR(DrawOnPaper(U'\uE73B', QRect(0, 0, 16, 16), QSize(128, 128)).Bounds.width(), 12, 1);
  EXPECT_NEAR(DrawOnPaper(U'\uE73B', QRect(0, 0, 120, 120), QSize(128, 128)).Bounds.width(), 90, 2);
}

TEST(IconFont, LayeredGlyphsKeepTheirProportions) {
  // A checked radio button is the full circle with the dot on top, both in
  // the same rectangle: the dot must come out half the circle's size, inside
  // it, not stretched to the rectangle.
  const QRect rect(8, 8, 48, 48);
  const Ink circle = DrawOnPaper(U'\uE91F', rect);
  const Ink dot = DrawOnPaper(U'\uECCC', rect);
  EXPECT_NEAR(circle.Bounds.width(), 40, 2);
  EXPECT_NEAR(dot.Bounds.width(), 20, 2);
  EXPECT_TRUE(circle.Bounds.contains(dot.Bounds));
  EXPECT_NEAR(dot.Bounds.center().x(), circle.Bounds.center().x(), 1);
  EXPECT_NEAR(dot.Bounds.center().y(), circle.Bounds.center().y(), 1);
}

}  // namespace
