// Every error the program can end with is explained to the operator: the guide's
// table of errors and the manual page's DIAGNOSTICS hold each error number the program
// raises (every name of the message table's `err` list, and the fatal 255) with the
// message table's own text, a cause and a mend, and nothing else.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "errors/ending.h"
#include "errors/messages.h"

namespace puntamov {
namespace {

std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(PUNTAMOV_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text between the first line that starts with `from` and the next line that
// starts with `to` (or the end).
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t start = text.find("\n" + from);
  if (start == std::string::npos) return "";
  const std::size_t body = text.find('\n', start + 1);
  const std::size_t end = text.find("\n" + to, body);
  return text.substr(body, end == std::string::npos ? std::string::npos : end - body);
}

// The numbers the program raises, by the names of messages.h, with their texts: a new
// name there is a new error the documents must explain.
std::map<int, std::string> raised_errors() {
  const std::string header = read_source("errors/messages.h");
  const std::string list = between(header, "namespace err {", "}  // namespace err");
  std::map<int, std::string> errors;
  const std::regex named(R"re(constexpr int k\w+ = (\d+);)re");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), named);
       it != std::sregex_iterator(); ++it) {
    const int n = std::stoi((*it)[1]);
    errors[n] = std::string(error_text(n));
  }
  errors[kExitFatal] = std::string(msg::out_of_stack);  // the fatal error, status 255
  return errors;
}

struct Explained {
  std::string text;
  bool has_cause_and_mend = false;
};

// The operator's guide: rows `| N | "text" | cause | mend |` under "## Errors and what
// to do".
std::map<int, Explained> guide_table() {
  const std::string section =
      between(read_source("docs/guide.md"), "## Errors and what to do", "## ");
  std::map<int, Explained> rows;
  const std::regex row(R"re(\n\| (\d+) \| "([^"]*)" \|([^|\n]*)\|([^|\n]*)\|)re");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), row);
       it != std::sregex_iterator(); ++it) {
    const auto blank = [](const std::string& s) { return s.find_first_not_of(' ') == s.npos; };
    rows[std::stoi((*it)[1])] = {(*it)[2], !blank((*it)[3]) && !blank((*it)[4])};
  }
  return rows;
}

// The manual page: under .SH DIAGNOSTICS, `.TP`, a line `N \(lqtext\(rq`, then the
// cause and mend as the paragraph's text.
std::map<int, Explained> manual_entries() {
  const std::string section = between(read_source("man/puntamov.1"), ".SH DIAGNOSTICS", ".SH ");
  std::map<int, Explained> entries;
  const std::regex entry(R"re(\n\.TP[^\n]*\n(\d+) \\\(lq([^\n]*)\\\(rq\n([^.\n][^\n]*))re");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), entry);
       it != std::sregex_iterator(); ++it) {
    std::string text = (*it)[2];
    for (std::size_t p; (p = text.find("\\-")) != std::string::npos;) text.erase(p, 1);
    entries[std::stoi((*it)[1])] = {text, (*it)[3].length() > 0};
  }
  return entries;
}

TEST(Diagnostics, TheMessageTableListsTheRaisedErrors) {
  const auto raised = raised_errors();
  // The list is read from the header's text: it must have been found at all.
  EXPECT_GE(raised.size(), 15u);
  for (const int n : {53, 55, 62, 76, 255}) EXPECT_EQ(raised.count(n), 1u) << n;
}

TEST(Diagnostics, EveryErrorIsExplainedWithItsOwnText) {
  const auto raised = raised_errors();
  struct Document {
    const char* name;
    std::map<int, Explained> entries;
  };
  const Document documents[] = {{"docs/guide.md, \"Errors and what to do\"", guide_table()},
                                {"man/puntamov.1, DIAGNOSTICS", manual_entries()}};
  for (const Document& d : documents) {
    SCOPED_TRACE(d.name);
    for (const auto& [n, text] : raised) {
      const auto found = d.entries.find(n);
      if (found == d.entries.end()) {
        ADD_FAILURE() << "error " << n << " \"" << text << "\" is not explained";
        continue;
      }
      EXPECT_EQ(found->second.text, text) << "error " << n;
      EXPECT_TRUE(found->second.has_cause_and_mend) << "error " << n << " lacks its cause or mend";
    }
    for (const auto& [n, entry] : d.entries)
      EXPECT_EQ(raised.count(n), 1u) << "error " << n << " \"" << entry.text
                                     << "\" is explained but the program never raises it";
  }
}

}  // namespace
}  // namespace puntamov
