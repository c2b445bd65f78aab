// The line after a run that ended on an error about a file of drive C: which errors
// name their file (every step of the program on its two files, and none of the keyboard),
// and the line the operator reads for them.
#include "calc/file_hint.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "calc/program.h"
#include "console/console.h"
#include "files/sys.h"
#include "tests/files/files_fixture.h"

namespace puntamov {
namespace {

using testing_files::DriveCTest;

// Number 0 with an empty file stands for work that raised nothing, which is what the last row of
// the table below expects.
struct Raised {
  int number = 0;
  std::string file;
};

// Catches RunError alone, so an exception of another type passes through and fails the test. The
// file name is copied into a string because the exception is gone once the handler returns.
Raised raised_by(const std::function<void()>& work) {
  try {
    work();
  } catch (const RunError& e) {
    return {e.number(), std::string(e.file())};
  }
  return {};
}

// SetUp runs once for a test, not for each row of its table, so the rows share the program's state
// and must tidy the drive between them.
class FileOfErrorTest : public DriveCTest {
 protected:
  void SetUp() override {
    DriveCTest::SetUp();
    program() = Program{};
    screen().clear();
  }
};

TEST_F(FileOfErrorTest, EveryFailingStepOnAFileNamesIt) {
  const std::string ult(kLastPositionPath), stelle(kCataloguePath);
  const auto load = [] { load_last_position(); };
  const auto store = [] { store_target(); };
  // Gives back work to run later, with the record number held by value. Its steps run in the
  // browser's order: open, map the field, read, convert. A bad field therefore surfaces only in
  // the last step, after the file was opened.
  const auto browse_to = [](int n) {
    return [n] {
      open_file(kCataloguePath, 2, 40, Mode::Random);
      map_record_field(2, 39, program().field_text);
      read_record(2, n);
      parse_star_record();
    };
  };
  const struct {
    const char* label;
    std::function<void()> set_up;
    std::function<void()> work;
    int number;
    std::string file;
  } cases[] = {
      {"missing", [] {}, load, 53, ult},
      {"no celest/", [this] { std::filesystem::remove_all(host("celest")); }, load, 76, ult},
      {"no celest/ at the store", [this] { std::filesystem::remove_all(host("celest")); }, store,
       76, ult},
      {"five numbers", [this] { put("celest/UltPos", "1 2 3 4 5\r\n"); }, load, 62, ult},
      {"too large", [this] { put("celest/UltPos", "1 2 3 4 5 9e99\r\n"); }, load, 6, ult},
      {"a read fails",
       [this] {
         // Six good numbers, so that error 57 can come only from the injected EIO and not from the
         // text.
         put("celest/UltPos", "1 2 3 4 5 6\r\n");
         sys::inject_failure(sys::Call::Read, 1, EIO);
       },
       load, 57, ult},
      {"a read-only drive C at the store, after the report",
       [this] {
         put("celest/UltPos", "1 2 3 4 5 6\r\n");
         sys::inject_failure(sys::Call::Open, 1, EROFS, 1000);
       },
       store, 75, ult},
      {"the disk is full at the store",
       [] { sys::inject_failure(sys::Call::Write, 1, ENOSPC, 1000); }, store, 61, ult},
      {"a field of the catalogue",
       [this] { put("celest/Stelle.txt", "Guasta      003 Ori 0530155.5%20 002.5\r\n"); },
       browse_to(1), 13, stelle},
      {"the star line of an empty record: no fault", [] {}, browse_to(1), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.set_up();
    const Raised got = raised_by(c.work);
    // Cleared before the clean-up, or an injected failure still pending could strike it or the
    // next row.
    sys::clear_injections();
    try {
      // Work that raised may leave its file open, and the next row needs file number 2 again. An
      // error here is dropped because the result is already in got.
      close_all();
    } catch (...) {
    }
    EXPECT_EQ(got.number, c.number);
    EXPECT_EQ(got.file, c.file);
    // Some rows delete the folder, and later ones write into it. Both files go as well, so that no
    // row sees what another wrote.
    std::filesystem::create_directories(host("celest"));
    std::filesystem::remove(host("celest/UltPos"));
    std::filesystem::remove(host("celest/Stelle.txt"));
  }
}

TEST(FileHint, TheLineNamesTheFileBeneathDriveCTheCauseAndTheMend) {
  const FileHintPlace home{"/home/anna", "/usr/share/puntamov/drive-c"};
  // The lines are compared whole. The folder to copy is quoted only when it needs it, as '/opt/p
  // t/...' with its blank, while control bytes in the path of drive C are written as escapes.
  // Error 13 has a different mend for each of the two files.
  const struct {
    int error;
    std::string_view file;
    FileHintPlace place;
    std::string line;
  } cases[] = {
      {53, kLastPositionPath, home,
       "puntamov: no 'celest/UltPos' in drive C '/home/anna': copy "
       "/usr/share/puntamov/drive-c there, or give -C DIR"},
      {76,
       kLastPositionPath,
       {"/mnt/a b", "/opt/p t/share/puntamov/drive-c"},
       "puntamov: no 'celest/UltPos' in drive C '/mnt/a b': copy "
       "'/opt/p t/share/puntamov/drive-c' there, or give -C DIR"},
      {75,
       kCataloguePath,
       {"/tmp/\033]2;x\a", "{file}"},
       "puntamov: no access to 'celest/Stelle.txt' in drive C '/tmp/\\033]2;x\\a': give "
       "yourself read and write access (chmod u+rw), put the file itself in place of a link "
       "that leads out of drive C, or copy drive C to a writable place"},
      {13, kCataloguePath, home,
       "puntamov: a record of 'celest/Stelle.txt' in drive C '/home/anna' has a field the "
       "program cannot read: find it with 'puntamov-catalogue check', or make the catalogue "
       "again"},
      {13, kLastPositionPath, home,
       "puntamov: a number in 'celest/UltPos' in drive C '/home/anna' is no plain number: "
       "write the telescope's position into it as six plain numbers"},
      // The browser's way out, and errors of no file: no line.
      {55, kCataloguePath, home, ""},
      {62, "", home, ""},
      {6, "", home, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(file_hint(c.error, c.file, c.place), c.line);
  }
}

}  // namespace
}  // namespace puntamov
