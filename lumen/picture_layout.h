// Where a picture goes inside a view: the placement arithmetic of the picture
// view, kept apart from any widget so that every draw mode can be checked as
// plain numbers.
//
// Rectangles follow the painter's convention: right = x + width and
// bottom = y + height (exclusive), never QRect::right(), which is one less.
#pragma once

#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

namespace lumen {

// How a picture view places its picture.
enum class TDrawMode { Fill, Fit, Stretch, Center, CenterFill, Center3Fill, CenterFit, Normal, Tile };

// Placement along one axis, from the container's start.
enum class FXLayoutAlign { Beginning, Center, Ending };

// How the content rectangle gets its size.
enum class FXLayoutScale {
  None,         // the picture's own size
  Stretch,      // the container, whatever the picture's proportions
  Fill,         // proportional, covering the container (overflows on one axis)
  Fit,          // proportional, wholly inside the container
  ByFactors,    // the picture's size times the scale factors
  ByContainer,  // the container's size times the scale factors
};

// The input of FXLayoutPicture besides the container and the picture size.
struct FXLayoutSettings {
  FXLayoutAlign AlignHorizontal = FXLayoutAlign::Beginning;
  FXLayoutAlign AlignVertical = FXLayoutAlign::Beginning;
  // `Center` moves by the slack divided by these: 2 centres, 3 leaves a third.
  // A divisor of 0 or less places like `Beginning`.
  int DivisorHorizontal = 2;
  int DivisorVertical = 2;
  double FactorHorizontal = 1.0;
  double FactorVertical = 1.0;
  FXLayoutScale Scale = FXLayoutScale::None;
  bool Tiled = false;
  // Whether a partly covered last column (row) of tiles is still drawn.
  bool TileRoundUpHorizontal = true;
  bool TileRoundUpVertical = true;
  int TileSpacing = 0;
  int Margin = 0;  // taken off the container on every side first
  int Shrink = 0;  // taken off every result rectangle on every side last
};

// The settings a draw mode stands for.
FXLayoutSettings FXDrawModeSettings(TDrawMode mode);

// A destination given by the edges the picture's own edges are drawn at: the
// picture's left edge goes to Left and its right edge to Right, so Right < Left
// means it is drawn mirrored horizontally; likewise Bottom < Top vertically.
struct FXDrawRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  bool MirroredX() const { return Right < Left; }
  bool MirroredY() const { return Bottom < Top; }
  // The area covered, whichever way the picture runs.
  QRect Bounds() const;
  bool operator==(const FXDrawRect&) const = default;
};

// The result of a layout: one rectangle, or a grid of equal tiles. A grid is
// described rather than listed because a tiny picture tiled over a large view
// would otherwise need millions of rectangles; a painter visits the tiles it
// needs with Tile().
struct FXPictureLayout {
  QRect First;       // the first (top-left) or only destination
  QSize Step;        // from one tile to the next; (0, 0) without tiling
  int Columns = 0;   // 1 × 1 without tiling; 0 × 0 when nothing is drawn
  int Rows = 0;
  bool MirrorX = false;  // set by FXPictureDestinations from FlipX
  bool MirrorY = false;  // and FlipY

  bool Empty() const { return Columns <= 0 || Rows <= 0; }
  std::int64_t Count() const { return Empty() ? 0 : std::int64_t{Columns} * Rows; }
  // The area of one tile (column and row from 0).
  QRect Tile(int column, int row) const;
  // The tile as drawn: its edges, swapped on a mirrored axis.
  FXDrawRect Destination(int column, int row) const;
  // Every tile's area, row by row. Only for layouts known to be small.
  std::vector<QRect> Rects() const;
  // True when there is one destination and it covers all of `area`.
  bool CoversAlone(const QRect& area) const;
};

// The general layout routine: places a picture of `picture` size inside
// `container`. A picture with no width or height (or a negative one) gives an
// empty layout. Proportional sizes are truncated, factor sizes rounded to the
// nearest integer with halves going to the even neighbour; coordinates that
// would leave the int range are clamped.
FXPictureLayout FXLayoutPicture(const QRect& container, QSize picture, const FXLayoutSettings& settings);

// What a picture view paints into: the layout of `mode` in the view's
// rectangle, each destination grown by `inflation` on every side (negative
// shrinks), mirrored on the axes asked for. Without a picture (a size with no
// area) the destination is the whole view.
FXPictureLayout FXPictureDestinations(const QRect& view, QSize picture, TDrawMode mode, int inflation = 0,
                                      bool flipX = false, bool flipY = false);

}  // namespace lumen
