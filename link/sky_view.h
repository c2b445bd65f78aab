// The sky as the operator's page shows it, from the libraries the catalogue tool uses
// too (almanac/, chart/): the tables and the plan read once at start, tonight's choice
// and its chart for a site and a moment, an object by any of its names, and an
// object's place now. No file is read and no clock looked at after load(): the caller
// passes the site and the moment, so the sky can be computed on a thread of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/mount.h"
#include "sky/observer.h"

namespace puntamov::link {

// One object the page lists or finds.
struct SkyObject {
  std::string name;  // its record name, UTF-8: what the chart's data-name holds
  std::string kind;  // "star", "messier", "body"
};

// Tonight's sky for the page: the chart and the lists, as JSON texts ready to send.
struct SkyView {
  std::string chart;      // <svg id="sky"> for inline use: no style of its own
  std::string summary;    // tonight's summary line, as the tool prints it
  std::string up_json;    // [{"name","alt","az"}...] in setting order
  std::string plan_json;  // [{"name","text","line","status"}...] in the plan's order
  double unix_seconds = 0;
};

// An object's place now, as a record would hold it, with where it stands.
struct ObjectNow {
  std::string name;
  Target target;  // the apparent place of date, rounded as a record holds it
  double altitude = 0, azimuth = 0;
};

class SkyTables {
 public:
  SkyTables();
  ~SkyTables();
  SkyTables(SkyTables&&) noexcept;
  SkyTables& operator=(SkyTables&&) noexcept;

  // Reads the data directory's tables (as the tool finds them) and the plan (empty:
  // none). The problem, one line, when they cannot be used; else "".
  std::string load(const std::string& plan_path);
  bool has_plan() const;

  // What a name means: one object, several (an ambiguous name), or none and the names
  // nearest to it.
  struct Found {
    std::vector<SkyObject> objects;
    std::vector<std::string> nearest;
  };
  Found find(const std::string& utf8_name) const;
  // The object named exactly so (a record name the page was given, or any name that
  // means one object) at the moment, from the site.
  std::optional<ObjectNow> object_now(const std::string& utf8_name, const sky::Site& site,
                                      double unix_seconds) const;
  // Tonight's sky (at most a second or so of work for the whole catalogue).
  SkyView tonight(const sky::Site& site, double unix_seconds) const;

  struct Data;

 private:
  std::unique_ptr<Data> d_;
};

// The tool's printed chart made fit for the page: without the XML declaration, its
// style sheet and its white sheet (the page's style sheet colours it), the root as
// <svg id="sky"> scaled to its box, every object's dot carrying data-name.
std::string page_chart(const std::string& printed);

// Where the chart's projection puts an altitude and azimuth, in the chart's units.
struct ChartPoint {
  double x = 0, y = 0;
};
ChartPoint chart_point(double altitude, double azimuth);

}  // namespace puntamov::link
