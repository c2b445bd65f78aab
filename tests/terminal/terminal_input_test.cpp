// The input thread on a pseudo-terminal that is the controlling terminal of a child: a
// key typed while the run is in the background waits for the foreground instead of
// ending the input, and a terminal that goes away does end it. The background pause on
// its own; the wake-up of the readers after a resize or a resume, by a storm of signals
// or by the wake pipe.
#include "terminal/terminal_input.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/boundary.h"
#include "terminal/terminal_signals.h"
#include "terminal/type_ahead.h"

namespace puntamov {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The child's exit codes: what went wrong, as the parent reports it.
enum Code {
  kOk = 0,
  kNoTerminal = 10,
  kNoThread,
  kNoBackground,
  kTakenInTheBackground,
  kEndedInTheBackground,
  kNoForeground,
  kNeverDelivered,
  kNotEndedAtTheHangUp,
};

const char* what(int code) {
  switch (code) {
    case kNoTerminal:
      return "could not take the terminal";
    case kNoThread:
      return "the input thread did not start";
    case kNoBackground:
      return "could not go to the background";
    case kTakenInTheBackground:
      return "a key was read in the background";
    case kEndedInTheBackground:
      return "the background read ended the input";
    case kNoForeground:
      return "could not come back to the foreground";
    case kNeverDelivered:
      return "the key typed in the background never came";
    case kNotEndedAtTheHangUp:
      return "the hang-up did not end the input";
    default:
      return "unexpected exit";
  }
}

char await(int fd) {
  char c = '?';
  return ::read(fd, &c, 1) == 1 ? c : '?';
}

bool step(int fd, char c) { return ::write(fd, &c, 1) == 1; }

// Polls the queue until `done` holds or the limit passes (generous: the machine may be
// loaded; nothing here measures time).
template <class Done>
bool within(std::chrono::milliseconds limit, Done done) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The child: the terminal's session leader, sent to the background while the parent
// types a key, then brought back (without a wake: the pause must end by itself).
[[noreturn]] void child_run(int slave, int to_parent, int from_parent) {
  ::signal(SIGTTOU, SIG_IGN);  // tcsetpgrp from the background
  ::signal(SIGHUP, SIG_IGN);   // the hang-up at the end is for the input thread to see
  if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) std::_Exit(kNoTerminal);
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  const pid_t shell = ::fork();  // stands for the shell's process group
  if (shell == 0) {
    ::setpgid(0, 0);
    ::pause();
    std::_Exit(0);
  }
  ::setpgid(shell, shell);
  int code = kOk;
  {
    TypeAhead queue;
    TerminalInput input(slave, queue);
    if (!input.start()) std::_Exit(kNoThread);
    if (::tcsetpgrp(slave, shell) != 0) code = kNoBackground;
    step(to_parent, 'b');
    await(from_parent);  // the parent has typed "x"
    std::this_thread::sleep_for(200ms);
    if (queue.size() != 0) code = kTakenInTheBackground;
    if (queue.input_ended()) code = kEndedInTheBackground;
    if (code == kOk && ::tcsetpgrp(slave, ::getpgrp()) != 0) code = kNoForeground;
    if (code == kOk) {
      std::vector<Key> got;
      if (!within(5000ms,
                  [&] {
                    for (const Key& k : queue.take(8)) got.push_back(k);
                    return !got.empty();
                  }) ||
          got.size() != 1 || got[0].code != 'x')
        code = kNeverDelivered;
    }
    step(to_parent, 'f');
    await(from_parent);  // the parent has closed the terminal
    if (code == kOk && !within(5000ms, [&] { return queue.input_ended(); }))
      code = kNotEndedAtTheHangUp;
  }
  if (shell > 0) ::kill(shell, SIGKILL);  // never kill(-1): a fork that failed
  std::_Exit(code);
}

TEST(TerminalInput, AKeyTypedInTheBackgroundWaitsForTheForeground) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int to_parent[2], to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(master);
    child_run(slave, to_parent[1], to_child[0]);
  }
  ::close(slave);
  EXPECT_EQ(await(to_parent[0]), 'b');
  EXPECT_EQ(::write(master, "x", 1), 1);
  step(to_child[1], 't');
  EXPECT_EQ(await(to_parent[0]), 'f');
  ::close(master);  // the terminal goes away
  step(to_child[1], 'h');
  int status = 0;
  const auto end = Clock::now() + 20s;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() >= end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "the child did not end";
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kOk) << what(WEXITSTATUS(status));
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) ::close(fd);
}

