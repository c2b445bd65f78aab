/*
 * Builds the chart's input from a computed catalogue, joining two parallel lists: object i of `up`
 * gives position and magnitude, and the i-th fixed-length slice of `records` gives the name. Both
 * must keep the same order and count.
 */
#include "almanac/tonight_chart.h"

#include <string_view>
#include <utility>

#include "almanac/fields.h"
#include "calc/star_record_layout.h"

namespace puntamov::almanac {

chart::ChartSky tonight_chart(const Tonight& t, const TonightOptions& options,
                              std::string heading) {
  chart::ChartSky sky;
  sky.heading = std::move(heading);
  sky.min_altitude = options.min_altitude;
  for (std::size_t i = 0; i < t.up.size(); ++i) {
    const TonightObject& o = t.up[i];
    // Read from the record because `o.name` is not yet shortened; substr throws when `records`
    // ends before this slice starts.
    std::string name(
        star_record::part(std::string_view(t.records).substr(i * star_record::kRecordLength,
                                                             star_record::kRecordLength),
                          star_record::kName));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    sky.objects.push_back({static_cast<long>(i + 1), utf8_of_cp437(name), o.altitude, o.azimuth,
                           o.magnitude, o.body || o.planned});
  }
  return sky;
}

}  // namespace puntamov::almanac
