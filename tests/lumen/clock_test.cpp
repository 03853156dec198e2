/*
 * Checks the timers of the manual clock and of the system clock, and the switching of the default
 * clock. Timers come from a clock's CreateTimer; the manual clock fires them from inside Advance,
 * so the tests can compare exact lists of ticks with their times. The system clock needs the Qt
 * event loop instead, which its test pumps by hand. The default clock is state of the whole
 * process, so a test that replaces it has to leave the system clock in place again.
 */
#include "lumen/clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using lumen::FXManualClock;
using lumen::FXTimer;

// Each tick as "<name>@<time>".
struct TTickLog {
  std::vector<std::string> Ticks;
  // The callback keeps this log and the clock by reference and copies only the name, so both must
  // outlive its last tick. Locals are destroyed in reverse order: with the clock and the log
  // declared before the timers, the timers go first.
  std::function<void()> Recorder(const FXManualClock& clock, const std::string& name) {
    return [this, &clock, name] { Ticks.push_back(name + "@" + std::to_string(clock.NowMs())); };
  }
};

TEST(ManualClock, FiresDueTimersInTimeOrderAndTiesInSchedulingOrder) {
  FXManualClock clock;
  TTickLog log;
  // Made in the reverse of the order they are started in, so that the order
  // of making cannot pass for the order of scheduling.
  auto c = clock.CreateTimer();
  auto b = clock.CreateTimer();
  auto a = clock.CreateTimer();
  a->SetSingleShot(true);
  c->SetSingleShot(true);
  a->OnTimeout = log.Recorder(clock, "A");
  b->OnTimeout = log.Recorder(clock, "B");
  c->OnTimeout = log.Recorder(clock, "C");
  a->Start(30);
  b->Start(10);  // repeating: 10, 20, 30 (the 30 scheduled after A's)
  c->Start(10);
  // B and C are both due at 10 and B was started first. B's tick at 20 schedules its 30 later than
  // A's, so A comes first there.
  clock.Advance(30);
  EXPECT_EQ(log.Ticks, (std::vector<std::string>{"B@10", "C@10", "B@20", "A@30", "B@30"}));
  EXPECT_EQ(clock.NowMs(), 30);
  EXPECT_FALSE(a->Active());
  EXPECT_TRUE(b->Active());
  EXPECT_FALSE(c->Active());
}

TEST(ManualClock, RepeatingTimerDueSeveralTimesFiresEachTimeAtItsMoment) {
  FXManualClock clock;
  TTickLog log;
  auto timer = clock.CreateTimer();
  timer->OnTimeout = log.Recorder(clock, "T");
  timer->Start(7);
  // 30 is no multiple of 7: the last tick is at 28, yet the clock ends on 30.
  clock.Advance(30);
  EXPECT_EQ(log.Ticks, (std::vector<std::string>{"T@7", "T@14", "T@21", "T@28"}));
  EXPECT_EQ(clock.NowMs(), 30);
  // 34 is still short of the next tick, which is due at 35, counted from the tick at 28 and not
  // from the end of the last Advance.
  clock.Advance(4);
  EXPECT_EQ(log.Ticks.size(), 4u);
  clock.Advance(1);
  EXPECT_EQ(log.Ticks.back(), "T@35");
}

TEST(ManualClock, CallbacksMayStopStartAndDestroyTimers) {
  FXManualClock clock;
  TTickLog log;
  auto self = clock.CreateTimer();
  auto victim = clock.CreateTimer();
  auto destroyed = clock.CreateTimer();
  auto restarted = clock.CreateTimer();
  restarted->SetSingleShot(true);

  int selfTicks = 0;
  self->OnTimeout = [&] {
    log.Ticks.push_back("self@" + std::to_string(clock.NowMs()));
    if (++selfTicks == 2) {
      self->Stop();      // stops itself on its second tick
      victim->Stop();    // and another one due at the same moment
      destroyed.reset();  // and destroys a third
    }
  };
  victim->OnTimeout = log.Recorder(clock, "victim");
  destroyed->OnTimeout = log.Recorder(clock, "destroyed");
  restarted->OnTimeout = [&] {
    log.Ticks.push_back("restarted@" + std::to_string(clock.NowMs()));
    restarted->Start(15);  // a single-shot timer re-arming itself
  };
  self->Start(10);
  victim->Start(25);
  destroyed->Start(25);
  restarted->Start(5);
  // At 20 restarted precedes self, because it was re-armed at 5 and self at 10.
  clock.Advance(50);
  EXPECT_EQ(log.Ticks, (std::vector<std::string>{"restarted@5", "self@10", "restarted@20", "self@20",
                                                 "restarted@35", "restarted@50"}));
  // The tick at 50 armed restarted again, for 65, so it alone is left running.
  EXPECT_EQ(clock.ActiveTimers(), 1);
}

