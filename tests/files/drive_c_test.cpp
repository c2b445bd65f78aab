// Drive C: the path rules of the program's file names and their lookup on the host.
#include "files/drive_c.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "files/host_file.h"
#include "tests/files/files_fixture.h"

namespace puntamov {
namespace {

using testing_files::DriveCTest;

// One row of the table: a path that is accepted has error 0 and its normalised form, a path that
// is refused has the error number and an empty form.
struct PathCase {
  std::string path;
  std::string normalised;  // empty when an error is expected
  int error;
};

TEST(DosPathTest, NormalisesOrRejects) {
  // Sixty characters a name puts the last two rows on either side of the length limit: 3 for
  // "C:\", 60, 1, 60, 1 and then 2 for "ab" make 127, which passes, while "abcd" makes 129, which
  // gives error 64.
  const std::string long_name(60, 'A');
  const PathCase cases[] = {
      {"c:\\celest/UltPos", "C:\\CELEST\\ULTPOS", 0},
      {"c:\\celest\\Stelle.txt", "C:\\CELEST\\STELLE.TXT", 0},
      {"C:/CELEST/ULTPOS", "C:\\CELEST\\ULTPOS", 0},
      {"celest/UltPos", "C:\\CELEST\\ULTPOS", 0},  // no drive: drive C
      {"c:celest\\x", "C:\\CELEST\\X", 0},         // relative: from the root
      {"c:\\a\\.\\b\\..\\celest\\x", "C:\\A\\CELEST\\X", 0},
      {"c:\\..\\..\\celest\\x", "C:\\CELEST\\X", 0},  // never above the root
      {"c:\\celest\\.x", "C:\\CELEST\\.X", 0},
      {"c:\\", "C:\\", 0},
      {"", "", 52},
      {"d:\\celest\\x", "", 68},
      {"A:x", "", 68},
      {"kybd:", "", 68},
      {"Lpt1:foo", "", 68},
      {"PIPE:", "", 68},
      {"c:\\com3:", "", 64},  // not a device: a colon after the drive
      {"1:x", "", 64},
      {"c:\\cel*st\\x", "", 64},
      {"c:\\a?", "", 64},
      {"c:\\a b\\x\"", "", 64},
      {"c:\\a+b", "", 64},
      {"c:\\a,b", "", 64},
      {"c:\\a;b", "", 64},
      {"c:\\a<b", "", 64},
      {"c:\\a=b", "", 64},
      {"c:\\a>b", "", 64},
      {"c:\\a[b]", "", 64},
      {"c:\\a|b", "", 64},
      {"c:\\a\tb", "", 64},
      {"c:\\a\x7f", "", 64},
      {"c:\\\x82t\xe9", "", 64},
      {"c:\\celest\\a.b.c", "", 64},  // a second dot
      {"c:\\x...\\y", "", 64},
      {"c:\\" + long_name + "\\" + long_name + "\\ab",
       "C:\\" + long_name + "\\" + long_name + "\\AB", 0},
      {"c:\\" + long_name + "\\" + long_name + "\\abcd", "", 64},  // 129 characters
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE("path '" + c.path + "'");
    std::string got;
    // The assignment happens only if normalise_path returns, so after an error got is still empty
    // and the second check below holds for refused paths too.
    const int error = error_of([&] { got = normalise_path(c.path).normalised; });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(got, c.normalised);
  }
}

using LocateTest = DriveCTest;

// The path found is relative to the root and spelt as on the host, not as the program wrote it;
// shown() puts the host's root in front.
TEST_F(LocateTest, MatchesEveryComponentWithoutRegardToCase) {
  std::filesystem::create_directory(host("Deep"));
  put("Deep/stelle.TXT", "x");
  const HostPath p = locate(normalise_path("c:\\DEEP\\Stelle.txt"), HostOp::OpenInput);
  EXPECT_TRUE(p.exists);
  EXPECT_EQ(p.path, "Deep/stelle.TXT");
  EXPECT_EQ(p.shown(), host("Deep/stelle.TXT"));
}

// Needs a host file system that tells case apart, as the three files differ in nothing else.
// "Ultpos" matches none of them exactly, and the expected choice is ULTPOS, the first of the three
// in byte order.
TEST_F(LocateTest, PrefersTheExactSpellingOverOtherCases) {
  put("celest/ultpos", "a");
  put("celest/UltPos", "b");
  put("celest/ULTPOS", "c");
  EXPECT_EQ(locate(normalise_path("c:\\celest/UltPos"), HostOp::OpenInput).path, "celest/UltPos");
  EXPECT_EQ(locate(normalise_path("c:\\celest/Ultpos"), HostOp::OpenInput).path, "celest/ULTPOS");
}

// The directory exists, so it takes the host's spelling "celest"; only the missing last name stays
// as the program wrote it, which is the name a new file would get.
TEST_F(LocateTest, AMissingFileKeepsTheProgramsSpelling) {
  const HostPath p = locate(normalise_path("c:\\CELEST\\Stelle.txt"), HostOp::OpenInput);
  EXPECT_FALSE(p.exists);
  EXPECT_EQ(p.path, "celest/Stelle.txt");
}

// A missing last name is no error, but each component before it must be an existing directory, or
// the lookup ends with error 76.
TEST_F(LocateTest, AMissingOrFileDirectoryIsPathNotFound) {
  put("celest/plain", "x");
  EXPECT_EQ(error_of([] { locate(normalise_path("c:\\nowhere\\UltPos"), HostOp::OpenInput); }), 76);
  EXPECT_EQ(
      error_of([] { locate(normalise_path("c:\\celest\\plain\\UltPos"), HostOp::OpenInput); }), 76);
  EXPECT_EQ(
      error_of([] { locate(normalise_path("c:\\celest\\nowhere\\UltPos"), HostOp::OpenInput); }),
      76);
}

TEST_F(LocateTest, DotDotStaysInsideDriveC) {
  // A file beside the root on the host must not be reachable.
  const std::string outside = root_ + "-outside";
  std::ofstream(outside) << "x";
  // The bare name of the file beside the root: if ".." did climb out of the root, this name would
  // find it and exists would be true.
  const std::string name = outside.substr(outside.rfind('/') + 1);
  const HostPath p = locate(normalise_path("c:\\..\\" + name), HostOp::OpenInput);
  EXPECT_FALSE(p.exists);
  EXPECT_EQ(p.path, name);
  std::filesystem::remove(outside);
}

// -C: the directory entered becomes drive C even when a root was taken before, and a
// directory that cannot be entered leaves both the working directory and drive C alone.
TEST_F(LocateTest, EnteringADirectoryMakesItDriveC) {
  // The working directory belongs to the whole process, so it is kept here and put back before the
  // checks, as is the fixture's root.
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::create_directories(host("telescope/celest"));
  put("telescope/celest/UltPos", "x");
  // A file of the same name under the former root: a lookup that still went there would succeed as
  // well, and only the shown path tells the two apart.
  put("celest/UltPos", "decoy");
  ASSERT_EQ(enter_drive_c(host("telescope")), "");
  const std::string entered = drive_c_root();
  const HostPath p = locate(normalise_path("c:\\celest/UltPos"), HostOp::OpenInput);
  // Taken as text while the entered directory is still drive C, before the root changes back.
  const std::string shown = p.shown();
  // The result is the system's error text; an empty string means the directory was entered.
  EXPECT_EQ(enter_drive_c(host("nowhere")), "No such file or directory");
  EXPECT_EQ(enter_drive_c(host("celest/UltPos")), "Not a directory");
  const std::filesystem::path after_refusals = std::filesystem::current_path();
  const std::string root_after_refusals = drive_c_root();
  std::filesystem::current_path(start);
  set_drive_c_root(root_);

  // The root is expected in canonical form, with symbolic links on the way to the temporary
  // directory resolved.
  EXPECT_EQ(entered, std::filesystem::canonical(host("telescope")).string());
  EXPECT_TRUE(p.exists);
  EXPECT_EQ(shown, entered + "/celest/UltPos");
  EXPECT_EQ(after_refusals, std::filesystem::path(entered));
  EXPECT_EQ(root_after_refusals, entered);
}

// With a limit of 16, sixteen digits and CR LF come back whole with cut false, while seventeen
// digits lose the last one and set cut. The line end does not count towards the limit.
TEST(FirstLineTest, TheFirstLineWithoutItsEndAndNoMoreThanItsLongest) {
  const struct {
    std::string bytes;
    std::string text;
    bool cut;
  } cases[] = {
      {"45.07,7.69,240\r\nmore\n", "45.07,7.69,240", false},
      {"45.07,7.69,240\nmore", "45.07,7.69,240", false},
      {"45.07,7.69,240", "45.07,7.69,240", false},
      {"", "", false},
      {"\n45,7\n", "", false},
      {"1234567890123456\r\n", "1234567890123456", false},  // the longest, with its CR LF
      {"12345678901234567\n", "1234567890123456", true},
      {std::string(1 << 16, 'x'), std::string(16, 'x'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 20));
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // More than a pipe holds is never written: no more than the line can take is read.
    const std::string bytes = c.bytes.substr(0, 4096);
    // One thread writes and then reads, so the bytes must fit in the pipe or the write would
    // block. The write end is closed before the read, so that a line without an end meets the end
    // of file instead of waiting.
    ASSERT_EQ(::write(p[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(p[1]);
    const std::optional<FirstLine> line = read_first_line(p[0], 16);
    ::close(p[0]);
    // An empty input or an empty first line still gives a value, with empty text; no value at all
    // is kept for a read that fails.
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, c.text);
    EXPECT_EQ(line->cut, c.cut);
  }
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // The write end of a pipe is open but not readable, so read fails at once with no need for a
  // missing file.
  EXPECT_FALSE(read_first_line(p[1], 16)) << "a descriptor that cannot be read";
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace
}  // namespace puntamov
