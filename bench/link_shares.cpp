// The planetarium link's fair shares: a good client's :GR# (one command, its answer
// read) alone, which is the baseline, then beside 15 clients flooding :GR# (each sends
// 256 at once and reads them back, again and again) and beside 15 clients sending GoTos
// as fast as they are answered (ten a second each are stored, the rest refused); and
// the idle link's processor time with 16 clients connected and silent.
//
//   bench_link_shares             3000 samples a phase (5 s at least beside the GoTos), 3 s idle
//   bench_link_shares --quick     (for CI)
//
// The goal beside the flooders: a median within 2 ms and a 99th percentile within 10 ms.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/link_bench.h"
#include "tests/link/link_harness.h"

namespace puntamov::bench {
namespace {

using Clock = std::chrono::steady_clock;
using link_test::Client;
using link_test::kPosition;
using link_test::LinkRun;

struct Figures {
  std::vector<double> v;
  double at(double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * q))];
  }
};

// The good client's :GR# times in microseconds, `n` of them and for `seconds` at least;
// the link's outputs are taken meanwhile.
bool sample(LinkRun& link, Client& good, int n, Figures& f, double seconds = 0) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (int i = 0; i < n || Clock::now() < end; ++i) {
    const auto t0 = Clock::now();
    if (!good.send(":GR#") || good.read_answer().size() != 9) return false;
    f.v.push_back(micros(Clock::now() - t0));
    if (i % 16 == 0) link.take_output();
  }
  return true;
}

class Crowd {
 public:
  Crowd(int port, int n, std::function<void(Client&, const std::atomic<bool>&)> behave) {
    for (int i = 0; i < n; ++i) clients_.push_back(std::make_unique<Client>(port));
    for (auto& c : clients_) threads_.emplace_back([&, c = c.get()] { behave(*c, stop_); });
  }
  ~Crowd() {
    stop_ = true;
    for (auto& c : clients_) ::shutdown(c->fd(), SHUT_RDWR);
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::unique_ptr<Client>> clients_;
  std::vector<std::thread> threads_;
};

void report(const char* what, Figures& f, Figures& alone) {
  std::printf("%-28s median %8.1f us (%5.1fx)   99%% %8.1f us (%5.1fx)\n", what, f.at(0.5),
              f.at(0.5) / alone.at(0.5), f.at(0.99), f.at(0.99) / alone.at(0.99));
}

int run(int samples, int idle_seconds, double goto_seconds) {
  LinkRun said({"--lx200=0", "--stellarium=off"});
  link_test::write_file(said.drive_c() / "celest/UltPos", kPosition);
  const int port = said.lx200_port();
  Client good(port);
  Figures alone, flooded, gotos;
  if (!sample(said, good, samples, alone)) return std::fprintf(stderr, "no answer alone\n"), 1;
  {
    Crowd flood(port, 15, [](Client& c, const std::atomic<bool>& stop) {
      std::string many;
      for (int i = 0; i < 256; ++i) many += ":GR#";
      while (!stop && c.send(many) && c.read(9 * 256).size() == 9 * 256) {
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!sample(said, good, samples, flooded))
      return std::fprintf(stderr, "no answer beside the flooders: %s\n", said.err().c_str()), 1;
  }
  std::printf(":GR# answered to a good client (%d samples each):\n", samples);
  report("alone (the baseline)", alone, alone);
  report("beside 15 flooders", flooded, alone);
  std::fflush(stdout);
  // The flooders' places freed before the senders come.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  said.take_output();
  std::atomic<long> stored{0}, refused{0};
  {
    Crowd senders(port, 15, [&](Client& c, const std::atomic<bool>& stop) {
      for (int i = 0; !stop; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, ":Sr%02d:%02d:00#:Sd+%02d*00:00#:MS#", i % 24, i % 60,
                      i % 80);
        if (!c.send(text) || c.read(2) != "11") return;
        const std::string a = c.read(1);
        if (a == "0") {
          ++stored;
        } else if (a == "1") {
          ++refused;
          c.read_answer();
        } else {
          return;
        }
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto t0 = Clock::now();
    if (!sample(said, good, samples, gotos, goto_seconds))
      return std::fprintf(stderr, "no answer beside the GoTos: %s\n", said.err().c_str()), 1;
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("beside the GoTo senders: %ld stored, %ld refused in about %.1f s\n", stored.load(),
                refused.load(), seconds);
  }
  said.take_output();
  std::printf("%zu samples beside the GoTos:\n", gotos.v.size());
  report("beside 15 GoTo senders", gotos, alone);
  std::printf("goal beside the flooders: median within 2000 us (%s), 99%% within 10000 us (%s)\n",
              flooded.at(0.5) <= 2000 ? "met" : "missed",
              flooded.at(0.99) <= 10000 ? "met" : "missed");

  // Idle: 16 clients connected and silent (the link sleeps in poll without a time-out).
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 15; ++i) idle.push_back(std::make_unique<Client>(port));
  // Their accepts, and the lines that tell of them, done before the count begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  said.take_output();
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  const long before = cpu_ticks(said.pid());
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const long used = cpu_ticks(said.pid()) - before;
  std::printf("idle with 16 clients: %ld ticks in %d s (%.2f%% of a core)\n", used, idle_seconds,
              100.0 * used / ticks_per_second / idle_seconds);
  idle.clear();
  if (said.stop() != 0) return std::fprintf(stderr, "the link did not end with 0\n"), 1;
  return used <= 1 ? 0 : 1;
}

}  // namespace
}  // namespace puntamov::bench

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  return quick ? puntamov::bench::run(300, 1, 1) : puntamov::bench::run(3000, 3, 5);
}
