/*
 * Draws a scroll bar and runs a container that shifts its child widgets by the values of two such
 * bars. Wheel, drag, arrow, focus and program scrolling all end in a bar's SetValue, whose
 * OnChangeValue calls ApplyOffset to move the content by the difference from FLastScroll. In the
 * other direction, a child that is added, removed, moved, resized, shown or hidden leads to
 * UpdateScrollState, which measures the content, sets the ranges and bar visibility, then applies
 * the offset. FUpdatingRange, FScrolling and FDestroying keep these two paths from setting each
 * other off. The bars hold the offset and range even while they are hidden.
 */
#include "lumen/scroll_layout.h"

#include <QAccessible>
#include <QApplication>
#include <QChildEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>

#include "lumen/animation.h"
#include "lumen/theme_manager.h"
#include "platform/registry_store.h"

namespace lumen {

namespace {

// The flag is a dynamic property on the child itself, so it goes away with the widget and needs no
// list in the layout.
constexpr const char* kFixedProperty = "lumenFixed";

// One wheel line, in pixels.
constexpr int kWheelLinePixels = 50;
// A classic wheel notch in QWheelEvent's eighths of a degree.
constexpr int kNotch = 120;

// Expects low <= high; callers pass std::max(..., 0) or the like as the upper bound to keep that
// true.
int64_t Clamp(int64_t value, int64_t low, int64_t high) { return value < low ? low : (value > high ? high : value); }

// How many lines one wheel notch scrolls; -1 means a page. The user's own
// value in the registry store wins (as text or number), then the desktop's.
int WheelScrollLines() {
  // Read afresh for each wheel notch, so a changed setting takes effect on the next one.
  const platform::TRegistryStore store(platform::TRegistryRoot::CurrentUser);
  if (const auto value = store.ReadValue("Control Panel\\Desktop", "WheelScrollLines")) {
    if (value->Type == platform::TRegValueType::DWord || value->Type == platform::TRegValueType::QWord) {
      // Narrowing through 32 bits turns a stored 0xFFFFFFFF into -1, the page setting.
      return static_cast<int32_t>(static_cast<uint32_t>(value->Number));
    }
    bool ok = false;
    const int lines = QString::fromStdString(value->Text).trimmed().toInt(&ok);
    // Text that is no number falls through to the desktop's setting.
    if (ok) return lines;
  }
  const int lines = QGuiApplication::styleHints()->wheelScrollLines();
  return lines != 0 ? lines : 3;
}

// The square where the two bars meet, in the bars' colour.
class TScrollCorner : public QWidget {
 public:
  // Mouse events over the corner pass through to the layout beneath it.
  explicit TScrollCorner(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(ThemeManager().SystemColor.BackGround()));
  }
};

}  // namespace

void SetControlFixed(QWidget* control, bool fixed) {
  if (control == nullptr) return;
  // Set before the layout is updated, because IsContent reads this property while the range is
  // computed.
  control->setProperty(kFixedProperty, fixed);
  // The layout recomputes its range without the control (or with it).
  if (auto* layout = qobject_cast<FXScrollLayout*>(control->parentWidget())) layout->UpdateScrollState();
}

// A null control and one that was never flagged both count as not fixed: an unset property
// converts to false.
bool ControlFixed(const QWidget* control) {
  return control != nullptr && control->property(kFixedProperty).toBool();
}

// ------------------------------------------------------------- scroll bar --

FXScrollbar::FXScrollbar(QWidget* parent, FXClock& clock)
    : FXControl(parent), FRepeater(clock.CreateTimer()), FAnim(std::make_unique<FXAsyncIntAnim>(clock)) {
  resize(12, 225);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  FRepeater->OnTimeout = [this] { RepeatTick(); };
  // FAnimValue runs from 0 to 255 and goes straight to ColorBlend in paintEvent; SetMinimised
  // plays the same animation backwards to narrow the bar.
  FAnim->StartValue = 0;
  FAnim->EndValue = 255;
  FAnim->SetKind(FXAnimationKind::ReverseExpo);
  FAnim->SetLatencyAdjustments(true);
  FAnim->OnValue = [this](int value) {
    FAnimValue = value;
    update();
  };
  UpdateColors();
  UpdateLayout();
}

// Defined here because the header only forward-declares FXAsyncIntAnim, and destroying the
// unique_ptr needs the complete type.
FXScrollbar::~FXScrollbar() = default;

void FXScrollbar::SetOrientation(FXOrientation value) {
  if (value == FOrientation) return;
  FOrientation = value;
  UpdateLayout();
  update();
}

