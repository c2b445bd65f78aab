// The operator's page: what the link's HTTP listener serves behind its key. The page's
// own files (page_files.h), and a JSON API the page draws from, holding no astronomy of
// its own:
//   GET  /api/state          the token for POSTs, the stored position, the site
//   GET  /api/events         Server-Sent Events: "position" at every store (of any
//                            client, or of a run of the program seen on the file)
//   GET  /api/sky            tonight's chart and lists from the kept site (sky_view.h),
//                            or how to keep a site
//   GET  /api/find?q=NAME    the objects a name means, or the names nearest to it
//   GET  /api/object?name=N  the sheet: the place now, where it stands, the report a
//                            Point would print (nothing stored)
//   POST /api/point          a GoTo through the server's mount, the place computed again
//                            at the press: the report, or the refusal and its reason
//   GET  /api/events         also "sky" when tonight's sky was computed again
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "link/http_service.h"
#include "link/mount.h"

namespace puntamov::link {

struct PageOptions {
  std::string plan_path;  // --plan=FILE; empty: none
  // The rows of the report the last GoTo printed (the telescope's output keeps them).
  std::function<std::string()> last_report;
};

class Page {
 public:
  // Adds the page's paths to `http`; GoTos go through `mount` (the server's, which tells
  // every client of a store).
  Page(HttpService& http, Mount& mount, PageOptions options,
       std::function<void(const std::string&)> note);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Reads the sky's tables and the plan, and starts on tonight's sky. The problem (one
  // line) when they cannot be used: the page then has no sky.
  std::string load();

  // Bound beyond loopback: one line for each address the page is served on, then the
  // QR code of the first (for a phone's camera), given to `code` as text to write as it
  // is, after those lines.
  void tell_addresses(const std::function<void(const std::string&)>& code);

  struct State;

 private:
  std::unique_ptr<State> s_;
};

// The page's address as a QR code for a terminal: two rows of modules per line in the
// half blocks U+2580, U+2584, U+2588 and blanks, dark modules drawn as blanks on a light
// quiet zone of 4 modules (so a phone reads it on a dark terminal). Empty when the text
// cannot be encoded.
std::string qr_text(const std::string& text);

}  // namespace puntamov::link