TEST(BackgroundPause, EndsAtItsRetryOrAtAResume) {
  using Clock = BackgroundPause::Clock;
  const Clock::time_point t0 = Clock::now();
  const auto retry = BackgroundPause::kRetry;
  {
    BackgroundPause never;
    EXPECT_FALSE(never.paused(t0)) << "not paused before a refused read";
  }
  struct Case {
    const char* what;
    std::chrono::milliseconds at;  // after the start
    bool paused;
    int timeout_ms;
  };
  const Case cases[] = {
      {"at the start", 0ms, true, static_cast<int>(retry.count())},
      {"before the retry", retry - 1ms, true, 1},
      {"at the retry", retry, false, 0},
      {"after it", retry + 1s, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BackgroundPause pause;
    pause.start(t0);
    EXPECT_EQ(pause.timeout_ms(t0 + c.at), c.timeout_ms);
    EXPECT_EQ(pause.paused(t0 + c.at), c.paused);
  }
  BackgroundPause pause;
  pause.start(t0);
  EXPECT_FALSE(pause.paused(t0 + retry));
  EXPECT_FALSE(pause.paused(t0)) << "a pause that ended stays ended";
  pause.start(t0);
  pause.end();  // resumed
  EXPECT_FALSE(pause.paused(t0));
}

// The input thread on a pseudo-terminal of its own, with the terminal signals blocked on
// every other thread as in a run.
class InputOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
    sigset_t set;
    sigemptyset(&set);
    terminal_signals::add_terminal_signals(set);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_mask_);
    take_events();
    input_.emplace(slave_, queue_);
    ASSERT_TRUE(input_->takes_terminal_signals());
    ASSERT_TRUE(input_->start());
  }
  void TearDown() override {
    input_.reset();
    take_events();
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    ::close(master_);
    ::close(slave_);
  }

  // A reader waiting for a key, as line input does; what it got once it was woken, or
  // "never woken" (it is then released, so that the test ends).
  std::string woken_reader(const std::function<void()>& wake) {
    std::atomic<bool> done{false};
    std::optional<Key> got;
    std::thread reader([&] {
      got = queue_.wait_key();
      done = true;
    });
    wake();  // before or after the reader sleeps: a wake-up is kept until it is seen
    const bool woken = within(10s, [&] { return done.load(); });
    if (!woken) queue_.wake();
    reader.join();
    if (!woken) return "never woken";
    return got ? std::string("key ") + static_cast<char>(got->code) : "woken without a key";
  }

  int master_ = -1, slave_ = -1;
  sigset_t old_mask_{};
  TypeAhead queue_;
  std::optional<TerminalInput> input_;
};

TEST_F(InputOnPty, AStormOfResizesWakesTheReadersOnceAndKeysStillCome) {
  // However many came, the event is there when the reader wakes: posted, then woken.
  EXPECT_EQ(woken_reader([] {
              for (int i = 0; i < 2000; ++i) ::kill(::getpid(), SIGWINCH);
            }),
            "woken without a key");
  EXPECT_NE(take_events(kEventResize), 0u);
  // The storm goes on; the thread still reads the terminal between its signals.
  std::atomic<bool> storming{true};
  std::thread storm([&] {
    while (storming.load()) ::kill(::getpid(), SIGWINCH);
  });
  ASSERT_EQ(::write(master_, "x", 1), 1);
  std::vector<Key> got;
  EXPECT_TRUE(within(10s, [&] {
    for (const Key& k : queue_.take(8)) got.push_back(k);
    return !got.empty();
  }));
  storming = false;
  storm.join();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 'x');
}

TEST_F(InputOnPty, TheWakePipeWakesBothKindsOfWaiter) {
  // A signal handler's side of the handshake: its event first, then its byte.
  EXPECT_EQ(woken_reader([&] {
              post_event(kEventResume);
              const char byte = terminal_signals::kWakeRepaint;
              ASSERT_EQ(::write(input_->wake_fd(), &byte, 1), 1);
            }),
            "woken without a key");
  // A program asleep until an event (the star browser) wakes as well.
  take_events();
  std::thread later([&] {
    post_event(kEventResize);
    const char byte = terminal_signals::kWakeRepaint;
    [[maybe_unused]] ssize_t n = ::write(input_->wake_fd(), &byte, 1);
  });
  wait_for_events(kEventResize);  // returns only once woken after the post
  later.join();
  EXPECT_NE(take_events(kEventResize), 0u);
}

}  // namespace
}  // namespace puntamov
