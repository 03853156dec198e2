/*
 * Checks animation from the arithmetic up: first the curve functions, then the rules that turn a
 * duration into steps and waits, then whole runs of FXIntAnim and FXAsyncIntAnim. The runs use
 * FXManualClock, so nothing happens until a test calls Advance, and due times can be stated to the
 * millisecond. Start only arms a timer; the first step needs an Advance, even one of 0 ms. Each
 * tick turns the step number into a value, applies it and then calls the step handler. Steps count
 * from 0, so 200 steps of 10 ms end at 1990 ms, not at 2000.
 */
#include "lumen/animation.h"

#include <QObject>
#include <QTimer>
#include <QVariant>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using lumen::AnimationDelayMs;
using lumen::AnimationIntValue;
using lumen::AnimationNextStep;
using lumen::AnimationTiming;
using lumen::AnimationValue;
using lumen::FXAnimationKind;
using lumen::FXAnimationTiming;
using lumen::FXAsyncIntAnim;
using lumen::FXIntAnim;
using lumen::FXManualClock;
using lumen::FXStepAdvance;
using lumen::FXTaskStatus;

// ---------------------------------------------------------------------------
// Curves

struct TCurveRow {
  FXAnimationKind Kind;
  int Step;
  // The last valid Step is Total - 1, and that is also the divisor of the curves: in the third
  // row, step 99 of 199 is 99 / 198, exactly half of the delta 10.
  int Total;
  double Delta;
  // The offset to add to the start value, not the animated value itself.
  double Expected;
};

// ReverseExpo is Exponential run from the other end: halfway to 8 they give 9^0.5 - 1 = 2 and 8 -
// 2 = 6. Wobbly and Pulse are back at 0 on their last step, and Spring stops short of its delta:
// step 10 of 11 is 100 - 120^(1/9), about 98.3. A negative delta mirrors the curve, and an unknown
// kind gives 0.
TEST(AnimationCurve, ValuesAtEndPointsAndInBetween) {
  const double r = std::sqrt(0.5);  // sin(pi / 4)
  const TCurveRow rows[] = {
      {FXAnimationKind::Linear, 0, 200, -180, 0},
      {FXAnimationKind::Linear, 199, 200, -180, -180},
      {FXAnimationKind::Linear, 99, 199, 10, 5},
      {FXAnimationKind::Exponential, 0, 3, 8, 0},
      {FXAnimationKind::Exponential, 1, 3, 8, 2},  // 9^0.5 - 1
      {FXAnimationKind::Exponential, 2, 3, 8, 8},
      {FXAnimationKind::Exponential, 1, 3, -8, -2},
      {FXAnimationKind::ReverseExpo, 0, 3, 8, 0},
      {FXAnimationKind::ReverseExpo, 1, 3, 8, 6},
      {FXAnimationKind::ReverseExpo, 2, 3, 8, 8},
      {FXAnimationKind::ReverseExpo, 1, 3, -8, -6},
      {FXAnimationKind::Sinus, 1, 3, 10, 10 * r},
      {FXAnimationKind::Sinus, 2, 3, 10, 10},
      {FXAnimationKind::SinusArc, 1, 5, 10, 10 * r / 2},
      {FXAnimationKind::SinusArc, 2, 5, 10, 5},
      {FXAnimationKind::SinusArc, 3, 5, 10, 10 - 10 * r / 2},
      {FXAnimationKind::SinusArc, 4, 5, 10, 10},
      {FXAnimationKind::Wobbly, 1, 5, 10, 10},
      {FXAnimationKind::Wobbly, 2, 5, 10, 0},
      {FXAnimationKind::Wobbly, 3, 5, 10, -10},
      {FXAnimationKind::Wobbly, 4, 5, 10, 0},
      {FXAnimationKind::Pulse, 2, 5, 10, 10},
      {FXAnimationKind::Pulse, 4, 5, 10, 0},
      // Spring over 11 steps: p = 2, t = 20, A = 120.
      {FXAnimationKind::Spring, 0, 11, 100, 0},
      {FXAnimationKind::Spring, 1, 11, 100, std::sqrt(20.0) - 20},
      {FXAnimationKind::Spring, 2, 11, 100, -20},
      {FXAnimationKind::Spring, 10, 11, 100, 100 - std::pow(120.0, 1.0 / 9)},
      {FXAnimationKind::Spring, 2, 11, -100, 20},
      {FXAnimationKind::Spring, 10, 11, -100, -100 + std::pow(120.0, 1.0 / 9)},
      {FXAnimationKind::Spring, 5, 11, 0, 0},
      {static_cast<FXAnimationKind>(99), 1, 3, 10, 0},
  };
  for (const TCurveRow& row : rows) {
    EXPECT_NEAR(AnimationValue(row.Kind, row.Step, row.Total, row.Delta), row.Expected, 1e-9)
        << "kind " << static_cast<int>(row.Kind) << " step " << row.Step << " of " << row.Total << " delta "
        << row.Delta;
  }
}

