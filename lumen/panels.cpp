/*
 * Paints containers whose colour comes from a background role looked up in a colour set. FXPanel
 * fills its own set in ApplyColors, which runs at construction, on a role change and on a theme
 * change, and also feeds the palette. FXCustomLayout looks its role up at paint time, and FXLayout
 * adds resizing to the extent of its children.
 */
#include "lumen/panels.h"

#include <QChildEvent>
#include <QPainter>

#include "lumen/theme_manager.h"

namespace lumen {

// ------------------------------------------------------------------ panel --

FXPanel::FXPanel(QWidget* parent) : QWidget(parent) {
  QFont font = this->font();
  font.setFamily(ThemeManager().FormFont);
  setFont(font);
  ApplyColors();
}

void FXPanel::ApplyColors() {
  const FXThemeManager& theme = ThemeManager();
  // The theme's colours go in first and enabled custom ones after them; in the other order the
  // theme would overwrite the custom colours.
  theme.LoadColorSet(FDrawColors);
  if (CustomColors.Enabled()) FDrawColors.LoadFrom(CustomColors, theme.DarkTheme());
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, ToQColor(FDrawColors.ForeGround()));
  palette.setColor(QPalette::Window, ToQColor(Background()));
  setPalette(palette);
}

FXColor FXPanel::Background() const {
  return FBackground == FXBackgroundColor::Content ? FDrawColors.BackGroundInterior() : FDrawColors.BackGround();
}

void FXPanel::SetBackgroundColor(FXBackgroundColor role) {
  if (role == FBackground) return;
  FBackground = role;
  // The palette's Window entry depends on the role too, so a repaint alone would leave it at the
  // old colour.
  ApplyColors();
  update();
}

void FXPanel::SetAccentLine(bool on) {
  if (on == FAccentLine) return;
  FAccentLine = on;
  update();
}

void FXPanel::SetAccentLineWidth(int width) {
  if (width == FLineWidth) return;
  FLineWidth = width;
  update();
}

void FXPanel::UpdateTheme(bool updateChildren) {
  // Recolour before notifying: children blend with Background(), which would otherwise still give
  // the old theme's colour.
  ApplyColors();
  update();
  if (updateChildren) NotifyChildren(this);
}

void FXPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(Background()));
  // The bar keeps 10 pixels free above and below, so a height of 20 leaves nothing to draw and a
  // height of 60 gives a bar of 40.
  if (FAccentLine && height() > 20) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ToQColor(ThemeManager().AccentColor()));
    // Corners of 8 across: a radius of 4.
    painter.drawRoundedRect(QRectF(10, 10, FLineWidth, height() - 20), 4, 4);
  }
}

// ----------------------------------------------------------------- layout --

FXCustomLayout::FXCustomLayout(QWidget* parent) : FXControl(parent) {
  resize(250, 200);
  setFocusPolicy(Qt::NoFocus);
  UpdateColors();
}

FXColor FXCustomLayout::LayoutColor() const {
  return FBackground == FXBackgroundColor::Content ? FDrawColors.BackGroundInterior() : FDrawColors.BackGround();
}

void FXCustomLayout::SetBackgroundColor(FXBackgroundColor role) {
  if (role == FBackground) return;
  FBackground = role;
  update();
}

void FXCustomLayout::SetKeepSolid(bool on) {
  if (on == FKeepSolid) return;
  FKeepSolid = on;
  update();
}

void FXCustomLayout::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Without KeepSolid the layout shows what lies behind it unless its role
  // sets it off from its parent.
  if (FKeepSolid || LayoutColor() != BackgroundBehind(this)) painter.fillRect(rect(), ToQColor(LayoutColor()));
}

void FXLayout::SetAutoSize(bool on) {
  // There is no early return for an unchanged value, so passing true again refits; passing false
  // keeps the current size.
  FAutoSize = on;
  if (on) FitChildren();
}

void FXLayout::childEvent(QChildEvent* event) {
  FXCustomLayout::childEvent(event);
  if (FAutoSize && (event->added() || event->removed())) FitChildren();
}

void FXLayout::FitChildren() {
  QRect bounds;
  for (QObject* child : children()) {
    // isHidden rather than !isVisible: children of a layout not yet on screen are not visible but
    // still count.
    if (auto* widget = qobject_cast<QWidget*>(child); widget != nullptr && !widget->isHidden()) {
      bounds = bounds.united(widget->geometry());
    }
  }
  // QRect::right() is x + width - 1, hence the + 1: a child at x 10, 100 wide, gives a width of
  // 110. Without children to measure the size stays.
  if (bounds.isValid()) resize(bounds.right() + 1, bounds.bottom() + 1);
}

}  // namespace lumen
