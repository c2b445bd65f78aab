// What the tests of the catalogue tool as a user runs it share: a scratch folder of its
// own as the tool's working directory (drive C, with celest/ when the test wants it), the
// tool (or any program) run there with its standard streams in files and TZ as the test
// gives it, the files it leaves read back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace puntamov::catalogue::tool_test {

namespace fs = std::filesystem;

// Rome's time as a POSIX rule, which needs no zone database on the machine.
inline constexpr const char* kRomeTz = "CET-1CEST,M3.5.0,M10.5.0/3";

struct ToolRun {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
  long max_rss_kb = 0;  // the most memory it held
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where a run's standard input comes from and its output goes.
struct Streams {
  std::string in = "/dev/null";
  std::string out;  // empty: a file beside the folder, read back into ToolRun::out
};

class ToolTest : public ::testing::Test {
 protected:
  // The folder is /tmp/puntamov-`name`-XXXXXX, with an empty celest/ when `with_celest`.
  explicit ToolTest(std::string name, bool with_celest = true)
      : name_(std::move(name)), with_celest_(with_celest) {}

  void SetUp() override {
    std::string tmpl = "/tmp/puntamov-" + name_ + "-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    if (with_celest_) fs::create_directory(dir_ / "celest");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A file of the folder with these bytes.
  fs::path put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

  // The names in the folder itself.
  std::vector<std::string> file_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every file under the folder, with its size.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      names.push_back(fs::relative(e.path(), dir_).string() +
                      (e.is_regular_file() ? " " + std::to_string(e.file_size()) : ""));
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs the tool in the folder with `tz` as TZ (none for null).
  ToolRun run(std::vector<std::string> args, const char* tz = kRomeTz,
              const Streams& streams = {}) const {
    args.insert(args.begin(), PUNTAMOV_CATALOGUE_TOOL);
    return spawn(std::move(args), tz, streams);
  }

  // Runs a program (found in PATH when `argv[0]` has no slash) in the folder, with `tz`
  // as TZ (none for null) and the rest of the test's own environment.
  ToolRun spawn(std::vector<std::string> argv_text, const char* tz = kRomeTz,
                const Streams& streams = {}) const {
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    if (tz) env_text.push_back("TZ=" + std::string(tz));
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).substr(0, 3) != "TZ=") env_text.push_back(*e);
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    // Beside the folder, never in it: what the tool finds there is the test's alone.
    const std::string out = streams.out.empty() ? dir_.string() + ".out" : streams.out;
    const std::string err = dir_.string() + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, streams.in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = 0;
    ToolRun r;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0 && pid > 0) {
      int status = 0;
      struct rusage usage {};
      // A run that blocks (in the open of a FIFO no one reads or writes) is stopped, far
      // above any normal time even on a loaded machine.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120) * scale();
      bool killed = false;
      while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (!killed && std::chrono::steady_clock::now() > deadline) {
          ::kill(pid, SIGKILL);
          killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      r.max_rss_kb = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (streams.out.empty()) {
      r.out = slurp(out);
      fs::remove(out);
    }
    r.err = slurp(err);
    fs::remove(err);
    return r;
  }

  fs::path dir_;

 private:
  // PUNTAMOV_TEST_TIME_SCALE: a whole number, 1 when unset, for a slower or busier
  // machine than the limits allow for.
  static long scale() {
    const char* text = std::getenv("PUNTAMOV_TEST_TIME_SCALE");
    const long f = text ? std::strtol(text, nullptr, 10) : 1;
    return f >= 1 ? f : 1;
  }

  std::string name_;
  bool with_celest_ = true;
};

}  // namespace puntamov::catalogue::tool_test
