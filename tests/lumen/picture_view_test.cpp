/*
 * Renders the picture view off screen and compares the pixels with the rectangles the layout
 * gives. The helpers make pictures whose colours reveal placement, grab the widget as an RGB image
 * and find where a colour lies; one of them writes a GIF byte by byte. Animation runs on a manual
 * clock, so a test moves time forward itself and then grabs again. Nothing waits in real time, and
 * exact colour comparison relies on smoothing being off wherever scaling meets a colour edge.
 */
#include "lumen/picture_view.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "lumen/clock.h"
#include "lumen/theme_manager.h"

namespace {

using namespace lumen;

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);

// RGB32 has no alpha channel, which is what lets the Opaque and TransparentGraphic tests tell this
// picture from an ARGB32 one.
QImage Solid(QSize size, const QColor& color) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

// Left half red, right half blue: which half lands where shows placement
// and mirroring at once.
QImage Halves(QSize size, Qt::Orientation split = Qt::Horizontal) {
  QImage image = Solid(size, kRed);
  QPainter painter(&image);
  if (split == Qt::Horizontal)
    painter.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), kBlue);
  else
    painter.fillRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2, kBlue);
  return image;
}

bool Near(const QColor& a, const QColor& b, int tolerance = 2) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// The smallest rectangle holding every pixel of `color`; empty when none.
QRect BoundsOf(const QImage& image, const QColor& color) {
  // Uniting an empty rectangle with another yields the other, so no special case is needed for the
  // first hit. The match is exact, which means that blended pixels do not count.
  QRect bounds;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == color) bounds |= QRect(x, y, 1, 1);
    }
  }
  return bounds;
}

