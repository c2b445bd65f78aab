#include "link/page.h"

#include <fcntl.h>
#include <qrencode.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

#include "calc/program.h"
#include "console/runtime.h"
#include "errors/run_error.h"
#include "files/drive_c.h"
#include "files/host_file.h"
#include "link/equinox.h"
#include "link/page_files.h"
#include "link/telescope.h"

namespace puntamov::link {

namespace {

using json = nlohmann::json;

constexpr int kFileCheckMs = 1000;  // how often an open page has the position file looked at

HttpAnswer json_answer(const json& j, int status = 200) {
  return {status, "application/json", j.dump(), {}};
}

HttpAnswer bad_request(const std::string& why) { return json_answer({{"refusal", why}}, 400); }

std::string field(const HttpFields& fields, const std::string& name) {
  for (const auto& [k, v] : fields)
    if (k == name) return v;
  return {};
}

std::optional<double> number_of(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The identity of the position file as the kernel keeps it: a store by any program
// (a new file renamed into place, or the old one written again) changes it.
struct FileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  bool operator==(const FileIdentity& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

FileIdentity position_file_identity() {
  FileIdentity id;
  try {
    runtime().reset();
    const HostPath host = locate(normalise_path(kLastPositionPath), HostOp::OpenInput);
    if (!host.exists) return id;
    const BeneathFile f = find_beneath(host.path);
    if (f.dir < 0) return id;
    struct stat st {};
    const bool found = ::fstatat(f.dir, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(f.dir);
    if (!found) return id;
    id = {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  } catch (const RunError&) {
  }
  return id;
}

std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

}  // namespace

std::string qr_text(const std::string& text) {
  QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
  if (!code) return {};
  const int w = code->width;
  constexpr int kQuiet = 4;
  const auto light = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= w) return true;
    return (code->data[y * w + x] & 1) == 0;
  };
  std::string out;
  for (int y = -kQuiet; y < w + kQuiet; y += 2) {
    for (int x = -kQuiet; x < w + kQuiet; ++x) {
      const bool top = light(x, y), bottom = light(x, y + 1);
      if (top && bottom)
        out += "\u2588";
      else if (top)
        out += "\u2580";
      else if (bottom)
        out += "\u2584";
      else
        out += ' ';
    }
    out += '\n';
  }
  QRcode_free(code);
  return out;
}

struct Page::State {
  HttpService& http;
  Mount& mount;
  PageOptions options;
  std::function<void(const std::string&)> note;
  FileIdentity seen;

  State(HttpService& h, Mount& m, PageOptions o, std::function<void(const std::string&)> n)
      : http(h), mount(m), options(std::move(o)), note(std::move(n)) {}

  json position_json() {
    const Place p = mount.position();
    const Target t = target_of(p);
    json j = {{"ra", p.ra_hours},
              {"dec", p.dec_degrees},
              {"ra_text", two(t.ra.h) + "h " + two(t.ra.m) + "m " + two(t.ra.s) + "." +
                              std::to_string(t.ra.tenths) + "s"},
              {"dec_text", std::string(t.dec.south ? "-" : "+") + two(t.dec.d) + "\u00b0 " +
                               two(t.dec.m) + "' " + two(t.dec.s) + "\""}};
    if (const std::optional<Horizon> h = mount.horizon()) {
      j["alt"] = h->altitude;
      j["az"] = h->azimuth;
    }
    return j;
  }

  void tell_position() {
    seen = position_file_identity();
    http.publish("position", position_json().dump());
  }

  // An open page is told of a store made by another process (a run of the program)
  // within a second; without a page the file is never looked at.
  int check_file() {
    if (http.streams() == 0) return -1;
    const FileIdentity now = position_file_identity();
    if (!(now == seen)) tell_position();
    return kFileCheckMs;
  }

  HttpAnswer state() {
    json j = {{"token", http.token()}, {"position", position_json()}};
    return json_answer(j);
  }

  HttpAnswer point(const HttpRequest& r) {
    const std::optional<double> ra = number_of(field(r.form, "ra"));
    const std::optional<double> dec = number_of(field(r.form, "dec"));
    if (!ra || !dec || *ra < 0 || *ra >= 24 || *dec < -90 || *dec > 90)
      return bad_request("a place needs ra (hours, 0 to 24) and dec (degrees, -90 to 90)");
    const Target target = target_of({*ra, *dec});
    const Outcome o = mount.go_to(target, "page " + r.peer);
    json j = {{"done", o.done}, {"target", target_text(target)}};
    if (o.done) {
      j["report"] = options.last_report ? options.last_report() : "";
    } else {
      j["refusal"] = o.refusal;
      j["below_horizon"] = o.below_horizon;
    }
    return json_answer(j);
  }
};

Page::Page(HttpService& http, Mount& mount, PageOptions options,
           std::function<void(const std::string&)> note)
    : s_(std::make_unique<State>(http, mount, std::move(options), std::move(note))) {
  for (const PageFile& f : page_files()) {
    const HttpAnswer a{200, f.content_type, std::string(f.bytes), {}};
    http.add_page(f.path, [a](const HttpRequest&) { return a; });
  }
  State& s = *s_;
  http.add_page("/api/state", [&s](const HttpRequest&) { return s.state(); });
  http.add_page("/api/point", [&s](const HttpRequest& r) {
    if (r.method != "POST") return json_answer({{"refusal", "Point is a POST"}}, 405);
    return s.point(r);
  });
  http.add_events("/api/events", [&s]() -> HttpFields {
    s.seen = position_file_identity();
    return {{"position", s.position_json().dump()}};
  });
  http.add_tick([&s] { return s.check_file(); });
  http.on_store([&s] { s.tell_position(); });
}

Page::~Page() = default;

void Page::tell_addresses() {
  if (!s_->http.beyond_loopback()) return;
  const std::vector<std::string> all = s_->http.addresses();
  for (const std::string& a : all) s_->note("page on " + a);
  // The code itself goes out without the program's name, so that its rows stay square.
  const std::string qr = qr_text(all.front());
  if (!qr.empty()) {
    std::fputs(qr.c_str(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace puntamov::link
