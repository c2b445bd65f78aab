// Whole runs with a typed target: the screens the operator sees, the stored position,
// the refused lines, the break and the error endings, and the exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/e2e/golden.h"
#include "tests/e2e/harness.h"

namespace puntamov::e2e {
namespace {

// The text is 69 characters with its closing blank, so a cursor waiting at the prompt stands in
// column 70. The rows the tests wait on count from 1.
const std::string kChoice = "Vuoi Impostare una Coordinata a Mano o Scegliere una Stella? (1/2):? ";
const std::string kArPrompt = "2 Posizione Finale  AR  - Coordinate -> Ore , Minuti , Secondi : ? ";
const std::string kDecPrompt =
    "2 Posizione Finale  DEC - Coordinate -> Ore , Minuti , Secondi : ? ";
// In seconds this is 5*3600 + 30*60 = 19800 for AR and 45*3600 + 10*60 + 20 = 162620 for DEC, the
// starting figures of the worked example below.
const std::string kHandMade = " 5 30 0 45 10 20\r\n";

// "TEXT in module PUNTAMOV at address XXXX:YYYY" with upper-case hex digits.
bool is_report(std::string_view line, std::string_view text) {
  const std::string head = std::string(text) + " in module PUNTAMOV at address ";
  // On a line shorter than the head, substr gives what there is and the comparison fails, so
  // remove_prefix below never takes more than the line holds.
  if (line.substr(0, head.size()) != head) return false;
  line.remove_prefix(head.size());
  // Nine characters are four digits, the colon and four digits. The size is tested first, which
  // keeps the fixed indexes in range. Trailing blanks make the line too long, so a screen row goes
  // through rtrim before it comes here.
  if (line.size() != 9 || line[4] != ':') return false;
  // Index 4 is left out because it is the colon.
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) {
    const char c = line[static_cast<std::size_t>(i)];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

RunOptions with_position(const std::string& last_position) {
  RunOptions o;
  o.files = {{"celest/UltPos", last_position}};
  return o;
}

std::string rtrim(std::string s) {
  // For an empty or all-blank string find_last_not_of returns npos, and npos + 1 wraps to 0, so
  // the whole string is erased. Only blanks are cut, not tabs or line ends.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The target is 6*3600 + 45*60 + 30 = 24330 and 20*3600 = 72000 seconds. AR moves 24330 - 19800 =
// 4530 forward, which is 1 h 15 m 30 s. DEC moves 72000 - 162620 = -90620, shown as "Indietro"
// with the sign dropped, which is 25, 10 and 20. Both step counts come to about 2.263 steps per
// second.
TEST(ManualEntry, WorkedExampleWholeScreen) {
  PtyRun run(with_position(kHandMade));
  ASSERT_TRUE(run.wait_for_text(4, kChoice));
  run.send("1\r");
  ASSERT_TRUE(run.wait_for_text(8, kArPrompt));
  run.send("6,45,30\r");
  ASSERT_TRUE(run.wait_for_text(9, kDecPrompt));
  run.send("20,0,0\r");
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(
      ScreenIs(run,
               {
                   "Ultima Posizione Memorizzata AR :  5       30            0",
                   "Ultima Posizione Memorizzata DEC:  45      10            20",
                   "",
                   kChoice + "1",
                   "1 Posizione Attuale AR -  Coordinate -> Ore , Minuti , Secondi :  5 , 30 , 0",
                   "1 Posizione Attuale DEC - Coordinate -> Ore , Minuti , Secondi :  45 , 10 , 20",
                   "",
                   kArPrompt + "6,45,30",
                   kDecPrompt + "20,0,0",
                   "",
                   "P.Iniziale Exp. in Secondi AR:  19800",
                   "P.Iniziale Exp. in Secondi DEC: 162620",
                   "P.Finale   Exp. in Secondi AR : 24330",
                   "P.Finale   Exp. in Secondi DEC: 72000",
                   "",
                   "Sposta in Avanti   Telescopio in AR  di :  4530  Secondi",
                   "Sposta in Indietro Telescopio in DEC di :  90620  Secondi",
                   "Pari a: Ore:  1  Minuti:  15  Secondi:  30",
                   "Pari a: Ore:  25  Minuti:  10  Secondi:  20",
                   "",
                   "Cioè :  10251  Passi in AR",
                   "Cioè :  205078  Passi in DEC",
                   "Fine",
                   "",
                   "",
               },
               Pos{24, 1}));
  // The file takes the six numbers as they were typed, not the seconds worked out from them.
  EXPECT_EQ(run.read_file("celest/UltPos"),
            " 6             45            30            20            0             0 \r\n");
  EXPECT_TRUE(run.cursor_visible());
}

// The next run starts from the position the previous one stored.
TEST(ManualEntry, StoredTargetIsTheNextCurrentPosition) {
  // Declared outside the block so that the text outlives the first run, which ends with the block
  // before the second one starts.
  std::optional<std::string> stored;
  {
    PtyRun run(with_position(kHandMade));
    ASSERT_TRUE(run.wait_for_text(4, kChoice));
    run.send("1\r5,30,15.5\r-10,20,0\r");  // typed ahead of the prompts
    ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
    stored = run.read_file("celest/UltPos");
  }
  // The lines below dereference the optional, so an empty one has to stop the test here.
  ASSERT_TRUE(stored);
  // Five numbers in columns 14 wide make 70, the last one is a sign place, a digit and a blank,
  // and CR LF adds two: 70 + 3 + 2 = 75.
  EXPECT_EQ(stored->size(), 75u);
  PtyRun next(with_position(*stored));
  ASSERT_TRUE(next.wait_for_text(4, kChoice));
  EXPECT_EQ(rtrim(next.row(1)), "Ultima Posizione Memorizzata AR :  5       30            15.5");
  EXPECT_EQ(rtrim(next.row(2)), "Ultima Posizione Memorizzata DEC: -10      20            0");
  next.send("3\r");
  EXPECT_EQ(next.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(next.read_file("celest/UltPos"), stored);  // an answer of 3 stores nothing
}

TEST(ManualEntry, RefusedLinesAndConversionErrors) {
  PtyRun run(with_position(kHandMade));
  ASSERT_TRUE(run.wait_for_text(4, kChoice));
  // A refused answer costs an empty row and "Redo from start", so the prompt moves from row 4 to
  // row 7. A conversion error adds a row for its name, hence four rows further each time: 11, then
  // 15.
  run.send("x\r");
  ASSERT_TRUE(run.wait_for_text(7, kChoice));
  run.send("1.0%\r");
  ASSERT_TRUE(run.wait_for_text(11, kChoice));
  EXPECT_TRUE(ScreenIs(run,
                       {
                           "Ultima Posizione Memorizzata AR :  5       30            0",
                           "Ultima Posizione Memorizzata DEC:  45      10            20",
                           "",
                           kChoice + "x",
                           "",
                           "Redo from start",
                           kChoice + "1.0%",
                           "",
                           "Type mismatch",
                           "Redo from start",
                           kChoice,
                           "",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "",
                           "",
                       },
                       Pos{11, 70}));
  run.send("1E39\r");
  ASSERT_TRUE(run.wait_for_text(15, kChoice));
  EXPECT_EQ(rtrim(run.row(13)), "Overflow");
  EXPECT_EQ(rtrim(run.row(14)), "Redo from start");
  // Zero is a well-formed number, so it is not asked for again. Being neither 1 nor 2, it ends the
  // run in good order.
  run.send("0\r");
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
}

TEST(Break, CtrlCAfterTypingOne) {
  PtyRun run(with_position(kHandMade));
  ASSERT_TRUE(run.wait_for_text(4, kChoice));
  run.send("1");
  // Waiting for the echo makes sure the 1 is on the screen before the break, so that "*Break*"
  // must follow it on row 4.
  ASSERT_TRUE(run.wait_for_text(4, kChoice + "1"));
  run.send("\x03");
  ASSERT_TRUE(run.wait_for_text(5, "Hit any key to return to system"));
  EXPECT_EQ(rtrim(run.row(4)), kChoice + "1*Break*");
  // A key once the pause before the wait is over ends the run.
  EXPECT_EQ(run.press_until_exit("x"), ExitStatus::exited(130));
  EXPECT_EQ(run.cursor(), (Pos{6, 1}));
  EXPECT_TRUE(ModesAre(run.initial_modes(), run.modes()));
  EXPECT_EQ(run.read_file("celest/UltPos"), kHandMade);
}

// Without the last-position file the run stops right after the screen is cleared.
TEST(Errors, MissingLastPositionFileAndTheKeyPrompt) {
  RunOptions o;
  // The directory must exist for this error: without celest the run ends with 76, not 53.
  o.directories = {"celest"};
  o.stderr_to_file = true;  // the line that names the file goes there (file_hint_test)
  PtyRun run(o);
  ASSERT_TRUE(run.wait_for_text(4, "Hit any key to return to system"));
  EXPECT_TRUE(is_report(rtrim(run.row(2)), "File not found")) << run.row(2);
  EXPECT_EQ(rtrim(run.row(1)), "");
  EXPECT_EQ(rtrim(run.row(3)), "");

  // A key typed during the short pause is dropped; only a key after it ends the run.
  run.send("a");
  // The wait outlasts the pause. Had the "a" been kept, it would have ended the run by now, so a
  // program still running shows that it was dropped.
  std::this_thread::sleep_for(Millis{900});
  EXPECT_EQ(run.wait_exit(Millis{0}).kind, ExitStatus::Kind::Running);
  EXPECT_EQ(run.press_until_exit("b"), ExitStatus::exited(53));
  EXPECT_EQ(run.cursor(), (Pos{5, 1}));

  // The address names the failing statement and is the same from run to run.
  PtyRun again(o);
  ASSERT_TRUE(again.wait_for_text(4, "Hit any key to return to system"));
  EXPECT_EQ(again.row(2), run.row(2));
}

TEST(Errors, ReportGoesToRedirectedStandardOutput) {
  RunOptions o;
  o.directories = {"celest"};
  o.stdout_to_file = true;
  PtyRun run(o);
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(53));  // no key prompt
  const std::string out = run.stdout_text();
  // The sizes are unsigned: with fewer than four bytes, size() - 4 would wrap round and the checks
  // below would look at the wrong text or throw.
  ASSERT_GE(out.size(), 4u) << out;
  EXPECT_EQ(out.substr(0, 2), "\r\n");
  EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
  // The two line ends around the report, two bytes each, are cut off because is_report takes the
  // bare line only.
  EXPECT_TRUE(is_report(out.substr(2, out.size() - 4), "File not found")) << out;
  EXPECT_EQ(run.row(4).find("Hit any key"), std::string::npos);
}

TEST(RedirectedInput, KeysAreTheBytesOfStandardInput) {
  RunOptions o = with_position(kHandMade);
  o.stdin_bytes = "1\r6,45,30\r20,0,0\r";
  PtyRun run(o);
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(run.wait_for_text(23, "Fine"));
  EXPECT_EQ(run.read_file("celest/UltPos"),
            " 6             45            30            20            0             0 \r\n");
}

TEST(RedirectedInput, EndBeforeTheLineEndsIsError62) {
  RunOptions o = with_position(kHandMade);
  // The input stops inside the AR answer, after two of three numbers and with no carriage return,
  // so the line is never complete and the stored position stays as it was.
  o.stdin_bytes = "1\r6,45";
  PtyRun run(o);
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(62));  // no key prompt with stdin redirected
  EXPECT_TRUE(run.wait_for_text("Input past end of file in module PUNTAMOV at address "));
  EXPECT_EQ(run.read_file("celest/UltPos"), kHandMade);
}

}  // namespace
}  // namespace puntamov::e2e
