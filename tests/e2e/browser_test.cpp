// Whole runs through the star browser: the menu and the star line on row 12, paging with
// F1 and F2, confirming with F3, the end of the catalogue with error 55, a catalogue
// that is missing, cut short, in a missing directory or full of junk, a held-down key,
// and a key pressed after the catalogue was closed by the store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/browser_checks.h"
#include "tests/e2e/golden.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/syscall_tracer.h"

namespace puntamov::e2e {
namespace {

using namespace std::chrono_literals;
using browser::is_report;
using browser::kF1;
using browser::kF2;
using browser::kF3;
using browser::kPosition;
using browser::page;
using browser::rtrim;

const std::string kChoice = "Vuoi Impostare una Coordinata a Mano o Scegliere una Stella? (1/2):? ";
const std::string kKeyPrompt = "Hit any key to return to system";
const std::string kRow1 = "Ultima Posizione Memorizzata AR :  5       30            0";
const std::string kRow2 = "Ultima Posizione Memorizzata DEC:  45      10            20";
const std::vector<std::string> kMenu = {
    "Scegliere Stella da Elenco:",
    "",
    "Premere F1 -> Avanti",
    "Premere F2 -> Indietro",
    "Premere F3 -> Conferma",
    "",
    "Stella      Num Cos AR       Dec     Mag",
};

const std::string kSirio = "Sirio       001 CMa 0645089-1642 58 -1\r\n";
const std::string kCanopo = "Canopo      002 Car 0623571-5241 44-.7\r\n";
const std::string kArturo = "Arturo      003 Boo 1415397+1910 56-.1\r\n";
const std::string kSirioLine = "Sirio       001 CMa 0645089 -1642 58  -1";
const std::string kCanopoLine = "Canopo      002 Car 0623571 -5241 44 -.7";
const std::string kArturoLine = "Arturo      003 Boo 1415397 +1910 56 -.1";

RunOptions with_catalogue(std::optional<std::string> catalogue) {
  RunOptions o;
  o.files = {{"celest/UltPos", kPosition}};
  if (catalogue) o.files.emplace_back("celest/Stelle.txt", *catalogue);
  return o;
}

// The 25 rows of a run that answered 2 at once: the position, the prompt, the menu from
// row 5, then `rows` over that.
std::vector<std::string> browser_screen(const std::map<int, std::string>& rows = {}) {
  std::vector<std::string> s(25);
  s[0] = kRow1;
  s[1] = kRow2;
  s[3] = kChoice + "2";
  for (std::size_t i = 0; i < kMenu.size(); ++i) s[4 + i] = kMenu[i];
  for (const auto& [r, text] : rows) s[static_cast<std::size_t>(r - 1)] = text;
  return s;
}

// Starts a run, answers 2 and waits until the browser has shown its first star line and
// sleeps until a key.
::testing::AssertionResult in_browser(PtyRun& run, const std::string& answer = "2\r") {
  if (!run.wait_for_text(4, kChoice)) return ::testing::AssertionFailure() << "no choice prompt";
  run.send(answer);
  if (!run.wait_for_text(kMenu.back()) || !run.wait_for([&] { return run.asleep(); }))
    return ::testing::AssertionFailure() << "no menu; row 5: " << run.row(5);
  run.pump();  // the frame sent before the sleep
  return ::testing::AssertionSuccess();
}

// Presses a key that must change nothing on the screen.
void press_without_effect(PtyRun& run, const std::string& key) {
  const std::vector<std::string> before = run.rows();
  run.send(key);
  EXPECT_TRUE(run.settle());
  EXPECT_EQ(run.rows(), before);
}

// After the key prompt's pause, keeps pressing `key` until the run ends (or not).
ExitStatus press_until_exit(PtyRun& run, const std::string& key, int tries = 10) {
  for (int i = 0; i < tries; ++i) {
    run.send(key);
    const ExitStatus s = run.wait_exit(150ms);
    if (s.kind != ExitStatus::Kind::Running) return s;
  }
  return run.wait_exit(0ms);
}

TEST(StarBrowser, TheMenuAndTheEmptyStarLineBeforeAnyF1) {
  {
    PtyRun run(with_catalogue(kSirio));
    ASSERT_TRUE(in_browser(run));
    EXPECT_TRUE(ScreenIs(run, browser_screen()));
    EXPECT_FALSE(run.cursor_visible());  // hidden where the last frame left it
  }
  {
    // After a refused answer the menu starts three rows lower; the star line, of zero
    // bytes, then blanks the menu row that falls on row 12.
    PtyRun run(with_catalogue(kSirio));
    ASSERT_TRUE(run.wait_for_text(4, kChoice));
    run.send("x\r");
    ASSERT_TRUE(run.wait_for_text(7, kChoice));
    ASSERT_TRUE(in_browser(run));
    std::vector<std::string> s(25);
    s[0] = kRow1;
    s[1] = kRow2;
    s[3] = kChoice + "x";
    s[5] = "Redo from start";
    s[6] = kChoice + "2";
    for (std::size_t i = 0; i < kMenu.size(); ++i) s[7 + i] = kMenu[i];
    s[11] = "";
    EXPECT_TRUE(ScreenIs(run, s));
    EXPECT_FALSE(run.cursor_visible());  // hidden where the last frame left it
    ASSERT_TRUE(page(run, kF1, kSirioLine));
    EXPECT_EQ(rtrim(run.row(13)), "");
  }
}

TEST(StarBrowser, PagingForwardAndBack) {
  PtyRun run(with_catalogue(kSirio + kCanopo + kArturo));
  ASSERT_TRUE(in_browser(run));
  press_without_effect(run, kF2);  // before any F1
  ASSERT_TRUE(page(run, kF1, kSirioLine));
  press_without_effect(run, kF2);  // record 1 is shown
  ASSERT_TRUE(page(run, kF1, kCanopoLine));
  ASSERT_TRUE(page(run, kF1, kArturoLine));
  ASSERT_TRUE(page(run, kF2, kCanopoLine));
  // Shift, Ctrl and Alt forms, of xterm and of rxvt.
  ASSERT_TRUE(page(run, "\x1b[1;2Q", kSirioLine));
  ASSERT_TRUE(page(run, "\x1b[1;5P", kCanopoLine));
  ASSERT_TRUE(page(run, "\x1b[1;3P", kArturoLine));
  ASSERT_TRUE(page(run, "\x1b[12^", kCanopoLine));
  // A break, typed or from outside, and other keys do nothing in the browser.
  press_without_effect(run, "\x03");
  run.send_signal(SIGINT);
  press_without_effect(run, "1\r");
  ASSERT_TRUE(page(run, kF2, kSirioLine));
  EXPECT_TRUE(ScreenIs(run, browser_screen({{12, kSirioLine}})));
  EXPECT_FALSE(run.cursor_visible());  // hidden where the last frame left it
  // The sleeping browser wakes for a resize and repaints.
  run.resize(20, 60);
  EXPECT_TRUE(run.settle(200ms));
  run.resize(25, 80);
  EXPECT_TRUE(run.wait_for([&] { return run.rows()[11].find(kSirioLine) == 0; }));
  EXPECT_TRUE(run.settle());
  EXPECT_TRUE(ScreenIs(run, browser_screen({{12, kSirioLine}})));
  EXPECT_FALSE(run.cursor_visible());  // hidden where the last frame left it
  ASSERT_TRUE(page(run, kF1, kCanopoLine));
  EXPECT_EQ(run.wait_exit(0ms).kind, ExitStatus::Kind::Running);
}

TEST(StarBrowser, F3ReportsTheStarOnRow12AndStoresIt) {
  PtyRun run(with_catalogue(kSirio + kCanopo + kArturo));
  ASSERT_TRUE(in_browser(run));
  ASSERT_TRUE(page(run, kF1, kSirioLine));
  ASSERT_TRUE(page(run, kF1, kCanopoLine));
  run.send(kF3);
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  // Canopo lies at 6 h 23 m 57.1 s, -52 degrees 41' 44". The report's empty first line
  // is row 13; its last lines scroll the screen up by three rows.
  EXPECT_TRUE(ScreenIs(run,
                       {
                           kChoice + "2",
                           kMenu[0],
                           kMenu[1],
                           kMenu[2],
                           kMenu[3],
                           kMenu[4],
                           kMenu[5],
                           kMenu[6],
                           kCanopoLine,
                           "",
                           "P.Iniziale Exp. in Secondi AR:  19800",
                           "P.Iniziale Exp. in Secondi DEC: 162620",
                           "P.Finale   Exp. in Secondi AR : 23037.1",
                           "P.Finale   Exp. in Secondi DEC:-189704",
                           "",
                           "Sposta in Avanti   Telescopio in AR  di :  3237.1  Secondi",
                           "Sposta in Indietro Telescopio in DEC di :  352324  Secondi",
                           "Pari a: Ore:  0  Minuti:  53  Secondi:  57.09961",
                           "Pari a: Ore:  97  Minuti:  52  Secondi:  4",
                           "",
                           "Cioè :  7325  Passi in AR",
                           "Cioè :  797328  Passi in DEC",
                           "Fine",
                           "",
                           "",
                       },
                       Pos{24, 1}));
  EXPECT_EQ(run.read_file("celest/UltPos"),
            " 6             23            57.1         -52           -41           -44 \r\n");
}

TEST(StarBrowser, PagingPastTheLastRecordEndsWithFileAlreadyOpen) {
  PtyRun run(with_catalogue(kSirio + kCanopo + kArturo));
  ASSERT_TRUE(in_browser(run));
  ASSERT_TRUE(page(run, kF1, kSirioLine));
  ASSERT_TRUE(page(run, kF1, kCanopoLine));
  ASSERT_TRUE(page(run, kF1, kArturoLine));
  run.send(kF1);
  ASSERT_TRUE(run.wait_for_text(24, kKeyPrompt)) << run.row(22);
  ASSERT_TRUE(is_report(run.row(22), "File already open")) << run.row(22);
  // The read past the end was taken at the loop's test: row 12 keeps the last star.
  std::map<int, std::string> rows = {{12, kArturoLine}, {13, "Fine File:"}};
  for (std::size_t i = 0; i < kMenu.size(); ++i) rows[14 + static_cast<int>(i)] = kMenu[i];
  rows[22] = run.row(22);
  rows[24] = kKeyPrompt;
  EXPECT_TRUE(ScreenIs(run, browser_screen(rows), Pos{24, 32}));
  // F1 to F3 are still trapped: they do not end the wait for a key; another key does.
  std::this_thread::sleep_for(700ms);
  for (const std::string& key : {kF1, kF2, kF3, std::string("\x1b[1;2R")}) {
    run.send(key);
    EXPECT_EQ(run.wait_exit(150ms).kind, ExitStatus::Kind::Running);
  }
  EXPECT_EQ(run.press_until_exit("x"), ExitStatus::exited(55));
  EXPECT_EQ(run.read_file("celest/UltPos"), kPosition) << "leaving this way stores nothing";
}

TEST(StarBrowser, AMissingCatalogueIsCreatedEmpty) {
  {
    // F3 before any F1: the report for the target 0, 0, 0, 0, 0, 0.
    PtyRun run(with_catalogue(std::nullopt));
    ASSERT_TRUE(in_browser(run));
    EXPECT_EQ(run.read_file("celest/Stelle.txt"), "");
    run.send(kF3);
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_TRUE(run.wait_for_text("P.Finale   Exp. in Secondi AR : 0 "));
    EXPECT_TRUE(run.wait_for_text("P.Finale   Exp. in Secondi DEC: 0 "));
    EXPECT_EQ(run.read_file("celest/UltPos"),
              " 0             0             0             0             0             0 \r\n");
  }
  {
    // F1 reads past the end at once.
    PtyRun run(with_catalogue(std::nullopt));
    ASSERT_TRUE(in_browser(run));
    run.send(kF1);
    ASSERT_TRUE(run.wait_for_text(24, kKeyPrompt));
    EXPECT_EQ(rtrim(run.row(12)), "");
    EXPECT_EQ(rtrim(run.row(13)), "Fine File:");
    EXPECT_TRUE(is_report(run.row(22), "File already open")) << run.row(22);
    EXPECT_EQ(press_until_exit(run, "x"), ExitStatus::exited(55));
    EXPECT_EQ(run.read_file("celest/Stelle.txt"), "");
  }
}

TEST(StarBrowser, TheCataloguesDirectoryIsGone) {
  PtyRun run(with_catalogue(kSirio));
  ASSERT_TRUE(run.wait_for_text(4, kChoice));
  std::filesystem::remove_all(run.drive_c() / "celest");
  run.send("2\r");
  ASSERT_TRUE(run.wait_for_text(15, kKeyPrompt));
  std::map<int, std::string> rows = {{13, run.row(13)}, {15, kKeyPrompt}};
  EXPECT_TRUE(is_report(run.row(13), "Path not found")) << run.row(13);
  EXPECT_TRUE(ScreenIs(run, browser_screen(rows), Pos{15, 32}));
  EXPECT_EQ(press_until_exit(run, "x"), ExitStatus::exited(76));
}

TEST(StarBrowser, ALastRecordCutShortEndsTheLoopWhenRead) {
  PtyRun run(with_catalogue(kSirio + kCanopo + kArturo.substr(0, 22)));
  ASSERT_TRUE(in_browser(run));
  ASSERT_TRUE(page(run, kF1, kSirioLine));
  ASSERT_TRUE(page(run, kF1, kCanopoLine));
  run.send(kF1);
  ASSERT_TRUE(run.wait_for_text(24, kKeyPrompt));
  // The short read was taken at the loop's test, which ended the loop at once.
  EXPECT_EQ(rtrim(run.row(12)), kCanopoLine);
  EXPECT_EQ(rtrim(run.row(13)), "Fine File:");
  EXPECT_TRUE(is_report(run.row(22), "File already open")) << run.row(22);
  EXPECT_EQ(press_until_exit(run, "x"), ExitStatus::exited(55));
}

// A catalogue line for record n: a name that shows the number.
std::string numbered_record(int n) {
  char line[64];
  std::snprintf(line, sizeof line, "Stella%-6d%03d Ori 0530155-1020 002.5\r\n", n, n % 1000);
  return line;
}

TEST(StarBrowser, F1HeldDownPagesToTheEnd) {
  constexpr int kRecords = 20;
  std::string catalogue;
  for (int n = 1; n <= kRecords; ++n) catalogue += numbered_record(n);
  PtyRun run(with_catalogue(catalogue));
  ASSERT_TRUE(in_browser(run));
  // The terminal repeats the key while it is held: the same bytes, again and again.
  int presses = 0;
  while (presses < 3 * kRecords && rtrim(run.row(13)) != "Fine File:") {
    run.send(kF1);
    ++presses;
    run.pump(10ms);
  }
  ASSERT_TRUE(run.wait_for_text(24, kKeyPrompt)) << "after " << presses << " presses";
  EXPECT_GT(presses, kRecords);
  EXPECT_EQ(run.row(12).substr(0, 12), "Stella20    ");
  // The presses still coming during the key prompt are trapped.
  for (int i = 0; i < 20; ++i) {
    run.send(kF1);
    run.pump(10ms);
  }
  EXPECT_EQ(run.wait_exit(0ms).kind, ExitStatus::Kind::Running);
  EXPECT_EQ(press_until_exit(run, "x"), ExitStatus::exited(55));
}

// The path of strace, when it can run a program here (installed, and ptrace allowed);
// empty otherwise.
std::string strace_path() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (!std::filesystem::exists(path)) continue;
    const std::string check = std::string(path) + " -f -qq -o /dev/null true >/dev/null 2>&1";
    return std::system(check.c_str()) == 0 ? path : "";
  }
  return "";
}

