// A tiny program around the store, for the fault tests:
//   store_driver store DIR ar_h ar_m ar_s dec_d dec_m dec_s
//       stores the target in DIR's last-position file, as the end of a run does;
//   store_driver catalogue DIR
//       opens DIR's catalogue as the star browser does and writes record 1 to stdout;
//   store_driver read DIR
//       reads DIR's last-position file as the start of a run does and writes the six
//       numbers to stdout, separated by blanks.
// DIR stands for drive C. The exit status is 0, or the run-time error number.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "calc/program.h"
#include "errors/run_error.h"
#include "files/channels.h"
#include "files/drive_c.h"

namespace {

int run(int argc, char** argv) {
  using namespace puntamov;
  const std::string_view what = argc > 2 ? argv[1] : "";
  set_drive_c_root(argv[2]);
  if (what == "store" && argc == 9) {
    SkyPosition& t = program().target;
    float* fields[] = {&t.ar_h, &t.ar_m, &t.ar_s, &t.dec_d, &t.dec_m, &t.dec_s};
    for (int i = 0; i < 6; ++i) *fields[i] = std::strtof(argv[3 + i], nullptr);
    store_target();
    return 0;
  }
  if (what == "read" && argc == 3) {
    SkyPosition& c = program().current;
    open_file(kLastPositionPath, 1, kNoRecordLength, Mode::Input);
    input_from_channel(1, {&c.ar_h, &c.ar_m, &c.ar_s, &c.dec_d, &c.dec_m, &c.dec_s});
    close_all();
    std::printf("%g %g %g %g %g %g\n", c.ar_h, c.ar_m, c.ar_s, c.dec_d, c.dec_m, c.dec_s);
    return 0;
  }
  if (what == "catalogue" && argc == 3) {
    open_file(kCataloguePath, 2, 40, Mode::Random);
    map_record_field(2, 39, program().field_text);
    read_record(2, 1);
    const std::string_view f = program().field_text;
    if (::write(STDOUT_FILENO, f.data(), f.size()) != static_cast<ssize_t>(f.size())) return 100;
    close_all();
    return 0;
  }
  return 100;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const puntamov::RunError& e) {
    try {
      puntamov::close_all();  // as the end of a run does
    } catch (...) {
    }
    return e.number();
  }
}
