/*
 * Runs the find command: it gets the keys an object may be recorded under from the tables, scans
 * the catalogue once from the first record to the last, and prints the matching records. The scan
 * collects both the matches and every record name, because which of the two is needed is known
 * only at the end: matches go to standard output, otherwise the names feed the suggestions in the
 * failure message.
 */
#include "catalogue/find_command.h"

#include <iostream>
#include <set>
#include <sstream>
#include <vector>

#include "almanac/find.h"
#include "almanac/input.h"
#include "almanac/names.h"
#include "almanac/tables.h"
#include "calc/star_record_layout.h"
#include "catalogue/show.h"
#include "errors/quote.h"

namespace puntamov::catalogue {

using namespace almanac;  // NOLINT(google-build-using-namespace)

namespace rec = star_record;

namespace {

constexpr const char* kDefaultCatalogue = "celest/Stelle.txt";

int run_find(const Invocation& inv, Report& report) {
  const std::string& wanted = inv.operands[0];
  // Refused before any file is opened, as a usage error rather than as an object not found.
  if (name_key(wanted).empty()) return inv.refuse("NAME names no object: " + quote_name(wanted));
  const std::string path = inv.operands.size() > 1 ? inv.operands[1] : kDefaultCatalogue;

  // The record names the object goes by in a catalogue tonight wrote, and the name as
  // given for a catalogue of other names.
  ObjectTables tables;
  // A missing option and an empty value both reach the table reader as an empty string.
  const std::string* data_option = inv.option("data");
  if (!read_object_tables(data_option ? *data_option : "", tables, report)) return kExitFinding;
  const std::set<std::string> keys = record_keys(tables, wanted);

  InputFile in(path);
  if (!in.is_open()) return report.fail(in.problem());
  std::vector<std::string> found, record_names;
  std::string record(rec::kRecordLength, '\0');
  // Numbering starts at 1 because the browser's record 0 is not in the file; n is therefore also
  // the count of F1 presses.
  for (long long n = 1;; ++n) {
    in.stream().read(record.data(), static_cast<std::streamsize>(record.size()));
    const std::streamsize got = in.stream().gcount();
    if (got <= 0) break;
    // Clears what a shorter last read left over from the record before it.
    std::fill(record.begin() + got, record.end(), '\0');
    const std::string name = record_name_of(record);
    record_names.push_back(name);
    if (keys.count(name_key(name))) {
      std::istringstream one(record);
      found.push_back(found_line(n, show_record(one, 1).star_line));
    }
    if (got < static_cast<std::streamsize>(record.size())) break;
  }
  // Tested before printing, so a catalogue that breaks off in a read error yields no partial list.
  if (in.read_failed()) return report.fail(in.problem());
  for (const std::string& line : found) std::cout << line << '\n';
  if (!found.empty()) return kExitSuccess;

  std::string message = quote_name(wanted) + " is not in " + quote_name(in.name());
  const std::vector<std::string> near = nearest_names(wanted, record_names);
  for (std::size_t i = 0; i < near.size(); ++i)
    message += (i == 0 ? "; the nearest: " : ", ") + near[i];
  return report.fail(message);
}

}  // namespace

// The brackets mark FILE as optional, which is why run_find checks the operand count before taking
// it. The default path is spelled out in the summary too and must change along with
// kDefaultCatalogue.
Command find_command() {
  Command c;
  c.name = "find";
  c.operands = {"NAME", "[FILE]"};
  c.options = {
      {"data", 0, "DIR", "the directory of the tables, as for tonight"},
  };
  c.summary =
      "Finds the object NAME (any name a plan takes) in the catalogue FILE (default "
      "celest/Stelle.txt): its record number, its star line and the presses of F1 that "
      "bring it up.";
  c.description =
      "Every record of the object is told, one a line. The browser's first screen shows "
      "the empty record 0, so record N takes N presses of F1.";
  c.exit_status =
      "0 when the object is found, 1 when it is not (with the nearest names the catalogue "
      "holds) or a file cannot be read";
  c.run = run_find;
  return c;
}

}  // namespace puntamov::catalogue
