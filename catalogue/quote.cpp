#include "catalogue/quote.h"

#include <optional>

#include "catalogue/fields.h"

namespace puntamov::catalogue {

namespace {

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
      for (std::size_t k = start; k < i; ++k) octal(out, static_cast<unsigned char>(name[k]));
      escaped = true;
      continue;
    }
    static constexpr std::string_view kLetters = "abtnvfr";  // \a (7) to \r (13)
    const char c = name[start];
    if (*cp >= 7 && *cp <= 13) {
      out += '\\';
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
  if (escaped || name.empty() || name.find_first_of(" \t") != std::string_view::npos)
    return quote_name(name);
  return plain;
}

}  // namespace puntamov::catalogue
