// The message table, the error report and the endings of a run.
#include <gtest/gtest.h>

#include <string>

#include "console/boundary.h"
#include "console/console.h"
#include "errors/ending.h"
#include "errors/messages.h"
#include "errors/run_error.h"

namespace puntamov {
namespace {

TEST(Messages, TextsOfTheErrorTable) {
  struct Case {
    int number;
    const char* text;
  };
  // 1, 60 and 77 lie right beside numbers that have a text, so a lookup that is off by one would
  // show.
  const Case cases[] = {
      {2, "Syntax error"},          {5, "Illegal function call"},
      {6, "Overflow"},              {13, "Type mismatch"},
      {52, "Bad file name or number"}, {53, "File not found"},
      {54, "Bad file mode"},        {55, "File already open"},
      {57, "Device I/O error"},     {61, "Disk full"},
      {62, "Input past end of file"}, {63, "Bad record number"},
      {64, "Bad file name"},        {67, "Too many files"},
      {68, "Device unavailable"},   {69, "Communication-buffer overflow"},
      {70, "Permission denied"},    {75, "Path/File access error"},
      {76, "Path not found"},       {255, "Unprintable error"},
      // Numbers without a text of their own.
      {1, "Unprintable error"},     {8, "Unprintable error"},
      {60, "Unprintable error"},    {77, "Unprintable error"},
      {254, "Unprintable error"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(c.number), c.text) << c.number;
}

std::string trimmed(int row) {
  std::string r(screen().row_text(row));
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is
  // erased.
  r.erase(r.find_last_not_of(' ') + 1);
  return r;
}

// Raises an error at a statement of its own line and returns the report's row.
std::string report_of(int number, void (*site)()) {
  // Puts the cursor on row 1, so the report is expected on row 2, the row returned below.
  screen().clear();
  ConsoleSetup setup;
  setup.stdin_redirected = true;  // no closing key prompt
  set_console(setup);
  // No report ends with -1, so the check below also fails when nothing was thrown.
  int status = -1;
  try {
    site();
    raise_error(number);
  } catch (const RunError& e) {
    status = finish_run(e);
  }
  EXPECT_EQ(status, number);
  set_console(ConsoleSetup{});
  return trimmed(2);
}

// Two functions with the same body give two statements that differ only in where they stand.
void site_a() { statement(); }
void site_b() { statement(); }

TEST(ErrorReport, OneLineBelowTheCursorWithItsAddress) {
  const std::string a = report_of(53, site_a);
  const std::string head = "File not found in module PUNTAMOV at address ";
  // The 9 characters are four hex digits, a colon and four more, as in 12AB:00F3; the loop below
  // skips index 4, the colon.
  ASSERT_EQ(a.size(), head.size() + 9) << a;
  EXPECT_EQ(a.substr(0, head.size()), head);
  const std::string digits = a.substr(head.size());
  EXPECT_EQ(digits[4], ':') << a;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u})
    EXPECT_NE(std::string("0123456789ABCDEF").find(digits[i]), std::string::npos) << a;
  EXPECT_EQ(trimmed(1), "");
  // The report ends its line, leaving the cursor at the start of the row below it.
  EXPECT_EQ(screen().row(), 3);
  EXPECT_EQ(screen().column(), 1);

  // Another statement shows other digits; the same one shows the same digits.
  const std::string b = report_of(53, site_b);
  // Both reports have the same error number, so only the address can make them differ.
  EXPECT_NE(a, b);
  EXPECT_EQ(report_of(53, site_a), a);
  // 200 has no text of its own: the report falls back to the common one, while report_of still
  // expects 200 as the status.
  EXPECT_EQ(report_of(200, site_a).substr(0, 21), "Unprintable error in ");
}

TEST(Endings, BreakWritesAtTheCursorWithoutALineEnd) {
  screen().clear();
  // Leaves the cursor right behind the text, where the break message has to continue on the same
  // row.
  screen().put("? 12");
  ConsoleSetup setup;
  setup.stdout_redirected = true;
  set_console(setup);
  const int status = finish_run(RunEnd(Ending::Break));
  set_console(ConsoleSetup{});
  EXPECT_EQ(status, kExitBreak);
  EXPECT_EQ(trimmed(1), "? 12*Break*");
}

TEST(Endings, OrderlyEndClosesChannelsAndLeavesTheScreen) {
  // Static, so that the hook can count without capturing anything; the reset below keeps a
  // repeated run of the test from starting at 1.
  static int closes = 0;
  closes = 0;
  set_close_hook([] { ++closes; });
  screen().clear();
  screen().put("Fine ");
  EXPECT_EQ(finish_run(RunEnd(Ending::Orderly)), 0);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(trimmed(1), "Fine");

  // An error while closing still ends the run.
  set_close_hook([] { raise_error(61); });
  // The error raised in the hook must neither escape finish_run nor turn the status into 61.
  EXPECT_EQ(finish_run(RunEnd(Ending::Orderly)), 0);
  // The hook outlives the test, so it is removed before another ending can call it.
  set_close_hook(nullptr);
}

}  // namespace
}  // namespace puntamov
