// The files the tool reads: a catalogue or a CSV named on the command line, or standard
// input for "-".
//
// Only a regular file is opened for reading: a FIFO with no writer would block the
// tool for ever and /dev/zero would never end, so both are refused before a byte is
// read. Standard input is taken as it comes (a pipe is what a script gives it).
#pragma once

#include <sys/stat.h>

#include <istream>
#include <optional>
#include <streambuf>
#include <string>

namespace puntamov::almanac {

class InputFile {
 public:
  // Opens `path` ("-" for standard input). On a refusal `problem()` says why and
  // `stream()` reads nothing.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // "cannot open 'x': No such file or directory", "cannot read 'x': Input/output error".
  const std::string& problem() const { return problem_; }
  // Once reading has failed, the stream is bad() and problem() holds the system's reason.
  bool read_failed() const { return read_errno_ != 0; }
  std::istream& stream() { return stream_; }
  // The name for the start of a message: the path, or "(standard input)".
  const std::string& name() const { return name_; }
  // The file as opened (its device and inode), for the output to keep off it.
  const struct stat& status() const { return status_; }

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(InputFile& file) : file_(file) {}

   protected:
    int_type underflow() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

   private:
    InputFile& file_;
    char data_[64 * 1024];
  };

  int fd_ = -1;
  bool owned_ = false;
  int read_errno_ = 0;
  struct stat status_ {};
  std::string path_, name_, problem_;
  Buffer buffer_{*this};
  std::istream stream_{&buffer_};
};

}  // namespace puntamov::almanac