// Clamps first and returns when nothing changes, so a handler that sets the same value again
// cannot loop. Only OnChangeValue is raised here; the user paths (StepBy and the drag) compare the
// value before and after and raise OnChange themselves.
void FXScrollbar::SetValue(int64_t value) {
  value = Clamp(value, FMin, std::max(FMin, FMax));
  if (value == FValue) return;
  FValue = value;
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(this, QVariant::fromValue<qlonglong>(FValue));
    QAccessible::updateAccessibility(&event);
  }
  if (OnChangeValue) OnChangeValue();
  UpdateLayout();
  update();
}

void FXScrollbar::SetMin(int64_t value) {
  FMin = value;
  // The maximum is raised before SetValue, which clamps to the present range. With 0..100 and
  // value 40, SetMin(150) gives 150..150 and value 150.
  if (FMax < value) FMax = value;
  if (FValue < value) SetValue(value);
  UpdateLayout();
  update();
}

void FXScrollbar::SetMax(int64_t value) {
  FMax = value;
  // A maximum below the minimum takes the minimum down with it, so that the
  // range never turns inside out.
  if (FMin > value) FMin = value;
  // The new range is already in place when this raises OnChangeValue. For a layout's bar, that
  // moves the content back at once.
  if (FValue > value) SetValue(value);
  UpdateLayout();
  update();
}

void FXScrollbar::SetSmallChange(int value) {
  // Zero would make the arrows do nothing and a negative step would turn them around, so both are
  // ignored.
  if (value > 0) FSmallChange = value;
}

void FXScrollbar::SetPageSize(int value) {
  if (value <= 0) return;
  FPageSize = value;
  UpdateLayout();
  update();
}

void FXScrollbar::SetCustomScrollbarSize(int value) {
  FCustomScrollBarHeight = value;
  UpdateLayout();
  update();
}

void FXScrollbar::SetSliderSpacing(int value) {
  FSliderSpacing = std::max(0, value);
  UpdateLayout();
  update();
}

void FXScrollbar::SetEnableButtons(bool value) {
  FEnableButtons = value;
  // UpdateContains returns early while the buttons are off, so a flag left set here would never be
  // cleared by the mouse.
  if (!value) FContains1 = FContains2 = false;
  UpdateLayout();
  update();
}

void FXScrollbar::SetAutoMinimise(bool value) {
  FAutoMinimise = value;
  // Switching the option off widens the bar now; switching it on takes effect at the next change
  // of the interaction state.
  if (!value) SetMinimised(false);
}

void FXScrollbar::SetPreferLeftSide(bool value) {
  FPreferLeftSide = value;
  update();
}

// The flag flips at once, so the thumb's drawn width and the arrows change immediately; only the
// track colour follows the animation. A duration of 0 stands for no animation.
void FXScrollbar::SetMinimised(bool value) {
  if (value == FMinimised) return;
  FMinimised = value;
  FAnim->Stop();
  FAnim->SetDuration(FAnimation ? 1.0 : 0.0);
  FAnim->SetInverse(value);
  FAnim->Start();
  UpdateLayout();
  update();
}

double FXScrollbar::GetPercentageCustom(int64_t value) const {
  // Also guards the division when the range is empty. A value above FMax gives more than 1.
  if (value < FMin || FMax == FMin) return 0;
  return static_cast<double>(value - FMin) / static_cast<double>(FMax - FMin);
}

// Derives all rectangles from the size, range and value, so each setter that touches one of these
// calls it. Example: a vertical bar of 12 x 225 with buttons, spacing 3, range 0..100 and value 50
// has an area of 6 x 219 and a usable length of 219 - 6 - 24 = 189. With a thumb of 40 the offset
// is 12 + 74 = 86, so the thumb starts at y = 89.
void FXScrollbar::UpdateLayout() {
  FDrawRect = rect();
  const bool vertical = Vertical();
  const int thickness = vertical ? width() : height();
  const int length = vertical ? height() : width();
  if (vertical) {
    FButton1 = QRect(0, 0, thickness, thickness);
    FButton2 = QRect(0, length - thickness, thickness, thickness);
  } else {
    FButton1 = QRect(0, 0, thickness, thickness);
    FButton2 = QRect(length - thickness, 0, thickness, thickness);
  }
  const int buttons = FEnableButtons ? 2 * thickness : 0;
  const QRect area = FDrawRect.adjusted(FSliderSpacing, FSliderSpacing, -FSliderSpacing, -FSliderSpacing);
  const int areaLength = vertical ? area.height() : area.width();
  const int usable = std::max(0, areaLength - 2 * FSliderSpacing - buttons);
  // A fixed length wins over the page's share, and the share over the default of 40.
  if (FCustomScrollBarHeight > 0) {
    FScrollBarHeight = FCustomScrollBarHeight;
  } else if (FPageSize >= 2) {
    // With a range of 0..100 and 189 usable pixels, a page of 25 gives 47; a page of 5 would give
    // 9 and is raised to 20 so the thumb can still be grabbed.
    FScrollBarHeight = std::max(20, static_cast<int>(GetPercentageCustom(FPageSize) * usable));
  } else {
    FScrollBarHeight = 40;
  }
  const int offset = buttons / 2 + static_cast<int>(GetPercentage() * (usable - FScrollBarHeight));
  if (vertical) {
    FSliderRect = QRect(area.left(), area.top() + offset, area.width(), FScrollBarHeight);
  } else {
    FSliderRect = QRect(area.left() + offset, area.top(), FScrollBarHeight, area.height());
  }
  FRoundness = thickness / 2;
  FSliderSize = (vertical ? area.width() : area.height()) / 2;
}

