#include "catalogue/check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "almanac/input.h"
#include "calc/star_record_layout.h"
#include "codepage/cp437.h"

namespace puntamov::catalogue {

using namespace almanac;  // NOLINT(google-build-using-namespace)

namespace {

namespace rec = star_record;
using rec::Field;
using rec::in_record;

constexpr std::array<std::string_view, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "TAB", "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// The browser counts records in single precision: past 2^24 one more is the same count.
constexpr long long kReachableRecords = 1LL << 24;

constexpr long long kHeadEnd = rec::kLineLength;

bool is_control(unsigned char b) { return b < 0x20 || b == 0x7F; }

std::string control_name(unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s = "control byte 0x";
  s += kHex[b >> 4];
  s += kHex[b & 15];
  s += " (";
  s += b == 0x7F ? "DEL" : kControlNames[b];
  s += ')';
  return s;
}

// A part of the RA or DEC that the program converts as a number, and its limit.
struct NumberPart {
  Field field;
  std::string_view what;
  int below;  // the part must be less than this
};

constexpr Field kDegreesSign{in_record(rec::kDec, rec::kDecDegrees).first, 1};
constexpr Field kDegreesDigits{kDegreesSign.first + 1, rec::kDecDegrees.width - 1};

constexpr std::array<NumberPart, 6> kParts = {{
    {in_record(rec::kRa, rec::kRaHours), "RA hours", 24},
    {in_record(rec::kRa, rec::kRaMinutes), "RA minutes", 60},
    {in_record(rec::kRa, rec::kRaSeconds), "RA seconds", 60},
    {in_record(rec::kRa, rec::kRaTenths), "RA tenths", 10},
    {kDegreesDigits, "DEC degrees", 91},
    {in_record(rec::kDec, rec::kDecMinutes), "DEC minutes", 60},
}};
constexpr NumberPart kDecSeconds{in_record(rec::kDec, rec::kDecSeconds), "DEC seconds", 60};

class Checker {
 public:
  Checker(std::string_view name, std::ostream& report, long long max_shown)
      : name_(name), report_(report), max_shown_(max_shown) {}

  CheckResult run(std::istream& in) {
    std::vector<char> buffer(64 * 1024);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const std::size_t n = static_cast<std::size_t>(in.gcount());
      const auto* data = reinterpret_cast<const unsigned char*>(buffer.data());
      for (std::size_t i = 0; i < n;) {
        const std::size_t run = counting_run(data + i, n - i);
        if (run == 0) byte(data[i++]);
        i += run;
      }
    }
    // What the file holds is not known past a failed read: no verdict on its end.
    if (in.bad()) {
      result_.read_failed = true;
      return result_;
    }
    finish();
    return result_;
  }

 private:
  // Past the fields and inside a record, bytes other than a line end or a first control
  // byte need nothing but counting: takes such a run at once and returns its length.
  // This keeps the check of a gigabyte of junk to seconds.
  std::size_t counting_run(const unsigned char* p, std::size_t n) {
    if (column_ <= kHeadEnd || pending_cr_ || record_left_ == 0) return 0;
    const std::size_t limit = std::min(n, record_left_);
    const bool controls_counted = controls_ >= 2;
    long long controls = 0;
    std::size_t j = 0;
    for (; j < limit; ++j) {
      const unsigned char b = p[j];
      if (b == '\n' || b == '\r') break;
      if (is_control(b)) {
        if (!controls_counted) break;
        ++controls;
      }
    }
    controls_ += controls;
    record_left_ -= j;
    offset_ += static_cast<long long>(j);
    column_ += static_cast<long long>(j);
    return j;
  }

  void byte(unsigned char b) {
    if (record_left_-- == 0) record_start();
    ++offset_;
    if (b == '\n') {
      if (!pending_cr_) add(column_, "line ends in LF without CR: it shifts every later record");
      end_line(column_ - 1 - (pending_cr_ ? 1 : 0));
      return;
    }
    if (pending_cr_) control(column_ - 1, '\r');  // a CR that no LF follows
    pending_cr_ = b == '\r';
    if (is_control(b) && !pending_cr_) control(column_, b);
    if (column_ <= static_cast<long long>(rec::kLineLength))
      head_[column_ - 1] = static_cast<char>(b);
    ++column_;
  }

  void record_start() {
    record_left_ = rec::kRecordLength - 1;
    ++result_.records;
    last_record_ = {line_, column_};
    if (result_.records == kReachableRecords + 1) {
      add(column_, "record " + std::to_string(kReachableRecords + 1) +
                       " starts here: the browser counts records only to " +
                       std::to_string(kReachableRecords) + ", so no later record can be reached");
    }
  }

  void control(long long column, unsigned char b) {
    if (controls_++ == 0)
      add(column, control_name(b));
    else if (controls_ == 2)
      more_controls_column_ = column;
  }

  // A line ends: its length, then its fields, then its faults. A line of the wrong
  // length comes first, whatever its column: it is the cause, and the faults of its
  // fields are often only the shift it makes. The others follow in column order.
  void end_line(long long length) {
    if (controls_ > 1) {
      add(more_controls_column_,
          "and " + std::to_string(controls_ - 1) + " more control bytes on this line");
    }
    const auto expected = static_cast<long long>(rec::kLineLength);
    if (length != expected) {
      show(line_, std::min(length, expected) + 1,
           "line is " + std::to_string(length) +
               " characters long, not 38: it shifts every later record");
    }
    check_fields(static_cast<std::size_t>(std::min(length, expected)));
    std::stable_sort(faults_.begin(), faults_.end(),
                     [](const Fault& a, const Fault& b) { return a.column < b.column; });
    for (const Fault& f : faults_) show(line_, f.column, f.text);
    faults_.clear();
    controls_ = 0;
    pending_cr_ = false;
    ++line_;
    column_ = 1;
  }

