// Links in drive C: whatever another user plants there, no file outside drive C is
// read, created or written, while links that stay inside keep working. Every case runs
// twice: with the kernel resolving beneath the root, and with drive C walking each
// component itself (as on a kernel without that).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "console/print.h"
#include "files/channels.h"
#include "files/drive_c.h"
#include "files/sys.h"
#include "tests/files/files_fixture.h"

namespace puntamov {
namespace {

using testing_files::DriveCTest;

const std::string kLine = " 1 2 3 4 5 6\r\n";

// The parameter chooses how paths resolve: true through openat2, false by drive C's own walk. Each
// test starts with a directory beside the root holding one known file, so a link that gets out
// shows up as a changed listing or changed bytes there.
class BeneathTest : public DriveCTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DriveCTest::SetUp();
    sys::use_openat2(GetParam());
    // This sibling's path begins with the root's own path, so comparing path prefixes alone would
    // take it for inside.
    outside_ = root_ + "-outside";
    std::filesystem::create_directory(outside_);
    std::ofstream(outside_ + "/pos", std::ios::binary) << kLine;
  }
  void TearDown() override {
    // The switch outlives the fixture, so it is put back for tests that run later in the same
    // process.
    sys::use_openat2(true);
    std::error_code ec;
    std::filesystem::remove_all(outside_, ec);
    DriveCTest::TearDown();
  }
  // The outside directory as a link from drive C's directory `celest` reaches it.
  std::string outside_relative() const {
    // A relative target resolves from the link's own directory: from celest the first ".." is the
    // root, the second its parent. With the root at /tmp/x this gives "../../x-outside".
    return "../../" + outside_.substr(outside_.rfind('/') + 1);
  }
  // The target need not exist, which is how the dangling cases are made.
  void link(const std::string& target, const std::string& rel) const {
    std::filesystem::create_symlink(target, host(rel));
  }
  std::string outside_listing() const {
    std::string out;
    for (const auto& e : std::filesystem::directory_iterator(outside_))
      out += e.path().filename().string() + " ";
    return out;
  }
  std::string outside_;
};

// Returns 0 or the run-time error number. Five values end at the next zone and the sixth ends the
// line, so all six land on the one line that read_line takes in.
int store_line() {
  return error_of([] {
    open_file("c:\\celest/UltPos", 1, kNoRecordLength, Mode::Output);
    set_output_channel(1);
    for (float v : {7.0f, 8.0f, 9.0f, -1.0f, 2.0f}) print_number(v, ItemEnd::NextZone);
    print_number(3.0f, ItemEnd::NewLine);
    close_all();
  });
}

// If the open fails, `first` keeps the caller's value.
int read_line(float& first) {
  return error_of([&] {
    open_file("c:\\celest/UltPos", 1, kNoRecordLength, Mode::Input);
    float rest[5];
    input_from_channel(1, {&first, &rest[0], &rest[1], &rest[2], &rest[3], &rest[4]});
    close_all();
  });
}

// Random mode creates a missing file, so following a dangling link would leave a new file at its
// target.
int open_catalogue() {
  return error_of([] {
    open_file("c:\\celest\\Stelle.txt", 2, 40, Mode::Random);
    close_all();
  });
}

TEST_P(BeneathTest, LinksOutOfDriveCAreRefused) {
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::function<int()> act;
  };
  const Case cases[] = {
      {"a dangling absolute link as the catalogue",
       [&] { link(outside_ + "/made", "celest/Stelle.txt"); }, open_catalogue},
      {"a dangling relative link up and out as the catalogue",
       [&] { link(outside_relative() + "/made", "celest/Stelle.txt"); }, open_catalogue},
      {"an absolute link as the position, stored",
       [&] { link(outside_ + "/pos", "celest/UltPos"); }, store_line},
      {"a relative link up and out as the position, stored",
       [&] { link(outside_relative() + "/pos", "celest/UltPos"); }, store_line},
      {"a dangling link as the position, stored",
       [&] { link(outside_ + "/made", "celest/UltPos"); }, store_line},
      {"an absolute link as the position, read", [&] { link(outside_ + "/pos", "celest/UltPos"); },
       [] {
         float f = 0;
         return read_line(f);
       }},
      {"a link to a process's descriptor", [&] { link("/proc/self/fd/0", "celest/UltPos"); },
       store_line},
      {"the directory a link out",
       [&] {
         // The name must be free before the link can take it; remove suffices because the loop has
         // just made the directory empty.
         std::filesystem::remove(host("celest"));
         link(outside_, "celest");
       },
       store_line},
      {"a link through a link inside to outside",
       [&] {
         // Two hops: UltPos leads to far, which is inside, and only far leads out. Checking just
         // the first target would miss it.
         link(outside_relative() + "/pos", "celest/far");
         link("far", "celest/UltPos");
       },
       store_line},
      {"links in a loop",
       [&] {
         link("b", "celest/UltPos");
         link("UltPos", "celest/b");
       },
       store_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all deletes a link itself and does not follow it, so a celest that the previous case
    // turned into a link goes without touching the outside directory.
    std::filesystem::remove_all(host("celest"));
    std::filesystem::create_directory(host("celest"));
    c.plant();
    EXPECT_EQ(c.act(), 75);
    // An error skips the close_all inside the helper, so channels are closed here before the next
    // case.
    close_all();
    EXPECT_EQ(outside_listing(), "pos ");
    std::ifstream in(outside_ + "/pos", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kLine);
  }
}

