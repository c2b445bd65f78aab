// Soak: the star browser paged through a catalogue of 10,000 records with held keys at
// the keyboard's repeat rate (30 presses a second) for a minute, then F3. Prints the
// figures and fails (exit status 1) when
//   - the peak memory grows between the 10 s mark (a third of the run, for a run shorter
//     than 30 s) and the end (by more than --max-growth-kb),
//   - the count of open descriptors changes,
//   - the processor is busy between presses (more than 1% of the time when nothing is
//     pressed, while the screen shows the page),
//   - a press does not show its record, or the report and the stored position are not
//     those of the star on the screen, or the run does not end with status 0 (a leak
//     found by a sanitizer build's leak checker, say).
// The baseline, from the same run: the same figures for the browser before the first
// press, and the processor time of the idle browser over one second.
//
//   bench_soak                         60 s
//   bench_soak --seconds 10            the CI run
//   bench_soak --program PATH          another build of puntamov (an ASan build, say)
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace puntamov::bench {
namespace {

using Clock = std::chrono::steady_clock;
using e2e::ExitStatus;
using e2e::Millis;
using e2e::PtyRun;
using e2e::RunOptions;

const std::string kChoice = "Vuoi Impostare una Coordinata a Mano o Scegliere una Stella? (1/2):? ";
const std::string kF1 = "\x1bOP";
const std::string kF2 = "\x1bOQ";
const std::string kF3 = "\x1bOR";

// Record n: its name shows its number. RA n mod 24 hours, n mod 60 minutes, 15.5
// seconds; DEC -(1 + n mod 89) degrees, 20 minutes, 40 seconds.
int degrees(int n) { return 1 + n % 89; }

std::string record(int n) {
  char line[64];
  std::snprintf(line, sizeof line, "N%05d      %03d Ori %02d%02d155-%02d20 402.5\r\n", n, n % 1000,
                n % 24, n % 60, degrees(n));
  return line;
}

// What row 12 starts with for record n: its name and number.
std::string shown(int n) { return record(n).substr(0, 15); }

std::string number_text(double v) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.7g", v < 0 ? -v : v);
  return (v < 0 ? "-" : " ") + std::string(digits);
}

// The two report lines of the target's seconds for record n.
std::vector<std::string> report_lines(int n) {
  const double ar = (n % 24) * 3600.0 + (n % 60) * 60.0 + 15.5;
  const double dec = -(degrees(n) * 3600.0 + 20 * 60 + 40);
  return {"P.Finale   Exp. in Secondi AR :" + number_text(ar),
          "P.Finale   Exp. in Secondi DEC:" + number_text(dec)};
}

// The stored last position for record n: six zones of 14 columns; the minutes and
// seconds of a negative declination are stored negative.
std::string stored_line(int n) {
  auto zone = [](std::string text) { return text + std::string(14 - text.size() % 14, ' '); };
  auto num = [](int v) { return (v < 0 ? "" : " ") + std::to_string(v) + " "; };
  return zone(num(n % 24)) + zone(num(n % 60)) + zone(" 15.5 ") + zone(num(-degrees(n))) +
         zone(num(-20)) + num(-40) + "\r\n";
}

// ---- what /proc tells of the program -----------------------------------------------------

long status_kb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string name = std::string(field) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
  return -1;
}

int descriptors(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return -1;
  int n = 0;
  while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

// Processor time of every thread of the program so far, in nanoseconds.
long long cpu_ns(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(tasks.c_str());
  if (d == nullptr) return -1;
  long long total = 0;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
    long long run = 0;
    if (in >> run) total += run;
  }
  ::closedir(d);
  return total;
}

struct Sample {
  long peak_kb = 0;
  long rss_kb = 0;
  int fds = 0;
  int presses = 0;
};

