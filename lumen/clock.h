// The time source of everything timed in Lumen: animations, the button's
// auto-repeat and state display, the marquee, progress bars. All of them run
// from timers on the UI thread; tests swap in FXManualClock and move time on
// by hand, so nothing in a test ever sleeps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace lumen {

// A repeating or single-shot timer, owned by whoever created it. A timer that
// has been destroyed never fires; it may be destroyed, stopped or restarted
// from inside its own OnTimeout.
class FXTimer {
 public:
  virtual ~FXTimer() = default;
  // (Re)starts the timer: the first tick comes `intervalMs` from now.
  virtual void Start(int intervalMs) = 0;
  virtual void Stop() = 0;
  virtual bool Active() const = 0;
  virtual int Interval() const = 0;
  // Like QTimer: an active timer restarts with the new interval, so the next
  // tick comes `intervalMs` from now.
  virtual void SetInterval(int intervalMs) = 0;
  // A single-shot timer stops itself before its one tick is delivered.
  void SetSingleShot(bool singleShot) { FSingleShot = singleShot; }
  bool SingleShot() const { return FSingleShot; }

  std::function<void()> OnTimeout;

 private:
  bool FSingleShot = false;
};

class FXClock {
 public:
  virtual ~FXClock() = default;
  // Monotonic milliseconds from an arbitrary origin.
  virtual int64_t NowMs() const = 0;
  virtual std::unique_ptr<FXTimer> CreateTimer() = 0;
};

// Real time: QTimer (precise) and QElapsedTimer. Its timers belong to the
// thread that creates them, which in Lumen is always the UI thread.
FXClock& SystemClock();
// The clock new objects take when none is given: SystemClock() unless a test
// replaced it.
FXClock& DefaultClock();
// nullptr puts SystemClock() back.
void SetDefaultClock(FXClock* clock);

// A clock for tests: time stands still until Advance moves it.
//
// Lifetime: timers normally die before their clock. When the clock goes
// first its timers are cut loose instead: they can still be started, stopped
// and destroyed, but never fire again. A manual clock that is the default
// clock when it dies puts SystemClock() back as the default.
class FXManualClock : public FXClock {
 public:
  FXManualClock() = default;
  ~FXManualClock() override;
  FXManualClock(const FXManualClock&) = delete;
  FXManualClock& operator=(const FXManualClock&) = delete;

  int64_t NowMs() const override { return FNow; }
  std::unique_ptr<FXTimer> CreateTimer() override;

  // Moves time forward by `ms`, firing every timer that falls due on the way
  // in time order (timers due at the same moment in the order they were
  // scheduled). A repeating timer that falls due several times fires several
  // times. Callbacks may start, stop and destroy timers, and may call Advance
  // themselves (time then jumps on before the outer call continues).
  // A single-shot timer started with 0 ms fires on the next Advance, even
  // Advance(0); a repeating timer with interval 0 repeats every millisecond.
  void Advance(int64_t ms);

  // Timers currently running (for tests that check nothing is left behind).
  int ActiveTimers() const;

 private:
  class TManualTimer;
  friend class TManualTimer;
  TManualTimer* NextDue(int64_t until) const;

  int64_t FNow = 0;
  uint64_t FNextSequence = 0;
  std::vector<TManualTimer*> FTimers;
};

// Makes a clock the default for the life of a scope (tests).
class FXScopedDefaultClock {
 public:
  explicit FXScopedDefaultClock(FXClock& clock);
  ~FXScopedDefaultClock();
  FXScopedDefaultClock(const FXScopedDefaultClock&) = delete;
  FXScopedDefaultClock& operator=(const FXScopedDefaultClock&) = delete;

 private:
  FXClock* FPrevious;
};

}  // namespace lumen
