// puntamov-catalogue: makes, checks and shows star catalogues for puntamov.
//
//   puntamov-catalogue check FILE
//   puntamov-catalogue from-csv CSV [--epoch E] [-o FILE]
//   puntamov-catalogue show FILE N
//   puntamov-catalogue tonight [--site LAT,LON[,HEIGHT]] [--at TIME] ... (tonight_command.h)
//
// Exit status: 0 on success, 1 on a finding (a fault in the file, a bad CSV, a file
// that cannot be read or written), 2 on bad usage.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "catalogue/check.h"
#include "catalogue/fields.h"
#include "catalogue/from_csv.h"
#include "catalogue/show.h"
#include "catalogue/sky.h"
#include "catalogue/tonight_command.h"
#include "console/number_format.h"
#include "errors/messages.h"

namespace puntamov::catalogue {

namespace {

constexpr int kFinding = 1;
constexpr int kUsage = 2;

bool open_input(std::ifstream& in, const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    errno = EISDIR;
  } else {
    in.open(path, std::ios::binary);
    if (in) return true;
  }
  std::cerr << "puntamov-catalogue: cannot open " << path << ": " << std::strerror(errno) << '\n';
  return false;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes the whole catalogue or nothing: a temporary file beside the target, flushed to
// disk and renamed over it.
bool write_whole(const std::string& path, std::string_view bytes) {
  const std::filesystem::path target(path);
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  bool ok = fd >= 0;
  int reason = errno;
  if (ok) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ok = write_all(fd, bytes) && ::fchmod(fd, 0666 & ~mask) == 0 && ::fsync(fd) == 0;
    reason = errno;
    if (::close(fd) != 0 && ok) ok = false, reason = errno;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, reason = errno;
    if (!ok) ::unlink(temp.c_str());
  }
  if (!ok)
    std::cerr << "puntamov-catalogue: cannot write " << path << ": " << std::strerror(reason)
              << '\n';
  return ok;
}

int run_check(const std::string& path) {
  std::ifstream in;
  if (!open_input(in, path)) return kFinding;
  const CheckResult r = check_catalogue(in, path, std::cout);
  std::cout.flush();
  return r.faults == 0 ? 0 : kFinding;
}

int run_from_csv(const std::string& csv_path, const std::string& epoch_text,
                 const std::string& output) {
  std::optional<double> epoch;
  if (!epoch_text.empty()) {
    epoch = parse_epoch(epoch_text);
    if (!epoch) {
      std::cerr << "puntamov-catalogue: --epoch " << epoch_text
                << ": not a Julian year from 1000 to 3000 (such as 2027.0) or now\n";
      return kUsage;
    }
  }
  std::ifstream in;
  if (!open_input(in, csv_path)) return kFinding;
  const Catalogue c = catalogue_from_csv(in, epoch);
  if (c.error) {
    std::cerr << csv_path << ':' << c.error->line << ": " << c.error->message << '\n';
    return kFinding;
  }
  for (const CsvError& note : c.notes)
    std::cerr << csv_path << ':' << note.line << ": note: " << note.message << '\n';
  if (output.empty() || output == "-") {
    if (!write_all(STDOUT_FILENO, c.records)) {
      std::cerr << "puntamov-catalogue: cannot write the catalogue: " << std::strerror(errno)
                << '\n';
      return kFinding;
    }
    return 0;
  }
  return write_whole(output, c.records) ? 0 : kFinding;
}

std::string trimmed_number(float v) {
  std::string t = number_text(v);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (!t.empty() && t.front() == ' ') t.erase(0, 1);
  return t;
}

int run_show(const std::string& path, long long n) {
  std::ifstream in;
  if (!open_input(in, path)) return kFinding;
  const ShownRecord r = show_record(in, n);
  const SkyPosition& t = r.target;
  std::cout << utf8_of_cp437(r.star_line) << '\n';
  if (r.error != 0) {
    std::cout.flush();
    std::cerr << path << ": record " << n << ": the program stops here with run-time error "
              << r.error << " \"" << error_text(r.error) << "\"\n";
    return kFinding;
  }
  std::cout << "AR " << trimmed_number(t.ar_h) << ' ' << trimmed_number(t.ar_m) << ' '
            << trimmed_number(t.ar_s) << '\n'
            << "DEC " << trimmed_number(t.dec_d) << ' ' << trimmed_number(t.dec_m) << ' '
            << trimmed_number(t.dec_s) << '\n';
  std::cout.flush();
  if (r.past_end) {
    std::cerr << path << ": record " << n
              << " reaches past the end of the file: the program reads zero bytes there\n";
    return kFinding;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Makes, checks and shows star catalogues (celest/Stelle.txt) for puntamov.",
               "puntamov-catalogue"};
  app.set_version_flag("--version", "puntamov-catalogue " PUNTAMOV_VERSION);
  app.require_subcommand(1);

  std::string path, epoch, output;
  long long number = 0;

  CLI::App* check = app.add_subcommand(
      "check", "Checks a catalogue as the program reads it; reports FILE:LINE:COLUMN: message.");
  check->add_option("FILE", path, "the catalogue")->required();

  CLI::App* from_csv =
      app.add_subcommand("from-csv",
                         "Makes a catalogue from a CSV of stars (name,ra,dec,mag; optional number, "
                         "constellation, pmra, pmdec), J2000 places.");
  from_csv->add_option("CSV", path, "the CSV file")->required();
  from_csv->add_option("--epoch", epoch,
                       "carry each star to the mean place of this Julian year (2027.0, or now)");
  from_csv->add_option("-o,--output", output,
                       "write the catalogue here (whole or not at all) "
                       "instead of to standard output");

  CLI::App* show = app.add_subcommand(
      "show", "Shows record N as the program's star line and the target it takes.");
  show->add_option("FILE", path, "the catalogue")->required();
  show->add_option("N", number, "the record number, from 1")
      ->required()
      ->check(CLI::Range(1LL, 2147483647LL));

  const TonightCommand tonight(app, write_whole);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : kUsage;
  }
  if (check->parsed()) return run_check(path);
  if (from_csv->parsed()) return run_from_csv(path, epoch, output);
  if (tonight.parsed()) return tonight.run();
  return run_show(path, number);
}

}  // namespace puntamov::catalogue

int main(int argc, char** argv) { return puntamov::catalogue::main(argc, argv); }
