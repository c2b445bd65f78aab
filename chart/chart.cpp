#include "chart/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>
#include <vector>

#include "chart/labels.h"
#include "chart/projection.h"

namespace puntamov::chart {

namespace {

constexpr double kDegree = std::numbers::pi / 180;
constexpr Point kCentre{kChartCentreX, kChartCentreY};
// The size of the deep-sky symbols, the planets and the Moon.
constexpr double kSymbolSize = 5;
// Where labels may go: below the heading, above the key.
constexpr double kKeyTop = 1085;
constexpr Box kLabelPage{4, 80, kChartWidth - 4, kKeyTop - 6};

Point project(double altitude, double azimuth) {
  return zenith_point(altitude, azimuth, kCentre, kChartScale);
}

// The radius an object takes on the chart, and what its label keeps clear of. A star
// whose magnitude is not known is drawn as one of magnitude 5.
double radius_of(const ChartObject& o) {
  return o.symbol == Symbol::Star ? sky_star_radius(o.magnitude.value_or(5))
                                  : symbol_radius(o.symbol, kSymbolSize);
}

void circle(std::string& out, std::string_view attributes, double radius) {
  out += "<circle " + std::string(attributes) + " cx=\"" + number(kChartCentreX) + "\" cy=\"" +
         number(kChartCentreY) + "\" r=\"" + number(radius) + "\"/>\n";
}

std::string degrees_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// The labels' order: the plan's objects, the planets and the Moon, the deep-sky objects,
// the stars from the brightest; the record's order within each.
int rank(const ChartObject& o) {
  if (o.planned) return 0;
  if (o.symbol == Symbol::Planet || o.symbol == Symbol::Moon) return 1;
  if (is_deep_sky(o.symbol)) return 2;
  return 3;
}

// The figures' lines above the horizon, as polylines on the chart (a line that dips
// below the horizon is cut there, between the stars), and each figure's centre: the mean
// of its stars above the horizon.
struct DrawnFigure {
  std::string name;
  std::vector<std::vector<Point>> lines;
  std::optional<Point> centre;
};

DrawnFigure draw_figure(const ChartFigure& f) {
  DrawnFigure d;
  d.name = f.name;
  double sx = 0, sy = 0;
  int n = 0;
  for (const auto& line : f.lines) {
    std::vector<Point> run;
    for (const Horizontal& h : line) {
      if (h.altitude < 0) {
        if (run.size() > 1) d.lines.push_back(run);
        run.clear();
        continue;
      }
      const Point p = project(h.altitude, h.azimuth);
      run.push_back(p);
      sx += p.x, sy += p.y, ++n;
    }
    if (run.size() > 1) d.lines.push_back(run);
  }
  // A figure with a star or two above the horizon is not named: its name would stand at
  // the edge, far from the stars that make it.
  if (n >= 3 && !d.lines.empty()) d.centre = Point{sx / n, sy / n};
  return d;
}

std::string key_svg(const ChartSky& sky) {
  std::string out;
  double y = kKeyTop + 18;
  out += "<line class=\"key-rule\" x1=\"20\" y1=\"" + number(kKeyTop) + "\" x2=\"980\" y2=\"" +
         number(kKeyTop) + "\"/>\n";
  out += text_element("class=\"key\"", 20, y,
                      "Site " + sky.site + "    " + sky.time + "    lowest altitude " +
                          degrees_text(sky.min_altitude) + "°");
  // The magnitudes: a dot for each, as the stars are drawn.
  y += 34;
  out += text_element("class=\"key\"", 20, y + 4, "Magnitude");
  double x = 120;
  for (int m = -1; m <= 5; ++m) {
    const double r = sky_star_radius(m);
    out += "<circle class=\"star key-star\" data-mag=\"" + std::to_string(m) + "\" cx=\"" +
           number(x) + "\" cy=\"" + number(y) + "\" r=\"" + number(r, 4) + "\"/>\n";
    out += text_element("class=\"key\"", x + r + 4, y + 4, std::to_string(m));
    x += 62;
  }
  // The symbols.
  y += 34;
  x = 20;
  const struct {
    Symbol symbol;
    const char* name;
  } symbols[] = {{Symbol::OpenCluster, "open cluster"},
                 {Symbol::GlobularCluster, "globular cluster"},
                 {Symbol::Nebula, "nebula"},
                 {Symbol::PlanetaryNebula, "planetary nebula"},
                 {Symbol::Galaxy, "galaxy"},
                 {Symbol::DeepSky, "other"},
                 {Symbol::Planet, "planet"},
                 {Symbol::Moon, "Moon"}};
  for (const auto& s : symbols) {
    const double r = symbol_radius(s.symbol, kSymbolSize);
    out += symbol_svg(s.symbol, {x + r, y}, kSymbolSize, "class=\"key-symbol\"", s.name);
    out += text_element("class=\"key\"", x + 2 * r + 5, y + 4, s.name);
    x += 2 * r + 5 + text_width(s.name, kLabelSize) + 18;
  }
  y += 34;
  out += text_element("class=\"key\"", 20, y,
                      "Azimuthal equidistant: the zenith at the centre, the horizon the outer "
                      "circle, circles every 30°; north up, east left, as the sky is seen "
                      "looking up.");
  y += 22;
  out += text_element("class=\"key\"", 20, y,
                      "Each label is the record's number and name: record N is N presses of F1 "
                      "in the program's browser. Lines and names: the constellations.");
  return out;
}

}  // namespace

double sky_star_radius(double magnitude) { return star_radius(magnitude, 4.2); }

std::string chart_svg(const ChartSky& sky) {
  std::string out;
  out.reserve(8192 + sky.objects.size() * 400);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"180mm\" "
      "height=\"243mm\" viewBox=\"0 0 1000 1350\">\n"
      "<title>" +
      xml(sky.heading) +
      "</title>\n"
      "<style>\n" +
      base_style() +
      ".heading { font-size: 20px; }\n"
      ".note { font-size: 15px; fill: #444; }\n"
      ".key { font-size: 11px; }\n"
      ".key-rule { stroke: #000; stroke-width: 1; }\n"
      ".cardinal { font-size: 30px; font-weight: bold; }\n"
      ".label { font-size: 11px; }\n"
      ".leader { stroke: #000; stroke-width: 0.5; }\n"
      ".constellation-line { fill: none; stroke: #999; stroke-width: 0.8; }\n"
      ".constellation-name { font-size: 12px; fill: #777; }\n"
      ".grid { fill: none; stroke: #bbb; stroke-width: 1; }\n"
      "#horizon { fill: none; stroke: #000; stroke-width: 2; }\n"
      "#min-alt { fill: none; stroke: #000; stroke-width: 1.2; }\n" +
      symbol_style() +
      "</style>\n"
      "<rect width=\"1000\" height=\"1350\" fill=\"#fff\"/>\n";
  out += "<text class=\"heading\" x=\"500\" y=\"40\" text-anchor=\"middle\">" + xml(sky.heading) +
         "</text>\n";
  out +=
      "<text class=\"note\" x=\"500\" y=\"68\" text-anchor=\"middle\">The sky looking up: the "
      "zenith at the centre, north at the top, east on the left; circles every 30°, the dashed "
      "one at " +
      xml(degrees_text(sky.min_altitude)) + "°.</text>\n";

  for (const double altitude : {30.0, 60.0})
    circle(out, "class=\"grid\"", (90 - altitude) * kChartScale);
  circle(out, "id=\"horizon\"", 90 * kChartScale);
  circle(out, "id=\"min-alt\" stroke-dasharray=\"10 7\"", (90 - sky.min_altitude) * kChartScale);

  TakenBoxes taken(kLabelPage);
  // The cardinal points outside the horizon (and outside the dashed circle below it).
  const double letters = (90 - std::min(sky.min_altitude, 0.0)) * kChartScale + 34;
  const struct {
    const char* letter;
    double azimuth;
  } cardinals[] = {{"N", 0}, {"E", 90}, {"S", 180}, {"W", 270}};
  std::string cardinal_svg;
  for (const auto& c : cardinals) {
    const Point p{kChartCentreX - letters * std::sin(c.azimuth * kDegree),
                  kChartCentreY - letters * std::cos(c.azimuth * kDegree)};
    cardinal_svg += "<text class=\"cardinal\" x=\"" + number(p.x) + "\" y=\"" + number(p.y + 11) +
                    "\" text-anchor=\"middle\">" + c.letter + "</text>\n";
    taken.take({p.x - 14, p.y - 12, p.x + 14, p.y + 14});
  }

  // Every symbol's box is taken before any label is placed.
  std::vector<Point> at(sky.objects.size());
  for (std::size_t i = 0; i < sky.objects.size(); ++i) {
    const ChartObject& o = sky.objects[i];
    at[i] = project(o.altitude, o.azimuth);
    const double r = radius_of(o);
    taken.take({at[i].x - r, at[i].y - r, at[i].x + r, at[i].y + r});
  }

  // The figures, and their names where they cover no symbol and no other name.
  for (const ChartFigure& f : sky.figures) {
    const DrawnFigure d = draw_figure(f);
    for (const auto& line : d.lines) {
      out += "<polyline class=\"constellation-line\" points=\"";
      for (std::size_t k = 0; k < line.size(); ++k)
        out += (k ? " " : "") + number(line[k].x) + "," + number(line[k].y);
      out += "\"/>\n";
    }
    if (!d.centre) continue;
    const double w = text_width(d.name, kFigureNameSize);
    for (const double dy : {0.0, -14.0, 14.0, -28.0, 28.0}) {
      const double baseline = d.centre->y + dy + text_ascent(kFigureNameSize) / 2;
      const Box b = text_box(d.name, kFigureNameSize, d.centre->x - w / 2, baseline);
      if (b.inside(kLabelPage) && taken.free(b.grown(kLabelMargin))) {
        taken.take(b.grown(kLabelMargin));
        out += text_element("class=\"constellation-name\"", b.x0, baseline, d.name);
        break;
      }
    }
  }

  // The symbols, the faint first so that a bright one is never hidden.
  std::vector<std::size_t> order(sky.objects.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return sky.objects[a].magnitude.value_or(99) > sky.objects[b].magnitude.value_or(99);
  });
  for (const std::size_t i : order) {
    const ChartObject& o = sky.objects[i];
    const std::string record = std::to_string(o.record);
    const std::string hooks =
        "data-record=\"" + record + "\" data-kind=\"" + symbol_name(o.symbol) + "\" data-x=\"" +
        number(at[i].x) + "\" data-y=\"" + number(at[i].y) + "\"" +
        (o.magnitude ? " data-mag=\"" + magnitude_text(*o.magnitude) + "\"" : "");
    if (o.symbol == Symbol::Star) {
      out += "<circle class=\"object star\" " + hooks + " cx=\"" + number(at[i].x) + "\" cy=\"" +
             number(at[i].y) + "\" r=\"" + number(radius_of(o), 4) + "\"><title>" + xml(o.name) +
             "</title></circle>\n";
    } else {
      out += symbol_svg(o.symbol, at[i], kSymbolSize, "class=\"object\" " + hooks, o.name);
    }
  }

