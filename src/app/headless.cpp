#include "app/headless.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/device_side.h"
#include "app/folder_library.h"
#include "app/terminal_input.h"
#include "screens/hero.h"
#include "hub/hub.h"
#include "hub/run_loop.h"
#include "util/format.h"
#include "util/mutex.h"
#include "util/text.h"

namespace lumenvale {
namespace {

using Steady = std::chrono::steady_clock;

// While sending, the figures are printed again at most this often (each
// second with --verbose).
constexpr auto kSendingRefresh = std::chrono::seconds(5);
// A start-up that failed is tried again this often.
constexpr auto kRetry = std::chrono::seconds(30);
// A change made with `lumenvale settings set` reaches the terminal's lines
// within this where the settings' folder cannot be watched (deletes read the
// file at every request anyway).
constexpr auto kSettingsRead = std::chrono::seconds(2);

// Follows one file through inotify on its folder (an atomic rewrite
// replaces the file, which would end a watch on the file itself): `changed`
// is posted to the main thread after each write, rename or removal of it.
// A thread waits in poll() meanwhile, so that nothing wakes while the file
// stays as it is. Made and destroyed on the main thread.
class FileFollower {
 public:
  // watching is false when the folder could not be watched.
  FileFollower(const std::string& file, MainQueue& main, std::function<void()> changed)
      : name_(std::filesystem::path(file).filename().string()), main_(main), changed_(std::move(changed)) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify_ < 0 || pipe2(stop_, O_CLOEXEC) != 0) return;
    if (inotify_add_watch(inotify_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_CREATE) < 0) return;
    thread_ = std::thread([this] { follow(); });
  }
  ~FileFollower() {
    if (thread_.joinable()) {
      const char byte = 0;
      (void)!write(stop_[1], &byte, 1);
      thread_.join();
    }
    for (const int fd : {inotify_, stop_[0], stop_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  FileFollower(const FileFollower&) = delete;
  FileFollower& operator=(const FileFollower&) = delete;

  bool watching() const { return thread_.joinable(); }

 private:
  void follow() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      bool ours = false;
      for (;;) {
        const ssize_t got = read(inotify_, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          if (event->len > 0 && name_ == event->name) ours = true;
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      if (ours) main_.post(changed_);
    }
  }

  const std::string name_;
  MainQueue& main_;
  const std::function<void()> changed_;
  int inotify_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// The program's standard output, written from the main thread and the
// library's threads, each piece whole and flushed at once. A delete question
// stays open on the last line while the owner types the answer: a line
// printed meanwhile (a new pairing code, the library's count) ends the
// question's line first and puts the question again after it, so that
// nothing is ever written inside the question.
class Output {
 public:
  static Output& instance() {
    static Output output;
    return output;
  }

  // line prints one line.
  void line(const std::string& text) {
    MutexLock hold(mutex_);
    if (!question_.empty()) write("\n");
    write(text + "\n");
    write(question_);
  }

  // ask prints a question that the owner answers on the same line.
  void ask(const std::string& question) {
    MutexLock hold(mutex_);
    question_ = question;
    write(question_);
  }

  // lineTyped notes that the owner ended a line: on a terminal, the Enter
  // that sends the answer also ends the question's line.
  void lineTyped() {
    MutexLock hold(mutex_);
    question_.clear();
  }

  // close ends the question that no line of the owner's ended, with
  // `ending` (which begins with the newline that ends its line).
  void close(const std::string& ending) {
    MutexLock hold(mutex_);
    question_.clear();
    write(ending);
  }

 private:
  void write(const std::string& text) REQUIRES(mutex_) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }

  Mutex mutex_;
  std::string question_ GUARDED_BY(mutex_);  // the open question, as printed
};

// tellStatus tells a service manager that started the program (systemd, with
// Type=notify) what it is doing; without one it does nothing. The text
// carries names from outside, escaped as the lines are.
void tellStatus(const std::string& text) { sd_notify(0, ("STATUS=" + Text::printable(text)).c_str()); }

// The terminal's view of the hub: prints each change the owner should see,
// once, and puts delete questions to the owner. Main thread only.
class Terminal {
 public:
  Terminal(Hub& hub, int verbosity) : hub_(hub), verbosity_(verbosity) {}

  void show(const HubState& state) {
    if (!state.fingerprint.empty() && !fingerprintShown_) {
      fingerprintShown_ = true;
      say("Fingerprint: " + state.fingerprint);
    }
    if (state.port != 0 && state.port != shownPort_) {
      say("Listening on port " + std::to_string(state.port));
      // Ready once laptops can reach it; again after listening anew.
      tellStatus("Listening on port " + std::to_string(state.port));
      sd_notify(0, "READY=1");
    }
    shownPort_ = state.port;
    if (state.failed && !state.notListening.empty() && state.notListening != shownProblem_) {
      say("Not listening: " + state.notListening);
      tellStatus("Not listening: " + state.notListening);
    }
    shownProblem_ = state.failed ? state.notListening : "";
    // A code is of use only once laptops can reach the device.
    const std::string code = state.code && fingerprintShown_ && state.port != 0 ? state.code->display() : "";
    if (!code.empty() && code != shownCode_) say("Pairing code: " + code);
    if (!code.empty()) shownCode_ = code;
    ask(state);
    done(state);
    status(state);
    whatIsSafe(state);
  }

  // onRecount is how the terminal asks for a count of what is safe; the
  // count comes back through counted().
  void onRecount(std::function<void()> recount) { recount_ = std::move(recount); }

  // counted prints what is safe when it reads otherwise than the last such
  // line: how many photos are held by as many laptops as the owner asks.
  void counted(const Copies::Counts& counts) {
    if (verbosity_ < 0) return;
    std::string text = "Safe: " + Format::count(counts.safe) + " of " + photosAndVideos(counts.all);
    if (counts.wanted > 1) text += ", each on " + std::to_string(counts.wanted) + " laptops";
    if (text == safeShown_) return;
    safeShown_ = text;
    say(text);
  }

  // needsClock says whether what status() prints may change with time
  // alone: while a laptop is here, or figures wait to be printed.
  bool needsClock(const HubState& state) const {
    if (!unshownFigures_.empty()) return true;
    const Hero::Case hero = Hero::of(state, systemNow());
    return std::holds_alternative<Hero::Sending>(hero) || std::holds_alternative<Hero::Connected>(hero);
  }

  // status prints the Home card's case when it changes, and while sending
  // the new figures at most every 5 seconds.
  void status(const HubState& state) {
    if (state.port == 0) return;  // "Not listening" has said it
    if (!asked_.empty()) return;  // a line now would break the open question
    const Hero::Case hero = Hero::of(state, systemNow());
    std::string key;
    std::string text;
    bool figures = false;
    if (const auto* waiting = std::get_if<Hero::Waiting>(&hero)) {
      key = "waiting " + waiting->code;
      text = waiting->code.empty() ? "waiting for a laptop" : "waiting for a laptop; pairing code " + waiting->code;
    } else if (const auto* sending = std::get_if<Hero::Sending>(&hero)) {
      key = "sending " + sending->laptop;
      text = "sending to " + sending->laptop;
      // Figures once there are any: "0 files, 0 B, 0 B/s" says nothing.
      if (sending->files > 0 || sending->bytes > 0) {
        text += ": " + Format::count(sending->files) + (sending->files == 1 ? " file, " : " files, ") +
                Format::bytes(sending->bytes) + ", " + Format::bytes(sending->bytesPerSecond) + "/s";
      }
      figures = true;
    } else if (const auto* connected = std::get_if<Hero::Connected>(&hero)) {
      key = "connected " + connected->laptop;
      text = "connected to " + connected->laptop;
    } else {
      key = "no network";
      text = "no network";
    }
    const auto now = Steady::now();
    const bool changed = key != shownKey_;
    // A copy that ends within the 5 seconds after its last line (a short
    // one: within those after its first) would leave that line's figures as
    // its last word: its real ones come before the next case.
    if (changed && !unshownFigures_.empty() && verbosity_ >= 0) say("Status: " + unshownFigures_);
    unshownFigures_.clear();
    const auto every = verbosity_ > 0 ? std::chrono::seconds(1) : kSendingRefresh;
    const bool refresh = figures && text != shownText_ && now - shownAt_ >= every;
    if (!changed && !refresh) {
      if (figures && text != shownText_) unshownFigures_ = text;
      // A service's status costs no screen line: it always has the figures.
      if (figures && text != toldText_) tellStatus(text);
      toldText_ = text;
      return;
    }
    if (verbosity_ >= 0) say("Status: " + text);
    tellStatus(text);
    shownKey_ = key;
    shownText_ = text;
    toldText_ = text;
    shownAt_ = now;
  }

  // A line typed by the owner: the answer to the question shown, if any.
  void typed(const std::string& line) {
    if (questionOpen()) {
      answered_ = true;
      hub_.answerDelete(TerminalInput::isYes(line));
    }
  }

  // The input ended. On a terminal that is the owner's Ctrl-D: the question
  // shown is answered no, and the next one is asked as ever. Otherwise (or
  // there was no input at all, as for a service) it ended for good: nobody
  // can answer here any more, which laptops are told when they ask, the one
  // whose question is open included.
  void ended(bool forGood) {
    if (!forGood) {
      if (!questionOpen()) return;
      answered_ = true;
      Output::instance().close("\nEnd of input taken as no: nothing was deleted.\n");
      hub_.answerDelete(false);
      return;
    }
    if (inputEnded_) return;
    inputEnded_ = true;
    hub_.setOwnerCanAnswer(false);
    if (questionOpen()) {
      answered_ = true;
      Output::instance().close("\n");
      hub_.answerDelete(false);
    }
    say("Input has ended: delete questions can no longer be answered here, and laptops that ask are told so.");
  }

 private:
  // whatIsSafe asks for a count when what counts as safe changed: a
  // laptop's list, a forgotten laptop, the number of copies asked for; and
  // once the marks are loaded, when laptops were paired before this run
  // (the catalog holds the library as the last run left it until the index
  // has looked again).
  void whatIsSafe(const HubState& state) {
    if (state.fingerprint.empty() || !recount_) return;
    const bool first = !marksSeen_;
    const bool changed = !first && state.marks != *marksSeen_;
    marksSeen_ = state.marks;
    if ((first && !state.laptops.empty()) || changed) recount_();
  }

  // questionOpen says whether a question is shown and not yet answered.
  bool questionOpen() const {
    return !asked_.empty() && !answered_ && hub_.state().deleteAsk && hub_.state().deleteAsk->id == asked_;
  }

  void ask(const HubState& state) {
    if (state.deleteAsk && state.deleteAsk->id != asked_) {
      asked_ = state.deleteAsk->id;
      answered_ = false;
      if (inputEnded_) {
        answered_ = true;
        hub_.answerDelete(false);
        return;
      }
      Output::instance().ask(question(*state.deleteAsk));
    } else if (!state.deleteAsk && !asked_.empty()) {
      // No line ended the question (its time ran out, or the laptop hung
      // up): end it here, saying why.
      const bool ended = state.deleteAskEnd && state.deleteAskEnd->id == asked_;
      if (!answered_ && ended && state.deleteAskEnd->how == DeleteAskEnd::How::expired) {
        Output::instance().close("\nNo answer in time: nothing was deleted.\n");
      } else if (!answered_ && ended && state.deleteAskEnd->how == DeleteAskEnd::How::withdrawn) {
        Output::instance().close("\nThe laptop hung up, so the question is withdrawn: nothing was deleted.\n");
      } else if (!answered_) {
        Output::instance().close("\n");
      }
      asked_.clear();
    }
  }

  // done tells the owner what a yes did, once: a yes is not always a
  // deletion (a file changed, or no Trash on its disk can take it).
  void done(const HubState& state) {
    if (!state.deleteDone || state.deleteDone->id == toldDone_) return;
    toldDone_ = state.deleteDone->id;
    say("Moved " + Format::count(state.deleteDone->deleted) + " to the Trash.");
    for (const auto& [reason, count] : state.deleteDone->kept) {
      const std::string why = reason == "changed"       ? "changed since the laptop checked"
                              : reason == "no_trash"    ? "no Trash on the disk that holds the files can take them"
                              : reason == "not_deleted" ? "the files could not be moved to the Trash"
                              : reason == "not_found"   ? "no longer in the library"
                                                        : reason;
      say("Kept " + Format::count(count) + ": " + why + ".");
    }
  }

  // question returns the delete question as the owner reads it: who asks,
  // what, how much and from when.
  static std::string question(const DeleteAsk& ask) {
    std::string what;
    if (ask.photos > 0) what = Format::count(ask.photos) + (ask.photos == 1 ? " photo" : " photos");
    if (ask.photos > 0 && ask.videos > 0) what += " and ";
    if (ask.videos > 0) what += Format::count(ask.videos) + (ask.videos == 1 ? " video" : " videos");
    if (what.empty()) what = photosAndVideos(static_cast<std::int64_t>(ask.ids.size()));
    std::string taken;
    const std::string first = captureDay(ask.firstDay), last = captureDay(ask.lastDay);
    if (!first.empty() && first == last) taken = ", taken on " + first;
    if (!first.empty() && !last.empty() && first != last) taken = ", taken from " + first + " to " + last;
    const std::string them = ask.photos + ask.videos == 1 ? "it" : "them";
    return Text::printable(ask.laptop.value_or("A laptop")) + " has copied " + what + " (" + Format::bytes(ask.bytes) +
           taken + ") and asks to delete " + them + " here. Move " + them + " to the Trash? [y/N] ";
  }

  // captureDay returns "yyyy-MM-dd" as the short date the screens show, or
  // nothing when it is no date.
  static std::string captureDay(const std::string& day) {
    const std::optional<TimePoint> noon = Format::parseIso8601(day + "T12:00:00Z");
    return noon ? Format::day(*noon, "UTC") : std::string();
  }

  Hub& hub_;
  const int verbosity_;
  bool fingerprintShown_ = false;
  std::uint16_t shownPort_ = 0;
  std::string shownProblem_;
  std::string shownCode_;
  std::string shownKey_;
  std::string shownText_;
  std::string unshownFigures_;  // of the copy under way, newer than the line shown
  std::string toldText_;        // the service manager's status
  Steady::time_point shownAt_{};
  std::string asked_;     // the id of the question shown
  std::string toldDone_;  // the id of the question whose outcome was told
  bool answered_ = false;
  bool inputEnded_ = false;
  std::optional<std::int64_t> marksSeen_;  // the marks counter last looked at
  std::function<void()> recount_;
  std::string safeShown_;  // the last "Safe: " line
};

}  // namespace

// Lines come from the main thread and the library's threads; each is
// written whole and flushed at once, so a reader of the output sees it
// immediately. Lines carry names from outside (laptops, files, folders), so
// each is escaped: no control character reaches the terminal or the journal.
void say(const std::string& line) { Output::instance().line(Text::printable(line)); }

int runHeadless(const Options& options) {
  // SIGINT and SIGTERM are taken by one thread alone: blocked here, before
  // any thread starts, so every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  RunLoop main;
  std::unique_ptr<DeviceSide> device;
  try {
    // --quiet keeps the library's problems and drops its counts.
    const auto told = [quiet = options.verbosity < 0](const std::string& line) {
      if (!(quiet && line.starts_with("Library: "))) say(line);
    };
    device = std::make_unique<DeviceSide>(options, main, told, true);
  } catch (const DeviceSide::Failure& failure) {
    std::fprintf(stderr, "lumenvale: %s\n", failure.description.c_str());
    return 1;
  }
  Hub* hub = &device->hub();

  Terminal terminal(*hub, options.verbosity);
  // Counts are made on a thread of their own: they look up the marks of
  // the whole library, which the owner's answers must not wait for.
  RunLoop counting;
  std::thread counter([&counting] { counting.run(); });
  terminal.onRecount([&counting, &main, &terminal, hub] {
    counting.post([&main, &terminal, hub] {
      const Copies::Counts counts = hub->counts();
      main.post([&terminal, counts] { terminal.counted(counts); });
    });
  });
  int status = 0;
  hub->observe([&terminal, &main, &status](const HubState& state) {
    terminal.show(state);
    // Serving nowhere is of no use to anyone: end, so that a service
    // manager can start the program again once the address is there.
    if (state.cannotListen && status == 0) {
      std::fprintf(stderr, "lumenvale: cannot serve laptops: %s\n", state.notListening.c_str());
      status = 1;
      main.stop();
    }
  });
  TerminalInput input(
      STDIN_FILENO,
      [&main, &terminal](const std::string& line) {
        // At once, on this thread: a line printed before the main thread
        // hears the answer goes below it, not after a question put again.
        Output::instance().lineTyped();
        main.post([&terminal, line] { terminal.typed(line); });
      },
      [&main, &terminal](bool forGood) { main.post([&terminal, forGood] { terminal.ended(forGood); }); });

  const std::string name = device->name();
  // The status line moves with the clock only while a laptop is here (or
  // figures wait to be shown): a clock once a second then, and none while
  // the device waits. Likewise a server side that failed to start is tried
  // again every kRetry while it stays failed, and nothing wakes otherwise.
  bool statusClock = false;
  std::function<void()> keepStatus = [&] {
    terminal.status(hub->state());
    statusClock = terminal.needsClock(hub->state());
    if (statusClock) main.after(std::chrono::seconds(1), keepStatus);
  };
  bool retrying = false;
  std::function<void()> keepRetrying = [&] {
    retrying = hub->state().failed;
    if (!retrying) return;
    hub->start(name);
    main.after(kRetry, keepRetrying);
  };
  // Settings changed with `lumenvale settings set` reach the running device.
  FileFollower settings(device->settings().file(), main, [hub] { hub->settingsChanged(); });
  if (!settings.watching()) main.every(kSettingsRead, [hub] { hub->settingsChanged(); });
  hub->observe([&](const HubState& state) {
    if (!statusClock && terminal.needsClock(state)) {
      statusClock = true;
      main.after(std::chrono::seconds(1), keepStatus);
    }
    if (!retrying && state.failed) {
      retrying = true;
      main.after(kRetry, keepRetrying);
    }
  });
  main.post([hub, name] { hub->start(name); });
  // A service manager that watches the program hears from its main loop
  // twice per period: a loop that hangs is restarted.
  std::uint64_t watchdog = 0;
  if (sd_watchdog_enabled(0, &watchdog) > 0 && watchdog >= 2000) {
    main.every(std::chrono::milliseconds(watchdog / 2000), [] { sd_notify(0, "WATCHDOG=1"); });
  }

  std::thread signals([&main, &stopSignals] {
    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    main.stop();
  });
  main.run();
  sd_notify(0, "STOPPING=1");
  if (status != 0) {
    // Ended by the main thread, not a signal: wake the signal thread.
    pthread_kill(signals.native_handle(), SIGTERM);
  }
  signals.join();
  counting.stop();
  counter.join();
  device.reset();  // stops the hub first
  return status;
}

}  // namespace lumenvale
