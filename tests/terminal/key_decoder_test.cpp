// The key decoder against what real terminals send.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "terminal/cp437.h"

namespace puntamov {
namespace {

// A key as a short readable text, so that a failing case shows what came out.
std::string describe(const Key& k) {
  char buf[32];
  if (k.is_byte()) {
    std::snprintf(buf, sizeof buf, "byte %02X", k.code);
    return buf;
  }
  std::string s;
  if (k.is_function()) {
    s = "F" + std::to_string(k.function_number());
  } else {
    static const char* const kNames[] = {"Up",   "Down", "Left", "Right",    "Home",  "End", "PgUp",
                                         "PgDn", "Ins",  "Del",  "ShiftTab", "Break", "Alt"};
    s = kNames[k.code - kKeyNamed];
    if (k.code == kKeyAlt) s += std::string("+'") + static_cast<char>(k.alt_byte) + "'";
  }
  if (k.code != kKeyAlt) {
    if (k.mods & kModShift) s += "+Shift";
    if (k.mods & kModCtrl) s += "+Ctrl";
    if (k.mods & kModAlt) s += "+Alt";
  }
  return s;
}

std::vector<std::string> describe(const std::vector<Key>& keys) {
  std::vector<std::string> r;
  for (const Key& k : keys) r.push_back(describe(k));
  return r;
}

std::string escaped(const std::string& bytes) {
  std::string r;
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      r += "\\E";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      r += buf;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

std::vector<Key> decode(KeyDecoder& d, const std::string& bytes) {
  std::vector<Key> out;
  d.feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
  return out;
}

// Decodes `bytes` in one piece, then expires whatever waits.
std::vector<Key> decode_all(const std::string& bytes) {
  KeyDecoder d;
  std::vector<Key> out = decode(d, bytes);
  d.expire(out);
  return out;
}

constexpr Key F(int n, std::uint8_t mods = kModNone) { return Key::fn(n, mods); }
constexpr Key N(std::uint16_t code, std::uint8_t mods = kModNone) { return Key::named(code, mods); }
constexpr Key B(std::uint8_t b) { return Key::byte(b); }
constexpr std::uint8_t S = kModShift, C = kModCtrl, A = kModAlt;

struct Case {
  const char* terminal;
  std::string bytes;
  std::vector<Key> keys;
};

const std::vector<Case>& terminal_cases() {
  static const std::vector<Case> cases = {
      // xterm, VTE, alacritty, Windows Terminal.
      {"xterm", "\x1bOP", {F(1)}},
      {"xterm", "\x1bOQ", {F(2)}},
      {"xterm", "\x1bOR", {F(3)}},
      {"xterm", "\x1bOS", {F(4)}},
      {"xterm", "\x1b[15~", {F(5)}},
      {"xterm", "\x1b[17~", {F(6)}},
      {"xterm", "\x1b[18~", {F(7)}},
      {"xterm", "\x1b[19~", {F(8)}},
      {"xterm", "\x1b[20~", {F(9)}},
      {"xterm", "\x1b[21~", {F(10)}},
      {"xterm", "\x1b[23~", {F(11)}},
      {"xterm", "\x1b[24~", {F(12)}},
      {"xterm", "\x1b[1;2P", {F(1, S)}},
      {"xterm", "\x1b[1;5Q", {F(2, C)}},
      {"xterm", "\x1b[1;3R", {F(3, A)}},
      {"xterm", "\x1b[1;2R", {F(3, S)}},
      {"xterm", "\x1b[1;6S", {F(4, S | C)}},
      {"xterm", "\x1b[1;8P", {F(1, S | A | C)}},
      {"xterm", "\x1b[15;2~", {F(5, S)}},
      {"xterm", "\x1b[24;5~", {F(12, C)}},
      {"xterm", "\x1b[H", {N(kKeyHome)}},
      {"xterm", "\x1b[F", {N(kKeyEnd)}},
      {"xterm", "\x1bOH", {N(kKeyHome)}},
      {"xterm", "\x1bOF", {N(kKeyEnd)}},
      {"xterm", "\x1b[1;5D", {N(kKeyLeft, C)}},
      {"xterm", "\x1b[1;5C", {N(kKeyRight, C)}},
      {"xterm", "\x1b[1;5H", {N(kKeyHome, C)}},
      {"xterm", "\x1b[1;5F", {N(kKeyEnd, C)}},
      {"xterm", "\x1b[1;2A", {N(kKeyUp, S)}},
      {"xterm", "\x1b[5;5~", {N(kKeyPgUp, C)}},
      {"xterm", "\x1b[6;5~", {N(kKeyPgDn, C)}},
      // Konsole: SS3 with a modifier digit for F1-F4.
      {"Konsole", "\x1bO2P", {F(1, S)}},
      {"Konsole", "\x1bO5Q", {F(2, C)}},
      {"Konsole", "\x1bO3R", {F(3, A)}},
      {"Konsole", "\x1b[15;5~", {F(5, C)}},
      {"Konsole", "\x1b[1;5D", {N(kKeyLeft, C)}},
      // kitty: modified F3 as "~".
      {"kitty", "\x1b[13;2~", {F(3, S)}},
      {"kitty", "\x1b[13;5~", {F(3, C)}},
      {"kitty", "\x1b[13;3~", {F(3, A)}},
      // Linux console.
      {"linux", "\x1b[[A", {F(1)}},
      {"linux", "\x1b[[B", {F(2)}},
      {"linux", "\x1b[[C", {F(3)}},
      {"linux", "\x1b[[D", {F(4)}},
      {"linux", "\x1b[[E", {F(5)}},
      {"linux", "\x1b[17~", {F(6)}},
      {"linux", "\x1b[1~", {N(kKeyHome)}},
      {"linux", "\x1b[4~", {N(kKeyEnd)}},
      // rxvt-unicode: Shift+F1/F2 are F11/F12; "^" Ctrl, "$" Shift, "@" Ctrl+Shift.
      {"rxvt", "\x1b[11~", {F(1)}},
      {"rxvt", "\x1b[12~", {F(2)}},
      {"rxvt", "\x1b[13~", {F(3)}},
      {"rxvt", "\x1b[14~", {F(4)}},
      {"rxvt", "\x1b[25~", {F(3, S)}},
      {"rxvt", "\x1b[26~", {F(4, S)}},
      {"rxvt", "\x1b[28~", {F(5, S)}},
      {"rxvt", "\x1b[34~", {F(10, S)}},
      {"rxvt", "\x1b[11^", {F(1, C)}},
      {"rxvt", "\x1b[13^", {F(3, C)}},
      {"rxvt", "\x1b[23^", {F(11, C)}},
      {"rxvt", "\x1b[25^", {F(3, S | C)}},
      {"rxvt", "\x1b[23$", {F(11, S)}},
      {"rxvt", "\x1b[2$", {N(kKeyIns, S)}},
      {"rxvt", "\x1b[3@", {N(kKeyDel, S | C)}},
      {"rxvt", "\x1b[7~", {N(kKeyHome)}},
      {"rxvt", "\x1b[8~", {N(kKeyEnd)}},
      {"rxvt", "\x1b[7^", {N(kKeyHome, C)}},
      {"rxvt", "\x1b[8^", {N(kKeyEnd, C)}},
      {"rxvt", "\x1bOd", {N(kKeyLeft, C)}},
      {"rxvt", "\x1bOc", {N(kKeyRight, C)}},
      {"rxvt", "\x1b[a", {N(kKeyUp, S)}},
      {"rxvt", "\x1b\x1b[11~", {F(1, A)}},
      {"rxvt", "\x1b\x1bOP", {F(1, A)}},
      // PuTTY (TERM=xterm).
      {"PuTTY", "\x1b[11~", {F(1)}},
      {"PuTTY", "\x1b[21~", {F(10)}},
      {"PuTTY", "\x1b[23~", {F(11)}},
      {"PuTTY", "\x1b\x1b[11~", {F(1, A)}},
      {"PuTTY", "\x1b\x1b[13~", {F(3, A)}},
      {"PuTTY", "\x1b[1~", {N(kKeyHome)}},
      {"PuTTY", "\x1b[4~", {N(kKeyEnd)}},
      {"PuTTY", "\x1bOD", {N(kKeyLeft)}},  // its Ctrl+Left: the same bytes as Left
      // tmux 3.3a and GNU screen.
      {"tmux", "\x1bOP", {F(1)}},
      {"tmux", "\x1b[1;2P", {F(1, S)}},
      {"tmux", "\x1b[15;5~", {F(5, C)}},
      {"tmux", "\x1b[1~", {N(kKeyHome)}},
      {"tmux", "\x1b[1;5D", {N(kKeyLeft, C)}},
      {"tmux", "\x1b[1;5H", {N(kKeyHome, C)}},
      {"screen", "\x1bOP", {F(1)}},
      {"screen", "\x1b[4~", {N(kKeyEnd)}},
      // Everywhere.
      {"any", "\x1b[2~", {N(kKeyIns)}},
      {"any", "\x1b[3~", {N(kKeyDel)}},
      {"any", "\x1b[5~", {N(kKeyPgUp)}},
      {"any", "\x1b[6~", {N(kKeyPgDn)}},
      {"any", "\x1b[Z", {N(kKeyShiftTab)}},
      {"any", "\x1b[A", {N(kKeyUp)}},
      {"any", "\x1b[B", {N(kKeyDown)}},
      {"any", "\x1b[C", {N(kKeyRight)}},
      {"any", "\x1b[D", {N(kKeyLeft)}},
      {"any", "\x1bOA", {N(kKeyUp)}},
      {"any", "\x1bOB", {N(kKeyDown)}},
      {"any", "\x1bOC", {N(kKeyRight)}},
      {"any", "\x1bOD", {N(kKeyLeft)}},
      {"any", "\x1b\x1b[A", {N(kKeyUp, A)}},
      {"any", "\r", {B(0x0D)}},
      {"any", "\n", {B(0x0A)}},
      {"any", "\x7f", {B(0x08)}},
      {"any", "\x08", {B(0x08)}},
      {"any", "\x03", {B(0x03)}},
      {"any", "\t", {B(0x09)}},
      {"any", "\x1bx", {Key::alt('x')}},
      {"any",
       "\x1b"
       "5",
       {Key::alt('5')}},
      {"any", "\x1bOM", {B(0x0D)}},  // keypad Enter in application mode
      {"any", "a1 ~", {B('a'), B('1'), B(' '), B('~')}},
  };
  return cases;
}

void expect_keys(const std::vector<Key>& got, const Case& c, const std::string& how) {
  EXPECT_EQ(describe(got), describe(c.keys))
      << c.terminal << ": \"" << escaped(c.bytes) << "\" " << how;
}

TEST(KeyDecoderTest, EveryTerminalsKeys) {
  for (const Case& c : terminal_cases()) {
    KeyDecoder d;
    std::vector<Key> got = decode(d, c.bytes);
    // A complete sequence needs no waiting, except a trailing ESC-prefixed form.
    EXPECT_FALSE(d.pending()) << escaped(c.bytes);
    expect_keys(got, c, "in one read");
  }
}

TEST(KeyDecoderTest, SequencesSplitAcrossReads) {
  for (const Case& c : terminal_cases()) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder d;
      std::vector<Key> got = decode(d, c.bytes.substr(0, cut));
      const std::vector<Key> rest = decode(d, c.bytes.substr(cut));
      got.insert(got.end(), rest.begin(), rest.end());
      expect_keys(got, c, "split after byte " + std::to_string(cut));
    }
    KeyDecoder d;
    std::vector<Key> got;
    for (unsigned char b : c.bytes) d.feed(&b, 1, got);
    expect_keys(got, c, "byte by byte");
  }
}

TEST(KeyDecoderTest, ConsecutiveKeysInOneRead) {
  std::string all;
  std::vector<Key> expected;
  for (const Case& c : terminal_cases()) {
    all += c.bytes;
    expected.insert(expected.end(), c.keys.begin(), c.keys.end());
  }
  EXPECT_EQ(describe(decode_all(all)), describe(expected));
}

TEST(KeyDecoderTest, LoneEscIsTheEscKeyAfterTheDelay) {
  KeyDecoder d;
  EXPECT_TRUE(decode(d, "\x1b").empty());
  EXPECT_TRUE(d.pending());
  std::vector<Key> out;
  d.expire(out);
  EXPECT_EQ(describe(out), describe(std::vector<Key>{B(0x1B)}));
  EXPECT_FALSE(d.pending());
  // What comes after the delay is new typing, not the rest of a sequence.
  EXPECT_EQ(describe(decode(d, "[A")), describe(std::vector<Key>{B('['), B('A')}));
}

TEST(KeyDecoderTest, EscPrefixForms) {
  struct Row {
    std::string bytes;
    std::vector<Key> keys;
  };
  const Row rows[] = {
      {"\x1b\x1b", {B(0x1B), B(0x1B)}},         // Esc twice, resolved by the delay
      {"\x1b\x1bx", {B(0x1B), Key::alt('x')}},  // Esc, then Alt+x
      {"\x1b\x1b\x1b", {B(0x1B), B(0x1B), B(0x1B)}},
      {"\x1bO", {Key::alt('O')}},  // Alt+Shift+O with nothing after it
      {"\x1b"
       "a\x1b"
       "B",
       {Key::alt('a'), Key::alt('B')}},
      {"\x1b-", {}},                // Alt with punctuation: no key of ours
      {"\x1b\r", {}},               // Alt+Enter
      {"\x1b\xc3\xa8x", {B('x')}},  // Alt+è is dropped whole
      {"\x1b[", {}},                // a sequence cut short by the delay
      {"\x1b[1;", {}},
      {"\x1b\x1b[1", {}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(describe(decode_all(r.bytes)), describe(r.keys)) << escaped(r.bytes);
  }
}

TEST(KeyDecoderTest, Utf8TextBecomesCodePage437) {
  struct Row {
    std::string bytes;
    std::vector<Key> keys;
  };
  const Row rows[] = {
      {"\xc3\xa8", {B(0x8A)}},                   // è
      {"\xc3\xa9\xc3\xa0", {B(0x82), B(0x85)}},  // é à
      {"\xc2\xb0", {B(0xF8)}},                   // °
      {"\xe2\x96\x88", {B(0xDB)}},               // full block
      {"\xe2\x94\x80", {B(0xC4)}},               // box drawing horizontal
      {"\xcf\x80", {B(0xE3)}},                   // π
      {"\xce\xb2", {B(0xE1)}},                   // Greek beta, shown as ß
      {"\xe2\x98\xba", {B(0x01)}},               // ☺
      {"\xe2\x82\xac", {}},                      // € has no cell byte
      {"\xf0\x9f\x98\x80z", {B('z')}},           // an emoji neither
      {"\xff"
       "a",
       {B('a')}},  // impossible lead byte
      {"\x9b"
       "A",
       {B('A')}},  // a C1 CSI is not a sequence here
      {"\xc3"
       "A",
       {B('A')}},            // lead cut short by ASCII
      {"\xc0\xa8", {}},      // overlong form
      {"\xed\xa0\x80", {}},  // a surrogate
      {"\xc3", {}},          // cut short by the delay
  };
  for (const Row& r : rows) {
    EXPECT_EQ(describe(decode_all(r.bytes)), describe(r.keys)) << escaped(r.bytes);
  }
}

TEST(KeyDecoderTest, UnknownAndMalformedSequencesAreDroppedWhole) {
  struct Row {
    std::string bytes;
    std::vector<Key> keys;
  };
  const std::string long_params(100, '1');
  const Row rows[] = {
      {"\x1b[99~a", {B('a')}},
      {"\x1b[?1;2cb", {B('b')}},   // a terminal's report
      {"\x1b[?1;2$yb", {B('b')}},  // a mode report with "$" in the middle
      {"\x1b[1;5Xc", {B('c')}},
      {"\x1b[>0;95;0cd", {B('d')}},
      {"\x1b[Ie", {B('e')}},                       // focus in
      {"\x1bOzf", {B('f')}},                       // unknown SS3
      {"\x1b[[Zg", {B('g')}},                      // unknown Linux-console form
      {"\x1b[12\x1bOP", {F(1)}},                   // a sequence cut by the next one
      {"\x1b[1;\x01", {B(0x01)}},                  // cut by a control byte, which still counts
      {"\x1b[200~hi\x1b[201~", {B('h'), B('i')}},  // bracketed paste: text only
      {"\x1b[" + long_params + "~x", {B('x')}},
      {"\x1b[" + long_params + ";" + long_params + "Hy", {B('y')}},
      {"\x1bO" + long_params + "Pz", {B('z')}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(describe(decode_all(r.bytes)), describe(r.keys)) << escaped(r.bytes);
  }
}

TEST(KeyDecoderTest, OverlongSequenceAcrossReadsKeepsTheBufferBounded) {
  KeyDecoder d;
  std::vector<Key> out = decode(d, "\x1b[");
  for (int i = 0; i < 100; ++i) {
    const std::vector<Key> more = decode(d, "1234567890;");
    out.insert(out.end(), more.begin(), more.end());
    EXPECT_LE(d.buffered(), KeyDecoder::kMaxSequence);
  }
  const std::vector<Key> end = decode(d, "~q");
  out.insert(out.end(), end.begin(), end.end());
  EXPECT_EQ(describe(out), describe(std::vector<Key>{B('q')}));

  // An overlong sequence that never ends is over once the delay passes.
  KeyDecoder e;
  decode(e, "\x1b[" + std::string(50, '5'));
  EXPECT_TRUE(e.pending());
  std::vector<Key> none;
  e.expire(none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(describe(decode(e, "q")), describe(std::vector<Key>{B('q')}));
}

TEST(KeyDecoderTest, RandomBytesAndALongPasteInRandomChunks) {
  std::mt19937 rng(4711);
  KeyDecoder d;
  std::vector<Key> out;
  // Random bytes, rich in ESC and sequence bytes, fed in chunks of random sizes.
  std::vector<unsigned char> noise(10 * 1024 * 1024);
  const unsigned char kLikely[] = {0x1B, '[', 'O', ';', '1', '5', '~', '^', '$', '@', 0xC3, 0xE2};
  for (auto& b : noise) {
    const unsigned r = rng();
    b = (r & 3) == 0 ? kLikely[(r >> 8) % sizeof kLikely] : static_cast<unsigned char>(r >> 16);
  }
  for (std::size_t pos = 0; pos < noise.size();) {
    const std::size_t n = std::min<std::size_t>(1 + rng() % 700, noise.size() - pos);
    out.clear();
    d.feed(noise.data() + pos, n, out);
    pos += n;
    ASSERT_LE(d.buffered(), KeyDecoder::kMaxSequence);
    if (rng() % 8 == 0) d.expire(out);
  }
  out.clear();
  d.expire(out);
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(describe(decode(d, "\x1bOP")), describe(std::vector<Key>{F(1)}));

  // 100 KB of pasted text between paste markers: exactly the text, as cell bytes.
  struct Piece {
    const char* utf8;
    std::uint8_t byte;
  };
  const Piece kPieces[] = {{"a", 'a'},         {"Z", 'Z'},         {"7", '7'},
                           {" ", ' '},         {",", ','},         {"\r", 0x0D},
                           {"\xc3\xa8", 0x8A}, {"\xc2\xb1", 0xF1}, {"\xe2\x95\x90", 0xCD},
                           {"\xce\xb1", 0xE0}};
  std::string paste = "\x1b[200~";
  std::vector<Key> expected;
  while (paste.size() < 100 * 1024) {
    const Piece& p = kPieces[rng() % std::size(kPieces)];
    paste += p.utf8;
    expected.push_back(B(p.byte));
  }
  paste += "\x1b[201~";
  KeyDecoder e;
  std::vector<Key> got;
  for (std::size_t pos = 0; pos < paste.size();) {
    const std::size_t n = std::min<std::size_t>(1 + rng() % 300, paste.size() - pos);
    e.feed(reinterpret_cast<const unsigned char*>(paste.data()) + pos, n, got);
    pos += n;
    ASSERT_LE(e.buffered(), KeyDecoder::kMaxSequence);
  }
  EXPECT_FALSE(e.pending());
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

// Found by the decoder's fuzzer: an overlong sequence behind the Alt prefix (ESC ESC
// [ or ESC ESC O, then parameter bytes) was held up to one byte beyond the bound,
// because the prefix was not counted.
TEST(KeyDecoderTest, AnOverlongSequenceAfterTheAltPrefixKeepsTheBufferBounded) {
  struct Row {
    std::string bytes;
    std::vector<Key> keys;
  };
  const Row rows[] = {
      {"\x1b\x1b[" + std::string(40, '1') + "~x", {B('x')}},
      {"\x1b\x1bO" + std::string(40, '1') + "Pz", {B('z')}},
  };
  for (const Row& r : rows) {
    KeyDecoder d;
    std::vector<Key> got;
    for (unsigned char b : r.bytes) {
      d.feed(&b, 1, got);
      EXPECT_LE(d.buffered(), KeyDecoder::kMaxSequence) << escaped(r.bytes);
    }
    EXPECT_FALSE(d.pending()) << escaped(r.bytes);
    EXPECT_EQ(describe(got), describe(r.keys)) << escaped(r.bytes);
    EXPECT_EQ(describe(decode_all(r.bytes)), describe(r.keys)) << escaped(r.bytes);
  }
}

}  // namespace
}  // namespace puntamov
