// The icon of a control (FXIconSelect) and the placement words the drawn
// controls share: where an icon stands beside a caption (FXDrawLayout) and
// how a block sits in its area (TLayout).
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace lumen {

enum class FXDrawLayout { Left, Top, Right, Bottom };
enum class TLayout { Beginning, Center, Ending };

// The text alignment flags of a placement.
constexpr Qt::Alignment FXHorizontalAlignment(TLayout layout) {
  return layout == TLayout::Center ? Qt::AlignHCenter : layout == TLayout::Ending ? Qt::AlignRight : Qt::AlignLeft;
}
constexpr Qt::Alignment FXVerticalAlignment(TLayout layout) {
  return layout == TLayout::Beginning ? Qt::AlignTop : layout == TLayout::Ending ? Qt::AlignBottom : Qt::AlignVCenter;
}

enum class FXIconType { None, Image, BitMap, ImageList, SegoeIcon };

// What a control shows as its icon: a picture, a bitmap, one entry of a
// list of pictures, or one glyph of the icon font given by the private-use
// code point the forms use (Image.SelectSegoe = U+E73E and so on). Only an
// enabled icon of a kind other than None is drawn.
class FXIconSelect {
 public:
  FXIconSelect() = default;
  // An enabled glyph icon.
  static FXIconSelect Segoe(char32_t codePoint);
  static FXIconSelect FromPixmap(const QPixmap& picture);

  bool Enabled = false;
  FXIconType IconType = FXIconType::None;
  QPixmap Picture;             // Image
  QImage BitMap;               // BitMap
  QList<QPixmap> ImageList;    // ImageList, with ImageIndex
  int ImageIndex = 0;
  char32_t SelectSegoe = 0;    // SegoeIcon

  // Whether Draw would draw anything.
  bool Shown() const;
  // Draws the icon into `rect`: a glyph (through the icon font's table) in
  // `color`, a picture scaled to fit with its proportions kept, centred.
  void Draw(QPainter& painter, const QRectF& rect, const QColor& color) const;

  bool operator==(const FXIconSelect& other) const;
};

}  // namespace lumen
