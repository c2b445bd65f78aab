// Where the tool's files go: standard output, or a file stored by the program's own
// store (files/store.h): under its lock, whole or not at all, with the old file's owner,
// mode, ACL and extended attributes, flushed to disk and renamed over it (in place
// where no new file can be made), so that the telescope never finds half a catalogue.
//
// The names the tool chooses itself (celest/Stelle.txt, celest/Sito.txt) are paths of
// drive C, the working directory, found as the program finds them: links inside drive C
// are followed, a link out of it is refused before anything is read or written, and
// only a regular file is taken (a FIFO there would stop the run in its open). A name
// given with -o is the user's, as with cp: links are followed (the link stays), a
// terminal, a FIFO or another character device is written through (/dev/stdout, a
// pipe to the telescope's computer); a directory, a block device, a socket, a link that
// leads nowhere and the very file being read are refused.
//
// A store ended by SIGTERM, SIGHUP or SIGINT takes its new file away before the tool
// ends by the signal; one killed outright leaves it under a name of the store's own,
// which the next store of the file removes once no store holds it.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "files/drive_c.h"

namespace puntamov::catalogue {

// Writes all of `bytes`, retrying interrupted and short writes. False with errno set
// when the descriptor takes no more (a full disk, a closed pipe). The terminal backend
// has a writer of its own that is async-signal-safe, waits on a non-blocking terminal
// and gives up silently on a terminal that went away; the tool needs the reason of a
// failure for its message instead, and links no terminal code.
bool write_all(int fd, std::string_view bytes);

// The refusal of a catalogue for a terminal, as gzip refuses its output there.
inline constexpr std::string_view kNotToATerminal =
    "a catalogue is code page 437 bytes, not text for a terminal: give -o FILE or redirect "
    "standard output";

class CatalogueOutput {
 public:
  // Standard output ("" or "-"), or the file the user named with -o.
  static CatalogueOutput given(std::string path);
  // A file of drive C the tool names itself (relative to the working directory). A
  // missing folder on the way is refused with "no 'celest/' in drive C 'DIR'" and then
  // `hint` (": copy ... there").
  static CatalogueOutput in_drive_c(std::string path, std::string hint = "");
  // The file `name` in the folder of the file `beside` (a name given with -o): the
  // folder is the user's, the name the tool's own, never a link.
  static CatalogueOutput next_to(const std::string& beside, std::string name);

  // The output must not be this file: the input, by its device and inode.
  void keep_off(const struct stat& input) { input_ = input; }

  // Why the path cannot take a file ("cannot write 'x': Is a directory"), or nothing:
  // asked before the work, so that no CSV is read for a refused output.
  std::optional<std::string> refusal() const;

  // Writes the bytes; false with the reason in problem().
  bool write(std::string_view bytes);
  const std::string& problem() const { return problem_; }

  // The file opened for reading by the same rules (a regular file only, no link out);
  // -1 when it is missing (problem() empty) or refused (problem() says why).
  int open_for_reading();

  // Whether the output lands in a file of a folder: not on standard output, a
  // terminal, a FIFO or another device.
  bool to_file() const;
  // Whether it is standard output and that is a terminal, which is no place for code
  // page 437 bytes.
  bool to_terminal() const;

  // Where the output went, for the summary: the path, or "standard output".
  std::string where() const;
  // The path as the tool names it ("" for standard output).
  const std::string& path() const { return path_; }

 private:
  enum class Origin { Given, DriveC, NextTo };
  enum class Kind { Stdout, Missing, Regular, Through, Refused };
  struct Target {
    Kind kind = Kind::Refused;
    struct stat status {};
    std::string reason;  // when refused
    bool whole = false;  // the reason is the whole message, not what follows the name
    // Missing and Regular: the folder open and the file's name in it (never a link).
    int dir = -1;
    std::string name;
    std::string through;  // Through: the path to open
  };
  CatalogueOutput(Origin origin, std::string path) : origin_(origin), path_(std::move(path)) {}
  // Finds the target; the caller closes its `dir`.
  Target resolve() const;
  Target resolve_in_drive_c() const;
  Target resolve_given() const;
  Target in_folder(int dir, std::string name) const;
  bool store(Target& target, std::string_view bytes);
  bool write_through(const Target& target, std::string_view bytes);
  bool fail(int error);

  Origin origin_;
  std::string path_;
  std::string hint_;
  std::optional<struct stat> input_;
  std::string problem_;
};

}  // namespace puntamov::catalogue
