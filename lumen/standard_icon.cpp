/*
 * Paints two small picture widgets, a symbol on a coloured disc and one icon kept square inside
 * its area. Setters store a value and, when it differs, ask for a repaint; paintEvent then works
 * everything out afresh from the fields and the present size. The geometry comes from free
 * functions that touch no widget state: FXStarPoints and FXSquareSize serve FXStandardIcon,
 * FXIconViewRect serves FXIconView. FXStandardIcon also carries the last accepted size from one
 * resize to the next, because squaring has to know which side changed.
 */
#include "lumen/standard_icon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "lumen/icon_font.h"
#include "lumen/theme_manager.h"

namespace lumen {

namespace {

// Cuts the fraction off toward zero, so 26.67 gives 26; symbol coordinates land on whole pixels
// this way.
int Trunc(double value) { return static_cast<int>(std::trunc(value)); }

// Nearest integer, halves to the even neighbour.
int RoundEven(double value) { return static_cast<int>(std::nearbyint(value)); }

}  // namespace

FXColor FXStandardIconDiscColor(FXStandardIconType icon) {
  switch (icon) {
    case FXStandardIconType::Checkmark: return FXHex(0x6CCB5F);
    case FXStandardIconType::Error: return FXHex(0xFF99A4);
    case FXStandardIconType::Question:
    case FXStandardIconType::Information: return FXHex(0xB0C5D6);
    case FXStandardIconType::Warning:
    case FXStandardIconType::Star: return FXHex(0xFCE100);
    case FXStandardIconType::None: break;
  }
  // Reached for None. paintEvent returns before it asks for a disc colour in that case, so this 0
  // is not painted.
  return 0;
}

// Gives the meaning rather than the shape, which is why Checkmark reads "Success". AccessibleName
// falls back on this text.
QString FXStandardIconMeaning(FXStandardIconType icon) {
  switch (icon) {
    case FXStandardIconType::Checkmark: return QStringLiteral("Success");
    case FXStandardIconType::Error: return QStringLiteral("Error");
    case FXStandardIconType::Question: return QStringLiteral("Question");
    case FXStandardIconType::Information: return QStringLiteral("Information");
    case FXStandardIconType::Warning: return QStringLiteral("Warning");
    case FXStandardIconType::Star: return QStringLiteral("Star");
    case FXStandardIconType::None: break;
  }
  return {};
}

// Every corner is measured from the top point, with s as the unit of length. For 60 x 60: x = 30,
// y = 8 and s = 26, which gives P0 (30,8), P1 (9,23), P2 (17,48), P3 (43,48) and P4 (51,23). Each
// offset is truncated before it is added or subtracted, so left and right stay mirror images about
// x.
std::array<QPoint, 5> FXStarPoints(QSize size) {
  const int w = size.width();
  const int h = size.height();
  const int x = w / 2;
  const int y = RoundEven(h / 7.5);
  const int s = Trunc(w / 2.25);
  return {QPoint(x, y),                                           // P0, the top
          QPoint(x - Trunc(0.809 * s), y + Trunc(0.588 * s)),     // P1, left
          QPoint(x - s / 2, y + Trunc(1.539 * s)),                // P2, bottom left
          QPoint(x + s / 2, y + Trunc(1.539 * s)),                // P3, bottom right
          QPoint(x + Trunc(0.809 * s), y + Trunc(0.588 * s))};    // P4, right
}

// From 60 x 60, a request for 80 x 50 gives 80 x 80 because the width changed, and 60 x 90 gives
// 90 x 90 because only the height did. When both sides change, the width wins.
QSize FXSquareSize(QSize previous, QSize requested) {
  if (requested.width() != previous.width()) return {requested.width(), requested.width()};
  return {requested.height(), requested.height()};
}

// ---------------------------------------------------------------------------
// FXStandardIcon

FXStandardIcon::FXStandardIcon(QWidget* parent) : FXControl(parent) {
  // The same 60 x 60 that FLastSize starts with, so the first real resize is compared with the
  // true earlier size.
  resize(60, 60);
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void FXStandardIcon::SetSelectedIcon(FXStandardIconType icon) {
  if (icon == FIcon) return;
  FIcon = icon;
  update();
}

void FXStandardIcon::SetPenWidth(int percent) {
  if (percent == FPenWidth) return;
  FPenWidth = percent;
  update();
}

// Three things must agree on the new mode: FProportional, which hasHeightForWidth() reports, the
// size policy, and the size itself. Switching on squares by the width, so 80 x 50 becomes 80 x 80.
void FXStandardIcon::SetProportional(bool proportional) {
  if (proportional == FProportional) return;
  FProportional = proportional;
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(proportional);
  setSizePolicy(policy);
  if (FProportional && height() != width()) resize(width(), width());
  // Recorded here as well as in resizeEvent, since a hidden control gets no event yet and the next
  // squaring would compare with an outdated size.
  FLastSize = size();
  // Tells a surrounding layout that the height-for-width answer has changed.
  updateGeometry();
}

void FXStandardIcon::SetUseAccentColor(bool useAccent) {
  if (useAccent == FUseAccentColor) return;
  FUseAccentColor = useAccent;
  update();
}

// The accent replaces the disc colour only; the symbol on it keeps the foreground colour.
FXColor FXStandardIcon::DiscColor() const {
  return FUseAccentColor ? FDrawColors.Accent() : FXStandardIconDiscColor(FIcon);
}

// A name set through Qt's accessibleName property wins over the symbol's meaning.
QString FXStandardIcon::AccessibleName() const {
  return accessibleName().isEmpty() ? FXStandardIconMeaning(FIcon) : accessibleName();
}

void FXStandardIcon::resizeEvent(QResizeEvent* event) {
  FXControl::resizeEvent(event);
  // Squaring here, after the fact, catches every way the size can change
  // (resize, setGeometry, a layout); the second resize it causes is square
  // already and stops.
  // A hidden control hears of its size only when shown, and then without
  // its old size, so the last size seen is remembered here.
  if (FProportional && width() != height()) {
    resize(FXSquareSize(FLastSize, event->size()));
    // FLastSize is left alone here. The resize just asked for brings its own event, and that one
    // records the square size.
    return;
  }
  FLastSize = size();
}

void FXStandardIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Comes before the test for None, so choosing None wipes the earlier symbol instead of leaving
  // it on screen.
  painter.fillRect(rect(), ToQColor(FDrawColors.BackGround()));
  if (FIcon == FXStandardIconType::None) return;
  painter.setRenderHint(QPainter::Antialiasing);

  painter.setPen(Qt::NoPen);
  painter.setBrush(ToQColor(DiscColor()));
  // The disc fills the whole client area, while the symbol keeps to the content area; contents
  // margins therefore shrink the symbol and not the disc.
  painter.drawEllipse(QRectF(DrawRect()));

  const QRect main = MainRect();
  const int w = main.width();
  const int h = main.height();
  // Margins can use up the whole area; the disc then stands alone.
  if (w <= 0 || h <= 0) return;
  const QColor foreground = ToQColor(FDrawColors.ForeGround());
  // From here on coordinates count from the content area's top left, as FXStarPoints expects.
  painter.translate(main.topLeft());

  QPen pen(foreground);
  // The pen scales with the symbol: 10 per cent of a content width of 60 is 6.
  pen.setWidthF(w * FPenWidth / 100.0);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  auto point = [](double x, double y) { return QPointF(Trunc(x), Trunc(y)); };

  switch (FIcon) {
    case FXStandardIconType::Checkmark: {
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      // For 60 x 60 the stroke runs (12,31), (24,42), (44,16): a short way down, then a long way
      // up to the right.
      const QPointF line[] = {point(w / 4.9, h / 1.9), point(w / 2.5, h / 1.4), point(w / 1.35, h / 3.6)};
      painter.drawPolyline(line, 3);
      break;
    }
    case FXStandardIconType::Error:
      painter.setPen(pen);
      // The two diagonals span the middle third, from (20,20) to (40,40) for 60 x 60, and the
      // second mirrors the first.
      painter.drawLine(point(w / 3.0, h / 3.0), point(w - w / 3.0, h - h / 3.0));
      painter.drawLine(point(w - w / 3.0, h / 3.0), point(w / 3.0, h - h / 3.0));
      break;
    case FXStandardIconType::Question:
    case FXStandardIconType::Information:
    case FXStandardIconType::Warning: {
      // The Windows face is Calibri; Carlito has the same metrics where it is
      // installed, else the form font stands in.
      QFont font;
      font.setFamilies({QStringLiteral("Calibri"), QStringLiteral("Carlito"), ThemeManager().FormFont});
      font.setBold(true);
      // 60 x 60 gives 33 points. The lower bound of 1 matters for a content area of one pixel,
      // where truncation gives 0, a size QFont does not accept.
      font.setPointSize(std::max(1, Trunc(std::min(w, h) / 1.8)));
      painter.setFont(font);
      painter.setPen(foreground);
      const QString text = FIcon == FXStandardIconType::Question      ? QStringLiteral("?")
                           : FIcon == FXStandardIconType::Information ? QStringLiteral("i")
                                                                      : QStringLiteral("!");
      painter.drawText(QRect(0, 0, w, h), Qt::AlignCenter, text);
      break;
    }
    case FXStandardIconType::Star: {
      const std::array<QPoint, 5> p = FXStarPoints(QSize(w, h));
      QPainterPath star;
      // QPainterPath starts with the odd-even rule, which would leave the middle open where the
      // outline crosses itself.
      star.setFillRule(Qt::WindingFill);
      star.moveTo(p[0]);
      star.lineTo(p[2]);
      star.lineTo(p[4]);
      star.lineTo(p[1]);
      star.lineTo(p[3]);
      star.closeSubpath();
      painter.setPen(Qt::NoPen);
      painter.setBrush(foreground);
      painter.drawPath(star);
      break;
    }
    case FXStandardIconType::None: break;
  }
}

// ---------------------------------------------------------------------------
// FXIconView

QRect FXIconViewRect(const QRect& drawRect, double scale, TLayout horizontal, TLayout vertical) {
  const int width = RoundEven(drawRect.width() * scale);
  const int height = RoundEven(drawRect.height() * scale);
  // The smaller scaled side is used for both axes. An area of 60 x 40 at scale 0.5 gives 30 and
  // 20, so the side is 20, and centred it sits at (20,10). A negative scale ends as side 0, an
  // empty rectangle for which paintEvent draws no icon. A scale above 1 lets the square reach
  // beyond the area: 60 x 60 at 1.5 centres at (-15,-15).
  const int side = std::max(0, std::min(width, height));
  auto place = [side](int start, int length, TLayout layout) {
    switch (layout) {
      case TLayout::Beginning: return start;
      case TLayout::Center: return start + (length - side) / 2;  // C++ division truncates toward zero
      case TLayout::Ending: return start + length - side;
    }
    return start;
  };
  return QRect(place(drawRect.x(), drawRect.width(), horizontal), place(drawRect.y(), drawRect.height(), vertical),
               side, side);
}

FXIconView::FXIconView(QWidget* parent) : FXControl(parent) {
  FImage.Enabled = true;
  resize(60, 60);
}

// Repaints without comparing, unlike the other setters, and replaces the whole selection, Enabled
// included.
void FXIconView::SetImage(const FXIconSelect& image) {
  FImage = image;
  update();
}

void FXIconView::SetScale(double scale) {
  if (scale == FScale) return;
  FScale = scale;
  update();
}

void FXIconView::SetLayoutHorizontal(TLayout layout) {
  if (layout == FHorizLayout) return;
  FHorizLayout = layout;
  update();
}

void FXIconView::SetLayoutVertical(TLayout layout) {
  if (layout == FVertLayout) return;
  FVertLayout = layout;
  update();
}

void FXIconView::SetUseAccentAsForeground(bool useAccent) {
  if (useAccent == FUseAccentAsForeground) return;
  FUseAccentAsForeground = useAccent;
  update();
}

// The order is the name set by the user, then the glyph's meaning, then nothing. An image that is
// not a glyph, is not shown or is not in the table has no text of its own.
QString FXIconView::AccessibleName() const {
  if (!accessibleName().isEmpty()) return accessibleName();
  if (FImage.Shown() && FImage.IconType == FXIconType::SegoeIcon) {
    if (const FXGlyph* glyph = FXFindGlyph(FImage.SelectSegoe)) return QString::fromUtf8(glyph->Meaning);
  }
  return {};
}

void FXIconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(FDrawColors.BackGround()));
  // Sizes are in device-independent pixels, so a change of the screen's
  // scaling leaves the rectangle as it is; only the control's size moves it.
  const QRect iconRect = IconRect();
  // The background is already filled at this point, so an image that is switched off or scaled to
  // nothing leaves a clean area.
  if (!FImage.Shown() || iconRect.isEmpty()) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = ToQColor(FUseAccentAsForeground ? FDrawColors.Accent() : FDrawColors.ForeGround());
  // Glyphs go through the icon font's table (FXDrawGlyph).
  FImage.Draw(painter, QRectF(iconRect), color);
}

}  // namespace lumen