// Whether the program has taken every key typed so far: none waits in the terminal any
// more, and its input thread sleeps in poll() again, done with them (a press of an armed
// key latched).
bool keys_taken(const PtyRun& run) {
  const int slave = ::open(::ptsname(run.master_fd()), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (slave < 0) return false;
  int waiting = -1;
  const bool read = ::ioctl(slave, FIONREAD, &waiting) == 0;
  ::close(slave);
  if (!read || waiting != 0) return false;
  const std::string tasks = "/proc/" + std::to_string(run.pid()) + "/task";
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != "puntamov-keys") continue;
    std::ifstream call(task.path() / "syscall");
    long number = -1;
    return static_cast<bool>(call >> number) && (number == SYS_poll || number == SYS_ppoll);
  }
  return false;
}

// F1 taken after the store has closed every channel, while the report still runs: the
// read of the closed catalogue ends the run with error 52. The program is held in the
// store's first flush to disk until the key is latched.
TEST(StarBrowser, F1AfterTheStoreEndsWithBadFileNameOrNumber) {
  RunOptions o = with_catalogue(kSirio + kCanopo);
  o.env = {kNoLeakCheck};
  PtyRun run(o);
  ASSERT_TRUE(in_browser(run));
  ASSERT_TRUE(page(run, kF1, kSirioLine));
  SyscallTracer tracer(run.pid(), "fsync", SyscallTracer::Mode::Hold, Millis{20000});
  if (!tracer.attached()) GTEST_SKIP() << "strace cannot trace here";
  run.send(kF3);
  ASSERT_TRUE(tracer.inside({SYS_fsync}));  // the report is written; the store waits for the disk
  run.send(kF1);
  ASSERT_TRUE(run.wait_for([&] { return keys_taken(run); }));
  tracer.stop();
  ASSERT_TRUE(run.wait_for_text(kKeyPrompt));
  int r = 1;
  while (r < 25 && !is_report(run.row(r), "Bad file name or number")) ++r;
  ASSERT_LT(r, 25) << "no error 52 on the screen";
  EXPECT_EQ(rtrim(run.row(r - 2)), "Cioè :  504204  Passi in DEC") << "the whole report came first";
  EXPECT_EQ(rtrim(run.row(r - 1)), "") << "no \"Fine \" before the error";
  EXPECT_EQ(run.read_file("celest/UltPos"),
            " 6             45            8.9          -16           -42           -58 \r\n");
  EXPECT_EQ(press_until_exit(run, "x"), ExitStatus::exited(52));
}