TEST_P(BeneathTest, LinksThatStayInsideDriveCWork) {
  std::filesystem::create_directories(host("sky/data"));
  put("sky/data/pos", kLine);
  link("../sky/data/pos", "celest/UltPos");
  float first = 0;
  EXPECT_EQ(read_line(first), 0);
  EXPECT_EQ(first, 1.0f);
  EXPECT_EQ(store_line(), 0);
  // The store replaces the file the link points to, not the link, and the listing below shows no
  // new file left beside that target.
  EXPECT_TRUE(std::filesystem::is_symlink(host("celest/UltPos")));
  EXPECT_EQ(get("sky/data/pos").substr(0, 3), " 7 ");
  EXPECT_EQ(listing("sky/data"), "pos ");

  // The directory itself a link inside drive C, and a dangling link to a file inside.
  link("celest", "stars");
  // The open below passes two links, stars to celest and then Stelle.txt to a file not yet there,
  // and also matches STARS to stars regardless of case.
  link("../sky/new-catalogue", "celest/Stelle.txt");
  EXPECT_EQ(error_of([] {
              open_file("c:\\STARS\\Stelle.txt", 2, 40, Mode::Random);
              close_all();
            }),
            0);
  EXPECT_TRUE(exists("sky/new-catalogue"));
}

INSTANTIATE_TEST_SUITE_P(Resolution, BeneathTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Kernel" : "Walked"; });

// A drive C deeper than the host's longest absolute path still works: nothing is ever
// named from the host's root.
TEST(DeepDriveCTest, ADriveCPathLongerThanTheHostLimitWorks) {
  char tmpl[] = "/tmp/puntamov-deep-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path start = std::filesystem::current_path();
  const std::string part(200, 'd');
  ASSERT_EQ(::chdir(tmpl), 0);
  int depth = 0;
  // Each level adds 201 characters. From the 25 of the template, 21 levels give 4246, past Linux's
  // limit of 4096, so the tree can only be built by relative steps.
  for (std::size_t length = std::strlen(tmpl); length < 4200; length += part.size() + 1) {
    ASSERT_EQ(::mkdir(part.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(part.c_str()), 0);
    ++depth;
  }
  ASSERT_EQ(::mkdir("celest", 0700), 0);
  { std::ofstream("celest/UltPos", std::ios::binary) << kLine; }
  // An empty string means success. The root is given as "." because its absolute path would be too
  // long to pass.
  ASSERT_EQ(enter_drive_c("."), "");
  float first = 0;
  const int read = read_line(first);
  const int stored = store_line();
  // The file is read before the clean-up deletes it; the checks on it wait until the tree is gone.
  std::ifstream in("celest/UltPos", std::ios::binary);
  const std::string after(std::istreambuf_iterator<char>(in), {});
  // Clean up from the inside out, one relative step at a time.
  ::unlink("celest/UltPos");
  ::rmdir("celest");
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::chdir(".."), 0);
    ::rmdir(part.c_str());
  }
  std::filesystem::current_path(start);
  ::rmdir(tmpl);
  // Drive C still refers to the deleted tree, so it is pointed at an existing directory for later
  // tests.
  set_drive_c_root(start.string());
  EXPECT_EQ(read, 0);
  EXPECT_EQ(first, 1.0f);
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(after.substr(0, 3), " 7 ");
}

}  // namespace
}  // namespace puntamov
