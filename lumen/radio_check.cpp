/*
 * Draws and runs a radio button and a three-state check box on top of a common base that handles
 * layout, colours, mouse and keys. The base measures the font to place glyph, image and text, then
 * paints the text and image and leaves the glyph to PaintGlyphs. A completed click or an
 * activation key ends in UserActivate, where each control picks its next state and passes it to
 * its setter. The setter stores the state, tells screen readers and emits the signal, to which the
 * std::function callbacks are connected. The check box also runs a timer that moves the drawn mark
 * forward and asks for repaints.
 */
#include "lumen/radio_check.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "lumen/icon_font.h"
#include "lumen/theme_manager.h"

namespace lumen {

namespace {

// Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter, so both are tested.
bool IsActivationKey(int key) { return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter; }

// The check box's mark runs 20 steps of 5 per cent. The steps come at the
// pace of a display frame.
constexpr int kAnimationTickMs = 16;
// From 0 to 100 in steps of 5 takes 20 ticks, about 320 ms at 16 ms each.
constexpr int kAnimationStep = 5;

// Part of the line from `from` to `to`, `percent` of its length from `from`.
void DrawPartialLine(QPainter& painter, QPointF from, QPointF to, double percent) {
  // Nothing is drawn at zero, since a zero-length line with a round cap may still leave a dot.
  if (percent <= 0) return;
  // Values above 100 stop at `to`. From (0,0) to (10,0) with 30 per cent, t is 0.3 and the line
  // ends at (3,0).
  const double t = std::min(percent, 100.0) / 100.0;
  painter.drawLine(from, from + (to - from) * t);
}

// A negative `by` shrinks the rectangle; each side moves, so the width changes by twice the
// amount.
QRect Grown(const QRect& rect, int by) { return rect.adjusted(-by, -by, by, by); }

// The choice controls have no face of their own; their focus ring has the
// corners of a button's.
constexpr double kChoiceCueRadius = 6;

// Screen readers hear of a new checked state without asking again.
void NotifyCheckedChanged(QWidget* control) {
  // Building the event is pointless while no assistive tool is listening.
  if (!QAccessible::isActive()) return;
  // The flags in this state name what changed, not the new values; a listener reads those through
  // AccessibleState. The new state must therefore be stored before this is called.
  QAccessible::State changed;
  changed.checked = true;
  changed.checkStateMixed = true;
  QAccessibleStateChangeEvent event(control, changed);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

// ----------------------------------------------------------- shared layout --

FXChoiceControl::FXChoiceControl(QWidget* parent, const QString& text) : FXControl(parent), FText(text) {
  resize(180, 30);
  setFocusPolicy(Qt::StrongFocus);
  QFont font = this->font();
  font.setFamily(ThemeManager().FormFont);
  setFont(font);
  // A resize event for a hidden widget is held back until it is shown, so the rectangles are
  // worked out here to make the accessors valid at once. Colours are loaded by the derived
  // constructors.
  UpdateRects();
}

FXChoiceControl::~FXChoiceControl() = default;

// Like the setters that follow, this returns early on an equal value, so that repeated assignments
// cost no layout or repaint.
void FXChoiceControl::SetText(const QString& text) {
  if (text == FText) return;
  FText = text;
  Relayout();
}

void FXChoiceControl::SetIconScale(double value) {
  if (value == FIconScale) return;
  FIconScale = value;
  Relayout();
}

void FXChoiceControl::SetTextSpacing(int value) {
  if (value == FTextSpacing) return;
  FTextSpacing = value;
  Relayout();
}

void FXChoiceControl::SetWordWrap(bool value) {
  if (value == FWordWrap) return;
  FWordWrap = value;
  Relayout();
}

void FXChoiceControl::SetImage(const FXIconSelect& image) {
  if (image == FImage) return;
  FImage = image;
  Relayout();
}

void FXChoiceControl::SetImageScale(double value) {
  if (value == FImageScale) return;
  FImageScale = value;
  Relayout();
}

void FXChoiceControl::SetLayout(FXDrawLayout value) {
  if (value == FLayout) return;
  FLayout = value;
  Relayout();
}

void FXChoiceControl::SetAutomaticCursorPointer(bool value) {
  FAutomaticMouseCursor = value;
  // Without tracking, Qt sends move events only while a button is held, and the cursor could not
  // follow the pointer.
  setMouseTracking(value);
  if (!value) unsetCursor();
}

void FXChoiceControl::ChangeScale(double factor) {
  // Spacing is a whole number, so each call rounds: 6 at factor 1.5 gives 9, and 6 at 1.25 gives
  // 8. Scaling up and back may therefore not restore the exact value, unlike the two scales below.
  FTextSpacing = static_cast<int>(std::lround(FTextSpacing * factor));
  FImageScale *= factor;
  FIconScale *= factor;
  QFont scaled = font();
  // A font is sized in either pixels or points; pixelSize() is -1 for a font set in points. Only
  // the unit in use is scaled, and a pixel size is kept at 1 or more because Qt rejects zero.
  if (scaled.pixelSize() > 0) {
    scaled.setPixelSize(std::max(1, static_cast<int>(std::lround(scaled.pixelSize() * factor))));
  } else {
    scaled.setPointSizeF(scaled.pointSizeF() * factor);
  }
  setFont(scaled);
  resize(static_cast<int>(std::lround(width() * factor)), static_cast<int>(std::lround(height() * factor)));
  Relayout();
}

QString FXChoiceControl::AccessibleName() const {
  // A name set on the widget wins over the visible text.
  const QString name = accessibleName();
  return name.isEmpty() ? FText : name;
}

// Derives all rectangles from the font height h and the spacing s. With h = 20, icon scale 0.5 and
// s = 6, the glyph is e = 10 wide and its area 22. An image size c of 0 means that no image is
// shown and no room is kept for it.
void FXChoiceControl::UpdateRects() {
  FDrawRect = rect();
  const int h = QFontMetrics(font()).height();
  const int e = static_cast<int>(std::lround(h * FIconScale));
  const int c = FImage.Shown() ? static_cast<int>(std::lround(h * FImageScale)) : 0;
  const int s = FTextSpacing;
  const QRect d = FDrawRect;
  FImageRect = QRect();
  switch (FLayout) {
    case FXDrawLayout::Left:
    case FXDrawLayout::Right: {
      // Left layout with those numbers in a 180 by 30 control: the glyph area covers x 0 to 21 and
      // the text starts at 28. An image of scale 1.5 is 30 wide, takes x 28 to 57 and pushes the
      // text to 64. QRect::right() is the last pixel inside, hence the + 1 terms.
      const int area = e + 2 * s;
      if (FLayout == FXDrawLayout::Left) {
        FIconRect = QRect(d.left(), d.top(), area, d.height());
        FTextRect = QRect(QPoint(FIconRect.right() + 1 + s, d.top()), d.bottomRight());
      } else {
        FIconRect = QRect(d.right() + 1 - area, d.top(), area, d.height());
        FTextRect = QRect(d.topLeft(), QPoint(FIconRect.left() - 1 - s, d.bottom()));
      }
      // The image always takes the left end of the text area, even when the glyph is on the right.
      if (c > 0) {
        FImageRect = QRect(FTextRect.left(), d.top(), c, d.height());
        FTextRect.setLeft(FImageRect.right() + 1 + s);
      }
      FTextLayout = TLayout::Beginning;
      break;
    }
    case FXDrawLayout::Top:
    case FXDrawLayout::Bottom: {
      // The glyph in a square band above or below; the icon sits just above
      // the text, both centred.
      const int band = e + 2 * s;
      // Centred across the width, with y left at 0 for the translation below. In a 180 by 30
      // control with e = 10 and s = 6, x is 85; y becomes 6 for Top and 14 for Bottom.
      const QRect square(d.left() + (d.width() - e) / 2, 0, e, e);
      if (FLayout == FXDrawLayout::Top) {
        FIconRect = square.translated(0, d.top() + s);
        FTextRect = QRect(QPoint(d.left(), d.top() + band), d.bottomRight());
      } else {
        FIconRect = square.translated(0, d.bottom() + 1 - band + s);
        FTextRect = QRect(d.topLeft(), QPoint(d.right(), d.bottom() - band));
      }
      if (c > 0) {
        // The image rectangle spans the full text width and is c high; the text then begins s
        // pixels below it.
        FImageRect = QRect(FTextRect.left(), FTextRect.top(), FTextRect.width(), c);
        FTextRect.setTop(FImageRect.bottom() + 1 + s);
      }
      FTextLayout = TLayout::Center;
      break;
    }
  }
}

void FXChoiceControl::Relayout() {
  UpdateRects();
  update();
}

void FXChoiceControl::resizeEvent(QResizeEvent* event) {
  UpdateRects();
  FXControl::resizeEvent(event);
}

void FXChoiceControl::UpdateColors() {
  // The base class runs first because the accent read below comes from FDrawColors.
  FXControl::UpdateColors();
  if (isEnabled()) {
    const FXColor accent = FDrawColors.Accent();
    // The three arguments are the colours for None, Hover and Press: the accent, a lighter one and
    // a darker one. The disabled branch loads one grey three times, so the interaction state no
    // longer shows.
    FIconAccentColors.LoadColors(accent, ChangeColorLight(accent, 25), ChangeColorLight(accent, -25));
  } else {
    const FXColor grey = FXHex(0x808080);
    FIconAccentColors.LoadColors(grey, grey, grey);
  }
}

void FXChoiceControl::paintEvent(QPaintEvent*) {
  // The font and the rectangles may have changed since the last layout.
  UpdateRects();
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(FDrawColors.BackGround()));
  const QColor foreground = ToQColor(FDrawColors.ForeGround());
  painter.setPen(foreground);
  painter.setFont(font());
  // Word wrap is an extra flag bit added to the alignment; without it the text stays on one line.
  const int flags = static_cast<int>(FXHorizontalAlignment(FTextLayout) | Qt::AlignVCenter) |
                    (FWordWrap ? static_cast<int>(Qt::TextWordWrap) : 0);
  painter.drawText(FTextRect, flags, FText);
  if (FImage.Shown()) FImage.Draw(painter, FImageRect, foreground);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // PaintGlyphs may leave another pen on the painter, so the text and image are drawn before it.
  PaintGlyphs(painter);
  // Around the glyph and the text together: the whole control is the target.
  PaintFocusCue(painter, kChoiceCueRadius);
}

// ------------------------------------------------------------ mouse and keys --

void FXChoiceControl::mousePressEvent(QMouseEvent* event) {
  // Other buttons go to the base class and never arm a click.
  if (event->button() != Qt::LeftButton) {
    FXControl::mousePressEvent(event);
    return;
  }
  FMousePressed = true;
  SetInteractionState(FXControlState::Press);
  setFocus(Qt::MouseFocusReason);
  event->accept();
}

void FXChoiceControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    FXControl::mouseReleaseEvent(event);
    return;
  }
  const bool inside = rect().contains(event->position().toPoint());
  // A click needs both press and release inside the control, so dragging out before letting go
  // cancels it.
  const bool clicked = FMousePressed && inside;
  // The press flag and the interaction state are settled before UserActivate, whose signal
  // handlers then see the control at rest.
  FMousePressed = false;
  SetInteractionState(inside ? FXControlState::Hover : FXControlState::None);
  event->accept();
  if (clicked && isEnabled() && !FReadOnly) UserActivate();
}

