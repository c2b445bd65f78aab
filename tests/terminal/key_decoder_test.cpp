// The key decoder against what real terminals send.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codepage/cp437.h"

namespace puntamov {
namespace {

// A key as a short readable text, so that a failing case shows what came out.
std::string describe(const Key& k) {
  char buf[32];
  if (k.is_byte()) {
    std::snprintf(buf, sizeof buf, k.is_text() ? "text %02X" : "byte %02X", k.code);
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
constexpr Key T(std::uint8_t b) { return Key::text(b); }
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
      // In normal cursor-key mode PuTTY's plain arrows are CSI and Ctrl+arrows SS3.
      {"PuTTY", "\x1bOD", {N(kKeyLeft, C)}},
      {"PuTTY", "\x1bOC", {N(kKeyRight, C)}},
      {"PuTTY", "\x1bOA", {N(kKeyUp, C)}},
      {"PuTTY", "\x1bOB", {N(kKeyDown, C)}},
      {"PuTTY", "\x1b[D", {N(kKeyLeft)}},
      // tmux 3.3a and GNU screen.
      {"tmux", "\x1bOP", {F(1)}},
      {"tmux", "\x1b[1;2P", {F(1, S)}},
      {"tmux", "\x1b[15;5~", {F(5, C)}},
      {"tmux", "\x1b[1~", {N(kKeyHome)}},
      {"tmux", "\x1b[1;5D", {N(kKeyLeft, C)}},
      {"tmux", "\x1b[1;5H", {N(kKeyHome, C)}},
      // Esc and a control key within tmux's escape-time arrive together: both count.
      {"tmux", "\x1b\r", {B(0x1B), B(0x0D)}},
      {"tmux", "\x1b\x03", {B(0x1B), B(0x03)}},
      {"tmux", "\x1b\x7f", {B(0x1B), B(0x08)}},
      {"tmux", "\x1b\t", {B(0x1B), B(0x09)}},
      {"tmux", "\x1b\n", {B(0x1B), B(0x0A)}},
      {"tmux", "\x1b\x15", {B(0x1B), B(0x15)}},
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
      {"any", "\x1bO1;2D", {N(kKeyLeft, S)}},  // an SS3 arrow with a modifier keeps it
      {"any", "\x1bO5C", {N(kKeyRight, C)}},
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
      // The keypad in application mode, which the program sets: Enter ends the line and
      // the digits type digits (xterm, VTE, rxvt, tmux, the Linux console).
      {"any", "\x1bOM", {B(0x0D)}},
      {"any", "\x1bOp\x1bOq\x1bOy", {B('0'), B('1'), B('9')}},
      {"any", "\x1bOn\x1bOl\x1bOm\x1bOk", {B('.'), B(','), B('-'), B('+')}},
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
      {"\x1b-", {}},                   // Alt with punctuation: no key of ours
      {"\x1b\r", {B(0x1B), B(0x0D)}},  // Esc and Enter (or Alt+Enter): both keys
      {"\x1b\x1b\r", {B(0x1B), B(0x1B), B(0x0D)}},
      {"\x1bP", {Key::alt('P')}},  // Alt+Shift+P alone, not a report
      {"\x1bX", {Key::alt('X')}},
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
      {"\xc3\xa8", {T(0x8A)}},                   // è
      {"\xc3\xa9\xc3\xa0", {T(0x82), T(0x85)}},  // é à
      {"\xc2\xb0", {T(0xF8)}},                   // °
      {"\xe2\x96\x88", {T(0xDB)}},               // full block
      {"\xe2\x94\x80", {T(0xC4)}},               // box drawing horizontal
      {"\xcf\x80", {T(0xE3)}},                   // π
      {"\xce\xb2", {T(0xE1)}},                   // Greek beta, shown as ß
      {"\xe2\x98\xba", {T(0x01)}},               // ☺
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

// The glyph of a control byte, typed or pasted as UTF-8, is that character; only the
// byte itself, as the keyboard sends it, is the control key.
TEST(KeyDecoderTest, TextIsNeverAControlKey) {
  for (int b = 0x01; b <= 0xFF; ++b) {
    std::string utf8;
    cp437::append_utf8(utf8, static_cast<std::uint8_t>(b));
    if (utf8.size() == 1) continue;  // ASCII: the byte is what the key sends
    EXPECT_EQ(describe(decode_all(utf8)),
              describe(std::vector<Key>{T(static_cast<std::uint8_t>(b))}))
        << escaped(utf8);
  }
  // The same bytes straight from the keyboard stay keys: heart, section sign and the
  // left arrow of code page 437 against Ctrl-C, Ctrl-U and Esc.
  EXPECT_EQ(describe(decode_all("\xe2\x99\xa5\xc2\xa7\xe2\x86\x90\x03\x15")),
            describe(std::vector<Key>{T(0x03), T(0x15), T(0x1B), B(0x03), B(0x15)}));
}

// A terminal's report strings (a colour or title report, a DCS answer) are skipped whole
// up to BEL or ST however long they are and however they are cut into reads; the keys
// around them stay.
TEST(KeyDecoderTest, ReportStringsAreSwallowedWhole) {
  struct Row {
    std::string bytes;
    std::vector<Key> keys;
  };
  const std::string body(100000, 'x');
  const Row rows[] = {
      {"1\x1b]11;rgb:0000/0000/0000\x1b\\2", {B('1'), B('2')}},  // OSC, ST
      {"1\x1b]10;rgb:ffff/ffff/ffff\x07"
       "2",
       {B('1'), B('2')}},                                   // OSC, BEL
      {"1\x1bP1+r6b6631=1b4f50\x1b\\2", {B('1'), B('2')}},  // DCS
      {"1\x1b_Gi=1;OK\x1b\\2", {B('1'), B('2')}},           // APC
      {"1\x1b^privacy\x1b\\2", {B('1'), B('2')}},           // PM
      {"1\x1bXstart\x07"
       "2",
       {B('1'), B('2')}},  // SOS
      {"\x1b]2;" + body +
           "\x07"
           "3",
       {B('3')}},  // however long
      {"\x1b]11;\xe2\x99\xa5\r\x03\x07"
       "4",
       {B('4')}},  // no key inside
      // A report cut short: the next ESC ends it and starts the next key.
      {"\x1b]11;rgb:00\x1b[A5", {N(kKeyUp), B('5')}},
      {"\x1b]11;rgb:00\x1b\x1b", {B(0x1B), B(0x1B)}},
      {"\x1b]11;rgb:00", {}},  // and the Esc delay ends it, too
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(escaped(r.bytes.substr(0, 40)));
    EXPECT_EQ(describe(decode_all(r.bytes)), describe(r.keys)) << "in one read";
    // Cut at every place (a sample of places for the long one).
    const std::size_t step = r.bytes.size() > 1000 ? 997 : 1;
    for (std::size_t cut = 1; cut < r.bytes.size(); cut += step) {
      KeyDecoder d;
      std::vector<Key> got = decode(d, r.bytes.substr(0, cut));
      EXPECT_LE(d.buffered(), 2u);  // at most "ESC P": a report, or Alt+Shift+P
      const std::vector<Key> rest = decode(d, r.bytes.substr(cut));
      got.insert(got.end(), rest.begin(), rest.end());
      d.expire(got);
      EXPECT_EQ(describe(got), describe(r.keys)) << "split after byte " << cut;
    }
  }
  // After a report cut short by the Esc delay, the next byte is a key again.
  KeyDecoder d;
  decode(d, "\x1b]11;rgb:00");
  std::vector<Key> none;
  d.expire(none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(describe(decode(d, "7")), describe(std::vector<Key>{B('7')}));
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
  const Piece kPieces[] = {{"a", 'a'},
                           {"Z", 'Z'},
                           {"7", '7'},
                           {" ", ' '},
                           {",", ','},
                           {"\r", 0x0D},
                           {"\xc3\xa8", 0x8A},
                           {"\xc2\xb1", 0xF1},
                           {"\xe2\x95\x90", 0xCD},
                           {"\xce\xb1", 0xE0},
                           {"\xe2\x99\xa5", 0x03}};
  std::string paste = "\x1b[200~";
  std::vector<Key> expected;
  while (paste.size() < 100 * 1024) {
    const Piece& p = kPieces[rng() % std::size(kPieces)];
    paste += p.utf8;
    // A character that came as UTF-8 is text, even the heart that shares Ctrl-C's byte.
    expected.push_back(std::strlen(p.utf8) > 1 ? T(p.byte) : B(p.byte));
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
TEST(KeyDecoderTest, OverlongSequenceAfterAltStaysBounded) {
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
