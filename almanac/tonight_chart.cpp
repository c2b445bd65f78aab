#include "almanac/tonight_chart.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <utility>

#include "almanac/fields.h"
#include "almanac/site_file.h"
#include "calc/star_record_layout.h"
#include "sky/apparent_frame.h"
#include "sky/bodies.h"

namespace puntamov::almanac {

std::string clock_text(double unix_seconds) {
  const std::time_t when = static_cast<std::time_t>(std::floor(unix_seconds));
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", &tm);
  const long offset = tm.tm_gmtoff / 60;
  char zone[32];
  std::snprintf(zone, sizeof zone, " (UTC%c%02ld:%02ld)", offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return std::string(text) + zone;
}

std::vector<chart::ChartFigure> figures_at(const ChartTables& tables, const sky::Site& site,
                                           const sky::Moment& at) {
  const double lst = sky::local_sidereal_hours(site, at);
  const sky::ApparentFrame frame(at.tt, at.tt_fraction);
  std::vector<chart::ChartFigure> figures;
  figures.reserve(tables.figures.size());
  for (const Figure& f : tables.figures) {
    chart::ChartFigure c;
    c.name = f.name;
    for (const auto& line : f.lines) {
      std::vector<chart::Horizontal>& drawn = c.lines.emplace_back();
      for (const sky::Place& p : line) {
        const sky::Place apparent = frame.star(p);
        const sky::Horizontal h = sky::horizontal(apparent, lst, site.latitude);
        drawn.push_back({h.altitude, h.azimuth});
      }
    }
    figures.push_back(std::move(c));
  }
  return figures;
}

chart::ChartSky tonight_chart(const Tonight& t, const TonightOptions& options, std::string heading,
                              const std::vector<CsvStar>& messier, const ChartTables& tables,
                              double unix_seconds) {
  chart::ChartSky sky;
  sky.heading = std::move(heading);
  sky.min_altitude = options.min_altitude;
  sky.site = site_text(options.site);
  sky.time = clock_text(unix_seconds);
  for (std::size_t i = 0; i < t.up.size(); ++i) {
    const TonightObject& o = t.up[i];
    std::string name(
        star_record::part(std::string_view(t.records).substr(i * star_record::kRecordLength,
                                                             star_record::kRecordLength),
                          star_record::kName));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    chart::Symbol symbol = chart::Symbol::Star;
    if (o.ref.kind == ObjectRef::Kind::Messier)
      symbol = messier_symbol(
          tables, o.ref.index < messier.size() ? messier[o.ref.index].number : std::nullopt);
    if (o.ref.kind == ObjectRef::Kind::Body)
      symbol = sky::kBodies[o.ref.index] == sky::Body::Moon ? chart::Symbol::Moon
                                                            : chart::Symbol::Planet;
    sky.objects.push_back({static_cast<long>(i + 1), utf8_of_cp437(name), o.altitude, o.azimuth,
                           o.magnitude, symbol, o.planned});
  }
  sky.figures = figures_at(tables, options.site, options.at);
  return sky;
}

}  // namespace puntamov::almanac
