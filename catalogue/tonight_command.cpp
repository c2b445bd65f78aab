#include "catalogue/tonight_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

#include "catalogue/fields.h"
#include "catalogue/tonight.h"

namespace puntamov::catalogue {

namespace {

namespace fs = std::filesystem;

constexpr int kFinding = 1;
constexpr int kUsage = 2;
constexpr const char* kSiteFile = "Sito.txt";
constexpr const char* kDefaultOutput = "celest/Stelle.txt";
constexpr const char* kTables[] = {"bright-stars.csv", "messier.csv", "constellation-bounds.csv"};

int usage(std::string_view option, std::string_view value, std::string_view why) {
  std::cerr << "puntamov-catalogue: " << option << " '" << printable(value) << "': " << why << '\n';
  return kUsage;
}

std::optional<double> number_in(std::string_view t, double low, double high) {
  double v = 0;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc{} || end != t.data() + t.size() || !(v >= low && v <= high))
    return std::nullopt;
  return v;
}

bool holds_tables(const fs::path& dir) {
  std::error_code ec;
  for (const char* t : kTables)
    if (!fs::is_regular_file(dir / t, ec)) return false;
  return true;
}

fs::path data_directory(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* env = std::getenv("PUNTAMOV_DATA_DIR"); env && *env) return env;
  std::vector<fs::path> candidates;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(self.parent_path().parent_path() / "share" / "puntamov");
#ifdef PUNTAMOV_INSTALL_DATA_DIR
  candidates.emplace_back(PUNTAMOV_INSTALL_DATA_DIR);
#endif
#ifdef PUNTAMOV_SOURCE_DATA_DIR
  candidates.emplace_back(PUNTAMOV_SOURCE_DATA_DIR);
#endif
  for (const fs::path& c : candidates)
    if (holds_tables(c)) return c;
  return candidates.empty() ? fs::path("data") : candidates.back();
}

bool read_objects(const fs::path& file, std::vector<CsvStar>& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "puntamov-catalogue: cannot open " << printable(file.string())
              << " (the data directory is --data DIR or PUNTAMOV_DATA_DIR)\n";
    return false;
  }
  const auto error = read_star_csv(in, [&](const CsvStar& s) { out.push_back(s); });
  if (error) {
    std::cerr << printable(file.string()) << ':' << error->line << ": " << error->message << '\n';
    return false;
  }
  return true;
}

}  // namespace

TonightCommand::TonightCommand(CLI::App& app, WholeFileWriter write_whole)
    : write_whole_(std::move(write_whole)) {
  command_ = app.add_subcommand(
      "tonight",
      "Makes the catalogue of what is up tonight from your site: the bright stars, the Messier "
      "objects, the planets and the Moon above --min-alt at their apparent places, in the "
      "order in which they set.");
  command_
      ->add_option("--site", site_,
                   "degrees north and east (negative south and west), "
                   "metres; kept beside the catalogue for the next time")
      ->type_name("LAT,LON[,HEIGHT]");
  command_
      ->add_option("--at", at_,
                   "ISO 8601 local time (TZ), such as 2026-12-25T21:00, optionally with an "
                   "offset (Z, +01:00); default now")
      ->type_name("TIME");
  command_->add_option("--min-alt", min_alt_, "lowest altitude, degrees from -5 to 89 (15)")
      ->type_name("DEG");
  command_->add_option("--max-mag", max_mag_, "leave out what is fainter than this magnitude")
      ->type_name("M");
  command_->add_option("--only", only_, "only these: stars,messier,planets,moon")->type_name("SET");
  command_
      ->add_option("--sun-distance", sun_distance_,
                   "leave out what is nearer the Sun than this, degrees (15)")
      ->type_name("DEG");
  command_
      ->add_option("--data", data_,
                   "the directory of the tables (else PUNTAMOV_DATA_DIR, else the "
                   "installed ones)")
      ->type_name("DIR");
  command_
      ->add_option("-o,--output", output_,
                   "write the catalogue here (whole or not at all); default "
                   "celest/Stelle.txt")
      ->type_name("FILE");
}

