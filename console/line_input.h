// Line input: input_numbers shows a prompt with "? ", lets the operator type and edit
// one line, splits it into items and converts each by the numeric text syntax. A line
// that does not fit is refused with "Redo from start" and asked for again; the
// variables change only when a whole line is accepted.
#pragma once

#include <initializer_list>
#include <string_view>

namespace puntamov {

// Reads one line and stores one value per target, first item into the first target.
// Ctrl-C ends the run with the break ending; redirected standard input that ends
// before the line does raises 62 "Input past end of file".
void input_numbers(std::string_view prompt, std::initializer_list<float*> targets);

}  // namespace puntamov
