// puntamov-catalogue as a user runs it: exit statuses, messages on stderr with the CSV
// line, whole-or-nothing output, the record as the program shows it, a huge file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/catalogue/tool_run.h"

namespace puntamov::catalogue::tool_test {
namespace {

// Fixture for the tests below. Its run hides the one of ToolTest and takes two stream paths in
// place of a time zone; run_shell is for the cases that need a pipe, extra descriptors or strace
// around the tool.
class CatalogueCli : public ToolTest {
 protected:
  CatalogueCli() : ToolTest("catalogue", false) {}

  // Runs the tool in the folder with the test's own TZ; standard input from `in_path`,
  // standard output to `out_path` (or read back).
  ToolRun run(std::vector<std::string> args, const std::string& in_path = "/dev/null",
              const std::string& out_path = "") const {
    // The call is qualified because the run of this class hides the base's. Where TZ is not set,
    // getenv gives nullptr and that is handed on as it is.
    return ToolTest::run(std::move(args), std::getenv("TZ"), Streams{in_path, out_path});
  }

  // The tool at the end of a shell pipeline, named $0 in it.
  ToolRun run_shell(const std::string& pipeline) const {
    // With sh -c the word after the command text becomes $0, so the tool's path is not pasted into
    // shell text and needs only the double quotes around $0. The status is that of the last
    // command in the pipeline: the tool's in a pipeline that ends with it, but cat's where the
    // output goes through cat.
    return spawn({"/bin/sh", "-c", pipeline, PUNTAMOV_CATALOGUE_TOOL}, std::getenv("TZ"));
  }
};

const std::string kHeader = "name,ra,dec,mag\r\n";

TEST_F(CatalogueCli, ABadCsvIsReportedWithItsLineAndWritesNothing) {
  const struct {
    std::string csv;
    std::string message;  // after "stars.csv:"
  } cases[] = {
      {"name,ra,dec\r\nA,1,2\r\n",
       "1: no column 'mag' in the header (name, ra, dec and mag are needed)"},
      {"name,ra,dec,mag,ra\r\nA,1,2,3,4\r\n", "1: column 'ra' appears twice"},
      {"name;ra;dec,mag\r\nA;1;2,3\r\n",
       "1: no column 'name' in the header (it mixes commas and semicolons: separate its fields "
       "by one of them)"},
      {"name;ra;dec;mag\r\nA;24,0;2;1\r\n",
       "2: ra '24,0' is not hours from 0 to below 24 (6.7524 or 6:45:08.9)"},
      {"name;ra;dec;mag\r\nA;1;2\r\n", "2: 3 fields, but the header has 4"},
      {kHeader + "A,1,2,3\r\nB,1,2\r\n", "3: 3 fields, but the header has 4"},
      {kHeader + "A,1,2,x\r\n", "2: mag 'x' is not a magnitude from -99 to 999"},
      {kHeader + "A,6.75.1,2,1\r\n",
       "2: ra '6.75.1' is not hours from 0 to below 24 (6.7524 or 6:45:08.9)"},
      {kHeader + "A,24,2,1\r\n",
       "2: ra '24' is not hours from 0 to below 24 (6.7524 or 6:45:08.9)"},
      {kHeader + "A,1:60:00,2,1\r\n",
       "2: ra '1:60:00' is not hours from 0 to below 24 (6.7524 or 6:45:08.9)"},
      {kHeader + "A,1,91,1\r\n",
       "2: dec '91' is not degrees from -90 to +90 (-16.716 or -16:42:58)"},
      {kHeader + "A,1,-90:00:01,1\r\n",
       "2: dec '-90:00:01' is not degrees from -90 to +90 (-16.716 or -16:42:58)"},
      {kHeader + "A,1,2,1\r\n,1,2,1\r\n", "3: the name is empty"},
      {kHeader + "\"A\xff\",1,2,1\r\n",
       "2: name 'A\xef\xbf\xbd' is not UTF-8 text, or holds a control character"},
      {kHeader + "A,1,2,1\r\n\"B,1,2,1\r\n", "3: a quoted field is never closed"},
      {kHeader + "A\"x,1,2,1\r\n",
       "2: a quote out of place (a field with a comma or a quote is quoted whole, and a quote "
       "inside it is doubled)"},
      {"name,ra,dec,mag,note\nA,1,2,1,\"two\nlines\"\nB,1,2,1\n",
       "4: 4 fields, but the header has 5"},
      {kHeader + "\"Two\nlines\",1,2,1\n",
       "2: name 'Two\xEF\xBF\xBDlines' is not UTF-8 text, or holds a control character"},
      {"name,ra,dec,mag,pmra\r\nA,1,2,1,fast\r\n",
       "2: pmra 'fast' is not a proper motion in milliarcseconds per year"},
      {"name,ra,dec,mag,number\r\nA,1,2,1,1000\r\n",
       "2: number '1000' is not a whole number from 0 to 999"},
      {"name,ra,dec,mag,constellation\r\nA,1,2,1,Orion\r\n",
       "2: constellation 'Orion' is not 3 characters at most"},
      {"name,ra,dec,mag\rA,1,2,3\r\rB,1,2\r", "4: 3 fields, but the header has 4"},
      {"name,ra,dec,mag\r\nA,1,2,3\rB,1,2,3\nC,1,2,x\r\n",
       "4: mag 'x' is not a magnitude from -99 to 999"},
      {"", "1: the file is empty: it needs a header row"},
      {kHeader, "2: no star rows after the header"},
  };
  // One whole 40-byte record that no case could produce, so any write to the file would show.
  const std::string old_catalogue = "Vecchio     001 Ori 0530155-1020 002.5\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csv);
    // Both files are written afresh for each case, so no case depends on what the one before it
    // left.
    put("stars.csv", c.csv);
    put("Stelle.txt", old_catalogue);
    const ToolRun to_file = run({"from-csv", "stars.csv", "-o", "Stelle.txt"});
    // Status 1 is for input that cannot be used; bad usage of the command line has status 2.
    EXPECT_EQ(to_file.status, 1);
    // The message, with a bad byte shown as the replacement character it is.
    EXPECT_EQ(to_file.err, "stars.csv:" + c.message + "\n");
    EXPECT_EQ(slurp(dir_ / "Stelle.txt"), old_catalogue) << "the old catalogue stays";
    // The whole folder is compared, which would also show a half-written new file. The expected
    // names stand in byte order, capitals before small letters.
    EXPECT_EQ(file_names(), (std::vector<std::string>{"Stelle.txt", "stars.csv"}))
        << "no leftovers";
    const ToolRun to_stdout = run({"from-csv", "stars.csv", "--epoch", "2030"});
    EXPECT_EQ(to_stdout.status, 1);
    EXPECT_EQ(to_stdout.out, "");
  }
}

TEST_F(CatalogueCli, BomLineEndsQuotesAndOtherColumnsAreRead) {
  const std::string record = "Alfa, Beta  007 Ori 0530155-1020 002.5\r\n";
  const std::string csvs[] = {
      "name,ra,dec,mag,number,constellation\r\n\"Alfa, Beta\",5:30:15.5,-10:20:00,2.5,7,Ori\r\n",
      "\xEF\xBB\xBFname,ra,dec,mag,number,constellation\r\n\"Alfa, "
      "Beta\",5:30:15.5,-10:20:00,2.5,7,Ori",
      "Constellation,HIP,Number,Mag,DEC,RA,Name\n\nOri,1,7,2.5,-10.333333333,5.50430555556,\"Alfa, "
      "Beta\"\n\n",
      "name,ra,dec,mag,number,constellation\n\"Alfa, "
      "\"\"Beta\"\"\",5:30:15.5,-10:20:00,+2.5,7,Ori\n",
      // As a spreadsheet set to Italian exports it: semicolons, decimal commas.
      "name;ra;dec;mag;number;constellation\r\nAlfa, Beta;5:30:15,5;-10:20:00;2,5;7;Ori\r\n",
      "\xEF\xBB\xBF\r\nNome;Name;RA;Dec;Mag;Number;Constellation\r\n"
      "x;\"Alfa, Beta\";5,50430555556;-10,333333333;2,5;007;Ori\r\n",
  };
  for (std::size_t i = 0; i < std::size(csvs); ++i) {
    SCOPED_TRACE(csvs[i]);
    put("stars.csv", csvs[i]);
    const ToolRun r = run({"from-csv", "stars.csv", "-o", "Stelle.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "1 record at epoch J2000 written to Stelle.txt\n");
    // The fourth file has doubled quotes around Beta. Undoubled, the name is exactly 12 characters
    // long, so it fills its field and the number follows without a blank.
    const std::string expected = i == 3 ? "Alfa, \"Beta\"007 Ori 0530155-1020 002.5\r\n" : record;
    EXPECT_EQ(slurp(dir_ / "Stelle.txt"), expected);
  }
}

// The sign of the declination is given to each of its parts: -0017 57 comes out as 0 -17 -57,
// where the degrees alone, being zero, would lose it.
TEST_F(CatalogueCli, ShowsARecordAsTheProgramTakesIt) {
  put("Stelle.txt",
      "Prova       001 Ori 0530155-1020 002.5\r\n"
      "Vicina      002 Vir 1200000-0017 57 .5\r\n"
      "Guasta      003 Ori 0530155.5%20 002.5\r\n"
      "Sirio       004 CMa 0645089-1642 58 -1");
  ToolRun r = run({"show", "Stelle.txt", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Prova       001 Ori 0530155 -1020 00 2.5\nAR 5 30 15.5\nDEC -10 -20 0\n");
  r = run({"show", "Stelle.txt", "2"});
  EXPECT_EQ(r.out, "Vicina      002 Vir 1200000 -0017 57  .5\nAR 12 0 0\nDEC 0 -17 -57\n");
  r = run({"show", "Stelle.txt", "3"});
  EXPECT_EQ(r.status, 1);
  // The record is printed before its coordinates are worked out, so the line with the faulty field
  // is seen although the run then stops with the error.
  EXPECT_EQ(r.out, "Guasta      003 Ori 0530155 .5%20 00 2.5\n");
  EXPECT_EQ(
      r.err,
      "Stelle.txt: record 3: the program stops here with run-time error 13 \"Type mismatch\"\n");
  r = run({"show", "Stelle.txt", "4"});  // cut short: the last two bytes read as zeros
  // The file is 3 x 40 + 38 = 158 bytes long and record 4 ends at byte 160. Both coordinates lie
  // in the part that is there and are still shown; the status says that the record was not whole.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Sirio       004 CMa 0645089 -1642 58  -1\nAR 6 45 8.9\nDEC -16 -42 -58\n");
  EXPECT_EQ(r.err,
            "Stelle.txt: record 4 reaches past the end of the file: the program reads zero bytes "
            "there\n");
  // Wholly past the end: nothing of the file to show, only the error; the record just
  // after the cut one, and one far beyond.
  for (const char* n : {"5", "9"}) {
    SCOPED_TRACE(n);
    // Record 5 would begin at byte 161, three bytes past the end. That is a different case from
    // record 4, which begins inside the file and is filled up with zeros.
    r = run({"show", "Stelle.txt", n});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Stelle.txt: record ") + n +
                         " lies past the end of the file: it holds fewer records\n");
  }
}

// Findings are the result of the command and go to standard output; a file that cannot be opened
// goes to standard error. Both end in status 1, so a script has to look at the stream to tell them
// apart.
TEST_F(CatalogueCli, CheckReportsOnStdoutAndExitsOneOnAFinding) {
  put("good.txt", "Sirio       001 CMa 0645089-1642 58 -1\r\n");
  put("bad.txt", "Sirio       001 CMa 06450x9-1642 58 -1\r\n");
  ToolRun r = run({"check", "good.txt"});
  EXPECT_EQ(r.status, 0);
  // The two streams are joined so that one comparison shows both to be empty.
  EXPECT_EQ(r.out + r.err, "");
  r = run({"check", "bad.txt"});
  EXPECT_EQ(r.status, 1);
  // RA begins at column 21, with its seconds in 25 and 26: the report points at the x itself, in
  // 26, not at the start of the field.
  EXPECT_EQ(r.out, "bad.txt:1:26: RA seconds: 'x' where the program reads a digit\n");
  r = run({"check", "missing.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "puntamov-catalogue: cannot open 'missing.txt': No such file or directory\n");
  // The folder the tool runs in. Linux lets a directory be opened for reading, so the tool cannot
  // leave this refusal to a failing open.
  r = run({"check", "."});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "puntamov-catalogue: cannot open '.': Is a directory\n");
}

TEST_F(CatalogueCli, AGigabyteOfZerosIsCheckedInBoundedMemory) {
  { std::ofstream(dir_ / "huge.txt"); }
  // resize_file needs a file that exists, and the stream that made it is closed by its own block
  // before this.
  fs::resize_file(dir_ / "huge.txt", 1LL << 30);  // sparse: no disk is used
  const ToolRun r = run({"check", "huge.txt"});
  EXPECT_EQ(r.status, 1);
  // 1073741824 bytes are 26843545 records of 40 and 24 bytes over, so the last one starts at
  // column 1073741801. Record 16777217 starts at 16777216 x 40 + 1 = 671088641. The control bytes
  // are summed up after the first, which keeps the report to six lines.
  EXPECT_EQ(
      r.out,
      "huge.txt:1:39: line is 1073741824 characters long, not 38: it shifts every later record\n"
      "huge.txt:1:1: control byte 0x00 (NUL)\n"
      "huge.txt:1:2: and 1073741823 more control bytes on this line\n"
      "huge.txt:1:671088641: record 16777217 starts here: the browser counts records only to "
      "16777216, so no later record can be reached\n"
      "huge.txt:1:1073741825: last line has no line end (CR LF)\n"
      "huge.txt:1:1073741801: last record is cut short: 24 of 40 bytes\n");
#if !defined(__SANITIZE_ADDRESS__)
  // 32 MB for a line of 1 GB: the check would fail this if it held the line in memory. Left out
  // under the address sanitizer, whose own bookkeeping adds to the memory in use.
  EXPECT_LT(r.max_rss_kb, 32 * 1024);
#endif
}

// Arguments are judged before files: x.txt and x.csv are not there, yet the message is about the
// usage. A fault met before a known command points to the general help, one met after it to the
// help of that command.
TEST_F(CatalogueCli, UsageErrorsAreOneLineAndExitTwo) {
  const std::string see = " (see 'puntamov-catalogue --help')\n";
  const auto see_command = [](const std::string& command) {
    return " (see 'puntamov-catalogue " + command + " --help')\n";
  };
  // 2147483647 is the largest signed 32-bit number and 2147483648 the first one refused. A minus
  // followed by digits counts as an operand: in show -2 x.txt the file is -2 and N is x.txt, hence
  // the complaint about x.txt.
  const struct {
    std::vector<std::string> args;
    std::string err;  // after "puntamov-catalogue: "
  } cases[] = {
      {{}, "no command given: check, find, finder, from-csv, show, tonight or where" + see},
      {{"-q"}, "no command given: check, find, finder, from-csv, show, tonight or where" + see},
      {{"frobnicate"}, "unknown command 'frobnicate'" + see},
      {{"bogus", "--epoch", "now"}, "unknown command 'bogus'" + see},
      {{"\x1b]2;owned\a"}, "unknown command '\\033]2;owned\\a'" + see},
      {{"--epoch", "now"}, "option '--epoch' goes after its command, 'from-csv'" + see},
      {{"-o", "x", "from-csv", "x.csv"}, "option '-o' goes after its command, 'from-csv'" + see},
      {{"--colour"}, "unknown option '--colour'" + see},
      {{"-x"}, "unknown option '-x'" + see},
      {{"--help=yes"}, "option '--help' takes no value" + see},
      {{"check"}, "check: missing FILE" + see_command("check")},
      {{"check", "a.txt", "b.txt"}, "check: unexpected argument 'b.txt'" + see_command("check")},
      {{"show", "x.txt"}, "show: missing N" + see_command("show")},
      {{"show", "x.txt", "0"},
       "show: N is a record number from 1 to 2147483647, not '0'" + see_command("show")},
      {{"show", "x.txt", "two"},
       "show: N is a record number from 1 to 2147483647, not 'two'" + see_command("show")},
      {{"show", "x.txt", "2147483648"},
       "show: N is a record number from 1 to 2147483647, not '2147483648'" + see_command("show")},
      // A negative number is no option, and no record number either.
      {{"show", "x.txt", "-1"},
       "show: N is a record number from 1 to 2147483647, not '-1'" + see_command("show")},
      {{"show", "-q", "x.txt", "-25"},
       "show: N is a record number from 1 to 2147483647, not '-25'" + see_command("show")},
      {{"show", "-2", "x.txt"},
       "show: N is a record number from 1 to 2147483647, not 'x.txt'" + see_command("show")},
      {{"show", "x.txt", "-x"}, "show: unknown option '-x'" + see_command("show")},
      {{"from-csv", "x.csv", "--epoch", "soon"},
       "from-csv: option '--epoch' takes a Julian year from 1000 to 3000 (such as 2027.0) or "
       "now, not 'soon'" +
           see_command("from-csv")},
      {{"from-csv", "x.csv", "--epoch", ""},
       "from-csv: option '--epoch' needs a value (E), not an empty text" + see_command("from-csv")},
      {{"from-csv", "x.csv", "--epoch="},
       "from-csv: option '--epoch' needs a value (E), not an empty text" + see_command("from-csv")},
      {{"from-csv", "x.csv", "-o", ""},
       "from-csv: option '-o' needs a value (FILE), not an empty text" + see_command("from-csv")},
      {{"from-csv", "x.csv", "--output"},
       "from-csv: option '--output' needs a value (FILE)" + see_command("from-csv")},
      {{"from-csv", "x.csv", "--colour"},
       "from-csv: unknown option '--colour'" + see_command("from-csv")},
      {{"from-csv", "x.csv", "--quiet=no"},
       "from-csv: option '--quiet' takes no value" + see_command("from-csv")},
      {{"show", "-V", "x.txt", "1"}, "show: unknown option '-V'" + see_command("show")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "puntamov-catalogue: " + c.err);
    EXPECT_EQ(r.out, "");
  }
}

// The lists in the help and in this test have to grow together with the commands of the tool.
TEST_F(CatalogueCli, HelpAndVersionReadLikeTheProgramsOwn) {
  const ToolRun help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // rfind with position 0 looks at the start alone, so this asks whether the text begins with the
  // words.
  EXPECT_EQ(help.out.rfind("Usage: puntamov-catalogue check ", 0), 0u) << help.out;
  for (const std::string& line :
       {std::string("puntamov-catalogue from-csv [-q] [--epoch=E] [-o "
                    "FILE] CSV\n"),
        std::string("puntamov-catalogue show [-q] FILE N\n"), std::string("  -V, --version")}) {
    EXPECT_NE(help.out.find(line), std::string::npos) << line;
  }
  std::istringstream lines(help.out);
  int exit_statuses = 0;
  for (std::string line; std::getline(lines, line);) {
    // Shorter than 80 characters, so that a terminal of 80 columns does not wrap a line.
    EXPECT_LT(line.size(), 80u) << line;
    // None of the option parser's own words.
    for (const char* word : {"REQUIRED", "TEXT", "INT", "[Option", "Subcommands"})
      EXPECT_EQ(line.find(word), std::string::npos) << line;
    if (line.find("Exit status 0") != std::string::npos) ++exit_statuses;
  }
  // One for each command in the list that the usage errors give: check, find, finder, from-csv,
  // show, tonight and where. A new command needs this number raised.
  EXPECT_EQ(exit_statuses, 7) << "each command with its exit statuses";

  for (const std::string command : {"check", "find", "from-csv", "show", "where"}) {
    SCOPED_TRACE(command);
    const ToolRun r = run({command, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: puntamov-catalogue " + command + " [-q] ", 0), 0u) << r.out;
    std::string text = r.out;
    // The help is wrapped, so a phrase may be broken at any blank. With line ends turned into
    // blanks the searches below do not depend on the wrapping.
    std::replace(text.begin(), text.end(), '\n', ' ');
    EXPECT_NE(text.find("  Exit status 0 "), std::string::npos) << r.out;
    EXPECT_NE(text.find("; 2 on bad usage. "), std::string::npos) << r.out;
    // Help wins over missing operands, as with the program's --help.
    EXPECT_EQ(run({command, "-h"}).out, r.out);
  }
  for (const char* flag : {"-V", "--version"}) {
    const ToolRun version = run({flag});
    EXPECT_EQ(version.status, 0);
    // PUNTAMOV_VERSION has to be a string literal, as it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(version.out, "puntamov-catalogue " PUNTAMOV_VERSION "\n");
  }
}

// Writes to /dev/full fail with ENOSPC. Output is usually buffered, so such a failure may come to
// light only when the buffer is flushed at the end: a tool that did not look there would return 0
// with its text lost.
TEST_F(CatalogueCli, AWriteThatFailsOnStandardOutputIsStatusOne) {
  put("good.txt", "Sirio       001 CMa 0645089-1642 58 -1\r\n");
  put("bad.txt", "Sirio       001 CMa 06450x9-1642 58 -1\r\n");
  put("stars.csv", kHeader + "Sirio,6.75,-16.7,-1.4\r\n");
  // One run for each kind of output: help, version, a record, a finding, a catalogue. A finding
  // has status 1 in any case, so for check the message is what tells.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"show", "--help"},
                                             {"--version"},
                                             {"show", "good.txt", "1"},
                                             {"check", "bad.txt"},
                                             {"from-csv", "stars.csv"},
                                             {"from-csv", "stars.csv", "-o", "-"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ToolRun r = run(args, "/dev/null", "/dev/full");
    EXPECT_EQ(r.status, 1);
    // The comparison is exact, so from-csv must not add its line about records written when they
    // were not.
    EXPECT_EQ(r.err,
              "puntamov-catalogue: cannot write to standard output: No space left on "
              "device\n");
  }
}

// Two stars, the second with a name too long for its 12 characters.
const std::string kTwoStars =
    kHeader + "Sirio,6.75,-16.7,-1.4\r\nAlfa Centauri A,14.66,-60.8,0\r\n";

// The line says how many records, at which epoch and where to. 2027.5 and J2031 are printed with
// two decimals, as 2027.50 and 2031.00, while a run without the option says J2000. Quiet, before
// or after the command, drops the note as well as the summary.
TEST_F(CatalogueCli, ASummaryLineOnSuccessThatQuietDrops) {
  put("stars.csv", kTwoStars);
  const std::string note = "stars.csv:3: note: name 'Alfa Centauri A' shortened to 'Alfa Centa.'\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"from-csv", "stars.csv", "-o", "Stelle.txt"},
       note + "2 records at epoch J2000 written to Stelle.txt\n"},
      {{"from-csv", "--epoch", "2027.5", "stars.csv", "--output=Stelle.txt"},
       note + "2 records at epoch 2027.50 written to Stelle.txt\n"},
      {{"from-csv", "stars.csv", "--epoch=J2031"},
       note + "2 records at epoch 2031.00 written to standard output\n"},
      {{"-q", "from-csv", "stars.csv", "-o", "Stelle.txt"}, ""},
      {{"from-csv", "stars.csv", "--quiet", "-o", "Stelle.txt"}, ""},
      {{"--quiet", "from-csv", "--epoch", "2027", "stars.csv"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    // The cases without -o write to standard output, and the file shows which kind this was. That
    // works because the file is removed at the end of each turn.
    const bool to_file = fs::exists(dir_ / "Stelle.txt");
    // Two records of 40 bytes, wherever they went.
    EXPECT_EQ((to_file ? slurp(dir_ / "Stelle.txt") : r.out).size(), 80u);
    fs::remove(dir_ / "Stelle.txt");
  }
  // The present epoch, with two decimals.
  const ToolRun now = run({"from-csv", "stars.csv", "--epoch", "now", "-o", "Stelle.txt"});
  EXPECT_EQ(now.status, 0);
  // The pattern leaves the year open, from 2000 to 2999, so the test does not age. The note goes
  // in unescaped: its only special character is the dot, which matches a dot too.
  EXPECT_TRUE(testing::internal::RE::FullMatch(
      now.err, note + "2 records at epoch 2[0-9][0-9][0-9]\\.[0-9][0-9] written to Stelle.txt\n"))
      << now.err;
}

// File names and arguments come from outside and may hold bytes that a terminal would act on. In
// messages they are put in quotes with such bytes written as escapes.
TEST_F(CatalogueCli, NamesAreQuotedWithControlBytesEscaped) {
  // An escape sequence, a bell and a line end, in a name that Linux allows: only the slash and the
  // zero byte are barred.
  const std::string hostile = "a\x1b]2;owned\a\nb.txt";
  // ESC comes out as the octal \033, the bell as \a and the line end as \n, so the message stays
  // on one line.
  const std::string shown = "'a\\033]2;owned\\a\\nb.txt'";
  put(hostile, "Sirio       001 CMa 06450x9-1642 58 -1\r\n");
  // The literal is split after \x9b because a hexadecimal escape runs on over further hex digits
  // and would take in the 1. In octal 0x9B is 233, which is how the messages show it.
  put("stars\x9b"
      "1m.csv",
      kHeader + "A,1,2,x\r\n");
  const struct {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"check", "missing\x1b[2J.txt"},
       "",
       "puntamov-catalogue: cannot open 'missing\\033[2J.txt': No such file or directory\n"},
      {{"check", hostile}, shown + ":1:26: RA seconds: 'x' where the program reads a digit\n", ""},
      {{"check", "it's here"},
       "",
       "puntamov-catalogue: cannot open 'it\\'s here': No such file or directory\n"},
      {{"show", hostile, "2"},
       "",
       shown + ": record 2 lies past the end of the file: it holds fewer records\n"},
      {{"from-csv",
        "stars\x9b"
        "1m.csv"},
       "",
       "'stars\\233"
       "1m.csv':2: mag 'x' is not a magnitude from -99 to 999\n"},
      {{"from-csv",
        "stars\x9b"
        "1m.csv",
        "-o", "\x1b"},
       "",
       "'stars\\233"
       "1m.csv':2: mag 'x' is not a magnitude from -99 to 999\n"},
      {{"from-csv", "--epoch", "\x1b[1m", "x.csv"},
       "",
       "puntamov-catalogue: from-csv: option '--epoch' takes a Julian year from 1000 to 3000 "
       "(such as 2027.0) or now, not '\\033[1m' (see 'puntamov-catalogue from-csv --help')\n"},
      {{"show", "x", "1\n2"},
       "",
       "puntamov-catalogue: show: N is a record number from 1 to 2147483647, not '1\\n2' (see "
       "'puntamov-catalogue show --help')\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun r = run(c.args);
    // The table mixes status 1, for files, with status 2, for usage, so only success is ruled out
    // here.
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// A new file put in the place of the old one would come with a mode of its own, and would replace
// a link instead of the file it leads to. The test holds both against that.
TEST_F(CatalogueCli, TheOutputFileKeepsItsModeAndItsLink) {
  put("stars.csv", kTwoStars);
  // The same catalogue on standard output serves as the pattern for both files.
  const ToolRun expected = run({"-q", "from-csv", "stars.csv"});
  ASSERT_EQ(expected.out.size(), 80u);
  fs::create_directory(dir_ / "sub");
  const fs::path real = put("sub/real.txt", "old");
  // 0604 is not what a usual umask such as 022 or 077 gives a new file, so finding it afterwards
  // means that it was carried over.
  fs::permissions(real, fs::perms(0604));
  // A relative target is resolved from the folder of the link, not from the folder the tool runs
  // in; here the two are the same.
  fs::create_symlink("sub/real.txt", dir_ / "link.txt");
  const fs::path plain = put("plain.txt", "old");
  fs::permissions(plain, fs::perms(0640));
  for (const char* name : {"plain.txt", "link.txt"}) {
    SCOPED_TRACE(name);
    const ToolRun r = run({"-q", "from-csv", "stars.csv", "-o", name});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(slurp(plain), expected.out);
  EXPECT_EQ(fs::status(plain).permissions(), fs::perms(0640));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  // The link is still a link with the same text in it, so the bytes went to the file behind it.
  EXPECT_EQ(fs::read_symlink(dir_ / "link.txt"), "sub/real.txt");
  EXPECT_EQ(slurp(real), expected.out);
  EXPECT_EQ(fs::status(real).permissions(), fs::perms(0604));
  // No new file is left beside either name.
  EXPECT_EQ(file_names(), (std::vector<std::string>{"link.txt", "plain.txt", "stars.csv", "sub"}));
}

// Replacing by rename suits regular files. A device or a FIFO must get the bytes itself, and a
// directory or a link to nothing must be refused with the name untouched.
TEST_F(CatalogueCli, AnOutputThatIsNoFileIsWrittenThroughOrRefused) {
  put("stars.csv", kTwoStars);
  const ToolRun expected = run({"-q", "from-csv", "stars.csv"});
  // Links to the devices stand in the test's folder, so that a tool that replaced the name would
  // spoil the link and not the device.
  fs::create_symlink("/dev/null", dir_ / "null");
  fs::create_symlink("/dev/full", dir_ / "full");
  fs::create_symlink("nowhere/Stelle.txt", dir_ / "dangling");
  fs::create_directory(dir_ / "dir");
  fs::create_symlink("dir", dir_ / "dir-link");
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reading end open already: the tool's open never waits, its bytes wait in the pipe.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // Without a reader the tool's open for writing would block, and the test with it.
  ASSERT_GE(reader, 0);
  const struct {
    std::string name;
    int status;
    std::string err;  // after "puntamov-catalogue: cannot write 'NAME': "
  } cases[] = {
      {"null", 0, ""},
      {"fifo", 0, ""},
      {"full", 1, "No space left on device"},
      {"dangling", 1, "a link to a file that does not exist"},
      {"dir", 1, "Is a directory"},
      {"dir-link", 1, "Is a directory"},
      {"/dev/null/x", 1, "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun r = run({"-q", "from-csv", "stars.csv", "-o", c.name});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err.empty()
                         ? ""
                         : "puntamov-catalogue: cannot write '" + c.name + "': " + c.err + "\n");
  }
  // Far more room than the 80 bytes expected, so bytes in excess would be seen and fail the
  // comparison.
  std::string through_fifo(4096, '\0');
  // The tool has ended by now and its bytes wait in the pipe, so one read takes them.
  const ssize_t got = ::read(reader, through_fifo.data(), through_fifo.size());
  ::close(reader);
  // A failed read gives -1, which as an unsigned size would be enormous. Taken as 0 it leaves an
  // empty string, and the comparison below fails in a readable way.
  through_fifo.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  EXPECT_EQ(through_fifo, expected.out);
  // The name still leads to a FIFO: the tool wrote into it and did not rename a file over it.
  EXPECT_TRUE(fs::is_fifo(fifo));
  for (const char* link : {"null", "full", "dangling", "dir-link"})
    EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // The folder that the dangling link names was not made along the way.
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_TRUE(fs::is_empty(dir_ / "dir"));
  EXPECT_EQ(file_names(), (std::vector<std::string>{"dangling", "dir", "dir-link", "fifo", "full",
                                                    "null", "stars.csv"}));
}

// A pipe named through the tool's own descriptors (/dev/stdout, /dev/fd/N, the shell's
// >(...)) is a FIFO like any other: written through, not taken for a missing file.
TEST_F(CatalogueCli, APipeNamedByADescriptorIsWrittenThrough) {
  put("stars.csv", kTwoStars);
  const ToolRun expected = run({"-q", "from-csv", "stars.csv"});
  ASSERT_EQ(expected.status, 0);
  // In the second pipeline 3>&1 comes first and gives descriptor 3 the pipe; then standard output
  // goes to /dev/null. What cat receives can therefore have come only through descriptor 3.
  for (const char* pipeline : {"\"$0\" -q from-csv stars.csv -o /dev/stdout | cat",
                               "\"$0\" -q from-csv stars.csv -o /dev/fd/3 3>&1 >/dev/null | cat",
                               "\"$0\" -q from-csv stars.csv -o /proc/self/fd/1 | cat"}) {
    SCOPED_TRACE(pipeline);
    const ToolRun r = run_shell(pipeline);
    // The status here would be that of cat, so the messages and the bytes are compared instead.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected.out);
  }
  // No regular file was made in the folder on the way to the pipe.
  EXPECT_EQ(file_names(), (std::vector<std::string>{"stars.csv"}));
}

TEST_F(CatalogueCli, TheOutputIsNeverTheCsvBeingRead) {
  const fs::path csv = put("stars.csv", kTwoStars);
  // A hard link has another name and no trace of the first, so comparing paths, even resolved
  // ones, would miss it. The files themselves have to be compared.
  fs::create_hard_link(csv, dir_ / "hard.csv");
  fs::create_symlink("stars.csv", dir_ / "soft.csv");
  for (const std::string output : {"stars.csv", "./stars.csv", "hard.csv", "soft.csv"}) {
    SCOPED_TRACE(output);
    ToolRun r = run({"from-csv", "stars.csv", "-o", output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "puntamov-catalogue: cannot write '" + output + "': it is the file being read\n");
    // The same CSV on standard input, where the tool is given no name for it: it has to recognise
    // the file from the open descriptor.
    r = run({"from-csv", "-", "-o", output}, csv.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "puntamov-catalogue: cannot write '" + output + "': it is the file being read\n");
    // Checked after both runs for each name, since opening the output for writing could already
    // have emptied the CSV.
    EXPECT_EQ(slurp(csv), kTwoStars);
  }
}

// A FIFO without a writer would hold the reader up for ever, and /dev/zero has no end. Both are
// refused by their kind before reading starts, and all three commands that take a file do so with
// the same message.
TEST_F(CatalogueCli, OnlyRegularFilesAndStandardInputAreRead) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no one ever writes it
  fs::create_directory(dir_ / "dir");
  const struct {
    std::string name, reason;
  } inputs[] = {
      {"fifo", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {"dir", "Is a directory"},
  };
  for (const auto& input : inputs) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"check", input.name}, {"show", input.name, "1"}, {"from-csv", input.name}}) {
      SCOPED_TRACE(testing::PrintToString(args));
      const ToolRun r = run(args);
      // An input that cannot be opened is status 1, not a usage error.
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err,
                "puntamov-catalogue: cannot open '" + input.name + "': " + input.reason + "\n");
    }
  }
  // Standard input, from a file and from a pipe that cannot seek.
  const std::string records =
      "Prova       001 Ori 0530155-1020 002.5\r\n"
      "Sirio       004 CMa 0645089-1642 58 -1\r\n";
  const fs::path catalogue = put("Stelle.txt", records);
  // The path here is what standard input is opened from; the tool itself sees only the dash.
  ToolRun r = run({"check", "-"}, catalogue.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  // Two good records and a third line of one character: 3 bytes of the 40, reported at 3:1 because
  // the lines before it are whole and nothing has shifted.
  put("bad.txt", records + "x\r\n");
  r = run({"check", "-"}, (dir_ / "bad.txt").string());
  EXPECT_EQ(r.out,
            "(standard input):3:2: line is 1 characters long, not 38: it shifts every later "
            "record\n(standard input):3:1: last record is cut short: 3 of 40 bytes\n");
  const std::string second =
      "Sirio       004 CMa 0645089 -1642 58  -1\nAR 6 45 8.9\nDEC -16 -42 -58\n";
  r = run({"show", "-", "2"}, catalogue.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, second);
  // A pipe cannot seek, so record 2 has to be reached by reading through the first 40 bytes. The
  // show command stands last in the pipeline, which makes the status its own.
  r = run_shell("cat Stelle.txt | \"$0\" show - 2");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, second);
  // Here the end is found only by reading up to it, as a pipe has no size to ask for.
  r = run_shell("cat Stelle.txt | \"$0\" show - 3");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "(standard input): record 3 lies past the end of the file: it holds fewer records\n");
  EXPECT_EQ(r.out, "");
  put("stars.csv", kTwoStars);
  r = run({"-q", "from-csv", "-"}, (dir_ / "stars.csv").string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), 80u);
}

// The file opens well and fails at the first read. The message must say read and not open, and the
// failure must not pass for an empty file.
TEST_F(CatalogueCli, AReadErrorIsReportedAsOne) {
  // The first byte of a process's memory is never mapped: reading it fails with EIO.
  const std::string mem = "/proc/self/mem";
  const int fd = ::open(mem.c_str(), O_RDONLY);
  char byte = 0;
  // The order matters: errno is looked at straight after the failed read, and the close comes
  // later because it could change errno.
  const bool eio = fd >= 0 && ::read(fd, &byte, 1) < 0 && errno == EIO;
  if (fd >= 0) ::close(fd);
  // Where the system behaves otherwise the cases below would prove nothing, so the test is skipped
  // and not failed.
  if (!eio) GTEST_SKIP() << mem << " does not fail with EIO here";
  // In the child /proc/self is the tool's own process, so it reads its own memory and not that of
  // the test.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"check", mem}, {"show", mem, "1"}, {"from-csv", mem}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "puntamov-catalogue: cannot read '" + mem + "': Input/output error\n");
  }
}

}  // namespace

namespace {

bool strace_works() {
#if defined(__SANITIZE_ADDRESS__)
  return false;  // the sanitizers' runtime makes system calls of its own
#else
  // Tries the real thing with the options used below: the result is not 0 where strace is missing
  // and also where tracing is forbidden, as in some containers.
  return std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") == 0;
#endif
}

bool is_leftover(const std::string& name) {
  // The whole name has to match: a dot, the name of the catalogue, something of at least one
  // character, and the ending. Stelle.txt itself does not match.
  return std::regex_match(name, std::regex(R"(\.Stelle\.txt\..+\.puntamov-new)"));
}

}  // namespace

// A signal that ends the tool while it writes the catalogue (strace sends it at the
// write of the bytes) takes the new file away first, and the old catalogue stays. One
// killed outright cannot: its new file, named as a store's own, goes at the next store.
TEST_F(CatalogueCli, AWriteEndedByASignalLeavesNoNewFileBehind) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (or the sanitizers run)";
  put("stars.csv", kTwoStars);
  const std::string old_catalogue = "Sirio       001 CMa 0645089-1642 58 -1\r\n";
  // The first three can be caught, so the tool has a chance to clean up. SIGKILL cannot be caught,
  // which is why its case differs below.
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
    SCOPED_TRACE(signal);
    // Needed in each turn, because the unhindered run at the end of the turn before has replaced
    // the catalogue.
    put("Stelle.txt", old_catalogue);
    // exec puts strace in the place of the shell, so no shell stands between the signal and the
    // status. when=1 picks the first write of the run; -q keeps messages from adding writes of
    // their own.
    const ToolRun r =
        run_shell("exec strace -f -qq -o /dev/null -e trace=write -e inject=write:signal=" +
                  std::to_string(signal) + ":when=1 \"$0\" -q from-csv stars.csv -o Stelle.txt");
    // A death by signal is given as 128 and its number: 143 for SIGTERM, 129 for SIGHUP, 130 for
    // SIGINT and 137 for SIGKILL.
    EXPECT_EQ(r.status, 128 + signal) << r.err;
    // The bytes go to a new file first, so the old one is whole at whatever moment the signal
    // falls.
    EXPECT_EQ(slurp(dir_ / "Stelle.txt"), old_catalogue);
    std::vector<std::string> names = file_names();
    const long left = std::count_if(names.begin(), names.end(), is_leftover);
    EXPECT_EQ(left, signal == SIGKILL ? 1 : 0) << testing::PrintToString(names);
    // The next store finds nobody writing the leftover, and removes it.
    const ToolRun next = run({"-q", "from-csv", "stars.csv", "-o", "Stelle.txt"});
    EXPECT_EQ(next.status, 0) << next.err;
    // The next run must also do its own work: two records, 80 bytes.
    EXPECT_EQ(slurp(dir_ / "Stelle.txt").size(), 80u);
    // After SIGKILL this shows that the leftover was removed; after the other signals there was
    // none.
    EXPECT_EQ(file_names(), (std::vector<std::string>{"Stelle.txt", "stars.csv"}));
  }
}

