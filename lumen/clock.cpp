#include "lumen/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace lumen {

namespace {

// A QTimer behind the FXTimer face. What the timeout lambda shares with the
// timer lives in a separate block, because OnTimeout may destroy the FXTimer
// while the lambda is still on the stack.
class TSystemTimer : public FXTimer {
 public:
  TSystemTimer() : FQtTimer(new QTimer), FState(std::make_shared<TState>()) {
    FQtTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(FQtTimer, &QTimer::timeout, [this, state = FState] {
      // Single-shot is decided on delivery because SetSingleShot is not
      // virtual and may change between Start and the tick.
      if (SingleShot()) FQtTimer->stop();
      std::function<void()> callback = OnTimeout;  // OnTimeout may be replaced or destroyed meanwhile
      if (!callback) return;
      ++state->Dispatching;
      callback();
      if (!state->Alive) return;
      --state->Dispatching;
    });
  }

  ~TSystemTimer() override {
    FState->Alive = false;
    FQtTimer->stop();
    // Deleting a QTimer from inside its own timeout signal is left to the
    // event loop; otherwise it goes at once.
    if (FState->Dispatching > 0) {
      QObject::disconnect(FQtTimer, nullptr, nullptr, nullptr);
      FQtTimer->deleteLater();
    } else {
      delete FQtTimer;
    }
  }

  void Start(int intervalMs) override {
    FQtTimer->setSingleShot(SingleShot());
    FQtTimer->start(std::max(0, intervalMs));
  }
  void Stop() override { FQtTimer->stop(); }
  bool Active() const override { return FQtTimer->isActive(); }
  int Interval() const override { return FQtTimer->interval(); }
  void SetInterval(int intervalMs) override { FQtTimer->setInterval(std::max(0, intervalMs)); }

 private:
  struct TState {
    bool Alive = true;
    int Dispatching = 0;
  };
  QTimer* FQtTimer;
  std::shared_ptr<TState> FState;
};

class TSystemClock : public FXClock {
 public:
  TSystemClock() { FElapsed.start(); }
  int64_t NowMs() const override { return FElapsed.elapsed(); }
  std::unique_ptr<FXTimer> CreateTimer() override { return std::make_unique<TSystemTimer>(); }

 private:
  QElapsedTimer FElapsed;
};

FXClock* GDefaultClock = nullptr;

}  // namespace

FXClock& SystemClock() {
  static TSystemClock clock;
  return clock;
}

FXClock& DefaultClock() { return GDefaultClock != nullptr ? *GDefaultClock : SystemClock(); }

void SetDefaultClock(FXClock* clock) { GDefaultClock = clock; }

FXScopedDefaultClock::FXScopedDefaultClock(FXClock& clock) : FPrevious(&DefaultClock()) { SetDefaultClock(&clock); }

FXScopedDefaultClock::~FXScopedDefaultClock() { SetDefaultClock(FPrevious); }

// ---------------------------------------------------------------------------

class FXManualClock::TManualTimer : public FXTimer {
 public:
  explicit TManualTimer(FXManualClock* clock) : FClock(clock) { FClock->FTimers.push_back(this); }

  ~TManualTimer() override {
    if (FClock == nullptr) return;
    auto& timers = FClock->FTimers;
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
  }

  void Start(int intervalMs) override {
    FInterval = std::max(0, intervalMs);
    FActive = true;
    Schedule();
  }
  void Stop() override { FActive = false; }
  bool Active() const override { return FActive; }
  int Interval() const override { return FInterval; }
  void SetInterval(int intervalMs) override {
    FInterval = std::max(0, intervalMs);
    if (FActive) Schedule();
  }

  void Detach() {
    FClock = nullptr;
    FActive = false;
  }

  // Due now: reschedules or stops itself, then delivers the tick.
  void Fire() {
    if (SingleShot()) {
      FActive = false;
    } else {
      // A repeating 0 ms timer would otherwise fire forever within one Advance.
      FDue += std::max(1, FInterval);
      FSequence = FClock->FNextSequence++;
    }
    std::function<void()> callback = OnTimeout;  // the callback may destroy this timer
    if (callback) callback();
  }

  bool FActive = false;
  int64_t FDue = 0;
  uint64_t FSequence = 0;

 private:
  void Schedule() {
    if (FClock == nullptr) {
      FActive = false;  // the clock is gone: nothing will ever fire this timer
      return;
    }
    FDue = FClock->FNow + FInterval;
    FSequence = FClock->FNextSequence++;
  }

  FXManualClock* FClock;
  int FInterval = 0;
};

FXManualClock::~FXManualClock() {
  for (TManualTimer* timer : FTimers) timer->Detach();
  if (GDefaultClock == this) GDefaultClock = nullptr;
}

std::unique_ptr<FXTimer> FXManualClock::CreateTimer() { return std::make_unique<TManualTimer>(this); }

FXManualClock::TManualTimer* FXManualClock::NextDue(int64_t until) const {
  TManualTimer* next = nullptr;
  for (TManualTimer* timer : FTimers) {
    if (!timer->FActive || timer->FDue > until) continue;
    if (next == nullptr || timer->FDue < next->FDue ||
        (timer->FDue == next->FDue && timer->FSequence < next->FSequence)) {
      next = timer;
    }
  }
  return next;
}

void FXManualClock::Advance(int64_t ms) {
  const int64_t target = FNow + std::max<int64_t>(0, ms);
  while (TManualTimer* timer = NextDue(target)) {
    // A nested Advance may already have moved time past this timer's moment.
    FNow = std::max(FNow, timer->FDue);
    timer->Fire();
  }
  FNow = std::max(FNow, target);
}

int FXManualClock::ActiveTimers() const {
  return static_cast<int>(std::count_if(FTimers.begin(), FTimers.end(), [](const TManualTimer* t) { return t->FActive; }));
}

}  // namespace lumen
