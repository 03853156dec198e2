#include "lumen/text_lines.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "lumen/clock.h"
#include "lumen/icon_font.h"
#include "lumen/text_layout.h"
#include "lumen/theme_manager.h"

namespace {

using namespace lumen;

// Ten pixels a character: line breaking without a font.
int TenPerChar(const QString& text) { return static_cast<int>(text.size()) * 10; }

TEST(TextLayout, BreaksLines) {
  struct TCase {
    const char* Text;
    int Width;
    QStringList Expected;
  } cases[] = {
      {"one two three", 80, {"one two ", "three"}},  // "one two " is exactly 80: still fits
      {"one two three", 79, {"one ", "two ", "three"}},
      {"a\rb", 1000, {"a", "b"}},
      {"a\nb", 1000, {"a", "b"}},
      {"a\r\nb", 1000, {"a", "b"}},  // one break, not two
      {"a\n\rb", 1000, {"a", "", "b"}},  // LF then CR: two breaks
      {"a\r\rb", 1000, {"a", "", "b"}},
      {"a\n\n\nb", 1000, {"a", "", "", "b"}},
      {"a b\r\nc d", 1000, {"a b", "c d"}},  // a break inside a word
      {"a\r", 1000, {"a", ""}},
      {"\ra", 1000, {"", "a"}},
      {"", 100, {""}},
      {"abcdefghij xy", 50, {"abcdefghij ", "xy"}},  // too wide for any line: no empty line above it
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FXBreakTextLines(QString::fromUtf8(c.Text), c.Width, TenPerChar), c.Expected)
        << QString::fromUtf8(c.Text).toHtmlEscaped().replace('\r', "\\r").replace('\n', "\\n").toStdString() << " / "
        << c.Width;
  }
}

TEST(TextLayout, PlacesAPieceInItsSpace) {
  struct TCase {
    TLayout Layout;
    int Space, Size, Expected;
  } cases[] = {
      {TLayout::Beginning, 30, 10, 0},
      {TLayout::Center, 30, 10, 10},
      {TLayout::Center, 15, 4, 6},   // 5.5: halves go to the even neighbour
      {TLayout::Center, 13, 4, 4},   // 4.5
      {TLayout::Center, 10, 30, -10},  // taller than its space: overhangs both ends
      {TLayout::Ending, 30, 10, 20},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FXLayoutOffset(c.Layout, c.Space, c.Size), c.Expected) << c.Space << " " << c.Size;
  }
}

TEST(TextLayout, AutoSizeKeepsTheAnchor) {
  const QRect bounds(100, 50, 80, 20);
  struct TCase {
    QSize Content;
    FXAlign Align;
    TLayout Horizontal, Vertical;
    QRect Expected;
  } cases[] = {
      {{120, 20}, FXAlign::None, TLayout::Beginning, TLayout::Beginning, {100, 50, 120, 20}},
      {{120, 20}, FXAlign::None, TLayout::Center, TLayout::Beginning, {80, 50, 120, 20}},  // centre stays
      {{120, 20}, FXAlign::None, TLayout::Ending, TLayout::Beginning, {60, 50, 120, 20}},  // right edge stays
      {{40, 20}, FXAlign::None, TLayout::Center, TLayout::Center, {120, 50, 40, 20}},      // shrinking
      {{40, 20}, FXAlign::None, TLayout::Ending, TLayout::Center, {140, 50, 40, 20}},
      {{77, 20}, FXAlign::None, TLayout::Center, TLayout::Center, {101, 50, 77, 20}},  // half of -3 is -1
      {{80, 40}, FXAlign::None, TLayout::Beginning, TLayout::Center, {100, 40, 80, 40}},
      {{80, 40}, FXAlign::None, TLayout::Beginning, TLayout::Ending, {100, 30, 80, 40}},
      {{120, 40}, FXAlign::Top, TLayout::Center, TLayout::Beginning, {100, 50, 80, 40}},  // docked: width kept
      {{120, 40}, FXAlign::Bottom, TLayout::Center, TLayout::Beginning, {100, 50, 80, 40}},
      {{120, 40}, FXAlign::Left, TLayout::Beginning, TLayout::Center, {100, 50, 120, 20}},  // height kept
      {{120, 40}, FXAlign::Right, TLayout::Ending, TLayout::Center, {60, 50, 120, 20}},
      {{120, 40}, FXAlign::Client, TLayout::Center, TLayout::Center, bounds},
  };
  for (const TCase& c : cases) {
    FXAutoSizeRequest request;
    request.Bounds = bounds;
    request.Content = c.Content;
    request.Align = c.Align;
    request.Horizontal = c.Horizontal;
    request.Vertical = c.Vertical;
    EXPECT_EQ(FXAutoSizeBounds(request), c.Expected)
        << c.Content.width() << "x" << c.Content.height() << " align " << static_cast<int>(c.Align);
  }
  FXAutoSizeRequest framed;
  framed.Bounds = bounds;
  framed.Content = QSize(30, 10);
  framed.Frame = QSize(4, 6);
  EXPECT_EQ(FXAutoSizeBounds(framed).size(), QSize(34, 16));
}

