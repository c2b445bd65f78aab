// Keys as the program sees them, whatever terminal sent them.
//
// A key is either a byte (code 0..255: a typed character in code page 437, or a control
// letter such as 0x03 for Ctrl-C, 0x08 for Backspace, 0x0D for Enter, 0x1B for Esc) or a
// named key (code 256 and up) with modifier bits. The line editor gives bytes the
// meaning of its key table; redirected standard input delivers nothing but bytes.
//
// A byte that arrived as a character of text (typed or pasted as UTF-8, such as the
// heart of code page 437, byte 0x03) carries kModText: it is entered as that character
// and never acts as the control key that shares its byte (Ctrl-C, here).
#pragma once

#include <cstdint>

namespace puntamov {

enum KeyMod : std::uint8_t {
  kModNone = 0,
  kModShift = 1,
  kModAlt = 2,
  kModCtrl = 4,
  kModText = 8,  // bytes only: a character of text, not a key
};

enum KeyCode : std::uint16_t {
  // 0..255: bytes.
  kKeyNamed = 256,
  kKeyUp = kKeyNamed,
  kKeyDown,
  kKeyLeft,
  kKeyRight,
  kKeyHome,
  kKeyEnd,
  kKeyPgUp,
  kKeyPgDn,
  kKeyIns,
  kKeyDel,
  kKeyShiftTab,
  kKeyBreak,  // Ctrl+Break, or SIGINT from outside the program
  kKeyAlt,    // Alt + the byte in Key::alt_byte (letters and digits)
  kKeyF1,     // kKeyF1 + n - 1 for Fn, n = 1..12
  kKeyF12 = kKeyF1 + 11,
};

struct Key {
  std::uint16_t code = 0;
  // Named keys: Shift, Alt, Ctrl as the terminal said. Bytes: kModText or nothing.
  std::uint8_t mods = kModNone;
  std::uint8_t alt_byte = 0;     // for kKeyAlt: the letter or digit

  static constexpr Key byte(std::uint8_t b) { return Key{b, kModNone, 0}; }
  static constexpr Key text(std::uint8_t b) { return Key{b, kModText, 0}; }
  static constexpr Key named(std::uint16_t code, std::uint8_t mods = kModNone) {
    return Key{code, mods, 0};
  }
  static constexpr Key fn(int n, std::uint8_t mods = kModNone) {
    return Key{static_cast<std::uint16_t>(kKeyF1 + n - 1), mods, 0};
  }
  static constexpr Key alt(std::uint8_t b) { return Key{kKeyAlt, kModAlt, b}; }

  constexpr bool is_byte() const { return code < kKeyNamed; }
  constexpr bool is_text() const { return is_byte() && (mods & kModText) != 0; }
  constexpr bool is_function() const { return code >= kKeyF1 && code <= kKeyF12; }
  constexpr int function_number() const { return code - kKeyF1 + 1; }
  bool operator==(const Key&) const = default;
};

}  // namespace puntamov
