#include "catalogue/show.h"

#include <array>

#include "calc/star_record_layout.h"
#include "console/console.h"
#include "errors/run_error.h"

namespace puntamov::catalogue {

namespace rec = star_record;

ShownRecord show_record(std::istream& catalogue, long long n) {
  ShownRecord shown;
  std::array<char, rec::kRecordLength> buffer{};
  catalogue.seekg((n - 1) * static_cast<long long>(rec::kRecordLength));
  if (catalogue) catalogue.read(buffer.data(), buffer.size());
  shown.past_end = catalogue.gcount() < static_cast<std::streamsize>(buffer.size());
  catalogue.clear();

  // The program's own parsing, with variables and a screen of its own, and channel 2's
  // field text bound to this buffer.
  Program g;
  Screen own_screen;
  g.field_text = std::string_view(buffer.data(), rec::kFieldWidth);
  {
    const ProgramScope variables(g);
    const ScreenScope on(own_screen);
    try {
      parse_star_record();
    } catch (const RunError& e) {
      shown.error = e.number();
    }
  }
  shown.star_line = std::string(own_screen.row_text(1).substr(0, rec::kRecordLength));
  shown.target = g.target;
  return shown;
}

}  // namespace puntamov::catalogue
