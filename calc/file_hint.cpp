/*
 * Turns a run-time error number and the program's name for a file into one line of advice for the
 * operator. The error and the kind of file select a row of a constant table, whose cause and
 * remedy are joined and then filled in with the file, drive C and the sample drive C. Pairs
 * without a row give an empty string, which means there is nothing to print. The search for the
 * sample drive C is separate: its result comes back in through the place argument.
 */
#include "calc/file_hint.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "calc/program.h"
#include "errors/messages.h"
#include "errors/quote.h"

namespace puntamov {

namespace {

// Either has two uses: in a table row it matches every file, and as the result of which_file it
// means neither known file, so that only the Either rows can match.
enum class Which { LastPosition, Catalogue, Either };

// One row per error about a file: the cause, with {file} and {drive} where the file and
// drive C go, and what to do, with {sample} for the sample drive C.
struct Hint {
  int error;
  Which which;
  std::string_view cause;
  std::string_view mend;
};

// The first matching row wins, so a row for one particular file must stand before an Either row
// for the same error. The two kTypeMismatch rows name different files, so their order does not
// matter.
constexpr Hint kHints[] = {
    {err::kFileNotFound, Which::Either, "no {file} in drive C {drive}",
     "copy {sample} there, or give -C DIR"},
    {err::kPathNotFound, Which::Either, "no {file} in drive C {drive}",
     "copy {sample} there, or give -C DIR"},
    {err::kInputPastEnd, Which::LastPosition,
     "{file} in drive C {drive} holds fewer than six numbers",
     "write the telescope's position into it as six numbers (AR hours, minutes, seconds, "
     "DEC degrees, minutes, seconds)"},
    {err::kOverflow, Which::LastPosition, "a number in {file} in drive C {drive} is too large",
     "write the telescope's position into it as six plain numbers"},
    {err::kTypeMismatch, Which::LastPosition,
     "a number in {file} in drive C {drive} is no plain number",
     "write the telescope's position into it as six plain numbers"},
    {err::kTypeMismatch, Which::Catalogue,
     "a record of {file} in drive C {drive} has a field the program cannot read",
     "find it with 'puntamov-catalogue check', or make the catalogue again"},
    {err::kAccessError, Which::Either, "no access to {file} in drive C {drive}",
     "give yourself read and write access (chmod u+rw), put the file itself in place of a "
     "link that leads out of drive C, or copy drive C to a writable place"},
    {err::kDeviceIoError, Which::Either, "the disk failed on {file} in drive C {drive}",
     "check the disk (dmesg), or copy drive C to a sound one"},
    {err::kDiskFull, Which::Either, "no room for {file} in drive C {drive}",
     "free space on its file system; the old position is kept"},
    {err::kBadFileName, Which::Either,
     "the path of {file} in drive C {drive} is longer than the system takes",
     "use a drive C with a shorter path (-C DIR)"},
    {err::kTooManyFiles, Which::Either, "no file descriptor left for {file} in drive C {drive}",
     "raise ulimit -n; the old position is kept"},
    {err::kDeviceUnavailable, Which::Either,
     "{file} in drive C {drive} is no plain file, or drive C is gone",
     "make it a plain file, or start in an existing directory"},
    {err::kPermissionDenied, Which::Either,
     "another run held {file} in drive C {drive} for its store", "let it end, then run again"},
};

Which which_file(std::string_view dos_file) {
  // Both sides go through the same normalisation, so a path matches whichever slashes it is
  // written with. Letter case still counts.
  const std::string beneath = beneath_drive_c(dos_file);
  if (beneath == beneath_drive_c(kLastPositionPath)) return Which::LastPosition;
  if (beneath == beneath_drive_c(kCataloguePath)) return Which::Catalogue;
  return Which::Either;
}

// The text with each {field} replaced by its value, in one pass: a value is never read
// again for fields (a directory may well be called "{sample}").
std::string expand(std::string_view text, std::string_view file, std::string_view drive,
                   std::string_view sample) {
  const struct {
    std::string_view field, value;
  } fields[] = {{"{file}", file}, {"{drive}", drive}, {"{sample}", sample}};
  std::string out;
  while (!text.empty()) {
    bool replaced = false;
    for (const auto& f : fields) {
      // substr clamps its count to what is left, so a tail shorter than the field compares unequal
      // instead of throwing.
      if (text.substr(0, f.field.size()) != f.field) continue;
      out += f.value;
      text.remove_prefix(f.field.size());
      replaced = true;
      break;
    }
    // A brace that opens no known field is copied like any other character. Each pass consumes at
    // least one character, so the loop ends.
    if (!replaced) {
      out += text.front();
      text.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace

std::string beneath_drive_c(std::string_view dos_file) {
  // Any drive letter is dropped, not just C; the size test keeps the index in range for names of
  // one character or none.
  if (dos_file.size() >= 2 && dos_file[1] == ':') dos_file.remove_prefix(2);
  // All leading separators go, so the result is relative: "c:\celest/UltPos" becomes
  // "\celest/UltPos", then "celest/UltPos".
  while (!dos_file.empty() && (dos_file.front() == '\\' || dos_file.front() == '/'))
    dos_file.remove_prefix(1);
  std::string path(dos_file);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string file_hint(int error, std::string_view dos_file, const FileHintPlace& place) {
  if (dos_file.empty()) return {};
  const Which which = which_file(dos_file);
  for (const Hint& h : kHints) {
    // For kTypeMismatch on the catalogue this skips the LastPosition row and takes the next one;
    // kInputPastEnd on the catalogue matches no row and falls through to the empty result.
    if (h.error != error || (h.which != Which::Either && h.which != which)) continue;
    const std::string text = std::string(h.cause) + ": " + std::string(h.mend);
    return "puntamov: " + expand(text, quote_name(beneath_drive_c(dos_file)),
                                 quote_name(place.drive_c), lead_name(place.sample_drive_c));
  }
  return {};
}

std::string sample_drive_c() {
  namespace fs = std::filesystem;
  std::vector<fs::path> candidates;
  std::error_code ec;
  // The error_code overloads here and below report failure without throwing, so an unreadable link
  // just leaves this candidate out. A program at /usr/bin/puntamov gives
  // /usr/share/puntamov/drive-c.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(self.parent_path().parent_path() / "share/puntamov/drive-c");
#ifdef PUNTAMOV_SOURCE_SAMPLE_DIR
  candidates.emplace_back(PUNTAMOV_SOURCE_SAMPLE_DIR);
#endif
#ifdef PUNTAMOV_INSTALL_SAMPLE_DIR
  candidates.emplace_back(PUNTAMOV_INSTALL_SAMPLE_DIR);
#endif
  // The order of the candidates is their priority; one counts only if it holds a celest directory.
  for (const fs::path& c : candidates)
    if (fs::is_directory(c / "celest", ec)) return c.string();
  // With no usable candidate the last one is still named, so the caller gets a path that may not
  // exist. The fixed path serves only when the list is empty.
  return candidates.empty() ? "/usr/share/puntamov/drive-c" : candidates.back().string();
}

}  // namespace puntamov