TEST(TextLayout, ValueFormat) {
  struct TCase {
    const char* Format;
    bool Flip;
    const char* Expected;
  } cases[] = {
      {"%S: %S", false, "Bitrate: 320"},
      {"%S %S", true, "320 Bitrate"},
      {"%s = %s", false, "Bitrate = 320"},
      {"%1:s / %0:s", false, "320 / Bitrate"},
      {"%1:s %s", false, "320 %s"},  // after an index the next argument follows it
      {"100%% %s", false, "100% Bitrate"},
      {"[%-9s][%5s]", false, "[Bitrate  ][  320]"},
      {"%.3s", false, "Bit"},
      {"%s %s %s", false, "Bitrate 320 %s"},  // no third argument: left as written
      {"%d%", false, "%d%"},
      {"", false, ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FXFormatValue(QString::fromUtf8(c.Format), "Bitrate", "320", c.Flip).toStdString(), c.Expected)
        << c.Format;
  }
}

TEST(TextLayout, AnimatedItemText) {
  const QStringList items{"", ".", ".."};
  EXPECT_EQ(FXAnimatedItemText(items, 1, true, "Loading"), "Loading.");
  EXPECT_EQ(FXAnimatedItemText(items, 1, false, "Loading"), ".");
  EXPECT_EQ(FXAnimatedItemText(items, 3, true, "Loading"), "No items");
  EXPECT_EQ(FXAnimatedItemText(items, -1, false, ""), "No items");
  EXPECT_EQ(FXAnimatedItemText({}, 0, true, "Loading"), "No items");
}

TEST(TextLayout, ScrollLayout) {
  FXScrollTextLayoutRequest request;
  request.DrawRect = QRect(0, 0, 200, 30);
  request.TextHeight = 16;
  request.TextWidth = 100;
  request.ImageScale = 1.5;
  request.TextSpacing = 6;

  // Without an icon the text starts at the left and fits: no scrolling.
  FXScrollTextLayout layout = FXLayoutScrollText(request);
  EXPECT_EQ(layout.ImageRect, QRect(0, 0, 0, 30));
  EXPECT_EQ(layout.TextRect, QRect(0, 0, 100, 30));
  EXPECT_FALSE(layout.Scrolls);
  EXPECT_EQ(layout.AnimateSpace, 150);  // 75 % of the right edge
  EXPECT_EQ(layout.AnimateMax, 250);

  // An icon of 1.5 text heights with spacing on both sides; centred slack.
  request.ShowImage = true;
  request.Horizontal = TLayout::Center;
  layout = FXLayoutScrollText(request);
  EXPECT_EQ(layout.ImageSize, 24);
  // icon area 24 + 12 wide, text after it and one more spacing: 142; slack 58
  EXPECT_EQ(layout.ImageRect, QRect(29, 0, 36, 30));
  EXPECT_EQ(layout.TextRect, QRect(71, 0, 100, 30));

  request.Horizontal = TLayout::Ending;
  request.Vertical = TLayout::Beginning;
  layout = FXLayoutScrollText(request);
  EXPECT_EQ(layout.ImageRect, QRect(58, 0, 36, 36));  // a square at the top
  EXPECT_EQ(layout.TextRect, QRect(100, 0, 100, 30));
  EXPECT_FALSE(layout.Scrolls);  // it had room to spare before it moved
  request.Vertical = TLayout::Ending;
  request.DrawRect = QRect(0, 0, 200, 50);
  EXPECT_EQ(FXLayoutScrollText(request).ImageRect, QRect(58, 14, 36, 36));  // a square at the bottom

  // Exactly fitting counts as overflowing; one pixel to spare does not.
  request.ShowImage = false;
  request.DrawRect = QRect(0, 0, 100, 30);
  EXPECT_TRUE(FXLayoutScrollText(request).Scrolls);
  request.DrawRect = QRect(0, 0, 101, 30);
  EXPECT_FALSE(FXLayoutScrollText(request).Scrolls);
}

