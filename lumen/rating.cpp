/*
 * Shows a rating as a row of stars and lets the user change it by mouse, keyboard or assistive
 * technology. The inputs lead to UserSetValue and program code to SetValue; both clamp the number
 * and meet in ApplyValue, which stores it, repaints and emits the signals. A separate hover value
 * previews a rating without storing it. Painting and hit testing work from the same cell geometry,
 * so a change to one must be made in the other.
 */
#include "lumen/rating.h"

#include <QAccessible>
#include <QPointer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "lumen/face_painter.h"
#include "lumen/theme_manager.h"

namespace lumen {

namespace {

constexpr int kStarCell = 24;    // the preferred width and height of one star
// Room around each star inside its cell: the focus ring runs along the
// control's edge and keeps clear of the stars' points.
constexpr double kStarInset = kFXFocusCueWidth + 1.5;

// A five-pointed star filling `box` (its points on the outer circle, the
// inner corners at 0.4 of the radius, the top point upwards).
QPainterPath StarPath(const QRectF& box) {
  // Ten corners, 36 degrees apart, alternate between the outer and the inner radius. A box 20 wide
  // gives radii 10 and 4. The first angle is -90 degrees, which points up because y grows
  // downwards.
  const QPointF centre = box.center();
  const double outer = std::min(box.width(), box.height()) / 2.0;
  const double inner = outer * 0.4;
  QPainterPath path;
  for (int i = 0; i < 10; ++i) {
    const double radius = (i % 2 == 0) ? outer : inner;
    const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    if (i == 0) {
      path.moveTo(point);
    } else {
      path.lineTo(point);
    }
  }
  path.closeSubpath();
  return path;
}

// Lets callers pass values one step out of range, such as -1 or 6, which become 0 and 5.
int Clamped(int value) { return std::clamp(value, 0, FXRating::kMaxStars); }

}  // namespace

// Assistive technology reads and sets the rating as a number 0..5.
class FXRatingAccessibleValue : public QAccessibleValueInterface {
 public:
  // Keeps a plain pointer to the control, which owns this object.
  explicit FXRatingAccessibleValue(FXRating* control) : FControl(control) {}