  // The RA and DEC as the program converts them, for the part of them the line holds.
  void check_fields(std::size_t length) {
    const std::string_view line(head_.data(), length);
    if (kDegreesSign.first <= length) {
      const char sign = line[kDegreesSign.first - 1];
      if (sign != '+' && sign != '-' && sign != ' ' &&
          !is_control(static_cast<unsigned char>(sign)))
        add(kDegreesSign.first, "DEC sign: " + quoted(sign) + " is not +, - or a blank");
    }
    std::array<int, kParts.size()> value{};
    std::array<bool, kParts.size()> read{};
    for (std::size_t k = 0; k < kParts.size(); ++k) read[k] = number(line, kParts[k], value[k]);
    int seconds = 0;
    const bool seconds_read = number(line, kDecSeconds, seconds);
    // 90 degrees is the pole itself: no minutes or seconds beyond it.
    if (read[4] && value[4] == 90 && ((read[5] && value[5] > 0) || (seconds_read && seconds > 0)))
      add(kDegreesDigits.first, "DEC beyond 90 degrees");
  }

  // Reads a part as its digits; reports a character that is not one, or a value out of
  // range. False when the part is not (wholly) there or not all digits.
  bool number(std::string_view line, const NumberPart& p, int& value) {
    if (p.field.last() > line.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < p.field.width; ++i) {
      const char c = line[p.field.first - 1 + i];
      if (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        continue;
      }
      // A control byte is reported once, as itself.
      if (!is_control(static_cast<unsigned char>(c)))
        add(static_cast<long long>(p.field.first + i),
            std::string(p.what) + ": " + quoted(c) + " where the program reads a digit");
      return false;
    }
    if (value >= p.below) {
      add(static_cast<long long>(p.field.first),
          std::string(p.what) + " " + std::to_string(value) +
              (p.below == 91 ? ": beyond 90" : ": must be below " + std::to_string(p.below)));
    }
    return true;
  }

  static std::string quoted(char c) {
    if (c == ' ') return "a blank";
    std::string s = "'";
    cp437::append_utf8(s, static_cast<std::uint8_t>(c));
    return s + "'";
  }

  void finish() {
    if (offset_ == 0) {
      show(1, 1, "the catalogue is empty: it holds no star");
      return;
    }
    if (column_ > 1) {
      // A CR as the very last byte is the first half of a line end, not a stray byte.
      const bool cr = pending_cr_;
      add(column_, cr ? "last line ends in CR without LF" : "last line has no line end (CR LF)");
      end_line(column_ - 1 - (cr ? 1 : 0));
    }
    // A fact about the end of the file, so it comes after the faults of the lines.
    const long long cut = offset_ % static_cast<long long>(rec::kRecordLength);
    if (cut != 0) {
      show(last_record_.line, last_record_.column,
           "last record is cut short: " + std::to_string(cut) + " of 40 bytes");
    }
    if (result_.faults > shown_) {
      report_ << name_ << ": " << result_.faults << " faults, the first " << shown_ << " shown\n";
    }
  }

  void add(long long column, std::string text) { faults_.push_back({column, std::move(text)}); }

  void show(long long line, long long column, const std::string& text) {
    if (shown_ < max_shown_) {
      report_ << name_ << ':' << line << ':' << column << ": " << text << '\n';
      ++shown_;
    }
    ++result_.faults;
  }

  struct Fault {
    long long column;
    std::string text;
  };
  struct Position {
    long long line = 1, column = 1;
  };

  std::string_view name_;
  std::ostream& report_;
  long long max_shown_;
  CheckResult result_;
  long long shown_ = 0;

  long long offset_ = 0;                       // bytes read so far
  std::size_t record_left_ = 0;                // bytes of the current record still to come
  long long line_ = 1, column_ = 1;            // where the next byte goes
  std::array<char, rec::kLineLength> head_{};  // the first 38 characters of the line
  bool pending_cr_ = false;                    // the last byte was a CR
  long long controls_ = 0;                     // control bytes on this line
  long long more_controls_column_ = 0;
  std::vector<Fault> faults_;  // faults of this line
  Position last_record_;
};

}  // namespace

CheckResult check_catalogue(std::istream& in, std::string_view name, std::ostream& report,
                            long long max_shown) {
  return Checker(name, report, max_shown).run(in);
}

Command check_command() {
  Command c;
  c.name = "check";
  c.operands = {"FILE"};
  c.summary =
      "Reports each fault of the catalogue FILE that the program would meet, one line "
      "each on standard output as FILE:LINE:COLUMN: message; nothing when it is good.";
  c.description =
      "Lines that are not 38 characters and CR LF, control bytes, RA and DEC that the program "
      "cannot read or that lie out of range, a last record cut short, an empty file. At most "
      "100 faults are shown, then their count.";
  c.exit_status = "0 when FILE is good, 1 when it has a fault or cannot be read";
  c.run = [](const Invocation& inv, Report& report) {
    InputFile in(inv.operands[0]);
    if (!in.is_open()) return report.fail(in.problem());
    const CheckResult r = check_catalogue(in.stream(), in.name(), std::cout);
    if (r.read_failed) return report.fail(in.problem());
    return r.faults == 0 ? kExitSuccess : kExitFinding;
  };
  return c;
}

}  // namespace puntamov::catalogue
