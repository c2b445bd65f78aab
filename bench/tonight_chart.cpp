// Tonight's catalogue of 1,000 objects with its chart, against the same catalogue alone,
// in the same run: the whole tool as the operator runs it (reading the tables, the
// apparent places, the records, the SVG, each file written whole and synced). Goal:
// under a second with the chart.
//
//   bench_tonight_chart            15 runs of each, alternating
//   bench_tonight_chart --quick    5 (for CI)
//
// The stars are made up: 1,000 of them between DEC +50 and +89, which from 45N never
// sink below the horizon, so that every one is a record and a dot.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kObjects = 1000;

// One run of the tool in `dir`, in milliseconds of wall time; negative on a failure.
double run_ms(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), PUNTAMOV_CATALOGUE_TOOL);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  const auto start = Clock::now();
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 && std::strcmp(argv[1], "--quick") == 0 ? 5 : 15;
  char tmpl[] = "/tmp/puntamov-bench-chart-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const fs::path dir = tmpl;
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "celest");
  {
    std::ofstream stars(dir / "data" / "bright-stars.csv");
    stars << "name,ra,dec,mag\n";
    for (int i = 0; i < kObjects; ++i)
      stars << "Star " << i + 1 << ',' << (i * 24.0 / kObjects) << ','
            << 50 + (i * 39.0 / kObjects) << ',' << (i % 60) / 10.0 << '\n';
    std::ofstream(dir / "data" / "messier.csv") << "name,ra,dec,mag\n";
  }
  for (const char* table : {"constellation-bounds.csv", "constellation-lines.csv",
                            "constellation-names.csv", "messier-kinds.csv"})
    fs::copy_file(fs::path(PUNTAMOV_SOURCE_DIR) / "data" / table, dir / "data" / table);
  const std::vector<std::string> base = {"tonight", "--site",   "45.07,7.69,240",
                                         "--at",    "2027-01-01T20:00Z", "--only",
                                         "stars",   "--data",   "data",
                                         "--min-alt", "-5",     "-o",
                                         "celest/Stelle.txt"};
  std::vector<std::string> with_chart = base;
  with_chart.insert(with_chart.end(), {"--chart", "celest/sky.svg"});

  std::vector<double> alone, charted;
  for (int i = 0; i < runs + 1; ++i) {
    const double a = run_ms(dir, base), c = run_ms(dir, with_chart);
    if (a < 0 || c < 0) {
      std::fprintf(stderr, "bench_tonight_chart: the tool failed\n");
      fs::remove_all(dir);
      return 1;
    }
    if (i == 0) continue;  // the first of each warms the caches
    alone.push_back(a);
    charted.push_back(c);
  }
  const auto records = fs::file_size(dir / "celest" / "Stelle.txt") / 40;
  const auto svg = fs::file_size(dir / "celest" / "sky.svg");
  fs::remove_all(dir);
  const double a = median(alone), c = median(charted);
  std::printf("tonight, %ju records, median of %d runs:\n", static_cast<std::uintmax_t>(records),
              runs);
  std::printf("  the catalogue alone        %8.1f ms\n", a);
  std::printf("  the catalogue and chart    %8.1f ms  (%ju bytes of SVG)\n", c,
              static_cast<std::uintmax_t>(svg));
  std::printf("  the chart adds             %8.1f ms  (%.2fx the catalogue alone)\n", c - a,
              c / a);
  const bool ok = records == kObjects && c < 1000;
  std::printf("%s: %s a second\n", ok ? "ok" : "FAILED", c < 1000 ? "under" : "over");
  return ok ? 0 : 1;
}
