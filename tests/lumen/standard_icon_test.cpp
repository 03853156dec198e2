/*
 * Checks two icon widgets, one drawing a symbol on a coloured disc and one placing a glyph in a
 * rectangle. Pure geometry helpers are tested against tables of numbers, while painting is tested
 * by grabbing a widget into an image and looking at single pixels or at the bounds of a colour.
 * Expected colours come partly from literals and partly from the shared ThemeManager(), so a test
 * that changes the mode has to restore it for those that follow.
 */
#include "lumen/standard_icon.h"

#include <QAccessible>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

#include "lumen/theme_manager.h"

namespace {

using namespace lumen;
using Kind = FXStandardIconType;

// Forces the theme's mode for a test and puts Auto (light here) back after.
class ForcedMode {
 public:
  explicit ForcedMode(bool dark) { ThemeManager().SetDarkThemeMode(dark ? FXDarkSetting::ForceDark : FXDarkSetting::ForceLight); }
  // Light is forced before Auto is selected, so leaving a dark run does not rest on Auto alone.
  // Later tests read their colours from the same manager.
  ~ForcedMode() {
    ThemeManager().SetDarkThemeMode(FXDarkSetting::ForceLight);
    ThemeManager().SetDarkThemeMode(FXDarkSetting::Auto);
  }
};

// The pixels nearer to `color` than to `other` (an antialiased edge counts
// for the colour it mostly is).
QRect BoundsNearer(const QImage& image, const QColor& color, const QColor& other) {
  auto distance = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
  };
  // A default QRect is null, and uniting it with a pixel gives that pixel; if nothing matches, the
  // result stays null and isEmpty() is true.
  QRect bounds;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor seen = image.pixelColor(x, y);
      // The comparison is strict, so a pixel equally far from both colours is left out.
      if (distance(seen, color) < distance(seen, other)) bounds |= QRect(x, y, 1, 1);
    }
  }
  return bounds;
}

// grab() renders a widget that was never shown too, which most tests here rely on. RGB32 makes
// every pixel opaque, so it can equal an opaque theme colour exactly.
QImage Grab(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Exact matches only: blended edge pixels do not count, so the bounds can be a little smaller than
// the shape.
QRect BoundsOf(const QImage& image, const QColor& color) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == color) bounds |= QRect(x, y, 1, 1);
    }
  }
  return bounds;
}

TEST(StandardIcon, StarPoints) {
  struct {
    QSize Size;
    std::array<QPoint, 5> Points;  // P0 (top), P1 (left), P2, P3 (bottom), P4 (right)
  } const cases[] = {
      {{50, 50}, {{{25, 7}, {8, 19}, {14, 40}, {36, 40}, {42, 19}}}},
      {{60, 60}, {{{30, 8}, {9, 23}, {17, 48}, {43, 48}, {51, 23}}}},
      {{70, 70}, {{{35, 9}, {10, 27}, {20, 56}, {50, 56}, {60, 27}}}},   // odd s: s div 2 truncates
      {{100, 40}, {{{50, 5}, {15, 30}, {28, 72}, {72, 72}, {85, 30}}}},  // not square: s follows the width
  };
  // The points mirror about the middle: at width 50, 8 + 42 and 14 + 36 both give 50. In the 100 ×
  // 40 case the lower points lie at y 72, so the result is not clipped to the height.
  for (const auto& c : cases) EXPECT_EQ(FXStarPoints(c.Size), c.Points) << c.Size.width() << "x" << c.Size.height();
}

TEST(StandardIcon, SquareSizeFollowsTheSideThatChanged) {
  struct {
    QSize Previous, Requested, Expected;
  } const cases[] = {
      {{60, 60}, {80, 40}, {80, 80}},  // the width changed: it decides
      {{60, 60}, {40, 100}, {40, 40}},
      {{60, 60}, {60, 90}, {90, 90}},  // only the height changed
      {{60, 60}, {60, 20}, {20, 20}},
  };
  for (const auto& c : cases) EXPECT_EQ(FXSquareSize(c.Previous, c.Requested), c.Expected);

  FXStandardIcon icon;
  // Shown first, because Qt delivers a resize event at once only to a visible widget, and the
  // sizes are read right after each resize().
  icon.show();
  icon.resize(80, 40);
  EXPECT_EQ(icon.size(), QSize(80, 80));
  // The previous size is now 80 × 80, not the 80 × 40 asked for before, so only the height differs
  // and 30 decides.
  icon.resize(80, 30);
  EXPECT_EQ(icon.size(), QSize(30, 30));
  icon.SetProportional(false);
  icon.resize(80, 40);
  EXPECT_EQ(icon.size(), QSize(80, 40));
  icon.SetProportional(true);  // the height takes the width
  EXPECT_EQ(icon.size(), QSize(80, 80));
}

