// What a chart draws for each kind of object: stars as dots sized by their magnitude
// (brighter is larger, strictly), the deep-sky objects with the symbols of the printed
// atlases (an open cluster a dashed circle, a globular cluster a circle with a cross, a
// nebula a square, a planetary nebula a circle with four rays, a galaxy an ellipse), a
// planet a disc in a ring, the Moon a half-lit disc.
#pragma once

#include <optional>
#include <string>

#include "chart/svg.h"

namespace puntamov::chart {

enum class Symbol {
  Star,
  OpenCluster,
  GlobularCluster,
  Nebula,
  PlanetaryNebula,
  Galaxy,
  DeepSky,  // another deep-sky object: an asterism, a double star, a star cloud
  Planet,
  Moon
};

bool is_deep_sky(Symbol s);
// "star", "open-cluster", ..., "moon": the symbol's name in the chart's data-kind.
const char* symbol_name(Symbol s);

// A star's radius at `magnitude`: `base` at magnitude 0, a fifth of a magnitude's flux
// ratio smaller for each magnitude fainter (10^-0.1 a magnitude), never the same for two
// magnitudes.
double star_radius(double magnitude, double base);

// The radius a symbol takes around its centre (what its label keeps clear of); `size`
// scales the deep-sky symbols, the planets and the Moon.
double symbol_radius(Symbol s, double size);

// The SVG of a symbol that is not a star at `p`, with `attributes` on its outer element.
std::string symbol_svg(Symbol s, Point p, double size, const std::string& attributes,
                       const std::string& title);

// The style rules of the symbols.
std::string symbol_style();

}  // namespace puntamov::chart
