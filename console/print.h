// Print items: text and number items with their item ends, on the screen or on the
// file channel chosen for one print statement. The rules (fit, zones of 14, line ends)
// are written once for both kinds of channel; a channel only says where its position
// is, how wide its lines are and how it writes bytes and line ends.
#pragma once

#include <string_view>

namespace puntamov {

enum class ItemEnd { Adjacent, NextZone, NewLine };

inline constexpr int kZoneWidth = 14;
inline constexpr int kUnlimitedWidth = 255;

// A channel that print items go to.
class ItemSink {
 public:
  virtual ~ItemSink() = default;
  virtual int position() const = 0;  // 0-based column of the next byte
  virtual int width() const = 0;     // line width; kUnlimitedWidth never wraps
  virtual void write(std::string_view bytes) = 0;
  virtual void line_end() = 0;
};

// Writes one item to a channel by the item rules.
void print_item(ItemSink& sink, std::string_view text, ItemEnd end);

// The print services of the program: items on the current output channel, which is the
// screen unless set_output_channel chose a file for this print statement.
void print_text(std::string_view text, ItemEnd end);
void print_number(float value, ItemEnd end);

// Makes the items up to the next NewLine go to `sink` (used by set_output_channel).
void redirect_output(ItemSink* sink);

// Clears the screen and homes the cursor (the program passes only the default mode).
void clear_screen();
// Places the cursor; 5 "Illegal function call" outside rows 1..25, columns 1..80.
void move_cursor(int row, int col);

}  // namespace puntamov
