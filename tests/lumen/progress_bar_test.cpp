/*
 * Steps an FXProgress through time by hand and checks the geometry it reports, the pixels it
 * paints and what it tells accessibility clients. Every test passes its own FXManualClock to the
 * bar, so motion happens when the test calls Advance, and ActiveTimers shows whether it has really
 * ended. Most widths are read from a 201 px bar, whose 200 px of travel make one percent two
 * pixels. The colour tests also change the theme manager's mode, which outlives a test unless
 * ForcedMode puts it back.
 */
#include "lumen/progress_bar.h"

#include <QAccessible>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "lumen/clock.h"
#include "lumen/theme_manager.h"

namespace {

using namespace lumen;

std::string HexPixel(QRgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", qRed(c), qGreen(c), qBlue(c));
  return text;
}

std::string Hex(FXColor c) { return HexPixel(qRgb(FXRed(c), FXGreen(c), FXBlue(c))); }

// Forces the theme's mode for a test and puts Auto back after.
class ForcedMode {
 public:
  explicit ForcedMode(bool dark) {
    ThemeManager().SetDarkThemeMode(dark ? FXDarkSetting::ForceDark : FXDarkSetting::ForceLight);
  }
  // Sets Auto whatever the mode was before, so an inner ForcedMode would also end the mode of an
  // outer one.
  ~ForcedMode() { ThemeManager().SetDarkThemeMode(FXDarkSetting::Auto); }
};

TEST(ProgressBar, ValueGlidesInTwentyFiveSteps) {
  // Declared before the bar and so destroyed after it: the bar's timers run on this clock.
  FXManualClock clock;
  FXProgress bar(nullptr, clock);
  bar.resize(201, 20);
  bar.SetValue(50);
  // The bar starts where the old value was and gains 2 % (4 px) a step.
  EXPECT_TRUE(bar.Gliding());
  // Each width is read before the clock moves, so step 0 sees 0 px and step 24 sees 96 px; the
  // 25th advance lands on the 100 checked after the loop.
  for (int step = 0; step < 25; ++step) {
    EXPECT_EQ(bar.FilledRect().width(), 4 * step) << "step " << step;
    clock.Advance(10);
  }
  EXPECT_EQ(bar.FilledRect().width(), 100);
  EXPECT_FALSE(bar.Gliding());
  EXPECT_EQ(bar.ValueAdd(), 0.0f);
  EXPECT_EQ(clock.ActiveTimers(), 0);

  // Down again: from 100 px back towards 20 % (40 px).
  bar.SetValue(20);
  EXPECT_EQ(bar.FilledRect().width(), 100);
  clock.Advance(120);
  EXPECT_LT(bar.FilledRect().width(), 100);
  EXPECT_GT(bar.FilledRect().width(), 40);
  clock.Advance(130);
  EXPECT_EQ(bar.FilledRect().width(), 40);
  EXPECT_FALSE(bar.Gliding());
}

TEST(ProgressBar, WithoutAnimationsTheBarJumps) {
  FXManualClock clock;
  FXProgress bar(nullptr, clock);
  bar.resize(201, 20);
  bar.SetAnimations(false);
  bar.SetValue(75);
  EXPECT_EQ(bar.FilledRect().width(), 150);
  EXPECT_FALSE(bar.Gliding());
  EXPECT_EQ(clock.ActiveTimers(), 0);
}

TEST(ProgressBar, ValuesOutsideTheRangeAreIgnored) {
  FXManualClock clock;
  FXProgress bar(nullptr, clock);
  bar.resize(201, 20);
  bar.SetAnimations(false);
  bar.SetValue(40);
  // NaN is in the list because it compares false with both ends of the range, so a plain test for
  // too small or too large would let it in.
  for (float bad : {150.0f, -1.0f, 100.5f, std::numeric_limits<float>::quiet_NaN()}) {
    bar.SetValue(bad);
    EXPECT_EQ(bar.Value(), 40.0f) << bad;
    EXPECT_EQ(bar.FilledRect().width(), 80) << bad;
  }
  // The same value starts no glide.
  bar.SetAnimations(true);
  bar.SetValue(40);
  EXPECT_FALSE(bar.Gliding());
  // The ends of the range are values like any other.
  bar.SetAnimations(false);
  bar.SetValue(100);
  EXPECT_EQ(bar.FilledRect().width(), 200);
  bar.SetValue(0);
  EXPECT_EQ(bar.FilledRect().width(), 0);
}

TEST(ProgressBar, ANewValueDuringAGlideTurnsTheSameGlide) {
  FXManualClock clock;
  FXProgress bar(nullptr, clock);
  bar.resize(201, 20);
  bar.SetValue(20);
  clock.Advance(100);
  const int before = bar.FilledRect().width();
  EXPECT_GT(before, 0);
  EXPECT_LT(before, 40);
  bar.SetValue(80);
  // No jump: the glide goes on from where the bar stands.
  EXPECT_EQ(bar.FilledRect().width(), before);
  // One timer, not two: the new value takes over the running glide, which then gets 25 full steps
  // to reach 80 % (160 px).
  EXPECT_EQ(clock.ActiveTimers(), 1);
  int last = before;
  for (int step = 0; step < 25; ++step) {
    clock.Advance(10);
    EXPECT_GE(bar.FilledRect().width(), last);
    last = bar.FilledRect().width();
  }
  EXPECT_EQ(bar.FilledRect().width(), 160);
  EXPECT_FALSE(bar.Gliding());
}

TEST(ProgressBar, IndeterminateSegmentRunsInTwoPasses) {
  FXManualClock clock;
  FXProgress bar(nullptr, clock);
  bar.resize(300, 20);
  // This switch governs the glide of a value: the segment runs below although animations are off.
  bar.SetAnimations(false);
  bar.SetValue(60);
  bar.SetProgressKind(FXProgressKind::Intermediate);
  EXPECT_TRUE(bar.Running());
  EXPECT_EQ(bar.Offset(), 0);

  // First pass: a third of the track, a thirtieth a step.
  for (int step = 1; step < 30; ++step) {
    clock.Advance(10);
    EXPECT_EQ(bar.Offset(), 10 * step);
    EXPECT_EQ(bar.InterSize(), 100);
    EXPECT_EQ(bar.FilledRect().left(), 10 * step);
    EXPECT_EQ(bar.FilledRect().width(), 100);
  }
  // The segment leaves the track: the long pass enters from before its start.
  clock.Advance(10);
  // The 30th step of 10 px brings the offset to 300, the width of the track, and that turns the
  // pass.
  EXPECT_EQ(bar.LengthState(), 1);
  EXPECT_EQ(bar.InterSize(), 137);  // ceil(300 / 2.2)
  EXPECT_EQ(bar.Offset(), -137);
  clock.Advance(10);
  EXPECT_EQ(bar.Offset(), -137 + 15);
  // ... and after it the short pass again.
  clock.Advance(10 * 29);
  // A long step is 300 / 20 = 15 px. After 29 of them the offset is -137 + 435 = 298, still on the
  // track; the 30th makes 313 and the short pass begins, this time from -100 and not from 0.
  EXPECT_EQ(bar.LengthState(), 0);
  EXPECT_EQ(bar.Offset(), -100);
  EXPECT_EQ(bar.InterSize(), 100);

  // Back to a value: the segment stops and the value shows again.
  bar.SetProgressKind(FXProgressKind::Normal);
  EXPECT_FALSE(bar.Running());
  EXPECT_EQ(clock.ActiveTimers(), 0);
  const int offset = bar.Offset();
  clock.Advance(100);
  EXPECT_EQ(bar.Offset(), offset);
  EXPECT_EQ(bar.FilledRect().left(), 0);
  EXPECT_EQ(bar.FilledRect().width(), 179);  // round(0.6 * 299)
}

TEST(ProgressBar, ShortTrackSegmentStandsStillAndResetStopsIt) {
  FXManualClock clock;
  FXProgress bar(nullptr, clock);
  // A thirtieth of 25 px is less than one pixel, so ten steps leave the offset at 0.
  bar.resize(25, 20);
  bar.SetProgressKind(FXProgressKind::Intermediate);
  clock.Advance(100);
  EXPECT_EQ(bar.Offset(), 0);
  EXPECT_EQ(bar.InterSize(), 9);  // ceil(25 / 3)

  // Reset ends the run and empties the segment but leaves the kind alone, so an Intermediate bar
  // can be standing still.
  bar.Reset();
  EXPECT_FALSE(bar.Running());
  EXPECT_EQ(bar.ProgressKind(), FXProgressKind::Intermediate);
  EXPECT_EQ(bar.InterSize(), 0);
  EXPECT_EQ(clock.ActiveTimers(), 0);
}

TEST(ProgressBar, ResetClearsValueAndGlide) {
  FXManualClock clock;
  FXProgress bar(nullptr, clock);
  bar.resize(201, 20);
  bar.SetValue(90);
  // Five steps into the glide. The 300 after Reset is longer than a whole glide of 250, so a timer
  // that survived would show as a width above 0.
  clock.Advance(50);
  bar.Reset();
  EXPECT_EQ(bar.Value(), 0.0f);
  EXPECT_EQ(bar.FilledRect().width(), 0);
  clock.Advance(300);
  EXPECT_EQ(bar.FilledRect().width(), 0);
  EXPECT_EQ(clock.ActiveTimers(), 0);
}

TEST(ProgressBar, OrientationSwapsTheSizeAndTheAxis) {
  FXManualClock clock;
  FXProgress bar(nullptr, clock);
  EXPECT_EQ(bar.size(), QSize(200, 20));
  bar.SetAnimations(false);
  bar.SetOrientation(FXOrientation::Vertical);
  EXPECT_EQ(bar.size(), QSize(20, 200));
  bar.resize(20, 201);
  bar.SetValue(50);
  EXPECT_EQ(bar.FilledRect(), QRect(8, 0, 4, 100));
  EXPECT_EQ(bar.LineRect(), QRect(9, 0, 2, 201));
  bar.SetOrientation(FXOrientation::Horizontal);
  EXPECT_EQ(bar.size(), QSize(201, 20));
  EXPECT_EQ(bar.FilledRect(), QRect(0, 8, 100, 4));
  EXPECT_EQ(bar.LineRect(), QRect(0, 9, 201, 2));
}

// The colour in the middle of the bar and on the track beyond it.
struct TPixels {
  std::string Bar, Track;
};

// Needs a horizontal 201 x 20 bar at 50 %: x = 50 lies inside the 100 px fill, x = 170 beyond it,
// and row 9 is covered by both the fill and the line. grab() paints the widget without it being
// shown.
TPixels Sample(FXProgress& bar) {
  const QImage image = bar.grab().toImage();
  return {HexPixel(image.pixel(50, 9)), HexPixel(image.pixel(170, 9))};
}

TEST(ProgressBar, KindColoursByPixel) {
  struct TCase {
    bool Dark;
    FXProgressKind Kind;
    uint32_t Bar;  // #RRGGBB; 0 = the theme's accent
    uint32_t Track;
  } cases[] = {
      {false, FXProgressKind::Normal, 0, 0x2B2B2B},   {false, FXProgressKind::Error, 0xC42B1C, 0x2B2B2B},
      {false, FXProgressKind::Paused, 0x9D5D00, 0x2B2B2B}, {true, FXProgressKind::Normal, 0, 0xFBFBFB},
      {true, FXProgressKind::Error, 0xFF99A4, 0xFBFBFB},   {true, FXProgressKind::Paused, 0xFCE100, 0xFBFBFB},
  };
  for (const TCase& c : cases) {
    // Made before the bar, so the bar is built under the forced mode and is gone before Auto
    // returns.
    ForcedMode mode(c.Dark);
    FXManualClock clock;
    FXProgress bar(nullptr, clock);
    bar.resize(201, 20);
    bar.SetAnimations(false);
    bar.SetValue(50);
    bar.SetProgressKind(c.Kind);
    bar.UpdateTheme(false);
    const FXColor expected = c.Bar == 0 ? ThemeManager().SystemColorSet.Accent() : FXHex(c.Bar);
    const TPixels pixels = Sample(bar);
    const std::string row = std::string(c.Dark ? "dark" : "light") + " kind " + std::to_string(static_cast<int>(c.Kind));
    EXPECT_EQ(pixels.Bar, Hex(expected)) << row;
    EXPECT_EQ(pixels.Track, Hex(FXHex(c.Track))) << row;
  }
}

TEST(ProgressBar, CustomStateColoursWinAndDisabledGoesGrey) {
  ForcedMode mode(false);
  FXManualClock clock;
  FXProgress bar(nullptr, clock);
  bar.resize(201, 20);
  bar.SetAnimations(false);
  bar.SetValue(50);
  bar.CustomOtherColors.BeginUpdate();
  // Once enabled, the background entry colours the bar for Error and the foreground entry for
  // Paused, in place of the built-in colours.
  bar.CustomOtherColors.SetLightBackGround(FXHex(0x112233));
  bar.CustomOtherColors.SetLightForeGround(FXHex(0x445566));
  bar.CustomOtherColors.SetEnabled(true);
  bar.CustomOtherColors.EndUpdate();
  bar.SetProgressKind(FXProgressKind::Error);
  EXPECT_EQ(Sample(bar).Bar, "#112233");
  bar.SetProgressKind(FXProgressKind::Paused);
  EXPECT_EQ(Sample(bar).Bar, "#445566");

  bar.SetProgressKind(FXProgressKind::Normal);
  bar.setEnabled(false);
  const FXColor accent = ThemeManager().SystemColor.Accent();
  EXPECT_EQ(Sample(bar).Bar, Hex(ColorGrey(accent)));
  EXPECT_NE(Sample(bar).Bar, Hex(accent));
}

TEST(ProgressBar, Accessible) {
  FXManualClock clock;
  FXProgress bar(nullptr, clock);
  bar.SetAnimations(false);
  bar.SetValue(25);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&bar);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
  EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("25%"));
  EXPECT_FALSE(accessible->state().busy);
  // The number too, 0..100, read-only.
  QAccessibleValueInterface* value = accessible->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->currentValue().toDouble(), 25.0);
  EXPECT_EQ(value->minimumValue().toDouble(), 0.0);
  EXPECT_EQ(value->maximumValue().toDouble(), 100.0);
  value->setCurrentValue(80.0);
  EXPECT_EQ(bar.Value(), 25.0f);
  bar.SetProgressKind(FXProgressKind::Intermediate);
  EXPECT_TRUE(accessible->state().busy);
  EXPECT_TRUE(accessible->text(QAccessible::Value).isEmpty());
  // An invalid variant, unlike 0, lets a reader tell "no value" from an empty bar.
  EXPECT_FALSE(value->currentValue().isValid()) << "no value while it runs without one";
  EXPECT_FALSE(accessible->state().focusable);
}

}  // namespace
