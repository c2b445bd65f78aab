// The report is on the operator's terminal before the store waits for the disk: the run
// is held inside the store's lock and inside its syncs (strace), and the whole report
// must already show, after the last Enter of a manual run and after F3 in the browser.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/browser_checks.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/run_checks.h"
#include "tests/e2e/syscall_tracer.h"

namespace puntamov::e2e {
namespace {

using namespace browser;

constexpr Millis kHold{20000};  // let go as soon as the screen was seen

struct HeldRun {
  const char* name;
  bool browser;      // F3 in the browser, or the last Enter of a manual run
  const char* call;  // strace's name of the system call held
  long number;       // and its number
};

std::ostream& operator<<(std::ostream& out, const HeldRun& c) { return out << c.name; }

class ReportBeforeTheDisk : public ::testing::TestWithParam<HeldRun> {};

TEST_P(ReportBeforeTheDisk, ShowsTheWholeReportWhileTheStoreWaits) {
  const HeldRun& c = GetParam();
  RunOptions o = with_last_position(kPosition);
  o.files.emplace_back("celest/Stelle.txt", records(1, 3));
  o.env = {kNoLeakCheck};
  PtyRun run(o);
  std::string last_key;
  if (c.browser) {
    ASSERT_TRUE(in_browser(run));
    ASSERT_TRUE(page_to(run, 2));
    last_key = kF3;
  } else {
    ASSERT_TRUE(at_choice_prompt(run));
    run.send("1\r");
    ASSERT_TRUE(run.wait_for_text(8, "2 Posizione Finale  AR"));
    run.send("6,45,30\r");
    ASSERT_TRUE(run.wait_for_text(9, "2 Posizione Finale  DEC"));
    run.send("20,0,0");
    ASSERT_TRUE(run.wait_for_text(9, "20,0,0"));
    last_key = "\r";
  }
  SyscallTracer tracer(run.pid(), c.call, SyscallTracer::Mode::Hold, kHold);
  if (!tracer.attached()) GTEST_SKIP() << "strace cannot trace here";
  run.send(last_key);
  ASSERT_TRUE(tracer.inside({c.number}));
  // Held there, the program sends nothing more: what shows now was sent before the call.
  EXPECT_TRUE(run.wait_for_text("Passi in DEC")) << "the report waits for the " << c.call;
  EXPECT_TRUE(run.wait_for_text("Passi in AR", Millis{0}));
  EXPECT_FALSE(run.wait_for_text("Fine ", Millis{0})) << "\"Fine \" comes after the store";
  tracer.stop();
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(run.wait_for_text("Fine ", Millis{0}));
  expect_terminal_given_back(run);
}

INSTANTIATE_TEST_SUITE_P(Store, ReportBeforeTheDisk,
                         ::testing::Values(HeldRun{"ManualRunInTheSync", false, "fsync", SYS_fsync},
                                           HeldRun{"ManualRunInTheLock", false, "fcntl", SYS_fcntl},
                                           HeldRun{"BrowserInTheSync", true, "fsync", SYS_fsync},
                                           HeldRun{"BrowserInTheLock", true, "fcntl", SYS_fcntl}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace puntamov::e2e
