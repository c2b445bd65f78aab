// Tonight's catalogue as the chart draws it.
#pragma once

#include <string>

#include "almanac/tonight.h"
#include "chart/chart.h"

namespace puntamov::almanac {

// The chart of exactly the records written: each record's number and name as it holds
// them, where the object stands, and whether the label names it (the Moon, the planets
// and the objects the operator planned); `heading` over it.
chart::ChartSky tonight_chart(const Tonight& t, const TonightOptions& options, std::string heading);

}  // namespace puntamov::almanac