QRect FXScrollbar::DrawnSliderRect() const {
  if (!FMinimised) return FSliderRect;
  QRect thumb = FSliderRect;
  if (Vertical()) {
    // QRect::right() is the last pixel inside, hence the + 1. A thumb over x = 3..8 with
    // FSliderSize 3 is drawn over 6..8.
    const int left = FPreferLeftSide ? thumb.left() : thumb.right() + 1 - FSliderSize;
    thumb.setLeft(left);
    // setLeft keeps the right edge and so changes the width; setting the width afterwards restores
    // the thin size on either side.
    thumb.setWidth(FSliderSize);
  } else {
    const int top = FPreferLeftSide ? thumb.top() : thumb.bottom() + 1 - FSliderSize;
    thumb.setTop(top);
    thumb.setHeight(FSliderSize);
  }
  return thumb;
}

void FXScrollbar::UpdateColors() {
  const FXThemeManager& theme = ThemeManager();
  // Reloaded from the theme each time, so that the muted colours of an earlier disabled state do
  // not stay behind.
  theme.LoadColorSet(FDrawColors);
  if (CustomColors.Enabled()) {
    FDrawColors.LoadFrom(CustomColors, theme.DarkTheme());
  } else {
    FDrawColors.SetForeGround(ChangeColorLight(FDrawColors.BackGroundInterior(), theme.DarkTheme() ? 75 : -75));
  }
  // Comes last, so a disabled bar is muted even with custom colours.
  if (!isEnabled()) {
    const FXColor muted = ChangeColorLight(FDrawColors.BackGround(), 20);
    FDrawColors.SetAccent(muted);
    FDrawColors.SetBackGround(muted);
  }
}

void FXScrollbar::InteractionStateChanged() {
  // Hover and press both count as in use; only the None state makes the bar thin.
  if (FAutoMinimise) SetMinimised(InteractionState() == FXControlState::None);
  update();
}

void FXScrollbar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Fills the corners that the rounded track leaves uncovered.
  painter.fillRect(rect(), ToQColor(FDrawColors.BackGround()));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The track fades in as the bar widens.
  painter.setBrush(ToQColor(ColorBlend(FDrawColors.BackGround(), FDrawColors.BackGroundInterior(), FAnimValue)));
  painter.drawRoundedRect(QRectF(FDrawRect), FRoundness, FRoundness);

  painter.setBrush(ToQColor(FDrawColors.ForeGround()));
  const double thumbRadius = FRoundness / 2.0;
  painter.drawRoundedRect(QRectF(DrawnSliderRect()), thumbRadius, thumbRadius);

  if (FEnableButtons && !FMinimised) PaintButtons(painter);
  PaintFocusCue(painter, FRoundness);
}

void FXScrollbar::PaintButtons(QPainter& painter) {
  const bool pressed = InteractionState() == FXControlState::Press;
  const int s = FSliderSpacing;
  for (int which = 1; which <= 2; ++which) {
    const bool first = which == 1;
    const bool held = pressed && (first ? FContains1 : FContains2);
    // A held arrow shrinks: with spacing 3 a box of 12 is inset by 3 on each side and leaves 6,
    // otherwise by 2 and leaves 8.
    const int shrink = held ? s : static_cast<int>(std::lround(s / 2.0));
    QRect box = first ? FButton1 : FButton2;
    const int inward = first ? s : -s;
    // Only the drawing moves toward the middle; the areas that take the click, FButton1 and
    // FButton2, stay at the ends.
    box.translate(Vertical() ? QPoint(0, inward) : QPoint(inward, 0));
    const QRectF r = QRectF(box).adjusted(shrink, shrink, -shrink, -shrink);
    QPainterPath triangle;
    if (Vertical()) {
      if (first) {
        triangle.moveTo(r.left(), r.bottom());
        triangle.lineTo(r.right(), r.bottom());
        triangle.lineTo(r.center().x(), r.top());
      } else {
        triangle.moveTo(r.left(), r.top());
        triangle.lineTo(r.right(), r.top());
        triangle.lineTo(r.center().x(), r.bottom());
      }
    } else if (first) {
      triangle.moveTo(r.right(), r.top());
      triangle.lineTo(r.right(), r.bottom());
      triangle.lineTo(r.left(), r.center().y());
    } else {
      triangle.moveTo(r.left(), r.top());
      triangle.lineTo(r.left(), r.bottom());
      triangle.lineTo(r.right(), r.center().y());
    }
    triangle.closeSubpath();
    painter.fillPath(triangle, ToQColor(FDrawColors.ForeGround()));
  }
}

