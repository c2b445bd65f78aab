// The key decoder: turns the bytes a terminal sends into keys, by structure (CSI with
// parameters and finals, SS3 with an optional modifier digit, the Linux console's
// "ESC [ [ A" form, ESC as an Alt prefix, UTF-8 text mapped to code page 437) rather
// than by one terminal's description, so that every common terminal works unchanged.
// Pure and incremental: a sequence may arrive split over several reads.
//
// It reads the keys of a terminal in the modes the session sets: normal cursor keys and
// the keypad in application mode (render.h). A character that arrives as UTF-8 text is
// a text key (Key::text), never a control key; the terminal's own report strings are
// swallowed.
#pragma once

#include <cstddef>
#include <vector>

#include "console/keys.h"

namespace puntamov {

class KeyDecoder {
 public:
  // Decodes the bytes; complete keys are appended to `out`. An incomplete sequence at
  // the end stays buffered (bounded) until more bytes come or expire() is called.
  void feed(const unsigned char* data, std::size_t n, std::vector<Key>& out);
  // True while a partial sequence (a lone ESC, say) waits for more bytes.
  bool pending() const;
  // Nothing more came within the Esc delay: resolve what is buffered (a lone ESC
  // becomes the Esc key; a cut sequence is dropped whole).
  void expire(std::vector<Key>& out);
  // Bytes held for an incomplete sequence (never more than kMaxSequence; a report
  // string is skipped as it comes, whatever its length, and never held).
  std::size_t buffered() const { return buf_.size(); }

  // How long a lone ESC waits for the rest of a sequence.
  static constexpr int kEscDelayMs = 50;
  // The longest sequence kept whole; a longer one is dropped up to its final byte, so
  // the buffer never holds more than this.
  static constexpr std::size_t kMaxSequence = 32;

 private:
  // Implementation state; see key_decoder.cpp.
  enum class Skip : unsigned char {
    None,
    Sequence,  // an overlong sequence, up to its final byte
    String,    // a report string, up to BEL or ST
  };
  std::vector<unsigned char> buf_;  // the start of a sequence that is not complete yet
  Skip skip_ = Skip::None;
};

}  // namespace puntamov
