/*
 * Turns the text of a time into Unix seconds or a one-line refusal, and checks whether a TZ value
 * names a zone. A full civil time is read field by field and range-checked; with an offset it is
 * converted by calendar arithmetic alone, without one the C library is asked at which moments the
 * local clock shows it. One such moment is the answer, none or two become a refusal. A bare HH:MM
 * goes the same way, tried day by day until a reading is not yet past. The readers share an index
 * that moves along the text as fields are taken.
 */
#include "almanac/when.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "errors/quote.h"

namespace puntamov::almanac {

namespace {

// ---------------------------------------------------------------------------------
// Numbers and dates
// ---------------------------------------------------------------------------------

// Exactly `n` digits at text[i]; advances i.
std::optional<int> digits(std::string_view text, std::size_t& i, std::size_t n) {
  // Needs i <= text.size(): the subtraction is unsigned and would wrap to a huge length otherwise.
  if (text.size() - i < n) return std::nullopt;
  int v = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const char c = text[i + k];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  // Moved only once all n digits are read, so a failed call leaves i where it was.
  i += n;
  return v;
}

// From `low` to `high` digits at text[i], as many as there are; advances i.
std::optional<int> some_digits(std::string_view text, std::size_t& i, std::size_t low,
                               std::size_t high) {
  std::size_t n = 0;
  while (i + n < text.size() && n < high && text[i + n] >= '0' && text[i + n] <= '9') ++n;
  if (n < low) return std::nullopt;
  // A longer run is cut at `high` and its rest left for the caller to stumble on: with high 2,
  // "2026-12-25" gives 20 and i stands at the next '2'.
  return digits(text, i, n);
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and back.
long long days_from_civil(int y, int m, int d) {
  // The year is counted from March, so that a leap day falls at its very end and shifts no later
  // month.
  y -= m <= 2;
  // Division truncates towards zero; taking off 399 first makes negative years round down to their
  // own 400-year cycle.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  // Days since 1 March: the fraction gives 0 for March, 31 for April, 61 for May, following the
  // uneven months without a table.
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The last term makes 1970-01-01 day 0. For 2027-03-28: era 5, yoe 27, doy 27, doe 9888, so
  // 730485 + 9888 - 719468 = 20905.
  return era * 146097 + doe - 719468;
}

// Sets year, month and day only; the time of day and the offset in `t` stay as the caller has
// them.
void civil_from_days(long long z, CivilTime& t) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters on the cycle's final
  // day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, so they get the year back that
  // days_from_civil took off.
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
}

// The local clock's offset east of Greenwich, seconds, at a moment.
long offset_at(double seconds) {
  // Floor, because a plain cast rounds towards zero and would move a fractional moment before 1970
  // into the next second.
  const std::time_t when = static_cast<std::time_t>(std::floor(seconds));
  std::tm tm{};
  localtime_r(&when, &tm);
  return tm.tm_gmtoff;
}

// "2027-03-28 02:30", seconds only when there are some.
std::string civil_text(const CivilTime& t) {
  char buf[48];
  if (t.second != 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute);
  return buf;
}

// "+02:00"
std::string offset_text(long seconds) {
  // The sign is dropped here and written once in front: -12600 gives 210 minutes and "-03:30". Odd
  // seconds are cut off.
  const long minutes = std::labs(seconds) / 60;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", seconds < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return buf;
}

// The zone as TZ names it, for a message.
std::string zone_text() {
  const char* tz = std::getenv("TZ");
  return tz ? "TZ " + quote_name(tz) : "the system's local time (TZ is not set)";
}

// The refusal of a text --at cannot read.
std::string unreadable(std::string_view text) {
  return "option '--at' takes a time such as 2026-12-25T21:00 or 2026-12-25T21:00+01:00 (years "
         "1900 to 2100), 21:00 (the next time the clock shows it) or dusk, not " +
         quote_name(text);
}

// ---------------------------------------------------------------------------------
// TZ
// ---------------------------------------------------------------------------------

// A zone file: a regular file that begins as every compiled zone does. Opened without
// waiting, so that a FIFO planted there cannot hold the run.
bool zone_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  char magic[4] = {};
  // The order counts: fstat must show a regular file before anything is read, so a FIFO, device or
  // directory is turned away unread. A file shorter than four bytes fails too.
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                  ::read(fd, magic, sizeof magic) == static_cast<ssize_t>(sizeof magic) &&
                  std::string_view(magic, 4) == "TZif";
  ::close(fd);
  return ok;
}

// The POSIX rule of a zone: std offset [dst [offset] [,start[/time],end[/time]]].
class PosixRule {
 public:
  explicit PosixRule(std::string_view s) : s_(s) {}

