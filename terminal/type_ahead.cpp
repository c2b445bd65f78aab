/*
 * Hands keys from one thread to another under one mutex. A push, a wake or the end of input
 * changes the state under the lock and notifies after releasing it, so that the woken reader does
 * not run straight into a held mutex.
 */
#include "terminal/type_ahead.h"

namespace puntamov {

std::size_t TypeAhead::push(const Key* keys, std::size_t n) {
  std::size_t kept = 0;
  {
    std::lock_guard lock(mutex_);
    while (kept < n && keys_.size() < capacity_) keys_.push_back(keys[kept++]);
  }
  if (kept > 0) ready_.notify_one();
  return kept;
}

std::optional<Key> TypeAhead::wait_key() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !keys_.empty() || woken_ || ended_; });
  if (!keys_.empty()) {
    Key key = keys_.front();
    keys_.pop_front();
    return key;
  }
  // Reached only with an empty queue: a wake that arrives along with keys stays pending until they
  // are taken. ended_ is left set, so later waits return at once.
  woken_ = false;
  return std::nullopt;
}

void TypeAhead::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  ready_.notify_one();
}

void TypeAhead::end_input() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  ready_.notify_all();
}

bool TypeAhead::input_ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::vector<Key> TypeAhead::take(std::size_t max) {
  std::lock_guard lock(mutex_);
  std::vector<Key> out;
  const std::size_t n = max < keys_.size() ? max : keys_.size();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(keys_.front());
    keys_.pop_front();
  }
  return out;
}

void TypeAhead::clear() {
  std::lock_guard lock(mutex_);
  keys_.clear();
}

std::size_t TypeAhead::size() const {
  std::lock_guard lock(mutex_);
  return keys_.size();
}

}  // namespace puntamov
