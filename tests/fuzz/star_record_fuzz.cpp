// Fuzz target: parse_star_record on a catalogue record read through a Random channel.
//
// Input: the first byte picks the record to read (1 to 4, or none at all, or one far
// past the end); the rest is the catalogue file. The catalogue is opened as the star
// browser opens it (channel 2, 40-byte records, a 39-byte field), the record is read
// and parse_star_record shows it on row 12 and sets the target. Whatever the bytes,
// every target field is a finite single no larger than three characters can spell
// (9E9), and the only run-time error is 13 "Type mismatch", which needs a "%" or "&"
// in one of the converted parts. A record number beyond the offsets of a file raises
// 63 "Bad record number" instead. The catalogue is only read: it never changes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "calc/program.h"
#include "console/console.h"
#include "console/print.h"
#include "files/channels.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_drive_c.h"

namespace puntamov::fuzz {
namespace {

// The parts of the record that parse_star_record converts, as record bytes (from 1).
struct Part {
  std::size_t first, count;
};
constexpr Part kConverted[] = {{21, 2}, {23, 2}, {25, 2}, {27, 1}, {28, 3}, {31, 2}, {34, 2}};

bool has_type_suffix(std::string_view record) {
  for (const Part& p : kConverted) {
    if (p.first > record.size()) continue;
    const std::string_view s = record.substr(p.first - 1, p.count);
    if (s.find_first_of("%&") != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace
}  // namespace puntamov::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  puntamov::fuzz::make_drive_c();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace puntamov;
  using namespace puntamov::fuzz;
  if (size < 1) return 0;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  // 0: no record read (the zero-filled buffer); 1-4: that record; 5: the last record
  // number there is, whose offset no file position can hold.
  const int pick = data[0] % 6;
  const std::int32_t n = pick == 5 ? std::numeric_limits<std::int32_t>::max() : pick;
  put_file("celest/Stelle.txt", file);

  program() = Program{};
  screen().clear();
  Program& g = program();
  const int error = error_of([&] {
    open_file(kCataloguePath, 2, 40, Mode::Random);
    map_record_field(2, 39, g.field_text);
    if (n > 0) read_record(2, n);
    move_cursor(12, 1);
    parse_star_record();
  });
  // The record as the buffer holds it: the file's bytes, zeros past its end.
  std::string record(40, '\0');
  if (n > 0 && n < 5) {
    const std::size_t at = static_cast<std::size_t>(n - 1) * 40;
    if (at < file.size())
      record.replace(0, std::min<std::size_t>(40, file.size() - at), file.substr(at, 40));
  }
  const SkyPosition& t = g.target;
  const float fields[] = {t.ar_h, t.ar_m, t.ar_s, t.dec_d, t.dec_m, t.dec_s};
  const auto ctx = [&] {
    std::string s = "record " + std::to_string(n) + " " + shown(record) + " error " +
                    std::to_string(error) + " target";
    for (float v : fields) s += " " + std::to_string(v);
    return s;
  };
  if (pick == 5) {
    FUZZ_CHECK(error == 63, ctx());
  } else if (error != 0) {
    FUZZ_CHECK(error == 13, ctx());
    FUZZ_CHECK(has_type_suffix(record), ctx() + " with no type suffix in a converted part");
  }
  for (float v : fields) FUZZ_CHECK(std::isfinite(v) && std::fabs(v) <= 9e9f, ctx());
  if (error == 0) {
    FUZZ_CHECK(g.ra_text == record.substr(20, 7) && g.dec_text == record.substr(27, 8), ctx());
  }
  const int close_error = error_of([] { close_all(); });
  FUZZ_CHECK(close_error == 0, ctx() + " close_all raised " + std::to_string(close_error));
  FUZZ_CHECK(g.field_text.empty(), ctx() + " the field outlived its channel");
  FUZZ_CHECK(get_file("celest/Stelle.txt") == file, ctx() + " the catalogue changed");
  return 0;
}
