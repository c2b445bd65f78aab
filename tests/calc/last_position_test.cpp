// The last-position file: the stored line byte for byte, reading it back at start, and
// the two lines it shows at the top of the screen.
#include <gtest/gtest.h>

#include <string>

#include "calc/program.h"
#include "console/boundary.h"
#include "console/console.h"
#include "tests/files/files_fixture.h"

namespace puntamov {
namespace {

using testing_files::DriveCTest;

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// An 80-column row with each text starting in its (1-based) column.
std::string placed(std::initializer_list<std::pair<int, std::string>> texts) {
  std::string r = blanks(80);
  for (const auto& [col, text] : texts)
    r.replace(static_cast<std::size_t>(col - 1), text.size(), text);
  return r;
}

// The telescope at 5 h 30 min 15.5 s, DEC -10 deg 20' 0".
constexpr SkyPosition kExample{5, 30, 15.5f, -10, 20, 0};

// Five numbers are padded to zones of 14 bytes, sign place and trailing blank included: 3 + 11, 4
// + 10, 6 + 8, 4 + 10, 4 + 10. The sixth takes 3 bytes unpadded and the line end 2, so 5 * 14 + 3
// + 2 = 75.
const std::string kExampleLine = " 5 " + blanks(11) + " 30 " + blanks(10) + " 15.5 " + blanks(8) +
                                 "-10 " + blanks(10) + " 20 " + blanks(10) + " 0 \r\n";

class LastPositionTest : public DriveCTest {
 protected:
  void SetUp() override {
    DriveCTest::SetUp();
    program() = Program{};
    screen().clear();
  }

  void store(const SkyPosition& target) {
    program().target = target;
    store_target();
  }

  // Zeroes the current position first, so that values left by an earlier load cannot pass for
  // values just read.
  SkyPosition load() {
    program().current = SkyPosition{};
    load_last_position();
    return program().current;
  }