TEST(StandardIcon, SquareShapeAlsoForAHiddenIcon) {
  FXStandardIcon icon;
  icon.resize(80, 40);
  icon.show();  // the size reaches the control only now
  EXPECT_EQ(icon.size(), QSize(80, 80));
}

TEST(StandardIcon, DiscColourPerKindInLightAndDark) {
  struct {
    Kind Icon;
    uint32_t Disc;
  } const kinds[] = {
      {Kind::Checkmark, 0x6CCB5F}, {Kind::Error, 0xFF99A4},   {Kind::Question, 0xB0C5D6},
      {Kind::Information, 0xB0C5D6}, {Kind::Warning, 0xFCE100}, {Kind::Star, 0xFCE100},
  };
  for (const bool dark : {false, true}) {
    FXStandardIcon icon;
    // Declared after the icon and so destroyed before it: the theme is restored at the end of each
    // pass while the icon still exists.
    ForcedMode mode(dark);  // the icon hears the change
    const QColor background = ToQColor(dark ? FXHex(0x202020) : FXHex(0xF3F3F3));
    for (const auto& k : kinds) {
      icon.SetSelectedIcon(k.Icon);
      const QImage shot = Grab(icon);
      // (30, 54) lies in the disc but below the symbol; the star of a 60 × 60 icon, for example,
      // ends at y 48. The disc colour is expected to be the same in both modes.
      EXPECT_EQ(shot.pixelColor(30, 54), ToQColor(FXHex(k.Disc))) << int(k.Icon) << " dark " << dark;
      // About 40 pixels from the centre, while the disc's radius can be at most 30.
      EXPECT_EQ(shot.pixelColor(1, 1), background) << int(k.Icon) << " dark " << dark;  // outside the disc
    }
    // Star is still selected from the loop, so the accent has to replace its own 0xFCE100.
    icon.SetUseAccentColor(true);
    EXPECT_EQ(Grab(icon).pixelColor(30, 54), ToQColor(ThemeManager().SystemColor.Accent()));
    icon.SetSelectedIcon(Kind::None);  // the background alone
    const QImage none = Grab(icon);
    EXPECT_EQ(BoundsOf(none, background), none.rect()) << "dark " << dark;
  }
}

TEST(StandardIcon, SymbolsInTheForegroundColour) {
  const QColor foreground = ToQColor(ThemeManager().SystemColor.ForeGround());
  struct {
    Kind Icon;
    QPoint On;  // a point of the symbol in a 60 × 60 icon
  } const cases[] = {
      {Kind::Checkmark, {18, 36}},  // on the first stroke
      {Kind::Error, {30, 30}},      // where the strokes cross
      {Kind::Star, {30, 30}},       // the middle: filled by the non-zero rule only
  };
  // A five-pointed star drawn in one stroke winds twice round its middle, which an even-odd fill
  // would leave empty.
  for (const auto& c : cases) {
    FXStandardIcon icon;
    icon.SetSelectedIcon(c.Icon);
    EXPECT_EQ(Grab(icon).pixelColor(c.On), foreground) << int(c.Icon);
  }
  for (const Kind text : {Kind::Question, Kind::Information, Kind::Warning}) {
    FXStandardIcon icon;
    icon.SetSelectedIcon(text);
    const QRect drawn = BoundsOf(Grab(icon), foreground);
    // Stops here if nothing was drawn, since the centre of an empty rectangle says nothing. The
    // glyph's shape depends on the font, so only its horizontal position is checked, with some
    // tolerance.
    ASSERT_FALSE(drawn.isEmpty()) << int(text);
    EXPECT_NEAR(drawn.center().x(), 30, 4) << int(text);
  }
}

TEST(StandardIcon, SymbolSitsInTheContentArea) {
  FXStandardIcon icon;
  icon.resize(70, 70);
  icon.setContentsMargins(20, 0, 0, 20);  // a 50 × 50 content area at (20, 0)
  icon.SetSelectedIcon(Kind::Star);
  // The light background 0xF3F3F3 is 270 from the disc's 0xFCE100 but 649 from a text colour of
  // 0x1A1B1B, so pixels outside the disc are not taken for the star.
  const QRect drawn = BoundsNearer(Grab(icon), ToQColor(ThemeManager().SystemColor.ForeGround()),
                                   ToQColor(FXStandardIconDiscColor(Kind::Star)));
  // The star of a 50 × 50 area runs from (8, 7) to (42, 40) (edges, so the
  // last pixels are 41 and 39); its sharp tips cover their end pixels only
  // thinly.
  EXPECT_NEAR(drawn.left(), 20 + 8, 2);
  EXPECT_NEAR(drawn.right(), 20 + 41, 2);
  // The top margin is 0, so y is not shifted; the bottom margin only shortens the area.
  EXPECT_NEAR(drawn.top(), 7, 2);
  EXPECT_NEAR(drawn.bottom(), 39, 2);
}