// ---- a catalogue of junk -------------------------------------------------------------

// 10 MB of random bytes, without the two type suffixes "%" and "&": a number in a field
// with one of them misused ends the run with 13 "Type mismatch", as the record's rules
// say, and the test wants to page on.
std::string junk_catalogue() {
  std::string bytes(10u << 20, '\0');
  std::uint32_t seed = 2024;
  for (char& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<char>(seed >> 24);
    if (b == '%' || b == '&') b ^= 0x40;
  }
  return bytes;
}

// A field of /proc/PID/status (in kB) or /proc/PID/io (in bytes).
long proc_field(pid_t pid, const char* file, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  return -1;
}

TEST(StarBrowser, PagingThroughTenMegabytesOfJunk) {
  RunOptions o = with_catalogue(junk_catalogue());
  o.timeout = 20000ms;
  PtyRun run(o);
  ASSERT_TRUE(in_browser(run));
  // A record of junk can move the cursor anywhere, so a new page need not change the
  // screen. Each press is waited for by the bytes the program has read: the key's
  // three bytes from the terminal and one 40-byte record from the catalogue.
  auto page = [&](const std::string& key) {
    const long before = proc_field(run.pid(), "io", "rchar");
    run.send(key);
    return run.wait_for([&] { return proc_field(run.pid(), "io", "rchar") >= before + 43; });
  };
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(page(kF1)) << "press " << i;
  const long early = proc_field(run.pid(), "status", "VmRSS");
  const long read_early = proc_field(run.pid(), "io", "rchar");
  for (int i = 0; i < 400; ++i) ASSERT_TRUE(page(i % 5 == 4 ? kF2 : kF1)) << "press " << i;
  ASSERT_TRUE(run.settle());
  const long late = proc_field(run.pid(), "status", "VmRSS");
  const long read_late = proc_field(run.pid(), "io", "rchar");
  EXPECT_GT(early, 0);
  EXPECT_LT(late - early, 256) << "kB more after 400 pages";
  // The terminal's bytes, one record per press, and a few wake-ups of the input thread.
  EXPECT_LT(read_late - read_early, 400 * (43 + 4)) << "read more than one record per press";
  EXPECT_EQ(run.wait_exit(0ms).kind, ExitStatus::Kind::Running);
  run.send(kF3);
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
}

