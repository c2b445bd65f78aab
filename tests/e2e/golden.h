// GoogleTest assertions on whole screens and terminal modes, for the e2e tests.
//
//   EXPECT_TRUE(ScreenIs(run, {"row 1", "row 2", ..., "row 25"}, Pos{4, 70}));
//
// Expected rows are written as literal text without their trailing blanks; each is
// padded to the screen width before the comparison. A mismatch prints both screens.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace puntamov::e2e {

inline ::testing::AssertionResult ScreenIs(const PtyRun& run,
                                           const std::vector<std::string>& expected,
                                           std::optional<Pos> cursor = std::nullopt) {
  const std::string report =
      screen_mismatch(run.rows(), expected, run.screen_cols(), run.cursor(), cursor);
  if (report.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << report;
}

inline ::testing::AssertionResult ModesAre(const termios& expected, const termios& actual) {
  const std::string report = mode_difference(expected, actual);
  if (report.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the terminal's modes changed:\n" << report;
}

}  // namespace puntamov::e2e