  QVariant currentValue() const override { return FControl->Value(); }
  void setCurrentValue(const QVariant& value) override {
    if (FControl->ReadOnly() || !FControl->isEnabled()) return;
    bool ok = false;
    const double number = value.toDouble(&ok);
    // Fractions are rounded and then clamped: 3.6 becomes 4 and 9 becomes 5. NaN and infinity are
    // refused because lround has no defined result for them. The change counts as the user's, so
    // valueEdited follows.
    if (ok && std::isfinite(number)) FControl->UserSetValue(Clamped(static_cast<int>(std::lround(number))));
  }
  QVariant maximumValue() const override { return FXRating::kMaxStars; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  FXRating* FControl;
};

FXRating::FXRating(QWidget* parent)
    : FXControl(parent), FAccessibleValue(std::make_unique<FXRatingAccessibleValue>(this)) {
  setFocusPolicy(Qt::StrongFocus);
  // Moves must arrive with no button held, or the hover preview would not work.
  setMouseTracking(true);
  resize(sizeHint());
  connect(this, &FXRating::valueChanged, this, [this] {
    if (OnChangeValue) OnChangeValue();
  });
  connect(this, &FXRating::valueEdited, this, [this] {
    if (OnChange) OnChange();
  });
  UpdateColors();
}

FXRating::~FXRating() = default;

QSize FXRating::sizeHint() const { return {kStarCell * kMaxStars, kStarCell}; }
QSize FXRating::minimumSizeHint() const { return {kMaxStars * 8, 8}; }

int FXRating::FromByte(int rating) {
  // 255 bytes steps are spread over five stars and rounded to the nearest: 127 gives 2.49 and so
  // 2, 128 gives 2.51 and so 3. Input outside 0 to 255 is clamped first.
  return Clamped(static_cast<int>(std::lround(std::clamp(rating, 0, 255) * kMaxStars / 255.0)));
}

// One star is worth 51, so 3 stars give 153. FromByte turns each of these results back into the
// same number of stars.
int FXRating::ToByte(int stars) { return static_cast<int>(std::lround(Clamped(stars) * 255.0 / kMaxStars)); }

QString FXRating::ValueText(int value) { return QStringLiteral("%1 of %2 stars").arg(value).arg(kMaxStars); }

void FXRating::SetValue(int value) { ApplyValue(Clamped(value), false); }

void FXRating::UserSetValue(int value) { ApplyValue(Clamped(value), true); }

void FXRating::ApplyValue(int value, bool byUser) {
  // An equal value raises no signal, so pressing an arrow key at either end of the range is
  // silent.
  if (value == FValue) return;
  FValue = value;
  update();
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(this, FValue);
    QAccessible::updateAccessibility(&event);
  }
  // A handler may delete the control (closing its window); stop then.
  const QPointer<FXRating> self(this);
  emit valueChanged(FValue);
  if (self == nullptr) return;
  // A user's change raises both signals, valueChanged first; a change by code raises only
  // valueChanged.
  if (byUser) emit valueEdited(FValue);
}

void FXRating::SetReadOnly(bool value) {
  if (FReadOnly == value) return;
  FReadOnly = value;
  // Mouse moves no longer update the preview once the control is read-only, so one still showing
  // would stay.
  SetHover(-1);
  update();
}

void FXRating::SetHover(int value) {
  if (FHover == value) return;
  FHover = value;
  update();
}

// Stars are square cells side by side from the left edge, as large as the
// height allows while all five fit the width.
QRectF FXRating::StarRect(int n) const {
  // At 120 by 24 a cell is 24 and star 3 covers x 48 to 72 before the inset. At 60 by 24 the width
  // decides: cells are 12, centred vertically from y = 6.
  const double cell = std::min(static_cast<double>(height()), width() / static_cast<double>(kMaxStars));
  const double top = (height() - cell) / 2.0;
  return QRectF((n - 1) * cell, top, cell, cell).adjusted(kStarInset, kStarInset, -kStarInset, -kStarInset);
}

int FXRating::StarAt(const QPoint& pos) const {
  const double cell = std::min(static_cast<double>(height()), width() / static_cast<double>(kMaxStars));
  // Guards the division below for a control without width or height.
  if (cell <= 0) return 0;
  const double top = (height() - cell) / 2.0;
  if (pos.y() < top || pos.y() >= top + cell || pos.x() < 0) return 0;
  // With 24-pixel cells, x = 50 gives 2 + 1 = 3. At x = 130 the result is 6, past the last star,
  // and so 0. The inset is ignored here, so the gaps between stars are part of the target.
  const int n = static_cast<int>(pos.x() / cell) + 1;
  return n <= kMaxStars ? n : 0;
}

void FXRating::UpdateColors() {
  FXControl::UpdateColors();
  const FXThemeManager& theme = ThemeManager();
  // A disabled control shows its filled stars in grey instead of the accent colour.
  FStarColor = isEnabled() ? FDrawColors.Accent() : FXHex(0x808080);
  // Empty stars: the text colour halfway towards the background, visible in
  // both themes without competing with the filled ones.
  FEmptyColor = ColorBlend(FDrawColors.ForeGround(), FDrawColors.BackGround(), theme.DarkTheme() ? 110 : 140);
}

void FXRating::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(BackgroundBehind(this)));
  painter.setRenderHint(QPainter::Antialiasing, true);
  const int shown = ShownValue();
  // A hover of -1 means no preview. Pointing at the star that equals the rating is not a preview
  // either and keeps the full colour.
  const bool previewing = FHover >= 0 && FHover != FValue;
  for (int n = 1; n <= kMaxStars; ++n) {
    const QPainterPath star = StarPath(StarRect(n));
    if (n <= shown) {
      QColor fill = ToQColor(FStarColor);
      // A preview is lighter than the stored value, so both read apart.
      if (previewing) fill.setAlpha(150);
      painter.fillPath(star, fill);
      // The outline keeps the full star colour during a preview; only the fill becomes
      // translucent.
      painter.setPen(QPen(ToQColor(FStarColor), 1.0));
    } else {
      painter.setPen(QPen(ToQColor(FEmptyColor), 1.5));
    }
    painter.drawPath(star);
  }
  PaintFocusCue(painter, 4);
}

