/*
 * Draws each kind of object as a small SVG group and supplies the sizes and style rules that go
 * with it. symbol_svg writes only shapes and class names, so its output needs the rules of
 * symbol_style in the same picture to look right. symbol_radius repeats the proportions of the
 * drawing for whoever places labels, so the two have to change together.
 */
#include "chart/symbols.h"

#include <cmath>

namespace puntamov::chart {

// Works by exclusion: a new enumerator counts as deep-sky until it is named here.
bool is_deep_sky(Symbol s) { return s != Symbol::Star && s != Symbol::Planet && s != Symbol::Moon; }

const char* symbol_name(Symbol s) {
  switch (s) {
    case Symbol::Star:
      return "star";
    case Symbol::OpenCluster:
      return "open-cluster";
    case Symbol::GlobularCluster:
      return "globular-cluster";
    case Symbol::Nebula:
      return "nebula";
    case Symbol::PlanetaryNebula:
      return "planetary-nebula";
    case Symbol::Galaxy:
      return "galaxy";
    case Symbol::DeepSky:
      return "deep-sky";
    case Symbol::Planet:
      return "planet";
    case Symbol::Moon:
      return "moon";
  }
  return "star";
}

double star_radius(double magnitude, double base) {
  // The radius follows the fourth root of the flux: with base 2, magnitude 0 gives 2 and magnitude
  // 10, a flux 10000 times smaller, gives 0.2. Negative magnitudes give more than base.
  return base * std::pow(10.0, -0.1 * magnitude);
}

double symbol_radius(Symbol s, double size) {
  switch (s) {
    case Symbol::Moon:
      return 1.8 * size;
    case Symbol::Planet:
      return 1.2 * size;
    default:
      return size;
  }
}

// `attributes` is inserted unescaped, while `title` goes through xml. For a star, size is the
// dot's radius itself, so the magnitude must have been turned into a radius beforehand.
std::string symbol_svg(Symbol s, Point p, double size, const std::string& attributes,
                       const std::string& title) {
  const std::string x = number(p.x), y = number(p.y), r = number(size);
  const auto circle = [&](double radius, const std::string& cls) {
    return "<circle class=\"" + cls + "\" cx=\"" + x + "\" cy=\"" + y + "\" r=\"" + number(radius) +
           "\"/>";
  };
  std::string body;
  switch (s) {
    case Symbol::OpenCluster:
      body = circle(size, "ds open");
      break;
    case Symbol::GlobularCluster:
      body = circle(size, "ds") + "<path class=\"ds\" d=\"M" + number(p.x - size) + " " + y + "H" +
             number(p.x + size) + "M" + x + " " + number(p.y - size) + "V" + number(p.y + size) +
             "\"/>";
      break;
    case Symbol::Nebula:
      body = "<rect class=\"ds\" x=\"" + number(p.x - size * 0.85) + "\" y=\"" +
             number(p.y - size * 0.85) + "\" width=\"" + number(size * 1.7) + "\" height=\"" +
             number(size * 1.7) + "\"/>";
      break;
    case Symbol::PlanetaryNebula:
      // The rays run from the circle's edge out to size: at p.x = 100 and size 10 the horizontal
      // ones span 90 to 94.5 and 105.5 to 110.
      body = circle(size * 0.55, "ds") + "<path class=\"ds\" d=\"M" + number(p.x - size) + " " + y +
             "H" + number(p.x - size * 0.55) + "M" + number(p.x + size * 0.55) + " " + y + "H" +
             number(p.x + size) + "M" + x + " " + number(p.y - size) + "V" +
             number(p.y - size * 0.55) + "M" + x + " " + number(p.y + size * 0.55) + "V" +
             number(p.y + size) + "\"/>";
      break;
    case Symbol::Galaxy:
      // Rotating about the symbol's own centre keeps it in place; with y downwards, -30 raises the
      // right end.
      body = "<ellipse class=\"ds\" cx=\"" + x + "\" cy=\"" + y + "\" rx=\"" + r + "\" ry=\"" +
             number(size * 0.45) + "\" transform=\"rotate(-30 " + x + " " + y + ")\"/>";
      break;
    case Symbol::DeepSky:
      body = "<path class=\"ds\" d=\"M" + number(p.x - size) + " " + number(p.y - size) + "L" +
             number(p.x + size) + " " + number(p.y + size) + "M" + number(p.x - size) + " " +
             number(p.y + size) + "L" + number(p.x + size) + " " + number(p.y - size) + "\"/>";
      break;
    case Symbol::Planet:
      body = circle(size * 0.55, "planet-disc") + circle(size * 1.1, "planet-ring");
      break;
    // SVG paints in order, so the half disc must follow the white circle or be hidden by it. The
    // arc's last flag, 1, sweeps clockwise from top to bottom, through the right side.
    case Symbol::Moon:
      // Lit on the right half, as a sign (not its phase).
      body = circle(size * 1.7, "moon") + "<path class=\"moon-lit\" d=\"M" + x + " " +
             number(p.y - size * 1.7) + "A" + number(size * 1.7) + " " + number(size * 1.7) +
             " 0 0 1 " + x + " " + number(p.y + size * 1.7) + "Z\"/>";
      break;
    case Symbol::Star:
      body = circle(size, "star");
      break;
  }
  return "<g " + attributes + "><title>" + xml(title) + "</title>" + body + "</g>\n";
}

// The class names must match those in symbol_svg. Stroke widths and dashes are fixed, so they
// don't grow with a symbol's size.
std::string symbol_style() {
  return ".star { fill: #000; }\n"
         ".ds { fill: none; stroke: #000; stroke-width: 1.2; }\n"
         ".ds.open { stroke-dasharray: 2.5 2; }\n"
         ".planet-disc { fill: #000; }\n"
         ".planet-ring { fill: none; stroke: #000; stroke-width: 1.2; }\n"
         ".moon { fill: #fff; stroke: #000; stroke-width: 1.2; }\n"
         ".moon-lit { fill: #000; }\n";
}

}  // namespace puntamov::chart
