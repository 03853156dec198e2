#include "lumen/progress_bar.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "lumen/theme_manager.h"

namespace lumen {

namespace {

// Both motions step every 10 ms; a glide takes 25 steps.
constexpr int kStepMs = 10;
constexpr int kGlideSteps = 25;

void FillRounded(QPainter& painter, const QRect& rect, int thickness, FXColor color) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  const double radius = std::min({thickness / 2.0, rect.width() / 2.0, rect.height() / 2.0});
  QPainterPath path;
  path.addRoundedRect(QRectF(rect), radius, radius);
  painter.fillPath(path, ToQColor(color));
}

}  // namespace

// Assistive technology reads the value as a number 0..100 (none while the
// bar runs without a known value); it cannot set it.
class FXProgressAccessibleValue : public QAccessibleValueInterface {
 public:
  explicit FXProgressAccessibleValue(const FXProgress* control) : FControl(control) {}

  QVariant currentValue() const override {
    if (FControl->ProgressKind() == FXProgressKind::Intermediate) return {};
    return static_cast<double>(FControl->Value());
  }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100.0; }
  QVariant minimumValue() const override { return 0.0; }
  QVariant minimumStepSize() const override { return 0.0; }

 private:
  const FXProgress* FControl;
};

FXProgress::FXProgress(QWidget* parent, FXClock& clock)
    : FXControl(parent),
      FAccessibleValue(std::make_unique<FXProgressAccessibleValue>(this)),
      FProgressTimer(clock.CreateTimer()),
      FAnimateTimer(clock.CreateTimer()) {
  setFocusPolicy(Qt::NoFocus);
  resize(200, 20);
  FProgressTimer->OnTimeout = [this] { GlideTick(); };
  FAnimateTimer->OnTimeout = [this] { IndeterminateStep(); };
  UpdateColors();
  UpdateRects();
}

// The timers die with the control and never fire after that.
FXProgress::~FXProgress() = default;

bool FXProgress::Gliding() const { return FProgressTimer->Active(); }
bool FXProgress::Running() const { return FAnimateTimer->Active(); }

void FXProgress::SetValue(float value) {
  if (value == FValue || !(value >= 0.0f && value <= 100.0f)) return;
  const float previous = FValue;
  FValue = value;
  if (FAnimations) {
    StartGlide(previous);
  } else {
    FProgressTimer->Stop();
    FValueAdd = 0;
  }
  Relayout();
}

void FXProgress::SetOrientation(FXOrientation value) {
  if (value == FOrientation) return;
  FOrientation = value;
  resize(height(), width());
  Relayout();
}

void FXProgress::SetProgressKind(FXProgressKind value) {
  if (value == FProgressKind) return;
  if (value == FXProgressKind::Intermediate) {
    StartIndeterminate();
  } else {
    StopIndeterminate();
  }
  FProgressKind = value;
  Relayout();
}

void FXProgress::SetProgressActiveLineSize(int value) {
  if (value == FProgressActiveLineSize) return;
  FProgressActiveLineSize = value;
  Relayout();
}

void FXProgress::SetProgressLineSize(int value) {
  if (value == FProgressLineSize) return;
  FProgressLineSize = value;
  Relayout();
}

void FXProgress::Reset() {
  StopIndeterminate();
  // A glide still under way would otherwise keep drawing the old value.
  FProgressTimer->Stop();
  FValue = 0;
  FValueAdd = 0;
  FOffset = 0;
  FInterSize = 0;
  Relayout();
}

// ---------------------------------------------------------------- the glide --

// The shown length moves linearly from the old value to the new one: the
// extra amount starts at their difference and shrinks to nothing in 25 steps.
void FXProgress::StartGlide(float previous) {
  // A glide under way turns towards the new value from where the bar stands
  // now, so the bar never jumps; its timer simply goes on.
  const bool running = FProgressTimer->Active();
  FValueAdd = running ? previous + FValueAdd - FValue : previous - FValue;
  FValueAddMax = FValueAdd;
  FProgressPos = 0;
  GlideStep();
  if (!running) FProgressTimer->Start(kStepMs);
}

void FXProgress::GlideStep() {
  FValueAdd = static_cast<float>(kGlideSteps - FProgressPos) / kGlideSteps * FValueAddMax;
  ++FProgressPos;
}

void FXProgress::GlideTick() {
  if (FProgressPos < kGlideSteps) {
    GlideStep();
  } else {
    FValueAdd = 0;
    FProgressTimer->Stop();
  }
  Relayout();
}

// ------------------------------------------------------ the running segment --

void FXProgress::StartIndeterminate() {
  if (FThreadActive) return;
  FThreadActive = true;
  FOffset = 0;
  FValueAdd = 0;
  FProgressTimer->Stop();
  FAnimateTimer->Start(kStepMs);
}

void FXProgress::StopIndeterminate() {
  if (!FThreadActive) return;
  FThreadActive = false;
  FAnimateTimer->Stop();
}