// grab() paints the widget and its children even when it was never shown. Converting to RGB32
// makes each pixel opaque, so it can be compared with a plain QColor.
QImage Grab(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

QColor ViewBackground() { return ToQColor(ThemeManager().SystemColor.BackGround()); }

// An animated GIF put together by hand (Qt reads GIFs but cannot write them):
// solid frames of one palette colour each, with their delays in hundredths
// of a second, looping forever when `loopForever`, else played once.
QByteArray AnimatedGif(QSize size, const std::vector<std::pair<int, int>>& frames /* colour index, delay */,
                       bool loopForever) {
  QByteArray gif("GIF89a");
  // GIF stores 16-bit numbers with the low byte first.
  auto word = [&gif](int value) {
    gif.append(char(value & 0xFF));
    gif.append(char((value >> 8) & 0xFF));
  };
  word(size.width());
  word(size.height());
  gif.append(char(0x81)).append(char(0)).append(char(0));  // a global table of 4 colours
  const unsigned char palette[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};  // red, green, blue, white
  gif.append(reinterpret_cast<const char*>(palette), sizeof palette);
  if (loopForever) {
    // The length passed is 3 + 11 + 2 = 16 bytes. The zero written next as the loop count means
    // repeat without end.
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    word(0);
    gif.append(char(0));
  }
  for (const auto& [index, delay] : frames) {
    // The literal ends in a zero byte of its own, so the length must be passed; measured as a C
    // string it would lose that byte and shift all that follows.
    gif.append("\x21\xF9\x04\x00", 4);  // graphic control: no transparency, no disposal
    word(delay);
    gif.append(char(0)).append(char(0));
    gif.append(char(0x2C));
    word(0);
    word(0);
    word(size.width());
    word(size.height());
    gif.append(char(0));
    // LZW with 3-bit codes: a clear code before every two pixels keeps the
    // code table (and so the code width) from growing.
    std::vector<int> codes;
    const int pixels = size.width() * size.height();
    for (int i = 0; i < pixels; ++i) {
      // Colours are codes 0 to 3, 4 clears the table and 5 ends the data. An 8 × 8 frame has 32
      // clears, 64 pixels and one end code: 97 codes of 3 bits, 291 bits, packed into 37 bytes.
      if (i % 2 == 0) codes.push_back(4);
      codes.push_back(index);
    }
    codes.push_back(5);
    QByteArray data;
    uint32_t bits = 0;
    int count = 0;
    for (int code : codes) {
      // Codes fill each byte from its lowest bit. For colour 1 the codes 4, 1, 1 add up to 4 + 8 +
      // 64 = 76, written as one byte, and one bit stays for the next. At most 7 + 3 = 10 bits are
      // pending.
      bits |= uint32_t(code) << count;
      count += 3;
      while (count >= 8) {
        data.append(char(bits & 0xFF));
        bits >>= 8;
        count -= 8;
      }
    }
    if (count > 0) data.append(char(bits & 0xFF));
    gif.append(char(2));  // minimum code size
    // A block's length is a single byte, so the data is cut every 255 bytes; the zero appended
    // after the loop ends the list of blocks.
    for (qsizetype at = 0; at < data.size(); at += 255) {
      const QByteArray block = data.mid(at, 255);
      gif.append(char(block.size())).append(block);
    }
    gif.append(char(0));
  }
  gif.append(';');
  return gif;
}

// A view that paints its own background, so that a grab shows it alone.
struct OpaqueView {
  // The clock is declared before the view that receives its address, so it is built first and
  // destroyed last.
  FXManualClock Clock;
  CImage View{nullptr, &Clock};
  OpaqueView(QSize size = {100, 100}) {
    View.resize(size);
    View.SetTransparent(false);
  }
};

TEST(PictureView, StartsWithTheDocumentedDefaults) {
  CImage view;
  EXPECT_EQ(view.size(), QSize(150, 100));
  EXPECT_EQ(view.DrawMode(), TDrawMode::CenterFit);
  EXPECT_EQ(view.Opacity(), 255);
  EXPECT_TRUE(view.Smooth());
  EXPECT_TRUE(view.Transparent());
  EXPECT_FALSE(view.TransparentGraphic());
  EXPECT_FALSE(view.FlipX() || view.FlipY() || view.DrawCache() || view.AutoSize());
  EXPECT_EQ(view.InflationValue(), 0);
  EXPECT_EQ(view.GifSettings(), (FXGifSettings{false, 100}));
}

TEST(PictureView, RedPictureLandsWhereTheLayoutSays) {
  OpaqueView fixture;
  fixture.View.SetPicture(Solid({40, 20}, kRed));
  const QRect expected(0, 25, 100, 50);
  ASSERT_EQ(fixture.View.Destinations().First, expected);
  const QImage shot = Grab(fixture.View);
  EXPECT_EQ(BoundsOf(shot, kRed), expected);
  EXPECT_EQ(shot.pixelColor(50, 10), ViewBackground());
  EXPECT_EQ(shot.pixelColor(50, 90), ViewBackground());
}

// The 400 × 200 rows of the layout table, seen on screen: the left (red)
// and right (blue) halves of the picture show where it was drawn.
TEST(PictureView, EveryDrawModeDrawsIntoItsLayout) {
  // The seam sits in the middle of the destination: for Center3Fill at -33 + 100 = 67, for Center
  // at -150 + 200 = 50. Fill and Normal put it at x 100 or beyond, so blue stays out of sight and
  // its rectangle is empty.
  struct {
    TDrawMode Mode;
    QRect Red;
    QRect Blue;
  } const cases[] = {
      {TDrawMode::CenterFit, {0, 25, 50, 50}, {50, 25, 50, 50}},
      {TDrawMode::CenterFill, {0, 0, 50, 100}, {50, 0, 50, 100}},
      {TDrawMode::Center3Fill, {0, 0, 67, 100}, {67, 0, 33, 100}},
      {TDrawMode::Fill, {0, 0, 100, 100}, {}},
      {TDrawMode::Fit, {0, 0, 50, 50}, {50, 0, 50, 50}},
      {TDrawMode::Stretch, {0, 0, 50, 100}, {50, 0, 50, 100}},
      {TDrawMode::Normal, {0, 0, 100, 100}, {}},
      {TDrawMode::Center, {0, 0, 50, 100}, {50, 0, 50, 100}},
  };
  for (const auto& c : cases) {
    OpaqueView fixture;
    fixture.View.SetSmooth(false);  // no blending at the seam between the halves
    fixture.View.SetPicture(Halves({400, 200}));
    fixture.View.SetDrawMode(c.Mode);
    const QImage shot = Grab(fixture.View);
    EXPECT_EQ(BoundsOf(shot, kRed), c.Red) << int(c.Mode);
    EXPECT_EQ(BoundsOf(shot, kBlue), c.Blue) << int(c.Mode);
  }
}

TEST(PictureView, TilesCoverTheViewRowByRow) {
  OpaqueView fixture({100, 70});
  QImage tile = Solid({30, 30}, kRed);
  tile.setPixelColor(0, 0, kBlue);  // marks where each tile starts
  fixture.View.SetPicture(tile);
  fixture.View.SetDrawMode(TDrawMode::Tile);
  const QImage shot = Grab(fixture.View);
  std::vector<QPoint> marks;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (shot.pixelColor(x, y) == kBlue) marks.emplace_back(x, y);
    }
  }
  std::vector<QPoint> expected;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) expected.emplace_back(column * 30, row * 30);
  }
  EXPECT_EQ(marks, expected);
  EXPECT_EQ(shot.pixelColor(99, 69), kRed);  // the last, cut-off tiles are drawn too
}

