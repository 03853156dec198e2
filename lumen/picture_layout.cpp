#include "lumen/picture_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumen {

namespace {

using Int = std::int64_t;

constexpr Int kIntMin = std::numeric_limits<int>::min();
constexpr Int kIntMax = std::numeric_limits<int>::max();

// Sums are taken in 64 bits and only the final coordinates are narrowed, so
// a huge picture size read from a file cannot wrap around into a plausible
// rectangle.
int Narrow(Int value) { return static_cast<int>(std::clamp(value, kIntMin, kIntMax)); }

// Truncation towards zero of a real size, clamped into the int range (a NaN
// from silly factors counts as 0).
Int Trunc(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<Int>(std::clamp(std::trunc(value), double(kIntMin), double(kIntMax)));
}

// Nearest integer, a half going to the even neighbour (the default rounding
// mode of the floating-point unit, which nothing in the program changes).
Int RoundEven(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<Int>(std::clamp(std::nearbyint(value), double(kIntMin), double(kIntMax)));
}

Int AlignOffset(FXLayoutAlign align, int divisor, Int slack) {
  switch (align) {
    case FXLayoutAlign::Beginning:
      return 0;
    case FXLayoutAlign::Center:
      return divisor > 0 ? slack / divisor : 0;  // C++ division truncates towards zero
    case FXLayoutAlign::Ending:
      return slack;
  }
  return 0;
}

// A rectangle shrunk past nothing stays empty rather than turning into a
// mirrored one, and the far edges stay inside the int range (QRect keeps
// them as x + width - 1).
QRect MakeRect(Int x, Int y, Int width, Int height) {
  const Int left = Narrow(x);
  const Int top = Narrow(y);
  width = std::clamp<Int>(width, 0, kIntMax - std::max<Int>(left, 0));
  height = std::clamp<Int>(height, 0, kIntMax - std::max<Int>(top, 0));
  return QRect(int(left), int(top), int(width), int(height));
}

}  // namespace

FXLayoutSettings FXDrawModeSettings(TDrawMode mode) {
  FXLayoutSettings settings;
  auto centre = [&settings] {
    settings.AlignHorizontal = FXLayoutAlign::Center;
    settings.AlignVertical = FXLayoutAlign::Center;
  };
  switch (mode) {
    case TDrawMode::Fill:
      settings.Scale = FXLayoutScale::Fill;
      break;
    case TDrawMode::Fit:
      settings.Scale = FXLayoutScale::Fit;
      break;
    case TDrawMode::Stretch:
      settings.Scale = FXLayoutScale::Stretch;
      break;
    case TDrawMode::Center:
      settings.Scale = FXLayoutScale::None;
      centre();
      break;
    case TDrawMode::CenterFill:
      settings.Scale = FXLayoutScale::Fill;
      centre();
      break;
    case TDrawMode::Center3Fill:
      settings.Scale = FXLayoutScale::Fill;
      centre();
      settings.DivisorHorizontal = 3;
      settings.DivisorVertical = 3;
      break;
    case TDrawMode::CenterFit:
      settings.Scale = FXLayoutScale::Fit;
      centre();
      break;
    case TDrawMode::Normal:
      settings.Scale = FXLayoutScale::None;
      break;
    case TDrawMode::Tile:
      settings.Scale = FXLayoutScale::None;
      settings.Tiled = true;
      break;
  }
  return settings;
}

QRect FXDrawRect::Bounds() const {
  return MakeRect(std::min(Left, Right), std::min(Top, Bottom), std::abs(Int{Right} - Left),
                  std::abs(Int{Bottom} - Top));
}

QRect FXPictureLayout::Tile(int column, int row) const {
  return MakeRect(First.x() + Int{column} * Step.width(), First.y() + Int{row} * Step.height(), First.width(),
                  First.height());
}

FXDrawRect FXPictureLayout::Destination(int column, int row) const {
  const QRect tile = Tile(column, row);
  const int right = Narrow(Int{tile.x()} + tile.width());
  const int bottom = Narrow(Int{tile.y()} + tile.height());
  FXDrawRect result{tile.x(), tile.y(), right, bottom};
  if (MirrorX) std::swap(result.Left, result.Right);
  if (MirrorY) std::swap(result.Top, result.Bottom);
  return result;
}

std::vector<QRect> FXPictureLayout::Rects() const {
  std::vector<QRect> rects;
  if (Empty()) return rects;
  rects.reserve(static_cast<std::size_t>(Count()));
  for (int row = 0; row < Rows; ++row) {
    for (int column = 0; column < Columns; ++column) rects.push_back(Tile(column, row));
  }
  return rects;
}

bool FXPictureLayout::CoversAlone(const QRect& area) const { return Count() == 1 && First.contains(area); }