TEST(ManualClock, TimerDestroyingItselfInItsCallbackNeverFiresAgain) {
  FXManualClock clock;
  int ticks = 0;
  std::unique_ptr<FXTimer> timer = clock.CreateTimer();
  timer->OnTimeout = [&] {
    ++ticks;
    // This destroys the timer while its callback still runs, so nothing after it may use the
    // timer.
    timer.reset();
  };
  timer->Start(1);
  clock.Advance(10);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(clock.ActiveTimers(), 0);
}

TEST(ManualClock, SetIntervalRestartsAnActiveTimerAndZeroFiresOnTheNextAdvance) {
  FXManualClock clock;
  TTickLog log;
  auto timer = clock.CreateTimer();
  timer->OnTimeout = log.Recorder(clock, "T");
  timer->Start(10);
  clock.Advance(4);
  // The full interval starts anew at 4, so the tick moves from 10 to 14.
  timer->SetInterval(10);
  clock.Advance(10);
  EXPECT_EQ(log.Ticks, (std::vector<std::string>{"T@14"}));
  EXPECT_EQ(timer->Interval(), 10);

  auto once = clock.CreateTimer();
  once->SetSingleShot(true);
  once->OnTimeout = log.Recorder(clock, "once");
  once->Start(0);
  // Start(0) does not tick by itself; an Advance by nothing does, with the time still 14.
  clock.Advance(0);
  EXPECT_EQ(log.Ticks.back(), "once@14");
  EXPECT_FALSE(once->Active());
}

TEST(ManualClock, AdvanceInsideACallbackMovesTimeOnFirst) {
  FXManualClock clock;
  TTickLog log;
  auto outer = clock.CreateTimer();
  auto other = clock.CreateTimer();
  outer->SetSingleShot(true);
  outer->OnTimeout = [&] {
    log.Ticks.push_back("outer@" + std::to_string(clock.NowMs()));
    // Runs from 10 to 35 and delivers other at 20 on its way. The outer Advance aimed at 30 and
    // must not turn the clock back.
    clock.Advance(25);  // a slow handler, as tests simulate one
  };
  other->OnTimeout = log.Recorder(clock, "other");
  outer->Start(10);
  other->Start(20);
  clock.Advance(30);
  EXPECT_EQ(log.Ticks, (std::vector<std::string>{"outer@10", "other@20"}));
  EXPECT_EQ(clock.NowMs(), 35);
  clock.Advance(5);
  EXPECT_EQ(log.Ticks.back(), "other@40");
}

TEST(ManualClock, TimersOutlivingTheirClockAreInertAndSafe) {
  std::unique_ptr<FXTimer> timer;
  {
    FXManualClock clock;
    timer = clock.CreateTimer();
    timer->OnTimeout = [] { FAIL() << "a timer of a destroyed clock fired"; };
    timer->Start(5);
    lumen::SetDefaultClock(&clock);
  }
  // The default clock does not dangle either.
  EXPECT_EQ(&lumen::DefaultClock(), &lumen::SystemClock());
  EXPECT_FALSE(timer->Active());
  timer->Start(5);
  EXPECT_FALSE(timer->Active());
  timer->Stop();
  timer.reset();
}

TEST(DefaultClock, IsTheSystemClockUnlessReplaced) {
  EXPECT_EQ(&lumen::DefaultClock(), &lumen::SystemClock());
  FXManualClock clock;
  {
    lumen::FXScopedDefaultClock scoped(clock);
    EXPECT_EQ(&lumen::DefaultClock(), &clock);
  }
  EXPECT_EQ(&lumen::DefaultClock(), &lumen::SystemClock());
  lumen::SetDefaultClock(&clock);
  EXPECT_EQ(&lumen::DefaultClock(), &clock);
  lumen::SetDefaultClock(nullptr);
  EXPECT_EQ(&lumen::DefaultClock(), &lumen::SystemClock());
}

// The real clock through the event loop: a single-shot tick comes once, and a
// timer may destroy itself inside its tick.
TEST(SystemClock, SingleShotTimerFiresOnceAndMayDestroyItself) {
  lumen::FXClock& clock = lumen::SystemClock();
  const int64_t before = clock.NowMs();
  std::unique_ptr<FXTimer> timer = clock.CreateTimer();
  std::unique_ptr<FXTimer> repeating = clock.CreateTimer();
  int ticks = 0;
  int repeats = 0;
  timer->SetSingleShot(true);
  timer->OnTimeout = [&] {
    ++ticks;
    EXPECT_FALSE(timer->Active());
    timer.reset();
  };
  repeating->OnTimeout = [&] {
    if (++repeats == 3) repeating->Stop();
  };
  timer->Start(0);
  repeating->Start(0);
  EXPECT_TRUE(timer->Active());
  // The cap of 1000 rounds turns a timer that never fires into a failed expectation instead of a
  // hang.
  for (int i = 0; i < 1000 && (timer || repeating->Active()); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  // processEvents leaves deferred deletions alone, so whatever the ticks passed to deleteLater is
  // freed here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(repeats, 3);
  EXPECT_GE(clock.NowMs(), before);
}

}  // namespace
