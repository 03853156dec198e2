// Two small picture controls: FXStandardIcon, the library's standard symbols
// on a coloured disc (the icons of the dialogs and task windows, the editor's
// empty-state panel), and FXIconView, one icon kept square and placed inside
// its area (the uninstaller's page glyphs and logo).
//
// The geometry both draw with is kept in pure functions so that it can be
// checked as numbers: the star's corners, the square shape of a resized icon
// and the icon view's placement.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>

#include "lumen/control.h"
#include "lumen/icon_select.h"

namespace lumen {

enum class FXStandardIconType { None, Checkmark, Error, Question, Information, Warning, Star };

// The colour of the disc behind a symbol (#6CCB5F for the check mark and so
// on); the same in light and dark mode.
FXColor FXStandardIconDiscColor(FXStandardIconType icon);
// What the symbol means, as told to assistive technology ("Information",
// "Warning", ...); empty for None.
QString FXStandardIconMeaning(FXStandardIconType icon);

// The five corners of the star in a content area of `size`, relative to its
// top left: P0 the top point, P1 and P4 the left and right points, P2 and P3
// the bottom points. The outline runs P0, P2, P4, P1, P3 and is filled by
// the non-zero rule, so the pentagon in the middle is filled too.
std::array<QPoint, 5> FXStarPoints(QSize size);

// The size a proportional (square) icon takes when its size changes from
// `previous` to `requested`: a new width decides; a change of the height
// alone decides instead.
QSize FXSquareSize(QSize previous, QSize requested);

class FXStandardIcon : public FXControl {
  Q_OBJECT

 public:
  explicit FXStandardIcon(QWidget* parent = nullptr);

  FXStandardIconType SelectedIcon() const { return FIcon; }
  void SetSelectedIcon(FXStandardIconType icon);
  // The width of the symbol's lines in per cent of the content width.
  int PenWidth() const { return FPenWidth; }
  void SetPenWidth(int percent);
  // Keep the control square.
  bool Proportional() const { return FProportional; }
  void SetProportional(bool proportional);
  // The disc in the accent colour instead of the symbol's own.
  bool UseAccentColor() const { return FUseAccentColor; }
  void SetUseAccentColor(bool useAccent);

  // The client area (the disc) and the content area inside the padding
  // (contentsMargins()) that the symbol is drawn in.
  QRect DrawRect() const { return rect(); }
  QRect MainRect() const { return contentsRect(); }
  // The disc's colour as drawn now.
  FXColor DiscColor() const;

  QAccessible::Role AccessibleRole() const override { return QAccessible::Graphic; }
  QString AccessibleName() const override;

  QSize sizeHint() const override { return {60, 60}; }
  bool hasHeightForWidth() const override { return FProportional; }
  int heightForWidth(int width) const override { return FProportional ? width : QWidget::heightForWidth(width); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  FXStandardIconType FIcon = FXStandardIconType::Checkmark;
  int FPenWidth = 10;
  bool FProportional = true;
  bool FUseAccentColor = false;
  QSize FLastSize{60, 60};
};

// Where an icon view draws its icon: `drawRect` scaled by `scale` (rounded),
// cut to a square of its smaller side, and placed inside `drawRect` at the
// beginning, centre (rounding toward zero) or end of each axis.
QRect FXIconViewRect(const QRect& drawRect, double scale, TLayout horizontal, TLayout vertical);

class FXIconView : public FXControl {
  Q_OBJECT

 public:
  explicit FXIconView(QWidget* parent = nullptr);

  const FXIconSelect& Image() const { return FImage; }
  void SetImage(const FXIconSelect& image);
  double Scale() const { return FScale; }
  void SetScale(double scale);
  TLayout LayoutHorizontal() const { return FHorizLayout; }
  void SetLayoutHorizontal(TLayout layout);
  TLayout LayoutVertical() const { return FVertLayout; }
  void SetLayoutVertical(TLayout layout);
  // Draw a glyph in the accent colour rather than the foreground.
  bool UseAccentAsForeground() const { return FUseAccentAsForeground; }
  void SetUseAccentAsForeground(bool useAccent);

  QRect DrawRect() const { return rect(); }
  // Worked out from the present size each time: a hidden control is not told
  // of its new size until it is shown.
  QRect IconRect() const { return FXIconViewRect(DrawRect(), FScale, FHorizLayout, FVertLayout); }

  QAccessible::Role AccessibleRole() const override { return QAccessible::Graphic; }
  // The accessible name, else what the glyph stands for.
  QString AccessibleName() const override;

  QSize sizeHint() const override { return {60, 60}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  FXIconSelect FImage;
  double FScale = 1.0;
  TLayout FHorizLayout = TLayout::Center;
  TLayout FVertLayout = TLayout::Center;
  bool FUseAccentAsForeground = false;
};

}  // namespace lumen
