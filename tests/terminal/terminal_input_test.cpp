// The input thread on a pseudo-terminal that is the controlling terminal of a child: a
// key typed while the run is in the background waits for the foreground instead of
// ending the input, and a terminal that goes away does end it.
#include "terminal/terminal_input.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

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
  ::kill(shell, SIGKILL);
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

}  // namespace
}  // namespace puntamov
