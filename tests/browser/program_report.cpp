// The program itself for the page's browser tests: `puntamov` on a pseudo-terminal with
// a one-record catalogue at the place given, the star browser, F1, then F3. Prints the
// move report's rows as the screen shows them (UTF-8), a line "--", then the bytes the
// program stored as the next position.
//
//   program_report POSITION-FILE RA_H RA_M RA_S RA_TENTHS N|S DEC_D DEC_M DEC_S
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calc/star_record_layout.h"
#include "tests/e2e/browser_checks.h"
#include "tests/e2e/harness.h"

namespace {

using namespace puntamov;

std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fputs("usage: program_report POSITION-FILE RA_H RA_M RA_S RA_TENTHS N|S D M S\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream position;
  position << in.rdbuf();
  star_record::RecordFields f;
  f.name = "Prova";
  f.number = "001";
  f.constellation = "Ori";
  f.ra_h = std::atoi(argv[2]), f.ra_m = std::atoi(argv[3]), f.ra_s = std::atoi(argv[4]);
  f.ra_tenths = std::atoi(argv[5]);
  f.south = std::string(argv[6]) == "S";
  f.dec_d = std::atoi(argv[7]), f.dec_m = std::atoi(argv[8]), f.dec_s = std::atoi(argv[9]);
  f.magnitude = "1.0";
  const std::string record = star_record::write_record(f);

  e2e::RunOptions o;
  o.files = {{"celest/UltPos", position.str()}, {"celest/Stelle.txt", record}};
  e2e::PtyRun run(o);
  if (!e2e::browser::in_browser(run) ||
      !e2e::browser::page(run, e2e::browser::kF1, e2e::browser::star_line(record))) {
    std::fputs("program_report: the program did not show the record\n", stderr);
    return 1;
  }
  run.send(e2e::browser::kF3);
  if (!(run.wait_exit() == e2e::ExitStatus::exited(0))) {
    std::fputs("program_report: the program did not end well\n", stderr);
    return 1;
  }
  bool in_report = false;
  for (const std::string& row : run.rows()) {
    const std::string r = rtrim(row);
    if (r.starts_with("P.Iniziale Exp. in Secondi AR")) in_report = true;
    if (!in_report) continue;
    std::printf("%s\n", r.c_str());
    if (r.ends_with(" Passi in DEC")) break;
  }
  std::printf("--\n%s", run.read_file("celest/UltPos").value_or("").c_str());
  return 0;
}