void FXScrollbar::resizeEvent(QResizeEvent* event) {
  UpdateLayout();
  FXControl::resizeEvent(event);
}

void FXScrollbar::UpdateContains(const QPoint& position) {
  // Frozen during a thumb drag, so that passing over an arrow does not mark it.
  if (!FEnableButtons || FPressInitiated) return;
  const bool in1 = FButton1.contains(position);
  const bool in2 = FButton2.contains(position);
  if (in1 == FContains1 && in2 == FContains2) return;
  FContains1 = in1;
  FContains2 = in2;
  update();
}

void FXScrollbar::StepBy(int64_t delta) {
  const int64_t before = FValue;
  SetValue(FValue + delta);
  // At the end of the range SetValue changes nothing, and no OnChange follows. When the value does
  // change, OnChangeValue comes first.
  if (FValue != before && OnChange) OnChange();
}

void FXScrollbar::RepeatTick() {
  // The first repeat comes after half a second, the rest quickly after it.
  FRepeater->SetInterval(50);
  StepBy(static_cast<int64_t>(FRepeatDirection) * FSmallChange);
}

void FXScrollbar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    FXControl::mousePressEvent(event);
    return;
  }
  const QPoint position = event->position().toPoint();
  // Must come before FPressInitiated is set, since UpdateContains does nothing during a drag. It
  // also brings the arrow flags up to date for the test below.
  UpdateContains(position);
  SetInteractionState(FXControlState::Press);
  // Comes before the first step, or a running wheel animation would write over the value the user
  // sets.
  UserScrollStarted();
  if (FEnableButtons && (FContains1 || FContains2)) {
    // The direction is fixed for the whole hold: moving the mouse to the other arrow does not turn
    // the repeat around.
    FRepeatDirection = FContains1 ? -1 : 1;
    StepBy(static_cast<int64_t>(FRepeatDirection) * FSmallChange);
    FRepeater->Start(500);
  } else {
    // The press alone leaves the value as it is; mouseMoveEvent moves it once the mouse does.
    FPressInitiated = true;
  }
  update();
}

void FXScrollbar::mouseMoveEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  UpdateContains(position);
  if (!FPressInitiated) return;
  const bool vertical = Vertical();
  const double along = vertical ? position.y() : position.x();
  const double start = vertical ? FDrawRect.top() : FDrawRect.left();
  const double length = (vertical ? FDrawRect.height() : FDrawRect.width()) - FScrollBarHeight;
  int64_t value = FMin;
  // With an empty range, or a thumb as long as the bar, there is nowhere to drag and the value
  // stays at the minimum.
  if (FMax != FMin && length > 0) {
    // Half the thumb is subtracted so that the pointer aims at its middle. On a bar 225 long with
    // a thumb of 40 and range 0..100, y = 112 gives 92 / 185, so the value becomes 50. Positions
    // past either end give shares outside 0..1, which SetValue clamps.
    const double share = (along - start - FScrollBarHeight / 2.0) / length;
    value = FMin + static_cast<int64_t>(std::llround(share * static_cast<double>(FMax - FMin)));
  }
  const int64_t before = FValue;
  SetValue(value);
  if (FValue != before && OnChange) OnChange();
}

void FXScrollbar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    FXControl::mouseReleaseEvent(event);
    return;
  }
  // Cleared before UpdateContains below, which would otherwise return early and leave the arrow
  // flags as they were at the press.
  FPressInitiated = false;
  FRepeater->Stop();
  FRepeatDirection = 0;
  // Letting go outside the bar ends in None, which lets an auto-minimising bar become thin again.
  SetInteractionState(rect().contains(event->position().toPoint()) ? FXControlState::Hover : FXControlState::None);
  UpdateContains(event->position().toPoint());
  update();
}