TEST(PictureView, FlipMirrorsThePictureInsideItsInflatedRectangle) {
  // The shrunk rectangle is 80 wide with its seam at 50. Flipping inside it swaps the halves and
  // leaves the outline from 10 to 90 unchanged, which the background check at (5, 5) also guards.
  struct {
    bool FlipX, FlipY;
    Qt::Orientation Split;
    QRect Red, Blue;
  } const cases[] = {
      // Stretched over 100 × 100 and shrunk by 10: drawn from x 10 to 90.
      {false, false, Qt::Horizontal, {10, 10, 40, 80}, {50, 10, 40, 80}},
      {true, false, Qt::Horizontal, {50, 10, 40, 80}, {10, 10, 40, 80}},
      {false, true, Qt::Vertical, {10, 50, 80, 40}, {10, 10, 80, 40}},
      {false, true, Qt::Horizontal, {10, 10, 40, 80}, {50, 10, 40, 80}},  // not mirrored across
      {true, true, Qt::Vertical, {10, 50, 80, 40}, {10, 10, 80, 40}},
  };
  for (const auto& c : cases) {
    OpaqueView fixture;
    fixture.View.SetSmooth(false);
    fixture.View.SetPicture(Halves({40, 40}, c.Split));
    fixture.View.SetDrawMode(TDrawMode::Stretch);
    fixture.View.SetInflationValue(-10);
    fixture.View.SetFlipX(c.FlipX);
    fixture.View.SetFlipY(c.FlipY);
    const QImage shot = Grab(fixture.View);
    EXPECT_EQ(BoundsOf(shot, kRed), c.Red) << c.FlipX << c.FlipY;
    EXPECT_EQ(BoundsOf(shot, kBlue), c.Blue) << c.FlipX << c.FlipY;
    EXPECT_EQ(shot.pixelColor(5, 5), ViewBackground());
  }
}

TEST(PictureView, PositiveInflationGrowsPastTheLayout) {
  OpaqueView fixture;
  fixture.View.SetPicture(Solid({40, 20}, kRed));  // CenterFit: 100 × 50 at (0, 25)
  fixture.View.SetInflationValue(5);
  // The rectangle becomes 110 × 60 at (-5, 20); the view clips the 5 pixels on each side, so 100 ×
  // 60 is seen.
  EXPECT_EQ(BoundsOf(Grab(fixture.View), kRed), QRect(0, 20, 100, 60));
}

TEST(PictureView, OpacityBlendsWithWhatIsBehind) {
  // Its own background...
  {
    OpaqueView fixture;
    fixture.View.SetPicture(Solid({10, 10}, kRed));
    fixture.View.SetDrawMode(TDrawMode::Stretch);
    fixture.View.SetOpacity(128);
    const QColor back = ViewBackground();
    const QColor expected((255 * 128 + back.red() * 127) / 255, back.green() * 127 / 255, back.blue() * 127 / 255);
    const QColor seen = Grab(fixture.View).pixelColor(50, 50);
    EXPECT_TRUE(Near(seen, expected)) << seen.name().toStdString() << " " << expected.name().toStdString();
  }
  // ... or, when transparent, the parent's.
  {
    QWidget parent;
    parent.resize(100, 100);
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, kBlue);
    parent.setPalette(palette);
    // Clock and view come after the parent so that the view is destroyed first and removes itself
    // from the parent, which would otherwise delete a child that lives on the stack.
    FXManualClock clock;
    CImage view(&parent, &clock);
    view.setGeometry(0, 0, 100, 100);
    view.SetPicture(Solid({10, 10}, kRed));
    view.SetDrawMode(TDrawMode::Stretch);
    view.SetOpacity(128);
    EXPECT_FALSE(view.Opaque());  // what is behind must be drawn first
    const QColor seen = Grab(parent).pixelColor(50, 50);
    EXPECT_TRUE(Near(seen, QColor(128, 0, 127))) << seen.name().toStdString();
  }
}

