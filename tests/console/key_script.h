// Key scripts for the line-input tests: typed bytes written as text, named keys in angle
// brackets, so that a table row reads like what the operator did: "123<Home><Ins>9".
// "<lt>" is the byte '<' itself.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/key_source.h"
#include "console/keys.h"

namespace puntamov::testing {

inline Key named_key(std::string_view name) {
  struct Entry {
    std::string_view name;
    Key key;
  };
  static const Entry kNames[] = {
      {"lt", Key::byte('<')},
      {"BS", Key::byte(0x08)},
      {"Tab", Key::byte(0x09)},
      {"Enter", Key::byte(0x0D)},
      {"Esc", Key::byte(0x1B)},
      {"Up", Key::named(kKeyUp)},
      {"Down", Key::named(kKeyDown)},
      {"Left", Key::named(kKeyLeft)},
      {"Right", Key::named(kKeyRight)},
      {"Home", Key::named(kKeyHome)},
      {"End", Key::named(kKeyEnd)},
      {"PgUp", Key::named(kKeyPgUp)},
      {"PgDn", Key::named(kKeyPgDn)},
      {"Ins", Key::named(kKeyIns)},
      {"Del", Key::named(kKeyDel)},
      {"C-Left", Key::named(kKeyLeft, kModCtrl)},
      {"C-Right", Key::named(kKeyRight, kModCtrl)},
      {"C-Home", Key::named(kKeyHome, kModCtrl)},
      {"C-End", Key::named(kKeyEnd, kModCtrl)},
      {"C-PgUp", Key::named(kKeyPgUp, kModCtrl)},
      {"C-PgDn", Key::named(kKeyPgDn, kModCtrl)},
      {"S-Left", Key::named(kKeyLeft, kModShift)},
      {"A-Left", Key::named(kKeyLeft, kModAlt)},
      {"S-Tab", Key::named(kKeyShiftTab)},
      {"Break", Key::named(kKeyBreak)},
      {"F1", Key::fn(1)},
      {"F2", Key::fn(2)},
      {"F3", Key::fn(3)},
      {"F4", Key::fn(4)},
      {"F10", Key::fn(10)},
      {"F12", Key::fn(12)},
      {"S-F1", Key::fn(1, kModShift)},
      {"S-F2", Key::fn(2, kModShift)},
      {"C-F2", Key::fn(2, kModCtrl)},
      {"A-F2", Key::fn(2, kModAlt)},
      {"C-F5", Key::fn(5, kModCtrl)},
      {"A-F10", Key::fn(10, kModAlt)},
      {"A-x", Key::alt('x')},
      {"A-1", Key::alt('1')},
  };
  for (const Entry& e : kNames) {
    if (e.name == name) return e.key;
  }
  ADD_FAILURE() << "unknown key name <" << name << "> in a key script";
  return Key::byte(0);
}

inline std::vector<Key> key_script(std::string_view script) {
  std::vector<Key> keys;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '<') {
      const std::size_t close = script.find('>', i);
      keys.push_back(named_key(script.substr(i + 1, close - i - 1)));
      i = close;
    } else {
      keys.push_back(Key::byte(static_cast<std::uint8_t>(script[i])));
    }
  }
  return keys;
}

// A keyboard in the tests: bursts of keys, each burst typed so fast that all of its keys
// are waiting once its first key has been read. Ends (nullopt) after the last burst,
// like redirected standard input.
class ScriptedKeys : public KeySource {
 public:
  ScriptedKeys() = default;
  explicit ScriptedKeys(std::initializer_list<std::string_view> bursts) {
    for (std::string_view b : bursts) add_burst(b);
  }
  void add_burst(std::string_view script) {
    std::vector<Key> keys = key_script(script);
    bursts_.emplace_back(keys.begin(), keys.end());
  }
  // Keys typed one at a time: none of them is waiting when the one before is read.
  void add_one_by_one(std::string_view script) {
    for (const Key& k : key_script(script)) bursts_.push_back({k});
  }

  std::optional<Key> next_key() override {
    ++reads_;
    if (!screen().cursor_visible()) ++reads_with_hidden_cursor_;
    shapes_.push_back(screen().cursor_shape());
    if (current_.empty()) {
      if (bursts_.empty()) return std::nullopt;
      current_ = std::move(bursts_.front());
      bursts_.pop_front();
      if (current_.empty()) return std::nullopt;
    }
    Key k = current_.front();
    current_.pop_front();
    return k;
  }
  std::vector<Key> take_waiting(std::size_t max) override {
    std::vector<Key> keys;
    while (keys.size() < max && !current_.empty()) {
      keys.push_back(current_.front());
      current_.pop_front();
    }
    return keys;
  }
  void discard_typed_ahead() override { current_.clear(); }
  void wait_any_key() override { (void)next_key(); }

  int reads() const { return reads_; }
  // Waits for a key while the screen's hardware cursor was hidden.
  int reads_with_hidden_cursor() const { return reads_with_hidden_cursor_; }
  // The hardware cursor's shape at each wait for a key, in order.
  const std::vector<CursorShape>& shapes_at_reads() const { return shapes_; }

 private:
  std::deque<std::deque<Key>> bursts_;
  std::deque<Key> current_;
  int reads_ = 0;
  int reads_with_hidden_cursor_ = 0;
  std::vector<CursorShape> shapes_;
};

}  // namespace puntamov::testing