// One read of the catalogue per press, however large it is.
TEST(StarBrowser, OneReadPerPress) {
  const std::string strace = strace_path();
  if (strace.empty()) GTEST_SKIP() << "strace cannot trace here";
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("puntamov-preads-" + std::to_string(::getpid()));
  RunOptions o = with_catalogue(junk_catalogue());
  o.argv = {strace, "-f", "-qq", "-o", log.string(), "-e", "trace=pread64", puntamov_binary()};
  o.env = {kNoLeakCheck};
  o.timeout = 10000ms;
  {
    PtyRun run(o);
    ASSERT_TRUE(in_browser(run));
    const std::vector<std::string> keys = {kF1, kF1, kF1, kF2, kF2, kF2, kF1, kF2};  // 6 reads
    for (const std::string& key : keys) {
      const std::vector<std::string> before = run.rows();
      run.send(key);
      if (!run.wait_for([&] { return run.rows() != before; }, 1000ms)) run.settle();
    }
    run.send(kF3);
    ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
  }
  std::ifstream in(log);
  int reads = 0;
  // Reads of one 40-byte record (the loader reads the program's libraries this way too).
  for (std::string line; std::getline(in, line);)
    reads += line.find("pread64(") != std::string::npos && line.find(", 40, ") != std::string::npos;
  std::filesystem::remove(log);
  // F1 three times, F2 twice (the third is on record 1), F1, F2.
  EXPECT_EQ(reads, 7);
}

}  // namespace
}  // namespace puntamov::e2e

