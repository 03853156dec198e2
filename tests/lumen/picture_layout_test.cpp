/*
 * Computes picture placements for many views, pictures and modes and compares them with rectangles
 * worked out by hand. FXPictureDestinations starts from a draw mode and adds inflation and flips,
 * while FXLayoutPicture starts from a settings object; both return an FXPictureLayout holding the
 * first rectangle and the counts of columns and rows. Further tiles are derived from those on
 * request, which keeps even huge grids cheap. Nothing is drawn here, so the tests need no widget.
 */
#include "lumen/picture_layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using lumen::FXDrawRect;
using lumen::FXLayoutAlign;
using lumen::FXLayoutPicture;
using lumen::FXLayoutScale;
using lumen::FXLayoutSettings;
using lumen::FXPictureDestinations;
using lumen::FXPictureLayout;
using lumen::TDrawMode;

struct DrawModeCase {
  const char* Name;
  TDrawMode Mode;
  QRect View;
  QSize Picture;
  QRect Expected;  // the first destination
  int Columns;
  int Rows;
};

// GoogleTest finds this through the type's namespace and prints the case name in failures instead
// of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const DrawModeCase& c) { return out << c.Name; }

class DrawModeLayout : public testing::TestWithParam<DrawModeCase> {};

TEST_P(DrawModeLayout, PlacesThePictureAsTheModeSays) {
  const DrawModeCase& c = GetParam();
  const FXPictureLayout layout = FXPictureDestinations(c.View, c.Picture, c.Mode);
  EXPECT_EQ(layout.First, c.Expected);
  EXPECT_EQ(layout.Columns, c.Columns);
  EXPECT_EQ(layout.Rows, c.Rows);
  EXPECT_FALSE(layout.MirrorX || layout.MirrorY);
}

const QRect kSquare(0, 0, 100, 100);
// In the 100 × 100 square this picture fits at a quarter, 100 × 50 with 50 of slack, and fills at
// a half, 200 × 100 with 100 of overflow. Hence y = 25 for CenterFit, x = -50 for CenterFill and x
// = -33 for Center3Fill.
const QSize kWide(400, 200);

// The last argument names each instance after its case, so names must be unique and made of
// letters, digits or underscores. TallCenterFit scales 50 × 200 by a half to 25 × 100: the slack
// of 75 halves to 37, and the view's x of 10 makes 47. TallCenterFill doubles it to 100 × 400, so
// y is 20 - 300 / 2 = -130.
INSTANTIATE_TEST_SUITE_P(
    WidePictureInSquareView, DrawModeLayout,
    testing::Values(
        // Fit keeps the whole picture inside, centred along the slack.
        DrawModeCase{"CenterFit", TDrawMode::CenterFit, kSquare, kWide, QRect(0, 25, 100, 50), 1, 1},
        DrawModeCase{"Fit", TDrawMode::Fit, kSquare, kWide, QRect(0, 0, 100, 50), 1, 1},
        // Fill covers the view and overflows sideways; the overflow is split
        // in half, or one third of it left of the view for Center3Fill.
        DrawModeCase{"CenterFill", TDrawMode::CenterFill, kSquare, kWide, QRect(-50, 0, 200, 100), 1, 1},
        DrawModeCase{"Center3Fill", TDrawMode::Center3Fill, kSquare, kWide, QRect(-33, 0, 200, 100), 1, 1},
        DrawModeCase{"Fill", TDrawMode::Fill, kSquare, kWide, QRect(0, 0, 200, 100), 1, 1},
        DrawModeCase{"Stretch", TDrawMode::Stretch, kSquare, kWide, QRect(0, 0, 100, 100), 1, 1},
        DrawModeCase{"Normal", TDrawMode::Normal, kSquare, kWide, QRect(0, 0, 400, 200), 1, 1},
        DrawModeCase{"Center", TDrawMode::Center, kSquare, kWide, QRect(-150, -50, 400, 200), 1, 1},
        // A tall picture: fit and fill swap roles on the other axis, and the
        // view's own position carries over.
        DrawModeCase{"TallCenterFit", TDrawMode::CenterFit, QRect(10, 20, 100, 100), QSize(50, 200),
                     QRect(47, 20, 25, 100), 1, 1},
        DrawModeCase{"TallCenterFill", TDrawMode::CenterFill, QRect(10, 20, 100, 100), QSize(50, 200),
                     QRect(10, -130, 100, 400), 1, 1},
        // The third of the overflow is truncated towards zero: -80 / 3 is -26.
        DrawModeCase{"Center3FillTruncates", TDrawMode::Center3Fill, QRect(0, 0, 100, 60), QSize(30, 10),
                     QRect(-26, 0, 180, 60), 1, 1},
        // Tiles start inside the view; the cut-off last column and row count.
        DrawModeCase{"Tile", TDrawMode::Tile, QRect(0, 0, 100, 70), QSize(30, 30), QRect(0, 0, 30, 30), 4, 3},
        DrawModeCase{"TileExact", TDrawMode::Tile, QRect(5, 5, 90, 60), QSize(30, 30), QRect(5, 5, 30, 30), 3, 2}),
    [](const testing::TestParamInfo<DrawModeCase>& info) { return std::string(info.param.Name); });

