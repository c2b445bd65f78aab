// What every chart's SVG shares: text as XML holds it, numbers to a fixed precision, the
// font the text is set in and the box a line of it takes, and the style sheet's common
// rules (black on white, one face, no kerning, so that a box measured here is the box a
// renderer draws).
#pragma once

#include <string>
#include <string_view>

namespace puntamov::chart {

// Text as XML holds it; a control character (which XML cannot hold) as "?".
std::string xml(std::string_view text);
// A coordinate to a hundredth of a unit; `decimals` for more.
std::string number(double v, int decimals = 2);

// A magnitude as the tables give it, to the thousandth: "3.542", "-1.46", "8".
std::string magnitude_text(double magnitude);

struct Point {
  double x = 0, y = 0;
};

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool overlaps(const Box& b) const { return x0 < b.x1 && b.x0 < x1 && y0 < b.y1 && b.y0 < y1; }
  bool inside(const Box& b) const { return x0 >= b.x0 && y0 >= b.y0 && x1 <= b.x1 && y1 <= b.y1; }
  Box grown(double by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
};

// The family every chart's text is set in.
inline constexpr const char* kFontFamily = "DejaVu Sans";
// The width of a line of UTF-8 text at `size` (its font size, in the picture's units).
double text_width(std::string_view utf8, double size);
// A line's box from its start and baseline: its advance, the face's ascent and descent.
Box text_box(std::string_view utf8, double size, double x, double baseline);
// How far the baseline is below the top of a line's box, and the box's height.
double text_ascent(double size);
double text_height(double size);

// The style rules every chart starts with: the face (any sans-serif where it is not
// installed, when the boxes are no longer exact), black on white, no kerning or
// ligatures.
std::string base_style();

// "<text class=... x=... y=...>text</text>" starting at x on the baseline y.
std::string text_element(std::string_view attributes, double x, double baseline,
                         std::string_view utf8);

}  // namespace puntamov::chart
