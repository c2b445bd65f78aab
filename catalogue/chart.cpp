#include "catalogue/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace puntamov::catalogue {

namespace {

constexpr double kDegree = std::numbers::pi / 180;

// Text as XML holds it; a control character (which XML cannot hold) as "?".
std::string xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
  }
  return out;
}

// A coordinate to a hundredth of a unit (under a thousandth of a degree).
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

struct Point {
  double x, y;
};

// The zenith distance as the radius; the azimuth turning from the top towards the left,
// as the sky is seen from below with the north up.
Point project(double altitude, double azimuth) {
  const double r = (90 - altitude) * kChartScale;
  return {kChartCentreX - r * std::sin(azimuth * kDegree),
          kChartCentreY - r * std::cos(azimuth * kDegree)};
}

// A dot's radius: a magnitude brighter is about a fifth larger, within what can be seen
// and what does not hide its neighbours. A magnitude not known is a middling star.
double dot_radius(const std::optional<double>& magnitude) {
  if (!magnitude) return 2.5;
  return std::clamp(5.0 - 0.8 * *magnitude, 1.2, 8.0);
}

void circle(std::string& out, std::string_view attributes, double radius) {
  out += "<circle " + std::string(attributes) + " cx=\"" + number(kChartCentreX) + "\" cy=\"" +
         number(kChartCentreY) + "\" r=\"" + number(radius) + "\"/>\n";
}

}  // namespace

std::string chart_svg(const ChartSky& sky) {
  std::string out;
  out.reserve(1024 + sky.objects.size() * 256);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"180mm\" "
      "height=\"198mm\" viewBox=\"0 0 1000 1100\">\n"
      "<title>" +
      xml(sky.heading) +
      "</title>\n"
      "<style>\n"
      "text { font-family: sans-serif; fill: #000; }\n"
      ".heading { font-size: 20px; }\n"
      ".note { font-size: 15px; fill: #444; }\n"
      ".cardinal { font-size: 30px; font-weight: bold; }\n"
      ".label { font-size: 11px; }\n"
      ".grid { fill: none; stroke: #bbb; stroke-width: 1; }\n"
      "#horizon { fill: none; stroke: #000; stroke-width: 2; }\n"
      "#min-alt { fill: none; stroke: #000; stroke-width: 1.2; }\n"
      ".object { fill: #000; }\n"
      "</style>\n"
      "<rect width=\"1000\" height=\"1100\" fill=\"#fff\"/>\n";
  out += "<text class=\"heading\" x=\"500\" y=\"40\" text-anchor=\"middle\">" + xml(sky.heading) +
         "</text>\n";
  out +=
      "<text class=\"note\" x=\"500\" y=\"68\" text-anchor=\"middle\">The sky looking up: the "
      "zenith at the centre, north at the top, east on the left; circles every 30°, the dashed "
      "one at " +
      xml([&] {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", sky.min_altitude);
        return std::string(buf);
      }()) +
      "°.</text>\n";

  for (const double altitude : {30.0, 60.0})
    circle(out, "class=\"grid\"", (90 - altitude) * kChartScale);
  circle(out, "id=\"horizon\"", 90 * kChartScale);
  circle(out, "id=\"min-alt\" stroke-dasharray=\"10 7\"", (90 - sky.min_altitude) * kChartScale);
  // The cardinal points outside the horizon (and outside the dashed circle below it).
  const double letters = (90 - std::min(sky.min_altitude, 0.0)) * kChartScale + 34;
  const struct {
    const char* letter;
    double azimuth;
  } cardinals[] = {{"N", 0}, {"E", 90}, {"S", 180}, {"W", 270}};
  for (const auto& c : cardinals) {
    const Point p{kChartCentreX - letters * std::sin(c.azimuth * kDegree),
                  kChartCentreY - letters * std::cos(c.azimuth * kDegree)};
    out += "<text class=\"cardinal\" x=\"" + number(p.x) + "\" y=\"" + number(p.y + 11) +
           "\" text-anchor=\"middle\">" + c.letter + "</text>\n";
  }

  // The faint first, so that a bright dot is never hidden under a faint one.
  std::vector<const ChartObject*> order;
  order.reserve(sky.objects.size());
  for (const ChartObject& o : sky.objects) order.push_back(&o);
  std::stable_sort(order.begin(), order.end(), [](const ChartObject* a, const ChartObject* b) {
    return a->magnitude.value_or(99) > b->magnitude.value_or(99);
  });
  for (const ChartObject* o : order) {
    const Point p = project(o->altitude, o->azimuth);
    const double r = dot_radius(o->magnitude);
    const std::string record = std::to_string(o->record);
    out += "<circle class=\"object\" data-record=\"" + record + "\" cx=\"" + number(p.x) +
           "\" cy=\"" + number(p.y) + "\" r=\"" + number(r) + "\"><title>" + xml(o->name) +
           "</title></circle>\n";
    out += "<text class=\"label\" x=\"" + number(p.x + r + 2) + "\" y=\"" + number(p.y + 4) +
           "\">" + record + (o->labelled_by_name ? " " + xml(o->name) : "") + "</text>\n";
  }
  out += "</svg>\n";
  return out;
}

}  // namespace puntamov::catalogue