TEST(PictureLayout, TilesRunRowByRow) {
  const FXPictureLayout layout = FXPictureDestinations(QRect(0, 0, 100, 70), QSize(30, 30), TDrawMode::Tile);
  const std::vector<QRect> rects = layout.Rects();
  ASSERT_EQ(rects.size(), 12u);
  EXPECT_EQ(layout.Count(), 12);
  EXPECT_EQ(rects[0], QRect(0, 0, 30, 30));
  EXPECT_EQ(rects[1], QRect(30, 0, 30, 30));
  // Four columns make the index row * 4 + column, so 4 opens the second row and 11 is the last
  // tile, which keeps its full 30 × 30 although 10 × 10 of it lies inside the view.
  EXPECT_EQ(rects[4], QRect(0, 30, 30, 30));
  EXPECT_EQ(rects[11], QRect(90, 60, 30, 30));
}

TEST(PictureLayout, FlipsSwapTheEdgesAndInflationGrowsEveryDestination) {
  // An 80 × 80 picture centred in a 100 × 100 view lies from 10 to 90.
  const QRect view(0, 0, 100, 100);
  const QSize picture(80, 80);
  EXPECT_EQ(FXPictureDestinations(view, picture, TDrawMode::Center).Destination(0, 0), (FXDrawRect{10, 10, 90, 90}));

  const FXDrawRect flippedX = FXPictureDestinations(view, picture, TDrawMode::Center, 0, true).Destination(0, 0);
  // FXDrawRect lists left, top, right and bottom, and a flip is expressed by swapping the two
  // edges of that axis: left 90 now exceeds right 10. Bounds() puts them back in order.
  EXPECT_EQ(flippedX, (FXDrawRect{90, 10, 10, 90}));
  EXPECT_TRUE(flippedX.MirroredX());
  EXPECT_FALSE(flippedX.MirroredY());
  EXPECT_EQ(flippedX.Bounds(), QRect(10, 10, 80, 80));

  const FXDrawRect flippedBoth =
      FXPictureDestinations(view, picture, TDrawMode::Center, 0, true, true).Destination(0, 0);
  EXPECT_EQ(flippedBoth, (FXDrawRect{90, 90, 10, 10}));

  // Inflation moves each edge, so 5 turns 10 to 90 into 5 to 95, which is 90 wide, and -5 gives 15
  // to 85.
  EXPECT_EQ(FXPictureDestinations(view, picture, TDrawMode::Center, 5).First, QRect(5, 5, 90, 90));
  EXPECT_EQ(FXPictureDestinations(view, picture, TDrawMode::Center, -5).First, QRect(15, 15, 70, 70));
  // Tiles keep their spacing and each one grows around its own centre.
  const FXPictureLayout tiles = FXPictureDestinations(QRect(0, 0, 100, 70), QSize(30, 30), TDrawMode::Tile, 2, true);
  // Tile (1, 1) starts at 30, minus 2 gives 28, and 30 + 2 * 2 gives 34 wide. With a step of 34 it
  // would start at 32 instead.
  EXPECT_EQ(tiles.Tile(1, 1), QRect(28, 28, 34, 34));
  EXPECT_EQ(tiles.Destination(1, 1), (FXDrawRect{62, 28, 28, 62}));
}