void FXScrollbar::leaveEvent(QEvent* event) {
  // A drag or a held button keeps the bar wide until the button comes up.
  if (InteractionState() == FXControlState::Press) {
    QWidget::leaveEvent(event);
    return;
  }
  if (FContains1 || FContains2) {
    FContains1 = FContains2 = false;
    update();
  }
  FXControl::leaveEvent(event);
}

void FXScrollbar::keyPressEvent(QKeyEvent* event) {
  // Compared by the text typed, not the key code, so the number pad's signs work as well.
  if (event->text() == QLatin1String("-")) {
    StepBy(-FSmallChange);
  } else if (event->text() == QLatin1String("+")) {
    StepBy(FSmallChange);
  } else {
    FXControl::keyPressEvent(event);
  }
}

FXScrollViewScrollbar::FXScrollViewScrollbar(FXScrollLayout* layout, FXClock& clock)
    : FXScrollbar(layout, clock), FLayout(layout) {
  // Replaces the StrongFocus set by the base constructor, so clicking a bar does not take the
  // keyboard from the content.
  setFocusPolicy(Qt::NoFocus);
}

void FXScrollViewScrollbar::UserScrollStarted() {
  if (FLayout != nullptr) FLayout->StopScrollAnimations();
}

// ----------------------------------------------------------- scroll layout --

FXScrollLayout::FXScrollLayout(QWidget* parent, FXClock& clock)
    : FXCustomLayout(parent),
      FAnimX(std::make_unique<FXAsyncIntAnim>(clock)),
      FAnimY(std::make_unique<FXAsyncIntAnim>(clock)) {
  // The bars are children too; they are created while the guard keeps the
  // child watcher from taking them for content.
  FUpdatingRange = true;
  FVertScroll = new FXScrollViewScrollbar(this, clock);
  FHorzScroll = new FXScrollViewScrollbar(this, clock);
  FCorner = new TScrollCorner(this);
  FCorner->hide();
  FUpdatingRange = false;
  FHorzScroll->SetOrientation(FXOrientation::Horizontal);
  FVertScroll->setAccessibleName(QStringLiteral("Vertical scroll bar"));
  FHorzScroll->setAccessibleName(QStringLiteral("Horizontal scroll bar"));
  for (FXScrollViewScrollbar* bar : {FVertScroll, FHorzScroll}) {
    // Replaces the default maximum of 100: without content there is nothing to scroll.
    bar->SetMax(0);
    // Hidden explicitly, because ClientRect and ComputeRange ask isHidden() whether a bar takes up
    // room.
    bar->hide();
    bar->OnChangeValue = [this] { ApplyOffset(); };
  }
  for (FXAsyncIntAnim* anim : {FAnimX.get(), FAnimY.get()}) {
    anim->SetKind(FXAnimationKind::ReverseExpo);
    anim->SetDuration(0.5);
    anim->SetLatencyAdjustments(true);
    anim->SetLatencyCanSkipSteps(true);
  }
  FAnimX->OnValue = [this](int value) { FHorzScroll->SetValue(value); };
  FAnimY->OnValue = [this](int value) { FVertScroll->SetValue(value); };
  // A control that takes the keyboard focus (Tab, a shortcut, a program)
  // scrolls into view, so the user never types into a field out of sight.
  FFocusConnection =
      connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FollowFocus(now); });
  UpdateScrollState();
}

void FXScrollLayout::FollowFocus(QWidget* focused) {
  // isAncestorOf is also what makes the climb below end: the focused widget is known to lie
  // somewhere under this layout. Controls in a separate window are not followed.
  if (focused == nullptr || !isAncestorOf(focused) || !isVisible()) return;
  // The content child that holds the control; the bars take no part.
  QWidget* child = focused;
  while (child->parentWidget() != this) child = child->parentWidget();
  if (!IsContent(child)) return;
  // The focused control's own rectangle is used, not its content child's, since that child may be
  // far larger than the view.
  ScrollRectInView(QRect(focused->mapTo(this, QPoint(0, 0)), focused->size()));
}

FXScrollLayout::~FXScrollLayout() {
  // The children go after this body has run; focus moving among them then
  // must not reach a half-destroyed layout.
  disconnect(FFocusConnection);
  // From here on UpdateScrollState and ApplyOffset return at once.
  FDestroying = true;
  FAnimX->Stop();
  FAnimY->Stop();
  for (QObject* child : children()) child->removeEventFilter(this);
}

bool FXScrollLayout::IsContent(const QWidget* widget) const {
  // Child windows such as dialogs are left out because their position is on the screen, not in the
  // layout.
  return widget != FVertScroll && widget != FHorzScroll && widget != FCorner && !ControlFixed(widget) &&
         !widget->isWindow();
}

