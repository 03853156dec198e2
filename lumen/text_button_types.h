// Placement and icon types shared with the button; they live here only until
// the button's own header (icon_select.h) is on this branch, and follow its
// interface so that switching is one include.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRectF>

#include "lumen/icon_font.h"

namespace lumen {

enum class TLayout { Beginning, Center, Ending };

enum class FXIconType { None, Image, BitMap, ImageList, SegoeIcon };

struct FXIconSelect {
  static FXIconSelect Segoe(char32_t codePoint) {
    FXIconSelect icon;
    icon.Enabled = true;
    icon.IconType = FXIconType::SegoeIcon;
    icon.SelectSegoe = codePoint;
    return icon;
  }

  bool Enabled = false;
  FXIconType IconType = FXIconType::None;
  QPixmap Picture;
  QImage BitMap;
  char32_t SelectSegoe = 0;

  bool Shown() const { return Enabled && IconType != FXIconType::None; }
  void Draw(QPainter& painter, const QRectF& rect, const QColor& color) const {
    if (!Shown()) return;
    if (IconType == FXIconType::SegoeIcon) FXDrawGlyph(painter, rect, SelectSegoe, color);
    else if (IconType == FXIconType::Image && !Picture.isNull()) painter.drawPixmap(rect, Picture, Picture.rect());
    else if (IconType == FXIconType::BitMap && !BitMap.isNull()) painter.drawImage(rect, BitMap);
  }
};

}  // namespace lumen
