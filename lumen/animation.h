// Lumen's animation engine: a curve maps a step number to an offset from the
// start value, and a stepping run applies one value per step.
//
// Every run is driven by one single-shot FXTimer on the UI thread (from the
// clock given at construction, DefaultClock() otherwise); there are no
// animation threads, so the animated control is only ever touched on its own
// thread and nothing waits on anything. Start never calls back into the
// caller: the first step (and OnStart) follows on the next timer tick, after
// Delay. The arithmetic (curves, step tables, latency skipping) is in pure
// functions below so that it can be checked on its own.
//
// Two front ends:
//  - FXAnimationController / FXIntAnim animate a named integer property of a
//    QObject through Qt's property system (or just report values by events).
//  - FXAsyncAnim / FXAsyncIntAnim report each value to callbacks; this is
//    what the controls use for their own transitions.
// TAnimationController and TIntAnim are older names for the same classes.
//
// The clock must outlive the animations made with it (a manual clock that
// goes first leaves them inert rather than dangling). An animation may be
// destroyed, stopped or restarted from inside any of its own callbacks.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "lumen/clock.h"

namespace lumen {

enum class FXAnimationKind { Linear, Exponential, ReverseExpo, Random, Spring, Sinus, SinusArc, Wobbly, Pulse };

enum class FXTaskStatus { Stopped, Running, Paused };

// ---------------------------------------------------------------------------
// Arithmetic

// The offset from the start value at `step` of `totalSteps` for a total change
// of `delta`. Step 0 gives 0; the last step gives `delta` for Linear,
// Exponential, ReverseExpo and Sinus (SinusArc up to rounding), 0 again for
// Wobbly and Pulse, slightly short of `delta` for Spring. Random draws from a
// process-wide generator (see RandomAnimationValue). `totalSteps` below 2
// counts as 2 with `step` treated as the last one when it is not 0.
double AnimationValue(FXAnimationKind kind, int step, int totalSteps, double delta);
// Random's offset for a given draw in 0 .. totalSteps - 1: draw / totalSteps
// of delta (so it never quite reaches delta).
double RandomAnimationValue(int draw, int totalSteps, double delta);

// An integer animation's value: `base` (the start value, or the end value
// when running inverse) plus the curve offset for `delta` truncated towards
// zero, kept within int.
int AnimationIntValue(FXAnimationKind kind, int step, int totalSteps, int base, int64_t delta);

struct FXAnimationTiming {
  int TotalSteps = 2;
  int SleepMs = 1;
  bool operator==(const FXAnimationTiming&) const = default;
};
// How many steps a run makes and how long it waits between them. With
// steps <= 0 they follow from the duration: 100 per second (at least 2) with
// 10 ms between them, or 2 steps 1 ms apart for a duration of 0. With
// steps > 0: at least 2 steps, duration / steps apart (at least 1 ms).
FXAnimationTiming AnimationTiming(double durationSeconds, int steps);

// The delay before a run in whole milliseconds (rounded; never negative).
int AnimationDelayMs(double delaySeconds);

struct FXStepAdvance {
  int NextStep = 0;
  int64_t WaitMs = 0;
  bool operator==(const FXStepAdvance&) const = default;
};
// After `step` (not the last) has been applied and took `elapsedMs`: which
// step comes next and how long to wait for it. Without latency adjustment the
// wait is the full sleep. With it the wait is shortened by the time taken,
// and when skipping is allowed and the step took at least two periods the
// steps that should already have happened are skipped, but never past the
// second-to-last, so the last value is always applied.
FXStepAdvance AnimationNextStep(int step, int totalSteps, int sleepMs, bool latencyAdjustments,
                                bool latencyCanSkipSteps, int64_t elapsedMs);

// ---------------------------------------------------------------------------
// The stepping run both front ends share.

class FXAnimationStepper {
 public:
  FXAnimationStepper(const FXAnimationStepper&) = delete;
  FXAnimationStepper& operator=(const FXAnimationStepper&) = delete;

