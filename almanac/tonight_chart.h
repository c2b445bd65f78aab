// Tonight's catalogue as the chart draws it.
#pragma once

#include <string>
#include <vector>

#include "almanac/chart_tables.h"
#include "almanac/tonight.h"
#include "chart/chart.h"

namespace puntamov::almanac {

// The chart of exactly the records written: each record's number and name as it holds
// them, where the object stands and what it is (`messier` as given to tonight_sky, for
// the kinds), the plan's objects marked; the constellations' figures carried to the
// moment's apparent places; `heading` over it, the site and the time (`unix_seconds`,
// local time) in its key.
chart::ChartSky tonight_chart(const Tonight& t, const TonightOptions& options, std::string heading,
                              const std::vector<CsvStar>& messier, const ChartTables& tables,
                              double unix_seconds);

// The figures' stars where they stand from the site at the moment.
std::vector<chart::ChartFigure> figures_at(const ChartTables& tables, const sky::Site& site,
                                           const sky::Moment& at);

// "2026-12-25 21:00 CET (UTC+01:00)": a moment as the local clock shows it, for a key.
std::string clock_text(double unix_seconds);

}  // namespace puntamov::almanac