TEST(TextLayout, ScrollMotionOverTime) {
  FXScrollMotion motion;
  motion.AnimateWidth = 145;
  motion.AnimateSpace = 75;
  motion.AnimateMax = 220;
  motion.FadeSize = 30;
  motion.AnimationDelay = 150;
  motion.AnimationSpeed = 1;
  struct TCase {
    int Ticks;
    FXScrollPosition Expected;  // Offset, OffsetEnd, AnimateValue, FadeLeft
  } cases[] = {
      {0, {0, 0, -150, false}},
      {151, {0, 0, 1, false}},       // resting: 150 ticks and the one that reaches 0
      {152, {-1, 219, 2, true}},     // first pixel; the follower is far right
      {340, {-189, 31, 190, true}},  // follower 31 pixels from the start
      {341, {-190, 30, 191, false}}, // within the fade size: the left fade stops
      {370, {-219, 1, 220, false}},
      {371, {0, 0, -149, false}},    // the follower reached the start: at rest again
      // Later cycles start from the tick that ended the last one.
      {371 + 151, {-1, 219, 2, true}},
      {371 + 370, {0, 0, -149, false}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FXScrollAfter(FXScrollRest(150), motion, c.Ticks), c.Expected) << c.Ticks << " ticks";
  }

  // Two pixels a tick: the cycle ends on the first tick at or past the end.
  motion.AnimationSpeed = 2;
  motion.AnimationDelay = 3;
  FXScrollPosition position = FXScrollRest(3);
  int ticks = 0;
  do {
    FXScrollTick(position, motion);
    ++ticks;
  } while (position.AnimateValue > 0 || ticks < 3);
  // -3, -1 (resting), then 1, 3, ..., 219 moving; 221 >= 220: rest
  EXPECT_EQ(ticks, 3 + 110);
  EXPECT_EQ(position.AnimateValue, -1);
  EXPECT_EQ(position.Offset, 0);
}

TEST(TextLayout, FadeOpacities) {
  EXPECT_EQ(FXFadeOpacity(1, 30), 247);  // the outermost column: nearly all background
  EXPECT_EQ(FXFadeOpacity(15, 30), 128);
  EXPECT_EQ(FXFadeOpacity(30, 30), 0);  // FadeSize in: the full text
  EXPECT_EQ(FXFadeOpacity(1, 1), 0);
  EXPECT_EQ(FXFadeOpacity(1, 0), 0);
}

// A window for the controls, shown on the offscreen platform.
class Host {
 public:
  Host() {
    FWindow.resize(600, 400);
    FWindow.show();
  }
  QWidget* Window() { return &FWindow; }

 private:
  QWidget FWindow;
};

QFont TestFont() {
  QFont font;
  font.setPixelSize(16);
  return font;
}

TEST(TextBox, AutoSizeKeepsItsAnchor) {
  Host host;
  struct TCase {
    TLayout Horizontal;
    const char* Keeps;
  } cases[] = {{TLayout::Beginning, "left"}, {TLayout::Center, "centre"}, {TLayout::Ending, "right"}};
  for (const TCase& c : cases) {
    FXTextBox box(host.Window());
    box.setFont(TestFont());
    box.SetLayoutHorizontal(c.Horizontal);
    box.SetText("Short");
    box.move(200, 100);
    const QFontMetrics metrics(box.font());
    EXPECT_EQ(box.size(), QSize(metrics.size(Qt::TextSingleLine, "Short").width(), metrics.height()));

    for (const char* text : {"A much longer caption than before", "Mid"}) {
      const QRect before = box.geometry();
      box.SetText(text);
      const QRect after = box.geometry();
      ASSERT_EQ(after.width(), metrics.size(Qt::TextSingleLine, text).width()) << text;
      const int change = after.width() - before.width();
      switch (c.Horizontal) {
        case TLayout::Beginning: EXPECT_EQ(after.left(), before.left()) << c.Keeps; break;
        case TLayout::Center: EXPECT_EQ(after.left(), before.left() - change / 2) << c.Keeps; break;
        case TLayout::Ending: EXPECT_EQ(after.x() + after.width(), before.x() + before.width()) << c.Keeps; break;
      }
    }
  }
}

