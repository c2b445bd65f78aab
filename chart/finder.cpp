/*
 * Builds a finder chart as one SVG string, working from top to bottom of the picture and keeping a
 * list of label wishes as it goes. A Projection fixed on the target turns RA and DEC into picture
 * coordinates and drops what falls outside the plot circle. Stars, object symbols, the target and
 * the start mark are written at once and their boxes filed in a shared TakenBoxes. Labels are
 * placed only after that, in the order their wishes were pushed, so that they avoid the symbols.
 * The key comes last, below the area open to labels, and takes its dot sizes and scale bar from
 * the same functions as the plot.
 */
#include "chart/finder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "chart/labels.h"
#include "chart/projection.h"

namespace puntamov::chart {

namespace {

constexpr double kDegree = std::numbers::pi / 180;
constexpr double kWidth = 1000;
// The plot circle spans y 125 to 965 (545 - 420 to 545 + 420), which leaves room above for the
// heading and below for the key.
constexpr Point kCentre{500, 545};
constexpr double kPlotRadius = 420;
constexpr double kLabelSize = 13;
constexpr double kSymbolSize = 7;
// Where labels may go. It ends at y 1000 because the key starts at 1010, and begins at 90 to stay
// below the heading, whose baseline is at 40.
constexpr Box kLabelPage{4, 90, kWidth - 4, 1000};
// The Telrad's rings, their diameters in degrees.
constexpr double kTelrad[] = {0.5, 2, 4};

std::string fixed(double v, int decimals) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// "north-east" for a position angle (0 north, 90 east).
const char* compass(double pa) {
  static const char* const points[] = {"north", "north-east", "east", "south-east",
                                       "south", "south-west", "west", "north-west"};
  // Adding 22.5 centres each 45 degree sector on its direction: 350 gives 372.5, wraps to 12.5 and
  // is "north"; 50 gives 72.5, sector 1, "north-east". The angle must not be below -22.5, as fmod
  // keeps the sign and the index would be negative.
  return points[static_cast<int>(std::floor(std::fmod(pa + 22.5, 360) / 45)) % 8];
}

// Maps the sky to the picture. Its scale is picture units per unit of the tangent plane, chosen so
// that a circle of finder_radius_degrees lands exactly on the border: for a field of 5 degrees,
// 420 / tan(3.125°) is about 7693.
class Projection {
 public:
  Projection(const FinderSky& sky)
      : ra0_(sky.target.ra),
        dec0_(sky.target.dec),
        mirror_(sky.mirror),
        scale_(kPlotRadius / std::tan(finder_radius_degrees(sky.field) * kDegree)) {}
  double scale() const { return scale_; }
  std::optional<Point> at(double ra, double dec) const {
    // Empty when the projection has no image for the place, so callers must test the result before
    // using it.
    const auto s = gnomonic(ra0_, dec0_, ra, dec);
    if (!s) return std::nullopt;
    // East is drawn to the left, hence the minus on x unless mirrored; y is subtracted because
    // SVG's y grows downwards while north is up.
    return Point{kCentre.x - (mirror_ ? -1 : 1) * scale_ * s->xi, kCentre.y - scale_ * s->eta};
  }
  // Tests a point only, so a symbol centred near the border can cross it; pass the symbol's radius
  // as the margin to keep it wholly inside.
  bool inside(Point p, double margin = 0) const {
    return std::hypot(p.x - kCentre.x, p.y - kCentre.y) <= kPlotRadius - margin;
  }
  // The radius on the chart of a circle on the sky of `degrees` radius about the centre.
  double radius(double degrees) const { return scale_ * std::tan(degrees * kDegree); }
  // The unit vector on the chart towards a position angle.
  Point towards(double pa) const {
    // The signs must agree with those in at(), or arrows would point away from where stars are
    // drawn. Unmirrored, 90 (east) gives (-1, 0), to the left.
    return {(mirror_ ? 1 : -1) * std::sin(pa * kDegree), -std::cos(pa * kDegree)};
  }

