#include "terminal/stdin_keys.h"

#include <cerrno>
#include <unistd.h>

namespace puntamov {

bool StdinKeys::fill() {
  if (pos_ < len_) return true;
  if (eof_) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buf_, sizeof buf_);
    if (n > 0) {
      len_ = static_cast<std::size_t>(n);
      pos_ = 0;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    eof_ = true;  // the end of the input, or an input that cannot be read
    return false;
  }
}

std::optional<Key> StdinKeys::next_key() {
  if (!fill()) return std::nullopt;
  return Key::byte(buf_[pos_++]);
}

// Only bytes already read are "waiting": a pipe is never waited on here.
std::vector<Key> StdinKeys::take_waiting(std::size_t max) {
  std::vector<Key> keys;
  while (keys.size() < max && pos_ < len_) keys.push_back(Key::byte(buf_[pos_++]));
  return keys;
}

}  // namespace puntamov
