/*
 * Places labels greedily around their objects and writes them as SVG. place_labels takes the
 * wishes in order, tries places beside the symbol and then ever farther out, and keeps the first
 * that fits. Each accepted box goes into the caller's TakenBoxes, so later labels avoid it and
 * earlier ones are never moved. TakenBoxes files boxes by grid cell, and its lookups and
 * insertions must walk the same cells for an overlap to be found.
 */
#include "chart/labels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace puntamov::chart {

namespace {

// The side of a grid cell in picture units; a page of 992 x 910 gives 40 columns and 37 rows.
constexpr double kCell = 25;
constexpr double kGap = 2;  // between a symbol and its label
// How far out a label may go on a leader line (beyond its symbol's edge), and, for one
// that must be shown, on up to the width of the picture.
constexpr double kLeaderSteps[] = {12, 20, 30, 42, 56};
constexpr double kMustStep = 30;

Box at_corner(double x0, double y0, double w, double h) { return {x0, y0, x0 + w, y0 + h}; }

// The places right beside the symbol: right, left, above, below, the corners, and right
// and left a little higher and lower.
std::vector<Box> near_places(Point p, double r, double w, double h) {
  // The symbol's edge on the diagonal plus the gap, so that corner labels sit as close as side
  // ones: a radius of 10 gives about 9.07.
  const double d = r * std::numbers::sqrt2 / 2 + kGap;
  return {
      at_corner(p.x + r + kGap, p.y - h / 2, w, h),
      at_corner(p.x - r - kGap - w, p.y - h / 2, w, h),
      at_corner(p.x - w / 2, p.y - r - kGap - h, w, h),
      at_corner(p.x - w / 2, p.y + r + kGap, w, h),
      at_corner(p.x + d, p.y - d - h, w, h),
      at_corner(p.x + d, p.y + d, w, h),
      at_corner(p.x - d - w, p.y - d - h, w, h),
      at_corner(p.x - d - w, p.y + d, w, h),
      at_corner(p.x + r + kGap, p.y - h + 1, w, h),
      at_corner(p.x + r + kGap, p.y - 1, w, h),
      at_corner(p.x - r - kGap - w, p.y - h + 1, w, h),
      at_corner(p.x - r - kGap - w, p.y - 1, w, h),
  };
}

// A place `distance` beyond the symbol's edge in the direction `angle`: the box's side
// towards the symbol that far out.
Box far_place(Point p, double r, double w, double h, double distance, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  // Half the box is added in proportion to the direction. At angle 0 the left side is exactly
  // `distance` from the symbol's edge, and at a quarter turn the top side is, below the symbol
  // because y grows downwards.
  const double cx = p.x + (r + distance) * c + c * w / 2, cy = p.y + (r + distance) * s + s * h / 2;
  return at_corner(cx - w / 2, cy - h / 2, w, h);
}

bool fits(const Box& b, const TakenBoxes& taken) {
  // The margin is asked only against taken boxes, not against the page's edge. Placed labels are
  // filed with their own margin, so it counts twice between two labels.
  return b.inside(taken.page()) && taken.free(b.grown(kLabelMargin));
}

PlacedLabel shown(const std::string& text, const Box& box, double size, Point p, double r,
                  bool leader) {
  PlacedLabel l;
  l.shown = true;
  l.text = text;
  l.box = box;
  l.baseline = box.y0 + text_ascent(size);
  l.leader = leader;
  if (leader) {
    // The point of the box nearest to the object. With the object at (100, 100), radius 10, and a
    // box over x 122 to 162 and y 93 to 107, the line runs from (110, 100) to (122, 100).
    l.to = {std::clamp(p.x, box.x0, box.x1), std::clamp(p.y, box.y0, box.y1)};
    const double dx = l.to.x - p.x, dy = l.to.y - p.y, length = std::hypot(dx, dy);
    // The length is zero when the object's centre lies in the box, and dividing by it must be
    // avoided.
    l.from = length > 0 ? Point{p.x + dx / length * r, p.y + dy / length * r} : p;
  }
  return l;
}

}  // namespace

