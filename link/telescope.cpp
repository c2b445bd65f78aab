#include "link/telescope.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>

#include "calc/program.h"
#include "codepage/cp437.h"
#include "console/console.h"
#include "console/print.h"
#include "console/runtime.h"
#include "errors/ending.h"
#include "errors/messages.h"
#include "errors/quote.h"
#include "errors/run_error.h"
#include "files/channels.h"
#include "files/drive_c.h"
#include "files/host_errors.h"
#include "files/host_file.h"
#include "files/run_lock.h"
#include "sky/site.h"

namespace puntamov::link {

namespace {

namespace rec = star_record;

// The end sequence's view of a routine that failed: its report kept as text, the
// channels closed; no key is waited for.
class CapturedEnd final : public EndConsole {
 public:
  void report(std::string_view text) override { text_ += text; }
  void report_line_end() override {}
  void show(std::string_view) override {}
  void show_line_end() override {}
  void flush() override {}
  bool operator_present() const override { return false; }
  void discard_typed_ahead() override {}
  void wait_any_key() override {}
  void close_channels() override { close_all(); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

std::string program_message(const RunError& e) {
  CapturedEnd end;
  finish_run(e, end);
  return end.text();
}

// The program's routines with variables and a screen of their own, as a run starts
// them: nothing pending, no key armed, no channel open.
class OwnRun {
 public:
  OwnRun() : variables_(g), on_(screen) {
    runtime().reset();
    limit_input_reads(kLongestPositionFile);
  }
  ~OwnRun() { runtime().reset(); }
  OwnRun(const OwnRun&) = delete;
  OwnRun& operator=(const OwnRun&) = delete;

  Program g;
  Screen screen;

 private:
  ProgramScope variables_;
  ScreenScope on_;
};

// The record of a one-star catalogue at the target's place, as the catalogue tool writes
// it; the program's parse_star_record takes the target from it.
std::string record_of(const Target& t) {
  rec::RecordFields f;
  f.name = "LINK";
  f.ra_h = t.ra.h, f.ra_m = t.ra.m, f.ra_s = t.ra.s, f.ra_tenths = t.ra.tenths;
  f.south = t.dec.south;
  f.dec_d = t.dec.d, f.dec_m = t.dec.m, f.dec_s = t.dec.s;
  return rec::write_record(f);
}

// A screen row as the operator reads it: UTF-8, without the blanks at its end.
std::string row_utf8(const Screen& s, int row) {
  std::string_view cells = s.row_text(row);
  while (!cells.empty() && (cells.back() == ' ' || cells.back() == '\0')) cells.remove_suffix(1);
  std::string out;
  for (const char c : cells) cp437::append_utf8(out, static_cast<std::uint8_t>(c));
  return out;
}

constexpr std::string_view kFirstLine = "P.Iniziale Exp. in Secondi AR";
constexpr std::string_view kLastLineEnd = " Passi in DEC";

std::string report_rows(const Screen& s) {
  std::string out;
  bool in = false;
  for (int row = 1; row <= Screen::kRows; ++row) {
    const std::string line = row_utf8(s, row);
    if (line.starts_with(kFirstLine)) in = true;
    if (!in) continue;
    out += line;
    out += '\n';
    if (line.ends_with(kLastLineEnd)) break;
  }
  return out;
}

// Parses the target's record into g.target.
void take_target(OwnRun& run, const std::string& record) {
  run.g.field_text = std::string_view(record.data(), rec::kFieldWidth);
  parse_star_record();
  run.g.field_text = {};
}

std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

}  // namespace

Place place_of(const Target& t) {
  const double ra = t.ra.h + t.ra.m / 60.0 + (t.ra.s + t.ra.tenths / 10.0) / 3600.0;
  const double dec = t.dec.d + t.dec.m / 60.0 + t.dec.s / 3600.0;
  return {ra, t.dec.south ? -dec : dec};
}

std::string target_text(const Target& t) {
  return "AR " + two(t.ra.h) + "h" + two(t.ra.m) + "m" + two(t.ra.s) + "." +
         std::to_string(t.ra.tenths) + "s DEC " + (t.dec.south ? "-" : "+") + two(t.dec.d) +
         "\xC2\xB0" + two(t.dec.m) + "'" + two(t.dec.s) + "\"";
}

StoredPosition read_stored_position() {
  StoredPosition p;
  try {
    OwnRun run;
    try {
      load_last_position();
    } catch (const RunError& e) {
      p.problem = program_message(e);
      return p;
    }
    const SkyPosition& c = run.g.current;
    p = {true, c.ar_h, c.ar_m, c.ar_s, c.dec_d, c.dec_m, c.dec_s, {}};
  } catch (const std::bad_alloc&) {
    p = {};
    p.problem = "out of memory";
  }
  return p;
}

// The system's own words for the error a routine met, when it met one.
std::string with_system_text(const std::string& message) {
  const int e = last_host_errno();
  if (e == 0) return message;
  // The resolver's own sign for a link out of drive C is no error of the system's.
  if (e == EXDEV) return message + " (a symbolic link that leads out of drive C)";
  return message + " (" + std::strerror(e) + ")";
}

MoveResult move_to(const Target& target) {
  MoveResult r;
  clear_last_host_errno();
  const std::string record = record_of(target);
  OwnRun run;
  try {
    load_last_position();
    take_target(run, record);
    // The report on a clear screen, as the program prints it after F3.
    clear_screen();
    move_report();
  } catch (const RunEnd&) {
    // move_report ends with "Fine ": the store is done.
    r.done = true;
    r.report = report_rows(run.screen);
  } catch (const RunError& e) {
    r.problem = program_message(e);
    r.system = with_system_text("");
  }
  return r;
}

MoveResult preview_move(const Target& target) {
  MoveResult r;
  const std::string record = record_of(target);
  OwnRun run;
  try {
    load_last_position();
    take_target(run, record);
    clear_screen();
    print_move_report();
    r.done = true;
    r.report = report_rows(run.screen);
  } catch (const RunError& e) {
    r.problem = program_message(e);
  }
  return r;
}

MoveResult store_position(const Target& target) {
  MoveResult r;
  clear_last_host_errno();
  const std::string record = record_of(target);
  OwnRun run;
  try {
    take_target(run, record);
    store_target();
    r.done = true;
  } catch (const RunError& e) {
    r.problem = program_message(e);
    r.system = with_system_text("");
  }
  return r;
}

KeptSite read_kept_site() {
  KeptSite k;
  const std::string dos_path = "c:\\celest\\" + std::string(sky::kSiteFileName);
  std::string shown = "celest/" + std::string(sky::kSiteFileName);
  int fd = -1;
  try {
    runtime().reset();
    const HostPath host = locate(normalise_path(dos_path), HostOp::OpenInput);
    if (!host.exists) return k;
    shown = host.path;
    fd = try_open_in_drive_c(host.path, O_RDONLY);
  } catch (const RunError&) {
    return k;  // no celest/ at all: no site
  }
  if (fd < 0) {
    k.problem = quote_name(shown) + ": cannot be read";
    return k;
  }
  // The first line only, and no more of it than a site can take.
  const std::optional<FirstLine> line = read_first_line(fd, sky::kLongestSiteLine);
  release(fd);
  if (!line) {
    k.problem = quote_name(shown) + ": cannot be read";
    return k;
  }
  if (!line->cut) k.site = sky::parse_site(line->text);
  if (!k.site) k.problem = quote_name(shown) + ":1: not a site LAT,LON,HEIGHT";
  return k;
}

// ---------------------------------------------------------------------------------------

std::optional<sky::Site> Telescope::site() {
  const KeptSite k = read_kept_site();
  if (k.problem != site_problem_) {
    site_problem_ = k.problem;
    if (!k.problem.empty()) out_.note(k.problem + ": no site, no horizon");
  }
  return k.site;
}

void Telescope::refused(const std::string& line) {
  if (out_.refusal)
    out_.refusal(line);
  else
    out_.note(line);
}

namespace {

long long nanos(const timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

long long realtime_nanos() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return nanos(t);
}

}  // namespace

Place Telescope::position() {
  // What the file is now: the same as at the last read, and changed long enough before
  // it that a write within the clock's tick cannot hide, gives the same position.
  FileKey now;
  if (!file_path_.empty()) {
    struct stat d {
    }, f{};
    if (::fstatat(drive_c_fd(), dir_path_.c_str(), &d, 0) == 0 &&
        ::fstatat(drive_c_fd(), file_path_.c_str(), &f, 0) == 0) {
      now = {true,
             static_cast<unsigned long long>(f.st_dev),
             static_cast<unsigned long long>(f.st_ino),
             static_cast<unsigned long long>(f.st_size),
             nanos(f.st_mtim),
             nanos(f.st_ctim),
             nanos(d.st_mtim),
             nanos(d.st_ctim),
             static_cast<long long>(d.st_ino)};
    }
  }
  if (now.known && now == key_) return place_;
  key_ = {};
  if (!now.known) {
    // Where the file is beneath drive C (case as found, links inside followed).
    try {
      runtime().reset();
      const HostPath host = locate(normalise_path(kLastPositionPath), HostOp::OpenInput);
      file_path_ = host.path;
      dir_path_ = host.path.substr(0, host.path.rfind('/'));
    } catch (const RunError&) {
      file_path_.clear();
    }
  }
  const long long read_at = realtime_nanos();
  const StoredPosition p = read_stored_position();
  if (p.problem != position_problem_) {
    position_problem_ = p.problem;
    if (!p.problem.empty())
      out_.note("no position to report (" + p.problem +
                "): the clients are told 0,0 until a sync stores one (drive C needs its "
                "celest/ for that) or celest/UltPos is given six numbers");
  }
  place_ = {};
  if (p.read) {
    // As the move report counts them: hours, minutes and seconds added with their signs.
    const double ra = (double(p.ar_h) * 3600 + double(p.ar_m) * 60 + double(p.ar_s)) / 3600;
    const double dec = (double(p.dec_d) * 3600 + double(p.dec_m) * 60 + double(p.dec_s)) / 3600;
    if (std::isfinite(ra) && std::isfinite(dec)) place_ = {ra, dec};
  }
  constexpr long long kTick = 50'000'000;  // coarser than any file system's times
  const long long newest = std::max({now.mtime, now.ctime, now.dir_mtime, now.dir_ctime});
  if (now.known && newest + kTick < read_at) key_ = now;
  return place_;
}

Outcome Telescope::go_to(const Target& target, const std::string& client) {
  Outcome o;
  const std::string what = client + ": GoTo " + target_text(target);
  // The client is given the program's message; the line names the system's text too.
  auto refuse = [&](std::string reason, const std::string& system = {}) {
    o.refusal = std::move(reason);
    refused(what + " refused: " + o.refusal + system + ", nothing stored");
    return o;
  };
  if (!can_report()) return refuse(kTerminalNotReading);
  if (const std::optional<sky::Site> s = site()) {
    const sky::Moment now = sky::moment_of_unix(static_cast<double>(std::time(nullptr)));
    const Place p = place_of(target);
    const double altitude = sky::altitude_degrees({p.ra_hours, p.dec_degrees},
                                                  sky::local_sidereal_hours(*s, now), s->latitude);
    if (altitude < 0) {
      char text[64];
      std::snprintf(text, sizeof text, "below the horizon (altitude %.1f)", altitude);
      o.below_horizon = true;
      return refuse(text);
    }
  }
  // From the read of the position to the end of the store, no run of the program.
  const RunLock lock = RunLock::exclusive_now();
  if (lock.state() == RunLock::State::Busy) return refuse(kProgramRunning);
  const MoveResult m = move_to(target);
  if (!m.done) return refuse(m.problem, m.system);
  out_.report(what + "\n" + m.report);
  o.done = true;
  return o;
}

Outcome Telescope::sync(const Target& target, const std::string& client) {
  Outcome o;
  const std::string what = client + ": sync " + target_text(target);
  auto refuse = [&](std::string reason, const std::string& system = {}) {
    o.refusal = std::move(reason);
    refused(what + " refused: " + o.refusal + system);
    return o;
  };
  if (!can_note()) return refuse(kTerminalNotReading);
  const RunLock lock = RunLock::exclusive_now();
  if (lock.state() == RunLock::State::Busy) return refuse(kProgramRunning);
  const MoveResult m = store_position(target);
  if (!m.done) return refuse(m.problem, m.system);
  out_.note(what + " stored as the position");
  o.done = true;
  return o;
}

SiteClock Telescope::site_clock() {
  SiteClock c;
  // The clock and the zone are the machine's (TZ), with or without a site.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  c.utc_offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
  c.year = local.tm_year + 1900, c.month = local.tm_mon + 1, c.day = local.tm_mday;
  c.hour = local.tm_hour, c.minute = local.tm_min, c.second = local.tm_sec;
  const std::optional<sky::Site> s = site();
  if (!s) return c;
  c.known = true;
  c.latitude = s->latitude;
  c.longitude = s->longitude;
  c.height = s->height;
  c.sidereal_hours = sky::local_sidereal_hours(*s, sky::moment_of_unix(static_cast<double>(now)));
  return c;
}

std::optional<Horizon> Telescope::horizon() {
  const std::optional<sky::Site> s = site();
  if (!s) return std::nullopt;
  const Place p = position();
  const sky::Moment now = sky::moment_of_unix(static_cast<double>(std::time(nullptr)));
  const double lst = sky::local_sidereal_hours(*s, now);
  const sky::Horizontal h = sky::horizontal({p.ra_hours, p.dec_degrees}, lst, s->latitude);
  return Horizon{h.altitude, h.azimuth};
}

}  // namespace puntamov::link