TEST(PictureView, OpaqueOnlyWhenOneSolidPictureCoversTheView) {
  FXManualClock clock;
  CImage view(nullptr, &clock);
  view.resize(100, 100);
  view.SetPicture(Solid({10, 10}, kRed));
  view.SetDrawMode(TDrawMode::Stretch);
  EXPECT_TRUE(view.Opaque());
  // Qt skips painting what lies behind a widget with this attribute, so it must go with Opaque():
  // set while part of the view is unpainted, it would leave old pixels there.
  EXPECT_TRUE(view.testAttribute(Qt::WA_OpaquePaintEvent));
  view.SetDrawMode(TDrawMode::CenterFit);
  EXPECT_TRUE(view.Opaque());  // 10 × 10 fits as 100 × 100: covered
  view.resize(100, 50);  // fits as 50 × 50: the sides are uncovered
  EXPECT_FALSE(view.Opaque());
  view.SetDrawMode(TDrawMode::Tile);  // many rectangles
  EXPECT_FALSE(view.Opaque());
  view.SetDrawMode(TDrawMode::Stretch);
  // The alpha format alone decides here, whatever the pixels hold; nothing is painted in this
  // test.
  view.SetPicture(QImage(QSize(10, 10), QImage::Format_ARGB32));  // may be see-through
  EXPECT_FALSE(view.Opaque());
  view.SetTransparent(false);  // paints its own background
  EXPECT_TRUE(view.Opaque());
}

TEST(PictureView, TransparentGraphicLeavesOutTheCornerColour) {
  QImage picture = Solid({10, 10}, kGreen);
  QPainter(&picture).fillRect(0, 0, 10, 5, kRed);  // top red, bottom (with the corner) green
  OpaqueView fixture;
  fixture.View.SetSmooth(false);
  fixture.View.SetDrawMode(TDrawMode::Stretch);
  fixture.View.SetPicture(picture);
  EXPECT_EQ(Grab(fixture.View).pixelColor(50, 80), kGreen);
  // Ten pixels stretched to 100 put y 80 in picture row 8, green like the corner, and y 20 in row
  // 2, red.
  fixture.View.SetTransparentGraphic(true);
  QImage shot = Grab(fixture.View);
  EXPECT_EQ(shot.pixelColor(50, 80), ViewBackground());
  EXPECT_EQ(shot.pixelColor(50, 20), kRed);
  // A picture with its own alpha channel keeps it.
  QImage withAlpha = picture.convertToFormat(QImage::Format_ARGB32);
  fixture.View.SetPicture(withAlpha);
  EXPECT_EQ(Grab(fixture.View).pixelColor(50, 80), kGreen);
}

TEST(PictureView, EmptyOrUnreadablePictureDrawsNothing) {
  OpaqueView fixture;
  EXPECT_FALSE(fixture.View.LoadFromData(QByteArray("not a picture at all")));
  EXPECT_FALSE(fixture.View.HasPicture());
  // Signature, header and colour table take 25 bytes, so 30 bytes end inside the loop extension,
  // before the first frame.
  EXPECT_FALSE(fixture.View.LoadFromData(AnimatedGif({4, 4}, {{0, 10}}, true).left(30)));  // cut short
  EXPECT_FALSE(fixture.View.LoadFromFile("/nonexistent/picture.png"));
  fixture.View.SetPicture(QImage(QSize(0, 5), QImage::Format_RGB32));
  EXPECT_EQ(fixture.View.Destinations().First, fixture.View.rect());
  const QImage shot = Grab(fixture.View);
  EXPECT_EQ(BoundsOf(shot, ViewBackground()), shot.rect());
}