TEST(PictureLayout, NoPictureDrawsNothingOrTheWholeView) {
  const QRect view(3, 4, 150, 100);
  for (const QSize picture : {QSize(0, 0), QSize(0, 10), QSize(10, 0), QSize(-1, 5)}) {
    for (const TDrawMode mode : {TDrawMode::CenterFit, TDrawMode::Fill, TDrawMode::Tile}) {
      // The two entry points differ for a picture without area: the settings one returns an empty
      // layout, the draw mode one a single rectangle equal to the view, with the inflation of 7
      // left out.
      EXPECT_TRUE(FXLayoutPicture(view, picture, lumen::FXDrawModeSettings(mode)).Empty());
      const FXPictureLayout painted = FXPictureDestinations(view, picture, mode, 7, true, true);
      EXPECT_EQ(painted.First, view);
      EXPECT_EQ(painted.Count(), 1);
    }
  }
}

TEST(PictureLayout, CoversAloneOnlyWithOneDestinationOverTheWholeView) {
  const QRect view(0, 0, 100, 100);
  EXPECT_TRUE(FXPictureDestinations(view, kWide, TDrawMode::CenterFill).CoversAlone(view));
  EXPECT_TRUE(FXPictureDestinations(view, kWide, TDrawMode::Stretch).CoversAlone(view));
  EXPECT_FALSE(FXPictureDestinations(view, kWide, TDrawMode::CenterFit).CoversAlone(view));
  // Four 50 × 50 tiles do cover the view together, yet the answer is false because it takes a
  // single destination.
  EXPECT_FALSE(FXPictureDestinations(view, QSize(50, 50), TDrawMode::Tile).CoversAlone(view));
}

struct SettingsCase {
  const char* Name;
  FXLayoutSettings Settings;
  QRect Container;
  QSize Picture;
  QRect Expected;
  int Columns;
  int Rows;
};

FXLayoutSettings With(auto change) {
  FXLayoutSettings settings;
  change(settings);
  return settings;
}