TEST(AnimationCurve, RisingKindsNeverStepBackAndExpoKindsMoveAtOppositeEnds) {
  for (FXAnimationKind kind : {FXAnimationKind::Linear, FXAnimationKind::Exponential, FXAnimationKind::ReverseExpo,
                               FXAnimationKind::Sinus, FXAnimationKind::SinusArc}) {
    for (int step = 1; step < 200; ++step) {
      ASSERT_GE(AnimationValue(kind, step, 200, 523), AnimationValue(kind, step - 1, 200, 523))
          << "kind " << static_cast<int>(kind) << " step " << step;
    }
  }
  // 0 to 523 in 25 steps: both reach 523 on step 24; ReverseExpo moves
  // fastest at the start, Exponential slowest.
  for (FXAnimationKind kind : {FXAnimationKind::Exponential, FXAnimationKind::ReverseExpo}) {
    // AnimationIntValue cuts off fractions, so a curve that ended on 522.999 would leave the value
    // at 522; equality demands the full 523.
    EXPECT_EQ(AnimationIntValue(kind, 24, 25, 0, 523), 523);
  }
  // The distance covered by the first and by the last of the 24 moves. Since 524^(1/24) is near
  // 1.3, Exponential starts with a move of 0.3, cut to 0, and ends with one of about 121;
  // ReverseExpo has it roughly the other way round.
  const auto firstMove = [](FXAnimationKind kind) { return AnimationIntValue(kind, 1, 25, 0, 523); };
  const auto lastMove = [](FXAnimationKind kind) { return 523 - AnimationIntValue(kind, 23, 25, 0, 523); };
  EXPECT_GT(firstMove(FXAnimationKind::ReverseExpo), lastMove(FXAnimationKind::ReverseExpo));
  EXPECT_LT(firstMove(FXAnimationKind::Exponential), lastMove(FXAnimationKind::Exponential));
}

TEST(AnimationCurve, RandomIsADrawOverTheStepCount) {
  EXPECT_DOUBLE_EQ(lumen::RandomAnimationValue(0, 4, 100), 0);
  EXPECT_DOUBLE_EQ(lumen::RandomAnimationValue(3, 4, 100), 75);  // never reaches the delta
  EXPECT_DOUBLE_EQ(lumen::RandomAnimationValue(1, 4, -100), -25);
  for (int i = 0; i < 500; ++i) {
    // The result depends on a random draw and not on step 2, so the test can only demand one of
    // the four possible quotients. Many repeats make a stray value likely to show, yet bad luck
    // cannot fail the test.
    const double value = AnimationValue(FXAnimationKind::Random, 2, 4, 100);
    ASSERT_TRUE(value == 0 || value == 25 || value == 50 || value == 75) << value;
  }
}

