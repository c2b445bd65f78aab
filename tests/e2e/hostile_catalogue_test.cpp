// A hostile catalogue paged at the keyboard's repeat rate: records full of escape
// sequences and C1 controls, a file of one 10 MB line, 10 MB of random bytes. The
// program reads one record per press, its memory stays flat, the terminal gets no
// escape sequence but the renderer's own, and row 12 shows each record's bytes as their
// code page 437 glyphs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "bench/cp437_utf8.h"
#include "tests/e2e/browser_checks.h"
#include "tests/e2e/golden.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/run_checks.h"
#include "tests/e2e/syscall_tracer.h"

namespace puntamov::e2e {
namespace {

using namespace browser;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(TerminalByteStream, TheRenderersOwnSequencesAreTheOnlyOnesAllowed) {
  struct Case {
    std::string bytes;
    bool own;
  };
  const Case cases[] = {
      {"text \x1b[12;1H\x1b[K\x1b[J\x1b[H\x1b[2J\x1b[0m\x1b[7m", true},
      {"\x1b[?25l\x1b[?25h\x1b[?7l\x1b[?7h\x1b[?1l\x1b[4 q\x1b[0 q\x1b=\x1b>", true},
      {"\xe2\x86\x90[2J", true},  // a record's ESC as the glyph of code page 437
      {"\x1b[31m", false},
      {"\x1b[6n", false},
      {"\x1b[?1049h", false},
      {"\x1b]0;title\x07", false},
      {"\x1b" "c", false},
      {"\x1b(0", false},
      {"\x1b[1;H", false},
      {"\x1b[", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(foreign_sequence(c.bytes).empty(), c.own) << foreign_sequence(c.bytes);
  }
}

std::uint32_t next_random(std::uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

// Records of 40 bytes made of what a terminal acts on: CSI, OSC, DCS and the other
// escapes, requests that make a terminal answer, character set switches, C1 controls
// (raw, and as the UTF-8 of U+0080-U+009F), DEL and NUL. None of them is a control of
// the screen (bell, tab, line ends, form feed, cursor keys), so every byte has a cell.
std::string escape_records(int count) {
  const std::vector<std::string> pieces = {
      "\x1b[2J", "\x1b[H", "\x1b[?25l", "\x1b[?1049h", "\x1b]0;pwned\x1b\\", "\x1b]52;c;aGk=\x1b\\",
      "\x1bP+q544e\x1b\\", "\x1b" "c", "\x1b(0", "\x0e", "\x0f", "\x1b" "7", "\x1b" "8",
      "\x1b[6n", "\x1b[c", "\x1bZ", "\x05", "\x9b" "2J", "\x9d" "0;x\x9c", "\x90q\x9c",
      "\x84", "\x85", "\x8d", "\x8e", "\x9a", "\x18", "\x1a", "\x7f", std::string(1, '\0'),
      "\x1b[31m", "\x1b[1;1H", "\x1b[0 q", "\x1b=", "\x1b>", "\xc2\x9b", "\xc2\x85", "abc"};
  std::uint32_t seed = 11;
  std::string out;
  for (int n = 0; n < count; ++n) {
    std::string rec;
    while (rec.size() < 40) rec += pieces[next_random(seed) % pieces.size()];
    out += rec.substr(0, 40);
  }
  return out;
}

// One line of 10 MB: printable bytes without a line end.
std::string one_long_line() {
  std::string out(10u << 20, ' ');
  std::uint32_t seed = 7;
  for (char& c : out) {
    c = static_cast<char>(0x20 + next_random(seed) % 95);
    if (c == '%' || c == '&') c = '#';  // type suffixes: a misused one is error 13
  }
  return out;
}

// 10 MB of random bytes (without the type suffixes).
std::string random_bytes() {
  std::string out(10u << 20, '\0');
  std::uint32_t seed = 2025;
  for (char& c : out) {
    c = static_cast<char>(next_random(seed) >> 16);
    if (c == '%' || c == '&') c ^= 0x40;
  }
  return out;
}

// Row 12 for record n of `catalogue`: the star line's bytes as code page 437 glyphs.
std::string shown_row(const std::string& catalogue, int n) {
  const std::string rec = catalogue.substr(static_cast<std::size_t>(n - 1) * 40, 40);
  std::string out;
  for (char b : star_line(rec))
    bench::append_utf8(out, bench::cp437_glyph(static_cast<std::uint8_t>(b)));
  return out;
}

long proc_field(pid_t pid, const char* file, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  return -1;
}

struct Hostile {
  const char* name;
  std::function<std::string()> make;
  // Whether every byte of a record has a cell of row 12 (no byte moves the cursor).
  bool cells;
};

std::ostream& operator<<(std::ostream& out, const Hostile& h) { return out << h.name; }

class AHostileCatalogue : public ::testing::TestWithParam<Hostile> {};

TEST_P(AHostileCatalogue, PagedAtKeyRepeatSpeed) {
  const Hostile& h = GetParam();
  const std::string catalogue = h.make();
  RunOptions o = with_last_position(kPosition);
  o.files.emplace_back("celest/Stelle.txt", catalogue);
  o.timeout = 10000ms;
  PtyRun run(o);
  ASSERT_TRUE(in_browser(run));
  const std::vector<std::string> menu = run.rows();

  SyscallTracer reads(run.pid(), "pread64", SyscallTracer::Mode::Count);
  const bool counting = reads.attached();
  if (!counting) std::cerr << "note: strace cannot trace here; the reads are not counted\n";

  // Held keys: F1 for two seconds, F2 for two thirds of one, and again, at 30 presses a
  // second. Each press is waited for before the next is due (on a loaded machine, and
  // traced, the program may take longer than a repeat: the presses then come later).
  constexpr auto kRepeat = std::chrono::microseconds(33333);
  int record = 0;
  int record_reads = 0;
  long peak_early = 0;
  const auto start = Clock::now();
  auto due = start;
  for (int press = 0; press < 2 * 80; ++press) {
    // A machine so loaded that the presses crawl still ends the test in time; what was
    // paged by then is checked all the same.
    if (press > 60 && Clock::now() - start > 25s) {
      std::cerr << "note: the machine is slow; stopped after " << press << " presses\n";
      break;
    }
    const bool forward = press % 80 < 60;
    if (press == 40) peak_early = proc_field(run.pid(), "status", "VmHWM");
    const long read_before = proc_field(run.pid(), "io", "rchar");
    const bool reads_one = forward || record > 1;
    if (reads_one) {
      record += forward ? 1 : -1;
      ++record_reads;
    }
    run.send(forward ? kF1 : kF2);
    if (h.cells) {
      const std::string expected = shown_row(catalogue, std::max(record, 1));
      ASSERT_TRUE(run.wait_for([&] { return rtrim(run.row(12)) == rtrim(expected); }))
          << "press " << press << ", record " << record << ": row 12 is\n|" << run.row(12)
          << "|, not\n|" << expected << "|";
    } else if (reads_one) {
      // A record of random bytes may change nothing on the screen: the press is waited
      // for by the bytes read, the key's from the terminal and the record's.
      ASSERT_TRUE(
          run.wait_for([&] { return proc_field(run.pid(), "io", "rchar") >= read_before + 43; }))
          << "press " << press;
    }
    due += kRepeat;
    while (Clock::now() < due) run.pump(std::chrono::duration_cast<Millis>(due - Clock::now()));
  }
  ASSERT_TRUE(run.settle());
  const long peak_late = proc_field(run.pid(), "status", "VmHWM");
  EXPECT_GT(peak_early, 0);
  EXPECT_LT(peak_late - peak_early, 256) << "kB more at the peak after the 40th press";
  if (counting) {
    reads.stop();
    EXPECT_EQ(reads.count(", 40, "), record_reads) << "reads of one record";
  }
  if (h.cells) {
    std::vector<std::string> expected = menu;
    expected[11] = shown_row(catalogue, record);
    EXPECT_TRUE(ScreenIs(run, expected)) << "the records changed the screen";
    EXPECT_FALSE(run.cursor_visible());  // hidden where the last frame left it
    EXPECT_EQ(run.bell_count(), 0);
  }
  EXPECT_EQ(run.wait_exit(0ms).kind, ExitStatus::Kind::Running);
  run.send(kF3);
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  expect_terminal_given_back(run);  // no foreign sequence, no stray byte
}

INSTANTIATE_TEST_SUITE_P(
    Browser, AHostileCatalogue,
    ::testing::Values(Hostile{"EscapeSequencesAndC1Controls", [] { return escape_records(300); },
                              true},
                      Hostile{"OneLineOfTenMegabytes", one_long_line, true},
                      Hostile{"TenMegabytesOfRandomBytes", random_bytes, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace puntamov::e2e