  static std::string row(int r) { return std::string(screen().row_text(r)); }
};

void expect_position(const SkyPosition& got, const SkyPosition& want) {
  EXPECT_EQ(got.ar_h, want.ar_h);
  EXPECT_EQ(got.ar_m, want.ar_m);
  EXPECT_EQ(got.ar_s, want.ar_s);
  EXPECT_EQ(got.dec_d, want.dec_d);
  EXPECT_EQ(got.dec_m, want.dec_m);
  EXPECT_EQ(got.dec_s, want.dec_s);
}

TEST_F(LastPositionTest, TheExampleIsStoredAs75BytesAndReadBack) {
  // The old content is longer than the new line, so a store that did not cut the file would leave
  // a tail.
  put("celest/UltPos", "a much longer old content that must go away entirely\r\n\r\n");
  store(kExample);
  ASSERT_EQ(kExampleLine.size(), 75u);
  EXPECT_EQ(get("celest/UltPos"), kExampleLine);
  EXPECT_EQ(listing("celest"), "UltPos ");
  expect_position(load(), kExample);
}

TEST_F(LastPositionTest, TheExampleIsShownOnTheFirstTwoRows) {
  put("celest/UltPos", kExampleLine);
  load();
  // The label fills columns 1 to 34 and column 35 is the sign place, so 5 shows in column 36 while
  // the minus of -10 below stands in 35. The next zones start at columns 43 and 57.
  EXPECT_EQ(
      row(1),
      placed({{1, "Ultima Posizione Memorizzata AR : "}, {36, "5"}, {44, "30"}, {58, "15.5"}}));
  EXPECT_EQ(
      row(2),
      placed({{1, "Ultima Posizione Memorizzata DEC: "}, {35, "-10"}, {44, "20"}, {58, "0"}}));
  EXPECT_EQ(row(3), blanks(80));
  EXPECT_EQ(screen().row(), 4);
  EXPECT_EQ(screen().column(), 1);
}

TEST_F(LastPositionTest, ALongFirstValuePushesTheThirdOntoTheDecRow) {
  put("celest/UltPos", "5.1234 30 15.5 -10 20 0");
  load();
  // 5.1234 ends at column 42, so 30 starts at 57; 15.5 no longer fits on row 1, goes to
  // the start of row 2 and the DEC line is written over it.
  EXPECT_EQ(row(1),
            placed({{1, "Ultima Posizione Memorizzata AR : "}, {36, "5.1234"}, {58, "30"}}));
  EXPECT_EQ(row(2).substr(0, 34), "Ultima Posizione Memorizzata DEC: ");
}

TEST_F(LastPositionTest, AValueFillingItsZoneShiftsTheLaterOnes) {
  const SkyPosition target{-1.234567e30f, 30, 15.5f, -10, 20, 0};
  store(target);
  // The first number has 13 characters and its blank makes 14, so its zone is full and the next
  // one is skipped: 14 blanks follow, and the second number's zone starts 28 bytes in instead of
  // 14.
  EXPECT_EQ(get("celest/UltPos"), "-1.234567E+30 " + blanks(14) + " 30 " + blanks(10) + " 15.5 " +
                                      blanks(8) + "-10 " + blanks(10) + " 20 " + blanks(10) +
                                      " 0 \r\n");
  expect_position(load(), target);
}

TEST_F(LastPositionTest, StoredValuesKeepSevenDigits) {
  store({1.0f / 3, 59.99999f, 0.0001234567f, -89.5f, 1e-20f, 123456789.0f});
  // Seven digits survive: 123456789 is stored as 1.234568E+08 and comes back as 123456800.
  expect_position(load(), {.3333333f, 59.99999f, 1.234567e-4f, -89.5f, 1e-20f, 1.234568e8f});
}

TEST_F(LastPositionTest, LoadFailuresEndTheRunBeforeTheScreenChanges) {
  // The end of the run closes the channel after each failure.
  const auto fails_with = [this] {
    const int e = error_of([this] { load(); });
    close_all();
    return e;
  };
  // Here the directory exists but the file does not. Below, 62 comes from a file with fewer than
  // six numbers, 6 from a number too large for a single, and 76 once the directory itself is gone.
  EXPECT_EQ(fails_with(), 53);
  put("celest/UltPos", "");
  EXPECT_EQ(fails_with(), 62);
  put("celest/UltPos", "1 2 3 4 5\r\n");
  EXPECT_EQ(fails_with(), 62);
  put("celest/UltPos", "1 2 3 4 5 9e99\r\n");
  EXPECT_EQ(fails_with(), 6);
  // Still blank after four failed loads: the numbers must be read before the first label is
  // printed.
  EXPECT_EQ(row(1), blanks(80));
  std::filesystem::remove_all(host("celest"));
  EXPECT_EQ(fails_with(), 76);
  EXPECT_EQ(error_of([this] { store(kExample); }), 76);
}

int g_boundaries = 0;
void count_boundary(void*, unsigned) {
  ++g_boundaries;
  post_event(kEventKeyActivity);  // and be called at the next one too
}

TEST_F(LastPositionTest, EachStepIsAStatement) {
  put("celest/UltPos", kExampleLine);
  const struct {
    const char* what;
    void (*routine)();
    int statements;
  } cases[] = {
      {"load_last_position", load_last_position, 8},
      {"store_target", store_target, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_boundaries = 0;
    set_event_service(count_boundary, nullptr);
    post_event(kEventKeyActivity);
    const int error = error_of(c.routine);
    set_event_service(nullptr, nullptr);
    // The handler posted the event again at the last boundary, so one is still pending and would
    // carry over into the next case.
    take_events();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(g_boundaries, c.statements);
  }
}

TEST_F(LastPositionTest, BothRoutinesLeaveEveryChannelClosed) {
  put("celest/UltPos", kExampleLine);
  load();
  store(kExample);
  load();
  // Asking a channel that is not open for its end of file raises 52.
  EXPECT_EQ(error_of([] { at_end_of_file(1); }), 52);
}

}  // namespace
}  // namespace puntamov