bool TonightCommand::parsed() const { return command_->parsed(); }

int TonightCommand::run() const {
  TonightOptions options;
  if (!min_alt_.empty()) {
    const auto v = number_in(min_alt_, -5, 89);
    if (!v) return usage("--min-alt", min_alt_, "not an altitude from -5 to 89 degrees");
    options.min_altitude = *v;
  }
  if (!max_mag_.empty()) {
    const auto v = number_in(max_mag_, -30, 30);
    if (!v) return usage("--max-mag", max_mag_, "not a magnitude from -30 to 30");
    options.max_magnitude = *v;
  }
  if (!sun_distance_.empty()) {
    const auto v = number_in(sun_distance_, 0, 180);
    if (!v) return usage("--sun-distance", sun_distance_, "not an angle from 0 to 180 degrees");
    options.sun_distance = *v;
  }
  if (command_->count("--only") > 0) {
    const auto o = parse_only(only_, options);
    if (!o) return usage("--only", only_, "not a list of stars, messier, planets, moon");
    options = *o;
  }
  double unix_seconds = static_cast<double>(std::time(nullptr));
  if (command_->count("--at") > 0) {
    const auto t = parse_civil_time(at_);
    if (!t)
      return usage("--at", at_,
                   "not a time such as 2026-12-25T21:00 or 2026-12-25 21:00+01:00, "
                   "years 1900 to 2100");
    unix_seconds = *t;
  }
  options.at = moment_of_unix(unix_seconds);

  const std::string output = output_.empty() ? kDefaultOutput : output_;
  const fs::path site_file = fs::path(output).parent_path() / kSiteFile;
  if (command_->count("--site") > 0) {
    const auto s = parse_site(site_);
    if (!s)
      return usage("--site", site_,
                   "not LAT,LON[,HEIGHT] with a latitude from -90 to 90, a longitude from "
                   "-180 to 180 and a height from -500 to 10000 m");
    options.site = *s;
  } else {
    std::ifstream in(site_file, std::ios::binary);
    if (!in) {
      std::cerr << "puntamov-catalogue: no site: give --site LAT,LON once (it is kept in '"
                << printable(site_file.string()) << "')\n";
      return kUsage;
    }
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto s = parse_site(line);
    if (!s) {
      std::cerr << printable(site_file.string()) << ":1: not a site LAT,LON,HEIGHT: '"
                << printable(line) << "'\n";
      return kFinding;
    }
    options.site = *s;
  }

  const fs::path data = data_directory(data_);
  std::vector<CsvStar> stars, messier;
  if (options.stars && !read_objects(data / "bright-stars.csv", stars)) return kFinding;
  if (options.messier && !read_objects(data / "messier.csv", messier)) return kFinding;
  Constellations bounds;
  {
    const fs::path file = data / "constellation-bounds.csv";
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "puntamov-catalogue: cannot open " << printable(file.string())
                << " (the data directory is --data DIR or PUNTAMOV_DATA_DIR)\n";
      return kFinding;
    }
    if (const auto error = Constellations::read(in, bounds)) {
      std::cerr << printable(file.string()) << ':' << error->line << ": " << error->message << '\n';
      return kFinding;
    }
  }

  const Tonight t = tonight_sky(stars, messier, bounds, options);
  if (t.up.empty()) {
    // An empty catalogue would only leave the operator paging nothing.
    std::cerr << summary_line(t, options, unix_seconds) << "; no catalogue written\n";
    return kFinding;
  }
  if (!write_whole_(output, t.records)) return kFinding;
  if (command_->count("--site") > 0 &&
      !write_whole_(site_file.string(), site_file_text(options.site) + "\n"))
    return kFinding;
  std::cerr << summary_line(t, options, unix_seconds) << '\n';
  return 0;
}

}  // namespace puntamov::catalogue
