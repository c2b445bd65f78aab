// Holding a running program at a known point: strace attaches to its main thread (the
// program's own; the terminal's input thread goes on) and delays the next calls of one
// system call at their entry, so that a test can act while the program is surely inside
// that call: send a signal during the store, remove a directory before the rename.
// strace can also count a system call over a stretch of a run (Count).
//
// Every wait is bounded. A run that is traced cannot run the sanitizer's leak checker
// (it needs ptrace itself): such runs set ASAN_OPTIONS=detect_leaks=0 (kNoLeakCheck).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

extern char** environ;

namespace puntamov::e2e {

inline const char* const kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

class SyscallTracer {
 public:
  enum class Mode { Hold, Count };

  // The path of strace when it can run here; empty otherwise.
  static std::string strace() {
    for (const char* path : {"/usr/bin/strace", "/bin/strace"})
      if (std::filesystem::exists(path)) return path;
    return "";
  }

  // Hold: calls `first` to `last` of `calls` (strace's names, "fsync" or
  // "renameat,renameat2"), counted from the attach, are each held for `hold` at their
  // entry. Count: every call is written to a log that count() reads.
  SyscallTracer(pid_t pid, const std::string& calls, Mode mode, Millis hold = Millis{0},
                int first = 1, int last = 0)
      : pid_(pid) {
    const std::string strace_path = strace();
    if (strace_path.empty()) return;
    char dir[] = "/tmp/puntamov-trace-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    std::vector<std::string> args = {strace_path, "-p", std::to_string(pid), "-e",
                                     "trace=" + calls, "-o",
                                     mode == Mode::Count ? log_path() : "/dev/null"};
    if (mode == Mode::Hold) {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(hold).count();
      args.push_back("-e");
      args.push_back("inject=" + calls + ":delay_enter=" + std::to_string(us) +
                     ":when=" + std::to_string(first) + ".." +
                     std::to_string(std::max(first, last)));
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // strace says "Process N attached" on its standard error once it traces.
    posix_spawn_file_actions_addopen(&actions, 2, messages_path().c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::posix_spawn(&tracer_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      tracer_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~SyscallTracer() {
    stop();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  SyscallTracer(const SyscallTracer&) = delete;
  SyscallTracer& operator=(const SyscallTracer&) = delete;

  // Waits until strace traces the program; false when it cannot (not installed, ptrace
  // refused) or did not within `timeout`.
  bool attached(Millis timeout = Millis{5000}) {
    if (tracer_ < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (messages().find("attached") != std::string::npos) return true;
      int status = 0;
      if (::waitpid(tracer_, &status, WNOHANG) == tracer_) {
        tracer_ = -1;  // it gave up
        return false;
      }
      std::this_thread::sleep_for(Millis{2});
    }
    return false;
  }

  // Waits until the program's main thread stands in one of the system calls `numbers`
  // (held there, or blocked in it).
  bool inside(std::initializer_list<long> numbers, Millis timeout = Millis{5000}) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(path);
      long nr = -1;
      if (in >> nr)
        for (long n : numbers)
          if (n == nr) return true;
      std::this_thread::sleep_for(Millis{1});
    }
    return false;
  }

  // Detaches strace (it writes its log whole first) and waits for it: a held call goes
  // on at once, and a signal sent meanwhile comes when it returns.
  void stop() {
    if (tracer_ < 0) return;
    ::kill(tracer_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 2500; ++i) {
      if (::waitpid(tracer_, &status, WNOHANG) == tracer_) {
        tracer_ = -1;
        return;
      }
      std::this_thread::sleep_for(Millis{2});
    }
    ::kill(tracer_, SIGKILL);
    ::waitpid(tracer_, &status, 0);
    tracer_ = -1;
  }

  // Count: the calls logged so far that contain `text` (after stop(), all of them).
  int count(const std::string& text) const {
    std::ifstream in(log_path());
    int n = 0;
    for (std::string line; std::getline(in, line);)
      n += line.find(text) != std::string::npos && line.find("resumed>") == std::string::npos;
    return n;
  }

 private:
  std::string log_path() const { return dir_ + "/calls"; }
  std::string messages_path() const { return dir_ + "/messages"; }
  std::string messages() const {
    std::ifstream in(messages_path());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  pid_t pid_;
  pid_t tracer_ = -1;
  std::string dir_;
};

}  // namespace puntamov::e2e
