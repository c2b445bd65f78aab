// The operator's plan: a UTF-8 text file of the objects wanted tonight, one a line, in
// the order wanted; "#" starts a comment to the end of the line and blank lines are
// skipped. Each name is found among the objects of the tables: a name that means
// nothing, or more than one object, is a fault of its line; a name of an object already
// planned is kept where it came first.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "almanac/names.h"
#include "almanac/tonight.h"

namespace puntamov::almanac {

// A name of the plan, trimmed, with its line.
struct PlanLine {
  long line = 0;
  std::string text;  // as written, without the comment
};

// The plan's names in order. A read error leaves the stream bad.
std::vector<PlanLine> read_plan(std::istream& in);

struct ResolvedPlan {
  std::vector<PlanObject> objects;  // in the plan's order, each object once
  // "LINE: 'Alnair Cen' names no object", "LINE: 'Omicron Cyg' names more than one
  // object: Omi1 Cyg, Omi2 Cyg" (UTF-8, `plan_name` in front of the line number)
  std::vector<std::string> faults;
  // "'Vega' names the object of line 2 again: kept at line 2", with their lines
  std::vector<std::pair<long, std::string>> notes;
};

// The objects the plan names. `plan_name` is the plan's name as messages start with it.
ResolvedPlan resolve_plan(const std::vector<PlanLine>& lines, const KnownObjects& known,
                          const std::string& plan_name);

}  // namespace puntamov::almanac
