// Random-access record files: records read by number into the record buffer, the
// field bound to it, the end-of-file flag and the errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "files/channels.h"
#include "tests/files/files_fixture.h"

namespace puntamov {
namespace {

using testing_files::DriveCTest;

constexpr const char* kCatalogue = "c:\\celest\\Stelle.txt";

// File bytes 0..n-1, each byte telling its own offset (modulo 200, never 0).
std::string numbered_bytes(int n) {
  std::string s;
  // Offset 0 gives 1, offset 199 gives 200 and offset 200 gives 1 again. As no byte is 0, the
  // zeros that pad a short record cannot be mistaken for file data.
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(1 + i % 200));
  return s;
}

class RandomTest : public DriveCTest {
 protected:
  // Bound by map_record_field to the record buffer of a channel, so it shows each new record
  // without being bound again. It is a member because TearDown calls close_all, which empties
  // bound fields: a local of the test body would be gone by then.
  std::string_view field;
};

TEST_F(RandomTest, RecordsOfAHundredByteFile) {
  // With records of 40 bytes, record 1 is bytes 0 to 39, record 2 is 40 to 79, record 3 has just
  // the 20 bytes from 80 to 99, and record 4 begins beyond the end.
  const std::string file = numbered_bytes(100);
  put("celest/Stelle.txt", file);
  open_file(kCatalogue, 2, 40, Mode::Random);
  map_record_field(2, 40, field);
  EXPECT_EQ(field, std::string(40, '\0')) << "zeros until the first read";
  EXPECT_EQ(at_end_of_file(2), 0);
  struct Step {
    int record;
    std::string bytes;
    int eof;
  };
  // The order matters: going back to record 2 after record 4 must clear the end-of-file flag and
  // replace the zeros. Reading far beyond the end is no error, it gives zeros and the flag -1.
  const Step steps[] = {
      {1, file.substr(0, 40), 0},
      {2, file.substr(40, 40), 0},
      {3, file.substr(80, 20) + std::string(20, '\0'), -1},
      {4, std::string(40, '\0'), -1},
      {2, file.substr(40, 40), 0},
      {1000000, std::string(40, '\0'), -1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("record " + std::to_string(s.record));
    read_record(2, s.record);
    EXPECT_EQ(field, s.bytes);
    EXPECT_EQ(at_end_of_file(2), s.eof);
  }
}

TEST_F(RandomTest, EachRecordCostsOneReadOfTheSystem) {
  // A second read of the system fails: a record cut short by the end of the file, or
  // wholly beyond it, must be known as such from its one read.
  const std::string file = numbered_bytes(100);
  put("celest/Stelle.txt", file);
  open_file(kCatalogue, 2, 40, Mode::Random);
  map_record_field(2, 40, field);
  const struct {
    int record;
    std::string bytes;
    int eof;
  } steps[] = {
      {1, file.substr(0, 40), 0},
      {3, file.substr(80, 20) + std::string(20, '\0'), -1},
      {4, std::string(40, '\0'), -1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE("record " + std::to_string(s.record));
    // Set anew for each record, so that each step has exactly one read that may succeed.
    sys::inject_failure(sys::Call::Read, 2, EIO);
    EXPECT_EQ(error_of([&] { read_record(2, s.record); }), 0);
    sys::clear_injections();
    EXPECT_EQ(field, s.bytes);
    EXPECT_EQ(at_end_of_file(2), s.eof);
  }
}

TEST_F(RandomTest, ALastLineWithoutLineEndIsPaddedAndEndsTheFile) {
  // 118 bytes leave 38 for record 3. The field is 39 wide, so it shows those 38 and one zero; the
  // 40th byte of the record lies outside it.
  put("celest/Stelle.txt", numbered_bytes(40 * 2 + 38));
  open_file(kCatalogue, 2, 40, Mode::Random);
  map_record_field(2, 39, field);
  read_record(2, 3);
  EXPECT_EQ(field, numbered_bytes(118).substr(80) + std::string(1, '\0'));
  EXPECT_EQ(at_end_of_file(2), -1);
}

TEST_F(RandomTest, AMissingCatalogueIsCreatedEmpty) {
  open_file(kCatalogue, 2, 40, Mode::Random);
  map_record_field(2, 39, field);
  EXPECT_EQ(field, std::string(39, '\0'));
  // An empty file does not count as ended until a record has been read; the read below turns the
  // flag to -1.
  EXPECT_EQ(at_end_of_file(2), 0);
  EXPECT_EQ(get("celest/Stelle.txt"), "");
  read_record(2, 1);
  EXPECT_EQ(at_end_of_file(2), -1);
}

TEST_F(RandomTest, ACatalogueLinkedToNothingIsCreatedAtTheLinksTarget) {
  std::filesystem::create_directory(host("elsewhere"));
  // The relative target is resolved from celest, the directory of the link, and so names
  // elsewhere/stars under the root.
  std::filesystem::create_symlink("../elsewhere/stars", host("celest/Stelle.txt"));
  open_file(kCatalogue, 2, 40, Mode::Random);
  map_record_field(2, 39, field);
  EXPECT_EQ(field, std::string(39, '\0'));
  EXPECT_EQ(at_end_of_file(2), 0);
  // get() returns an empty string for a missing file too, so the existence is checked on its own.
  EXPECT_TRUE(exists("elsewhere/stars"));
  EXPECT_EQ(get("elsewhere/stars"), "");
  close_all();
  // Once the target exists the link reads it; without a target, Input finds no file.
  EXPECT_EQ(error_of([] { open_file(kCatalogue, 1, kNoRecordLength, Mode::Input); }), 0);
  close_all();
  std::filesystem::remove(host("elsewhere/stars"));
  EXPECT_EQ(error_of([] { open_file(kCatalogue, 1, kNoRecordLength, Mode::Input); }), 53);
}

TEST_F(RandomTest, ClosingEmptiesTheFieldAndTheChannel) {
  put("celest/Stelle.txt", numbered_bytes(80));
  open_file(kCatalogue, 2, 40, Mode::Random);
  map_record_field(2, 39, field);
  read_record(2, 1);
  close_all();
  // The field pointed into the channel's buffer; emptying it on close keeps it from referring to a
  // buffer that is no longer in use.
  EXPECT_TRUE(field.empty());
  EXPECT_EQ(error_of([] { read_record(2, 1); }), 52);
  EXPECT_EQ(error_of([] { at_end_of_file(2); }), 52);
}

TEST_F(RandomTest, ReadOnlyCatalogueOpensForReading) {
  // Read-and-write and write-only access refused, as for a read-only file; the fault
  // tests do the same on a real read-only file system.
  put("celest/Stelle.txt", numbered_bytes(40));
  // The last argument makes two opens in a row fail. A Random open tries reading and writing, then
  // writing, then reading, so the third attempt succeeds here.
  sys::inject_failure(sys::Call::Open, 1, EACCES, 2);
  open_file(kCatalogue, 2, 40, Mode::Random);
  map_record_field(2, 40, field);
  read_record(2, 1);
  EXPECT_EQ(field, numbered_bytes(40));
}

TEST_F(RandomTest, ErrorsOfTheRecordOperations) {
  put("celest/Stelle.txt", numbered_bytes(40));
  put("celest/UltPos", "1");
  open_file(kCatalogue, 2, 40, Mode::Random);
  open_file("c:\\celest\\UltPos", 1, kNoRecordLength, Mode::Input);
  open_file("c:\\celest\\other", 3, kNoRecordLength, Mode::Output);
  // Without a record length a Random channel gets records of 128 bytes, the limit that the width
  // cases for channel 4 rely on.
  open_file("c:\\celest\\third", 4, kNoRecordLength, Mode::Random);
  std::string_view& f = field;  // the fixture's: a bound text must outlive the channel
  // The record number is checked before the channel, so record 0 gives 63 even on channel 9, which
  // is not open. Record 60000000 would start at 59999999 * 40 = 2399999960, above the signed
  // 32-bit limit of 2147483647, as is the cursor 3e9. The cases share the channels opened above,
  // so a refused call must leave them open and usable.
  const struct {
    const char* what;
    int error;
    std::function<void()> act;
  } cases[] = {
      {"record 0", 63, [] { read_record(2, 0); }},
      {"record -1", 63, [] { read_record(2, -1); }},
      {"record 0 of a channel not open", 63, [] { read_record(9, 0); }},
      {"a record beyond a 32-bit offset", 63, [] { read_record(2, 60000000); }},
      {"read from a channel not open", 52, [] { read_record(9, 1); }},
      {"read from an Input channel", 54, [] { read_record(1, 1); }},
      {"read from an Output channel", 54, [] { read_record(3, 1); }},
      {"field on a channel not open", 54, [&] { map_record_field(9, 1, f); }},
      {"field on an Input channel", 54, [&] { map_record_field(1, 1, f); }},
      {"negative width", 5, [&] { map_record_field(2, -1, f); }},
      {"wider than the record", 50, [&] { map_record_field(2, 41, f); }},
      {"wider than 128 by default", 50, [&] { map_record_field(4, 129, f); }},
      {"a Random channel is not for print items", 54, [] { set_output_channel(2); }},
      {"catalogue opened twice", 55, [] { open_file(kCatalogue, 2, 40, Mode::Random); }},
      {"record cursor beyond 32 bits", 63, [] { record_number_of(3e9f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(c.act), c.error);
  }
  // 128 is the widest field allowed here, and the refused width of 129 has not harmed the channel.
  EXPECT_EQ(error_of([&] { map_record_field(4, 128, f); }), 0);
  EXPECT_EQ(f.size(), 128u);
  // The same catalogue may be open on a second Random channel.
  EXPECT_EQ(error_of([] { open_file("C:/CELEST/STELLE.TXT", 5, 40, Mode::Random); }), 0);
}

// A half goes to the even neighbour: 2.5 gives 2 where rounding up would give 3, and 3.5 gives 4.
// A cursor of -0.4 becomes record 0, which read_record refuses with 63.
TEST_F(RandomTest, RecordCursorsRoundHalvesToEven) {
  EXPECT_EQ(record_number_of(1), 1);
  EXPECT_EQ(record_number_of(2.5f), 2);
  EXPECT_EQ(record_number_of(3.5f), 4);
  EXPECT_EQ(record_number_of(-0.4f), 0);
}

TEST_F(RandomTest, AWriteOnlyFallbackCannotRead) {
  put("celest/Stelle.txt", numbered_bytes(40));
  // Just the first open fails, so the channel is opened by the second attempt, for writing alone.
  // The open succeeds and the refusal appears at the first read.
  sys::inject_failure(sys::Call::Open, 1, EACCES);
  open_file(kCatalogue, 2, 40, Mode::Random);
  EXPECT_EQ(error_of([] { read_record(2, 1); }), 75);
}

TEST_F(RandomTest, AFailedReadRaisesItsError) {
  put("celest/Stelle.txt", numbered_bytes(40));
  open_file(kCatalogue, 2, 40, Mode::Random);
  sys::inject_failure(sys::Call::Read, 1, EIO);
  EXPECT_EQ(error_of([] { read_record(2, 1); }), 57);
  // The second read reaches the system again, which shows that a failed read leaves the channel
  // open.
  sys::inject_failure(sys::Call::Read, 1, EACCES);
  EXPECT_EQ(error_of([] { read_record(2, 1); }), 75);
}

}  // namespace
}  // namespace puntamov
