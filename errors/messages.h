// The message table: run-time error texts and the fixed texts of the console services.
#pragma once

#include <string_view>

namespace puntamov {

// The text of run-time error n; "Unprintable error" for a number without one.
// The returned view is NUL-terminated.
std::string_view error_text(int n);

namespace msg {
inline constexpr std::string_view redo_from_start = "Redo from start";
inline constexpr std::string_view hit_any_key = "Hit any key to return to system";
inline constexpr std::string_view in = " in ";
inline constexpr std::string_view module = "module ";
inline constexpr std::string_view module_name = "PUNTAMOV";
inline constexpr std::string_view at_address = " at address ";
inline constexpr std::string_view break_text = "*Break*";
inline constexpr std::string_view out_of_stack = "Out of stack space";
inline constexpr std::string_view init_failed = "Error during runtime initialization";
inline constexpr std::string_view out_of_memory = "Out of memory";
}  // namespace msg

}  // namespace puntamov
