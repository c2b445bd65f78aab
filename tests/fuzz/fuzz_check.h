// What every fuzz target shares: a check that names the broken invariant and the input
// before it aborts (libFuzzer then keeps the input as a crash artifact), and a way to
// show bytes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "errors/run_error.h"
#include "tests/errors/error_of.h"

namespace puntamov::fuzz {

// The bytes as a C string literal: printable ASCII as itself, the rest as \xNN.
inline std::string shown(std::string_view bytes) {
  std::string out = "\"";
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    }
  }
  return out + "\"";
}

[[noreturn]] inline void fail(const char* invariant, const std::string& detail) {
  std::fprintf(stderr, "\n*** invariant broken: %s\n    %s\n", invariant, detail.c_str());
  std::abort();
}

// Aborts with the invariant's text and `detail` (built only when the check fails).
#define FUZZ_CHECK(cond, detail)                                     \
  do {                                                               \
    if (!(cond)) ::puntamov::fuzz::fail(#cond, std::string(detail)); \
  } while (0)

}  // namespace puntamov::fuzz
