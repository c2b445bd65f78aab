// The star browser with a scripted keyboard: the operator presses keys whenever the
// program sleeps, or at a chosen statement boundary, and the test looks at what the
// screen showed and which target the move report got.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "calc/program.h"
#include "console/boundary.h"
#include "console/console.h"
#include "console/key_trap.h"
#include "console/print.h"
#include "errors/ending.h"
#include "tests/console/key_script.h"
#include "tests/files/files_fixture.h"

namespace puntamov {
namespace {

using testing::key_script;
using testing_files::DriveCTest;

const std::string kSirio = "Sirio       001 CMa 0645089-1642 58 -1\r\n";
const std::string kCanopo = "Canopo      002 Car 0623571-5241 44-.7\r\n";
const std::string kSirioLine = "Sirio       001 CMa 0645089 -1642 58  -1";
const std::string kCanopoLine = "Canopo      002 Car 0623571 -5241 44 -.7";

// The operator has seen enough: ends a scripted run when no keys are left to press.
struct OperatorLeft {};

// The keyboard and the terminal of a scripted run. Each time the program sleeps, the
// next burst of keys is pressed; `at_boundary` presses keys at the n-th statement
// boundary after the last burst, so they are collected at the boundary after it.
class ScriptedKeyboard : public Backend {
 public:
  std::deque<std::string> bursts;
  std::map<int, std::string> at_boundary;
  // Row 12 each time the program went to sleep: what the operator was looking at.
  std::vector<std::string> rows_at_sleep;

  void present(Screen&) override {}
  void wait_for_activity() override {
    rows_at_sleep.emplace_back(screen().row_text(12).substr(0, 40));
    if (bursts.empty()) throw OperatorLeft{};
    press(bursts.front());
    bursts.pop_front();
    boundaries_ = 0;
  }

  void boundary() {
    if (!bursts.empty()) return;
    ++boundaries_;
    if (auto it = at_boundary.find(boundaries_); it != at_boundary.end()) {
      press(it->second);
      at_boundary.erase(it);
    }
  }

 private:
  static void press(std::string_view keys) {
    for (const Key& k : key_script(keys)) EXPECT_TRUE(key_hook(&runtime(), k));
  }
  int boundaries_ = 0;
};

ScriptedKeyboard* g_keyboard = nullptr;

// Called at every statement boundary: the flush event keeps coming back.
void count_boundary(void*, unsigned) {
  g_keyboard->boundary();
  post_event(kEventFlushDue);
}

class StarBrowserTest : public DriveCTest {
 protected:
  void SetUp() override {
    DriveCTest::SetUp();
    put("celest/Stelle.txt", kSirio + kCanopo);
  }
  void TearDown() override {
    set_event_service(nullptr, nullptr);
    set_console(ConsoleSetup{});
    runtime().reset();
    DriveCTest::TearDown();
  }

  // Runs the browser from row 5 until it ends or the operator leaves; the run-time
  // error number, or 0.
  int browse(ScriptedKeyboard& keyboard, float record_cursor = 0) {
    runtime().reset();
    program() = Program{};
    program().record_cursor = record_cursor;
    screen().clear();
    move_cursor(5, 1);
    ConsoleSetup setup;
    setup.backend = &keyboard;
    setup.stdin_redirected = true;
    set_console(setup);
    g_keyboard = &keyboard;
    set_event_service(count_boundary, nullptr);
    post_event(kEventFlushDue);
    int error = 0;
    try {
      star_browser();
    } catch (const RunError& e) {
      error = e.number();
    } catch (const RunEnd& e) {
      ended_ = true;
    } catch (const OperatorLeft&) {
    }
    set_event_service(nullptr, nullptr);
    return error;
  }