  FXAnimationKind Kind() const { return FKind; }
  void SetKind(FXAnimationKind kind) { FKind = kind; }
  // Seconds. Negative values are refused (the old value stays).
  double Duration() const { return FDuration; }
  void SetDuration(double seconds);
  // Seconds before the first step (and before each repetition with LoopDelay).
  double Delay() const { return FDelay; }
  void SetDelay(double seconds) { FDelay = seconds; }
  // 0: the steps follow from Duration. Negative values are refused.
  int Steps() const { return FSteps; }
  void SetSteps(int steps);
  bool Inverse() const { return FInverse; }
  void SetInverse(bool inverse) { FInverse = inverse; }
  // Shorten each wait by the time the step took, counted from the moment the
  // step was due (so a late timer counts as well as slow handlers).
  bool LatencyAdjustments() const { return FLatencyAdjustments; }
  void SetLatencyAdjustments(bool value) { FLatencyAdjustments = value; }
  bool LatencyCanSkipSteps() const { return FLatencyCanSkipSteps; }
  void SetLatencyCanSkipSteps(bool value) { FLatencyCanSkipSteps = value; }

  FXTaskStatus Status() const { return FStatus; }
  bool Running() const { return FStatus == FXTaskStatus::Running; }
  void SetRunning(bool running);
  bool Paused() const { return FStatus == FXTaskStatus::Paused; }
  // Only while running or paused; the time already waited for the next step
  // is kept across the pause.
  void SetPaused(bool paused);

  virtual void Start() = 0;
  // Ends the run at once, without OnFinish. Safe from inside any callback.
  void Stop();
  // When stopped: flip Inverse, then Start.
  void StartInverse();
  // Stop when running or paused, then Start.
  void Restart();

  // The step last applied (0 before the first), the number of steps and the
  // wait between steps of the current or last run.
  int StepValue() const { return FStepValue; }
  int TotalStep() const { return FTotalStep; }
  int SleepStep() const { return FSleepStep; }

  FXClock& Clock() const { return FClock; }

  virtual ~FXAnimationStepper();

 protected:
  explicit FXAnimationStepper(FXClock& clock);

  // Turns false when the object is destroyed; a callback that may destroy
  // the animation is followed by a look at a copy of it.
  std::shared_ptr<bool> AliveToken() const { return FAlive; }

  // Sets up the timing and arms the timer for the delay; the front end has
  // already checked that it may start.
  void BeginRun();
  // Computes and applies the value of StepValue().
  virtual void DoStepValue() = 0;
  virtual void RaiseStart() = 0;
  virtual void RaiseStep() = 0;
  virtual void RaiseFinish() = 0;
  virtual void RaiseLoop() {}

  // Repetition (the controller only).
  bool FLoop = false;
  bool FLoopInverse = false;
  bool FLoopDelay = false;

 private:
  enum class TPhase { Idle, Delay, Step, LoopDelay };
  void Tick();
  void BeginSteps();
  void PerformStep();
  void EndRound();
  void NextRound();
  void Arm(int64_t ms);
  // Whether the run `run` is still going; `alive` is read first because when
  // it is false `self` is gone.
  static bool Current(const std::shared_ptr<bool>& alive, const FXAnimationStepper& self, uint64_t run);