TEST(AnimationCurve, IntegerValuesTruncateTowardsZeroAndStayInRange) {
  // The fraction is cut from the offset before the start is added: -2.5 becomes -2, and 10 - 2 is
  // 8. Cutting the sum 7.5 would give 7.
  EXPECT_EQ(AnimationIntValue(FXAnimationKind::Linear, 1, 3, 10, -5), 8);  // 10 - 2.5 -> 8, not 7
  EXPECT_EQ(AnimationIntValue(FXAnimationKind::Linear, 1, 3, 10, 5), 12);
  // The full int range is 4294967295 wide, too much for an int, so the distance is passed in 64
  // bits. INT_MIN plus that distance is exactly INT_MAX.
  EXPECT_EQ(AnimationIntValue(FXAnimationKind::Linear, 1, 2, INT_MIN, int64_t{INT_MAX} - INT_MIN), INT_MAX);
  // Step 2 of Spring lies on the far side of the start, so the sum falls below INT_MIN and must be
  // held there instead of wrapping round.
  EXPECT_EQ(AnimationIntValue(FXAnimationKind::Spring, 2, 11, INT_MIN, int64_t{INT_MAX} - INT_MIN), INT_MIN);
}

// ---------------------------------------------------------------------------
// Step tables

TEST(AnimationTiming, StepsAndSleepFollowFromDurationOrSteps) {
  // With Steps 0 the count comes from the duration at 10 ms a step, so 0.25 s gives 25. Otherwise
  // the duration is shared among the steps, so 1 s over 4 gives 250 ms. The floors are two steps
  // and 1 ms: 2 ms over 5 steps would be 0 and becomes 1.
  struct {
    double Duration;
    int Steps;
    FXAnimationTiming Expected;
  } const rows[] = {
      {2, 0, {200, 10}},    {0.25, 0, {25, 10}},  {0, 0, {2, 1}},     {0, 1, {2, 1}},
      {2, 1, {2, 1000}},    {1, 4, {4, 250}},     {0.01, 3, {3, 3}},  {0.002, 5, {5, 1}},
      {0.001, 0, {2, 10}},  {0.125, 0, {12, 10}}, {0.135, 0, {14, 10}}, {1e12, 0, {INT_MAX, 10}},
  };
  for (const auto& row : rows) {
    // Of the half counts, 12.5 goes down to 12 and 13.5 up to 14, the pattern of rounding ties to
    // even. The row with 1e12 seconds shows the count held at INT_MAX instead of overflowing.
    EXPECT_EQ(AnimationTiming(row.Duration, row.Steps), row.Expected) << row.Duration << " s, " << row.Steps;
  }
  struct {
    double Delay;
    int Ms;
  } const delays[] = {{0.35, 350}, {0.5, 500}, {0.123, 123}, {0, 0}, {-1, 0}};
  for (const auto& row : delays) EXPECT_EQ(AnimationDelayMs(row.Delay), row.Ms) << row.Delay;
}

// Latency shortens the wait by the elapsed time, down to 0; with Skip as well, the run moves on by
// Elapsed / Sleep steps, at least one. From step 195 a lag of 100 ms would lead to 205, so the
// result is cut to Total - 1 = 199, the step that carries the end value.
TEST(AnimationTiming, LatencySkippingNeverPassesTheSecondToLastStep) {
  struct {
    int Step, Total, Sleep;
    bool Latency, Skip;
    int64_t Elapsed;
    FXStepAdvance Expected;
  } const rows[] = {
      {0, 200, 10, false, true, 35, {1, 10}},    // no adjustment: the full sleep
      {0, 200, 10, true, false, 35, {1, 0}},     // shortened, no skipping
      {0, 200, 10, true, true, 35, {3, 0}},      // 35 ms at 10 ms a step: three steps on
      {0, 200, 10, true, true, 19, {1, 0}},      // under two periods: no skip
      {0, 200, 10, true, true, 20, {2, 0}},
      {5, 200, 10, true, true, 4, {6, 6}},
      {195, 200, 10, true, true, 100, {199, 0}},  // capped: the last step still comes
      {198, 200, 10, true, true, 100, {199, 0}},
      {0, 200, 10, true, true, -5, {1, 10}},      // a clock going backwards counts as no time
  };
  for (const auto& row : rows) {
    EXPECT_EQ(AnimationNextStep(row.Step, row.Total, row.Sleep, row.Latency, row.Skip, row.Elapsed), row.Expected)
        << "step " << row.Step << " elapsed " << row.Elapsed;
  }
}