  // The labels, in their order.
  std::vector<std::size_t> wanted(sky.objects.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) wanted[i] = i;
  std::stable_sort(wanted.begin(), wanted.end(), [&](std::size_t a, std::size_t b) {
    const ChartObject &oa = sky.objects[a], &ob = sky.objects[b];
    if (rank(oa) != rank(ob)) return rank(oa) < rank(ob);
    if (rank(oa) == 3) return oa.magnitude.value_or(99) < ob.magnitude.value_or(99);
    return false;
  });
  std::vector<LabelWish> wishes;
  wishes.reserve(wanted.size());
  for (const std::size_t i : wanted) {
    const ChartObject& o = sky.objects[i];
    const std::string record = std::to_string(o.record);
    wishes.push_back({at[i], radius_of(o), record + " " + o.name, record, o.planned});
  }
  const std::vector<PlacedLabel> labels = place_labels(wishes, kLabelSize, taken);
  for (std::size_t k = 0; k < labels.size(); ++k)
    out += label_svg(labels[k], "class=\"label\" data-record=\"" +
                                    std::to_string(sky.objects[wanted[k]].record) + "\"");
  out += cardinal_svg;
  out += key_svg(sky);
  out += "</svg>\n";
  return out;
}

}  // namespace puntamov::chart
