// What the whole runs through the star browser under faults share: the menu, the
// function keys as xterm sends them, numbered catalogue records and their star lines,
// entering the browser, paging, the error report's row, and the end of the run.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/run_checks.h"

namespace puntamov::e2e::browser {

inline const std::string kPosition = "5 30 0 45 10 20\r\n";
inline const std::string kHeader = "Stella      Num Cos AR       Dec     Mag";
inline const std::string kF1 = "\x1bOP";
inline const std::string kF2 = "\x1bOQ";
inline const std::string kF3 = "\x1bOR";
inline const std::string kEndOfCatalogue = "Fine File:";

inline std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Catalogue record n of a family of stars (`tag` tells families apart): 38 characters
// and CR LF. Its RA is n hours (mod 24), n mod 60 minutes and 15.5 seconds, its DEC
// -(n mod 90) degrees, 20 minutes and 40 seconds.
inline std::string record(int n, char tag = 'S') {
  char line[64];
  std::snprintf(line, sizeof line, "%c%05d      %03d Ori %02d%02d155-%02d20 402.5\r\n", tag, n,
                n % 1000, n % 24, n % 60, n % 90);
  return line;
}

inline std::string records(int first, int last, char tag = 'S') {
  std::string out;
  for (int n = first; n <= last; ++n) out += record(n, tag);
  return out;
}

// The star line of a record (its bytes, not yet glyphs): name and number, constellation,
// RA, DEC and magnitude, with a blank between each two, where bytes 16 and 20 stood.
inline std::string star_line(const std::string& rec) {
  return rec.substr(0, 15) + " " + rec.substr(16, 3) + " " + rec.substr(20, 7) + " " +
         rec.substr(27, 8) + " " + rec.substr(35, 3);
}

// "TEXT in module PUNTAMOV at address XXXX:YYYY".
inline bool is_report(const std::string& row, const std::string& text) {
  const std::string head = text + " in module PUNTAMOV at address ";
  const std::string r = rtrim(row);
  return r.size() == head.size() + 9 && r.compare(0, head.size(), head) == 0 &&
         r[head.size() + 4] == ':';
}

// The row that holds the report of `text`, 0 when none does.
inline int report_row(const PtyRun& run, const std::string& text) {
  for (int r = 1; r <= run.screen_rows(); ++r)
    if (is_report(run.row(r), text)) return r;
  return 0;
}

// Waits for the choice prompt, answers 2 and waits for the menu's last line and for the
// browser's sleep until a key (its keys armed, the empty star line shown by then).
inline ::testing::AssertionResult in_browser(PtyRun& run) {
  if (!at_choice_prompt(run)) return at_choice_prompt(run);
  run.send("2\r");
  if (!run.wait_for_text(11, kHeader) || !run.wait_for([&] { return run.asleep(); }))
    return ::testing::AssertionFailure() << "no menu; row 11: |" << run.row(11) << "|";
  run.pump();  // the frame sent before the sleep
  return ::testing::AssertionSuccess();
}

// Presses a key and waits until row 12 shows `line`.
inline ::testing::AssertionResult page(PtyRun& run, const std::string& key,
                                       const std::string& line) {
  run.send(key);
  if (run.wait_for([&] { return rtrim(run.row(12)) == rtrim(line); }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "row 12 is |" << run.row(12) << "|, not |" << line
                                       << "|";
}

// Pages forward to record n from the start of the browser.
inline ::testing::AssertionResult page_to(PtyRun& run, int n, char tag = 'S') {
  for (int k = 1; k <= n; ++k)
    if (auto r = page(run, kF1, star_line(record(k, tag))); !r) return r << " (record " << k << ")";
  return ::testing::AssertionSuccess();
}

// Waits for the key prompt of error `text` and ends the run with a key; returns how it
// ended.
inline ExitStatus ends_with_error(PtyRun& run, const std::string& text) {
  if (!run.wait_for_text(kKeyPrompt)) {
    ADD_FAILURE() << "no key prompt; row 13: |" << run.row(13) << "|";
    return run.wait_exit(Millis{0});
  }
  EXPECT_NE(report_row(run, text), 0) << "no report of \"" << text << "\"";
  return press_keys_until_exit(run);
}

}  // namespace puntamov::e2e::browser
