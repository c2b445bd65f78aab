// The key decoder: one step at a time, each step reads one key (or one dropped
// sequence) from the front of the bytes, or says that it needs more bytes.
//
//   ESC [ params final        CSI: arrows, Home/End, F1-F4 (xterm), "~" keys, rxvt's
//                             "^" "$" "@" finals for Ctrl, Shift and Ctrl+Shift
//   ESC [ [ A..E              the Linux console's F1-F5
//   ESC O [digits] final      SS3: F1-F4, Home/End, keypad; Konsole's ESC O 2 P. The
//                             terminal is kept in normal cursor-key mode, where the
//                             arrows come as CSI: an SS3 arrow is PuTTY's Ctrl+arrow
//   ESC ESC [ ... / ESC ESC O  Alt + a named key (PuTTY, rxvt)
//   ESC ] P _ ^ X ... BEL/ST  a terminal's report string (OSC, DCS, APC, PM, SOS):
//                             swallowed whole, however long, without being held
//   ESC control byte          Esc, then that key (tmux joins them within its escape-time)
//   ESC letter/digit          Alt + that key
//   UTF-8                     a character of text, as its code page 437 byte
//   other bytes               themselves; DEL is Backspace
#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>

#include "codepage/cp437.h"

namespace puntamov {

namespace {

constexpr unsigned char kEsc = 0x1B;

// The outcome of one step at the front of the bytes.
struct Step {
  bool need_more = false;  // the bytes end inside a sequence: wait for the rest
  std::size_t used = 0;    // bytes consumed (the key's, or a dropped sequence's)
  int count = 0;           // keys found: 0 (dropped), 1, or 2
  std::array<Key, 2> keys{};
  bool discard = false;  // too long: skip the rest of the sequence up to its final byte
  bool string = false;   // a report string begins: skip it up to its terminator