// Taken from the widget itself: a hidden bar hears of its size only when shown.
int FXProgress::TrackLength() const {
  return FOrientation == FXOrientation::Horizontal ? width() : height();
}

// A third of the track moving a thirtieth per step, then the track divided by
// 2.2 moving a twentieth, each pass entering from before the track's start.
void FXProgress::IndeterminateStep() {
  const int length = TrackLength();
  FOffset += FLengthState == 0 ? length / 30 : FLengthState == 1 ? length / 20 : length / 25;
  bool newPass = false;
  if (FOffset >= length) {
    FLengthState = FLengthState + 1 > 1 ? 0 : FLengthState + 1;
    newPass = true;
  }
  FInterSize = FLengthState == 0   ? static_cast<int>(std::ceil(length / 3.0))
               : FLengthState == 1 ? static_cast<int>(std::ceil(length / 2.2))
                                   : length;
  if (newPass) FOffset = -FInterSize;
  Relayout();
}

// ------------------------------------------------------------------- layout --

void FXProgress::UpdateRects() {
  FDrawRect = rect();
  const int active = FProgressActiveLineSize;
  const int line = FProgressLineSize;
  const float shown = std::clamp(FValue + FValueAdd, 0.0f, 100.0f);
  const bool intermediate = FProgressKind == FXProgressKind::Intermediate;
  if (FOrientation == FXOrientation::Horizontal) {
    const int full = FDrawRect.width() - 1;
    const int top = FDrawRect.top() + (FDrawRect.height() - active) / 2;
    int length = static_cast<int>(std::lround(shown / 100.0f * full));
    int start = FDrawRect.left();
    if (intermediate) {
      start += FOffset;
      length = FInterSize;
    }
    FFilledRect = QRect(start, top, length, active);
    FLineRect = QRect(FDrawRect.left(), FDrawRect.top() + (FDrawRect.height() - line) / 2, FDrawRect.width(), line);
  } else {
    const int full = FDrawRect.height() - 1;
    const int left = FDrawRect.left() + (FDrawRect.width() - active) / 2;
    int length = static_cast<int>(std::lround(shown / 100.0f * full));
    int start = FDrawRect.top();
    if (intermediate) {
      start += FOffset;
      length = FInterSize;
    }
    FFilledRect = QRect(left, start, active, length);
    FLineRect = QRect(FDrawRect.left() + (FDrawRect.width() - line) / 2, FDrawRect.top(), line, FDrawRect.height());
  }
}

void FXProgress::Relayout() {
  UpdateRects();
  update();
}

void FXProgress::resizeEvent(QResizeEvent* event) {
  UpdateRects();
  FXControl::resizeEvent(event);
}

// ------------------------------------------------------------------ colours --

void FXProgress::UpdateColors() {
  const FXThemeManager& theme = ThemeManager();
  const bool dark = theme.DarkTheme();
  theme.LoadColorSet(FDrawColors);
  if (!isEnabled()) {
    FDrawColors.SetAccent(ColorGrey(FDrawColors.Accent()));
  } else if (CustomColors.Enabled()) {
    FDrawColors.LoadFrom(CustomColors, dark);
  } else {
    FDrawColors.LoadFrom(theme.SystemColorSet, dark);
    // The track contrasts with the window rather than blending into it.
    FDrawColors.SetBackGroundInterior(dark ? FXHex(0xFBFBFB) : FXHex(0x2B2B2B));
  }
  if (CustomOtherColors.Enabled()) {
    FOtherColors.LoadFrom(CustomOtherColors, dark);
  } else {
    FOtherColors.SetBackGround(dark ? FXHex(0xFF99A4) : FXHex(0xC42B1C));
    FOtherColors.SetForeGround(dark ? FXHex(0xFCE100) : FXHex(0x9D5D00));
  }
}

void FXProgress::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(FDrawColors.BackGround()));
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (FProgressKind != FXProgressKind::Intermediate) {
    FillRounded(painter, FLineRect, FProgressLineSize, FDrawColors.BackGroundInterior());
  }
  const FXColor bar = FProgressKind == FXProgressKind::Paused  ? FOtherColors.ForeGround()
                      : FProgressKind == FXProgressKind::Error ? FOtherColors.BackGround()
                                                               : FDrawColors.Accent();
  FillRounded(painter, FFilledRect, FProgressActiveLineSize, bar);
}

// ------------------------------------------------------------ accessibility --

QString FXProgress::AccessibleValue() const {
  if (FProgressKind == FXProgressKind::Intermediate) return {};
  return QStringLiteral("%1%").arg(static_cast<double>(FValue));
}

void* FXProgress::AccessibleInterfaceCast(QAccessible::InterfaceType type) {
  if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(FAccessibleValue.get());
  return nullptr;
}

QAccessible::State FXProgress::AccessibleState() const {
  QAccessible::State state;
  state.readOnly = true;
  state.busy = FProgressKind == FXProgressKind::Intermediate;
  return state;
}

}  // namespace lumen