void FXScrollLayout::SetShowScrollbars(bool value) {
  FShowScrollbars = value;
  UpdateScrollState();
}

void FXScrollLayout::SetScrollExtendX(int value) {
  FExtendX = value;
  UpdateScrollState();
}

void FXScrollLayout::SetScrollExtendY(int value) {
  FExtendY = value;
  UpdateScrollState();
}

void FXScrollLayout::SetEnableVertical(bool value) {
  FEnableVertical = value;
  UpdateScrollState();
}

void FXScrollLayout::SetEnableHorizontal(bool value) {
  FEnableHorizontal = value;
  UpdateScrollState();
}

void FXScrollLayout::SetKeepScrollClientWhenBarHidden(bool value) {
  FKeepScrollClientWhenBarHidden = value;
  UpdateScrollState();
}

int64_t FXScrollLayout::ValueX() const { return FHorzScroll->Value(); }
int64_t FXScrollLayout::ValueY() const { return FVertScroll->Value(); }
int64_t FXScrollLayout::RangeX() const { return FHorzScroll->Max(); }
int64_t FXScrollLayout::RangeY() const { return FVertScroll->Max(); }

void FXScrollLayout::SetValueX(int64_t value) {
  // A value set by the program wins over a wheel scroll still on its way.
  FAnimX->Stop();
  FHorzScroll->SetValue(Clamp(value, 0, std::max<int64_t>(FHorzScroll->Max(), 0)));
}

void FXScrollLayout::SetValueY(int64_t value) {
  FAnimY->Stop();
  FVertScroll->SetValue(Clamp(value, 0, std::max<int64_t>(FVertScroll->Max(), 0)));
}

QRect FXScrollLayout::ClientRect() const {
  QRect area = rect();
  const bool keepVert = FKeepScrollClientWhenBarHidden && FEnableVertical;
  const bool keepHorz = FKeepScrollClientWhenBarHidden && FEnableHorizontal;
  // isHidden() tells whether the bar was switched off, even before the layout itself is on screen;
  // isVisible() would be false then. A layout 300 wide with a vertical bar leaves 288.
  if (!FVertScroll->isHidden() || keepVert) area.setRight(area.right() - kBarSize);
  if (!FHorzScroll->isHidden() || keepHorz) area.setBottom(area.bottom() - kBarSize);
  return area;
}

int64_t FXScrollLayout::ComputeRange(bool vertical) const {
  // The visible length: less the other direction's bar when it shows.
  const FXScrollViewScrollbar* other = Bar(!vertical);
  const bool otherEnabled = vertical ? FEnableHorizontal : FEnableVertical;
  int64_t visible = vertical ? height() : width();
  if (otherEnabled && !other->isHidden()) visible -= kBarSize;
  visible = std::max<int64_t>(visible, 0);

  int64_t extent = 0;
  for (QObject* child : children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget == nullptr || widget->isHidden() || !IsContent(widget)) continue;
    const QRect g = widget->geometry();
    // Children stand at their scrolled position, so the applied offset is added back. A child of
    // height 500 scrolled up to y = -50 ends at 50 - 50 + 500 = 500.
    const int64_t end = vertical ? int64_t{FLastScroll.y()} + g.y() + g.height()
                                 : int64_t{FLastScroll.x()} + g.x() + g.width();
    extent = std::max(extent, end);
  }
  const int64_t overflow = extent - visible;
  // The extra room counts only once the content overflows; content that just fits gives 0 and no
  // bar. With an end of 500, a visible height of 200 and 100 extra, the range is 400.
  if (overflow <= 0) return 0;
  return overflow + (vertical ? FExtendY : FExtendX);
}