  // Walks the rule once from left to right, each part moving i_ on. "CET-1CEST,M3.5.0,M10.5.0/3"
  // goes name, offset, name, then the comma says there is no second offset, then two dates. Text
  // left over makes it invalid. Call it once per object, since i_ is not reset.
  bool valid() {
    if (!name() || !offset(24)) return false;
    if (done()) return true;
    if (!name()) return false;
    if (done()) return true;  // the library's default change dates
    // Indexing is in bounds because done() has just been ruled out.
    if (s_[i_] != ',' && !offset(24)) return false;
    if (done()) return true;
    return take(',') && date() && take(',') && date() && done();
  }

 private:
  bool done() const { return i_ == s_.size(); }
  bool take(char c) {
    if (done() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  // Three or more letters, or any letters, digits and signs between < and >.
  bool name() {
    const std::size_t start = i_;
    if (take('<')) {
      while (!done() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '+' ||
                         s_[i_] == '-'))
        ++i_;
      // `start` is the position of '<', hence the extra 1: "<+03>" counts three characters.
      return i_ - start - 1 >= 3 && take('>');
    }
    while (!done() && std::isalpha(static_cast<unsigned char>(s_[i_]))) ++i_;
    return i_ - start >= 3;
  }
  // [+-]hh[:mm[:ss]], the hours up to `most`.
  bool offset(int most) {
    // Also reads the time after a date's slash, so a sign is allowed there as well.
    if (!done() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    const auto h = some_digits(s_, i_, 1, 3);
    if (!h || *h > most) return false;
    // Up to two further parts, minutes then seconds. `most` bounds the hours alone, so 24:59:59
    // passes with most 24.
    for (int part = 0; part < 2 && !done() && s_[i_] == ':'; ++part) {
      ++i_;
      const auto m = digits(s_, i_, 2);
      if (!m || *m > 59) return false;
    }
    return true;
  }
  // Jn, n or Mm.w.d, then optionally /time.
  bool date() {
    // The J form counts days from 1, the bare number from 0, hence the different lower bounds. In
    // M3.5.0 week 5 is the last of the month and day 0 is Sunday.
    if (take('J')) {
      const auto n = some_digits(s_, i_, 1, 3);
      if (!n || *n < 1 || *n > 365) return false;
    } else if (take('M')) {
      const auto m = some_digits(s_, i_, 1, 2);
      if (!m || *m < 1 || *m > 12 || !take('.')) return false;
      const auto w = some_digits(s_, i_, 1, 1);
      if (!w || *w < 1 || *w > 5 || !take('.')) return false;
      const auto d = some_digits(s_, i_, 1, 1);
      if (!d || *d > 6) return false;
    } else {
      const auto n = some_digits(s_, i_, 1, 3);
      if (!n || *n > 365) return false;
    }
    return !take('/') || offset(167);
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<std::string> tz_problem(const char* tz, const char* tzdir) {
  if (tz == nullptr || *tz == '\0') return std::nullopt;
  std::string_view name = tz;
  // A leading colon asks for a file, so the text after it is not tried as a rule further down.
  const bool file_only = name.front() == ':';
  if (file_only) name.remove_prefix(1);
  if (name.empty()) return std::nullopt;  // ":" alone is UTC too
  // An empty directory counts as none given, like a null one.
  const std::string dir = tzdir && *tzdir ? tzdir : "/usr/share/zoneinfo";
  const std::string path = name.front() == '/' ? std::string(name) : dir + "/" + std::string(name);
  if (zone_file(path)) return std::nullopt;
  if (!file_only && PosixRule(name).valid()) return std::nullopt;
  return "TZ " + quote_name(tz) +
         " names no time zone: give a zone such as Europe/Rome or a rule such as "
         "CET-1CEST,M3.5.0,M10.5.0/3";
}

std::optional<CivilTime> parse_civil_time(std::string_view text) {
  CivilTime t;
  std::size_t i = 0;
  const auto year = digits(text, i, 4);
  // Each separator is tested for the end of the text before it is read, and i++ steps over it in
  // the same condition.
  if (!year || i >= text.size() || text[i++] != '-') return std::nullopt;
  const auto month = digits(text, i, 2);
  if (!month || i >= text.size() || text[i++] != '-') return std::nullopt;
  const auto day = digits(text, i, 2);
  if (!day || i >= text.size() || (text[i] != 'T' && text[i] != 't' && text[i] != ' '))
    return std::nullopt;
  ++i;
  const auto hour = digits(text, i, 2);
  if (!hour || i >= text.size() || text[i++] != ':') return std::nullopt;
  const auto minute = digits(text, i, 2);
  if (!minute) return std::nullopt;
  if (i < text.size() && text[i] == ':') {
    ++i;
    const auto s = digits(text, i, 2);
    if (!s) return std::nullopt;
    t.second = *s;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be tested before the day, as it indexes kDays. 2000-02-29 passes and 1900-02-29
  // does not; a leap second, :60, is refused.
  if (*year < 1900 || *year > 2100 || *month < 1 || *month > 12 || *day < 1 ||
      *day > kDays[*month - 1] + (*month == 2 && leap(*year)) || *hour > 23 || *minute > 59 ||
      t.second > 59)
    return std::nullopt;
  t.year = *year, t.month = *month, t.day = *day, t.hour = *hour, t.minute = *minute;

  const std::string_view zone = text.substr(i);
  if (zone.empty()) return t;  // local time
  if (zone == "Z" || zone == "z") {
    t.offset_minutes = 0;
    return t;
  }
  if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
  std::size_t k = 1;
  const auto oh = digits(zone, k, 2);
  if (!oh) return std::nullopt;
  int om = 0;
  // The minutes may be absent, but a colon must be followed by two digits: "+01", "+0100" and
  // "+01:00" pass, "+01:" does not.
  if (k < zone.size()) {
    if (zone[k] == ':') ++k;
    const auto m = digits(zone, k, 2);
    if (!m) return std::nullopt;
    om = *m;
  }
  if (k != zone.size() || *oh > 14 || om > 59) return std::nullopt;
  // The sign covers hours and minutes together: "-03:30" is -210, not -180 + 30.
  t.offset_minutes = (zone[0] == '-' ? -1 : 1) * (*oh * 60 + om);
  return t;
}

// Ignores `t.offset_minutes`; callers deal with a stated offset first.
LocalMoments local_moments(const CivilTime& t) {
  // The clock's reading as if it were UTC, less each offset the zone has near then:
  // a moment is the reading's when the zone has that very offset at it.
  const double reading = static_cast<double>(days_from_civil(t.year, t.month, t.day) * 86400 +
                                             t.hour * 3600 + t.minute * 60 + t.second);
  LocalMoments m;
  // The reading taken as UTC misses the true moment by the zone's offset; a day each way is wide
  // enough to see the clock on both sides of a change nearby.
  m.offset_before = offset_at(reading - 86400);
  m.offset_after = offset_at(reading + 86400);
  for (const long offset : {m.offset_before, m.offset_after, offset_at(reading)}) {
    const double at = reading - static_cast<double>(offset);
    // In Rome 2027-03-28 02:30 fails with both offsets: less 1 h it is 01:30 UTC, when +2 h
    // already holds; less 2 h it is 00:30 UTC, when +1 h still does. So count stays 0.
    if (offset_at(at) != offset) continue;
    // On an ordinary day the three offsets are equal and give one moment three times; it must
    // count once.
    if (m.count >= 1 && (at == m.first || (m.count == 2 && at == m.second))) continue;
    if (m.count == 0) {
      m.first = at, m.first_offset = offset;
    } else if (m.count == 1) {
      m.second = at, m.second_offset = offset;
    }
    if (m.count < 2) ++m.count;
  }
  // Candidates come in the order the offsets were tried, while the refusal text and parse_at rely
  // on `first` being the earlier.
  if (m.count == 2 && m.second < m.first) {
    std::swap(m.first, m.second);
    std::swap(m.first_offset, m.second_offset);
  }
  return m;
}

namespace {

// The one moment of a local time, or the line that refuses it.
AtTime one_moment(const CivilTime& t, const LocalMoments& m) {
  // Fills exactly one of `seconds` and `refusal`.
  AtTime at;
  if (m.count == 1) {
    at.seconds = m.first;
  } else if (m.count == 0) {
    // From +3600 to +7200 seconds the jump is 60, "forward 60 minutes"; a negative one reads
    // "back".
    const long jump = (m.offset_after - m.offset_before) / 60;
    at.refusal = civil_text(t) + " is no time in " + zone_text() + ": the clocks go " +
                 (jump >= 0 ? "forward " : "back ") + std::to_string(std::labs(jump)) +
                 " minutes over it";
  } else {
    char iso[32];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute);
    at.refusal = civil_text(t) + " comes twice in " + zone_text() + " (at " +
                 offset_text(m.first_offset) + ", then at " + offset_text(m.second_offset) +
                 "): give an offset, such as " + iso + offset_text(m.first_offset);
  }
  return at;
}

}  // namespace

AtTime parse_at(std::string_view text, double now) {
  AtTime at;
  if (text == "dusk") {
    at.dusk = true;
    return at;
  }
  // HH:MM, the next time the clock shows it: today, or tomorrow when it is past.
  std::size_t i = 0;
  // Tells a clock time from a full date: "21:00" has its colon after two digits,
  // "2026-12-25T21:00" has a '2' there and falls through to the full reading below.
  const auto hour = some_digits(text, i, 1, 2);
  if (hour && i < text.size() && text[i] == ':') {
    ++i;
    const auto minute = digits(text, i, 2);
    // Nothing may follow the minutes, so "21:00:30" is refused here.
    if (!minute || i != text.size() || *hour > 23 || *minute > 59) {
      at.refusal = unreadable(text);
      return at;
    }
    // This minute counts as the next: "21:00" typed at 21:00:30 is now.
    const double this_minute = std::floor(now / 60) * 60;
    // Adding the offset first makes the division count local days: 23:30 UTC at +1 h already
    // belongs to tomorrow.
    const double local_now = now + static_cast<double>(offset_at(now));
    const long long today = static_cast<long long>(std::floor(local_now / 86400));
    // Yesterday comes first because a clock set back across midnight shows its late readings
    // again.
    for (long long day = today - 1; day <= today + 2; ++day) {
      CivilTime t;
      civil_from_days(day, t);
      t.hour = *hour, t.minute = *minute;
      const LocalMoments m = local_moments(t);
      // When it would have been, had the clocks not skipped it; the later of two.
      const double last = m.count == 0   ? days_from_civil(t.year, t.month, t.day) * 86400.0 +
                                             *hour * 3600 + *minute * 60 -
                                             static_cast<double>(m.offset_before)
                          : m.count == 1 ? m.first
                                         : m.second;
      // At 21:01 today's 21:00 is past and tomorrow's is taken. A time shown twice counts as past
      // only after its second showing.
      if (last < this_minute) continue;
      // A skipped or doubled reading ends the search with its refusal; it does not slide on to the
      // next day.
      return one_moment(t, m);
    }
    at.refusal = unreadable(text);
    return at;
  }
  const std::optional<CivilTime> t = parse_civil_time(text);
  if (!t) {
    at.refusal = unreadable(text);
    return at;
  }
  // Tests that an offset is present, not that it is non-zero: "Z" stores 0 and must come this way,
  // not through local time.
  if (t->offset_minutes) {
    // East is positive, so the offset is taken off: 21:00+01:00 is 75600 - 3600 = 72000 seconds
    // into the day, 20:00 UTC.
    at.seconds = static_cast<double>(days_from_civil(t->year, t->month, t->day) * 86400 +
                                     t->hour * 3600 + t->minute * 60 + t->second -
                                     *t->offset_minutes * 60);
    return at;
  }
  return one_moment(*t, local_moments(*t));
}

}  // namespace puntamov::almanac