FXPictureLayout FXLayoutPicture(const QRect& container, QSize picture, const FXLayoutSettings& settings) {
  FXPictureLayout layout;
  const Int w = picture.width();
  const Int h = picture.height();
  if (w <= 0 || h <= 0) return layout;

  // 1. The container less its margin.
  const Int left = Int{container.x()} + settings.Margin;
  const Int top = Int{container.y()} + settings.Margin;
  const Int width = std::max<Int>(0, Int{container.width()} - 2 * Int{settings.Margin});
  const Int height = std::max<Int>(0, Int{container.height()} - 2 * Int{settings.Margin});

  // 2. The content's size; it starts at the container's top-left.
  Int contentWidth = w;
  Int contentHeight = h;
  const double scaledHeight = double(h) * (double(width) / double(w));  // the height at the container's width
  switch (settings.Scale) {
    case FXLayoutScale::None:
      break;
    case FXLayoutScale::Stretch:
      contentWidth = width;
      contentHeight = height;
      break;
    case FXLayoutScale::Fill:
      contentWidth = width;
      contentHeight = height;
      if (scaledHeight < double(height))
        contentWidth = Trunc(double(w) * double(height) / double(h));
      else
        contentHeight = Trunc(scaledHeight);
      break;
    case FXLayoutScale::Fit:
      contentWidth = width;
      contentHeight = height;
      if (scaledHeight > double(height))
        contentWidth = Trunc(double(w) * double(height) / double(h));
      else
        contentHeight = Trunc(scaledHeight);
      break;
    case FXLayoutScale::ByFactors:
      contentWidth = RoundEven(double(w) * settings.FactorHorizontal);
      contentHeight = RoundEven(double(h) * settings.FactorVertical);
      break;
    case FXLayoutScale::ByContainer:
      contentWidth = RoundEven(double(width) * settings.FactorHorizontal);
      contentHeight = RoundEven(double(height) * settings.FactorVertical);
      break;
  }
  contentWidth = std::max<Int>(0, contentWidth);
  contentHeight = std::max<Int>(0, contentHeight);

  // 3. Tiles: as many as start inside the container (the last ones may be
  // cut off), the content's far edges being those of the last tile.
  Int columns = 1;
  Int rows = 1;
  Int stepX = 0;
  Int stepY = 0;
  if (settings.Tiled) {
    stepX = contentWidth + settings.TileSpacing;
    stepY = contentHeight + settings.TileSpacing;
    if (stepX <= 0 || stepY <= 0) return layout;
    const Int spanX = width + settings.TileSpacing;
    const Int spanY = height + settings.TileSpacing;
    columns = spanX / stepX + (settings.TileRoundUpHorizontal && spanX % stepX > 0 ? 1 : 0);
    rows = spanY / stepY + (settings.TileRoundUpVertical && spanY % stepY > 0 ? 1 : 0);
    if (columns <= 0 || rows <= 0) return layout;
  }
  const Int contentRight = left + (columns - 1) * stepX + contentWidth;
  const Int contentBottom = top + (rows - 1) * stepY + contentHeight;

  // 4. Alignment moves every tile by the same offsets.
  const Int dx = AlignOffset(settings.AlignHorizontal, settings.DivisorHorizontal, left + width - contentRight);
  const Int dy = AlignOffset(settings.AlignVertical, settings.DivisorVertical, top + height - contentBottom);

  // 5. The final shrink.
  const Int shrink = settings.Shrink;
  layout.First = MakeRect(left + dx + shrink, top + dy + shrink, contentWidth - 2 * shrink, contentHeight - 2 * shrink);
  layout.Step = QSize(Narrow(stepX), Narrow(stepY));
  layout.Columns = Narrow(columns);
  layout.Rows = Narrow(rows);
  return layout;
}

FXPictureLayout FXPictureDestinations(const QRect& view, QSize picture, TDrawMode mode, int inflation, bool flipX,
                                      bool flipY) {
  if (picture.width() <= 0 || picture.height() <= 0) {
    FXPictureLayout whole;
    whole.First = view;
    whole.Columns = 1;
    whole.Rows = 1;
    return whole;
  }
  FXPictureLayout layout = FXLayoutPicture(view, picture, FXDrawModeSettings(mode));
  if (layout.Empty()) return layout;
  const Int grow = inflation;
  layout.First = MakeRect(Int{layout.First.x()} - grow, Int{layout.First.y()} - grow,
                          Int{layout.First.width()} + 2 * grow, Int{layout.First.height()} + 2 * grow);
  layout.MirrorX = flipX;
  layout.MirrorY = flipY;
  return layout;
}

}  // namespace lumen