// At least one column and row, so that the clamps in cell_x and cell_y have a valid range even for
// an empty page. cells_ is sized from columns_ and rows_, so it must stay declared after them.
TakenBoxes::TakenBoxes(Box page)
    : page_(page),
      columns_(std::max(1, static_cast<int>(std::ceil((page.x1 - page.x0) / kCell)))),
      rows_(std::max(1, static_cast<int>(std::ceil((page.y1 - page.y0) / kCell)))),
      cells_(static_cast<std::size_t>(columns_ * rows_)) {}

// Coordinates off the page fall in the edge cells, so the index is always valid and two
// overlapping boxes still share a cell.
int TakenBoxes::cell_x(double x) const {
  return std::clamp(static_cast<int>(std::floor((x - page_.x0) / kCell)), 0, columns_ - 1);
}
int TakenBoxes::cell_y(double y) const {
  return std::clamp(static_cast<int>(std::floor((y - page_.y0) / kCell)), 0, rows_ - 1);
}

bool TakenBoxes::free(const Box& b) const {
  for (int cy = cell_y(b.y0); cy <= cell_y(b.y1); ++cy)
    for (int cx = cell_x(b.x0); cx <= cell_x(b.x1); ++cx)
      for (const Box& t : cells_[static_cast<std::size_t>(cy * columns_ + cx)])
        if (t.overlaps(b)) return false;
  return true;
}

// The box is copied into each cell it touches, so free() may meet it more than once, which does no
// harm.
void TakenBoxes::take(const Box& b) {
  for (int cy = cell_y(b.y0); cy <= cell_y(b.y1); ++cy)
    for (int cx = cell_x(b.x0); cx <= cell_x(b.x1); ++cx)
      cells_[static_cast<std::size_t>(cy * columns_ + cx)].push_back(b);
}

// Returns one entry per wish, in the same order; a wish that found no place has `shown` false.
std::vector<PlacedLabel> place_labels(const std::vector<LabelWish>& wishes, double size,
                                      TakenBoxes& taken) {
  std::vector<PlacedLabel> placed;
  placed.reserve(wishes.size());
  const double h = text_height(size);
  for (const LabelWish& wish : wishes) {
    const Point p = wish.at;
    const double r = wish.clearance;
    PlacedLabel label;
    const auto try_text = [&](const std::string& text, bool far, double reach) {
      const double w = text_width(text, size);
      for (const Box& b : near_places(p, r, w, h))
        if (fits(b, taken)) return label = shown(text, b, size, p, r, false), true;
      if (!far) return false;
      // Distances run 12, 20, 30, 42, 56, then 86, 116 and so on. An optional label's reach is 56,
      // so it stops after the table.
      for (double d = kLeaderSteps[0]; d <= reach;) {
        // Directions are doubled farther out, from 22.5 to 11.25 degrees apart, so that the gaps
        // between tries do not grow too wide.
        const int angles = d < 60 ? 16 : 32;
        for (int k = 0; k < angles; ++k) {
          const Box b = far_place(p, r, w, h, d, 2 * std::numbers::pi * k / angles);
          if (fits(b, taken)) return label = shown(text, b, size, p, r, true), true;
        }
        const auto next = std::upper_bound(std::begin(kLeaderSteps), std::end(kLeaderSteps), d);
        d = next != std::end(kLeaderSteps) ? *next : d + kMustStep;
      }
      return false;
    };
    const Box& page = taken.page();
    const double reach = wish.must ? std::max(page.x1 - page.x0, page.y1 - page.y0)
                                   : kLeaderSteps[std::size(kLeaderSteps) - 1];
    // The short form is tried only beside the symbol, never on a leader line.
    if (!try_text(wish.text, true, reach) && !wish.must && !wish.short_text.empty())
      try_text(wish.short_text, false, 0);
    // Filed before the next wish is tried, or the two could overlap.
    if (label.shown) taken.take(label.box.grown(kLabelMargin));
    placed.push_back(std::move(label));
  }
  return placed;
}

std::string label_svg(const PlacedLabel& label, const std::string& attributes) {
  // An unplaced label gives an empty string, so callers can append the results without testing
  // them.
  if (!label.shown) return "";
  std::string out;
  if (label.leader)
    out += "<line class=\"leader\" x1=\"" + number(label.from.x) + "\" y1=\"" +
           number(label.from.y) + "\" x2=\"" + number(label.to.x) + "\" y2=\"" +
           number(label.to.y) + "\"/>\n";
  out += text_element(attributes, label.box.x0, label.baseline, label.text);
  return out;
}

}  // namespace puntamov::chart
