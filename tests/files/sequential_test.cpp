// Sequential text files: number items read from a file, print items written to one,
// and the checks of the channel table.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/print.h"
#include "files/channels.h"
#include "tests/files/files_fixture.h"

namespace puntamov {
namespace {

using testing_files::DriveCTest;

constexpr const char* kFile = "c:\\celest\\data";

class SequentialTest : public DriveCTest {
 protected:
  // Reads `n` items from the file holding `bytes`; returns the error (0 for none).
  int read_items(const std::string& bytes, int n, std::vector<float>& got) {
    put("celest/data", bytes);
    // Values are added one by one, so after an error got still holds those read before it, which
    // the cases compare.
    got.clear();
    open_file(kFile, 1, kNoRecordLength, Mode::Input);
    const int error = error_of([&] {
      set_input_channel(1);
      for (int i = 0; i < n; ++i) got.push_back(read_number_item());
      end_input_statement();
    });
    // An error leaves the lambda before its own call, so the statement is ended here as well;
    // otherwise channel 1 could remain the source of input. After a good run this second call has
    // nothing left to end.
    end_input_statement();
    close_all();
    return error;
  }
};

// One row gives the bytes of a file and what six item reads must make of them.
struct ReadCase {
  std::string bytes;
  std::vector<float> values;  // the values read before the error, if any
  int error;
};

TEST_F(SequentialTest, NumberItemsFollowTheScanningRules) {
  const std::vector<float> six = {5, 30, 15.5f, -10, 20, 0};
  // Each comma ends an item, and an item with nothing in it is 0: the six commas of "5,,6,,,,"
  // give six values, while one comma fewer gives five and then error 62. Blanks and line ends
  // after the last number are not a further item. A last number that simply stops at the end of
  // the data still counts. Error 6 means a value too large for single precision. The string with
  // the NUL is built with its length, 13, because a plain literal would be cut at that byte.
  const ReadCase cases[] = {
      {"5,30,15.5,-10,20,0", six, 0},                                 // no line end
      {"5 30 15.5\r\n-10 20 0\r\n", six, 0},                          // two lines
      {"  5  ,  30,15.5 \r\n-10\r\n20\r0", six, 0},                   // blanks before a comma or CR
      {"\r\n5 30 15.5 -10 20 0\r\n", {0, 5, 30, 15.5f, -10, 20}, 0},  // a blank line first
      {"5,,6,,,,", {5, 0, 6, 0, 0, 0}, 0},
      {"5,,6,,,", {5, 0, 6, 0, 0}, 62},
      {"5\n10 1 2 3 4 5", {510, 1, 2, 3, 4, 5}, 0},    // a lone LF stays in the item
      {"5\n\r10 1 2 3 4 5", {510, 1, 2, 3, 4, 5}, 0},  // CR right after LF is dropped
      {std::string("1\0002 3 4 5 6 7", 13), {12, 3, 4, 5, 6, 7}, 0},  // NUL dropped
      {"1 2 3 4 5 6\x1a 7", {1, 2, 3, 4, 5, 6}, 0},
      {"1 2 3\x1a 4 5 6", {1, 2, 3}, 62},  // byte 26 ends the data
      {"1 2 3 4 5", {1, 2, 3, 4, 5}, 62},  // five numbers
      {"1 2 3 4 5 \r\n   ", {1, 2, 3, 4, 5}, 62},
      {"", {}, 62},  // an empty file
      {"   ", {}, 62},
      {"abc 1 2 3 4 5", {0, 1, 2, 3, 4, 5}, 0},  // no digits: 0
      {"1e39 2 3 4 5 6", {}, 6},                 // too large for single
      {"3.4e38 2 3 4 5 6", {3.4e38f, 2, 3, 4, 5, 6}, 0},
      {"1 2 3 4 5 6 this text is never read", {1, 2, 3, 4, 5, 6}, 0},
      {std::string(5000, '7') + " 1", {}, 6},  // a huge item is read, not kept
      {"\x1b[2J 1 2 3 4 5", {0, 1, 2, 3, 4, 5}, 0},
  };
  for (const ReadCase& c : cases) {
    // PrintToString shows control bytes as escapes, and the limit of 40 keeps the case of 5000
    // digits short in the output.
    SCOPED_TRACE(::testing::PrintToString(c.bytes.substr(0, 40)));
    std::vector<float> got;
    EXPECT_EQ(read_items(c.bytes, 6, got), c.error);
    EXPECT_EQ(got, c.values);
  }
}

TEST_F(SequentialTest, ItemsGoOnAcrossBlocksAndInputStatements) {
  std::string bytes(600, ' ');  // the second item lies in the second 512-byte block
  bytes[0] = '1';
  // The digits 12 take offsets 510 and 511, the last of the first block, and 3456 begin the
  // second. The item must be joined from both blocks to give 123456.
  bytes.replace(510, 6, "123456");
  put("celest/data", bytes + "7,8");
  open_file(kFile, 1, kNoRecordLength, Mode::Input);
  float a = 0, b = 0, c = 0;
  input_from_channel(1, {&a, &b});
  EXPECT_EQ(at_end_of_file(1), 0);
  // Goes on where the previous statement stopped: an input statement does not skip the rest of the
  // line, so 7 and then 8 are still there.
  input_from_channel(1, {&c});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 123456);
  EXPECT_EQ(c, 7);
  input_from_channel(1, {&c});
  EXPECT_EQ(c, 8);
  EXPECT_EQ(at_end_of_file(1), -1);
}

TEST_F(SequentialTest, AShortFileCostsOneReadOfTheSystem) {
  // A second read of the system fails, so any look beyond the last delimiter shows.
  const std::string files[] = {
      " 5            30            15.5         -10            20            0 \r\n",
      "5 30 15.5 -10 20 0\r\n",
      "5,30,15.5,-10,20,0,",
      "5\r\n30\r\n15.5\r\n-10\r\n20\r\n0 ,",
  };
  for (const std::string& bytes : files) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    put("celest/data", bytes);
    open_file(kFile, 1, kNoRecordLength, Mode::Input);
    // Set after the open, so the count starts with the first read of the items. The whole file
    // fits into one block of 512 bytes, and that single read must be enough for all six.
    sys::inject_failure(sys::Call::Read, 2, EIO);
    float v[6] = {};
    EXPECT_EQ(error_of([&] {
                input_from_channel(1, {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]});
              }),
              0);
    sys::clear_injections();
    EXPECT_EQ(v[2], 15.5f);
    EXPECT_EQ(v[5], 0);
    // The delimiter after the last number is consumed with it, be it CR LF or a blank followed by
    // a comma, so no data is left.
    EXPECT_EQ(at_end_of_file(1), -1);
    close_all();
  }
}

