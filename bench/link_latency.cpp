// The planetarium link's times, each against its baseline in the same run:
//   - a GoTo, from the last byte of :MS# to its report on standard output and the store
//     complete (the client's answer "0" comes after both), against the program's own F3
//     (the key written into its terminal to the end of the run, report and store done);
//   - :GR# answered, against a bare socket echo of the same bytes on this machine;
//   - the idle link's processor time: with an LX200 client connected, and with a
//     Stellarium client, which it tells the position once a second.
//
//   bench_link_latency                 200 GoTos, 20 program runs, 5000 :GR#, 5 s idle
//   bench_link_latency --quick         (for CI)
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/link_bench.h"
#include "calc/star_record_layout.h"
#include "tests/e2e/harness.h"
#include "tests/link/link_harness.h"

namespace puntamov::bench {
namespace {

using Clock = std::chrono::steady_clock;
using link_test::Client;
using link_test::kPosition;
using link_test::LinkRun;

struct Figures {
  std::vector<double> v;
  double median() {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
  double p90() {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() * 9 / 10];
  }
};

// A bare echo over TCP on the loopback: the floor of any answer over a socket.
class Echo {
 public:
  Echo() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 1);
    socklen_t n = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      char buf[4096];
      for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;)
        ::send(fd, buf, static_cast<std::size_t>(r), MSG_NOSIGNAL);
      ::close(fd);
    });
  }
  ~Echo() {
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1, port_ = 0;
  std::thread thread_;
};

double program_f3_micros() {
  star_record::RecordFields f;
  f.name = "Prova", f.number = "001", f.constellation = "Ori";
  f.ra_h = 10, f.ra_m = 30, f.dec_d = 20, f.dec_m = 15, f.magnitude = "1.0";
  const std::string record = star_record::write_record(f);
  e2e::RunOptions o;
  o.files = {{"celest/UltPos", kPosition}, {"celest/Stelle.txt", record}};
  e2e::PtyRun run(o);
  // The choice 2, the browser's menu, F1 to the one star, then F3.
  if (!run.wait_for(
          [&] { return run.cursor_visible() && run.row(4).find("? ") != std::string::npos; }))
    return -1;
  run.send("2\r");
  if (!run.wait_for_text(11, "Stella      Num Cos AR       Dec     Mag")) return -1;
  run.send("\x1bOP");
  if (!run.wait_for_text(12, "Prova")) return -1;
  const auto t0 = Clock::now();
  run.send("\x1bOR");
  run.wait_exit();
  return micros(Clock::now() - t0);
}

int run(int gotos, int requests, int idle_seconds, int program_runs) {
  LinkRun link({"--lx200=0", "--stellarium=0"});
  link_test::write_file(link.drive_c() / "celest/UltPos", kPosition);
  Client lx(link.lx200_port());

  // GoTos back and forth between two places: each one a whole report and store. The
  // program's own runs are spread among them, so that both meet the disk in the same
  // state (every store ends with its syncs).
  Figures go, f3;
  const int every = std::max(1, gotos / std::max(1, program_runs));
  const char* places[2][2] = {{"10:30:00", "+20*15:00"}, {"06:23:57", "-52*41:44"}};
  std::size_t reports = 0;
  std::vector<Clock::time_point> sent;
  for (int i = 0; i < gotos; ++i) {
    if (i % every == 0 && static_cast<int>(f3.v.size()) < program_runs) {
      const double t = program_f3_micros();
      if (t < 0) return std::fprintf(stderr, "the program's run went wrong\n"), 1;
      f3.v.push_back(t);
    }
    // The link takes ten GoTos a second from one client: the eleventh waits its turn.
    if (sent.size() >= 10) {
      std::this_thread::sleep_until(sent[sent.size() - 10] + std::chrono::milliseconds(1010));
    }
    const auto* p = places[i % 2];
    lx.send(std::string(":Sr") + p[0] + "#:Sd" + p[1] + "#");
    if (lx.read(2) != "11") return std::fprintf(stderr, "the link refused a place\n"), 1;
    const auto t0 = Clock::now();
    sent.push_back(t0);
    lx.send(":MS#");
    if (lx.read(1) != "0")
      return std::fprintf(stderr, "the link refused a GoTo: %s\n", link.err().c_str()), 1;
    ++reports;
    if (!link.wait_for([&] {
          std::size_t n = 0;
          for (std::size_t at = 0;
               (at = link.out().find(" Passi in DEC\n", at)) != std::string::npos; ++at)
            ++n;
          return n >= reports;
        }))
      return std::fprintf(stderr, "no report\n"), 1;
    go.v.push_back(micros(Clock::now() - t0));
  }

  Figures gr, echo;
  for (int i = 0; i < requests; ++i) {
    const auto t0 = Clock::now();
    lx.send(":GR#");
    if (lx.read_answer().size() != 9) return std::fprintf(stderr, "no :GR# answer\n"), 1;
    gr.v.push_back(micros(Clock::now() - t0));
  }
  {
    Echo e;
    Client c(e.port());
    for (int i = 0; i < requests; ++i) {
      const auto t0 = Clock::now();
      c.send(":GR#");
      if (c.read(4).size() != 4) return std::fprintf(stderr, "no echo\n"), 1;
      echo.v.push_back(micros(Clock::now() - t0));
    }
  }

  // Idle: a client connected and silent; then a Stellarium client, told once a second.
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  long before = cpu_ticks(link.pid());
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const long idle_lx200 = cpu_ticks(link.pid()) - before;
  Client st(link.stellarium_port());
  before = cpu_ticks(link.pid());
  const std::string told = st.read(static_cast<std::size_t>(24 * (idle_seconds + 1)),
                                   std::chrono::milliseconds(1000 * (idle_seconds + 1)));
  const long idle_stellarium = cpu_ticks(link.pid()) - before;

  std::printf(
      "GoTo, last byte of :MS# to report and store: median %.0f us, 90%% %.0f us (%d GoTos)\n",
      go.median(), go.p90(), gotos);
  std::printf(
      "  the program's F3 to its end, report and store: median %.0f us (%d runs): "
      "the link takes %.2f of it\n",
      f3.median(), program_runs, go.median() / f3.median());
  std::printf(
      ":GR# answered: median %.1f us, 90%% %.1f us; bare socket echo: median %.1f us "
      "(%.2fx)\n",
      gr.median(), gr.p90(), echo.median(), gr.median() / echo.median());
  std::printf("idle with an LX200 client: %ld ticks in %d s (%.2f%% of a core)\n", idle_lx200,
              idle_seconds, 100.0 * idle_lx200 / ticks_per_second / idle_seconds);
  std::printf("idle with a Stellarium client: %ld ticks in %d s, %zu position messages\n",
              idle_stellarium, idle_seconds + 1, told.size() / 24);
  if (link.stop() != 0) return std::fprintf(stderr, "the link did not end with 0\n"), 1;
  // The idle link must sleep: a tick (10 ms) in a few seconds is the most it may use.
  return idle_lx200 <= 1 ? 0 : 1;
}

}  // namespace
}  // namespace puntamov::bench

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  return quick ? puntamov::bench::run(20, 500, 1, 4) : puntamov::bench::run(200, 5000, 5, 20);
}