namespace puntamov::e2e {
namespace {

std::string sample_file(const std::string& rel) {
  std::ifstream in(std::string(PUNTAMOV_SOURCE_DIR) + "/examples/drive-c/" + rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sample drive C as shipped: its catalogue lists the bright stars brightest first, so
// F1 twice shows the second brightest, Canopus, and F3 points the telescope at it.
TEST(StarBrowser, TheSampleCatalogueGivesTheSecondBrightestStar) {
  RunOptions o;
  o.files = {{"celest/UltPos", sample_file("celest/UltPos")},
             {"celest/Stelle.txt", sample_file("celest/Stelle.txt")}};
  ASSERT_EQ(o.files[1].second.substr(0, 40), "Sirio       001 CMa 0645089-1642 58 -1\r\n");
  PtyRun run(o);
  ASSERT_TRUE(in_browser(run));
  ASSERT_TRUE(page(run, kF1, "Sirio       001 CMa 0645089 -1642 58  -1"));
  ASSERT_TRUE(page(run, kF1, "Canopo      002 Car 0623571 -5241 44 -.7"));
  run.send(kF3);
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(rtrim(run.row(23)), "Fine");
  EXPECT_EQ(run.read_file("celest/UltPos"),
            " 6             23            57.1         -52           -41           -44 \r\n");
}

}  // namespace
}  // namespace puntamov::e2e
