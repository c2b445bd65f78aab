// Where the program's keys come from: the terminal's type-ahead queue, redirected
// standard input (its bytes), or a script in the tests.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "console/keys.h"

namespace puntamov {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key, waiting for it. nullopt: the input has ended (redirected standard
  // input at its end, or a terminal that hung up).
  virtual std::optional<Key> next_key() = 0;
  // The keys already waiting, without waiting, at most `max` of them, in order.
  virtual std::vector<Key> take_waiting(std::size_t max) = 0;
  // Forgets every key typed ahead.
  virtual void discard_typed_ahead() = 0;
  // Waits for one key press and forgets it (the closing "Hit any key").
  virtual void wait_any_key() = 0;
};

}  // namespace puntamov