TEST(PictureLayout, SettingsBeyondTheDrawModes) {
  const std::vector<SettingsCase> cases = {
      {"ending alignment puts the slack before the picture",
       With([](FXLayoutSettings& s) {
         s.AlignHorizontal = FXLayoutAlign::Ending;
         s.AlignVertical = FXLayoutAlign::Ending;
       }),
       QRect(0, 0, 100, 80), QSize(30, 20), QRect(70, 60, 30, 20), 1, 1},
      {"the margin comes off the container before anything else",
       With([](FXLayoutSettings& s) {
         // Margin and shrink count per side: 100 × 80 less 10 on each side is 80 × 60 at (10, 10),
         // and the shrink of 4 in the next case leaves 92 × 72 at (4, 4).
         s.Scale = FXLayoutScale::Stretch;
         s.Margin = 10;
       }),
       QRect(0, 0, 100, 80), QSize(30, 20), QRect(10, 10, 80, 60), 1, 1},
      {"the shrink comes off the result",
       With([](FXLayoutSettings& s) {
         s.Scale = FXLayoutScale::Stretch;
         s.Shrink = 4;
       }),
       QRect(0, 0, 100, 80), QSize(30, 20), QRect(4, 4, 92, 72), 1, 1},
      {"factors round halves to the even neighbour",
       With([](FXLayoutSettings& s) {
         s.Scale = FXLayoutScale::ByFactors;
         // 5 * 0.5 = 2.5 goes down to 2 and 3 * 0.5 = 1.5 goes up to 2, so both sides end at the
         // even 2.
         s.FactorHorizontal = 0.5;
         s.FactorVertical = 0.5;
       }),
       QRect(0, 0, 100, 80), QSize(5, 3), QRect(0, 0, 2, 2), 1, 1},
      {"container proportion",
       With([](FXLayoutSettings& s) {
         s.Scale = FXLayoutScale::ByContainer;
         s.FactorHorizontal = 0.25;
         s.FactorVertical = 0.5;
       }),
       QRect(0, 0, 100, 80), QSize(5, 3), QRect(0, 0, 25, 40), 1, 1},
      {"spacing widens the tile step and enters the count",
       With([](FXLayoutSettings& s) {
         s.Tiled = true;
         s.TileSpacing = 10;
       }),
       // (100 + 10) / 40 = 2 rest 30 -> 3 columns; (70 + 10) / 40 = 2 -> 2 rows
       QRect(0, 0, 100, 70), QSize(30, 30), QRect(0, 0, 30, 30), 3, 2},
      {"without rounding up a cut-off tile is left out",
       With([](FXLayoutSettings& s) {
         s.Tiled = true;
         // Just the columns stop rounding up: 100 / 30 gives 3, while 70 / 30 still becomes 3 rows
         // with the last one cut off.
         s.TileRoundUpHorizontal = false;
       }),
       QRect(0, 0, 100, 70), QSize(30, 30), QRect(0, 0, 30, 30), 3, 3},
      {"centred tiles centre the whole grid",
       With([](FXLayoutSettings& s) {
         s.Tiled = true;
         s.AlignHorizontal = FXLayoutAlign::Center;
         s.AlignVertical = FXLayoutAlign::Center;
       }),
       // the grid is 120 × 90 against 100 × 70: 20 of overflow, 10 each side
       QRect(0, 0, 100, 70), QSize(30, 30), QRect(-10, -10, 30, 30), 4, 3},
      {"tiles of no size give nothing",
       With([](FXLayoutSettings& s) {
         s.Tiled = true;
         s.Scale = FXLayoutScale::ByFactors;
         s.FactorHorizontal = 0;
       }),
       QRect(0, 0, 100, 70), QSize(30, 30), QRect(), 0, 0},
      {"a zero divisor places at the beginning",
       With([](FXLayoutSettings& s) {
         s.AlignHorizontal = FXLayoutAlign::Center;
         s.DivisorHorizontal = 0;
       }),
       QRect(0, 0, 100, 80), QSize(30, 20), QRect(0, 0, 30, 20), 1, 1},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const FXPictureLayout layout = FXLayoutPicture(c.Container, c.Picture, c.Settings);
    EXPECT_EQ(layout.Columns, c.Columns);
    EXPECT_EQ(layout.Rows, c.Rows);
    if (!layout.Empty()) {
      EXPECT_EQ(layout.First, c.Expected);
    }
  }
}

TEST(PictureLayout, HostileSizesStayInRange) {
  constexpr int kMax = std::numeric_limits<int>::max();
  const QRect view(0, 0, 100, 100);
  // A picture with an absurd aspect ratio fits as a line of nothing.
  EXPECT_EQ(FXPictureDestinations(view, QSize(kMax, 1), TDrawMode::CenterFit).First, QRect(0, 50, 100, 0));
  // Filling with it would need a width beyond any int: it is clamped, not wrapped.
  const QRect filled = FXPictureDestinations(QRect(0, 0, 100, 100), QSize(1, kMax), TDrawMode::CenterFill).First;
  // The width already matches the view, so all the excess is in the height; CenterFill puts part
  // of it above, which makes y negative even after clamping.
  EXPECT_EQ(filled.x(), 0);
  EXPECT_EQ(filled.width(), 100);
  EXPECT_GT(filled.height(), 100);
  EXPECT_LT(filled.y(), 0);
  const QRect wide = FXPictureDestinations(view, QSize(kMax, kMax), TDrawMode::Center, kMax).First;
  EXPECT_GE(wide.width(), 0);
  // A one-pixel picture tiled over a huge view is described, not listed.
  const FXPictureLayout tiles = FXPictureDestinations(QRect(0, 0, 200000, 100000), QSize(1, 1), TDrawMode::Tile);
  // The product, 20 billion, does not fit in 32 bits, hence the cast before the multiplication.
  // Rects() is not called, since it would have to build that many rectangles.
  EXPECT_EQ(tiles.Count(), std::int64_t{200000} * 100000);
  EXPECT_EQ(tiles.Tile(199999, 99999), QRect(199999, 99999, 1, 1));
}

}  // namespace
