/*
 * Serves posted work and timers on whichever thread is inside run() or runUntil(), and that thread
 * counts as main for isMain() only while it serves. post, every and after only append under the
 * mutex and wake any waiter. serveOne takes posted work before any due timer, otherwise sleeps on
 * the condition variable until the earliest timer or its own horizon, and runs what it took with
 * the mutex released. stop only sets a flag that serveOne checks before taking anything, so work
 * already running finishes.
 */
#include "hub/run_loop.h"

namespace lumenvale {

void RunLoop::post(std::function<void()> work) {
  {
    MutexLock hold(mutex_);
    work_.push_back(std::move(work));
  }
  // Notifying after the lock is released lets the woken waiter take the mutex at once.
  changed_.notify_all();
}

bool RunLoop::isMain() const {
  MutexLock hold(mutex_);
  return main_ == std::this_thread::get_id();
}

void RunLoop::every(std::chrono::milliseconds interval, std::function<void()> work) {
  {
    MutexLock hold(mutex_);
    timers_.push_back({Steady::now() + interval, interval, std::move(work)});
  }
  changed_.notify_all();
}

void RunLoop::after(std::chrono::milliseconds delay, std::function<void()> work) {
  {
    MutexLock hold(mutex_);
    // A one-shot never reads its interval: it is erased when it fires.
    timers_.push_back({Steady::now() + delay, delay, std::move(work), true});
  }
  changed_.notify_all();
}

bool RunLoop::serveOne(Steady::time_point until) {
  std::function<void()> next;
  {
    MutexLock hold(mutex_);
    for (;;) {
      if (stopped_) return false;
      // Posted work always goes first, even ahead of overdue timers.
      if (!work_.empty()) {
        next = std::move(work_.front());
        work_.pop_front();
        break;
      }
      Timer* due = nullptr;
      for (Timer& timer : timers_) {
        // The strict comparison keeps the timer added first when two are due at the same instant.
        if (due == nullptr || timer.next < due->next) due = &timer;
      }
      const auto now = Steady::now();
      if (due != nullptr && due->next <= now) {
        if (due->once) {
          next = std::move(due->work);
          // The index comes from the pointer, which is still valid because nothing touched the
          // vector since the scan.
          timers_.erase(timers_.begin() + (due - timers_.data()));
          break;
        }
        // Late timers fire once and keep their rhythm from now.
        due->next = now + due->interval;
        // Copied, not moved: the repeating timer keeps its work for the next firing.
        next = due->work;
        break;
      }
      if (now >= until) return false;
      const auto wake = due != nullptr ? std::min(until, due->next) : until;
      // A notify or the wake time ends the wait, and the loop looks again from the top, so a
      // spurious wake-up only costs one more pass.
      hold.waitUntil(changed_, wake);
    }
  }
  // Running outside the lock lets the work post more work or add timers without deadlocking.
  next();
  return true;
}

void RunLoop::run() {
  {
    MutexLock hold(mutex_);
    main_ = std::this_thread::get_id();
  }
  for (;;) {
    {
      MutexLock hold(mutex_);
      if (stopped_) break;
    }
    // A far wake-up rather than time_point::max(), which some waits turn
    // into a time in the past.
    serveOne(Steady::now() + std::chrono::hours(1));
  }
  MutexLock hold(mutex_);
  // Cleared so that isMain() is false once no thread serves.
  main_ = {};
}

bool RunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  {
    MutexLock hold(mutex_);
    main_ = std::this_thread::get_id();
  }
  const auto deadline = Steady::now() + timeout;
  bool result = done();
  while (!result && Steady::now() < deadline) {
    serveOne(std::min(deadline, Steady::now() + std::chrono::milliseconds(10)));
    result = done();
  }
  MutexLock hold(mutex_);
  main_ = {};
  return result;
}

void RunLoop::stop() {
  {
    MutexLock hold(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

}  // namespace lumenvale
