// Tests of the terminal's line reader over a pipe and a pseudo-terminal
// standing in for the keyboard: whole lines in order however they arrive,
// the end of input (for good on a pipe, a Ctrl-D that reading goes on after
// on a terminal), and what counts as yes.
#include "app/terminal_input.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace lumenvale {
namespace {

using namespace std::chrono_literals;

class TerminalInputTest : public ::testing::Test {
 protected:
  TerminalInputTest() {
    if (::pipe(keyboard_) != 0) std::abort();
  }
  ~TerminalInputTest() override {
    ::close(keyboard_[0]);
    if (keyboard_[1] >= 0) ::close(keyboard_[1]);
  }

  std::unique_ptr<TerminalInput> listen() { return listenTo(keyboard_[0]); }

  std::unique_ptr<TerminalInput> listenTo(int input) {
    return std::make_unique<TerminalInput>(
        input,
        [this](const std::string& line) {
          std::lock_guard hold(mutex_);
          lines_.push_back(line);
          heard_.push_back(line);
          changed_.notify_all();
        },
        [this](bool forGood) {
          std::lock_guard hold(mutex_);
          ++ended_;
          heard_.push_back(forGood ? "<end for good>" : "<end>");
          changed_.notify_all();
        });
  }

  void type(const std::string& text) {
    ASSERT_EQ(::write(keyboard_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  bool waitFor(const std::function<bool()>& done) {
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, 10s, done);
  }

  int keyboard_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  int ended_ = 0;
  std::vector<std::string> heard_;  // lines and ends, in order
};

TEST_F(TerminalInputTest, HandsOverWholeLinesInOrderThenTheEnd) {
  auto input = listen();
  type("y");
  type("es\nno\n\npart");
  ASSERT_TRUE(waitFor([&] { return lines_.size() == 3; }));
  type("ial\n");
  ASSERT_TRUE(waitFor([&] { return lines_.size() == 4; }));
  EXPECT_EQ(lines_, (std::vector<std::string>{"yes", "no", "", "partial"}));
  EXPECT_EQ(ended_, 0);
  type("never ended");
  ::close(keyboard_[1]);
  keyboard_[1] = -1;
  ASSERT_TRUE(waitFor([&] { return ended_ == 1; }));
  EXPECT_EQ(lines_.size(), 4u);
  // A pipe that ended never has a line again: the end is for good.
  EXPECT_EQ(heard_.back(), "<end for good>");
}

// A terminal's Ctrl-D ends input for now: the owner may type on after it,
// and it is the end for good only once the terminal hangs up.
TEST_F(TerminalInputTest, OnATerminalCtrlDIsAnEndThatReadingGoesOnAfter) {
  int keyboard = -1;
  int terminal = -1;
  ASSERT_EQ(::openpty(&keyboard, &terminal, nullptr, nullptr, nullptr), 0);
  // Not echoed back to the keyboard side, which nothing here reads.
  termios settings{};
  ASSERT_EQ(::tcgetattr(terminal, &settings), 0);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &settings), 0);
  auto input = listenTo(terminal);
  const auto press = [&](const std::string& keys) {
    ASSERT_EQ(::write(keyboard, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  };

  press("no\n");
  ASSERT_TRUE(waitFor([&] { return heard_.size() == 1; }));
  press("\x04");  // Ctrl-D on an empty line
  ASSERT_TRUE(waitFor([&] { return heard_.size() == 2; }));
  press("y\n");
  ASSERT_TRUE(waitFor([&] { return heard_.size() == 3; }));
  // Typed, then Ctrl-D twice: the first sends what was typed without an
  // Enter, the second ends input. A line never sent with Enter is no answer.
  press("yes\x04");
  press("\x04");
  ASSERT_TRUE(waitFor([&] { return heard_.size() == 4; }));
  press("\n");
  ASSERT_TRUE(waitFor([&] { return heard_.size() == 5; }));
  ::close(keyboard);  // the terminal hangs up
  ASSERT_TRUE(waitFor([&] { return heard_.size() == 6; }));
  EXPECT_EQ(heard_, (std::vector<std::string>{"no", "<end>", "y", "<end>", "", "<end for good>"}));
  input.reset();
  ::close(terminal);
}

TEST_F(TerminalInputTest, StopsReadingWhenDestroyed) {
  auto input = listen();
  input.reset();  // the keyboard never ends: the reader must not wait for it
  EXPECT_EQ(ended_, 0);
}

TEST(TerminalInputYes, OnlyYAndYes) {
  for (const char* line : {"y", "yes", " YES ", "Y\r", "\tyes"}) EXPECT_TRUE(TerminalInput::isYes(line)) << line;
  for (const char* line : {"n", "", "yess", "ok", "y es", "no"}) EXPECT_FALSE(TerminalInput::isYes(line)) << line;
}

}  // namespace
}  // namespace lumenvale
