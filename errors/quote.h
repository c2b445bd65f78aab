// Names from outside (the command line, the file system) in the messages of both
// programs. A name may hold anything but NUL: an ESC or a newline printed raw would drive
// the operator's terminal or split a one-line message, so such bytes are written as C
// escapes, as coreutils does ('\033]2;owned\a').
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace puntamov {

// The name in single quotes, as in "cannot open 'Stelle.txt'": control bytes (C0, DEL
// and the C1 controls), bytes that are not UTF-8, backslashes and single quotes written
// as escapes (\n, \t, \033, \302\233, \\, \'); printable UTF-8 kept as it is.
std::string quote_name(std::string_view name);

// The name where a message starts with it ("Stelle.txt:3:26: ..."): as it is when
// nothing in it needs an escape or a blank could split it, else quoted.
std::string lead_name(std::string_view name);

// Decodes one UTF-8 sequence at text[i] and advances i past it. Nothing for a bad
// sequence (an overlong form, a surrogate, a cut sequence, a byte that starts none);
// then i stays.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i);

}  // namespace puntamov
