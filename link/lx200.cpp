#include "link/lx200.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace puntamov::link {

namespace {

using star_record::DecParts;
using star_record::RaParts;

constexpr char kAck = '\x06';

// A run of decimal digits, at least `least` and at most `most` of them, taken from the
// front of `t`.
std::optional<int> take_digits(std::string_view& t, std::size_t least, std::size_t most) {
  std::size_t n = 0;
  int v = 0;
  while (n < t.size() && n < most && t[n] >= '0' && t[n] <= '9') v = v * 10 + (t[n++] - '0');
  if (n < least) return std::nullopt;
  t.remove_prefix(n);
  return v;
}

bool take(std::string_view& t, std::string_view one_of) {
  if (t.empty() || one_of.find(t.front()) == std::string_view::npos) return false;
  t.remove_prefix(1);
  return true;
}

std::string_view without_blanks(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

template <class... Args>
std::string formatted(const char* format, Args... args) {
  std::array<char, 48> buffer{};
  const int n = std::snprintf(buffer.data(), buffer.size(), format, args...);
  return std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Degrees as "sDD*MM" (signed) or "DDD*MM", rounded to the minute of arc.
std::string degrees_minutes(double degrees, bool is_signed) {
  const long long minutes = std::llround(std::fabs(degrees) * 60);
  const char sign = degrees < 0 && minutes > 0 ? '-' : '+';
  if (is_signed) return formatted("%c%02lld*%02lld", sign, minutes / 60, minutes % 60);
  return formatted("%03lld*%02lld", minutes / 60, minutes % 60);
}

// Degrees as "sDD*MM'SS" (signed) or "DDD*MM'SS", rounded to the second of arc.
std::string degrees_minutes_seconds(double degrees, bool is_signed) {
  const long long seconds = std::llround(std::fabs(degrees) * 3600);
  const char sign = degrees < 0 && seconds > 0 ? '-' : '+';
  const long long d = seconds / 3600, m = seconds / 60 % 60, sec = seconds % 60;
  if (is_signed) return formatted("%c%02lld*%02lld'%02lld", sign, d, m, sec);
  return formatted("%03lld*%02lld'%02lld", d % 360, m, sec);
}

// An angle as the site setters give it: an optional sign (when `is_signed`), up to
// `digits` digits of degrees, '*' (or 0xDF, ':'), two digits of minutes, perhaps ':SS'.
// Nothing when it is not one or lies beyond `most` degrees.
std::optional<double> parse_setter_angle(std::string_view text, bool is_signed, std::size_t digits,
                                         double most) {
  std::string_view t = without_blanks(text);
  bool negative = false;
  if (is_signed && !t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  const auto d = take_digits(t, 1, digits);
  if (!d || !take(t, std::string_view("*:\xDF", 3))) return std::nullopt;
  const auto m = take_digits(t, 2, 2);
  if (!m || *m >= 60) return std::nullopt;
  int sec = 0;
  if (take(t, ":'")) {
    const auto s = take_digits(t, 2, 2);
    if (!s || *s >= 60) return std::nullopt;
    sec = *s;
  }
  const double value = *d + *m / 60.0 + sec / 3600.0;
  if (!t.empty() || value > most) return std::nullopt;
  return negative ? -value : value;
}

bool valid_time(std::string_view text) {
  std::string_view t = without_blanks(text);
  const auto h = take_digits(t, 2, 2);
  if (!h || !take(t, ":")) return false;
  const auto m = take_digits(t, 2, 2);
  if (!m || !take(t, ":")) return false;
  const auto sec = take_digits(t, 2, 2);
  return sec && t.empty() && *h < 24 && *m < 60 && *sec < 60;
}

bool valid_date(std::string_view text) {
  std::string_view t = without_blanks(text);
  const auto mo = take_digits(t, 2, 2);
  if (!mo || !take(t, "/")) return false;
  const auto d = take_digits(t, 2, 2);
  if (!d || !take(t, "/")) return false;
  const auto y = take_digits(t, 2, 2);
  if (!y || !t.empty() || *mo < 1 || *mo > 12 || *d < 1) return false;
  // Two digits of year, of whichever century the client means: every year divisible by
  // four has a 29 February in both (1900 and 2100 fall outside either reading).
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*mo == 2 && *d == 29) return *y % 4 == 0;
  return *d <= kDays[*mo - 1];
}

// The hours the client adds to local time for UTC: "sHH" or "sHH.H", within 24.
bool valid_offset(std::string_view text) {
  std::string_view t = without_blanks(text);
  take(t, "+-");
  const auto h = take_digits(t, 1, 2);
  if (!h) return false;
  if (take(t, ".") && !take_digits(t, 1, 1)) return false;
  return t.empty() && *h <= 24;
}

}  // namespace

std::optional<RaParts> parse_lx200_ra(std::string_view text) {
  std::string_view t = without_blanks(text);
  const auto h = take_digits(t, 1, 2);
  if (!h || !take(t, ":")) return std::nullopt;
  const auto m = take_digits(t, 1, 2);
  if (!m) return std::nullopt;
  RaParts ra{*h, *m, 0, 0};
  if (take(t, ".")) {  // low precision: tenths of a minute, six seconds each
    const auto tenth = take_digits(t, 1, 1);
    if (!tenth) return std::nullopt;
    ra.s = *tenth * 6;
  } else {
    if (!take(t, ":")) return std::nullopt;
    const auto s = take_digits(t, 1, 2);
    if (!s) return std::nullopt;
    ra.s = *s;
    if (take(t, ".")) {
      const auto tenth = take_digits(t, 1, 1);
      if (!tenth) return std::nullopt;
      ra.tenths = *tenth;
    }
  }
  if (!t.empty() || ra.h >= 24 || ra.m >= 60 || ra.s >= 60) return std::nullopt;
  return ra;
}

std::optional<DecParts> parse_lx200_dec(std::string_view text) {
  std::string_view t = without_blanks(text);
  const bool south = !t.empty() && t.front() == '-';
  take(t, "+-");
  const auto d = take_digits(t, 1, 2);
  // The handsets' own degree sign is the byte 0xDF.
  if (!d || !take(t, std::string_view("*:'\xDF", 4))) return std::nullopt;
  const auto m = take_digits(t, 1, 2);
  if (!m) return std::nullopt;
  DecParts dec{south, *d, *m, 0};
  if (take(t, ":'")) {
    const auto s = take_digits(t, 1, 2);
    if (!s) return std::nullopt;
    dec.s = *s;
  }
  if (!t.empty() || dec.m >= 60 || dec.s >= 60) return std::nullopt;
  if (dec.d * 3600 + dec.m * 60 + dec.s > 90 * 3600) return std::nullopt;
  if (dec.d == 0 && dec.m == 0 && dec.s == 0) dec.south = false;  // -00*00:00 is the equator
  return dec;
}

std::string lx200_ra_text(double hours, bool high_precision) {
  if (!std::isfinite(hours)) hours = 0;
  const double seconds = std::fmod(std::fmod(hours * 3600, 86400) + 86400, 86400);
  if (high_precision) {
    const long long s = std::llround(seconds) % 86400;
    return formatted("%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  }
  const long long tenths = std::llround(seconds / 6) % 14400;  // tenths of a minute
  return formatted("%02lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
}

std::string lx200_dec_text(double degrees, bool high_precision) {
  if (!std::isfinite(degrees)) degrees = 0;
  degrees = std::fmax(-90.0, std::fmin(90.0, degrees));
  if (!high_precision) return degrees_minutes(degrees, true);
  const long long s = std::llround(std::fabs(degrees) * 3600);
  const char sign = degrees < 0 && s > 0 ? '-' : '+';
  return formatted("%c%02lld*%02lld:%02lld", sign, s / 3600, s / 60 % 60, s % 60);
}

// ---------------------------------------------------------------------------------------
// The dialect: one row per command.

struct Lx200Session::Access {
  Mount& mount;
  const std::string& client;
  std::optional<RaParts>& ra;
  std::optional<DecParts>& dec;
  bool& high_precision;
};

namespace {

using Access = Lx200Session::Access;
using Answer = void (*)(Access& a, std::string_view argument, std::string& out);

struct Command {
  std::string_view text;  // what the command starts with, after the ':'
  Answer answer;
};

constexpr std::string_view kProduct = "puntamov-link#";
constexpr std::string_view kFirmwareNumber = "1.0#";
constexpr std::string_view kFirmwareDate = "Jan 02 2027#";
constexpr std::string_view kFirmwareTime = "00:00:00#";
// What the classic handset shows while it updates the planets after a new date: INDI's
// generic driver reads both strings.
constexpr std::string_view kDateAccepted =
    "1Updating Planetary Data#                              #";
constexpr std::string_view kSynced = " M31 EX GAL MAG 3.5 SZ178.0'#";
constexpr std::string_view kRefused = "0";
// The distance bars of a mount that does not move: none.
constexpr std::string_view kNoBars = "#";
// The format of the time, 24 hours.
constexpr std::string_view kTwentyFourHours = "24#";
// A polar mount, tracking, aligned on one star: the stored position is in RA and DEC,
// and the mount is taken to follow the sky.
constexpr std::string_view kPolarTracking = "PT1#";

void nothing(Access&, std::string_view, std::string&) {}
template <const std::string_view& text>
void fixed(Access&, std::string_view, std::string& out) {
  out += text;
}

void get_ra(Access& a, std::string_view, std::string& out) {
  out += lx200_ra_text(a.mount.position().ra_hours, a.high_precision) + '#';
}
void get_dec(Access& a, std::string_view, std::string& out) {
  out += lx200_dec_text(a.mount.position().dec_degrees, a.high_precision) + '#';
}
void toggle_precision(Access& a, std::string_view, std::string&) {
  a.high_precision = !a.high_precision;
}

// A refused value keeps the half set before.
void set_ra(Access& a, std::string_view argument, std::string& out) {
  const auto ra = parse_lx200_ra(argument);
  if (ra) a.ra = ra;
  out += ra ? '1' : '0';
}
void set_dec(Access& a, std::string_view argument, std::string& out) {
  const auto dec = parse_lx200_dec(argument);
  if (dec) a.dec = dec;
  out += dec ? '1' : '0';
}

std::optional<Target> target_of(const Access& a) {
  if (!a.ra || !a.dec) return std::nullopt;
  return Target{*a.ra, *a.dec};
}

// '#' ends the client's text: the reason is shown without one.
std::string reason_text(std::string reason) {
  for (char& c : reason)
    if (c == '#') c = ' ';
  return reason + '#';
}

void slew(Access& a, std::string_view, std::string& out) {
  const std::optional<Target> t = target_of(a);
  if (!t) {
    out += "1No target: set RA and DEC first#";
    return;
  }
  const Outcome o = a.mount.go_to(*t, a.client);
  out += o.done ? "0" : "1" + reason_text(o.refusal);
}

void sync(Access& a, std::string_view, std::string& out) {
  const std::optional<Target> t = target_of(a);
  if (!t) {
    out += "not synced: no target, set RA and DEC first#";
    return;
  }
  const Outcome o = a.mount.sync(*t, a.client);
  out += o.done ? std::string(kSynced) : "not synced: " + reason_text(o.refusal);
}

// The clock and the zone are the machine's whatever the site.
void local_date(Access& a, std::string_view, std::string& out) {
  const SiteClock c = a.mount.site_clock();
  out += formatted("%02d/%02d/%02d#", c.month, c.day, c.year % 100);
}
void local_time(Access& a, std::string_view, std::string& out) {
  const SiteClock c = a.mount.site_clock();
  out += formatted("%02d:%02d:%02d#", c.hour, c.minute, c.second);
}
// The hours to add to local time for UTC: a zone east of Greenwich answers negative.
void utc_offset(Access& a, std::string_view, std::string& out) {
  const SiteClock c = a.mount.site_clock();
  const long long hours = std::llround(-c.utc_offset_minutes / 60.0);
  out += formatted("%c%02lld#", hours < 0 ? '-' : '+', hours < 0 ? -hours : hours);
}
// Without a site the link knows no latitude, longitude or sidereal time: no answer
// rather than a made-up zero.
void latitude(Access& a, std::string_view, std::string& out) {
  const SiteClock c = a.mount.site_clock();
  if (c.known) out += degrees_minutes(c.latitude, true) + '#';
}
// West positive, from 0 to 360.
void longitude(Access& a, std::string_view, std::string& out) {
  const SiteClock c = a.mount.site_clock();
  if (!c.known) return;
  double west = -c.longitude;
  if (west < 0) west += 360;
  std::string text = degrees_minutes(west, false);
  if (text == "360*00") text = "000*00";
  out += text + '#';
}
void sidereal_time(Access& a, std::string_view, std::string& out) {
  const SiteClock c = a.mount.site_clock();
  if (c.known) out += lx200_ra_text(c.sidereal_hours, true) + '#';
}
void altitude(Access& a, std::string_view, std::string& out) {
  const auto h = a.mount.horizon();
  if (!h) return;
  out += (a.high_precision ? degrees_minutes_seconds(h->altitude, true)
                           : degrees_minutes(h->altitude, true)) +
         '#';
}
void azimuth(Access& a, std::string_view, std::string& out) {
  const auto h = a.mount.horizon();
  if (!h) return;
  std::string text = a.high_precision ? degrees_minutes_seconds(h->azimuth, false)
                                      : degrees_minutes(h->azimuth, false);
  if (text == "360*00") text = "000*00";
  out += text + '#';
}

// The setters check what they are given; nothing is kept (the site is the catalogue
// tool's, the clock the machine's).
void set_latitude(Access&, std::string_view argument, std::string& out) {
  out += parse_setter_angle(argument, true, 2, 90) ? '1' : '0';
}
void set_longitude(Access&, std::string_view argument, std::string& out) {
  out += parse_setter_angle(argument, false, 3, 360) ? '1' : '0';
}
void set_offset(Access&, std::string_view argument, std::string& out) {
  out += valid_offset(argument) ? '1' : '0';
}
void set_time(Access&, std::string_view argument, std::string& out) {
  out += valid_time(argument) ? '1' : '0';
}
void set_date(Access&, std::string_view argument, std::string& out) {
  out += valid_date(argument) ? kDateAccepted : kRefused;
}
void set_slew_rate(Access&, std::string_view argument, std::string& out) {
  const std::string_view t = without_blanks(argument);
  out += t.size() == 1 && t[0] >= '2' && t[0] <= '8' ? '1' : '0';
}

// The longest text that a command starts with wins (":Ms#" is a move south, ":MS#" the
// slew; ":GVP#" is not ":G...").
constexpr Command kCommands[] = {
    {"GVP", fixed<kProduct>},
    {"GVN", fixed<kFirmwareNumber>},
    {"GVD", fixed<kFirmwareDate>},
    {"GVT", fixed<kFirmwareTime>},
    {"GR", get_ra},
    {"GD", get_dec},
    {"GC", local_date},
    {"GL", local_time},
    {"Ga", local_time},
    {"GG", utc_offset},
    {"Gt", latitude},
    {"Gg", longitude},
    {"GA", altitude},
    {"GZ", azimuth},
    {"GS", sidereal_time},
    {"Gc", fixed<kTwentyFourHours>},
    {"GW", fixed<kPolarTracking>},
    {"D", fixed<kNoBars>},
    {"U", toggle_precision},
    {"Sr", set_ra},
    {"Sd", set_dec},
    {"MS", slew},
    {"CM", sync},
    // The site and the clock: taken, not kept (the link's clock is the machine's).
    {"St", set_latitude},
    {"Sg", set_longitude},
    {"SG", set_offset},
    {"SL", set_time},
    {"SC", set_date},
    {"Sw", set_slew_rate},
    // Stop, move, rate and focus: nothing moves but by a GoTo.
    {"Q", nothing},
    {"Me", nothing},
    {"Mn", nothing},
    {"Ms", nothing},
    {"Mw", nothing},
    {"RC", nothing},
    {"RG", nothing},
    {"RM", nothing},
    {"RS", nothing},
    {"F", nothing},
};

const Command* find_command(std::string_view text) {
  const Command* best = nullptr;
  for (const Command& c : kCommands)
    if (text.starts_with(c.text) && (!best || c.text.size() > best->text.size())) best = &c;
  return best;
}

}  // namespace

void Lx200Session::command(std::string_view text, std::string& out) {
  const Command* c = find_command(text);
  if (!c) return;  // unknown: ignored, the connection stays
  Access a{mount_, client_, ra_, dec_, high_precision_};
  c->answer(a, text.substr(c->text.size()), out);
}

bool Lx200Session::feed(std::string_view bytes, std::string& out) {
  return !feed_some(bytes, out, std::numeric_limits<int>::max()).too_long;
}

Lx200Session::Fed Lx200Session::feed_some(std::string_view bytes, std::string& out, int most,
                                          int most_moves) {
  Fed f;
  int moves = 0;
  for (; f.used < bytes.size() && f.commands < most; ++f.used) {
    const char b = bytes[f.used];
    if (b == kAck && pending_.empty()) {
      out += 'P';  // a polar (equatorial) mount
      ++f.commands;
      continue;
    }
    if (b != '#') {
      if (pending_.size() == kLongestLx200Line) {
        f.too_long = true;
        return f;
      }
      pending_ += b;
      continue;
    }
    // The command is what follows its ':'; bytes before it are noise.
    const std::size_t start = pending_.find(':');
    if (start != std::string::npos) {
      const std::string_view text = std::string_view(pending_).substr(start + 1);
      // A GoTo or a sync over the share waits, its '#' not taken, for a later call.
      const bool moves_the_mount = text.starts_with("MS") || text.starts_with("CM");
      if (moves_the_mount && moves >= most_moves) {
        f.held = true;
        return f;
      }
      moves += moves_the_mount;
      command(text, out);
    }
    pending_.clear();
    ++f.commands;
  }
  return f;
}

void Lx200Session::reset() {
  pending_.clear();
  ra_.reset();
  dec_.reset();
  high_precision_ = true;
}

}  // namespace puntamov::link
