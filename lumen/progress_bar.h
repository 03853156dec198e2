// The thin progress bar: a track line with a thicker rounded bar over it.
// A new value glides to its length in 25 steps; the indeterminate kind runs a
// segment along the track, a short slow pass and a long fast one in turn.
// Both motions come from timers of the control's clock on the UI thread.
#pragma once

#include <QRect>

#include <memory>

#include "lumen/clock.h"
#include "lumen/colors.h"
#include "lumen/control.h"
#include "lumen/orientation.h"
#include "lumen/progress_kind.h"

namespace lumen {

class FXProgressAccessibleValue;

class FXProgress : public FXControl {
  Q_OBJECT

 public:
  explicit FXProgress(QWidget* parent = nullptr, FXClock& clock = DefaultClock());
  ~FXProgress() override;

  // 0 to 100; anything outside, or the present value, is ignored.
  float Value() const { return FValue; }
  void SetValue(float value);
  // Glide to a new value (on by default) or jump at once.
  bool Animations() const { return FAnimations; }
  void SetAnimations(bool value) { FAnimations = value; }
  FXOrientation Orientation() const { return FOrientation; }
  // A change swaps the control's width and height.
  void SetOrientation(FXOrientation value);
  FXProgressKind ProgressKind() const { return FProgressKind; }
  void SetProgressKind(FXProgressKind value);
  int ProgressActiveLineSize() const { return FProgressActiveLineSize; }
  void SetProgressActiveLineSize(int value);
  int ProgressLineSize() const { return FProgressLineSize; }
  void SetProgressLineSize(int value);

  // Back to nothing shown: value 0, no running segment. The kind stays.
  void Reset();

  // Error (background) and Paused (foreground) colours of its own, light and
  // dark, used when enabled.
  FXColorSets CustomOtherColors{this};
  // The state colours in use: background = Error, foreground = Paused.
  const FXColorSet& OtherColors() const { return FOtherColors; }

  // The present geometry and motion, for tests and for looking at.
  QRect DrawRect() const { return FDrawRect; }
  QRect FilledRect() const { return FFilledRect; }
  QRect LineRect() const { return FLineRect; }
  int Offset() const { return FOffset; }
  int InterSize() const { return FInterSize; }
  int LengthState() const { return FLengthState; }
  float ValueAdd() const { return FValueAdd; }
  bool Gliding() const;
  bool Running() const;

  QSize sizeHint() const override { return {200, 20}; }

  QAccessible::Role AccessibleRole() const override { return QAccessible::ProgressBar; }
  QString AccessibleValue() const override;
  QAccessible::State AccessibleState() const override;
  void* AccessibleInterfaceCast(QAccessible::InterfaceType type) override;

 protected:
  void UpdateColors() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateRects();
  void Relayout();
  void StartGlide(float previous);
  void GlideStep();
  void GlideTick();
  void StartIndeterminate();
  void StopIndeterminate();
  void IndeterminateStep();
  int TrackLength() const;

  QRect FDrawRect;
  QRect FFilledRect;
  QRect FLineRect;
  FXColorSet FOtherColors;
  bool FAnimations = true;
  FXOrientation FOrientation = FXOrientation::Horizontal;
  int FOffset = 0;
  int FInterSize = 0;
  int FLengthState = 0;
  std::unique_ptr<FXProgressAccessibleValue> FAccessibleValue;
  std::unique_ptr<FXTimer> FProgressTimer;
  int FProgressPos = 0;
  std::unique_ptr<FXTimer> FAnimateTimer;
  bool FThreadActive = false;
  float FValue = 0;
  float FValueAdd = 0;
  float FValueAddMax = 0;
  FXProgressKind FProgressKind = FXProgressKind::Normal;
  int FProgressActiveLineSize = 4;
  int FProgressLineSize = 2;
};

}  // namespace lumen