TEST_F(SequentialTest, PrintItemsMakeZonesOf14WithoutWrapping) {
  // The column decides the blanks: abc is filled up from 3 to 14, the second item ends at 28 and
  // moves on to 42, and the 100 letters end at 142, which is filled up to 154 by 12 blanks. The
  // long line gets no line end of its own.
  open_file(kFile, 1, kNoRecordLength, Mode::Output);
  set_output_channel(1);
  print_text("abc", ItemEnd::NextZone);
  print_text("12345678901234", ItemEnd::NextZone);  // ends on a zone: 14 more blanks
  print_text(std::string(100, 'x'), ItemEnd::NextZone);
  print_number(-1.5f, ItemEnd::NewLine);
  print_text("after", ItemEnd::NewLine);  // the screen again
  close_all();
  EXPECT_EQ(get("celest/data"), "abc" + std::string(11, ' ') + "12345678901234" +
                                    std::string(14, ' ') + std::string(100, 'x') +
                                    std::string(12, ' ') + "-1.5 \r\n");
}

// A print statement on a channel reaches to its NewLine item: the screen is the channel
// again after it, and a statement that stops short of one leaves the next statement's
// items on the file.
TEST_F(SequentialTest, AStatementOnAChannelEndsAtItsNewLine) {
  using enum ItemEnd;
  // The statements are plain function pointers, which is possible because the lambdas capture
  // nothing. Each row gives the whole content expected in the file and the text expected at the
  // start of the first screen row.
  const struct {
    const char* what;
    void (*statements)();
    std::string file, screen_row;
  } cases[] = {
      {"a whole statement, then the screen",
       [] {
         print_to_channel(1, [] {
           print_text("a", NextZone);
           print_number(2, NewLine);
         });
         print_text("after", NewLine);
       },
       "a" + std::string(13, ' ') + " 2 \r\n", "after"},
      {"no NewLine: the next statement goes on to the file",
       [] {
         // Adjacent adds neither blanks nor a line end, so the channel keeps the output and b
         // lands right behind a in the file.
         print_to_channel(1, [] { print_text("a", Adjacent); });
         print_text("b", NewLine);
         print_text("after", NewLine);
       },
       "ab\r\n", "after"},
      {"two statements on the channel, one line",
       [] {
         // The column survives between the two statements: " 1 " takes 3 columns and 11 blanks, so
         // the 2 starts in the second zone of the same line.
         print_to_channel(1, [] { print_number(1, NextZone); });
         print_to_channel(1, [] { print_number(2, NewLine); });
         print_text("after", NewLine);
       },
       " 1 " + std::string(11, ' ') + " 2 \r\n", "after"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The screen is shared by the cases, so text left by the one before would spoil the row
    // checks.
    screen().clear();
    open_file(kFile, 1, kNoRecordLength, Mode::Output);
    c.statements();
    // Closing comes before the comparison because short output stays in the channel's buffer until
    // then.
    close_all();
    EXPECT_EQ(get("celest/data"), c.file);
    EXPECT_EQ(screen().row_text(1).substr(0, c.screen_row.size()), c.screen_row);
    // An item meant for the file but printed on the screen would push "after" down or add a row; a
    // blank second row rules that out.
    EXPECT_EQ(screen().row_text(2).find_first_not_of(' '), std::string_view::npos);
  }
}

TEST_F(SequentialTest, TheColumnCountsOnlyPrintableBytesAndWrapsAt256) {
  open_file(kFile, 1, kNoRecordLength, Mode::Output);
  set_output_channel(1);
  print_text("a\x07\nb", ItemEnd::NextZone);  // 2 columns: BEL and LF do not count
  // Starts at column 14. The CR resets the count, so zz ends at column 2 and 12 blanks follow,
  // whatever the 254 letters before it had counted.
  print_text(std::string(254, 'y') + "\rzz", ItemEnd::NextZone);  // CR sets it back to 0
  // Starts at column 14 again, and 14 + 260 = 274 is kept as 274 - 256 = 18. The next zone from 18
  // is 28, hence 10 blanks; without the wrap it would be 280 and 6 blanks.
  print_text(std::string(260, 'w'), ItemEnd::NextZone);           // column 274 is 18 in 8 bits
  print_text("", ItemEnd::NewLine);
  close_all();
  EXPECT_EQ(get("celest/data"), "a\x07\nb" + std::string(12, ' ') + std::string(254, 'y') + "\rzz" +
                                    std::string(12, ' ') + std::string(260, 'w') +
                                    std::string(10, ' ') + "\r\n");
}

TEST_F(SequentialTest, OutputReplacesALongerFileOrEmptiesIt) {
  put("celest/data", std::string(2000, 'o'));
  open_file(kFile, 1, kNoRecordLength, Mode::Output);
  set_output_channel(1);
  print_number(7, ItemEnd::NewLine);
  close_all();
  EXPECT_EQ(get("celest/data"), " 7 \r\n");
  // Opening for output and closing without printing must still empty the file, not leave the line
  // stored before.
  open_file(kFile, 1, kNoRecordLength, Mode::Output);
  close_all();
  EXPECT_EQ(get("celest/data"), "");
  // The listing also shows that no temporary file stays in the directory after the two stores.
  EXPECT_EQ(listing("celest"), "data ");
}

TEST_F(SequentialTest, OutputCreatesAMissingFileAsSpelled) {
  // The directory is found as celest whatever the case, but the new file takes the spelling
  // NewFile and not the normalised NEWFILE.
  open_file("C:\\CELEST\\NewFile", 1, kNoRecordLength, Mode::Output);
  close_all();
  EXPECT_EQ(listing("celest"), "NewFile ");
}

TEST_F(SequentialTest, ALineLongerThanABlockIsStoredWhole) {
  open_file(kFile, 1, kNoRecordLength, Mode::Output);
  set_output_channel(1);
  // With CR LF the line has 1502 bytes: two full blocks of 512 and a rest of 478 that must be
  // written on closing.
  const std::string text(1500, 'q');
  print_text(text, ItemEnd::NewLine);
  close_all();
  EXPECT_EQ(get("celest/data"), text + "\r\n");
}

TEST_F(SequentialTest, BytesGoOutInBlocksOf512) {
  // The first write happens only when the 513th byte arrives, so a failing first write
  // shows while printing the 513th byte and not before. (A full disk does not show
  // there: the store then goes in place, at the close.)
  open_file(kFile, 1, kNoRecordLength, Mode::Output);
  set_output_channel(1);
  sys::inject_failure(sys::Call::Write, 1, EIO);
  EXPECT_EQ(error_of([] { print_text(std::string(512, 'a'), ItemEnd::Adjacent); }), 0);
  EXPECT_EQ(error_of([] { print_text("b", ItemEnd::Adjacent); }), 57);
  redirect_output(nullptr);
}

struct CheckCase {
  const char* what;
  int error;
  void (*act)();
};

TEST_F(SequentialTest, ChannelChecksRaiseTheirErrorsInOrder) {
  put("celest/data", "1 2 3");
  // The order of checks is the name, the channel number, whether the channel is open, the record
  // length, then the host. Many rows carry a second fault that a later check would report, so the
  // number shows which check came first: c:\nowhere\x with length 0 gives 5 and not 76. Channel
  // numbers 0 and 256 lie just outside the range.
  const CheckCase cases[] = {
      {"empty path before a bad channel", 52, [] { open_file("", 0, 0, Mode::Input); }},
      {"bad name before a bad channel", 64, [] { open_file("c:\\a*", 0, 0, Mode::Input); }},
      {"channel 0", 52, [] { open_file(kFile, 0, kNoRecordLength, Mode::Input); }},
      {"channel 256", 52, [] { open_file(kFile, 256, kNoRecordLength, Mode::Input); }},
      {"bad channel before the record length", 52, [] { open_file(kFile, 0, 0, Mode::Input); }},
      {"open channel before the record length", 55,
       [] {
         // This open succeeds and makes channel 2 busy for the one below; the close_all in the
         // loop frees it again.
         open_file(kFile, 2, kNoRecordLength, Mode::Input);
         open_file(kFile, 2, 0, Mode::Random);
       }},
      {"record length before the host", 5, [] { open_file("c:\\nowhere\\x", 1, 0, Mode::Random); }},
      {"second dot before the host", 64,
       [] { open_file("c:\\nowhere\\a.b.c", 1, kNoRecordLength, Mode::Output); }},
      {"record length 0", 5, [] { open_file(kFile, 1, 0, Mode::Input); }},
      {"record length -2", 5, [] { open_file(kFile, 1, -2, Mode::Random); }},
      {"channel check before the host", 52,
       [] { open_file("c:\\nowhere\\x", 0, kNoRecordLength, Mode::Input); }},
      {"missing directory, Input", 76,
       [] { open_file("c:\\nowhere\\x", 1, kNoRecordLength, Mode::Input); }},
      {"missing directory, Output", 76,
       [] { open_file("c:\\nowhere\\x", 1, kNoRecordLength, Mode::Output); }},
      {"missing directory, Random", 76, [] { open_file("c:\\nowhere\\x", 1, 40, Mode::Random); }},
      {"missing file, Input", 53,
       [] { open_file("c:\\celest\\none", 1, kNoRecordLength, Mode::Input); }},
      {"a directory as the file", 75,
       [] { open_file("c:\\celest", 1, kNoRecordLength, Mode::Input); }},
      {"the root as the file", 75, [] { open_file("c:\\", 1, kNoRecordLength, Mode::Output); }},
      {"a device", 68, [] { open_file("c:\\celest\\tty", 1, kNoRecordLength, Mode::Input); }},
      {"a link out of drive C", 75,
       [] { open_file("c:\\celest\\null", 1, kNoRecordLength, Mode::Input); }},
      {"output to a channel not open", 52, [] { set_output_channel(3); }},
      {"input from a channel not open", 52, [] { set_input_channel(3); }},
      {"end of file of a channel not open", 52, [] { at_end_of_file(3); }},
  };
  // A plain open of a FIFO for reading waits until a writer appears, so the device must be
  // recognised without such a wait or the test would hang.
  ASSERT_EQ(::mkfifo(host("celest/tty").c_str(), 0600), 0);
  // The target is a device too, but a link that leaves drive C is refused with 75, not with the 68
  // of a device.
  std::filesystem::create_symlink("/dev/null", host("celest/null"));
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(c.act), c.error);
    // A refused open must not leave channel 1 taken; if it did, this open would give 55.
    EXPECT_EQ(error_of([] { open_file(kFile, 1, kNoRecordLength, Mode::Input); }), 0)
        << "the table must be unchanged";
    close_all();
  }
  // The refused Input open of the missing file must not have created it.
  EXPECT_FALSE(exists("celest/none"));
}

