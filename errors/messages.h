// The message table: run-time error texts and the fixed texts of the console services.
#pragma once

#include <string_view>

namespace puntamov {

// The text of run-time error n; "Unprintable error" for a number without one.
// The returned view is NUL-terminated.
std::string_view error_text(int n);

// Run-time error numbers by name, for the places that raise them.
namespace err {
inline constexpr int kReturnWithoutCall = 3;  // a return with no open subroutine call
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kFieldTooWide = 50;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;  // a sharing or lock violation
inline constexpr int kAccessError = 75;       // any other refused access ("Path/File access error")
inline constexpr int kPathNotFound = 76;
}  // namespace err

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
}  // namespace msg

}  // namespace puntamov