void FXScrollLayout::UpdateScrollState() {
  if (FUpdatingRange || FDestroying) return;
  FUpdatingRange = true;
  // Twice: a bar that appears takes room from the other direction, which can
  // make that one overflow in turn.
  for (int round = 0; round < 2; ++round) {
    // Example: content of 295 x 400 in a layout of 300 x 200. The first round shows the vertical
    // bar, which leaves 288 and makes the width overflow too; the second recomputes the vertical
    // range with only 188 visible, so it grows from 300 to 312.
    for (const bool vertical : {true, false}) {
      FXScrollViewScrollbar* bar = Bar(vertical);
      const int64_t range = ComputeRange(vertical);
      // SetMax is about to pull the value back; an animation still running would push it away
      // again.
      if (bar->Value() > range) Anim(vertical).Stop();
      if (bar->Max() != range) bar->SetMax(range);
      const bool enabled = vertical ? FEnableVertical : FEnableHorizontal;
      // Set inside the loop because ComputeRange for the other direction reads it. The range is
      // kept even when the bar is not shown, so the wheel still scrolls with ShowScrollbars off.
      bar->setVisible(FShowScrollbars && enabled && bar->Max() > 0);
    }
  }
  for (const bool vertical : {true, false}) {
    FXScrollViewScrollbar* bar = Bar(vertical);
    FXAsyncIntAnim& anim = Anim(vertical);
    const int64_t high = std::max<int64_t>(bar->Max(), 0);
    const int64_t clamped = Clamp(bar->Value(), 0, high);
    if (clamped != bar->Value()) {
      anim.Stop();
      bar->SetValue(clamped);
    } else if (anim.Running() && (anim.EndValue < 0 || anim.EndValue > high)) {
      // The value is still valid but the animation is heading outside the new range, so it ends
      // where it is.
      anim.Stop();
    }
  }
  const bool vertShows = !FVertScroll->isHidden();
  const bool horzShows = !FHorzScroll->isHidden();
  // Each bar stops short of the corner when both show: at 300 x 200 the vertical one is 188 high,
  // the horizontal one 288 wide.
  FVertScroll->setGeometry(width() - kBarSize, 0, kBarSize, std::max(0, height() - (horzShows ? kBarSize : 0)));
  FHorzScroll->setGeometry(0, height() - kBarSize, std::max(0, width() - (vertShows ? kBarSize : 0)), kBarSize);
  FCorner->setGeometry(width() - kBarSize, height() - kBarSize, kBarSize, kBarSize);
  FCorner->setVisible(vertShows && horzShows);
  // Raised on every update, since a child added later is stacked above the bars.
  FVertScroll->raise();
  FHorzScroll->raise();
  FCorner->raise();
  FUpdatingRange = false;
  // Called after the guard is released, for an offset not yet applied; when the bars' changes
  // above have already moved the content it finds no difference and returns.
  ApplyOffset();
}

void FXScrollLayout::ApplyOffset() {
  // Moves the content by a difference, not to stored positions, so children can be placed freely
  // at any time. Going from offset 50 to 80 moves each content child up by 30.
  if (FDestroying || FScrolling) return;
  const int x = static_cast<int>(ValueX());
  const int y = static_cast<int>(ValueY());
  const int dx = FLastScroll.x() - x;
  const int dy = FLastScroll.y() - y;
  if (dx == 0 && dy == 0) return;
  // Makes eventFilter ignore the Move events caused below; otherwise the range would be computed
  // from children of which only some have moved.
  FScrolling = true;
  FLastScroll = QPoint(x, y);
  for (QObject* child : children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget != nullptr && IsContent(widget)) widget->move(widget->pos() + QPoint(dx, dy));
  }
  FScrolling = false;
  update();
}

void FXScrollLayout::StopScrollAnimations() {
  FAnimX->Stop();
  FAnimY->Stop();
}

void FXScrollLayout::ScrollBy(bool vertical, int64_t delta) {
  if (vertical) {
    // SetValueY and SetValueX end a running wheel animation and clamp, so delta may reach past the
    // range.
    SetValueY(ValueY() + delta);
  } else {
    SetValueX(ValueX() + delta);
  }
}

void FXScrollLayout::ScrollInView(QWidget* control) {
  // Takes direct content children only, because geometry() is in the parent's coordinates.
  if (control == nullptr || control->parentWidget() != this || !IsContent(control)) return;
  ScrollRectInView(control->geometry());
}

void FXScrollLayout::ScrollRectInView(const QRect& g) {
  UpdateScrollState();
  const QRect client = ClientRect();
  if (FEnableVertical && RangeY() > 0) {
    // The near edge is tested first, so a rectangle larger than the view that starts above it is
    // aligned at its top. Otherwise it scrolls just enough: top 180 and height 50 in a view of 200
    // scroll by 30.
    if (g.top() < 0) {
      ScrollBy(true, g.top());
    } else if (g.bottom() + 1 > client.height()) {
      ScrollBy(true, g.bottom() + 1 - client.height());
    }
  }
  if (FEnableHorizontal && RangeX() > 0) {
    if (g.left() < 0) {
      ScrollBy(false, g.left());
    } else if (g.right() + 1 > client.width()) {
      ScrollBy(false, g.right() + 1 - client.width());
    }
  }
}

