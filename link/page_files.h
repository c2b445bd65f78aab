// The page's files (page/ in the source: the HTML, its one script, its one style sheet,
// its icon), compiled into the link at build time: the only files it ever serves.
#pragma once

#include <string_view>
#include <vector>

namespace puntamov::link {

struct PageFile {
  const char* path;          // "/", "/page.js"
  const char* content_type;  // "text/javascript; charset=utf-8"
  std::string_view bytes;
};

const std::vector<PageFile>& page_files();

}  // namespace puntamov::link
