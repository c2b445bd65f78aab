// The pointing calculator: the program-wide variables and the routines of the program
// body. Every routine is a list of statements, each opened by statement().
#pragma once

#include <string>
#include <string_view>

namespace puntamov {

struct SkyPosition {
  float ar_h = 0, ar_m = 0, ar_s = 0;     // RA hours, minutes, seconds
  float dec_d = 0, dec_m = 0, dec_s = 0;  // DEC degrees, minutes of arc, seconds of arc
};

// The three parts of a move split into hours, minutes and seconds, with the
// intermediate values that each have their own assignment.
struct Hms {
  float h = 0, t = 0, r = 0, m = 0, u = 0, s = 0;
};

struct Program {
  float choice = 0;
  SkyPosition current;
  SkyPosition target;

  float current_ar_seconds = 0;
  float current_dec_seconds = 0;
  float target_ar_seconds = 0;
  float target_dec_seconds = 0;
  float ar_move = 0;
  float dec_move = 0;
  Hms ar_split;
  Hms dec_split;
  float step_count = 0;

  // The seconds of a to_seconds call: its two products are assignments of their own.
  float p = 0, q = 0;

  // The star catalogue record: the field text is bound to channel 2's record buffer
  // (empty while the catalogue is closed); the six texts are copies taken from it.
  std::string_view field_text;
  std::string name_text, number_text, constellation_text, ra_text, dec_text, magnitude_text;
  float whole_seconds = 0, tenths = 0;

  // The star browser: the number of the catalogue record a key handler read last (0:
  // none yet).
  float record_cursor = 0;
};

// The two data files on drive C.
inline constexpr std::string_view kLastPositionPath = "c:\\celest/UltPos";
inline constexpr std::string_view kCataloguePath = "c:\\celest\\Stelle.txt";

// The program's variables, all 0 at start.
Program& program();

// Lends the routines another set of variables for as long as it lives (the catalogue
// tool parses a record with its own), then gives them the previous set back.
class ProgramScope {
 public:
  explicit ProgramScope(Program& variables);
  ~ProgramScope();
  ProgramScope(const ProgramScope&) = delete;
  ProgramScope& operator=(const ProgramScope&) = delete;

 private:
  Program* previous_;
};

// The routines of the program body.
[[noreturn]] void program_body();
[[noreturn]] void move_report();
// The report's rows alone, from the position to the target, with nothing stored: what
// move_report prints before its store (the link shows it before a GoTo).
void print_move_report();
[[noreturn]] void star_browser();
void load_last_position();
void store_target();
void parse_star_record();

// The program: start-up, the body, the end sequence. Returns the exit status.
int run_program();

}  // namespace puntamov