// Code page 437 bytes would only garble a terminal: as gzip does, the tool asks for a
// file or a redirection instead, and writes nothing.
TEST_F(CatalogueCli, ACatalogueIsNeverWrittenToATerminal) {
  put("stars.csv", kTwoStars);
  // O_NOCTTY keeps the new terminal from becoming the controlling one of the test. O_NONBLOCK lets
  // the reads below return at once when nothing has come.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(master, 0);
  // The terminal end can be opened only after grantpt and unlockpt, so both come before its name
  // is used.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // ptsname returns a pointer to storage that a later call may overwrite, hence the copy into a
  // string.
  const std::string terminal = ::ptsname(master);
  // Ends in the middle of the hint, because the name of the command follows it and differs from
  // case to case.
  const std::string refusal =
      ": a catalogue is code page 437 bytes, not text for a terminal: give -o FILE or redirect "
      "standard output (see 'puntamov-catalogue ";
  const struct {
    std::vector<std::string> args;
    std::string command;
  } cases[] = {
      {{"from-csv", "stars.csv"}, "from-csv"},
      {{"from-csv", "stars.csv", "-o", "-"}, "from-csv"},
      {{"tonight", "--site", "45,7", "-o", "-"}, "tonight"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The terminal is opened as standard output of the tool, which is what the tool has to notice.
    const ToolRun r = run(c.args, "/dev/null", terminal);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "puntamov-catalogue: " + c.command + refusal + c.command + " --help')\n");
  }
  char byte = 0;
  // -1 means that nothing was waiting. The check has to come before the next run, which does write
  // to the terminal.
  EXPECT_EQ(::read(master, &byte, 1), -1) << "the terminal got bytes";
  // Named as a file, the terminal is the user's choice, as with cp.
  const ToolRun named = run({"-q", "from-csv", "stars.csv", "-o", terminal});
  EXPECT_EQ(named.status, 0) << named.err;
  // One byte is proof enough that the catalogue went through. The rest is not compared, as a
  // terminal may change line ends on the way.
  EXPECT_EQ(::read(master, &byte, 1), 1);
  ::close(master);
  // The terminal's path was written through and no file was made for it in the folder.
  EXPECT_EQ(file_names(), (std::vector<std::string>{"stars.csv"}));
}