  bool ended_ = false;
};

TEST_F(StarBrowserTest, ItSleepsOnceThePageIsShownAndPagesOnEachPress) {
  ScriptedKeyboard keyboard;
  keyboard.bursts = {"<F2>", "<F1><F1>", "<F1>", "<F2>", "<F2>", "<S-F2><C-F2>"};
  EXPECT_EQ(browse(keyboard), 0);
  // The star line of a record of zero bytes: its fields are zero bytes, with the four
  // blanks between them.
  std::string zero = std::string(15, '\0') + ' ' + std::string(3, '\0') + ' ' +
                     std::string(7, '\0') + ' ' + std::string(8, '\0') + ' ' + std::string(3, '\0');
  EXPECT_EQ(keyboard.rows_at_sleep,
            (std::vector<std::string>{zero,        // before any F1
                                      zero,        // F2 before any F1
                                      kSirioLine,  // two presses before one boundary: one event
                                      kCanopoLine, kSirioLine,
                                      kSirioLine,  // F2 on record 1 changes nothing
                                      kSirioLine}));
  EXPECT_EQ(program().record_cursor, 1);
}

// F3 at a chosen boundary after F1 has read Canopo while Sirio was shown: the report
// takes the target as far as the record's conversion had got.
TEST_F(StarBrowserTest, F3TakesTheTargetAsTheConversionLeftIt) {
  // After the sleep: the loop test's boundary (F1 dispatched there), the three
  // statements of next_record, the four statements up to the call, and then the
  // fifteen steps of the record: step k's boundary is number 9 + k.
  const SkyPosition sirio{6, 45, 8.9f, -16, -42, -58};
  const SkyPosition canopo{6, 23, 57.1f, -52, -41, -44};
  const struct {
    const char* what;
    std::map<int, std::string> at_boundary;
    std::string burst;
    SkyPosition target;
  } cases[] = {
      {"F1 and F3 together: the star shown", {}, "<F1><F3>", sirio},
      {"F3 before the first conversion", {{9 + 7, "<F3>"}}, "<F1>", sirio},
      {"F3 after the RA",
       {{9 + 12, "<F3>"}},
       "<F1>",
       {canopo.ar_h, canopo.ar_m, canopo.ar_s, sirio.dec_d, sirio.dec_m, sirio.dec_s}},
      {"F3 after the DEC degrees",
       {{9 + 13, "<F3>"}},
       "<F1>",
       {canopo.ar_h, canopo.ar_m, canopo.ar_s, canopo.dec_d, sirio.dec_m, sirio.dec_s}},
      {"F3 after the whole record", {{9 + 15, "<F3>"}}, "<F1>", canopo},
      {"F3 while the star line is half taken", {{9 + 3, "<F3>"}}, "<F1>", sirio},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedKeyboard keyboard;
    keyboard.bursts = {"<F1>", c.burst};
    keyboard.at_boundary = c.at_boundary;
    ended_ = false;
    EXPECT_EQ(browse(keyboard), 0);
    EXPECT_TRUE(ended_) << "the report ends the run";
    const SkyPosition& t = program().target;
    EXPECT_EQ(t.ar_h, c.target.ar_h);
    EXPECT_EQ(t.ar_m, c.target.ar_m);
    EXPECT_EQ(t.ar_s, c.target.ar_s);
    EXPECT_EQ(t.dec_d, c.target.dec_d);
    EXPECT_EQ(t.dec_m, c.target.dec_m);
    EXPECT_EQ(t.dec_s, c.target.dec_s);
    EXPECT_TRUE(exists("celest/UltPos")) << "the target was stored";
    close_all();
  }
}

TEST_F(StarBrowserTest, TheRecordCursorNeverOverflows) {
  // From 2^24 on, adding 1 in single precision changes nothing: the cursor stays, the
  // record is read past the end as any other, and the loop ends there.
  ScriptedKeyboard keyboard;
  keyboard.bursts = {"<F1>"};
  EXPECT_EQ(browse(keyboard, 16777216.0f), 55);
  EXPECT_EQ(program().record_cursor, 16777216.0f);
  EXPECT_EQ(screen().row_text(13).substr(0, 10), "Fine File:");
}

}  // namespace
}  // namespace puntamov