void FXChoiceControl::mouseMoveEvent(QMouseEvent* event) {
  if (FAutomaticMouseCursor) {
    // The hand appears over the glyph area only, although a click anywhere in the control
    // activates it.
    setCursor(FIconRect.contains(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  FXControl::mouseMoveEvent(event);
}

void FXChoiceControl::keyPressEvent(QKeyEvent* event) {
  if (!IsActivationKey(event->key())) {
    FXControl::keyPressEvent(event);
    return;
  }
  event->accept();
  // The key is accepted even when nothing happens, so it does not travel on to the parent.
  // Auto-repeat is dropped because holding the key would otherwise flip a check box again and
  // again.
  if (!event->isAutoRepeat() && !FReadOnly) UserActivate();
}

void FXChoiceControl::keyReleaseEvent(QKeyEvent* event) {
  if (!IsActivationKey(event->key())) {
    FXControl::keyReleaseEvent(event);
    return;
  }
  // The action already ran on the press; the release is only swallowed to match.
  event->accept();
}

// ------------------------------------------------------------- radio button --

FXRadioButton::FXRadioButton(QWidget* parent) : FXChoiceControl(parent, QStringLiteral("Fluent Radio Button")) {
  connect(this, &FXRadioButton::toggled, this, [this](bool checked) {
    // Losing the check also raises toggled, so the value is tested to keep OnCheck for gaining it.
    if (checked && OnCheck) OnCheck();
  });
  UpdateColors();
}

void FXRadioButton::SetChecked(bool value) {
  // This return also ends the recursion below: peers that are already unchecked do nothing and
  // raise no signal.
  if (value == FChecked) return;
  FChecked = value;
  NotifyCheckedChanged(this);
  if (value) {
    if (QWidget* parent = parentWidget()) {
      // Only direct children of the same parent form the group. If A is checked and B gets
      // checked, A emits toggled(false) first and B emits toggled(true) afterwards. FChecked is
      // set before the loop, so a handler of A already finds B checked.
      for (QObject* child : parent->children()) {
        auto* other = qobject_cast<FXRadioButton*>(child);
        if (other != nullptr && other != this) other->SetChecked(false);
      }
    }
  }
  Relayout();
  emit toggled(value);
}

int FXRadioButton::GetCheckedTag() const {
  if (const QWidget* parent = parentWidget()) {
    for (const QObject* child : parent->children()) {
      const auto* button = qobject_cast<const FXRadioButton*>(child);
      if (button != nullptr && button->Checked()) return button->Tag;
    }
  }
  // Reached when there is no parent or no button in the group is checked.
  return Tag;
}

void FXRadioButton::UserActivate() {
  // Activating a checked radio button changes nothing; a user's click cannot clear the group.
  if (!FChecked) SetChecked(true);
}

void FXRadioButton::PaintGlyphs(QPainter& painter) {
  const QRect icon = IconRect();
  if (FChecked) {
    const QColor glyph = ToQColor(GlyphColor());
    FXDrawGlyph(painter, icon, U'\uE91F', glyph);
    // The second glyph, in the background colour on top of the first, grows on hover and shrinks
    // on press. For a 24 by 24 area that is 2 pixels per side outwards, or 1 inwards.
    int grow = 0;
    if (InteractionState() == FXControlState::Hover) {
      grow = std::min(icon.width() / 12, icon.height() / 12);
    } else if (InteractionState() == FXControlState::Press) {
      grow = -std::max(icon.width() / 16, icon.height() / 16);
    }
    FXDrawGlyph(painter, Grown(icon, grow), U'\uECCC', ToQColor(DrawColors().BackGround()));
  } else {
    FXDrawGlyph(painter, icon, U'\uECCA', ToQColor(DrawColors().ForeGround()));
  }
}

QAccessible::State FXRadioButton::AccessibleState() const {
  QAccessible::State state;
  state.checkable = true;
  state.checked = FChecked;
  state.readOnly = ReadOnly();
  state.pressed = InteractionState() == FXControlState::Press;
  return state;
}

QStringList FXRadioButton::AccessibleActions() const {
  return {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()};
}

void FXRadioButton::DoAccessibleAction(const QString& name) {
  if (!isEnabled() || ReadOnly()) return;
  if (name == QAccessibleActionInterface::pressAction()) {
    UserActivate();
  } else if (name == QAccessibleActionInterface::toggleAction()) {
    // Unlike press, toggle can also uncheck this button, which leaves its group with none checked.
    SetChecked(!FChecked);
  }
}

// ---------------------------------------------------------------- check box --

FXCheckBox::FXCheckBox(QWidget* parent, FXClock& clock)
    : FXChoiceControl(parent, QStringLiteral("Fluent Checkbox")), FAnimateTimer(clock.CreateTimer()) {
  // The timer belongs to this check box and goes with it, so the captured pointer does not outlive
  // its target through the timer.
  FAnimateTimer->OnTimeout = [this] { AnimationTick(); };
  connect(this, &FXCheckBox::stateChanged, this, [this] {
    if (OnChangeValue) OnChangeValue();
  });
  connect(this, &FXCheckBox::clicked, this, [this] {
    if (OnChange) OnChange();
  });
  UpdateColors();
}

FXCheckBox::~FXCheckBox() = default;

void FXCheckBox::SetState(FXCheckBoxState value) {
  if (value == FState) return;
  // Only the two steps that draw a new mark animate. Every other change, such as Grayed to
  // Unchecked, jumps to 100 and stops a run still under way.
  const bool animate = FAnimationEnabled && ((FState == FXCheckBoxState::Unchecked && value == FXCheckBoxState::Checked) ||
                                             (FState == FXCheckBoxState::Checked && value == FXCheckBoxState::Grayed));
  if (animate) {
    FAnimationStatus = 0;
    FAnimateTimer->Start(kAnimationTickMs);
  } else {
    FAnimationStatus = 100;
    FAnimateTimer->Stop();
  }
  // The state is stored before the notice and the signal, so listeners read the new value. The
  // mark may still be at 0 per cent then.
  FState = value;
  NotifyCheckedChanged(this);
  update();
  emit stateChanged(value);
}

void FXCheckBox::SetChecked(bool value) { SetState(value ? FXCheckBoxState::Checked : FXCheckBoxState::Unchecked); }

void FXCheckBox::SetAllowGrayed(bool value) {
  if (value == FAllowGrayed) return;
  FAllowGrayed = value;
  if (!value && FState == FXCheckBoxState::Grayed) {
    // Written directly instead of through SetState, so stateChanged stays silent; screen readers
    // are still told.
    FState = FXCheckBoxState::Unchecked;
    FAnimationStatus = 100;
    FAnimateTimer->Stop();
    NotifyCheckedChanged(this);
  }
  Relayout();
}

void FXCheckBox::SetAnimationEnabled(bool value) {
  if (value == FAnimationEnabled) return;
  FAnimationEnabled = value;
  if (!value) {
    FAnimateTimer->Stop();
    // A mark caught halfway is completed, so AnimationStatus does not stay at a value in between.
    FAnimationStatus = 100;
  }
  update();
}

void FXCheckBox::AnimationTick() {
  FAnimationStatus += kAnimationStep;
  if (FAnimationStatus >= 100) {
    FAnimationStatus = 100;
    FAnimateTimer->Stop();
  }
  update();
}

void FXCheckBox::UserActivate() {
  // The cycle is Unchecked, Checked, Grayed, Unchecked, with Grayed left out unless it is allowed.
  // A box that code set to Grayed still leaves it on the next click.
  switch (FState) {
    case FXCheckBoxState::Checked:
      SetState(FAllowGrayed ? FXCheckBoxState::Grayed : FXCheckBoxState::Unchecked);
      break;
    case FXCheckBoxState::Unchecked: SetState(FXCheckBoxState::Checked); break;
    case FXCheckBoxState::Grayed: SetState(FXCheckBoxState::Unchecked); break;
  }
  // SetState has already emitted stateChanged by now, so OnChangeValue runs before OnChange.
  emit clicked();
}

void FXCheckBox::PaintGlyphs(QPainter& painter) {
  const QRect icon = IconRect();
  const int g = std::min(icon.width() / 12, icon.height() / 12);
  const double x = icon.left() + icon.width() / 2;
  const double y = icon.top() + icon.height() / 2;
  const int w = icon.width();
  const int h = icon.height();
  const QColor glyph = ToQColor(GlyphColor());
  const QColor background = ToQColor(DrawColors().BackGround());
  switch (FState) {
    case FXCheckBoxState::Unchecked:
      FXDrawGlyph(painter, icon, U'\uE003', ToQColor(DrawColors().ForeGround()));
      break;
    case FXCheckBoxState::Grayed:
      FXDrawGlyph(painter, icon, U'\uE003', glyph);
      FXDrawGlyph(painter, Grown(icon, g), U'\uE73B', glyph);
      if (FAnimationEnabled) {
        painter.setPen(QPen(background, 2, Qt::SolidLine, Qt::FlatCap));
        // For w = 24, third is 8 and the bar runs from x - 8 to x + 7. At 40 per cent, 6 of its 15
        // units are drawn, starting from the left.
        const double third = std::round(w / 3.0);
        DrawPartialLine(painter, QPointF(x - third, y - 1), QPointF(x + third - 1, y - 1), FAnimationStatus);
      } else {
        FXDrawGlyph(painter, icon, U'\uE73C', background);
      }
      break;
    case FXCheckBoxState::Checked:
      if (FAnimationEnabled) {
        FXDrawGlyph(painter, icon, U'\uE003', glyph);
        FXDrawGlyph(painter, Grown(icon, g), U'\uE73B', glyph);
        painter.setPen(QPen(background, 1.8, Qt::SolidLine, Qt::RoundCap));
        // The divisions are on whole numbers. For a 20 by 20 area the points are (x - 5, y - 2),
        // (x - 2, y + 2) and (x + 5, y - 5).
        const QPointF start(x - w / 4, y - h / 10);
        const QPointF corner(x - w / 10, y + h / 10);
        const QPointF end(x + w / 4, y - h / 4);
        // Each stroke gets half of the run. At status 30 the first is 60 per cent drawn and the
        // second absent; at 75 the first is complete and the second half drawn.
        DrawPartialLine(painter, start, corner, std::min(100, 2 * FAnimationStatus));
        if (FAnimationStatus > 50) DrawPartialLine(painter, corner, end, (FAnimationStatus - 50) * 2);
      } else {
        FXDrawGlyph(painter, icon, U'\uE005', glyph);
      }
      break;
  }
}

QAccessible::State FXCheckBox::AccessibleState() const {
  QAccessible::State state;
  state.checkable = true;
  // Narrower than Checked(), which is also true for Grayed; here that state is reported as mixed
  // instead.
  state.checked = FState == FXCheckBoxState::Checked;
  state.checkStateMixed = FState == FXCheckBoxState::Grayed;
  state.readOnly = ReadOnly();
  state.pressed = InteractionState() == FXControlState::Press;
  return state;
}

QStringList FXCheckBox::AccessibleActions() const {
  return {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()};
}

void FXCheckBox::DoAccessibleAction(const QString& name) {
  if (!isEnabled() || ReadOnly()) return;
  if (name == QAccessibleActionInterface::pressAction()) {
    // The same as a click, events and all.
    UserActivate();
  } else if (name == QAccessibleActionInterface::toggleAction()) {
    // Emits stateChanged but not clicked. A grayed box counts as checked and becomes unchecked, so
    // toggle does not lead to Grayed.
    SetChecked(!Checked());
  }
}

}  // namespace lumen