TEST(StandardIcon, TellsItsMeaning) {
  FXStandardIcon icon;
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&icon);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Graphic);
  const std::pair<Kind, const char*> names[] = {{Kind::Checkmark, "Success"},  {Kind::Error, "Error"},
                                                {Kind::Question, "Question"},  {Kind::Information, "Information"},
                                                {Kind::Warning, "Warning"},    {Kind::Star, "Star"}};
  // The interface is fetched once and asked again after each change, so the name must follow the
  // current kind.
  for (const auto& [kind, name] : names) {
    icon.SetSelectedIcon(kind);
    EXPECT_EQ(accessible->text(QAccessible::Name), name);
  }
}

TEST(IconView, PlacesASquareIcon) {
  struct {
    QRect Area;
    double Scale;
    TLayout Horizontal, Vertical;
    QRect Expected;
  } const cases[] = {
      {{0, 0, 523, 60}, 1.0, TLayout::Center, TLayout::Center, {231, 0, 60, 60}},
      {{0, 0, 523, 60}, 1.0, TLayout::Beginning, TLayout::Center, {0, 0, 60, 60}},
      {{0, 0, 523, 60}, 1.0, TLayout::Ending, TLayout::Ending, {463, 0, 60, 60}},
      {{0, 0, 100, 60}, 0.5, TLayout::Center, TLayout::Center, {35, 15, 30, 30}},
      {{0, 0, 100, 60}, 0.5, TLayout::Ending, TLayout::Ending, {70, 30, 30, 30}},
      {{0, 0, 61, 200}, 1.0, TLayout::Center, TLayout::Center, {0, 69, 61, 61}},
      // 91.5 rounds to 92; centring -31 toward zero gives -15, not -16.
      {{0, 0, 100, 61}, 1.5, TLayout::Center, TLayout::Center, {4, -15, 92, 92}},
  };
  for (const auto& c : cases) {
    // The side is the shorter edge times the scale, and the slack is shared out by the layout. For
    // 523 × 60 the side is 60 and the slack 463: centred gives 231, Ending gives 463.
    EXPECT_EQ(FXIconViewRect(c.Area, c.Scale, c.Horizontal, c.Vertical), c.Expected)
        << c.Area.width() << "x" << c.Area.height() << " scale " << c.Scale;
  }
}

TEST(IconView, DrawsItsGlyphInsideTheIconRect) {
  FXIconView view;
  view.resize(523, 60);
  view.SetImage(FXIconSelect::Segoe(U'\uE73E'));
  ASSERT_EQ(view.IconRect(), QRect(231, 0, 60, 60));
  const QImage shot = Grab(view);
  const QColor background = ToQColor(ThemeManager().SystemColor.BackGround());
  QRect drawn;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (shot.pixelColor(x, y) != background) drawn |= QRect(x, y, 1, 1);
    }
  }
  ASSERT_FALSE(drawn.isEmpty());
  // Any pixel that differs from the background counts, so even a faint edge outside the rectangle
  // fails.
  EXPECT_TRUE(view.IconRect().contains(drawn)) << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x"
                                                << drawn.height();
  EXPECT_NEAR(drawn.center().x(), 261, 3);
  EXPECT_FALSE(BoundsOf(shot, ToQColor(ThemeManager().SystemColor.ForeGround())).isEmpty());

  view.SetUseAccentAsForeground(true);
  EXPECT_FALSE(BoundsOf(Grab(view), ToQColor(ThemeManager().SystemColor.Accent())).isEmpty());
  // The accent is switched off first, so the grey is checked for a disabled view with ordinary
  // colours.
  view.SetUseAccentAsForeground(false);
  view.setEnabled(false);
  EXPECT_FALSE(BoundsOf(Grab(view), QColor(0x80, 0x80, 0x80)).isEmpty());

  view.setEnabled(true);
  view.SetLayoutHorizontal(TLayout::Ending);
  EXPECT_EQ(view.IconRect(), QRect(463, 0, 60, 60));
  view.resize(100, 60);
  // 100 - 60 leaves 40. The view is never shown, so Qt holds its resize event back and IconRect()
  // must be right without it.
  EXPECT_EQ(view.IconRect(), QRect(40, 0, 60, 60));
}

TEST(IconView, TellsWhatItsGlyphShows) {
  FXIconView view;
  view.SetImage(FXIconSelect::Segoe(U'\uE711'));
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Graphic);
  EXPECT_EQ(accessible->text(QAccessible::Name), "cancel");
  // A name set by the program takes precedence over the one derived from the glyph.
  view.setAccessibleName("Uninstalling");
  EXPECT_EQ(accessible->text(QAccessible::Name), "Uninstalling");
}

}  // namespace
