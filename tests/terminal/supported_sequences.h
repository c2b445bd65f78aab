// The escape sequences and control bytes the renderer may send: those that xterm,
// VTE, tmux, screen, rxvt, PuTTY and the Linux console all understand (each is in
// every one of their terminfo entries). A frame with anything else in it would show
// differently on one of them.
#pragma once

#include <cstddef>
#include <string_view>

namespace puntamov::testing_support {

// The length of the supported sequence that starts at `i` (an ESC, or a control byte
// below 0x20), or 0 when there is none.
inline std::size_t supported_sequence(std::string_view s, std::size_t i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (b == '\r' || b == '\n' || b == '\b' || b == '\a') return 1;  // CR, LF, BS, BEL
  if (b != 0x1B || i + 1 >= s.size()) return 0;
  const char second = s[i + 1];
  if (second == '=' || second == '>' || second == 'M') return 2;  // keypad modes, RI
  if (second != '[') return 0;
  std::size_t j = i + 2;
  std::size_t end = j;
  while (end < s.size() && static_cast<unsigned char>(s[end]) >= 0x20 &&
         static_cast<unsigned char>(s[end]) <= 0x3F)
    ++end;
  if (end >= s.size()) return 0;
  const std::string_view params = s.substr(j, end - j);
  const char final = s[end];
  const std::size_t len = end + 1 - i;
  auto number = [](std::string_view t) {
    if (t.empty() || t.size() > 3) return false;
    for (char c : t)
      if (c < '0' || c > '9') return false;
    return true;
  };
  static constexpr struct {
    std::string_view params;
    char final;
  } kFixed[] = {
      {"?25", 'l'}, {"?25", 'h'},  {"?7", 'l'}, {"?7", 'h'}, {"?1", 'l'}, {"?1", 'h'},  // modes
      {"0", 'm'},   {"7", 'm'},                                                         // SGR
      {"", 'K'},    {"", 'J'},     {"2", 'J'},                                          // EL, ED
      {"", 'r'},    {"1;24", 'r'},                                                      // DECSTBM
      {"0 ", 'q'},  {"2 ", 'q'},   {"4 ", 'q'},                                         // DECSCUSR
  };
  for (const auto& f : kFixed)
    if (params == f.params && final == f.final) return len;
  switch (final) {
    case 'H': {  // CUP: ESC[H, ESC[rH, ESC[r;cH
      if (params.empty()) return len;
      const std::size_t semi = params.find(';');
      if (semi == std::string_view::npos) return number(params) ? len : 0;
      return number(params.substr(0, semi)) && number(params.substr(semi + 1)) ? len : 0;
    }
    case 'A':  // CUU, CUD, CUF, CUB, with or without a count
    case 'B':
    case 'C':
    case 'D':
      return params.empty() || number(params) ? len : 0;
    case 'd':  // VPA, CHA
    case 'G':
      return number(params) ? len : 0;
    default:
      return 0;
  }
}

}  // namespace puntamov::testing_support
