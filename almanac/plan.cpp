/*
 * Reads the plan into trimmed names with their line numbers, then matches each against the known
 * objects. resolve_plan() does not stop at a fault: every line ends as an object, a fault or a
 * note, so one run reports them all.
 */
#include "almanac/plan.h"

#include <map>

#include "almanac/fields.h"
#include "errors/quote.h"

namespace puntamov::almanac {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<PlanLine> read_plan(std::istream& in) {
  std::vector<PlanLine> lines;
  std::string line;
  long n = 0;
  while (std::getline(in, line)) {
    ++n;
    // A UTF-8 byte order mark would otherwise become part of the first name and keep it from
    // matching.
    if (n == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    // Without a "#" find() gives npos and the whole line is kept. The view points into line, so
    // the text is copied before the next getline.
    const std::string_view text = trim(std::string_view(line).substr(0, line.find('#')));
    if (!text.empty()) lines.push_back({n, std::string(text)});
  }
  return lines;
}

ResolvedPlan resolve_plan(const std::vector<PlanLine>& lines, const KnownObjects& known,
                          const std::string& plan_name) {
  ResolvedPlan plan;
  std::map<ObjectRef, long> first_line;
  for (const PlanLine& l : lines) {
    const std::string where = lead_name(plan_name) + ":" + std::to_string(l.line) + ": ";
    const std::vector<ObjectRef> found = known.find(l.text);
    if (found.empty()) {
      std::string fault = where + quote_name(l.text) + " names no object";
      const std::vector<std::string> near = known.nearest(l.text);
      for (std::size_t i = 0; i < near.size(); ++i)
        fault += (i == 0 ? " (the nearest: " : ", ") + near[i];
      if (!near.empty()) fault += ")";
      plan.faults.push_back(fault);
      continue;
    }
    if (found.size() > 1) {
      std::string fault = where + quote_name(l.text) + " names more than one object:";
      for (std::size_t i = 0; i < found.size(); ++i)
        fault += (i == 0 ? " " : ", ") + utf8_of_cp437(known.record_name(found[i]));
      plan.faults.push_back(fault);
      continue;
    }
    const auto [it, is_new] = first_line.emplace(found.front(), l.line);
    if (!is_new) {
      plan.notes.emplace_back(l.line, quote_name(l.text) + " names the object of line " +
                                          std::to_string(it->second) + " again: kept there");
      continue;
    }
    plan.objects.push_back({found.front(), l.line, l.text});
  }
  return plan;
}

}  // namespace puntamov::almanac
