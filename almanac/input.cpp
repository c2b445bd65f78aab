/*
 * Opens a named file or standard input, keeps a failure as text instead of throwing it, and serves
 * the bytes through a std::istream over its own buffer. After a refusal the constructor leaves fd_
 * at -1, which underflow() and seekoff() test, so the stream then gives end of file at once. A
 * failed read stores its reason before it throws, so problem() can be asked once the stream has
 * turned bad().
 */
#include "almanac/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ios>

#include "errors/quote.h"

namespace puntamov::almanac {

namespace {

// Thrown out of the buffer: the stream takes it as a failed read and turns bad().
struct ReadFailed {};

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
    name_ = "(standard input)";
    if (::fstat(fd_, &status_) != 0)
      problem_ = "cannot read standard input: " + std::string(std::strerror(errno));
    // is_open() looks at fd_ alone, so a failed fstat has to undo the assignment above.
    if (!problem_.empty()) fd_ = -1;
    return;
  }
  name_ = lead_name(path);
  // Not blocking on a FIFO's open: it is refused below, once it is known to be one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    problem_ = "cannot open " + quote_name(path) + ": " + std::strerror(errno);
    return;
  }
  const char* refusal = nullptr;
  if (::fstat(fd, &status_) != 0)
    refusal = std::strerror(errno);
  else if (S_ISDIR(status_.st_mode))
    refusal = std::strerror(EISDIR);
  else if (!S_ISREG(status_.st_mode))
    refusal = "not a regular file";
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    refusal = std::strerror(errno);
  if (refusal != nullptr) {
    problem_ = "cannot open " + quote_name(path) + ": " + refusal;
    ::close(fd);
    return;
  }
  fd_ = fd;
  // The destructor closes only a descriptor opened here; standard input belongs to the process and
  // stays open.
  owned_ = true;
}

InputFile::~InputFile() {
  if (owned_) ::close(fd_);
}

InputFile::Buffer::int_type InputFile::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (file_.fd_ < 0) return traits_type::eof();
  ssize_t n;
  do n = ::read(file_.fd_, data_, sizeof data_);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    file_.read_errno_ = errno;
    file_.problem_ =
        "cannot read " +
        (file_.path_ == "-" ? std::string("standard input") : quote_name(file_.path_)) + ": " +
        std::strerror(errno);
    throw ReadFailed{};
  }
  setg(data_, data_, data_ + n);
  return n == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

// With 100 bytes read and 40 of them consumed, the descriptor stands at 100; a move of 0 from the
// current place becomes -60 and lands on 40, the reader's true position.
InputFile::Buffer::pos_type InputFile::Buffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                       std::ios_base::openmode) {
  if (file_.fd_ < 0) return pos_type(off_type(-1));
  // The buffer's unread bytes lie before the descriptor's offset.
  if (dir == std::ios_base::cur) off -= egptr() - gptr();
  const int whence = dir == std::ios_base::beg   ? SEEK_SET
                     : dir == std::ios_base::cur ? SEEK_CUR
                                                 : SEEK_END;
  const off_t at = ::lseek(file_.fd_, off, whence);
  if (at < 0) return pos_type(off_type(-1));
  // Emptying the get area makes the next read call underflow(); otherwise it would serve bytes
  // from the old place.
  setg(data_, data_, data_);
  return pos_type(at);
}

InputFile::Buffer::pos_type InputFile::Buffer::seekpos(pos_type pos,
                                                       std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

}  // namespace puntamov::almanac