TEST_F(SequentialTest, ModesAndOpenChannelsAreChecked) {
  put("celest/data", "1 2 3");
  for (Mode m : {Mode::Input, Mode::Output, Mode::Random}) {
    SCOPED_TRACE(static_cast<int>(m));
    open_file(kFile, 1, kNoRecordLength, Mode::Input);
    // The file named here does not exist, so Input would give 53 if the host were asked before the
    // channel was found busy.
    EXPECT_EQ(error_of([&] { open_file("c:\\celest\\other", 1, kNoRecordLength, m); }), 55);
    close_all();
  }
  open_file(kFile, 1, kNoRecordLength, Mode::Input);
  open_file(kFile, 2, kNoRecordLength, Mode::Input);  // one file on two Input channels
  // Files are compared by what they name, not by spelling: this path differs in case and slashes
  // but is the file already open on channels 1 and 2, so Output is refused.
  EXPECT_EQ(error_of([] { open_file("C:/CELEST/DATA", 3, kNoRecordLength, Mode::Output); }), 55);
  EXPECT_EQ(error_of([] { set_output_channel(1); }), 54);
  close_all();
  open_file(kFile, 1, kNoRecordLength, Mode::Output);
  // The same wrong mode has two errors: reading items from an Output channel gives 62, as at the
  // end of the data, while asking for its end of file gives 54.
  EXPECT_EQ(error_of([] { set_input_channel(1); }), 62);
  EXPECT_EQ(error_of([] { at_end_of_file(1); }), 54);
  close_all();
  close_all();  // nothing open: nothing to do
  EXPECT_EQ(get("celest/data"), "");
}

}  // namespace
}  // namespace puntamov