 private:
  double ra0_, dec0_;
  bool mirror_;
  double scale_;
};

// The attributes go in as they are, so the caller must have quoted and escaped them.
std::string circle_at(const std::string& attributes, Point p, double r, int decimals = 2) {
  return "<circle " + attributes + " cx=\"" + number(p.x) + "\" cy=\"" + number(p.y) + "\" r=\"" +
         number(r, decimals) + "\"/>\n";
}

}  // namespace

// The floor of 2 degrees keeps the widest Telrad ring, 2 degrees in radius, on the chart for small
// fields, and the factor leaves a quarter more sky around it. A field of 3 gives 2.5, a field of 5
// gives 3.125.
double finder_radius_degrees(double field) { return std::max(field / 2, 2.0) * 1.25; }

double finder_star_radius(double magnitude) { return star_radius(magnitude, 7); }

std::string finder_svg(const FinderSky& sky) {
  const Projection proj(sky);
  std::string out;
  // A rough size to save reallocations; a wrong guess costs only time.
  out.reserve(16384 + sky.stars.size() * 160);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"180mm\" "
      "height=\"234mm\" viewBox=\"0 0 1000 1300\" data-cx=\"" +
      number(kCentre.x) + "\" data-cy=\"" + number(kCentre.y) + "\" data-scale=\"" +
      number(proj.scale(), 4) + "\" data-mirror=\"" + (sky.mirror ? "1" : "0") + "\">\n<title>" +
      xml(sky.heading) + "</title>\n<style>\n" + base_style() +
      ".heading { font-size: 20px; }\n"
      ".key { font-size: 13px; }\n"
      ".label { font-size: 13px; }\n"
      ".leader { stroke: #000; stroke-width: 0.6; }\n"
      "#border { fill: none; stroke: #000; stroke-width: 1.5; }\n"
      ".telrad { fill: none; stroke: #000; stroke-width: 1.3; }\n"
      ".field { fill: none; stroke: #000; stroke-width: 1; stroke-dasharray: 8 6; }\n"
      ".start-mark { fill: none; stroke: #000; stroke-width: 1.5; }\n"
      ".arrow { fill: none; stroke: #000; stroke-width: 1.5; }\n"
      ".scale-bar { stroke: #000; stroke-width: 3; }\n"
      ".target-mark { fill: none; stroke: #000; stroke-width: 1.5; }\n" +
      symbol_style() + "</style>\n<rect width=\"1000\" height=\"1300\" fill=\"#fff\"/>\n";
  out += "<text class=\"heading\" x=\"500\" y=\"40\" text-anchor=\"middle\">" + xml(sky.heading) +
         "</text>\n";
  out += circle_at("id=\"border\"", kCentre, kPlotRadius);

  // Collects the boxes labels must keep off. The border and the rings are not filed, so a label
  // may lie across them.
  TakenBoxes taken(kLabelPage);
  // The Telrad's rings and the finder's field.
  for (const double d : kTelrad)
    out += circle_at("class=\"telrad\" data-degrees=\"" + fixed(d, d < 1 ? 1 : 0) + "\"", kCentre,
                     proj.radius(d / 2), 3);
  // For a field of 5 the circle's radius is 7693 * tan(2.5°), about 336 of the 420 units.
  if (proj.radius(sky.field / 2) <= kPlotRadius)
    out += circle_at("class=\"field\" data-degrees=\"" + fixed(sky.field, 2) + "\"", kCentre,
                     proj.radius(sky.field / 2), 3);

  // The stars, the faint first so that a bright one is never hidden.
  struct Drawn {
    Point at;
    double r;
    // Points into sky.stars, which stays unchanged for the whole call.
    const FinderStar* star;
  };
  std::vector<Drawn> stars;
  stars.reserve(sky.stars.size());
  for (const FinderStar& s : sky.stars) {
    // A star exactly at the limit is kept.
    if (s.magnitude > sky.magnitude_limit) continue;
    const auto p = proj.at(s.ra, s.dec);
    if (!p || !proj.inside(*p)) continue;
    stars.push_back({*p, finder_star_radius(s.magnitude), &s});
  }
  // SVG paints in document order and a larger magnitude is fainter, so descending order puts
  // bright dots on top. Stars of equal magnitude keep the caller's order.
  std::stable_sort(stars.begin(), stars.end(), [](const Drawn& a, const Drawn& b) {
    return a.star->magnitude > b.star->magnitude;
  });
  for (const Drawn& d : stars) {
    out += "<circle class=\"star\" data-mag=\"" + magnitude_text(d.star->magnitude) +
           "\" data-ra=\"" + fixed(d.star->ra, 5) + "\" data-dec=\"" + fixed(d.star->dec, 5) +
           "\" cx=\"" + number(d.at.x) + "\" cy=\"" + number(d.at.y) + "\" r=\"" + number(d.r, 4) +
           "\"/>\n";
    taken.take({d.at.x - d.r, d.at.y - d.r, d.at.x + d.r, d.at.y + d.r});
  }

  // The other objects with their symbols.
  std::vector<LabelWish> wishes;
  const Point target = kCentre;
  // At least 9, the radius of the ring drawn around a target that is a star, so that its label
  // clears the ring too.
  const double target_r = std::max(symbol_radius(sky.target.symbol, kSymbolSize), 9.0);
  // Pushed first, so the target's label has the first choice of places. The start star follows,
  // then the other objects, then the named stars.
  wishes.push_back({target, target_r, sky.target_label, "", true});
  // Kept for a second pass, because these labels must be wished for after the start star's.
  std::vector<std::pair<Point, const FinderObject*>> objects;
  for (const FinderObject& o : sky.deep_sky) {
    const auto p = proj.at(o.ra, o.dec);
    if (!p || !proj.inside(*p)) continue;
    const double r = symbol_radius(o.symbol, kSymbolSize);
    out += symbol_svg(o.symbol, *p, kSymbolSize,
                      "class=\"object\" data-kind=\"" + std::string(symbol_name(o.symbol)) + "\"",
                      o.name);
    taken.take({p->x - r, p->y - r, p->x + r, p->y + r});
    objects.emplace_back(*p, &o);
  }

  // The object itself, marked whatever it is.
  const std::string target_hooks =
      "id=\"target\" data-kind=\"" + std::string(symbol_name(sky.target.symbol)) + "\" data-x=\"" +
      number(target.x) + "\" data-y=\"" + number(target.y) + "\" data-ra=\"" +
      fixed(sky.target.ra, 5) + "\" data-dec=\"" + fixed(sky.target.dec, 5) + "\"";
  // A star as target gets an open ring instead of a symbol, which leaves a dot plotted at the
  // centre visible.
  if (sky.target.symbol == Symbol::Star) {
    out += "<g " + target_hooks + "><title>" + xml(sky.target.name) + "</title>" +
           "<circle class=\"target-mark\" cx=\"" + number(target.x) + "\" cy=\"" +
           number(target.y) + "\" r=\"9\"/></g>\n";
  } else {
    out += symbol_svg(sky.target.symbol, target, kSymbolSize, target_hooks, sky.target.name);
  }
  taken.take({target.x - target_r, target.y - target_r, target.x + target_r, target.y + target_r});

  // The star to start from: ringed when it is on the chart, else an arrow at the edge
  // towards it.
  std::string start_line;
  if (sky.start) {
    const FinderStart& s = *sky.start;
    // Both angles are taken on the sky, not on the chart, so they hold for a start star beyond the
    // projection and do not change with mirroring.
    const double degrees = angle_between_degrees(sky.target.ra, sky.target.dec, s.ra, s.dec);
    const double pa = position_angle_degrees(sky.target.ra, sky.target.dec, s.ra, s.dec);
    const std::string hooks =
        "id=\"start\" data-name=\"" + xml(s.name) + "\" data-degrees=\"" + fixed(degrees, 2) + "\"";
    start_line = "Start from " + s.name + " (magnitude " + fixed(s.magnitude, 1) + "), " +
                 fixed(degrees, 1) + "° to the " + compass(pa) + " of " + sky.target.name +
                 ", and hop from star to star to the centre.";
    const auto p = proj.at(s.ra, s.dec);
    // The margin equals the ring's radius, so the ring never crosses the border; a start star
    // closer to the edge than that gets the arrow.
    if (p && proj.inside(*p, 12)) {
      out += "<g " + hooks + "><circle class=\"start-mark\" cx=\"" + number(p->x) + "\" cy=\"" +
             number(p->y) + "\" r=\"12\"/></g>\n";
      taken.take({p->x - 12, p->y - 12, p->x + 12, p->y + 12});
      wishes.push_back({*p, 12, s.name, "", true});
    } else {
      // The shaft runs from 360 to 414 units from the centre, and the head's two strokes go 14
      // back and 8 to either side. Towards the north the tip is (500, 131), the tail (500, 185)
      // and the strokes end at (508, 145) and (492, 145).
      const Point dir = proj.towards(pa);
      const Point tip{kCentre.x + dir.x * (kPlotRadius - 6), kCentre.y + dir.y * (kPlotRadius - 6)};
      const Point tail{kCentre.x + dir.x * (kPlotRadius - 60),
                       kCentre.y + dir.y * (kPlotRadius - 60)};
      const Point side{-dir.y, dir.x};
      out += "<g " + hooks + "><path class=\"arrow\" d=\"M" + number(tail.x) + " " +
             number(tail.y) + "L" + number(tip.x) + " " + number(tip.y) + "M" +
             number(tip.x - dir.x * 14 + side.x * 8) + " " +
             number(tip.y - dir.y * 14 + side.y * 8) + "L" + number(tip.x) + " " + number(tip.y) +
             "L" + number(tip.x - dir.x * 14 - side.x * 8) + " " +
             number(tip.y - dir.y * 14 - side.y * 8) + "\"/></g>\n";
      const Point mid{(tip.x + tail.x) / 2, (tip.y + tail.y) / 2};
      wishes.push_back({mid, 8, s.name + " " + fixed(degrees, 1) + "°", "", true});
    }
  }
  // These labels may be left out when the chart is crowded, unlike those of the target and the
  // start.
  for (const auto& [p, o] : objects)
    wishes.push_back({p, symbol_radius(o->symbol, kSymbolSize), o->name, "", false});
  std::vector<const Drawn*> named;
  for (const Drawn& d : stars)
    if (!d.star->name.empty()) named.push_back(&d);
  // The reverse of the drawing order: the brightest come first because earlier wishes get the
  // better places.
  std::stable_sort(named.begin(), named.end(), [](const Drawn* a, const Drawn* b) {
    return a->star->magnitude < b->star->magnitude;
  });
  for (const Drawn* d : named) wishes.push_back({d->at, d->r, d->star->name, "", false});
  // Must follow the last take() above, since a box filed later would not be avoided.
  for (const PlacedLabel& l : place_labels(wishes, kLabelSize, taken))
    out += label_svg(l, "class=\"label\"");

  // The key: the scale bar, the magnitudes, the orientation, the rings, the start.
  double y = 1010;
  const double bar_degrees = sky.field > 6 ? 2 : 1;
  // Measured from the centre, as the projection stretches outwards. For a field of 5 the bar
  // stands for 1 degree and is about 134 units long.
  const double bar = proj.radius(bar_degrees);
  out += "<line class=\"scale-bar\" data-degrees=\"" + fixed(bar_degrees, 0) +
         "\" x1=\"20\" y1=\"" + number(y + 10) + "\" x2=\"" + number(20 + bar) + "\" y2=\"" +
         number(y + 10) + "\"/>\n";
  out += text_element("class=\"key\"", 28 + bar, y + 15, fixed(bar_degrees, 0) + "°");
  double x = 100 + bar;
  out += text_element("class=\"key\"", x, y + 15, "Magnitude");
  x += 80;
  // Even magnitudes up to the limit: 8.5 shows 0, 2, 4, 6 and 8. The floor matters below zero,
  // where -0.5 becomes -1 and no dot is drawn.
  for (int m = 0; m <= static_cast<int>(std::floor(sky.magnitude_limit)); m += 2) {
    const double r = finder_star_radius(m);
    out += circle_at("class=\"key-star\" data-mag=\"" + std::to_string(m) + "\"", {x + r, y + 10},
                     r, 4);
    out += text_element("class=\"key\"", x + 2 * r + 4, y + 15, std::to_string(m));
    // Steps past the dot and leaves 30 units from the start of the number to the next dot.
    x += 2 * r + 34;
  }
  y += 45;
  out += text_element("class=\"key\"", 20, y,
                      "Site " + sky.site + "    " + sky.time + "    stars to magnitude " +
                          fixed(sky.magnitude_limit, 1));
  y += 24;
  out += text_element("class=\"key\"", 20, y,
                      std::string("Gnomonic, centred on ") + sky.target.name + ": north up, " +
                          (sky.mirror ? "east right, as a star diagonal shows it."
                                      : "east left, as the sky is seen."));
  y += 24;
  out += text_element("class=\"key\"", 20, y,
                      "The Telrad's rings: 0.5°, 2° and 4° across; dashed: the finder's field, " +
                          fixed(sky.field, 1) + "° across.");
  if (!start_line.empty()) {
    y += 24;
    out += text_element("class=\"key\"", 20, y, start_line);
  }
  out += "</svg>\n";
  return out;
}

}  // namespace puntamov::chart
