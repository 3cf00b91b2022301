// Tests of the run loop: posted work in order on the running thread, from
// other threads too, timers that repeat and timers that fire once, and stop.
#include "hub/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lumenvale {
namespace {

using namespace std::chrono_literals;

TEST(RunLoop, RunsPostedWorkInOrderOnItsThread) {
  RunLoop loop;
  std::vector<int> done;
  std::atomic<bool> onMain{true};
  EXPECT_FALSE(loop.isMain());
  std::thread other([&] {
    for (int i = 0; i < 100; ++i)
      loop.post([&, i] {
        done.push_back(i);
        if (!loop.isMain()) onMain = false;
      });
  });
  other.join();
  EXPECT_TRUE(loop.runUntil([&] { return done.size() == 100; }, 5s));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(done[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(loop.isMain());
}

TEST(RunLoop, TimersRepeatAndStopEndsTheRun) {
  RunLoop loop;
  int ticks = 0;
  loop.every(20ms, [&] {
    if (++ticks == 5) loop.stop();
  });
  const auto started = std::chrono::steady_clock::now();
  std::thread runner([&] { loop.run(); });
  runner.join();
  EXPECT_EQ(ticks, 5);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
}

TEST(RunLoop, AOneShotRunsOnceAfterItsDelay) {
  RunLoop loop;
  int ran = 0;
  const auto started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration waited{};
  loop.after(50ms, [&] {
    ++ran;
    waited = std::chrono::steady_clock::now() - started;
  });
  ASSERT_TRUE(loop.runUntil([&] { return ran > 0; }, 5s));
  EXPECT_GE(waited, 50ms);
  // Served on for a while longer, it does not come back.
  loop.runUntil([] { return false; }, 200ms);
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace lumenvale
