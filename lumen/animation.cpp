/*
 * Moves a value along a curve in timed steps, driven by a single-shot timer that is armed anew for
 * every wait. Start prepares the values and BeginRun arms the delay; from then on Tick picks the
 * next action from the phase, and PerformStep computes the value, tells the handlers and arms the
 * next wait. Handlers may pause, stop, restart or destroy the animation, so code that goes on
 * after one first checks the alive flag, run number and status. The free functions hold the curve
 * and timing arithmetic and keep no state, apart from the random generator.
 */
#include "lumen/animation.h"

#include <QMetaProperty>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace lumen {

namespace {

// Nearest whole number with halves going to the even neighbour, kept within
// [low, high]; NaN gives `low`.
int RoundClamped(double value, int low, int high) {
  // Both bounds are tested before the cast because converting an out-of-range double to int is
  // undefined. The first test is negated since comparisons with NaN are false.
  const double rounded = std::nearbyint(value);
  if (!(rounded >= low)) return low;
  if (rounded >= high) return high;
  return static_cast<int>(rounded);
}

// Requires below >= 1; the distribution includes both ends, hence below - 1. The generator is
// seeded once, on first use.
int RandomDraw(int below) {
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, below - 1)(generator);
}

// The spring for a positive change: pulls back to -delta / 5 at step p, then
// rises towards delta, ending slightly short of it.
double SpringValue(double step, double totalSteps, double delta) {
  // With 11 steps and delta 100, p is 2, t is 20 and a is 120: step 0 gives 0, step 2 gives -20
  // and step 10 about 98.3.
  const double p = (totalSteps - 1) / 5;
  const double t = delta / 5;
  const double a = delta + t;
  if (step < p) return std::pow(t, 1 - step / p) - t;
  return a - t - std::pow(a, 1 - (step - p) / (totalSteps - p));
}

template <typename F>
void Call(const std::function<F>& handler, auto&&... arguments) {
  // A copy: the handler may destroy the animation, and with it `handler`.
  if (!handler) return;
  std::function<F> copy = handler;
  copy(arguments...);
}

}  // namespace

// A draw lies below totalSteps, so delta itself is not reached: draw 9 of 10 with delta 50 gives
// 45.
double RandomAnimationValue(int draw, int totalSteps, double delta) {
  if (totalSteps < 1) return 0;
  return static_cast<double>(draw) / totalSteps * delta;
}

// At least two steps are assumed so that n - 1 cannot be zero; x then runs from 0 at the first
// step to 1 at the last.
double AnimationValue(FXAnimationKind kind, int step, int totalSteps, double delta) {
  if (totalSteps < 2) {
    totalSteps = 2;
    step = step == 0 ? 0 : 1;
  }
  constexpr double pi = std::numbers::pi;
  const double n = totalSteps;
  const double x = step / (n - 1);
  const double sign = (delta > 0) - (delta < 0);
  const double magnitude = std::fabs(delta);
  switch (kind) {
    case FXAnimationKind::Linear:
      return x * delta;
    case FXAnimationKind::Exponential:
      // Adding 1 makes the curve start at 0 and end at delta; the sign is kept apart so the base
      // stays positive. Delta 99 at x = 0.5 gives 100^0.5 - 1 = 9, and ReverseExpo gives 90.
      return sign * (std::pow(magnitude + 1, x) - 1);
    case FXAnimationKind::ReverseExpo:
      return delta - sign * (std::pow(magnitude + 1, 1 - x) - 1);
    case FXAnimationKind::Random:
      return RandomAnimationValue(RandomDraw(totalSteps), totalSteps, delta);
    case FXAnimationKind::Spring:
      // Mirrored for a negative change so that it pulls back and overshoots
      // the same way in both directions (an inverse run included).
      return sign * SpringValue(step, n, magnitude);
    case FXAnimationKind::Sinus:
      return std::sin(x * pi / 2) * delta;
    case FXAnimationKind::SinusArc:
      // The two halves meet at delta / 2 when x is 0.5.
      if (x <= 0.5) return std::sin(x * pi) / 2 * delta;
      return (std::sin((x + 1) * pi) / 2 + 1) * delta;
    // Wobbly and Pulse come back to about 0 at x = 1, so the run ends where it began.
    case FXAnimationKind::Wobbly:
      return std::sin(x * 2 * pi) * delta;
    case FXAnimationKind::Pulse:
      return std::sin(x * pi) * delta;
  }
  return 0;
}

