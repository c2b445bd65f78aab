// The link's output: a reader that stalls holds up nothing, what does not fit is dropped
// and counted, room is asked before a report, chatter is held to five lines a second.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "link/output.h"

namespace puntamov::link {
namespace {

class Pipes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(out_, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err_, O_CLOEXEC), 0);
  }
  void TearDown() override {
    for (const int fd : {out_[0], out_[1], err_[0], err_[1]})
      if (fd >= 0) ::close(fd);
  }
  // What the pipe gives until `done` holds of it, or ten seconds pass.
  static std::string read_until(int fd, const std::function<bool(const std::string&)>& done) {
    std::string got;
    for (int waited = 0; !done(got) && waited < 100;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) {
        ++waited;
        continue;
      }
      char b[65536];
      const ssize_t n = ::read(fd, b, sizeof b);
      if (n <= 0) break;
      got.append(b, static_cast<std::size_t>(n));
    }
    return got;
  }
  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  }
  int out_[2] = {-1, -1}, err_[2] = {-1, -1};
};

TEST_F(Pipes, AStalledReaderHoldsUpNothingAndWhatDoesNotFitIsCounted) {
  Output output(out_[1], err_[1], "link");
  // Nobody reads: every call returns at once, whatever the pipes hold.
  const std::string line(1000, 'n');
  constexpr int kNotes = 3000;  // about three times what may wait
  for (int i = 0; i < kNotes; ++i) output.note(line);
  EXPECT_FALSE(output.room_for_note());
  // Reports: room is asked first, and a report is never cut.
  const std::string report(2000, 'r');
  int reports = 0;
  while (output.room_for_report() && reports < 10000) {
    output.report(report + "\n");
    ++reports;
  }
  EXPECT_LT(reports, 10000);
  EXPECT_GT(reports, 400);  // a megabyte, not a pipe's 64 KiB
  const std::string err = read_until(
      err_[0], [](const std::string& e) { return e.find(" lines left out") != std::string::npos; });
  const std::size_t shown = count(err, "link: " + line + "\n");
  EXPECT_LT(shown, static_cast<std::size_t>(kNotes));
  EXPECT_NE(err.find("link: " + std::to_string(kNotes - shown) +
                     " lines left out: standard error was not read\n"),
            std::string::npos)
      << err.substr(err.size() > 200 ? err.size() - 200 : 0);
  const std::size_t all = static_cast<std::size_t>(reports) * (report.size() + 1);
  const std::string out =
      read_until(out_[0], [&](const std::string& o) { return o.size() >= all; });
  EXPECT_EQ(out.size(), all);
  EXPECT_TRUE(output.drain(10000));
  EXPECT_TRUE(output.room_for_report());
}

TEST_F(Pipes, ConnectionLinesAndRefusalsEachFiveASecondAndTheRestCounted) {
  Output output(out_[1], err_[1], "link");
  for (int i = 0; i < 12; ++i) output.chatter("client " + std::to_string(i) + ": connected");
  for (int i = 0; i < 7; ++i) output.refusal("GoTo " + std::to_string(i) + " refused");
  output.note("a problem");  // never held
  const std::string err = read_until(err_[0], [](const std::string& e) {
    return e.find(" connection lines left out") != std::string::npos &&
           e.find(" refusals left out") != std::string::npos;
  });
  EXPECT_EQ(count(err, ": connected\n"), 5u);
  EXPECT_EQ(count(err, " refused\n"), 5u);
  EXPECT_NE(err.find("link: a problem\n"), std::string::npos);
  EXPECT_NE(err.find("link: 7 connection lines left out (more than 5 a second)\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("link: 2 refusals left out (more than 5 a second)\n"), std::string::npos)
      << err;
}

}  // namespace
}  // namespace puntamov::link