  static Step more() { return Step{true}; }
  static Step drop(std::size_t used) { return Step{false, used}; }
  static Step one(std::size_t used, Key k) { return Step{false, used, 1, {k, Key{}}}; }
};

// The modifier parameter of xterm-style sequences: 1 + Shift(1) + Alt(2) + Ctrl(4)
// (+ Meta(8), which the program does not tell from Alt).
std::uint8_t mods_of(int m) {
  if (m <= 1) return kModNone;
  const int bits = m - 1;
  std::uint8_t mods = static_cast<std::uint8_t>(bits & (kModShift | kModAlt | kModCtrl));
  if (bits & 8) mods |= kModAlt;
  return mods;
}

bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }
bool is_alnum(unsigned char b) {
  return is_digit(b) || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// A final byte and the key it stands for.
struct FinalKey {
  unsigned char final;
  std::uint16_t code;  // a named key, or kKeyF1 + n
  std::uint8_t mods;   // modifiers the final itself carries
};

// The letter finals shared by CSI and SS3.
constexpr FinalKey kLetterKeys[] = {
    {'A', kKeyUp, 0},   {'B', kKeyDown, 0}, {'C', kKeyRight, 0}, {'D', kKeyLeft, 0},
    {'H', kKeyHome, 0}, {'F', kKeyEnd, 0},  {'P', kKeyF1, 0},    {'Q', kKeyF1 + 1, 0},
    {'R', kKeyF1 + 2, 0}, {'S', kKeyF1 + 3, 0},
};
// rxvt-unicode's Shift+arrows (CSI) and Ctrl+arrows (SS3).
constexpr FinalKey kRxvtCsiKeys[] = {
    {'a', kKeyUp, kModShift}, {'b', kKeyDown, kModShift},
    {'c', kKeyRight, kModShift}, {'d', kKeyLeft, kModShift},
};
constexpr FinalKey kRxvtSs3Keys[] = {
    {'a', kKeyUp, kModCtrl}, {'b', kKeyDown, kModCtrl},
    {'c', kKeyRight, kModCtrl}, {'d', kKeyLeft, kModCtrl},
};

template <std::size_t N>
bool final_key(const FinalKey (&table)[N], unsigned char f, Key& key, std::uint8_t mods) {
  for (const FinalKey& k : table) {
    if (k.final != f) continue;
    const std::uint8_t all = static_cast<std::uint8_t>(mods | k.mods);
    key = Key::named(k.code, all);
    return true;
  }
  return false;
}

// The named key of a letter final shared by CSI and SS3, if any.
bool letter_key(unsigned char f, Key& key, std::uint8_t mods) {
  return final_key(kLetterKeys, f, key, mods);
}

// The key of "ESC [ n ~" (and of rxvt's "^" "$" "@" finals), with the Shift that
// rxvt's codes 25-34 carry themselves.
bool tilde_key(int n, Key& key, std::uint8_t mods) {
  struct Code {
    int n;
    std::uint16_t code;
    std::uint8_t mods;
  };
  static constexpr Code kCodes[] = {
      {1, kKeyHome, 0},
      {2, kKeyIns, 0},
      {3, kKeyDel, 0},
      {4, kKeyEnd, 0},
      {5, kKeyPgUp, 0},
      {6, kKeyPgDn, 0},
      {7, kKeyHome, 0},
      {8, kKeyEnd, 0},
      {11, kKeyF1, 0},
      {12, kKeyF1 + 1, 0},
      {13, kKeyF1 + 2, 0},
      {14, kKeyF1 + 3, 0},
      {15, kKeyF1 + 4, 0},
      {17, kKeyF1 + 5, 0},
      {18, kKeyF1 + 6, 0},
      {19, kKeyF1 + 7, 0},
      {20, kKeyF1 + 8, 0},
      {21, kKeyF1 + 9, 0},
      {23, kKeyF1 + 10, 0},
      {24, kKeyF1 + 11, 0},
      // rxvt-unicode's Shift+F3..F10 (its Shift+F1 and F2 are F11 and F12).
      {25, kKeyF1 + 2, kModShift},
      {26, kKeyF1 + 3, kModShift},
      {28, kKeyF1 + 4, kModShift},
      {29, kKeyF1 + 5, kModShift},
      {31, kKeyF1 + 6, kModShift},
      {32, kKeyF1 + 7, kModShift},
      {33, kKeyF1 + 8, kModShift},
      {34, kKeyF1 + 9, kModShift},
  };
  for (const Code& c : kCodes) {
    if (c.n == n) {
      key = Key::named(c.code, static_cast<std::uint8_t>(mods | c.mods));
      return true;
    }
  }
  return false;
}

// Interprets a complete CSI: `p` holds the parameter bytes, `f` is the final byte.
// Returns false for a sequence that stands for no key of ours.
bool csi_key(const unsigned char* p, std::size_t n, unsigned char f, Key& key) {
  // Private parameters ("ESC [ ? ...", "ESC [ < ...") are reports, never keys.
  if (n > 0 && p[0] >= '<' && p[0] <= '?') return false;
  std::array<int, 4> num{};
  std::size_t count = 0;
  bool in_sub = false;  // kitty's "n:m" sub-parameters: only the first counts
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = p[i];
    if (is_digit(b)) {
      if (count == 0) count = 1;
      if (!in_sub && count <= num.size()) {
        int& v = num[count - 1];
        v = std::min(v * 10 + (b - '0'), 100000);
      }
    } else if (b == ';') {
      if (count == 0) count = 1;
      ++count;
      in_sub = false;
    } else if (b == ':') {
      in_sub = true;
    } else {
      return false;  // an intermediate byte: no key sends one
    }
  }
  const int p0 = count >= 1 ? num[0] : 0;
  const int p1 = count >= 2 ? num[1] : 0;

  switch (f) {
    case '~':
    case '^':
    case '$':
    case '@': {
      std::uint8_t mods = mods_of(p1);
      if (f == '^') mods |= kModCtrl;
      if (f == '$') mods |= kModShift;
      if (f == '@') mods |= kModCtrl | kModShift;
      return tilde_key(p0, key, mods);
    }
    case 'Z':
      key = Key::named(kKeyShiftTab, static_cast<std::uint8_t>(mods_of(p1) & ~kModShift));
      return true;
    default: {
      if (final_key(kRxvtCsiKeys, f, key, kModNone)) return true;
      // "ESC [ 1 ; m X" is the modern form; old terminals put the modifier first
      // ("ESC [ 5 D").
      const int m = count >= 2 ? p1 : p0;
      return letter_key(f, key, mods_of(m));
    }
  }
}

// The key of a complete SS3 with final `f` and modifier parameter `m`.
bool ss3_key(unsigned char f, int m, Key& key) {
  std::uint8_t mods = mods_of(m);
  // In normal cursor-key mode, which the program sets, the plain arrows are CSI; an SS3
  // arrow without a modifier is what PuTTY sends for Ctrl with the arrow.
  if (f >= 'A' && f <= 'D' && mods == kModNone) mods = kModCtrl;
  if (letter_key(f, key, mods) || final_key(kRxvtSs3Keys, f, key, kModNone)) return true;
  switch (f) {
    // The numeric keypad in application mode types what its keys show.
    case 'M':
      key = Key::byte(0x0D);
      return true;
    case 'X':
      key = Key::byte('=');
      return true;
    default:
      if (f >= 'j' && f <= 'y') {
        static constexpr char kPad[] = "*+,-./0123456789";
        key = Key::byte(static_cast<std::uint8_t>(kPad[f - 'j']));
        return true;
      }
      return false;
  }
}

// One UTF-8 character at p[0] (a byte of 0x80 and up).
Step utf8_step(const unsigned char* p, std::size_t n) {
  const unsigned char lead = p[0];
  std::size_t len;
  char32_t cp;
  char32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return Step::drop(1);  // a stray continuation byte or an impossible lead
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= n) return Step::more();
    if ((p[i] & 0xC0) != 0x80) return Step::drop(i);  // cut short: decode on from p[i]
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Step::drop(len);
  if (const std::optional<std::uint8_t> b = cp437::from_unicode(cp)) {
    return Step::one(len, Key::text(*b));
  }
  return Step::drop(len);  // a character the PC screen cannot show
}

