// The scrolling container of Lumen and its scroll bar.
//
// FXScrollbar is a drawn bar that stays thin while the mouse is away and
// widens (its track fading in) when the mouse reaches it; its arrow buttons
// step once at once and then repeat while held.
//
// FXScrollLayout moves its child controls by the scroll offset, computes its
// range from where its children end (plus some room beyond the end), shows a
// bar for each direction that overflows, and scrolls smoothly on the wheel.
// Children flagged with SetControlFixed stay where they are.
//
// Everything runs on the UI thread: the widening and the wheel animations
// step on timers from the clock given at construction.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "lumen/clock.h"
#include "lumen/control.h"
#include "lumen/orientation.h"
#include "lumen/panels.h"

namespace lumen {

class FXAsyncIntAnim;
class FXScrollLayout;

// A control that a scroll layout leaves in place while it moves the others.
void SetControlFixed(QWidget* control, bool fixed);
bool ControlFixed(const QWidget* control);

class FXScrollbar : public FXControl {
  Q_OBJECT

 public:
  explicit FXScrollbar(QWidget* parent = nullptr, FXClock& clock = DefaultClock());
  ~FXScrollbar() override;

  FXOrientation Orientation() const { return FOrientation; }
  void SetOrientation(FXOrientation value);

  int64_t Value() const { return FValue; }
  // Clamped to Min ... Max; a change is reported by OnChangeValue.
  void SetValue(int64_t value);
  int64_t Min() const { return FMin; }
  // Raises Value and Max to at least the new minimum.
  void SetMin(int64_t value);
  int64_t Max() const { return FMax; }
  // Lowers Value, and Min too, to at most the new maximum.
  void SetMax(int64_t value);

  // The step of the arrow buttons and keys; only values above 0 are taken.
  int SmallChange() const { return FSmallChange; }
  void SetSmallChange(int value);
  // Only values above 0 are taken; from 2 on the thumb shows the page's share.
  int PageSize() const { return FPageSize; }
  void SetPageSize(int value);
  // A fixed thumb length when above 0.
  int CustomScrollbarSize() const { return FCustomScrollBarHeight; }
  void SetCustomScrollbarSize(int value);
  int SliderSpacing() const { return FSliderSpacing; }
  void SetSliderSpacing(int value);
  bool EnableButtons() const { return FEnableButtons; }
  void SetEnableButtons(bool value);
  // Thin while the mouse is away.
  bool AutoMinimise() const { return FAutoMinimise; }
  void SetAutoMinimise(bool value);
  bool Minimised() const { return FMinimised; }
  void SetMinimised(bool value);
  // A thin thumb keeps to the left (top) side instead of the right (bottom).
  bool PreferLeftSide() const { return FPreferLeftSide; }
  void SetPreferLeftSide(bool value);
  // Animate widening and narrowing (over a second); otherwise they are
  // immediate.
  bool Animation() const { return FAnimation; }
  void SetAnimation(bool value) { FAnimation = value; }

  // (v − Min) ÷ (Max − Min); 0 below Min or when Max equals Min.
  double GetPercentageCustom(int64_t value) const;
  double GetPercentage() const { return GetPercentageCustom(FValue); }

  QRect DrawRect() const { return FDrawRect; }
  // The thumb at full thickness.
  QRect SliderRect() const { return FSliderRect; }
  // The thumb as it is drawn now: thin and to one side while minimised.
  QRect DrawnSliderRect() const;
  QRect Button1() const { return FButton1; }
  QRect Button2() const { return FButton2; }
  int ScrollBarHeight() const { return FScrollBarHeight; }
  // How far the widening has gone: 0 thin, 255 wide.
  int WideningValue() const { return FAnimValue; }
  bool Contains1() const { return FContains1; }
  bool Contains2() const { return FContains2; }

  // Raised when the user moves the value (drag, buttons, keys).
  std::function<void()> OnChange;
  // Raised on every change of the value.
  std::function<void()> OnChangeValue;

  QAccessible::Role AccessibleRole() const override { return QAccessible::ScrollBar; }
  QString AccessibleValue() const override { return QString::number(FValue); }

 protected:
  void UpdateColors() override;
  void InteractionStateChanged() override;
  // A drag or a button press begins; the scroll layout's bars stop its
  // wheel animations here.
  virtual void UserScrollStarted() {}

  void paintEvent(QPaintEvent* event) override;
  void PaintButtons(QPainter& painter);
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void UpdateLayout();
  void UpdateContains(const QPoint& position);
  void StepBy(int64_t delta);
  void RepeatTick();
  bool Vertical() const { return FOrientation == FXOrientation::Vertical; }