TEST(TextBox, WrappedAutoSizedLabelKeepsItsWidth) {
  Host host;
  FXTextBox box(host.Window());
  box.setFont(TestFont());
  box.SetAlign(FXAlign::Top);
  box.resize(120, 30);
  box.SetWordWrap(true);
  box.SetText("One\r\nTwo\nThree\rFour");
  const int lineHeight = QFontMetrics(box.font()).height();
  EXPECT_EQ(box.Lines(), (QStringList{"One", "Two", "Three", "Four"}));
  EXPECT_EQ(box.size(), QSize(120, 4 * lineHeight));

  // Sizing again changes nothing, inner margin or not.
  box.SetInnerMargin(5);
  const QSize sized = box.size();
  EXPECT_EQ(sized, QSize(120, 4 * lineHeight + 10));
  EXPECT_EQ(box.sizeHint(), sized);
  box.UpdateAutoSize();
  EXPECT_EQ(box.size(), sized);
  EXPECT_EQ(box.Lines().size(), 4);

  // Without auto size the box keeps the size it is given.
  box.SetAutoSize(false);
  box.resize(300, 200);
  box.SetText("x");
  EXPECT_EQ(box.size(), QSize(300, 200));
}

TEST(TextBox, ValueLine) {
  Host host;
  FXValueTextBox line(host.Window());
  EXPECT_EQ(line.Text(), "Value: none");
  line.SetValueFormat("%S %S");
  line.SetFlipOrder(true);
  EXPECT_EQ(line.Text(), "none Value");
  line.SetValueName("Bitrate");
  line.SetValue("320 kbit/s");
  EXPECT_EQ(line.Text(), "320 kbit/s Bitrate");

  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&line);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::StaticText);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Bitrate");
  EXPECT_EQ(accessible->text(QAccessible::Value), "320 kbit/s");
}

TEST(TextBox, AccessibleNameIsTheShownText) {
  Host host;
  FXTextBox box(host.Window());
  box.SetText("Save && &Close");
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&box);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::StaticText);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Save && &Close");
  box.SetShowAccelChar(true);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Save & Close");

  FXScrollText marquee(host.Window());
  marquee.SetText("A title far too long to be shown in one piece");
  accessible = QAccessible::queryAccessibleInterface(&marquee);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), "A title far too long to be shown in one piece");
}

TEST(TextBox, TextColourFollowsDarkMode) {
  Host host;
  FXTextBox box(host.Window());
  QFont font = TestFont();
  font.setPixelSize(48);
  font.setBold(true);
  box.setFont(font);
  box.SetText("HIH");
  auto colours = [&] {
    const QImage image = box.grab().toImage();
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y) & 0xFFFFFF);
    return seen;
  };
  struct TCase {
    FXDarkSetting Mode;
    QRgb Background, Text;
  } cases[] = {{FXDarkSetting::ForceLight, 0xF3F3F3, 0x1A1B1B}, {FXDarkSetting::ForceDark, 0x202020, 0xFFFFFF}};
  for (const TCase& c : cases) {
    ThemeManager().SetDarkThemeMode(c.Mode);
    const std::set<QRgb> seen = colours();
    EXPECT_TRUE(seen.count(c.Background)) << std::hex << c.Background;
    EXPECT_TRUE(seen.count(c.Text)) << std::hex << c.Text;  // the cores of the strokes
  }
  // The accent instead of the foreground.
  box.SetUseAccentAsForeground(true);
  EXPECT_TRUE(colours().count(ToQColor(box.DrawColors().Accent()).rgb() & 0xFFFFFF));
  ThemeManager().SetDarkThemeMode(FXDarkSetting::Auto);
  ThemeManager().UpdateThemeInformation();
}

