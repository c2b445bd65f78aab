// The charts drawn in memory, each against the same dots written bare in the same run:
// the labelled sky chart of 1,000 objects (the constellations' figures, every label
// placed, the figures' stars carried to the moment), and the finder chart of a 10° field at
// magnitude 8 around the Pleiades (the stars' apparent places, the projection, the labels). Goal:
// each under 200 ms.
//
//   bench_charts            25 of each, alternating
//   bench_charts --quick    5 (for CI)
//
// The sky's 1,000 objects are made up, spread over the whole sky above the horizon with
// magnitudes from -1 to 6, a few of them deep-sky objects, planets and planned; the
// finder's sky is the bundled tables' own.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "almanac/chart_tables.h"
#include "almanac/finder.h"
#include "almanac/names.h"
#include "almanac/report.h"
#include "almanac/tables.h"
#include "almanac/tonight_chart.h"
#include "chart/chart.h"
#include "chart/finder.h"
#include "chart/projection.h"
#include "chart/svg.h"
#include "sky/observer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace puntamov;  // NOLINT(google-build-using-namespace)

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double ms(F&& f, std::size_t& bytes) {
  const auto start = Clock::now();
  bytes = f().size();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The baseline: each dot as a bare circle, no figures, no labels, no key.
std::string bare_dots(const std::vector<chart::Point>& dots) {
  std::string out = "<svg>\n";
  for (const chart::Point& p : dots)
    out +=
        "<circle cx=\"" + chart::number(p.x) + "\" cy=\"" + chart::number(p.y) + "\" r=\"2\"/>\n";
  return out + "</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 && std::strcmp(argv[1], "--quick") == 0 ? 5 : 25;
  const std::filesystem::path data = std::filesystem::path(PUNTAMOV_SOURCE_DIR) / "data";
  almanac::Report report(false, std::cerr);
  almanac::ObjectTables tables;
  almanac::ChartTables chart_tables;
  if (!almanac::read_object_tables(data.string(), tables, report) ||
      !almanac::read_chart_tables(data, true, chart_tables, report))
    return 1;
  const sky::Site site{45.07, 7.69, 240};
  const double unix_seconds = 1798833600;  // 2027-01-01 21:00 CET
  const sky::Moment at = sky::moment_of_unix(unix_seconds);

  // The sky chart's 1,000 objects, on a spiral from the zenith to the horizon.
  chart::ChartSky sky;
  sky.heading = "1000 objects";
  sky.min_altitude = 0;
  sky.site = "45.07N 7.69E";
  sky.time = "2027-01-01 21:00 CET";
  for (int i = 0; i < 1000; ++i) {
    chart::ChartObject o;
    o.record = i + 1;
    o.name = "Star " + std::to_string(i + 1);
    o.altitude = 90 - 90 * std::sqrt((i + 0.5) / 1000);
    o.azimuth = std::fmod(i * 137.508, 360);
    o.magnitude = -1 + (i * 7 % 71) / 10.0;
    o.symbol = i % 17 == 0   ? chart::Symbol::Galaxy
               : i % 97 == 0 ? chart::Symbol::Planet
                             : chart::Symbol::Star;
    o.planned = i % 50 == 0;
    sky.objects.push_back(o);
  }
  std::vector<chart::Point> sky_dots;
  for (const chart::ChartObject& o : sky.objects)
    sky_dots.push_back(chart::zenith_point(o.altitude, o.azimuth, {500, 590}, 4.6));

  std::vector<const almanac::NameTable*> names;
  for (const almanac::NameTable& t : tables.names) names.push_back(&t);
  const almanac::KnownObjects known(tables.stars, tables.messier, names);
  almanac::FinderRequest request;
  request.ref = known.find("M45").at(0);
  request.site = site;
  request.at = at;
  request.unix_seconds = unix_seconds;
  request.field = 10;
  request.magnitude_limit = 8;

  std::vector<double> sky_ms, sky_base, finder_ms, finder_base;
  std::size_t sky_bytes = 0, finder_bytes = 0, base_bytes = 0, stars = 0;
  for (int i = 0; i < runs + 1; ++i) {
    // The figures carried to the moment's places are part of the chart's work.
    const double s = ms(
        [&] {
          sky.figures = almanac::figures_at(chart_tables, site, at);
          return chart::chart_svg(sky);
        },
        sky_bytes);
    const double sb = ms([&] { return bare_dots(sky_dots); }, base_bytes);
    std::vector<chart::Point> finder_dots;
    const double f = ms(
        [&] {
          const chart::FinderSky finder = almanac::finder_sky(request, tables, known, chart_tables);
          stars = finder.stars.size();
          for (const chart::FinderStar& star : finder.stars)
            finder_dots.push_back({star.ra, star.dec});
          return chart::finder_svg(finder);
        },
        finder_bytes);
    const double fb = ms([&] { return bare_dots(finder_dots); }, base_bytes);
    if (i == 0) continue;  // the first of each warms the caches
    sky_ms.push_back(s), sky_base.push_back(sb), finder_ms.push_back(f), finder_base.push_back(fb);
  }
  const double s = median(sky_ms), sb = median(sky_base), f = median(finder_ms),
               fb = median(finder_base);
  std::printf("median of %d runs:\n", runs);
  std::printf("  sky chart, 1000 objects labelled   %8.2f ms  (%zu bytes of SVG)\n", s, sky_bytes);
  std::printf("    the same dots bare               %8.2f ms  (%.0fx)\n", sb, s / sb);
  std::printf("  finder chart, 10 deg at mag 8      %8.2f ms  (%zu stars, %zu bytes)\n", f, stars,
              finder_bytes);
  std::printf("    the same stars as bare dots      %8.2f ms  (%.0fx)\n", fb, f / fb);
  const bool ok = s < 200 && f < 200;
  std::printf("%s: each %s 200 ms\n", ok ? "ok" : "FAILED", ok ? "under" : "not under");
  return ok ? 0 : 1;
}
