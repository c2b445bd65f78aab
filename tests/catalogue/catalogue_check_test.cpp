// The catalogue check: each kind of fault in a small hand-made catalogue, named by its
// line and column; the bundled catalogues pass; junk gets a bounded report.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "catalogue/check.h"
#include "catalogue/from_csv.h"

namespace puntamov::catalogue {
namespace {

// A good record line (38 characters) and helpers to spoil one character of it.
const std::string kGood = "Sirio       001 CMa 0645089-1642 58 -1";

// Columns count from 1, as in the reports, so the index is column - 1. As many characters go out
// as come in, which keeps the line at 38 as long as the text ends by column 38: with(28, "+9000
// 01") fills columns 28 to 35. A text running past the end would lengthen the line and bring in a
// second fault.
std::string with(std::size_t column, const std::string& text) {
  std::string line = kGood;
  line.replace(column - 1, text.size(), text);
  return line;
}

// What one run of the check gives back: the printed lines, and the counts of records and faults,
// so that a test can hold the two against one another.
struct Checked {
  std::string report;
  CheckResult result;
};

// The name c.txt is the one the expected reports begin with. The limit of 100 lies well above the
// faults of the hand-made cases, seven at most, so their reports come out uncut.
Checked check(const std::string& bytes, long long max_shown = 100) {
  std::istringstream in(bytes);
  std::ostringstream out;
  const CheckResult r = check_catalogue(in, "c.txt", out, max_shown);
  return {out.str(), r};
}

TEST(CatalogueCheck, FindsEachFaultAtItsLineAndColumn) {
  const std::string ok = kGood + "\r\n";
  const struct {
    std::string bytes;
    std::string report;
  } cases[] = {
      {ok + kGood.substr(0, 37) + "\r\n" + ok,
       "c.txt:2:38: line is 37 characters long, not 38: it shifts every later record\n"
       "c.txt:3:2: last record is cut short: 39 of 40 bytes\n"},
      {ok + kGood + "x\r\n",
       "c.txt:2:39: line is 39 characters long, not 38: it shifts every later record\n"
       "c.txt:2:41: last record is cut short: 1 of 40 bytes\n"},
      {ok + kGood + "\n" + ok,
       "c.txt:2:39: line ends in LF without CR: it shifts every later record\n"
       "c.txt:3:2: last record is cut short: 39 of 40 bytes\n"},
      {ok + with(23, "x") + "\r\n",
       "c.txt:2:23: RA minutes: 'x' where the program reads a digit\n"},
      {with(21, " 6") + "\r\n", "c.txt:1:21: RA hours: a blank where the program reads a digit\n"},
      {ok + ok + with(25, "60") + "\r\n", "c.txt:3:25: RA seconds 60: must be below 60\n"},
      {with(21, "24") + "\r\n", "c.txt:1:21: RA hours 24: must be below 24\n"},
      {with(31, "60") + "\r\n", "c.txt:1:31: DEC minutes 60: must be below 60\n"},
      {with(34, "75") + "\r\n", "c.txt:1:34: DEC seconds 75: must be below 60\n"},
      {with(28, "+91") + "\r\n", "c.txt:1:29: DEC degrees 91: beyond 90\n"},
      {with(28, "+9000 01") + "\r\n", "c.txt:1:29: DEC beyond 90 degrees\n"},
      {with(28, "*") + "\r\n", "c.txt:1:28: DEC sign: '*' is not +, - or a blank\n"},
      {ok + with(5, "\x1b") + "\r\n", "c.txt:2:5: control byte 0x1B (ESC)\n"},
      {with(3, "\r") + "\r\n", "c.txt:1:3: control byte 0x0D (CR)\n"},
      {with(22, "\x07") + "\r\n", "c.txt:1:22: control byte 0x07 (BEL)\n"},  // not also "no digit"
      {ok + kGood,
       "c.txt:2:39: last line has no line end (CR LF)\n"
       "c.txt:2:1: last record is cut short: 38 of 40 bytes\n"},
      {ok + kGood + "\r",
       "c.txt:2:40: last line ends in CR without LF\n"
       "c.txt:2:1: last record is cut short: 39 of 40 bytes\n"},
      {"", "c.txt:1:1: the catalogue is empty: it holds no star\n"},
      // Several faults on one line come in column order.
      {with(23, "x").replace(29, 1, "\x1b") + "\r\n",
       "c.txt:1:23: RA minutes: 'x' where the program reads a digit\n"
       "c.txt:1:30: control byte 0x1B (ESC)\n"},
      // A line of the wrong length first: the faults after it are often its shift.
      {with(23, "x") + with(1, "Z").substr(0, 2) + "\r\n",
       "c.txt:1:39: line is 40 characters long, not 38: it shifts every later record\n"
       "c.txt:1:23: RA minutes: 'x' where the program reads a digit\n"
       "c.txt:1:41: last record is cut short: 2 of 40 bytes\n"},
      {"Siri" + kGood.substr(5) + "\r\n" + ok,
       "c.txt:1:38: line is 37 characters long, not 38: it shifts every later record\n"
       "c.txt:1:21: RA hours 64: must be below 24\n"
       "c.txt:1:25: RA seconds 89: must be below 60\n"
       "c.txt:1:27: RA tenths: '-' where the program reads a digit\n"
       "c.txt:1:28: DEC sign: '1' is not +, - or a blank\n"
       "c.txt:1:32: DEC minutes: a blank where the program reads a digit\n"
       "c.txt:1:35: DEC seconds: a blank where the program reads a digit\n"
       "c.txt:2:2: last record is cut short: 39 of 40 bytes\n"},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the control bytes, so a failing case with ESC or CR in it can be read
    // in the test log.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const Checked got = check(c.bytes);
    EXPECT_EQ(got.report, c.report);
    EXPECT_GT(got.result.faults, 0);
  }
}

TEST(CatalogueCheck, ShortLineShiftsRecordsEachLineStillChecked) {
  // Line 2 lacks a character, so the program reads record 3 from the second character of
  // line 3 on; line 3 is still reported where the operator finds it, by its own line and
  // column.
  const Checked got =
      check(kGood + "\r\n" + kGood.substr(0, 37) + "\r\n" + with(23, "6x") + "\r\n");
  EXPECT_EQ(got.report,
            "c.txt:2:38: line is 37 characters long, not 38: it shifts every later record\n"
            "c.txt:3:24: RA minutes: 'x' where the program reads a digit\n"
            "c.txt:3:2: last record is cut short: 39 of 40 bytes\n");
  // The record cut short counts too: 119 bytes are two whole records and 39 bytes of a third.
  EXPECT_EQ(got.result.records, 3);
}

TEST(CatalogueCheck, TheBundledCataloguesPass) {
  // Opened as binary because the check looks at the CR and LF bytes themselves.
  std::ifstream sample(PUNTAMOV_SOURCE_DIR "/examples/drive-c/celest/Stelle.txt", std::ios::binary);
  ASSERT_TRUE(sample);
  std::ostringstream report;
  const CheckResult r = check_catalogue(sample, "Stelle.txt", report);
  EXPECT_EQ(report.str(), "");
  EXPECT_EQ(r.faults, 0);
  // A floor, not the exact count: the sample may gain or lose a few stars, but a file cut down to
  // a handful would not pass for the real one.
  EXPECT_GT(r.records, 280);

  std::ifstream csv(PUNTAMOV_SOURCE_DIR "/data/bright-stars.csv", std::ios::binary);
  ASSERT_TRUE(csv);
  for (const std::optional<double> epoch :
       {std::optional<double>(), std::optional<double>(2150.0)}) {
    // The stream is read once for each epoch. The first reading leaves it at its end, and seekg
    // does nothing while the fail bit is set, so clear has to come before it.
    csv.clear();
    csv.seekg(0);
    const Catalogue c = catalogue_from_csv(csv, epoch);
    // The message is evaluated only when the assertion fails, that is when an error is present, so
    // the empty optional is not dereferenced.
    ASSERT_FALSE(c.error) << c.error->message;
    const Checked got = check(c.records);
    EXPECT_EQ(got.report, "");
    // Since a cut record is counted as well, this equality holds only for a whole number of
    // 40-byte records.
    EXPECT_EQ(got.result.records * 40, static_cast<long long>(c.records.size()));
  }
}

TEST(CatalogueCheck, BinaryJunkGetsABoundedReportWithTheFullCount) {
  // A fixed seed gives the same bytes in every run, as the standard lays down the sequence of
  // mt19937.
  std::mt19937 random(12);
  std::string junk(200000, '\0');
  for (char& c : junk) c = static_cast<char>(random());
  const Checked got = check(junk, 20);
  std::istringstream lines(got.report);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) ++count;
  // Counting lines also shows that no raw line end from the junk reaches the report, since one
  // would push the count above 21.
  EXPECT_EQ(count, 21);  // 20 faults and the count
  // The result counts the faults beyond the limit too; the last line of the report must name that
  // same figure.
  EXPECT_GT(got.result.faults, 20);
  EXPECT_NE(got.report.find("c.txt: " + std::to_string(got.result.faults) +
                            " faults, the first 20 shown\n"),
            std::string::npos);
  // 200000 bytes / 40 = 5000 records: the check reads on to the end after it has stopped printing.
  EXPECT_EQ(got.result.records, 5000);
}

}  // namespace
}  // namespace puntamov::catalogue