TEST(AnimationSettings, NegativeDurationAndStepsAreRefused) {
  FXManualClock clock;
  FXIntAnim animation(clock);
  animation.SetDuration(-1);
  animation.SetSteps(-3);
  EXPECT_EQ(animation.Duration(), 2);
  EXPECT_EQ(animation.Steps(), 0);
  // NaN compares false with every number, so a plain test for less than zero would let it through.
  animation.SetDuration(std::nan(""));
  EXPECT_EQ(animation.Duration(), 2);
  animation.SetDuration(0.25);
  animation.SetSteps(7);
  EXPECT_EQ(animation.Duration(), 0.25);
  EXPECT_EQ(animation.Steps(), 7);
}

// ---------------------------------------------------------------------------
// Runs on the manual clock. QTimer's "interval" is the animated int property.

// What an animation reported, as "<event>@<time>" and the values it set.
struct TRecorder {
  explicit TRecorder(FXManualClock& clock) : Clock(clock) {}
  FXManualClock& Clock;
  std::vector<std::string> Events;
  // Values, Steps and Times grow together in OnStep, so one index names the same step in all
  // three.
  std::vector<int> Values;
  std::vector<int> Steps;
  std::vector<int64_t> Times;

  // The closures hold this recorder, the animation and the target by address, so none of them may
  // move or be gone while the animation can still call back.
  void Attach(FXIntAnim& animation, QObject* target = nullptr) {
    animation.OnStart = [this] { Events.push_back("start@" + std::to_string(Clock.NowMs())); };
    animation.OnFinish = [this] { Events.push_back("finish@" + std::to_string(Clock.NowMs())); };
    animation.OnLoop = [this] { Events.push_back("loop@" + std::to_string(Clock.NowMs())); };
    // The value is read back here and not handed over, so a handler called before the value was
    // applied would record the previous one. With a target the real property is read, otherwise
    // CurrentValue.
    animation.OnStep = [this, &animation, target](int step, int total) {
      EXPECT_EQ(total, animation.TotalStep());
      Steps.push_back(step);
      Times.push_back(Clock.NowMs());
      Values.push_back(target != nullptr ? target->property("interval").toInt() : animation.CurrentValue());
    };
  }
};

TEST(IntAnim, LinearPropertyRunSetsEveryStepAndEndsOnTheEndValue) {
  for (bool inverse : {false, true}) {
    FXManualClock clock;
    QTimer target;
    FXIntAnim animation(clock);
    TRecorder recorder(clock);
    recorder.Attach(animation, &target);
    animation.SetComponent(&target);
    animation.PropertyName = "interval";
    animation.StartValue = 180;
    animation.EndValue = 0;
    animation.SetInverse(inverse);
    animation.Start();
    EXPECT_EQ(animation.Status(), FXTaskStatus::Running);
    EXPECT_TRUE(recorder.Events.empty()) << "Start must not call back before the first tick";

    clock.Advance(0);
    EXPECT_EQ(recorder.Events, std::vector<std::string>{"start@0"});
    // Step 198 falls at 1980 ms and the last one at 1990, so the run now stands one millisecond
    // short of its end.
    clock.Advance(1989);
    EXPECT_EQ(animation.StepValue(), 198);
    EXPECT_NEAR(animation.Percent(), 198.0 / 199, 1e-12);
    EXPECT_EQ(animation.Status(), FXTaskStatus::Running);
    clock.Advance(1);
    EXPECT_EQ(animation.Status(), FXTaskStatus::Stopped);
    EXPECT_EQ(animation.Percent(), 1);
    EXPECT_EQ(recorder.Events, (std::vector<std::string>{"start@0", "finish@1990"}));

    ASSERT_EQ(recorder.Values.size(), 200u);
    for (int step = 0; step < 200; ++step) {
      // Both directions cut the offset, not the value. At step 2 the offset is 360 / 199 = 1.8,
      // cut to 1, which gives 1 on the way up and 179 on the way down.
      const int expected = inverse ? static_cast<int>(step * 180.0 / 199) : 180 - static_cast<int>(step * 180.0 / 199);
      ASSERT_EQ(recorder.Values[step], expected) << "step " << step;
      ASSERT_EQ(recorder.Times[step], step * 10);
    }
    EXPECT_EQ(target.interval(), inverse ? 180 : 0);
    clock.Advance(1000);
    EXPECT_EQ(recorder.Values.size(), 200u);
  }
}

