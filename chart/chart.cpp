#include "chart/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>
#include <vector>

namespace puntamov::chart {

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

// ---------------------------------------------------------------------------------
// Labels
// ---------------------------------------------------------------------------------

// "12", or "12 Luna" for an object asked for by name.
std::string label_text(const ChartObject& o) {
  return std::to_string(o.record) + (o.labelled_by_name ? " " + xml(o.name) : "");
}

// A label's place: its text's start (or end, or middle) and its baseline.
struct Label {
  double x = 0, y = 0;
  std::string_view anchor;  // "" for the start, "end", "middle"
};

struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& b) const { return x0 < b.x1 && b.x0 < x1 && y0 < b.y1 && b.y0 < y1; }
};

// The boxes of the picture already taken, filed by the cells of a grid they touch, so
// that a new box is held only against its neighbours.
class TakenBoxes {
 public:
  bool free(const Box& b) const {
    for (int cy = cell(b.y0, kRows); cy <= cell(b.y1, kRows); ++cy)
      for (int cx = cell(b.x0, kColumns); cx <= cell(b.x1, kColumns); ++cx)
        for (const Box& t : cells_[static_cast<std::size_t>(cy * kColumns + cx)])
          if (t.overlaps(b)) return false;
    return true;
  }
  void take(const Box& b) {
    for (int cy = cell(b.y0, kRows); cy <= cell(b.y1, kRows); ++cy)
      for (int cx = cell(b.x0, kColumns); cx <= cell(b.x1, kColumns); ++cx)
        cells_[static_cast<std::size_t>(cy * kColumns + cx)].push_back(b);
  }

 private:
  static constexpr double kCell = 25;
  static constexpr int kColumns = 1000 / 25 + 1, kRows = 1100 / 25 + 1;
  static int cell(double v, int count) {
    return std::clamp(static_cast<int>(std::floor(v / kCell)), 0, count - 1);
  }
  std::vector<std::vector<Box>> cells_ =
      std::vector<std::vector<Box>>(static_cast<std::size_t>(kColumns * kRows));
};

// The width of a label at 11 px in a sans-serif face: about 6.3 px a character.
double label_width(const ChartObject& o) {
  std::size_t characters = 0;
  const std::string text = std::to_string(o.record) + (o.labelled_by_name ? " " + o.name : "");
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return 6.3 * static_cast<double>(characters) + 1;
}

std::vector<Label> place_labels(const std::vector<ChartObject>& objects) {
  TakenBoxes taken;
  for (const ChartObject& o : objects) {
    const Point p = project(o.altitude, o.azimuth);
    const double r = dot_radius(o.magnitude);
    taken.take({p.x - r, p.y - r, p.x + r, p.y + r});
  }
  std::vector<std::size_t> order(objects.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (objects[a].labelled_by_name != objects[b].labelled_by_name)
      return objects[a].labelled_by_name;
    return objects[a].magnitude.value_or(99) < objects[b].magnitude.value_or(99);
  });
  std::vector<Label> labels(objects.size());
  for (const std::size_t i : order) {
    const ChartObject& o = objects[i];
    const Point p = project(o.altitude, o.azimuth);
    const double r = dot_radius(o.magnitude), w = label_width(o);
    // Right, left, above and below the dot, then at its corners; the first free one,
    // else the right.
    const Label tries[] = {
        {p.x + r + 2, p.y + 4, ""},          {p.x - r - 2, p.y + 4, "end"},
        {p.x, p.y - r - 3, "middle"},        {p.x, p.y + r + 10, "middle"},
        {p.x + r, p.y - r - 2, ""},          {p.x + r, p.y + r + 9, ""},
        {p.x - r, p.y - r - 2, "end"},       {p.x - r, p.y + r + 9, "end"},
    };
    labels[i] = tries[0];
    for (const Label& t : tries) {
      const double x0 = t.anchor == "end" ? t.x - w : t.anchor == "middle" ? t.x - w / 2 : t.x;
      const Box box{x0, t.y - 8.5, x0 + w, t.y + 2.5};
      if (taken.free(box)) {
        labels[i] = t;
        taken.take(box);
        break;
      }
    }
  }
  return labels;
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

  // Labels where they hide no dot and no other label, the names and the brightest
  // placed first; the dots drawn faint first, so that a bright one is never hidden.
  const std::vector<Label> labels = place_labels(sky.objects);
  std::vector<std::size_t> order(sky.objects.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return sky.objects[a].magnitude.value_or(99) > sky.objects[b].magnitude.value_or(99);
  });
  for (const std::size_t i : order) {
    const ChartObject& o = sky.objects[i];
    const Point p = project(o.altitude, o.azimuth);
    const std::string record = std::to_string(o.record);
    out += "<circle class=\"object\" data-record=\"" + record + "\" cx=\"" + number(p.x) +
           "\" cy=\"" + number(p.y) + "\" r=\"" + number(dot_radius(o.magnitude)) + "\"><title>" +
           xml(o.name) + "</title></circle>\n";
    const Label& l = labels[i];
    out += "<text class=\"label\" x=\"" + number(l.x) + "\" y=\"" + number(l.y) + "\"" +
           (l.anchor.empty() ? "" : " text-anchor=\"" + std::string(l.anchor) + "\"") + ">" +
           label_text(o) + "</text>\n";
  }
  out += "</svg>\n";
  return out;
}

}  // namespace puntamov::chart