TEST(AnimatedTextBox, StepsThroughItsItems) {
  FXManualClock clock;
  Host host;
  FXAnimatedTextBox line(host.Window(), &clock);
  line.show();
  EXPECT_EQ(line.Text(), "No items");
  clock.Advance(3000);
  EXPECT_EQ(line.Text(), "No items");

  line.SetAdderMode(true);
  line.SetAdderText("Loading");
  line.SetItems({"", ".", "..", "..."});
  EXPECT_EQ(line.Text(), "Loading");  // at once
  // The timer keeps its phase: the next step is 1 s after the last tick.
  const char* const expected[] = {"Loading", "Loading.", "Loading..", "Loading...", "Loading", "Loading."};
  QString previous = line.Text();
  for (const char* text : expected) {
    clock.Advance(999);
    EXPECT_EQ(line.Text(), previous);
    clock.Advance(1);
    EXPECT_EQ(line.Text(), text);
    previous = line.Text();
  }
  // Now at item 2 next; a hidden line does not move, and goes on from there.
  line.hide();
  clock.Advance(5000);
  EXPECT_EQ(line.Text(), "Loading.");
  line.show();
  clock.Advance(1000);
  EXPECT_EQ(line.Text(), "Loading..");

  // A new list shows its first item at once and steps on from there.
  line.SetAdderMode(false);
  line.SetItems({"alpha", "beta", "gamma"});
  EXPECT_EQ(line.Text(), "alpha");
  clock.Advance(1000);
  EXPECT_EQ(line.Text(), "alpha");
  clock.Advance(1000);
  EXPECT_EQ(line.Text(), "beta");
  // Deleting the item the line was about to show starts again from the first.
  line.Items().Delete(2);
  EXPECT_EQ(line.Position(), 0);
  EXPECT_EQ(line.Text(), "alpha");
  line.Items().Add("delta");
  EXPECT_EQ(line.Text(), "alpha");
  clock.Advance(1000);
  clock.Advance(1000);
  EXPECT_EQ(line.Text(), "beta");
  line.Items().Clear();
  EXPECT_EQ(line.Text(), "No items");

  // Delay and Animating drive the timer.
  line.SetItems({"a", "b"});
  line.SetDelay(250);
  clock.Advance(250);
  clock.Advance(250);
  EXPECT_EQ(line.Text(), "b");
  line.SetAnimating(false);
  clock.Advance(5000);
  EXPECT_EQ(line.Text(), "b");
  EXPECT_EQ(clock.ActiveTimers(), 0);
}

// The marquee moves on its own timer's ticks.
void Ticks(FXManualClock& clock, int ticks) { clock.Advance(static_cast<int64_t>(ticks) * FXScrollText::kTickMs); }

TEST(ScrollText, TextThatFitsStaysPut) {
  FXManualClock clock;
  Host host;
  FXScrollText line(host.Window(), &clock);
  line.setFont(TestFont());
  line.resize(400, 30);
  line.SetText("Short");
  EXPECT_FALSE(line.Scrolling());
  EXPECT_FALSE(line.FadeRight());
  clock.Advance(1000);
  EXPECT_EQ(line.Position().Offset, 0);
  EXPECT_FALSE(line.Position().FadeLeft);

  line.SetLayoutHorizontal(TLayout::Center);
  const int width = QFontMetrics(line.font()).horizontalAdvance("Short");
  EXPECT_EQ(line.TextRect().x(), (400 - width) / 2);
  EXPECT_EQ(line.TextRect().width(), width);
}

TEST(ScrollText, OverflowingTextRestsThenScrolls) {
  FXManualClock clock;
  Host host;
  FXScrollText line(host.Window(), &clock);
  line.setFont(TestFont());
  const QString text = "A title that will never fit into this line";
  line.SetText(text);
  const int width = QFontMetrics(line.font()).horizontalAdvance(text);
  line.resize(width - 20, 30);  // 20 pixels too long
  line.show();

  ASSERT_TRUE(line.Scrolling());
  EXPECT_TRUE(line.FadeRight());
  EXPECT_EQ(line.AnimateWidth(), width);
  EXPECT_EQ(line.AnimateSpace(), (width - 20) * 75 / 100);
  EXPECT_EQ(line.AnimateMax(), line.AnimateWidth() + line.AnimateSpace());

  Ticks(clock, 151);  // the rest is 150 ticks
  EXPECT_EQ(line.Position().Offset, 0);
  Ticks(clock, 1);
  EXPECT_EQ(line.Position().Offset, -1);
  EXPECT_TRUE(line.Position().FadeLeft);
  Ticks(clock, 9);
  EXPECT_EQ(line.Position().Offset, -10);
  EXPECT_EQ(line.Position().OffsetEnd, line.AnimateMax() - 10);

  // A new text in mid-scroll puts the line back at rest at once.
  line.SetText(text + "!");
  EXPECT_EQ(line.Position(), FXScrollRest(150));

  // A whole cycle later it is at rest again.
  Ticks(clock, 151 + line.AnimateMax() - 1);
  EXPECT_EQ(line.Position().Offset, -(line.AnimateMax() - 1));
  Ticks(clock, 1);
  EXPECT_EQ(line.Position().Offset, 0);
  EXPECT_EQ(line.Position().AnimateValue, -149);

  // A shorter rest, set while resting, applies to this rest already.
  line.SetAnimationDelay(20);
  EXPECT_EQ(line.Position().AnimateValue, -20);
  Ticks(clock, 21);
  EXPECT_EQ(line.Position().Offset, 0);
  Ticks(clock, 1);
  EXPECT_EQ(line.Position().Offset, -1);
  // Set while moving, it waits for the next rest.
  line.SetAnimationDelay(150);
  EXPECT_EQ(line.Position().Offset, -1);
  EXPECT_GT(line.Position().AnimateValue, 0);

  // Growing the line until the text fits stops it.
  line.resize(width + 40, 30);
  EXPECT_FALSE(line.Scrolling());
  EXPECT_EQ(clock.ActiveTimers(), 0);
}

