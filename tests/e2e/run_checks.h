// Checks that the whole-run tests share: the choice prompt, the last-position file of a
// plain run, the key prompt at the end, and that a run gave its terminal back as it found
// it (modes, cursor, autowrap, keypad, and a clean byte stream).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/e2e/golden.h"
#include "tests/e2e/harness.h"
#include "tests/terminal/supported_sequences.h"

namespace puntamov::e2e {

inline const std::string kChoicePrompt =
    "Vuoi Impostare una Coordinata a Mano o Scegliere una Stella? (1/2):? ";
inline const std::string kKeyPrompt = "Hit any key to return to system";

// A run whose last-position file holds `bytes` ("5 30 0 45 10 20" unless told).
inline RunOptions with_last_position(std::string bytes = "5 30 0 45 10 20\r\n") {
  RunOptions options;
  options.files = {{"celest/UltPos", std::move(bytes)}};
  return options;
}

// Waits for the choice prompt on row 4, where every run with a readable file asks it.
inline ::testing::AssertionResult at_choice_prompt(PtyRun& run) {
  if (run.wait_for_text(4, kChoicePrompt) && run.wait_for([&] { return run.cursor_visible(); }))
    return ::testing::AssertionSuccess();
  std::ostringstream out;
  out << "no choice prompt on row 4; the screen:\n";
  for (const auto& r : run.rows()) out << "  |" << r << "|\n";
  out << "bytes received: " << run.bytes_received().size();
  return ::testing::AssertionFailure() << out.str();
}

// After "Hit any key to return to system" the program drops keys typed during a short
// pause; keep pressing a key until it ends.
inline ExitStatus press_keys_until_exit(PtyRun& run) {
  for (int i = 0; i < 25; ++i) {
    try {
      run.send("x");
    } catch (const std::runtime_error&) {
      break;  // already gone
    }
    const ExitStatus status = run.wait_exit(Millis{200});
    if (status.kind != ExitStatus::Kind::Running) return status;
  }
  return run.wait_exit();
}

// The first byte of the program's output that a terminal would take for something the
// renderer did not mean: an escape that does not start a complete CSI sequence (or set
// a keypad mode, or move a row up), a C0
// control other than CR, LF, BS and BEL, DEL, a C1 control, or broken UTF-8.
// Empty when the stream is clean.
inline std::string stray_byte(const std::string& log) {
  auto at = [&](std::size_t i, const char* what) {
    std::ostringstream out;
    out << what << " at offset " << i << " of " << log.size() << ", near \"";
    for (std::size_t k = i >= 8 ? i - 8 : 0; k < std::min(log.size(), i + 12); ++k) {
      const auto b = static_cast<unsigned char>(log[k]);
      if (b >= 0x20 && b < 0x7F)
        out << log[k];
      else
        out << "\\x" << std::hex << int(b) << std::dec;
    }
    return out.str() + "\"";
  };
  for (std::size_t i = 0; i < log.size();) {
    const auto b = static_cast<unsigned char>(log[i]);
    if (b == 0x1B) {
      std::size_t k = i + 1;
      // The keypad modes (application, numeric) and RI (a row up) are the escapes that
      // are not CSI.
      if (k < log.size() && (log[k] == '=' || log[k] == '>' || log[k] == 'M')) {
        i = k + 1;
        continue;
      }
      if (k >= log.size() || log[k] != '[') return at(i, "an escape that is not CSI");
      ++k;
      while (k < log.size() && log[k] >= 0x30 && log[k] <= 0x3F) ++k;
      while (k < log.size() && log[k] >= 0x20 && log[k] <= 0x2F) ++k;
      if (k >= log.size() || log[k] < 0x40 || log[k] > 0x7E) return at(i, "an unfinished CSI");
      i = k + 1;
    } else if (b < 0x20 || b == 0x7F) {
      if (b != '\r' && b != '\n' && b != '\b' && b != '\a') return at(i, "a control byte");
      ++i;
    } else if (b < 0x80) {
      ++i;
    } else {
      const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
      if (n == 0 || i + n > log.size()) return at(i, "broken UTF-8");
      char32_t cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
      for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(log[i + k]);
        if ((c & 0xC0) != 0x80) return at(i, "broken UTF-8");
        cp = (cp << 6) | (c & 0x3F);
      }
      if (cp >= 0x80 && cp <= 0x9F) return at(i, "a C1 control");
      i += n;
    }
  }
  return {};
}

// The first escape sequence of the program's output that the renderer does not write:
// the renderer sends only the sequences that every supported terminal understands
// (supported_sequences.h: cursor moves, erases, the scroll region, the plain and
// reverse attributes, the cursor's visibility and shape, autowrap, the cursor keys and
// the keypad). Anything else, a complete CSI sequence of a record's bytes included, is
// foreign. Empty when there is none.
inline std::string foreign_sequence(const std::string& log) {
  for (std::size_t i = log.find('\x1b'); i != std::string::npos; i = log.find('\x1b', i + 1)) {
    if (testing_support::supported_sequence(log, i) != 0) continue;
    std::size_t end = i + 1;
    if (end < log.size() && log[end] == '[') {
      ++end;
      while (end < log.size() && static_cast<unsigned char>(log[end]) >= 0x20 &&
             static_cast<unsigned char>(log[end]) <= 0x3F)
        ++end;
    }
    if (end < log.size()) ++end;  // the final byte
    const std::string_view seq = std::string_view(log).substr(i + 1, end - i - 1);
    std::ostringstream out;
    out << "ESC";
    for (char c : seq) {
      if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
        out << c;
      else
        out << "\\x" << std::hex << (static_cast<unsigned char>(c) & 0xFF) << std::dec;
    }
    return out.str() + " at offset " + std::to_string(i);
  }
  return {};
}

// The terminal as it was before the run: the same modes, the cursor shown, autowrap on,
// the cursor keys normal and the keypad numeric, the normal screen, and a byte stream
// that another terminal would read the same way.
inline void expect_terminal_given_back(const PtyRun& run) {
  EXPECT_TRUE(ModesAre(run.initial_modes(), run.modes()));
  EXPECT_TRUE(run.cursor_visible()) << "the cursor is hidden after the run";
  // Modes the terminal starts with switched on (the cursor shown, autowrap) must be on
  // again at the end if the program switched them off.
  const std::string& log = run.bytes_received();
  for (const std::string mode : {"?25", "?7"}) {
    const auto off = log.rfind("\x1b[" + mode + "l");
    if (off == std::string::npos) continue;
    const auto on = log.rfind("\x1b[" + mode + "h");
    EXPECT_TRUE(on != std::string::npos && on > off)
        << "the last \\E[" << mode << "l is not followed by \\E[" << mode << "h";
  }
  // The keypad: application mode for the run, numeric again at its end.
  if (const auto app = log.rfind("\x1b="); app != std::string::npos) {
    const auto numeric = log.rfind("\x1b>");
    EXPECT_TRUE(numeric != std::string::npos && numeric > app)
        << "the keypad is left in application mode";
  }
  if (const auto app = log.rfind("\x1b[?1h"); app != std::string::npos) {
    const auto normal = log.rfind("\x1b[?1l");
    EXPECT_TRUE(normal != std::string::npos && normal > app)
        << "the cursor keys are left in application mode";
  }
  EXPECT_FALSE(run.alt_screen_used()) << "the run's screen must stay visible after it";
  EXPECT_EQ(stray_byte(log), "");
  EXPECT_EQ(foreign_sequence(log), "");
}

}  // namespace puntamov::e2e