int AnimationIntValue(FXAnimationKind kind, int step, int totalSteps, int base, int64_t delta) {
  // |delta| < 2^33 and no curve goes beyond 1.2 |delta|, so the sum fits.
  const double offset = std::trunc(AnimationValue(kind, step, totalSteps, static_cast<double>(delta)));
  // The offset was cut towards zero, so base 10 with -2.5 gives 8. The clamp is needed because a
  // curve can leave the range between its ends: a falling Spring first moves up.
  const int64_t value = base + static_cast<int64_t>(offset);
  return static_cast<int>(
      std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Without a step count the duration is cut into 10 ms steps: 0.5 s gives 50. A zero duration still
// gets two steps, one for each end of the curve.
FXAnimationTiming AnimationTiming(double durationSeconds, int steps) {
  constexpr int most = std::numeric_limits<int>::max();
  if (steps <= 0) {
    if (durationSeconds == 0) return {2, 1};
    return {RoundClamped(durationSeconds * 100, 2, most), 10};
  }
  const int total = std::max(2, steps);
  // 1 s in 30 steps sleeps 33 ms. Below 1 ms per step the sleep stays at 1, so such a run takes
  // longer than its duration.
  const double sleep = std::trunc(durationSeconds * 1000 / total);
  return {total, sleep >= 1 ? static_cast<int>(std::min<double>(sleep, most)) : 1};
}

int AnimationDelayMs(double delaySeconds) {
  return RoundClamped(delaySeconds * 1000, 0, std::numeric_limits<int>::max());
}

// elapsedMs counts from when the current step was due, so it covers a late timer as well as slow
// handlers. With a 10 ms sleep, 4 ms elapsed leaves a wait of 6.
FXStepAdvance AnimationNextStep(int step, int totalSteps, int sleepMs, bool latencyAdjustments,
                                bool latencyCanSkipSteps, int64_t elapsedMs) {
  if (step >= totalSteps - 1 || sleepMs <= 0) return {step + 1, 0};
  int64_t next = step;
  int64_t wait = sleepMs;
  if (latencyAdjustments) {
    const int64_t elapsed = std::max<int64_t>(0, elapsedMs);
    wait = std::max<int64_t>(0, sleepMs - elapsed);
    if (latencyCanSkipSteps && elapsed >= 2 * static_cast<int64_t>(sleepMs)) {
      // Step 5, 35 ms elapsed and a 10 ms sleep give 5 + 3 - 1 = 7, so step 8 comes next. The cap
      // at totalSteps - 2 keeps the last step from being skipped.
      next = std::min<int64_t>(step + elapsed / sleepMs - 1, totalSteps - 2);
    }
  }
  return {static_cast<int>(next) + 1, wait};
}

// ---------------------------------------------------------------------------

FXAnimationStepper::FXAnimationStepper(FXClock& clock) : FClock(clock), FTimer(clock.CreateTimer()) {
  FTimer->SetSingleShot(true);
  FTimer->OnTimeout = [this] { Tick(); };
}

// Methods still on the stack hold their own reference to this flag and can read it after the
// object is gone.
FXAnimationStepper::~FXAnimationStepper() { *FAlive = false; }

void FXAnimationStepper::SetDuration(double seconds) {
  if (seconds >= 0) FDuration = seconds;  // also refuses NaN
}

void FXAnimationStepper::SetSteps(int steps) {
  if (steps >= 0) FSteps = steps;
}

void FXAnimationStepper::SetRunning(bool running) {
  if (running == Running()) return;
  if (running) {
    Start();
  } else {
    Stop();
  }
}

// The phase is kept and only the unused part of the wait is saved, so resuming continues where the
// pause fell.
void FXAnimationStepper::SetPaused(bool paused) {
  if (paused && FStatus == FXTaskStatus::Running) {
    FStatus = FXTaskStatus::Paused;
    FRemaining = std::max<int64_t>(0, FDue - FClock.NowMs());
    FTimer->Stop();
  } else if (!paused && FStatus == FXTaskStatus::Paused) {
    FStatus = FXTaskStatus::Running;
    Arm(FRemaining);
  }
}

// Raises no finish event. A method waiting for a handler to return sees the Stopped status through
// Current and gives up.
void FXAnimationStepper::Stop() {
  if (FStatus == FXTaskStatus::Stopped) return;
  FStatus = FXTaskStatus::Stopped;
  FPhase = TPhase::Idle;
  FTimer->Stop();
}

// The flipped direction stays for later runs.
void FXAnimationStepper::StartInverse() {
  if (FStatus != FXTaskStatus::Stopped) return;
  FInverse = !FInverse;
  Start();
}

void FXAnimationStepper::Restart() {
  Stop();
  Start();
}

// Duration and steps are read only here, so changing them during a run affects the next one. The
// new run number lets frames of an earlier run notice that they are outdated.
void FXAnimationStepper::BeginRun() {
  const FXAnimationTiming timing = AnimationTiming(FDuration, FSteps);
  FTotalStep = timing.TotalSteps;
  FSleepStep = timing.SleepMs;
  FStepValue = 0;
  FNextStep = 0;
  FStatus = FXTaskStatus::Running;
  ++FRun;
  FPhase = TPhase::Delay;
  Arm(AnimationDelayMs(FDelay));
}

// alive must be tested first, as self may already be destroyed. The run number catches a handler
// that stopped and started again, where the status alone would look unchanged.
bool FXAnimationStepper::Current(const std::shared_ptr<bool>& alive, const FXAnimationStepper& self, uint64_t run) {
  return *alive && self.FRun == run && self.FStatus != FXTaskStatus::Stopped;
}

void FXAnimationStepper::Arm(int64_t ms) {
  ms = std::clamp<int64_t>(ms, 0, std::numeric_limits<int>::max());
  FDue = FClock.NowMs() + ms;
  if (FStatus == FXTaskStatus::Paused) {
    FRemaining = ms;  // paused from inside a callback: resuming arms the timer
    return;
  }
  FTimer->Start(static_cast<int>(ms));
}

void FXAnimationStepper::Tick() {
  switch (FPhase) {
    case TPhase::Delay:
      BeginSteps();
      break;
    case TPhase::Step:
      // FNextStep was chosen by the previous PerformStep and becomes current only once its wait is
      // over.
      FStepValue = FNextStep;
      PerformStep();
      break;
    case TPhase::LoopDelay:
      NextRound();
      break;
    case TPhase::Idle:
      break;
  }
}

void FXAnimationStepper::BeginSteps() {
  const std::shared_ptr<bool> alive = FAlive;
  const uint64_t run = FRun;
  FPhase = TPhase::Step;
  FStepValue = 0;
  RaiseStart();
  if (!Current(alive, *this, run)) return;
  PerformStep();
}

// The value is set before OnStep so that the handler sees the new one. DoStepValue can run foreign
// code too, hence a check after each call.
void FXAnimationStepper::PerformStep() {
  const std::shared_ptr<bool> alive = FAlive;
  const uint64_t run = FRun;
  DoStepValue();
  if (!Current(alive, *this, run)) return;
  RaiseStep();
  if (!Current(alive, *this, run)) return;
  if (FStepValue < FTotalStep - 1) {
    const FXStepAdvance advance = AnimationNextStep(FStepValue, FTotalStep, FSleepStep, FLatencyAdjustments,
                                                    FLatencyCanSkipSteps, FClock.NowMs() - FDue);
    FNextStep = advance.NextStep;
    Arm(advance.WaitMs);
    return;
  }
  EndRound();
}

void FXAnimationStepper::EndRound() {
  if (!FLoop) {
    // Set before the event, because Start does nothing unless the status is Stopped.
    FStatus = FXTaskStatus::Stopped;
    FPhase = TPhase::Idle;
    RaiseFinish();  // may start a new run or destroy the animation: nothing may follow
    return;
  }
  const int delay = AnimationDelayMs(FDelay);
  if (FLoopDelay && delay > 0) {
    FPhase = TPhase::LoopDelay;
    Arm(delay);
    return;
  }
  // Without a delay the next round starts at once, so lateness is measured from now. The nesting
  // ends there: a round has at least two steps, so its step 0 arms the timer.
  FDue = FClock.NowMs();
  NextRound();
}

void FXAnimationStepper::NextRound() {
  const std::shared_ptr<bool> alive = FAlive;
  const uint64_t run = FRun;
  if (FLoopInverse) FInverse = !FInverse;
  RaiseLoop();
  if (!Current(alive, *this, run)) return;
  FPhase = TPhase::Step;
  FStepValue = 0;
  PerformStep();
}

// ---------------------------------------------------------------------------

FXAnimationController::FXAnimationController(FXClock& clock, QObject* parent)
    : QObject(parent), FXAnimationStepper(clock) {}

FXAnimationController::~FXAnimationController() = default;

// FValueKinds is filled by the derived class; a property that is missing, read-only or of another
// type blocks the start.
bool FXAnimationController::PropertyUsable() const {
  if (FComponent == nullptr || PropertyName.isEmpty()) return false;
  const QMetaObject* meta = FComponent->metaObject();
  const int index = meta->indexOfProperty(PropertyName.toUtf8().constData());
  if (index < 0) return false;
  const QMetaProperty property = meta->property(index);
  return property.isWritable() && FValueKinds.count(property.userType()) > 0;
}

void FXAnimationController::Start() {
  if (Status() != FXTaskStatus::Stopped) return;
  FHadComponent = FComponent != nullptr;
  // Without a component the run can still serve its handlers, unless it would have to read its
  // start value from one.
  if (FHadComponent ? !PropertyUsable() : StartFromCurrent) return;
  PrepareRun();
  BeginRun();
}

double FXAnimationController::Percent() const {
  if (Status() == FXTaskStatus::Stopped || TotalStep() < 2) return 1;
  return static_cast<double>(StepValue()) / (TotalStep() - 1);
}

void FXAnimationController::RaiseStart() { Call(OnStart); }
void FXAnimationController::RaiseStep() { Call(OnStep, StepValue(), TotalStep()); }
void FXAnimationController::RaiseFinish() { Call(OnFinish); }
void FXAnimationController::RaiseLoop() { Call(OnLoop); }

FXIntAnim::FXIntAnim(FXClock& clock, QObject* parent) : FXAnimationController(clock, parent) {
  FValueKinds = {QMetaType::Int,   QMetaType::UInt,      QMetaType::Long,  QMetaType::ULong,
                 QMetaType::Short, QMetaType::UShort,    QMetaType::SChar, QMetaType::UChar,
                 QMetaType::LongLong, QMetaType::ULongLong};
}

void FXIntAnim::PrepareRun() {
  if (StartFromCurrent && Component() != nullptr) {
    StartValue = Component()->property(PropertyName.toUtf8().constData()).toInt();
  }
  // Widened first, since the distance between two ints can exceed the int range.
  FDelta = static_cast<int64_t>(EndValue) - StartValue;
}

// An inverse run starts at EndValue with the delta negated: 10 to 30 becomes base 30 and delta
// -20.
void FXIntAnim::DoStepValue() {
  const bool inverse = Inverse();
  FCurrentValue = AnimationIntValue(Kind(), StepValue(), TotalStep(), inverse ? EndValue : StartValue,
                                    inverse ? -FDelta : FDelta);
  if (FHadComponent && Component() != nullptr) {
    Component()->setProperty(PropertyName.toUtf8().constData(), FCurrentValue);
  }
}

// ---------------------------------------------------------------------------

FXAsyncAnim::FXAsyncAnim(FXClock& clock) : FXAnimationStepper(clock) {}

FXAsyncAnim::~FXAsyncAnim() = default;

void FXAsyncAnim::Start() {
  if (Status() != FXTaskStatus::Stopped) return;
  PrepareRun();
  BeginRun();
}

// Divides by the step count itself, so the last of 10 steps reports 0.9 and 1 comes only once
// stopped.
double FXAsyncAnim::Percent() const {
  if (Status() == FXTaskStatus::Stopped || TotalStep() < 1) return 1;
  return static_cast<double>(StepValue()) / TotalStep();
}

void FXAsyncAnim::RaiseStart() { Call(OnStart); }
void FXAsyncAnim::RaiseStep() { Call(OnStep); }

// With FreeOnFinish the object must have been created with new, and callers must not touch it
// afterwards.
void FXAsyncAnim::RaiseFinish() {
  const std::shared_ptr<bool> alive = AliveToken();
  Call(OnFinish);
  // Not when OnFinish destroyed it already or started it again.
  if (*alive && FreeOnFinish && Status() == FXTaskStatus::Stopped) delete this;
}

FXAsyncIntAnim::FXAsyncIntAnim(FXClock& clock) : FXAsyncAnim(clock) {}

void FXAsyncIntAnim::PrepareRun() { FDelta = static_cast<int64_t>(EndValue) - StartValue; }

// OnValue comes before OnStep and may destroy the object, so it has to stay the last statement.
void FXAsyncIntAnim::DoStepValue() {
  const bool inverse = Inverse();
  FCurrentValue = AnimationIntValue(Kind(), StepValue(), TotalStep(), inverse ? EndValue : StartValue,
                                    inverse ? -FDelta : FDelta);
  Call(OnValue, FCurrentValue);
}

}  // namespace lumen