Sample sample(pid_t pid, int presses) {
  return {status_kb(pid, "VmHWM"), status_kb(pid, "VmRSS"), descriptors(pid), presses};
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Reads the program's output until `until`.
void pump_until(PtyRun& run, Clock::time_point until) {
  for (auto now = Clock::now(); now < until; now = Clock::now())
    run.pump(std::chrono::duration_cast<Millis>(until - now) + Millis{1});
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

struct Options {
  double seconds = 60;
  int records = 10000;
  double rate = 30;
  long max_growth_kb = 256;
  std::string program;
};

int usage() {
  std::fprintf(stderr,
               "usage: bench_soak [--seconds N] [--records N] [--rate PRESSES_PER_S] "
               "[--max-growth-kb N] [--program PATH]\n");
  return 2;
}

int soak(const Options& opt) {
  std::string catalogue;
  catalogue.reserve(static_cast<std::size_t>(opt.records) * 40);
  for (int n = 1; n <= opt.records; ++n) catalogue += record(n);
  RunOptions o;
  if (!opt.program.empty()) o.argv = {opt.program};
  o.files = {{"celest/UltPos", "5 30 0 45 10 20\r\n"}, {"celest/Stelle.txt", catalogue}};
  o.timeout = Millis{10000};
  PtyRun run(o);
  const pid_t pid = run.pid();
  std::printf("soak: %d records, %.0f presses/s for %.0f s, then F3; program %s\n", opt.records,
              opt.rate, opt.seconds, o.argv.empty() ? e2e::puntamov_binary().c_str()
                                                    : o.argv.front().c_str());
  if (!run.wait_for_text(4, kChoice)) {
    std::ostringstream s;
    s << run.wait_exit(Millis{0});
    std::printf("FAIL: no choice prompt (the program: %s)\nsoak: FAILED\n", s.str().c_str());
    return 1;
  }
  run.send("2\r");
  if (!run.wait_for_text(11, "Stella      Num Cos AR       Dec     Mag") || !run.settle()) {
    std::printf("FAIL: no star browser\nsoak: FAILED\n");
    return 1;
  }
  std::vector<std::string> failures;

  // Baseline: the browser before the first press, idle for a second.
  const Sample start = sample(pid, 0);
  const long long idle_before = cpu_ns(pid);
  const auto idle_from = Clock::now();
  pump_until(run, idle_from + std::chrono::seconds(1));
  const double idle_browser_us_per_s =
      static_cast<double>(cpu_ns(pid) - idle_before) / 1e3 / seconds_since(idle_from);

  // Held keys: F1 for 1.5 s, F2 for 0.5 s, and again; each press's record must show
  // before the next is due.
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / opt.rate));
  const int per_cycle = std::max(4, static_cast<int>(opt.rate * 2));
  int record_shown = 0;
  int presses = 0;
  const double mark = opt.seconds >= 30 ? 10.0 : opt.seconds / 3;
  Sample at10{};
  bool have10 = false;
  int min_fds = start.fds, max_fds = start.fds;
  std::vector<double> busy_us, show_ms;
  long long idle_ns = 0;
  double idle_s = 0;
  int late = 0;
  const auto begin = Clock::now();
  auto due = begin;
  auto next_fd_check = begin;
  while (seconds_since(begin) < opt.seconds) {
    // Never past the last record, which would end the browser.
    const bool forward =
        ((presses % per_cycle) < per_cycle * 3 / 4 || record_shown <= 1) && record_shown < opt.records;
    const int want = forward ? record_shown + 1 : record_shown - 1;
    const long long cpu_before = cpu_ns(pid);
    const auto sent = Clock::now();
    run.send(forward ? kF1 : kF2);
    ++presses;
    if (!run.wait_for([&] { return run.row(12).compare(0, 15, shown(want)) == 0; })) {
      failures.push_back("press " + std::to_string(presses) + " did not show record " +
                         std::to_string(want) + "; row 12: " + run.row(12));
      break;
    }
    show_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    record_shown = want;
    // The page is drawn; what the program still does for it is the press's cost, what it
    // does after that until the next press is the idle cost.
    pump_until(run, Clock::now() + Millis{5});
    const long long cpu_shown = cpu_ns(pid);
    const auto idle_from_here = Clock::now();
    busy_us.push_back(static_cast<double>(cpu_shown - cpu_before) / 1e3);
    due += period;
    if (Clock::now() >= due) {
      ++late;  // the program or this machine did not keep up: the schedule slips
      due = Clock::now();
      continue;
    }
    pump_until(run, due);
    idle_ns += cpu_ns(pid) - cpu_shown;
    idle_s += seconds_since(idle_from_here);

    if (Clock::now() >= next_fd_check) {
      const int fds = descriptors(pid);
      min_fds = std::min(min_fds, fds);
      max_fds = std::max(max_fds, fds);
      next_fd_check += std::chrono::seconds(1);
    }
    if (!have10 && seconds_since(begin) >= mark) {
      at10 = sample(pid, presses);
      have10 = true;
    }
  }
  const double elapsed = seconds_since(begin);
  const Sample end = sample(pid, presses);
  if (!have10) at10 = end;
  min_fds = std::min(min_fds, end.fds);
  max_fds = std::max(max_fds, end.fds);

  // F3: the report and the store for the star on row 12.
  const std::string row12 = run.row(12);
  run.send(kF3);
  const ExitStatus status = run.wait_exit();
  bool report_ok = true;
  for (const std::string& line : report_lines(record_shown)) {
    bool found = false;
    for (const std::string& r : run.rows()) found = found || r.rfind(line + " ", 0) == 0;
    if (!found) {
      report_ok = false;
      failures.push_back("the report has no line \"" + line + "\"");
    }
  }
  if (run.read_file("celest/UltPos") != stored_line(record_shown)) {
    report_ok = false;
    failures.push_back("the stored position is not record " + std::to_string(record_shown) + "'s");
  }
  if (row12.compare(0, 15, shown(record_shown)) != 0) {
    report_ok = false;
    failures.push_back("row 12 did not show record " + std::to_string(record_shown));
  }
  if (status != ExitStatus::exited(0)) {
    std::ostringstream s;
    s << "the run ended with " << status;
    failures.push_back(s.str());
  }

  const double idle_us_per_s = idle_s > 0 ? static_cast<double>(idle_ns) / 1e3 / idle_s : 0;
  std::printf("                          browser    at %2.0f s    at %2.0f s\n",
              mark, elapsed);
  std::printf("presses                   %7d   %8d   %8d\n", 0, at10.presses, end.presses);
  std::printf("peak RSS (kB)             %7ld   %8ld   %8ld\n", start.peak_kb, at10.peak_kb,
              end.peak_kb);
  std::printf("RSS (kB)                  %7ld   %8ld   %8ld\n", start.rss_kb, at10.rss_kb,
              end.rss_kb);
  std::printf("open descriptors          %7d   %8d   %8d   (sampled each second: %d to %d)\n",
              start.fds, at10.fds, end.fds, min_fds, max_fds);
  std::printf("press to its page on row 12: median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n",
              percentile(show_ms, 0.5), percentile(show_ms, 0.99), percentile(show_ms, 1.0));
  std::printf("processor per press: median %.0f us, 99th percentile %.0f us\n",
              percentile(busy_us, 0.5), percentile(busy_us, 0.99));
  std::printf("processor between presses: %.0f us per s (%.3f%%); idle browser before: %.0f us per s\n",
              idle_us_per_s, idle_us_per_s / 1e4, idle_browser_us_per_s);
  std::printf("presses that came late: %d of %d (%.1f presses/s achieved)\n", late, presses,
              presses / elapsed);
  std::printf("report and stored position for record %d on row 12: %s\n", record_shown,
              report_ok ? "correct" : "WRONG");

  if (end.peak_kb - at10.peak_kb > opt.max_growth_kb)
    failures.push_back("the peak memory grew by " + std::to_string(end.peak_kb - at10.peak_kb) +
                       " kB after the " + std::to_string(static_cast<int>(mark)) + " s mark");
  if (min_fds != max_fds || end.fds != start.fds)
    failures.push_back("the count of open descriptors changed");
  if (idle_us_per_s > 10000) failures.push_back("the processor was busy between presses");
  if (late * 10 > presses) failures.push_back("more than a tenth of the presses came late");
  for (const std::string& f : failures) std::printf("FAIL: %s\n", f.c_str());
  std::printf("soak: %s\n", failures.empty() ? "ok" : "FAILED");
  return failures.empty() ? 0 : 1;
}

}  // namespace
}  // namespace puntamov::bench

int main(int argc, char** argv) {
  puntamov::bench::Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return puntamov::bench::usage();
    const char* v = argv[++i];
    char* end = nullptr;
    if (a == "--seconds") {
      opt.seconds = std::strtod(v, &end);
    } else if (a == "--records") {
      opt.records = static_cast<int>(std::strtol(v, &end, 10));
    } else if (a == "--rate") {
      opt.rate = std::strtod(v, &end);
    } else if (a == "--max-growth-kb") {
      opt.max_growth_kb = std::strtol(v, &end, 10);
    } else if (a == "--program") {
      // The run starts in a directory of its own: the path must not depend on ours.
      opt.program = std::filesystem::absolute(v).string();
      continue;
    } else {
      return puntamov::bench::usage();
    }
    if (end == v || *end != '\0') return puntamov::bench::usage();
  }
  if (opt.seconds <= 0 || opt.records < 3 || opt.rate <= 0) return puntamov::bench::usage();
  try {
    return puntamov::bench::soak(opt);
  } catch (const std::exception& e) {
    std::printf("FAIL: %s\nsoak: FAILED\n", e.what());
    return 1;
  }
}
