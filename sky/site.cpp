/*
 * Turns site text into a Site by cutting it at the commas, reading each piece strictly as a number
 * and checking ranges last.
 */
#include "sky/site.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace puntamov::sky {

namespace {

// A decimal number, the whole text, with an optional leading '+'.
std::optional<double> decimal(std::string_view t) {
  double v = 0;
  // std::from_chars accepts a leading minus but no plus.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars also reads "inf" and "nan"; a NaN would pass the range comparisons in parse_site,
  // which are all false for it.
  if (t.empty() || ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

}  // namespace

std::optional<Site> parse_site(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    // Empty pieces are kept, so "45,9," gives three parts and fails in decimal().
    parts.push_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  const auto lat = decimal(parts[0]), lon = decimal(parts[1]);
  const auto height = parts.size() == 3 ? decimal(parts[2]) : std::optional<double>(0);
  if (!lat || !lon || !height) return std::nullopt;
  if (std::abs(*lat) > 90 || std::abs(*lon) > 180 || *height < -500 || *height > 10000)
    return std::nullopt;
  return Site{*lat, *lon, *height};
}

}  // namespace puntamov::sky
