/*
 * Holds one icon as a value whose IconType says which source field counts, and paints it into a
 * rectangle. Draw asks Shown first and relies on it: the list index and the null pictures are
 * tested there and not again. Pictures are scaled here, while a glyph's code point is handed on to
 * FXDrawGlyph.
 */
#include "lumen/icon_select.h"

#include <QPainter>

#include "lumen/icon_font.h"

namespace lumen {

FXIconSelect FXIconSelect::Segoe(char32_t codePoint) {
  FXIconSelect icon;
  icon.Enabled = true;
  icon.IconType = FXIconType::SegoeIcon;
  icon.SelectSegoe = codePoint;
  return icon;
}

FXIconSelect FXIconSelect::FromPixmap(const QPixmap& picture) {
  FXIconSelect icon;
  icon.Enabled = true;
  icon.IconType = FXIconType::Image;
  icon.Picture = picture;
  return icon;
}

bool FXIconSelect::Shown() const {
  if (!Enabled) return false;
  switch (IconType) {
    case FXIconType::None: return false;
    case FXIconType::Image: return !Picture.isNull();
    case FXIconType::BitMap: return !BitMap.isNull();
    case FXIconType::ImageList:
      // The range test must come before the indexing: ImageIndex and ImageList are public and set
      // separately, so the index may be negative or past the end.
      return ImageIndex >= 0 && ImageIndex < ImageList.size() && !ImageList[ImageIndex].isNull();
    case FXIconType::SegoeIcon: return SelectSegoe != 0;
  }
  return false;
}

namespace {

// Scales `size` to fit `rect` with its proportions kept, centred.
QRectF FitCentred(const QSizeF& size, const QRectF& rect) {
  if (size.isEmpty()) return {};
  // Small pictures are enlarged as well: 16 × 8 in a 40 × 40 rectangle at (0, 0) becomes 40 × 20,
  // placed at (0, 10).
  const QSizeF fitted = size.scaled(rect.size(), Qt::KeepAspectRatio);
  return QRectF(rect.center().x() - fitted.width() / 2, rect.center().y() - fitted.height() / 2, fitted.width(),
                fitted.height());
}

}  // namespace

void FXIconSelect::Draw(QPainter& painter, const QRectF& rect, const QColor& color) const {
  if (!Shown() || rect.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  switch (IconType) {
    case FXIconType::Image: painter.drawPixmap(FitCentred(Picture.size(), rect), Picture, Picture.rect()); break;
    case FXIconType::BitMap: painter.drawImage(FitCentred(BitMap.size(), rect), BitMap, BitMap.rect()); break;
    case FXIconType::ImageList: {
      const QPixmap& picture = ImageList[ImageIndex];
      painter.drawPixmap(FitCentred(picture.size(), rect), picture, picture.rect());
      break;
    }
    case FXIconType::SegoeIcon: FXDrawGlyph(painter, rect, SelectSegoe, color); break;
    case FXIconType::None: break;
  }
  painter.restore();
}

bool FXIconSelect::operator==(const FXIconSelect& other) const {
  // A cache key stands for the shared pixel data: copies of one picture compare equal, two
  // separate loads of the same file do not.
  return Enabled == other.Enabled && IconType == other.IconType && Picture.cacheKey() == other.Picture.cacheKey() &&
         BitMap.cacheKey() == other.BitMap.cacheKey() && ImageIndex == other.ImageIndex &&
         SelectSegoe == other.SelectSegoe && ImageList.size() == other.ImageList.size();
}

}  // namespace lumen
