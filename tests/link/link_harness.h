// The link as a user runs it, for the tests and the benchmark: puntamov-link started on
// a drive C of its own (a fresh temporary directory) with free ports, its standard
// output and standard error read as they come; LX200 and Stellarium clients on plain
// sockets. Every wait has a limit (scaled by PUNTAMOV_TEST_TIME_SCALE) and waits on the
// event itself, never a fixed time.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace puntamov::link_test {

namespace fs = std::filesystem;
using Millis = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

inline Millis scaled(Millis t) {
  const char* s = std::getenv("PUNTAMOV_TEST_TIME_SCALE");
  const long k = s ? std::atol(s) : 1;
  return t * (k > 1 ? k : 1);
}
inline const Millis kLimit{10000};

inline std::string link_binary() { return PUNTAMOV_LINK_BINARY; }

inline fs::path fresh_directory(const std::string& tag) {
  std::string pattern = (fs::temp_directory_path() / ("puntamov-" + tag + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  return pattern;
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::optional<std::string> read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The port after "NAME on HOST:" in the link's first line; 0 when it is not there.
inline int port_in(const std::string& line, const std::string& name) {
  const std::size_t at = line.find(name + " on ");
  if (at == std::string::npos) return 0;
  const std::size_t colon = line.find_first_of(",\n", at);
  const std::size_t last = line.rfind(':', colon);
  return std::atoi(line.c_str() + last + 1);
}

// The stored position the tests start from (celest/UltPos), and how LX200 tells it.
inline const std::string kPosition =
    " 5             30            0             45            10            20 \r\n";
inline const std::string kPositionRa = "05:30:00#";
inline const std::string kPositionDec = "+45*10:20#";

// The lines of a text, each without its newline.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  return out;
}

// Stellarium's GoTo message for a J2000 place.
inline std::string stellarium_goto(double ra_hours, double dec_degrees) {
  std::string m;
  auto put = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) m += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(20, 2);
  put(0, 2);
  put(0, 8);
  put(static_cast<std::uint32_t>(std::llround(ra_hours / 24 * 4294967296.0)), 4);
  put(static_cast<std::uint32_t>(
          static_cast<std::int32_t>(std::llround(dec_degrees / 90 * 1073741824.0))),
      4);
  return m;
}

class LinkRun {
 public:
  // Starts the link with `args` (after the binary) on drive C `drive` as it stands, by
  // default a fresh directory with an empty celest/. Waits for its first line when
  // `wait_for_listening`.
  explicit LinkRun(std::vector<std::string> args, std::optional<fs::path> drive = {},
                   bool wait_for_listening = true)
      : drive_c_(drive ? *drive : fresh_directory("link")) {
    if (!drive) fs::create_directories(drive_c_ / "celest");
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    std::vector<std::string> argv = {link_binary(), "-C", drive_c_.string()};
    // The page's listener only where a test asks for it: its default port is fixed.
    if (std::none_of(args.begin(), args.end(),
                     [](const std::string& a) { return a.starts_with("--http"); }))
      argv.push_back("--http=off");
    // Nor Alpaca's discovery, whose default port is fixed too.
    if (std::none_of(args.begin(), args.end(),
                     [](const std::string& a) { return a.starts_with("--alpaca-discovery"); }))
      argv.push_back("--alpaca-discovery=off");
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      std::vector<char*> a;
      for (std::string& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      ::execv(a[0], a.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    if (wait_for_listening) {
      if (!wait_for([&] { return err_.find('\n') != std::string::npos; }))
        throw std::runtime_error("the link said nothing: " + err_);
      const std::string first = err_.substr(0, err_.find('\n'));
      lx200_ = port_in(first, "LX200");
      stellarium_ = port_in(first, "Stellarium");
    }
  }
  ~LinkRun() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    ::close(out_fd_);
    ::close(err_fd_);
  }
  LinkRun(const LinkRun&) = delete;
  LinkRun& operator=(const LinkRun&) = delete;

  const fs::path& drive_c() const { return drive_c_; }
  int lx200_port() const { return lx200_; }
  int stellarium_port() const { return stellarium_; }
  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  std::optional<std::string> file(const std::string& relative) const {
    return read_whole(drive_c_ / relative);
  }

  // Reads both outputs until `done` holds; false at the limit or when the link ended.
  // `done` is asked again after each read, and every `recheck` when it watches
  // something other than the outputs.
  bool wait_for(const std::function<bool()>& done, Millis limit = kLimit,
                std::optional<Millis> recheck = {}) {
    const auto end = Clock::now() + scaled(limit);
    while (!done()) {
      auto left = std::chrono::duration_cast<Millis>(end - Clock::now()).count();
      if (left <= 0) return false;
      if (recheck) left = std::min<long long>(left, recheck->count());
      if (!pump(static_cast<int>(left))) return done();
    }
    return true;
  }
  bool wait_out(const std::string& text, Millis limit = kLimit) {
    return wait_for([&] { return out_.find(text) != std::string::npos; }, limit);
  }
  bool wait_err(const std::string& text, Millis limit = kLimit) {
    return wait_for([&] { return err_.find(text) != std::string::npos; }, limit);
  }

  // Takes what both outputs hold now, without waiting (a benchmark's link must not find
  // its reader stalled).
  void take_output() {
    for (int i = 0; i < 16; ++i) pump(0);
  }

  // Sends `sig` and waits for the end: the exit status, or -1 for a death by a signal
  // or no end within the limit.
  int stop(int sig = SIGTERM) {
    ::kill(pid_, sig);
    return wait_exit();
  }
  int wait_exit() {
    wait_for([] { return false; });  // read both outputs to their end
    int status = 0;
    const auto end = Clock::now() + scaled(kLimit);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > end) return -1;
      pollfd none{};
      ::poll(&none, 0, 10);  // the end of the outputs came first: the exit is at hand
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // One poll of both outputs; false when both have ended.
  bool pump(int timeout_ms) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_done_ && err_done_) return false;
    if (out_done_) fds[0].fd = -1;
    if (err_done_) fds[1].fd = -1;
    if (::poll(fds, 2, timeout_ms) <= 0) return true;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        (i == 0 ? out_done_ : err_done_) = true;
      } else {
        (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
      }
    }
    return true;
  }

  fs::path drive_c_;
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  bool out_done_ = false, err_done_ = false, reaped_ = false;
  std::string out_, err_;
  int lx200_ = 0, stellarium_ = 0;
};

