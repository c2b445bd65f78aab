// The link's Alpaca answers, each against its baseline in the same run of the link:
//   - a GoTo by Alpaca (PUT slewtocoordinates, one HTTP connection each, the answer
//     after the report and the store) against the same GoTo over LX200 (:MS#);
//   - a read of the position (GET rightascension, one connection each) against the
//     cheapest answer of the same HTTP listener (a path of the page without its key:
//     403), so that the figure is what Alpaca's handler adds to the daemon's own cost.
//
//   bench_alpaca_latency            200 GoTos of each kind, 2000 reads of each kind
//   bench_alpaca_latency --quick    (for CI)
//
// It fails when an Alpaca GoTo takes more than three times the LX200 GoTo, or a read
// more than three times the daemon's cheapest answer: the protocol must cost little
// beside the report and the store.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
  return n;
}

// One HTTP request on a connection of its own; the status, or 0 when none came.
int request(int port, const std::string& method, const std::string& target,
            const std::string& body = "") {
  Client c(port);
  std::string text = method + " " + target +
                     " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nConnection: close\r\n";
  if (method == "PUT")
    text += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n";
  if (!c.send(text + "\r\n" + body)) return 0;
  std::string raw;
  for (std::string part; !(part = c.read(65536)).empty();) raw += part;
  if (raw.size() < 12) return 0;
  // An Alpaca error (a refused GoTo) is a failure of the benchmark too.
  if (raw.find("\"ErrorNumber\":") != std::string::npos &&
      raw.find("\"ErrorNumber\":0") == std::string::npos)
    return -1;
  return std::atoi(raw.c_str() + 9);
}

int run(int gotos, int reads) {
  LinkRun link({"--lx200=0", "--stellarium=off", "--http=0", "--alpaca-discovery=off"});
  link_test::write_file(link.drive_c() / "celest/UltPos", kPosition);
  const std::string first = link.err().substr(0, link.err().find('\n'));
  const int http = link_test::port_in(first, "page");
  if (http <= 0) return std::fprintf(stderr, "no page's listener: %s\n", first.c_str()), 1;
  Client lx(link.lx200_port());
  if (request(http, "PUT", "/api/v1/telescope/0/connect", "ClientID=1") != 200)
    return std::fprintf(stderr, "Alpaca did not connect\n"), 1;

  // GoTos back and forth between two places, by turns over each protocol, so that both
  // meet the disk in the same state.
  const char* lx200[2][2] = {{"10:30:00", "+20*15:00"}, {"06:23:57", "-52*41:44"}};
  const char* alpaca[2] = {"RightAscension=10.5&Declination=20.25",
                           "RightAscension=6.399166666666667&Declination=-52.69555555555556"};
  std::vector<double> by_lx200, by_alpaca;
  std::size_t reports = 0;
  // Each client may make ten GoTos a second: the pairs are paced to keep within it.
  auto next = Clock::now();
  for (int i = 0; i < gotos; ++i) {
    std::this_thread::sleep_until(next);
    next = Clock::now() + std::chrono::milliseconds(110);
    const auto* p = lx200[i % 2];
    lx.send(std::string(":Sr") + p[0] + "#:Sd" + p[1] + "#");
    if (lx.read(2) != "11") return std::fprintf(stderr, "the link refused a place\n"), 1;
    auto t0 = Clock::now();
    lx.send(":MS#");
    if (lx.read(1) != "0") return std::fprintf(stderr, "the link refused a GoTo\n"), 1;
    by_lx200.push_back(micros(Clock::now() - t0));

    t0 = Clock::now();
    if (request(http, "PUT", "/api/v1/telescope/0/slewtocoordinates",
                std::string(alpaca[(i + 1) % 2]) + "&ClientID=1") != 200)
      return std::fprintf(stderr, "Alpaca's GoTo failed: %s\n", link.err().c_str()), 1;
    by_alpaca.push_back(micros(Clock::now() - t0));
    // The reports read as they come, as a terminal would: a link whose output nobody
    // reads waits for it.
    reports += 2;
    if (!link.wait_for([&] { return count(link.out(), " Passi in DEC\n") >= reports; }))
      return std::fprintf(stderr, "no report\n"), 1;
  }

  std::vector<double> position, floor;
  for (int i = 0; i < reads; ++i) {
    auto t0 = Clock::now();
    if (request(http, "GET", "/api/v1/telescope/0/rightascension?ClientID=1") != 200)
      return std::fprintf(stderr, "no position by Alpaca\n"), 1;
    position.push_back(micros(Clock::now() - t0));
    t0 = Clock::now();
    if (request(http, "GET", "/api/state") != 403)
      return std::fprintf(stderr, "the page answered without its key\n"), 1;
    floor.push_back(micros(Clock::now() - t0));
  }
  link.stop();

  const double go_ratio = median(by_alpaca) / median(by_lx200);
  const double read_ratio = median(position) / median(floor);
  std::printf(
      "GoTo by Alpaca, request to answer: median %.0f us; by LX200, :MS# to its answer: "
      "median %.0f us (%.2fx, %d GoTos each)\n",
      median(by_alpaca), median(by_lx200), go_ratio, gotos);
  std::printf(
      "GET rightascension: median %.0f us; the listener's 403 without the key: "
      "median %.0f us (%.2fx, %d each)\n",
      median(position), median(floor), read_ratio, reads);
  if (go_ratio > 3 || read_ratio > 3) {
    std::fprintf(stderr, "Alpaca costs more than three times its baseline\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace puntamov::bench

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  return puntamov::bench::run(quick ? 20 : 200, quick ? 200 : 2000);
}
