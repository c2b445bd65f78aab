// The type-ahead queue: keys the operator typed that no reader has taken yet.
//
// The terminal's input thread puts keys in; the program thread takes them, either
// waiting for the next one or taking what is already there. The queue is bounded: a
// key pushed into a full queue is dropped, as a PC keyboard buffer drops keys (it beeps
// there; here nothing is heard, the key is simply lost). A waiting reader can also be
// woken without a key, so that it can repaint the screen after a resize or a resume.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "console/keys.h"

namespace puntamov {

class TypeAhead {
 public:
  static constexpr std::size_t kDefaultCapacity = 4096;

  explicit TypeAhead(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // Appends the keys in order; keys beyond the capacity are dropped. Returns how many
  // were kept. Wakes a waiting reader when at least one key was kept.
  std::size_t push(const Key* keys, std::size_t n);
  bool push(Key key) { return push(&key, 1) == 1; }

  // Waits until a key is waiting, wake() was called or the input has ended. Returns
  // the key (taken from the queue), or nullopt when woken with no key. A wake() that
  // comes while nobody waits is kept for the next wait, so that no wake-up is lost.
  std::optional<Key> wait_key();
  void wake();

  // No key can come any more (the terminal hung up): the keys already waiting are
  // still taken in order, then every wait returns nullopt at once.
  void end_input();
  bool input_ended() const;

  // The keys already waiting, at most `max` of them, oldest first; never waits.
  std::vector<Key> take(std::size_t max);
  // Forgets every waiting key.
  void clear();

  std::size_t size() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Key> keys_;
  bool woken_ = false;
  bool ended_ = false;
};

}  // namespace puntamov