// A client on a plain TCP socket.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("connect");
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~Client() { close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

  // False when the link has closed the connection (or refuses the bytes).
  bool send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads until `got` holds `n` bytes more than before, the connection ends, or the limit.
  std::string read(std::size_t n, Millis limit = kLimit) {
    std::string got;
    const auto end = Clock::now() + scaled(limit);
    while (got.size() < n) {
      const auto left = std::chrono::duration_cast<Millis>(end - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[4096];
      const ssize_t r = ::recv(fd_, buf, std::min(sizeof buf, n - got.size()), 0);
      if (r <= 0) {
        ended_ = true;
        break;
      }
      got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
  }
  // Reads up to and with the `count`-th '#'.
  std::string read_answer(int count = 1, Millis limit = kLimit) {
    std::string got;
    while (count > 0) {
      const std::string b = read(1, limit);
      if (b.empty()) break;
      got += b;
      if (b == "#") --count;
    }
    return got;
  }
  // Whether the link closes the connection (it reads to the end, dropping what comes).
  bool closed_by_link(Millis limit = kLimit) {
    const auto end = Clock::now() + scaled(limit);
    while (Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<Millis>(end - Clock::now()).count();
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) return false;
      char buf[65536];
      const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
      if (r <= 0) return true;
    }
    return false;
  }
  bool ended() const { return ended_; }

  bool kind_stellarium = false;  // for a test's own use: which port it was opened on

 private:
  int fd_ = -1;
  bool ended_ = false;
};

}  // namespace puntamov::link_test