TEST(IntAnim, ZeroDurationGivesStartThenEndOneMillisecondApartAfterTheDelay) {
  FXManualClock clock;
  FXIntAnim animation(clock);
  TRecorder recorder(clock);
  recorder.Attach(animation);
  animation.StartValue = 3;
  animation.EndValue = 40;
  // Zero seconds still means two steps 1 ms apart, so both ends are set: 3 at 350 ms, when the
  // delay is over, and 40 at 351.
  animation.SetDuration(0);
  animation.SetDelay(0.35);
  animation.Start();
  clock.Advance(349);
  EXPECT_TRUE(recorder.Events.empty());
  clock.Advance(1);
  EXPECT_EQ(recorder.Values, std::vector<int>{3});
  clock.Advance(1);
  EXPECT_EQ(recorder.Values, (std::vector<int>{3, 40}));
  EXPECT_EQ(recorder.Events, (std::vector<std::string>{"start@350", "finish@351"}));
}

TEST(IntAnim, LoopInverseRunsBackAndForthUntilStopped) {
  for (bool loopDelay : {false, true}) {
    FXManualClock clock;
    FXIntAnim animation(clock);
    TRecorder recorder(clock);
    recorder.Attach(animation);
    animation.EndValue = 10;
    animation.SetSteps(3);
    animation.SetDuration(0.03);  // 10 ms between steps
    animation.SetLoop(true);
    animation.SetLoopInverse(true);
    animation.SetLoopDelay(loopDelay);
    animation.SetDelay(0.1);
    animation.Start();
    // Rounds start at 100, 120 + d and 140 + 2d (d: the loop delay); stop in the third.
    const int64_t d = loopDelay ? 100 : 0;
    // Without a loop delay, 155 lies between the second step of the third round at 150 and its
    // third at 160. The values 10 and 0 appear twice in a row because each round has a first step
    // of its own, which repeats the end of the round before.
    clock.Advance(155 + 2 * d);
    animation.Stop();
    clock.Advance(1000);
    EXPECT_EQ(recorder.Values, (std::vector<int>{0, 5, 10, 10, 5, 0, 0, 5}));
    EXPECT_EQ(recorder.Times,
              (std::vector<int64_t>{100, 110, 120, 120 + d, 130 + d, 140 + d, 140 + 2 * d, 150 + 2 * d}));
    // OnStart belongs to the first round only. OnLoop comes with the first step of a later round,
    // so after the loop delay, and a stopped loop reports no finish.
    EXPECT_EQ(recorder.Events, (std::vector<std::string>{"start@100", "loop@" + std::to_string(120 + d),
                                                         "loop@" + std::to_string(140 + 2 * d)}));
    EXPECT_EQ(animation.Status(), FXTaskStatus::Stopped);
  }
}

TEST(IntAnim, StartFromCurrentTakesThePropertyAndNeedsAComponent) {
  FXManualClock clock;
  FXIntAnim alone(clock);
  alone.StartFromCurrent = true;
  // With no component there is no current value to read, so Start leaves the animation stopped and
  // throws nothing.
  alone.Start();
  EXPECT_EQ(alone.Status(), FXTaskStatus::Stopped);

  QTimer target;
  target.setInterval(42);
  FXIntAnim animation(clock);
  animation.SetComponent(&target);
  animation.PropertyName = "interval";
  animation.StartFromCurrent = true;
  animation.StartValue = 0;
  animation.EndValue = 142;
  animation.SetDuration(0);
  animation.Start();
  // The property is read in Start itself, before the first tick, and replaces the StartValue of 0
  // set above.
  EXPECT_EQ(animation.StartValue, 42);
  clock.Advance(0);
  EXPECT_EQ(target.interval(), 42);
  clock.Advance(1);
  EXPECT_EQ(target.interval(), 142);
}