  FXClock& FClock;
  std::unique_ptr<FXTimer> FTimer;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  FXAnimationKind FKind = FXAnimationKind::Linear;
  double FDuration = 2;
  double FDelay = 0;
  int FSteps = 0;
  bool FInverse = false;
  bool FLatencyAdjustments = false;
  bool FLatencyCanSkipSteps = true;
  FXTaskStatus FStatus = FXTaskStatus::Stopped;
  TPhase FPhase = TPhase::Idle;
  uint64_t FRun = 0;
  int FStepValue = 0;
  int FNextStep = 0;
  int FTotalStep = 0;
  int FSleepStep = 0;
  int64_t FDue = 0;        // when the pending tick is (or was) due
  int64_t FRemaining = 0;  // the wait still to go when paused
};

// ---------------------------------------------------------------------------
// The component front end.

// Animates the property PropertyName of Component. The property must exist in
// the component's meta-object, be writable and be of one of ValueKinds (Qt
// meta-type ids); otherwise Start does nothing. Without a component the run
// only computes values and raises events (and StartFromCurrent forbids it).
// A component that is destroyed during a run simply stops receiving values.
class FXAnimationController : public QObject, public FXAnimationStepper {
 public:
  explicit FXAnimationController(FXClock& clock = DefaultClock(), QObject* parent = nullptr);
  ~FXAnimationController() override;

  void Start() override;

  bool StartFromCurrent = false;
  bool Loop() const { return FLoop; }
  void SetLoop(bool value) { FLoop = value; }
  bool LoopInverse() const { return FLoopInverse; }
  void SetLoopInverse(bool value) { FLoopInverse = value; }
  bool LoopDelay() const { return FLoopDelay; }
  void SetLoopDelay(bool value) { FLoopDelay = value; }

  QString PropertyName;
  QObject* Component() const { return FComponent; }
  void SetComponent(QObject* component) { FComponent = component; }
  const std::set<int>& ValueKinds() const { return FValueKinds; }

  // Step ÷ (total steps − 1) while a run is on, 1 otherwise.
  double Percent() const;

  std::function<void()> OnStart;
  std::function<void()> OnFinish;
  std::function<void()> OnLoop;
  std::function<void(int step, int totalSteps)> OnStep;

 protected:
  // Whether the component's property can be driven (the component is set).
  bool PropertyUsable() const;
  // Called by Start once it may run, before the timer is armed.
  virtual void PrepareRun() {}
  void DoStepValue() override {}
  void RaiseStart() override;
  void RaiseStep() override;
  void RaiseFinish() override;
  void RaiseLoop() override;

  std::set<int> FValueKinds;
  bool FHadComponent = false;

 private:
  QPointer<QObject> FComponent;
};

class FXIntAnim : public FXAnimationController {
 public:
  explicit FXIntAnim(FXClock& clock = DefaultClock(), QObject* parent = nullptr);

  int StartValue = 0;
  int EndValue = 0;
  int CurrentValue() const { return FCurrentValue; }

 protected:
  void PrepareRun() override;
  void DoStepValue() override;

 private:
  int FCurrentValue = 0;
  int64_t FDelta = 0;  // EndValue - StartValue when the run began
};

using TAnimationController = FXAnimationController;
using TIntAnim = FXIntAnim;

// ---------------------------------------------------------------------------
// The callback front end.

class FXAsyncAnim : public FXAnimationStepper {
 public:
  explicit FXAsyncAnim(FXClock& clock = DefaultClock());
  ~FXAsyncAnim() override;

  void Start() override;

  // Destroys the animation after OnFinish: only for an animation made with
  // `new` that nobody else owns (a fire-and-forget transition).
  bool FreeOnFinish = false;

  // Step ÷ total steps while a run is on, 1 otherwise.
  double Percent() const;

  std::function<void()> OnStart;
  std::function<void()> OnStep;
  std::function<void()> OnFinish;

 protected:
  virtual void PrepareRun() {}
  void DoStepValue() override {}
  void RaiseStart() override;
  void RaiseStep() override;
  void RaiseFinish() override;
};

class FXAsyncIntAnim : public FXAsyncAnim {
 public:
  explicit FXAsyncIntAnim(FXClock& clock = DefaultClock());

  int StartValue = 0;
  int EndValue = 0;
  int CurrentValue() const { return FCurrentValue; }

  std::function<void(int value)> OnValue;

 protected:
  void PrepareRun() override;
  void DoStepValue() override;

 private:
  int FCurrentValue = 0;
  int64_t FDelta = 0;
};

}  // namespace lumen