TEST(PictureView, AnimatedGifStepsOnTheClockAndStopsWhenAsked) {
  OpaqueView fixture({8, 8});
  // Red 100 ms, green 200 ms, blue 0 ms (shown as 100 ms).
  ASSERT_TRUE(fixture.View.LoadFromData(AnimatedGif({8, 8}, {{0, 10}, {1, 20}, {2, 0}}, true)));
  ASSERT_TRUE(fixture.View.Animated());
  auto shown = [&fixture] { return Grab(fixture.View).pixelColor(4, 4); };
  EXPECT_EQ(shown(), kRed);
  fixture.Clock.Advance(1000);  // not enabled: stays on the first frame
  EXPECT_EQ(fixture.View.FrameIndex(), 0);

  // The second value is a speed in percent: 200 further down halves the 100 ms of red to 50.
  // Enabling starts red's full delay, whatever time passed before, so 99 ms change nothing and 1
  // more steps.
  fixture.View.SetGifSettings({true, 100});
  fixture.Clock.Advance(99);
  EXPECT_EQ(shown(), kRed);
  fixture.Clock.Advance(1);
  EXPECT_EQ(shown(), kGreen);
  fixture.Clock.Advance(199);
  EXPECT_EQ(shown(), kGreen);
  fixture.Clock.Advance(1);
  EXPECT_EQ(shown(), kBlue);
  fixture.Clock.Advance(100);  // loops forever
  EXPECT_EQ(shown(), kRed);
  EXPECT_EQ(fixture.View.FrameIndex(), 0);

  fixture.View.SetGifSettings({true, 200});  // twice as fast
  fixture.Clock.Advance(50);
  EXPECT_EQ(shown(), kGreen);

  // Switching off freezes the current frame rather than going back to the first, and leaves no
  // timer behind.
  fixture.View.SetGifSettings({false, 200});
  fixture.Clock.Advance(5000);
  EXPECT_EQ(shown(), kGreen);
  EXPECT_EQ(fixture.Clock.ActiveTimers(), 0);
}

TEST(PictureView, GifWithoutLoopingStopsOnItsLastFrame) {
  OpaqueView fixture({8, 8});
  ASSERT_TRUE(fixture.View.LoadFromData(AnimatedGif({8, 8}, {{0, 10}, {2, 10}}, false)));
  fixture.View.SetGifSettings({true, 100});
  fixture.Clock.Advance(1000);
  EXPECT_EQ(fixture.View.FrameIndex(), 1);
  EXPECT_EQ(Grab(fixture.View).pixelColor(4, 4), kBlue);
  EXPECT_EQ(fixture.Clock.ActiveTimers(), 0);
  // A new picture ends the old animation.
  ASSERT_TRUE(fixture.View.LoadFromData(AnimatedGif({8, 8}, {{1, 10}, {2, 10}}, true)));
  fixture.View.SetPicture(Solid({8, 8}, kRed));
  EXPECT_FALSE(fixture.View.Animated());
  EXPECT_EQ(fixture.Clock.ActiveTimers(), 0);
}

TEST(PictureView, SizeAndCacheFollowThePicture) {
  FXManualClock clock;
  CImage view(nullptr, &clock);
  view.SetAutoSize(true);
  view.SetPicture(Solid({40, 20}, kRed));
  EXPECT_EQ(view.size(), QSize(40, 20));

  view.move(10, 10);
  view.Inflate(1, 2, 3, 4);  // up, right, down, left
  // From (10, 10) and 40 × 20: x is 10 - 4, y is 10 - 1, width 40 + 2 + 4 = 46 and height 20 + 1 +
  // 3 = 24. AutoSize is on and does not undo it.
  EXPECT_EQ(view.geometry(), QRect(6, 9, 46, 24));

  view.SetDrawCache(true);
  view.SetDrawMode(TDrawMode::Stretch);
  // The view has to paint once before the cache image is read.
  Grab(view);
  ASSERT_EQ(view.DrawCacheImage().size(), view.size());
  EXPECT_EQ(view.DrawCacheImage().pixelColor(20, 10), kRed);
}

TEST(PictureView, TellsAssistiveTechnologyItIsAGraphic) {
  CImage view;
  view.setAccessibleDescription("Cover picture");
  // Qt keeps ownership of the interface, so it is not deleted here. The description serves as the
  // name until a name is set, and the same interface then reports the new one.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Graphic);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Cover picture");
  view.setAccessibleName("Album cover");
  EXPECT_EQ(accessible->text(QAccessible::Name), "Album cover");
}

}  // namespace