// A CSI or SS3 at p[0] = ESC, p[1] = '[' or 'O', kept whole up to `limit` bytes.
Step sequence_step(const unsigned char* p, std::size_t n,
                   std::size_t limit = KeyDecoder::kMaxSequence) {
  if (n < 3) return Step::more();
  if (p[1] == '[' && p[2] == '[') {
    // The Linux console's F1-F5.
    if (n < 4) return Step::more();
    const unsigned char f = p[3];
    if (f >= 'A' && f <= 'E') return Step::one(4, Key::fn(f - 'A' + 1));
    if (f < 0x20 || f >= 0x7F) return Step::drop(3);
    return Step::drop(4);
  }
  const bool csi = p[1] == '[';
  const bool private_params = csi && p[2] >= '<' && p[2] <= '?';
  for (std::size_t i = 2; i < n; ++i) {
    if (i >= limit) {
      Step s = Step::drop(i);
      s.discard = true;
      return s;
    }
    const unsigned char b = p[i];
    Key key;
    if (csi) {
      if (is_final(b) || (b == '$' && !private_params)) {
        if (csi_key(p + 2, i - 2, b, key)) return Step::one(i + 1, key);
        return Step::drop(i + 1);
      }
      if (b >= 0x20 && b <= 0x3F) continue;
    } else {
      if (is_digit(b) || b == ';') continue;
      if (is_final(b)) {
        // The modifier is the last number: "ESC O 2 P" (Konsole), "ESC O 1 ; 2 P".
        int m = 0;
        for (std::size_t j = 2; j < i; ++j)
          m = p[j] == ';' ? 0 : std::min(m * 10 + (p[j] - '0'), 1000);
        if (ss3_key(b, m, key)) return Step::one(i + 1, key);
        return Step::drop(i + 1);
      }
    }
    // A byte that cannot belong to the sequence: drop what came so far and decode on
    // from that byte (usually the ESC of the next key).
    return Step::drop(i);
  }
  return Step::more();
}

// The bytes after ESC that open a report string: OSC, DCS, APC, PM, SOS.
bool opens_string(unsigned char c) {
  return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X';
}