TEST(IntAnim, StartRefusesPropertiesItCannotDrive) {
  FXManualClock clock;
  QTimer timer;
  QObject plain;
  plain.setProperty("Height", 5);  // dynamic, not part of the class
  struct {
    QObject* Component;
    const char* Name;
  } const rows[] = {
      {&timer, "nosuch"},         // missing
      {&timer, "objectName"},     // a string
      {&timer, "singleShot"},     // a Boolean
      {&timer, "remainingTime"},  // read-only
      {&plain, "Height"},
      {&timer, ""},
  };
  for (const auto& row : rows) {
    FXIntAnim animation(clock);
    animation.SetComponent(row.Component);
    animation.PropertyName = row.Name;
    animation.Start();
    EXPECT_EQ(animation.Status(), FXTaskStatus::Stopped) << row.Name;
  }
  lumen::FXAnimationController base(clock);  // drives no kind at all
  base.SetComponent(&timer);
  base.PropertyName = "interval";
  base.Start();
  EXPECT_EQ(base.Status(), FXTaskStatus::Stopped);
}

TEST(IntAnim, SlowStepsAreSkippedButTheLastValueIsAlwaysApplied) {
  FXManualClock clock;
  FXIntAnim animation(clock);
  TRecorder recorder(clock);
  recorder.Attach(animation);
  animation.EndValue = 199;
  animation.SetLatencyAdjustments(true);
  auto record = animation.OnStep;
  animation.OnStep = [&](int step, int total) {
    record(step, total);
    // Moving the clock inside the handler plays a slow step. A lag of 35 ms is 35 / 10 = 3 steps
    // with no further wait, so step 3 runs at 35 and step 4 a full period later at 45.
    if (step == 0) clock.Advance(35);    // three periods late: on to step 3 at once
    if (step == 190) clock.Advance(1000);  // far too late: skips to the last step, not past it
  };
  animation.Start();
  clock.Advance(10000);
  ASSERT_GE(recorder.Steps.size(), 4u);
  EXPECT_EQ(std::vector<int>(recorder.Steps.begin(), recorder.Steps.begin() + 3), (std::vector<int>{0, 3, 4}));
  EXPECT_EQ(std::vector<int64_t>(recorder.Times.begin(), recorder.Times.begin() + 3), (std::vector<int64_t>{0, 35, 45}));
  EXPECT_EQ(std::vector<int>(recorder.Steps.end() - 3, recorder.Steps.end()), (std::vector<int>{189, 190, 199}));
  EXPECT_EQ(recorder.Values.back(), 199);
  EXPECT_EQ(recorder.Events.back().rfind("finish@", 0), 0u);
}

TEST(IntAnim, StopRestartAndStartInverseMidRun) {
  FXManualClock clock;
  FXIntAnim animation(clock);
  TRecorder recorder(clock);
  recorder.Attach(animation);
  animation.EndValue = 100;
  animation.SetSteps(11);
  animation.SetDuration(0.11);  // 10 ms a step
  animation.Start();
  clock.Advance(30);
  animation.Start();  // ignored while running
  clock.Advance(10);
  EXPECT_EQ(recorder.Values, (std::vector<int>{0, 10, 20, 30, 40}));
  animation.Stop();
  EXPECT_EQ(animation.Status(), FXTaskStatus::Stopped);
  EXPECT_EQ(clock.ActiveTimers(), 0) << "a stopped animation keeps no timer running";
  clock.Advance(500);
  EXPECT_EQ(recorder.Values.size(), 5u);
  EXPECT_EQ(recorder.Events, std::vector<std::string>{"start@0"});

  // The inverse setting stays on afterwards, which is why Restart begins at 100 again and not at
  // 0.
  animation.StartInverse();  // from 100 back to 0
  EXPECT_TRUE(animation.Inverse());
  clock.Advance(20);
  animation.Restart();  // begins again from the first step
  clock.Advance(0);
  EXPECT_EQ(std::vector<int>(recorder.Values.begin() + 5, recorder.Values.end()), (std::vector<int>{100, 90, 80, 100}));
  animation.SetRunning(false);
  EXPECT_EQ(animation.Status(), FXTaskStatus::Stopped);
  animation.SetRunning(true);
  EXPECT_TRUE(animation.Running());
}

