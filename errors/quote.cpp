/*
 * Turns arbitrary bytes into text that can be printed within one message line. Both quoting
 * functions pass the name through escape, which walks it with next_code_point and copies or
 * escapes one sequence at a time. The index that decoder advances drives the loop, so a failed
 * decode must be stepped over by hand.
 */
#include "errors/quote.h"

#include <cstdint>

namespace puntamov {

namespace {

// Always three digits, so a digit following in the name cannot join the escape: byte 27 gives
// \033.
void octal(std::string& out, unsigned char b) {
  out += '\\';
  out += static_cast<char>('0' + (b >> 6));
  out += static_cast<char>('0' + ((b >> 3) & 7));
  out += static_cast<char>('0' + (b & 7));
}

// Escapes the name into `out`; true when something in it needed an escape.
bool escape(std::string& out, std::string_view name) {
  bool escaped = false;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t start = i;
    const std::optional<char32_t> cp = next_code_point(name, i);
    if (!cp || (*cp >= 0x80 && *cp < 0xA0)) {
      // Not UTF-8, or a C1 control (a terminal may take U+009B as CSI): each byte.
      if (!cp) ++i;
      // A bad sequence costs one byte only; decoding resumes at the next, which may start a valid
      // character.
      for (std::size_t k = start; k < i; ++k) octal(out, static_cast<unsigned char>(name[k]));
      escaped = true;
      continue;
    }
    static constexpr std::string_view kLetters = "abtnvfr";  // \a (7) to \r (13)
    const char c = name[start];
    if (*cp >= 7 && *cp <= 13) {
      out += '\\';
      // A newline, 10, takes index 3, the 'n'.
      out += kLetters[*cp - 7];
    } else if (*cp < 0x20 || *cp == 0x7F) {
      octal(out, static_cast<unsigned char>(c));
    } else if (c == '\\' || c == '\'') {
      out += '\\';
      out += c;
    } else {
      out.append(name.substr(start, i - start));
      continue;
    }
    escaped = true;
  }
  return escaped;
}

}  // namespace

std::string quote_name(std::string_view name) {
  std::string out = "'";
  escape(out, name);
  return out + "'";
}

std::string lead_name(std::string_view name) {
  std::string plain;
  const bool escaped = escape(plain, name);
  // An empty name would vanish from the message, so it is shown as ''.
  if (escaped || name.empty() || name.find_first_of(" \t") != std::string_view::npos)
    return quote_name(name);
  return plain;
}

// The caller must ensure i < text.size(), as the first byte is read unchecked.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t b0 = byte(i);
  std::size_t n = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 2, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 3, cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  // All n continuation bytes must be present before any is read.
  if (text.size() - i <= n) return std::nullopt;
  for (std::size_t k = 1; k <= n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by n: E0 80 80 decodes to 0, below 0x800, and is refused as overlong.
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += n + 1;
  return cp;
}

}  // namespace puntamov
