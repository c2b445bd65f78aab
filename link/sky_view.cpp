/*
 * Reads the catalogue tables and an optional plan into one heap block, then answers from that
 * block alone. load() must come first, as it is the one method that writes; find(), object_now()
 * and tonight() are const and work on what it left. Object references are indexes into the full
 * star and deep-sky lists, so those lists keep their order once loaded. tonight() runs the
 * almanac's choice of objects, passes the printed chart through page_chart() and serialises the
 * lists, while object_now() reuses the same computation for a single object.
 */
#include "link/sky_view.h"

#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>

#include "almanac/chart_tables.h"
#include "almanac/fields.h"
#include "almanac/input.h"
#include "almanac/names.h"
#include "almanac/plan.h"
#include "almanac/report.h"
#include "almanac/tables.h"
#include "almanac/tonight.h"
#include "almanac/tonight_chart.h"
#include "chart/chart.h"
#include "link/equinox.h"

namespace puntamov::link {

namespace fs = std::filesystem;
using json = nlohmann::json;
using almanac::ObjectRef;

// Names stay in code page 437 here, the form the almanac gives them; they become UTF-8 only on the
// way out. A star's ObjectRef index counts in stars, not in named_stars, whose positions shift
// wherever a star was dropped.
struct SkyTables::Data {
  std::vector<almanac::CsvStar> stars;        // every star, under its record name
  std::vector<almanac::CsvStar> named_stars;  // without those known only by a number
  std::vector<almanac::CsvStar> messier;  // Messier's, then the NGC and IC objects
  almanac::Constellations bounds;
  almanac::ChartTables chart_tables;  // the figures and names the chart draws
  std::vector<almanac::NameTable> names;
  // Null until load() has read all the tables; the queries test it and return an empty result
  // while it is.
  std::unique_ptr<almanac::KnownObjects> known;
  // Unset without a plan; when set it holds at least one object, since load() turns an empty plan
  // away.
  std::optional<std::vector<almanac::PlanObject>> plan;

