// puntamov-catalogue: makes, checks and shows star catalogues for puntamov.
//
//   puntamov-catalogue check FILE
//   puntamov-catalogue find NAME [FILE]
//   puntamov-catalogue from-csv [--epoch=E] [-o FILE] CSV
//   puntamov-catalogue show FILE N
//   puntamov-catalogue tonight [--site=LAT,LON[,HEIGHT]] [--at=TIME] ... [-o FILE]
//
// Exit status: 0 on success, 1 on a finding (a fault in the file, a bad CSV, a file
// that cannot be read or written), 2 on bad usage.
#include "catalogue/check.h"
#include "catalogue/command_line.h"
#include "catalogue/find_command.h"
#include "catalogue/from_csv.h"
#include "catalogue/show.h"
#include "catalogue/tonight_command.h"

int main(int argc, char** argv) {
  using namespace puntamov::catalogue;
  // The commands in the order --help lists them.
  const std::vector<Command> commands = {
      check_command(),
      find_command(),
      from_csv_command(),
      show_command(),
      tonight_command(),
  };
  return run_command_line(argc, argv, commands);
}