TEST(IntAnim, StopOrRestartFromInsideAStepEndsTheOldRun) {
  FXManualClock clock;
  FXIntAnim animation(clock);
  std::vector<int> steps;
  std::vector<int64_t> times;
  int finishes = 0;
  animation.SetSteps(5);
  animation.SetDuration(0.05);
  animation.OnFinish = [&] { ++finishes; };
  // Without this flag the new run would restart itself at its own step 2, and so on for ever.
  bool restarted = false;
  animation.OnStep = [&](int step, int) {
    steps.push_back(step);
    times.push_back(clock.NowMs());
    if (step == 2 && !restarted) {
      restarted = true;
      animation.Restart();
    }
  };
  animation.Start();
  clock.Advance(1000);
  EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 0, 1, 2, 3, 4}));
  // Both entries at 20 are right: step 2 of the old run and step 0 of the new one share that
  // millisecond. Had the old run gone on after its handler returned, an extra step would show at
  // 30.
  EXPECT_EQ(times, (std::vector<int64_t>{0, 10, 20, 20, 30, 40, 50, 60}));  // the old run does not re-arm
  EXPECT_EQ(finishes, 1);

  steps.clear();
  animation.OnStep = [&](int step, int) {
    steps.push_back(step);
    if (step == 1) animation.Stop();
  };
  animation.Start();
  clock.Advance(1000);
  EXPECT_EQ(steps, (std::vector<int>{0, 1}));
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(clock.ActiveTimers(), 0);
}

TEST(IntAnim, PausingHoldsTheRunAndKeepsTheTimeAlreadyWaited) {
  FXManualClock clock;
  FXIntAnim animation(clock);
  TRecorder recorder(clock);
  recorder.Attach(animation);
  animation.EndValue = 100;
  animation.SetSteps(11);
  animation.SetDuration(0.11);
  animation.Start();
  clock.Advance(53);  // steps 0..5 done, step 6 due at 60
  animation.SetPaused(true);
  EXPECT_EQ(animation.Status(), FXTaskStatus::Paused);
  clock.Advance(1000);
  EXPECT_EQ(recorder.Values.size(), 6u);
  animation.SetPaused(false);
  EXPECT_EQ(animation.Status(), FXTaskStatus::Running);
  // At 53 ms, 3 of the 10 ms before step 6 had passed, so 7 remain after the pause: nothing yet at
  // 1059, the step at 1060. A wait begun afresh would end at 1063.
  clock.Advance(6);
  EXPECT_EQ(recorder.Values.size(), 6u);
  clock.Advance(1);
  EXPECT_EQ(recorder.Values.size(), 7u);
  EXPECT_EQ(recorder.Times.back(), 1060);
}

TEST(IntAnim, DestroyedAnimationNeverCallsBack) {
  FXManualClock clock;
  int calls = 0;
  auto animation = std::make_unique<FXIntAnim>(clock);
  animation->EndValue = 10;
  animation->OnStep = [&](int, int) { ++calls; };
  animation->OnFinish = [&] { ++calls; };
  animation->Start();
  clock.Advance(50);
  const int before = calls;
  animation.reset();
  clock.Advance(5000);
  EXPECT_EQ(calls, before);
  EXPECT_EQ(clock.ActiveTimers(), 0);

  // Destroyed from inside its own step.
  animation = std::make_unique<FXIntAnim>(clock);
  calls = 0;
  animation->OnStep = [&](int step, int) {
    ++calls;
    // The animation that holds this handler is gone after the reset, so the handler may touch
    // nothing more. Steps 0 to 3 make the four calls.
    if (step == 3) animation.reset();
  };
  animation->Start();
  clock.Advance(5000);
  EXPECT_EQ(calls, 4);
}

