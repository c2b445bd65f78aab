// `puntamov-catalogue tonight`: the command line of tonight's catalogue.
//
//   puntamov-catalogue tonight [--site LAT,LON[,HEIGHT]] [--at TIME] [--min-alt DEG]
//       [--max-mag M] [--only stars,messier,planets,moon] [--sun-distance DEG]
//       [--data DIR] [-o FILE]
//
// Without -o the catalogue is celest/Stelle.txt of the current directory. The site is
// kept in Sito.txt beside the catalogue, so that it need be given only once. The data
// directory (bright-stars.csv, messier.csv, constellation-bounds.csv) is --data, else
// PUNTAMOV_DATA_DIR, else the first that holds the tables of: the installed one beside
// the tool (BIN/../share/puntamov), the one it was built to be installed in, and the
// source tree's data/.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace puntamov::catalogue {

// Writes a whole file or nothing, and says why on standard error when it cannot.
using WholeFileWriter = std::function<bool(const std::string& path, std::string_view bytes)>;

class TonightCommand {
 public:
  // Adds the command to the tool's command line.
  TonightCommand(CLI::App& app, WholeFileWriter write_whole);
  bool parsed() const;
  // Makes the catalogue; the exit status: 0, 1 (data or files), 2 (a bad value).
  int run() const;

 private:
  CLI::App* command_ = nullptr;
  WholeFileWriter write_whole_;
  std::string site_, at_, min_alt_, max_mag_, only_, sun_distance_, data_, output_;
};

}  // namespace puntamov::catalogue