void FXScrollLayout::WheelScroll(bool vertical, int64_t step) {
  FXScrollViewScrollbar* bar = Bar(vertical);
  FXAsyncIntAnim& anim = Anim(vertical);
  if (!FScrollAnimation) {
    anim.Stop();
    bar->SetValue(Clamp(bar->Value() + step, 0, std::max<int64_t>(bar->Max(), 0)));
    return;
  }
  // Notches that come while a scroll is on its way add to where it is going.
  const int64_t from = anim.Running() ? anim.EndValue : bar->Value();
  // With the value at 100 on its way to 250, another step of 150 aims at 400, if the range allows,
  // and the new animation starts from 100.
  const int64_t target = Clamp(from + step, std::max<int64_t>(bar->Min(), 0), std::max<int64_t>(bar->Max(), 0));
  anim.Stop();
  // Already there, usually at an end of the range: no animation is started.
  if (target == bar->Value()) return;
  anim.StartValue = static_cast<int>(bar->Value());
  anim.EndValue = static_cast<int>(target);
  anim.Start();
}

void FXScrollLayout::wheelEvent(QWheelEvent* event) {
  // An ignored wheel event goes on to the parent widget, so an outer scroller can take it.
  if (!FHandleScrolling || (event->modifiers() & Qt::ControlModifier)) {
    event->ignore();
    return;
  }
  const QPoint angle = event->angleDelta();
  const QPoint pixels = event->pixelDelta();
  // A tilt wheel or a sideways swipe with nothing vertical scrolls sideways
  // too.
  const bool sideways = angle.y() == 0 && pixels.y() == 0 && (angle.x() != 0 || pixels.x() != 0);
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  // A plain wheel also scrolls sideways when the content overflows only in width.
  const bool vertical = !(shift || sideways || FVertScroll->Max() <= 0 || !FEnableVertical);
  if (Bar(vertical)->Max() <= 0 || !(vertical ? FEnableVertical : FEnableHorizontal)) {
    event->ignore();
    return;
  }
  // Some systems turn a Shift-wheel into a sideways delta themselves; take
  // whichever axis carries the movement.
  auto pick = [](const QPoint& p) { return p.y() != 0 ? p.y() : p.x(); };

  if (!pixels.isNull()) {
    // A touchpad already delivers smooth, small pixel steps: follow the
    // fingers directly instead of animating each one.
    const int64_t step = -pick(pixels);
    Anim(vertical).Stop();
    FXScrollViewScrollbar* bar = Bar(vertical);
    bar->SetValue(Clamp(bar->Value() + step, 0, std::max<int64_t>(bar->Max(), 0)));
    // Accepted even at the end of the range, so the parent does not start scrolling in its place.
    event->accept();
    return;
  }

  const int delta = pick(angle);
  if (delta == 0) {
    event->accept();
    return;
  }
  const int lines = WheelScrollLines();
  int64_t step = 0;
  // A notch of 120 scrolls the full step; high-resolution wheels that report
  // fractions of a notch scroll that fraction.
  if (lines == -1) {
    const QRect client = ClientRect();
    step = -static_cast<int64_t>(delta) * (vertical ? client.height() : client.width()) / kNotch;
  } else {
    // Multiplied before dividing, so fractions of a notch survive: at 3 lines a delta of 120 gives
    // -150 pixels and a delta of 30 gives -37.
    step = -static_cast<int64_t>(delta) * lines * kWheelLinePixels / kNotch;
  }
  // A delta too small for one pixel still moves by one. At 1 line, a delta of 2 gives 100 / 120,
  // which truncates to 0 and becomes -1.
  if (step == 0) step = delta > 0 ? -1 : 1;
  WheelScroll(vertical, step);
  event->accept();
}

void FXScrollLayout::resizeEvent(QResizeEvent* event) {
  FXCustomLayout::resizeEvent(event);
  UpdateScrollState();
}

void FXScrollLayout::showEvent(QShowEvent* event) {
  FXCustomLayout::showEvent(event);
  UpdateScrollState();
}

void FXScrollLayout::childEvent(QChildEvent* event) {
  FXCustomLayout::childEvent(event);
  QObject* child = event->child();
  // The guard is set while the constructor creates the bars and corner, so they get no event
  // filter and their own moves do not trigger a recount.
  if (event->added() && child->isWidgetType() && !FUpdatingRange) {
    child->installEventFilter(this);
    UpdateScrollState();
  } else if (event->removed()) {
    // A removed child may already be partly destroyed, so it is handled only as a QObject here.
    child->removeEventFilter(this);
    UpdateScrollState();
  }
}

bool FXScrollLayout::eventFilter(QObject* watched, QEvent* event) {
  if (!FScrolling && watched->parent() == this) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      // The ToParent events arrive even while the layout itself is not visible, when a child's
      // isHidden() changes without a plain Show or Hide.
      case QEvent::ShowToParent:
      case QEvent::HideToParent: UpdateScrollState(); break;
      default: break;
    }
  }
  // The filter only watches; a child's event is not swallowed here but left to the base class.
  return FXCustomLayout::eventFilter(watched, event);
}

}  // namespace lumen