  // Dereferences known, so callers check it first.
  std::string record_name(ObjectRef ref) const {
    return almanac::utf8_of_cp437(known->record_name(ref));
  }
};

namespace {

const char* kind_of(ObjectRef::Kind k) {
  switch (k) {
    case ObjectRef::Kind::Star:
      return "star";
    case ObjectRef::Kind::Messier:
      return "messier";
    case ObjectRef::Kind::Body:
      return "body";
  }
  return "";
}

// The tool's messages name the tool: the link words them as its own.
std::string first_message(const std::string& text) {
  // Without a line end, find gives npos and the whole text is kept.
  std::string line = text.substr(0, text.find('\n'));
  const std::string tool = "puntamov-catalogue: ";
  if (line.starts_with(tool)) line.erase(0, tool.size());
  return line;
}

// Hours and minutes in the process's local time zone, not one derived from the site. Seconds are
// cut, not rounded: 21:59:59 reads 21:59.
std::string clock_time(double unix_seconds) {
  // floor, because a bare cast rounds toward zero: -0.5 must become -1, the second it lies in.
  const std::time_t when = static_cast<std::time_t>(std::floor(unix_seconds));
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M", &tm);
  return text;
}

// The text comes from a title element, where ampersands and angle brackets are already escaped;
// escaping them again would show the entities to the reader. A double quote may stand bare in
// element text but would end an attribute, so it alone is replaced.
std::string attribute_text(std::string_view xml_text) {
  std::string out;
  for (const char c : xml_text) {
    if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

}  // namespace

// Data is complete only in this file, so the constructor, destructor and moves that need its size
// or deletion are defined here. A moved-from SkyTables holds a null pointer and may only be
// assigned to or destroyed.
SkyTables::SkyTables() : d_(std::make_unique<Data>()) {}
SkyTables::~SkyTables() = default;
SkyTables::SkyTables(SkyTables&&) noexcept = default;
SkyTables& SkyTables::operator=(SkyTables&&) noexcept = default;

bool SkyTables::has_plan() const { return d_->plan.has_value(); }

std::string SkyTables::load(const std::string& plan_path) {
  Data& d = *d_;
  std::ostringstream messages;
  almanac::Report report(true, messages);
  const fs::path data = almanac::data_directory("");
  if (!almanac::read_objects(data / "bright-stars.csv", d.stars, report) ||
      !almanac::read_deep_sky(data, d.messier, report) ||
      !almanac::read_bounds(data / "constellation-bounds.csv", d.bounds, report) ||
      !almanac::read_chart_tables(data, false, d.chart_tables, report))
    return first_message(messages.str());
  // Sized once, before the addresses of its first two elements are taken below; growing it
  // afterwards would move them.
  d.names.resize(std::size(almanac::kNameTables));
  for (std::size_t i = 0; i < d.names.size(); ++i)
    if (!almanac::read_names(data / almanac::kNameTables[i], d.names[i], report))
      return first_message(messages.str());
  d.known = std::make_unique<almanac::KnownObjects>(
      d.stars, d.messier, std::vector<const almanac::NameTable*>{&d.names[0], &d.names[1]});
  // Runs after known is built, since both the record name and the test for a number-only star come
  // from it. The name is set before the copy, so named_stars carries it too.
  for (std::size_t i = 0; i < d.stars.size(); ++i) {
    d.stars[i].name = d.known->record_name({ObjectRef::Kind::Star, i});
    if (!d.known->anonymous(i)) d.named_stars.push_back(d.stars[i]);
  }
  for (std::size_t i = 0; i < d.messier.size(); ++i)
    d.messier[i].name = d.known->record_name({ObjectRef::Kind::Messier, i});

  if (!plan_path.empty()) {
    almanac::InputFile in(plan_path);
    if (!in.is_open()) return in.problem();
    const std::vector<almanac::PlanLine> lines = almanac::read_plan(in.stream());
    // A read that breaks off midway looks like a shorter plan, so the stream is checked before its
    // lines are used.
    if (in.read_failed()) return in.problem();
    const almanac::ResolvedPlan plan = almanac::resolve_plan(lines, *d.known, in.name());
    if (!plan.faults.empty()) return plan.faults.front();
    if (plan.objects.empty()) return "the plan " + in.name() + " names no object";
    d.plan = plan.objects;
  }
  return {};
}

SkyTables::Found SkyTables::find(const std::string& utf8_name) const {
  Found f;
  if (!d_->known) return f;
  for (const ObjectRef& ref : d_->known->find(utf8_name))
    f.objects.push_back({d_->record_name(ref), kind_of(ref.kind)});
  // Suggestions are looked for only when nothing matched; an ambiguous name returns its several
  // objects and no suggestions.
  if (f.objects.empty()) f.nearest = d_->known->nearest(utf8_name);
  return f;
}

std::optional<ObjectNow> SkyTables::object_now(const std::string& utf8_name, const sky::Site& site,
                                               double unix_seconds) const {
  if (!d_->known) return std::nullopt;
  const std::vector<ObjectRef> refs = d_->known->find(utf8_name);
  // Unknown and ambiguous names both end here.
  if (refs.size() != 1) return std::nullopt;
  // Tonight's own computation for a plan of this one object, with nothing left out: the
  // same places the chart and the catalogue give it.
  almanac::TonightOptions o;
  o.site = site;
  o.at = sky::moment_of_unix(unix_seconds);
  // No altitude is below -90, so -91 keeps an object under the horizon; likewise no angular
  // distance is as small as -1, so nearness to the Sun drops nothing.
  o.min_altitude = -91;
  o.sun_distance = -1;
  o.plan = std::vector<almanac::PlanObject>{{refs.front(), 1, utf8_name}};
  const almanac::Tonight t = almanac::tonight_sky(d_->stars, d_->messier, d_->bounds, o);
  if (t.up.empty()) return std::nullopt;
  const almanac::TonightObject& up = t.up.front();
  return ObjectNow{d_->record_name(refs.front()),
                   target_of({up.apparent.ra_hours, up.apparent.dec_degrees}), up.altitude,
                   up.azimuth};
}

SkyView SkyTables::tonight(const sky::Site& site, double unix_seconds) const {
  SkyView v;
  v.unix_seconds = unix_seconds;
  if (!d_->known) return v;
  almanac::TonightOptions o;
  o.site = site;
  o.at = sky::moment_of_unix(unix_seconds);
  const almanac::Tonight t = almanac::tonight_sky(d_->named_stars, d_->messier, d_->bounds, o);
  v.summary = almanac::summary_line(t, o, unix_seconds);
  v.chart = page_chart(chart::chart_svg(
      almanac::tonight_chart(t, o, v.summary, d_->messier, d_->chart_tables, unix_seconds)));
  // Made an array explicitly: a default json value would be sent as null, not as an empty list,
  // when nothing is up.
  json up = json::array();
  for (const almanac::TonightObject& u : t.up) {
    // The name is converted first because JSON strings must be UTF-8 and dump() throws on other
    // bytes. Angles go out to a tenth of a degree: 41.26 becomes 41.3.
    json j = {{"name", almanac::utf8_of_cp437(u.name)},
              {"alt", std::round(u.altitude * 10) / 10},
              {"az", std::round(u.azimuth * 10) / 10}};
    // hours_to_set counts from the given moment, so 1.5 means 5400 seconds later; no value means
    // the object stays up.
    j["sets"] = u.hours_to_set ? "sets at " + clock_time(unix_seconds + *u.hours_to_set * 3600)
                               : std::string("does not set");
    up.push_back(std::move(j));
  }
  v.up_json = up.dump();
  json plan = json::array();
  if (d_->plan) {
    almanac::TonightOptions p = o;
    p.plan = d_->plan;
    // A second computation, over the full star list: the plan's references index that list, and a
    // planned star may be one known only by a number. The ordinary limits still apply, so a
    // planned object can be left out with a reason.
    const almanac::Tonight tp = almanac::tonight_sky(d_->stars, d_->messier, d_->bounds, p);
    for (const almanac::PlanObject& po : *d_->plan) {
      json j = {{"name", d_->record_name(po.ref)}, {"text", po.text}, {"line", po.line}};
      // The plan's line number ties a result to its entry. A reason for leaving out replaces "up",
      // and the status stays empty if neither list has the line.
      std::string status;
      for (const almanac::TonightObject& u : tp.up)
        if (u.planned && u.plan_line == po.line) status = "up";
      for (const almanac::LeftOut& l : tp.left_out)
        if (l.line == po.line) status = almanac::left_out_text(l, p, unix_seconds);
      j["status"] = status;
      plan.push_back(std::move(j));
    }
  }
  v.plan_json = plan.dump();
  return v;
}

std::string page_chart(const std::string& printed) {
  std::string s = printed;
  if (s.starts_with("<?xml")) s.erase(0, s.find("?>") + 2);
  while (!s.empty() && s.front() == '\n') s.erase(0, 1);
  // Its look is the page's: no style sheet of its own (the page's policy refuses one
  // anyway), no white sheet under it.
  for (std::size_t at; (at = s.find("<style")) != std::string::npos;) {
    const std::size_t end = s.find("</style>", at);
    // The 8 is the length of the closing tag. An unclosed style element takes the rest of the text
    // with it, and as each pass removes one opening, the loop ends.
    s.erase(at, end == std::string::npos ? std::string::npos : end + 8 - at);
    if (at < s.size() && s[at] == '\n') s.erase(at, 1);
  }
  for (std::size_t at = 0; (at = s.find("<rect", at)) != std::string::npos;) {
    const std::size_t end = s.find('>', at);
    if (end == std::string::npos) break;
    // A prefix match: #fff and #ffffff both count, and so does a longer colour beginning that way,
    // such as #fff8e0. After an erase the search resumes at the same place, where the next
    // rectangle may now start.
    if (s.substr(at, end - at).find("fill=\"#fff") != std::string::npos) {
      s.erase(at, end + 1 - at);
      if (at < s.size() && s[at] == '\n') s.erase(at, 1);
    } else {
      at = end;
    }
  }
  // The root: its own id, scaled to the box the page gives it.
  const std::size_t open = s.find("<svg");
  if (open != std::string::npos) {
    const std::size_t close = s.find('>', open);
    // Stops short of the closing bracket, which therefore survives the replacement. Everything
    // else in the old root tag goes, width and height included; only the viewBox value is carried
    // over, so the drawing keeps its own units.
    const std::string tag = s.substr(open, close - open);
    std::string view_box = "0 0 1000 1100";
    if (const std::size_t vb = tag.find("viewBox=\""); vb != std::string::npos)
      view_box = tag.substr(vb + 9, tag.find('"', vb + 9) - vb - 9);
    s.replace(open, close - open,
              "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"sky\" viewBox=\"" + view_box +
                  "\" preserveAspectRatio=\"xMidYMid meet\"");
  }
  // Each object's symbol names it, as its title does: a star's circle and a deep-sky
  // object's, a planet's or the Moon's group alike.
  const std::string hook = " class=\"object";
  // The hook leaves the class value open, so it matches any class list whose first name begins
  // with "object". Only a tag followed at once by its title gets the attribute.
  for (std::size_t at = 0; (at = s.find(hook, at)) != std::string::npos;) {
    const std::size_t tag_end = s.find('>', at);
    if (tag_end == std::string::npos) break;
    const std::size_t title = tag_end + 1;
    if (s.compare(title, 7, "<title>") != 0) {
      at = tag_end;
      continue;
    }
    const std::size_t title_end = s.find("</title>", title);
    if (title_end == std::string::npos) break;
    const std::string name = s.substr(title + 7, title_end - title - 7);
    const std::string attribute = " data-name=\"" + attribute_text(name) + "\"";
    const std::size_t class_end = s.find('"', at + hook.size()) + 1;  // within the tag
    s.insert(class_end, attribute);
    // The insertion moved the tag's closing bracket right by the attribute's length; the search
    // goes on from there, past the class just handled.
    at = tag_end + attribute.size();
  }
  return s;
}

ChartPoint chart_point(double altitude, double azimuth) {
  // The chart's projection, with the centre and scale chart.h gives for it.
  constexpr double kDegree = 3.14159265358979323846 / 180;
  // Distance from the centre grows evenly with distance from the zenith: altitude 90 gives 0,
  // altitude 0 gives 90 times the scale, and a negative altitude falls outside the horizon circle.
  const double r = (90 - altitude) * chart::kChartScale;
  // Both terms are subtracted: y grows downward, so azimuth 0 lies straight up, and azimuth 90
  // lies to the left, as in a sky seen from below.
  return {chart::kChartCentreX - r * std::sin(azimuth * kDegree),
          chart::kChartCentreY - r * std::cos(azimuth * kDegree)};
}

}  // namespace puntamov::link
