// The message table, the error report and the endings of a run.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "errors/ending.h"
#include "errors/messages.h"
#include "errors/run_error.h"

namespace puntamov {
namespace {

// What a raised error reports, by the names the program raises it with: a name bound to
// the wrong number shows here as the wrong text.
TEST(Messages, TextsOfTheRaisedErrors) {
  struct Case {
    int number;
    const char* text;
  };
  const Case cases[] = {
      {err::kIllegalFunctionCall, "Illegal function call"},
      {err::kOverflow, "Overflow"},
      {err::kTypeMismatch, "Type mismatch"},
      {err::kBadFileNameOrNumber, "Bad file name or number"},
      {err::kFileNotFound, "File not found"},
      {err::kBadFileMode, "Bad file mode"},
      {err::kFileAlreadyOpen, "File already open"},
      {err::kDeviceIoError, "Device I/O error"},
      {err::kDiskFull, "Disk full"},
      {err::kInputPastEnd, "Input past end of file"},
      {err::kBadRecordNumber, "Bad record number"},
      {err::kBadFileName, "Bad file name"},
      {err::kTooManyFiles, "Too many files"},
      {err::kDeviceUnavailable, "Device unavailable"},
      {err::kPermissionDenied, "Permission denied"},
      {err::kAccessError, "Path/File access error"},
      {err::kPathNotFound, "Path not found"},
      // Numbers the program has no name for.
      {2, "Syntax error"},
      {69, "Communication-buffer overflow"},
      {255, "Unprintable error"},
      // Numbers without a text of their own.
      {1, "Unprintable error"},
      {8, "Unprintable error"},
      {60, "Unprintable error"},
      {77, "Unprintable error"},
      {254, "Unprintable error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    try {
      raise_error(c.number);
      ADD_FAILURE() << "raise_error returned";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), c.number);
      EXPECT_EQ(e.text(), c.text);
      EXPECT_STREQ(e.what(), c.text);
    }
  }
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