Step step(const unsigned char* p, std::size_t n) {
  const unsigned char b = p[0];
  if (b >= 0x80) return utf8_step(p, n);
  if (b != kEsc) return Step::one(1, Key::byte(b == 0x7F ? 0x08 : b));
  if (n < 2) return Step::more();
  const unsigned char c = p[1];
  if (c == '[' || c == 'O') return sequence_step(p, n);
  if (opens_string(c)) {
    // ESC P and ESC X are also Alt+Shift+P and Alt+Shift+X: a key when nothing follows
    // within the Esc delay (expire), a string when its body comes with it.
    if ((c == 'P' || c == 'X') && n < 3) return Step::more();
    Step s = Step::drop(2);
    s.string = true;
    return s;
  }
  if (c == kEsc) {
    // ESC ESC [ ... is Alt with a named key; any other ESC ESC is the Esc key twice
    // (or once and then whatever the second ESC starts).
    if (n < 3) return Step::more();
    if (p[2] != '[' && p[2] != 'O') return Step::one(1, Key::byte(kEsc));
    // The Alt prefix is held with the sequence, so it counts toward the bound.
    Step s = sequence_step(p + 1, n - 1, KeyDecoder::kMaxSequence - 1);
    if (s.need_more) return s;
    s.used += 1;
    for (int i = 0; i < s.count; ++i) {
      if (!s.keys[i].is_byte()) s.keys[i].mods |= kModAlt;
    }
    return s;
  }
  // Esc and then a control key at once (Enter, Ctrl-C, Backspace): tmux sends them
  // together when they come within its escape-time. Both keys count.
  if (c < 0x20 || c == 0x7F) return Step::one(1, Key::byte(kEsc));
  if (is_alnum(c)) return Step::one(2, Key::alt(c));
  if (c >= 0x80) {
    // Alt with a non-ASCII character: no key of ours; drop the character whole.
    Step s = utf8_step(p + 1, n - 1);
    if (s.need_more) return s;
    return Step::drop(1 + s.used);
  }
  return Step::drop(2);  // Alt with punctuation or a control key: no key of ours
}

}  // namespace

void KeyDecoder::feed(const unsigned char* data, std::size_t n, std::vector<Key>& out) {
  if (n == 0) return;
  // Decode straight from the caller's bytes when nothing is held over; otherwise from
  // the held bytes followed by the new ones.
  const unsigned char* p = data;
  std::size_t len = n;
  if (!buf_.empty()) {
    buf_.insert(buf_.end(), data, data + n);
    p = buf_.data();
    len = buf_.size();
  }
  std::size_t pos = 0;
  while (pos < len) {
    if (skip_ == Skip::Sequence) {
      // An overlong sequence: parameter and intermediate bytes until the final.
      const unsigned char b = p[pos];
      if (b >= 0x20 && b <= 0x3F) {
        ++pos;
      } else {
        skip_ = Skip::None;
        if (is_final(b)) ++pos;
      }
      continue;
    }
    if (skip_ == Skip::String) {
      // A report string ends at BEL or at ST (ESC \). Any other ESC ends it too and
      // starts the next key, so that a cut report cannot swallow the operator's Esc.
      const unsigned char b = p[pos];
      if (b == 0x07) {
        skip_ = Skip::None;
        ++pos;
      } else if (b == kEsc) {
        if (pos + 1 == len) break;  // is it ST? the next byte tells
        skip_ = Skip::None;
        if (p[pos + 1] == '\\') pos += 2;
      } else {
        ++pos;
      }
      continue;
    }
    const Step s = step(p + pos, len - pos);
    if (s.need_more) break;
    for (int k = 0; k < s.count; ++k) out.push_back(s.keys[k]);
    pos += s.used;
    if (s.discard) skip_ = Skip::Sequence;
    if (s.string) skip_ = Skip::String;
  }
  if (p == data) {
    buf_.assign(data + pos, data + len);
  } else {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos));
  }
}

bool KeyDecoder::pending() const { return !buf_.empty() || skip_ != Skip::None; }

void KeyDecoder::expire(std::vector<Key>& out) {
  // Whatever was skipped ends here: the next byte is a new key. A report string that
  // stopped short (its last byte perhaps the ESC of its ST) is over as well.
  const bool in_string = skip_ == Skip::String;
  skip_ = Skip::None;
  if (in_string) {
    buf_.clear();
    return;
  }
  if (buf_.size() == 1 && buf_[0] == kEsc) {
    out.push_back(Key::byte(kEsc));  // the Esc key
  } else if (buf_.size() == 2 && buf_[0] == kEsc && buf_[1] == kEsc) {
    out.push_back(Key::byte(kEsc));
    out.push_back(Key::byte(kEsc));
  } else if (buf_.size() == 2 && buf_[0] == kEsc &&
             (buf_[1] == 'O' || buf_[1] == 'P' || buf_[1] == 'X')) {
    out.push_back(Key::alt(buf_[1]));  // Alt+Shift+O, P or X, not the start of a sequence
  }
  // Anything else held is a sequence cut short: dropped whole.
  buf_.clear();
}

}  // namespace puntamov
