/*
 * Fetches one 40-byte record from a catalogue stream, runs the program's own parser on it and
 * prints what came out. run_show checks the record number, opens the file and hands its stream to
 * show_record, which prints nothing itself: it fills a ShownRecord with the star line, the target
 * and flags for a failed, absent or short read. run_show then turns these into messages and an
 * exit status, testing the failed read first and the partly missing record last, since a record
 * with no bytes at all sets past_end too.
 */
#include "catalogue/show.h"

#include <array>
#include <charconv>
#include <iostream>
#include <optional>

#include "almanac/fields.h"
#include "almanac/input.h"
#include "calc/star_record_layout.h"
#include "console/console.h"
#include "console/number_format.h"
#include "errors/messages.h"
#include "errors/quote.h"
#include "errors/run_error.h"

namespace puntamov::catalogue {

using namespace almanac;  // NOLINT(google-build-using-namespace)

namespace rec = star_record;

ShownRecord show_record(std::istream& catalogue, long long n) {
  ShownRecord shown;
  std::array<char, rec::kRecordLength> buffer{};
  const long long start = (n - 1) * static_cast<long long>(rec::kRecordLength);
  catalogue.seekg(start);
  // A pipe fails the seek with failbit, not badbit; the flags are then cleared and the bytes ahead
  // of the record skipped by reading, 80 of them for n = 3. This counts on the stream still
  // standing at its beginning.
  if (!catalogue && !catalogue.bad()) {
    catalogue.clear();
    catalogue.ignore(start);
  }
  std::streamsize got = 0;
  if (catalogue) {
    catalogue.read(buffer.data(), buffer.size());
    got = catalogue.gcount();
  }
  // In a file of 100 bytes, record 3 starts at 80 and gets 20 bytes, which sets past_end alone;
  // record 4 starts at 120, gets none and sets both flags. The rest of the buffer keeps its
  // initial zeros.
  shown.past_end = got < static_cast<std::streamsize>(buffer.size());
  shown.beyond_end = got == 0;
  // Has to be taken before clear() below wipes the stream's state.
  shown.read_failed = catalogue.bad();
  catalogue.clear();

  // The program's own parsing, with variables and a screen of its own, and channel 2's
  // field text bound to this buffer.
  Program g;
  Screen own_screen;
  g.field_text = std::string_view(buffer.data(), rec::kFieldWidth);
  {
    const ProgramScope variables(g);
    const ScreenScope on(own_screen);
    try {
      parse_star_record();
    } catch (const RunError& e) {
      shown.error = e.number();
    }
  }
  // Copied after a run-time error as well, so the line shows whatever the parser had put on the
  // screen by then.
  shown.star_line = std::string(own_screen.row_text(1).substr(0, rec::kRecordLength));
  shown.target = g.target;
  return shown;
}

}  // namespace puntamov::catalogue

namespace puntamov::catalogue {

namespace {

constexpr long long kLastRecord = 2147483647;

// A record number as the user types it: digits only, from 1.
std::optional<long long> record_number(std::string_view text) {
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The end check turns away "12x", and the upper limit keeps the offset (n - 1) * 40 far inside a
  // long long.
  if (ec != std::errc{} || end != text.data() + text.size() || n < 1 || n > kLastRecord)
    return std::nullopt;
  return n;
}

std::string trimmed_number(float v) {
  std::string t = number_text(v);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (!t.empty() && t.front() == ' ') t.erase(0, 1);
  return t;
}

int run_show(const Invocation& inv, Report& report) {
  const std::optional<long long> n = record_number(inv.operands[1]);
  if (!n) {
    return inv.refuse("N is a record number from 1 to " + std::to_string(kLastRecord) + ", not " +
                      quote_name(inv.operands[1]));
  }
  InputFile in(inv.operands[0]);
  if (!in.is_open()) return report.fail(in.problem());
  const ShownRecord r = show_record(in.stream(), *n);
  if (r.read_failed) return report.fail(in.problem());
  // A record wholly past the end would show only what zero bytes read as (a blank star
  // line, the target 0 0 0): nothing there is the file's, so only the error is told.
  if (r.beyond_end) {
    std::cerr << in.name() << ": record " << *n
              << " lies past the end of the file: it holds fewer records\n";
    return kExitFinding;
  }
  const SkyPosition& t = r.target;
  std::cout << utf8_of_cp437(r.star_line) << '\n';
  if (r.error != 0) {
    // Flushed so that the star line comes before the error when both streams go to one terminal.
    std::cout.flush();
    std::cerr << in.name() << ": record " << *n << ": the program stops here with run-time error "
              << r.error << " \"" << error_text(r.error) << "\"\n";
    return kExitFinding;
  }
  std::cout << "AR " << trimmed_number(t.ar_h) << ' ' << trimmed_number(t.ar_m) << ' '
            << trimmed_number(t.ar_s) << '\n'
            << "DEC " << trimmed_number(t.dec_d) << ' ' << trimmed_number(t.dec_m) << ' '
            << trimmed_number(t.dec_s) << '\n';
  std::cout.flush();
  if (r.past_end) {
    std::cerr << in.name() << ": record " << *n
              << " reaches past the end of the file: the program reads zero bytes there\n";
    return kExitFinding;
  }
  return kExitSuccess;
}

}  // namespace

Command show_command() {
  Command c;
  c.name = "show";
  c.operands = {"FILE", "N"};
  c.summary =
      "Shows record N (from 1) of the catalogue FILE as the program's star line, then the "
      "target it takes from it (AR and DEC).";
  c.description =
      "The record is read as the program reads it: 40 bytes at (N - 1) * 40, zero bytes "
      "where the file ends.";
  c.exit_status =
      "0 when the program takes the record, 1 when it stops there with a run-time error, "
      "when the record reaches past the end, or when FILE cannot be read";
  c.run = run_show;
  return c;
}

}  // namespace puntamov::catalogue