TEST(ScrollText, EdgesFade) {
  FXManualClock clock;
  Host host;
  FXScrollText line(host.Window(), &clock);
  QFont font = TestFont();
  font.setPixelSize(28);
  font.setBold(true);
  line.setFont(font);
  line.SetText("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM");
  line.resize(200, 40);
  line.show();
  ASSERT_TRUE(line.Scrolling());
  const QRgb background = ToQColor(line.Background()).rgb();
  // How far from the background the columns first..last get at most.
  auto band = [&](const QImage& image, int first, int last) {
    int far = 0;
    for (int x = first; x <= last; ++x)
      for (int y = 0; y < image.height(); ++y) far = std::max(far, std::abs(qGray(image.pixel(x, y)) - qGray(background)));
    return far;
  };
  Ticks(clock, 160);  // scrolling by 9 pixels
  ASSERT_EQ(line.Position().Offset, -9);
  const QImage image = line.grab().toImage();
  // Right edge: the outermost column is almost background, FadeSize in is text.
  EXPECT_LT(band(image, 199, 199), 10);
  EXPECT_GT(band(image, 160, 169), 100);
  // The left edge fades over the pixels moved so far: column 0 is nearly
  // background, the text beyond them untouched.
  EXPECT_LT(band(image, 0, 0), 30);
  EXPECT_GT(band(image, 10, 20), 100);
}

}  // namespace

namespace {

using namespace lumen;

TEST(ScrollText, IconStandsBeforeTheText) {
  FXManualClock clock;
  QWidget window;
  window.resize(600, 100);
  window.show();
  FXScrollText line(&window, &clock);
  QFont font;
  font.setPixelSize(16);
  line.setFont(font);
  line.resize(400, 40);
  line.SetText("Short");
  line.SetImageScale(1.5);
  line.SetImage(FXIconSelect::Segoe(U'\uE73E'));
  line.show();

  const int size = static_cast<int>(std::nearbyint(QFontMetrics(font).height() * 1.5));
  EXPECT_EQ(line.ImageRect(), QRect(0, 0, size + 12, 40));
  EXPECT_EQ(line.TextRect().x(), size + 18);
  EXPECT_FALSE(line.Scrolling());

  // The glyph is the icon table's, centred in the icon's rectangle in the
  // text colour: the same pixels as the table draws there.
  ASSERT_TRUE(FXHasGlyph(U'\uE73E'));
  const QImage image = line.grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage expected(image.size(), QImage::Format_RGB32);
  expected.fill(ToQColor(line.Background()));
  {
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF icon(6, (40 - size) / 2.0, size, size);
    ASSERT_TRUE(FXDrawGlyph(painter, icon, U'\uE73E', ToQColor(line.DrawColors().ForeGround())));
  }
  int drawn = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < size + 12; ++x) {
      ASSERT_EQ(image.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
      drawn += expected.pixel(x, y) != ToQColor(line.Background()).rgb() ? 1 : 0;
    }
  }
  EXPECT_GT(drawn, size);

  // No icon: the text moves to the left edge.
  line.SetImage(FXIconSelect());
  EXPECT_EQ(line.TextRect().x(), 0);
}

}  // namespace
