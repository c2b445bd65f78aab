/*
 * Wraps, writes and ends print items on a sink; numbers are turned into text first and share that
 * path. The sink is looked up anew for each item, so a redirect lasts until a NewLine item clears
 * it.
 */
#include "console/print.h"

#include "console/console.h"
#include "console/number_format.h"
#include "console/runtime.h"
#include "errors/messages.h"
#include "errors/run_error.h"

namespace puntamov {

namespace {

ItemSink& current_sink() {
  ItemSink* redirect = runtime().redirect;
  return redirect != nullptr ? *redirect : runtime().console.screen_sink();
}

}  // namespace

void print_item(ItemSink& sink, std::string_view text, ItemEnd end) {
  const int w = sink.width();
  const int len = static_cast<int>(text.size());
  if (w != kUnlimitedWidth) {
    const int p = sink.position();
    // At position 0 an item longer than the line is written anyway, since a line end would gain no
    // room.
    if (len > w - p && p > 0) sink.line_end();
  }
  sink.write(text);
  switch (end) {
    case ItemEnd::Adjacent:
      break;
    case ItemEnd::NewLine:
      sink.line_end();
      break;
    case ItemEnd::NextZone: {
      const int p = sink.position();
      const int s = kZoneWidth - p % kZoneWidth;
      // The next zone must fit whole: at width 80, position 55 needs 1 + 14 of 25 and is padded to
      // 56, but 56 needs 14 + 14 of 24 and ends the line.
      if (w != kUnlimitedWidth && s + kZoneWidth > w - p) {
        sink.line_end();
      } else {
        static constexpr char kBlanks[kZoneWidth + 1] = "              ";
        sink.write(std::string_view(kBlanks, static_cast<std::size_t>(s)));
      }
      break;
    }
  }
}

void print_text(std::string_view text, ItemEnd end) {
  print_item(current_sink(), text, end);
  if (end == ItemEnd::NewLine) runtime().redirect = nullptr;
}

void print_number(float value, ItemEnd end) { print_text(number_text(value), end); }

void redirect_output(ItemSink* sink) { runtime().redirect = sink; }

void clear_screen() { screen().clear(); }

void move_cursor(int row, int col) {
  if (row < 1 || row > Screen::kRows || col < 1 || col > Screen::kCols)
    raise_error(err::kIllegalFunctionCall);
  screen().set_cursor(row, col);
}

}  // namespace puntamov