TEST(IntAnim, ComponentDestroyedDuringTheRunStopsReceivingValues) {
  FXManualClock clock;
  auto target = std::make_unique<QTimer>();
  FXIntAnim animation(clock);
  animation.SetComponent(target.get());
  animation.PropertyName = "interval";
  animation.EndValue = 100;
  animation.Start();
  clock.Advance(100);
  // The animation does not own its component but notices its destruction: the pointer becomes
  // null, the run goes on to its end without a target, and CurrentValue still reaches 100.
  target.reset();
  EXPECT_EQ(animation.Component(), nullptr);
  clock.Advance(5000);
  EXPECT_EQ(animation.Status(), FXTaskStatus::Stopped);
  EXPECT_EQ(animation.CurrentValue(), 100);
}

TEST(IntAnim, RunsOnTheDefaultClockWhenNoneIsGiven) {
  FXManualClock clock;
  // Locals are destroyed in reverse order, so the animation is gone before the scoped default ends
  // and before the clock itself is destroyed.
  lumen::FXScopedDefaultClock scoped(clock);
  FXIntAnim animation;
  animation.EndValue = 7;
  animation.SetDuration(0);
  animation.Start();
  clock.Advance(1);
  EXPECT_EQ(animation.CurrentValue(), 7);
  EXPECT_EQ(animation.Status(), FXTaskStatus::Stopped);
}

// ---------------------------------------------------------------------------
// The callback animation

TEST(AsyncIntAnim, ReportsValuesStepsAndFinishInOrder) {
  FXManualClock clock;
  FXAsyncIntAnim animation(clock);
  std::vector<std::string> log;
  std::vector<double> percents;
  animation.StartValue = 10;
  animation.EndValue = -20;
  animation.SetSteps(4);
  animation.SetDuration(0.04);
  animation.SetKind(FXAnimationKind::Linear);
  animation.OnStart = [&] { log.push_back("start"); };
  animation.OnValue = [&](int value) { log.push_back(std::to_string(value)); };
  animation.OnStep = [&] {
    log.push_back("step");
    percents.push_back(animation.Percent());
  };
  animation.OnFinish = [&] { log.push_back("finish"); };
  animation.Start();
  EXPECT_TRUE(log.empty());
  clock.Advance(30);
  EXPECT_EQ(log, (std::vector<std::string>{"start", "10", "step", "0", "step", "-10", "step", "-20", "step", "finish"}));
  // Percent is step / total here, so the handler of the last step sees 3 / 4, and 1 is reported
  // only after the finish. FXIntAnim divides by the last step instead, as 198 / 199 in its linear
  // run shows.
  EXPECT_EQ(percents, (std::vector<double>{0, 0.25, 0.5, 0.75}));
  EXPECT_EQ(animation.Percent(), 1);

  // Stopped mid-run: no finish.
  log.clear();
  animation.Start();
  clock.Advance(10);
  animation.Stop();
  clock.Advance(100);
  EXPECT_EQ(log, (std::vector<std::string>{"start", "10", "step", "0", "step"}));
}

TEST(AsyncIntAnim, FreeOnFinishDestroysTheAnimationAfterOnFinish) {
  FXManualClock clock;
  struct TObserved : FXAsyncIntAnim {
    using FXAsyncIntAnim::FXAsyncIntAnim;
    bool* Destroyed = nullptr;
    ~TObserved() override { *Destroyed = true; }
  };
  bool destroyed = false;
  bool finished = false;
  // With FreeOnFinish the animation deletes itself, so the test keeps a plain pointer, does not
  // delete it and leaves it alone once the run is over.
  auto* animation = new TObserved(clock);
  animation->Destroyed = &destroyed;
  animation->FreeOnFinish = true;
  animation->SetDuration(0);
  animation->OnFinish = [&] {
    // The handler comes before the deletion, so a finish handler may still use the animation.
    EXPECT_FALSE(destroyed);
    finished = true;
  };
  animation->Start();
  clock.Advance(1);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(clock.ActiveTimers(), 0);
}

}  // namespace