void FXRating::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || FReadOnly) {
    FXControl::mousePressEvent(event);
    return;
  }
  // A press beside the stars stores 0, which cannot lead to a click.
  FPressedStar = StarAt(event->position().toPoint());
  SetInteractionState(FXControlState::Press);
  setFocus(Qt::MouseFocusReason);
  event->accept();
}

void FXRating::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || FReadOnly) {
    FXControl::mouseReleaseEvent(event);
    return;
  }
  const int star = StarAt(event->position().toPoint());
  // Press and release must be on the same star: pressing 2 and letting go on 4 changes nothing.
  // The test for above 0 keeps two misses from counting as a match.
  const bool clicked = FPressedStar > 0 && star == FPressedStar;
  FPressedStar = -1;
  SetInteractionState(rect().contains(event->position().toPoint()) ? FXControlState::Hover : FXControlState::None);
  event->accept();
  if (!clicked || !isEnabled()) return;
  // Clicking the star that is the rating takes it back to no stars; there is
  // no other way to reach 0 with the mouse.
  UserSetValue(star == FValue ? 0 : star);
  SetHover(-1);
}

void FXRating::mouseMoveEvent(QMouseEvent* event) {
  if (!FReadOnly && isEnabled()) {
    const int star = StarAt(event->position().toPoint());
    // A miss must become -1, because a hover of 0 would count as a preview.
    SetHover(star > 0 ? star : -1);
  }
  FXControl::mouseMoveEvent(event);
}

void FXRating::leaveEvent(QEvent* event) {
  SetHover(-1);
  FXControl::leaveEvent(event);
}

void FXRating::keyPressEvent(QKeyEvent* event) {
  // The base class gets the event, and the keys are left without effect on the rating.
  if (FReadOnly || !isEnabled()) {
    FXControl::keyPressEvent(event);
    return;
  }
  int value = 0;
  bool handled = true;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down: value = FValue - 1; break;
    case Qt::Key_Right:
    case Qt::Key_Up: value = FValue + 1; break;
    case Qt::Key_Home: value = 0; break;
    case Qt::Key_End: value = kMaxStars; break;
    default:
      // Only digits 0 to 5 set a rating directly; 6 to 9 and other keys go to the base class.
      handled = event->key() >= Qt::Key_0 && event->key() <= Qt::Key_0 + kMaxStars;
      value = event->key() - Qt::Key_0;
      break;
  }
  if (!handled) {
    FXControl::keyPressEvent(event);
    return;
  }
  event->accept();
  // The arrow cases may produce -1 or 6 here; UserSetValue clamps them.
  UserSetValue(value);
}

QString FXRating::AccessibleName() const {
  const QString name = accessibleName();
  return name.isEmpty() ? QStringLiteral("Rating") : name;
}

// This is the spoken form, such as "3 of 5 stars"; the plain number comes from the value
// interface.
QString FXRating::AccessibleValue() const { return ValueText(FValue); }

QAccessible::State FXRating::AccessibleState() const {
  QAccessible::State state;
  state.readOnly = FReadOnly;
  return state;
}

QStringList FXRating::AccessibleActions() const {
  // A read-only rating offers no actions, in step with DoAccessibleAction, which ignores them.
  if (FReadOnly) return {};
  return {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()};
}

void FXRating::DoAccessibleAction(const QString& name) {
  if (FReadOnly || !isEnabled()) return;
  if (name == QAccessibleActionInterface::increaseAction()) UserSetValue(FValue + 1);
  if (name == QAccessibleActionInterface::decreaseAction()) UserSetValue(FValue - 1);
}

void* FXRating::AccessibleInterfaceCast(QAccessible::InterfaceType type) {
  // The cast to the interface type must come before the conversion to void*, since the caller
  // turns the pointer back into exactly that type. The control keeps ownership.
  if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(FAccessibleValue.get());
  return nullptr;
}

}  // namespace lumen
