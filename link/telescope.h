// The telescope of a link's run: the Mount that the protocols move. Every GoTo and sync
// goes through the program's own routines with variables and a screen of their own:
// load_last_position for the position (celest/UltPos beneath drive C), the record of a
// one-star catalogue through parse_star_record for the target, move_report for the
// report and its store (store_target: whole or not at all, under the store's lock).
// The report goes to standard output only after the store is done.
//
// The site is the one `puntamov-catalogue tonight` keeps in celest/Sito.txt, read
// again at each request, so that a new `tonight --site` is seen at once.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "link/mount.h"
#include "sky/observer.h"

namespace puntamov::link {

// Where the telescope's lines go: the reports (UTF-8, whole) and the notes and refusals
// for standard error (one line each, without the line end). A GoTo is made only when
// its report has room, a sync only when its note has (`can_report`, `can_note`; empty:
// always); refusals go to `refusal` (held to a few a second; empty: to `note`).
struct TelescopeOutput {
  std::function<void(const std::string&)> report;
  std::function<void(const std::string&)> note;
  std::function<bool()> can_report = {};
  std::function<bool()> can_note = {};
  std::function<void(const std::string&)> refusal = {};
};

// The reasons a client is given when the link refuses a GoTo or a sync for want of its
// output or because a run of the program holds the drive C.
inline constexpr const char* kTerminalNotReading = "the operator's terminal is not reading";
inline constexpr const char* kProgramRunning = "the program is running in drive C";
// The most of the position file the link reads: six numbers further in are no position
// for it.
inline constexpr std::size_t kLongestPositionFile = 64 * 1024;

// The stored position as the program reads it, or its refusal.
struct StoredPosition {
  bool read = false;
  float ar_h = 0, ar_m = 0, ar_s = 0, dec_d = 0, dec_m = 0, dec_s = 0;
  std::string problem;  // the program's message when it could not be read
};
StoredPosition read_stored_position();

// The report's lines for a move from the stored position to `target`, as the program's
// screen shows them (UTF-8, one per line, from "P.Iniziale" to "Passi in DEC"), and the
// store of the target; or the program's message when either fails, with nothing
// changed.
struct MoveResult {
  bool done = false;
  std::string report;
  std::string problem;
  std::string system;  // " (the system's own text)" of the error met, when there was one
};
MoveResult move_to(const Target& target);
// The target stored as the position, without a report.
MoveResult store_position(const Target& target);
// The report's rows a GoTo to `target` would print now, with nothing stored.
MoveResult preview_move(const Target& target);

// The kept site, if there is one that can be read; `problem` says why not otherwise
// (empty when there is simply none).
struct KeptSite {
  std::optional<sky::Site> site;
  std::string problem;
};
KeptSite read_kept_site();

class Telescope final : public Mount {
 public:
  explicit Telescope(TelescopeOutput out) : out_(std::move(out)) {}

  Place position() override;
  Outcome go_to(const Target& target, const std::string& client) override;
  Outcome sync(const Target& target, const std::string& client) override;
  SiteClock site_clock() override;
  std::optional<Horizon> horizon() override;

 private:
  std::optional<sky::Site> site();

  void refused(const std::string& line);
  bool can_report() const { return !out_.can_report || out_.can_report(); }
  bool can_note() const { return !out_.can_note || out_.can_note(); }

  TelescopeOutput out_;
  std::string position_problem_;  // told once when it begins, not at every request
  std::string site_problem_;
  // The position last read and what the file was then (its identity, size and times):
  // read again only when they change.
  struct FileKey {
    bool known = false;
    unsigned long long dev = 0, ino = 0, size = 0;
    long long mtime = 0, ctime = 0, dir_mtime = 0, dir_ctime = 0, dir_ino = 0;
    bool operator==(const FileKey&) const = default;
  };
  FileKey key_;
  std::string file_path_, dir_path_;  // celest/UltPos and celest/ as found beneath drive C
  Place place_;
};

// How a target is named in the lines of the link: "AR 10h30m00.0s DEC +20°15'00\"".
std::string target_text(const Target& target);

}  // namespace puntamov::link
