// Labels placed, not dropped on their dots: each tries places around its object and takes
// the first where it covers no other label, no symbol and nothing else already taken;
// then farther out, joined to its object by a thin leader line; then, when it may, its
// short form alone; else it is left out, unless it must be shown, when the search goes on
// over the whole picture.
//
// Callers give the labels in the order they are to be placed (the most wanted first) and
// the boxes already taken (symbols, names, the key).
#pragma once

#include <string>
#include <vector>

#include "chart/svg.h"

namespace puntamov::chart {

// The boxes of a picture already taken, filed by the cells of a grid they touch, so that
// a new box is held only against its neighbours.
class TakenBoxes {
 public:
  explicit TakenBoxes(Box page);
  bool free(const Box& b) const;
  void take(const Box& b);
  const Box& page() const { return page_; }

 private:
  int cell_x(double x) const;
  int cell_y(double y) const;
  Box page_;
  int columns_, rows_;
  std::vector<std::vector<Box>> cells_;
};

struct LabelWish {
  Point at;                // the object's centre
  double clearance = 0;    // its symbol's radius
  std::string text;        // "150 M42 Orione", UTF-8
  std::string short_text;  // "150": shown alone when the whole finds no place; "" for none
  bool must = false;       // never left out
};

struct PlacedLabel {
  bool shown = false;
  std::string text;  // the text shown (the whole or the short form)
  Box box;           // its box; the text starts at box.x0 on the baseline
  double baseline = 0;
  bool leader = false;  // joined to its object by a line from `from` to `to`
  Point from, to;
};

// A gap kept around every label's box besides its own, so that what a renderer measures
// never touches a neighbour.
inline constexpr double kLabelMargin = 1;

// Places each wish in turn, taking its box; a label's font size is `size`.
std::vector<PlacedLabel> place_labels(const std::vector<LabelWish>& wishes, double size,
                                      TakenBoxes& taken);

// The SVG of a placed label: its leader line, then its text with `attributes`.
std::string label_svg(const PlacedLabel& label, const std::string& attributes);

}  // namespace puntamov::chart
