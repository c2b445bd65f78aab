// The message table, the error report and the endings of a run.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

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
  const Case cases[] = {
      {2, "Syntax error"},
      {5, "Illegal function call"},
      {6, "Overflow"},
      {13, "Type mismatch"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {63, "Bad record number"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {69, "Communication-buffer overflow"},
      {70, "Permission denied"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {255, "Unprintable error"},
      // Numbers without a text of their own.
      {1, "Unprintable error"},
      {8, "Unprintable error"},
      {60, "Unprintable error"},
      {77, "Unprintable error"},
      {254, "Unprintable error"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(c.number), c.text) << c.number;
}

// The end sequence's console, as a transcript: "|" for a line end, "[...]" around what
// goes to the screen only, "{flush}", "{wait}" and so on for the other calls.
class Transcript final : public EndConsole {
 public:
  void report(std::string_view text) override { out += text; }
  void report_line_end() override { out += '|'; }
  void show(std::string_view text) override { out += "[" + std::string(text) + "]"; }
  void show_line_end() override { out += "[|]"; }
  void flush() override { out += "{flush}"; }
  bool operator_present() const override { return present; }
  void discard_typed_ahead() override { out += "{discard}"; }
  void wait_any_key() override { out += "{wait}"; }
  void close_channels() override {
    out += "{close}";
    if (close_fails) raise_error(61);
  }

  std::string out;
  bool present = false;
  bool close_fails = false;
};

// The site of a statement of its own line.
void site_a() { set_current_site(Site{__builtin_FILE(), __builtin_LINE()}); }
void site_b() { set_current_site(Site{__builtin_FILE(), __builtin_LINE()}); }

// Raises an error at `site` and returns the end sequence's transcript.
std::string report_of(int number, void (*site)()) {
  Transcript con;
  int status = -1;
  try {
    site();
    raise_error(number);
  } catch (const RunError& e) {
    status = finish_run(e, con);
  }
  EXPECT_EQ(status, number);
  return con.out;
}

TEST(ErrorReport, OneLineWithItsAddressThenTheChannelsClose) {
  const std::string a = report_of(53, site_a);
  const std::string head = "|File not found in module PUNTAMOV at address ";
  const std::string tail = "|{close}{flush}";
  ASSERT_EQ(a.size(), head.size() + 9 + tail.size()) << a;
  EXPECT_EQ(a.substr(0, head.size()), head);
  EXPECT_EQ(a.substr(a.size() - tail.size()), tail);
  const std::string digits = a.substr(head.size(), 9);
  EXPECT_EQ(digits[4], ':') << a;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u})
    EXPECT_NE(std::string("0123456789ABCDEF").find(digits[i]), std::string::npos) << a;

  // Another statement shows other digits; the same one shows the same digits.
  const std::string b = report_of(53, site_b);
  EXPECT_NE(a, b);
  EXPECT_EQ(report_of(53, site_a), a);
  EXPECT_EQ(report_of(200, site_a).substr(0, 22), "|Unprintable error in ");
}

TEST(ErrorReport, TheAddressIsTheStatementsLineInItsFilesBlock) {
  const Address here = address_of(Site{"/any/where/flow.cpp", 0x2A});
  EXPECT_EQ(here.point, 0x2A);
  // The block depends on the file's name, not on where the tree was checked out.
  EXPECT_EQ(address_of(Site{"flow.cpp", 7}).block, here.block);
  EXPECT_NE(address_of(Site{"move_report.cpp", 7}).block, here.block);
}

TEST(Endings, WhatEachEndingShowsAndWhetherItWaits) {
  const struct {
    const char* what;
    Ending how;
    bool present;
    int status;
    const char* transcript;
  } cases[] = {
      {"orderly", Ending::Orderly, true, kExitOrderly, "{close}{flush}"},
      {"break, redirected", Ending::Break, false, kExitBreak, "{discard}[*Break*]{close}{flush}"},
      {"break at the console", Ending::Break, true, kExitBreak,
       "{discard}[*Break*]{close}[|][Hit any key to return to system]{flush}{discard}{wait}[|]"
       "{flush}"},
  };
  for (const auto& c : cases) {
    Transcript con;
    con.present = c.present;
    EXPECT_EQ(finish_run(RunEnd(c.how), con), c.status) << c.what;
    EXPECT_EQ(con.out, c.transcript) << c.what;
  }
}

TEST(Endings, AStartUpFailureIsReportedPlainly) {
  Transcript startup;
  startup.present = true;  // there is no console to wait on
  EXPECT_EQ(finish_run(RunEnd(Ending::StartupFailure, msg::init_failed), startup),
            kExitStartup);
  EXPECT_EQ(startup.out, "|Error during runtime initialization|");
}

TEST(Endings, AnErrorWhileClosingStillEndsTheRun) {
  Transcript con;
  con.close_fails = true;
  EXPECT_EQ(finish_run(RunEnd(Ending::Orderly), con), kExitOrderly);
  EXPECT_EQ(con.out, "{close}{flush}");
}

}  // namespace
}  // namespace puntamov
