// Run-time errors: the one error type of the program and the one place that raises it.
//
// Every failing console or file operation calls raise_error(n). It never returns: it
// throws RunError, which unwinds (through any nested key handlers) to main, where the
// end sequence reports it. The error carries the site of the statement that was running,
// which the report prints as "XXXX:YYYY".
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace puntamov {

// A statement of the program body: the source file it is written in and its line.
// Recorded at every statement boundary; turned into the two hex groups of a report.
struct Site {
  const char* file = nullptr;
  std::uint_least32_t line = 0;
};

// The two four-digit groups of an error location: the code block (one per source file
// of the program body) and the point in it (the statement's line). Stable from run to run.
struct Address {
  std::uint16_t block = 0;
  std::uint16_t point = 0;
};
Address address_of(Site site);

class RunError : public std::exception {
 public:
  RunError(int number, Site site) : number_(number), site_(site) {}
  // A fatal error of the program's own machinery, reported like a run-time error (its
  // text and location, then the key prompt), with the fatal exit status as its number.
  // `text` must stay valid (a message table constant).
  RunError(std::string_view text, Site site);
  int number() const { return number_; }
  Site site() const { return site_; }
  // What the report shows: the error table's text of the number, or the fatal text.
  std::string_view text() const;
  const char* what() const noexcept override;

  // The file the error concerns, as the program names it ("c:\celest/UltPos"), when it
  // arose in work on a file; empty otherwise. The report never shows it: only the line
  // on standard error after the run does, to tell the operator what to mend.
  std::string_view file() const { return file_ ? std::string_view(*file_) : std::string_view(); }
  // Names the file, unless an inner piece of work named one already.
  void name_file(std::string_view file) {
    if (!file_) file_ = std::make_shared<const std::string>(file);
  }

 private:
  int number_;
  Site site_;
  std::string_view text_;
  std::shared_ptr<const std::string> file_;  // shared: copying an error never throws
};

namespace detail {
extern Site g_site;
}

// The site of the statement now running, recorded by the statement boundary.
inline void set_current_site(Site site) { detail::g_site = site; }
inline Site current_site() { return detail::g_site; }

// Reports run-time error `number` at the current statement: throws RunError.
[[noreturn]] void raise_error(int number);
// Reports the fatal error `text` ("Out of stack space") at the current statement.
[[noreturn]] void raise_fatal(std::string_view text);

}  // namespace puntamov
