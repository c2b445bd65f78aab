// Keys from redirected standard input: every byte is a key with the meaning of the
// line editor's table; the end of the input ends the keys.
#pragma once

#include "console/key_source.h"

namespace puntamov {

class StdinKeys : public KeySource {
 public:
  explicit StdinKeys(int fd) : fd_(fd) {}
  std::optional<Key> next_key() override;
  std::vector<Key> take_waiting(std::size_t max) override;
  void discard_typed_ahead() override {}
  void wait_any_key() override { (void)next_key(); }

 private:
  bool fill();
  int fd_;
  unsigned char buf_[512];
  std::size_t len_ = 0, pos_ = 0;
  bool eof_ = false;
};

}  // namespace puntamov