  QRect FDrawRect;
  QRect FSliderRect;
  QRect FButton1;
  QRect FButton2;
  FXOrientation FOrientation = FXOrientation::Vertical;
  int FRoundness = 6;
  int64_t FValue = 0;
  int64_t FMin = 0;
  int64_t FMax = 100;
  int FSmallChange = 1;
  int FScrollBarHeight = 40;
  int FCustomScrollBarHeight = 0;
  int FPageSize = 1;
  int FSliderSpacing = 3;
  bool FEnableButtons = true;
  std::unique_ptr<FXTimer> FRepeater;
  int FRepeatDirection = 0;
  bool FAutoMinimise = true;
  int FSliderSize = 3;
  bool FMinimised = true;
  bool FPreferLeftSide = false;
  bool FAnimation = true;
  std::unique_ptr<FXAsyncIntAnim> FAnim;
  int FAnimValue = 0;
  bool FPressInitiated = false;
  bool FContains1 = false;
  bool FContains2 = false;
};

// The kind of bar a scroll layout owns: never a tab stop, and a drag or an
// arrow press on it stops the layout's wheel animations.
class FXScrollViewScrollbar : public FXScrollbar {
  Q_OBJECT

 public:
  explicit FXScrollViewScrollbar(FXScrollLayout* layout, FXClock& clock);

 protected:
  void UserScrollStarted() override;

 private:
  FXScrollLayout* FLayout;
};

class FXScrollLayout : public FXCustomLayout {
  Q_OBJECT

 public:
  // The thickness of both bars.
  static constexpr int kBarSize = 12;

  explicit FXScrollLayout(QWidget* parent = nullptr, FXClock& clock = DefaultClock());
  ~FXScrollLayout() override;

  FXScrollViewScrollbar* VertScroll() const { return FVertScroll; }
  // The square between the bars while both show.
  QWidget* Corner() const { return FCorner; }
  FXScrollViewScrollbar* HorzScroll() const { return FHorzScroll; }

  bool ShowScrollbars() const { return FShowScrollbars; }
  void SetShowScrollbars(bool value);
  // Handle the mouse wheel (otherwise it goes to the parent).
  bool HandleScrolling() const { return FHandleScrolling; }
  void SetHandleScrolling(bool value) { FHandleScrolling = value; }
  // Extra room beyond the content's end.
  int ScrollExtendX() const { return FExtendX; }
  void SetScrollExtendX(int value);
  int ScrollExtendY() const { return FExtendY; }
  void SetScrollExtendY(int value);
  bool EnableVertical() const { return FEnableVertical; }
  void SetEnableVertical(bool value);
  bool EnableHorizontal() const { return FEnableHorizontal; }
  void SetEnableHorizontal(bool value);
  // Keep the room of a hidden bar out of the client area.
  bool KeepScrollClientWhenBarHidden() const { return FKeepScrollClientWhenBarHidden; }
  void SetKeepScrollClientWhenBarHidden(bool value);
  bool ScrollAnimation() const { return FScrollAnimation; }
  void SetScrollAnimation(bool value) { FScrollAnimation = value; }

  int64_t ValueX() const;
  void SetValueX(int64_t value);
  int64_t ValueY() const;
  void SetValueY(int64_t value);
  int64_t RangeX() const;
  int64_t RangeY() const;
  // The offset by which the children are currently moved.
  QPoint LastScroll() const { return FLastScroll; }
  // The area less the room of the bars.
  QRect ClientRect() const;

  // Recomputes the ranges, shows or hides the bars and applies the offset.
  void UpdateScrollState();
  // Scrolls just far enough for a direct child to be fully in view.
  void ScrollInView(QWidget* control);
  // The same for a rectangle in the layout's coordinates (where the content
  // stands now).
  void ScrollRectInView(const QRect& rect);
  // Ends both wheel animations where they are.
  void StopScrollAnimations();

  // The wheel animations (tests look at their state).
  const FXAsyncIntAnim& AnimX() const { return *FAnimX; }
  const FXAsyncIntAnim& AnimY() const { return *FAnimY; }

  QAccessible::Role AccessibleRole() const override { return QAccessible::Pane; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void childEvent(QChildEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool IsContent(const QWidget* widget) const;
  void FollowFocus(QWidget* focused);
  int64_t ComputeRange(bool vertical) const;
  void ApplyOffset();
  void WheelScroll(bool vertical, int64_t step);
  void ScrollBy(bool vertical, int64_t delta);
  FXScrollViewScrollbar* Bar(bool vertical) const { return vertical ? FVertScroll : FHorzScroll; }
  FXAsyncIntAnim& Anim(bool vertical) const { return vertical ? *FAnimY : *FAnimX; }

  FXScrollViewScrollbar* FVertScroll = nullptr;
  FXScrollViewScrollbar* FHorzScroll = nullptr;
  // Covers the square between the two bars, where content would show.
  QWidget* FCorner = nullptr;
  std::unique_ptr<FXAsyncIntAnim> FAnimX;
  std::unique_ptr<FXAsyncIntAnim> FAnimY;
  bool FShowScrollbars = true;
  bool FHandleScrolling = true;
  int FExtendX = 100;
  int FExtendY = 100;
  bool FEnableVertical = true;
  bool FEnableHorizontal = true;
  bool FKeepScrollClientWhenBarHidden = false;
  bool FScrollAnimation = true;
  QPoint FLastScroll;
  QMetaObject::Connection FFocusConnection;
  bool FUpdatingRange = false;
  bool FScrolling = false;
  bool FDestroying = false;
};

}  // namespace lumen
