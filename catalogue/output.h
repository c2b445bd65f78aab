// Where a catalogue goes: standard output, or the file named with -o, written whole or
// not at all, so that the telescope never finds half a catalogue.
//
// A regular file (also one a symbolic link leads to, the link kept) is replaced by a new
// file, written beside it, flushed to disk and renamed over it, with the old file's
// mode; a missing one is created with the mode the umask gives. A terminal, a FIFO or
// another character device is written through as it is (/dev/stdout, a pipe to the
// telescope's computer). Anything else is refused: a directory, a block device, a
// socket, a link that leads nowhere, and the very file being read.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace puntamov::catalogue {

// Writes all of `bytes`, retrying interrupted and short writes. False with errno set
// when the descriptor takes no more (a full disk, a closed pipe). The terminal backend
// has a writer of its own that is async-signal-safe, waits on a non-blocking terminal
// and gives up silently on a terminal that went away; the tool needs the reason of a
// failure for its message instead, and links no terminal code.
bool write_all(int fd, std::string_view bytes);

class CatalogueOutput {
 public:
  // `path` is the -o file; "" or "-" for standard output.
  explicit CatalogueOutput(std::string path);

  // The output must not be this file: the input, by its device and inode.
  void keep_off(const struct stat& input) { input_ = input; }

  // For a name the tool chose itself (the default catalogue, the kept site) rather than
  // one the user gave: a symbolic link there is refused, not followed. Anyone who may
  // write the folder could plant one, and the tool would then replace, or write into,
  // whatever file or device the link leads to, outside the folder.
  void refuse_links() { refuse_links_ = true; }

  // Why the path cannot take a catalogue ("cannot write 'x': Is a directory"), or
  // nothing: asked before the work, so that no CSV is read for a refused output.
  std::optional<std::string> refusal() const;

  // Writes the catalogue; false with the reason in problem().
  bool write(std::string_view bytes);
  const std::string& problem() const { return problem_; }

  // Whether the catalogue lands in a file of a folder: not on standard output, a
  // terminal, a FIFO or another device.
  bool to_file() const;

  // Where the catalogue went, for the summary: the path, or "standard output".
  std::string where() const;

 private:
  enum class Kind { Stdout, Create, Replace, Through, Refused };
  struct Target {
    Kind kind = Kind::Refused;
    std::string path;  // the file written: a link's target, resolved
    struct stat status {};
    std::string reason;  // when refused
  };
  Target resolve() const;
  bool replace(const Target& target, std::string_view bytes);
  bool write_through(const Target& target, std::string_view bytes);
  bool fail(const std::string& what, int error);

  std::string path_;
  std::optional<struct stat> input_;
  bool refuse_links_ = false;
  std::string problem_;
};

}  // namespace puntamov::catalogue