// The store's faults as the tool meets them (strace fails the write of the bytes to the
// new file): a full disk goes in place, also for a file that was missing; a disk error
// is the program's message, the old catalogue stays, and a file the store made for the
// catalogue is taken away again.
TEST_F(CatalogueCli, AFailedWriteKeepsTheOldCatalogueOrLeavesNone) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (or the sanitizers run)";
  put("stars.csv", kTwoStars);
  const std::string old_catalogue = "Sirio       001 CMa 0645089-1642 58 -1\r\n";
  const ToolRun expected = run({"-q", "from-csv", "stars.csv"});
  // The first column is the error strace gives to the write. ENOSPC and EDQUOT, a full disk and a
  // used-up quota, must end in success without a message.
  const struct {
    const char* inject;
    bool old_file;
    int status;
    std::string err;
  } cases[] = {
      {"ENOSPC", true, 0, ""},
      {"ENOSPC", false, 0, ""},
      {"EDQUOT", true, 0, ""},
      {"EIO", true, 1, "puntamov-catalogue: cannot write 'Stelle.txt': Device I/O error\n"},
      {"EIO", false, 1, "puntamov-catalogue: cannot write 'Stelle.txt': Device I/O error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.inject) + (c.old_file ? " over a catalogue" : " for a new one"));
    // Removing a file that is not there is no error for fs::remove, so the first turn needs no
    // special case.
    fs::remove(dir_ / "Stelle.txt");
    if (c.old_file) put("Stelle.txt", old_catalogue);
    // when=1 fails the first write alone and lets later ones through. That is what allows the
    // second attempt, in place, to succeed after ENOSPC.
    const ToolRun r = run_shell(std::string("exec strace -f -qq -o /dev/null -e trace=write -e "
                                            "inject=write:error=") +
                                c.inject + ":when=1 \"$0\" -q from-csv stars.csv -o Stelle.txt");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.status == 0) {
      // Written in place, the catalogue must still be the full one, with no remains of the old
      // record.
      EXPECT_EQ(slurp(dir_ / "Stelle.txt"), expected.out);
    } else if (c.old_file) {
      EXPECT_EQ(slurp(dir_ / "Stelle.txt"), old_catalogue);
    }
    std::vector<std::string> names = {"stars.csv"};
    // The catalogue is expected if it was written or was there before. After EIO with no old file
    // the CSV must stand alone, with not even an empty Stelle.txt. The name goes in front because
    // the list is in byte order.
    if (c.status == 0 || c.old_file) names.insert(names.begin(), "Stelle.txt");
    EXPECT_EQ(file_names(), names);
  }
}

}  // namespace puntamov::catalogue::tool_test
