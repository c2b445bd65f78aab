#include "link/page.h"

#include <fcntl.h>
#include <qrencode.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "calc/program.h"
#include "console/runtime.h"
#include "errors/quote.h"
#include "errors/run_error.h"
#include "files/drive_c.h"
#include "files/host_file.h"
#include "link/equinox.h"
#include "link/page_files.h"
#include "link/sky_view.h"
#include "link/telescope.h"

namespace puntamov::link {

namespace {

using json = nlohmann::json;

constexpr int kFileCheckMs = 1000;       // how often an open page has the position file looked at
constexpr int kSkyPollMs = 20;           // how often the loop looks for the worker's sky
constexpr double kSkyEverySeconds = 60;  // tonight's sky computed again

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

// A place as a record holds it: "05h 35m 17.3s", "-05° 23' 28\"".
std::string ra_text(const Target& t) {
  return two(t.ra.h) + "h " + two(t.ra.m) + "m " + two(t.ra.s) + "." + std::to_string(t.ra.tenths) +
         "s";
}
std::string dec_text(const Target& t) {
  return std::string(t.dec.south ? "-" : "+") + two(t.dec.d) + "\u00b0 " + two(t.dec.m) + "' " +
         two(t.dec.s) + "\"";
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
  SkyTables tables;
  bool tables_loaded = false;

  // Tonight's sky, computed on a thread of its own so that the loop never waits for it;
  // the loop takes the result at its next turn. The sky of a minute ago is served while
  // the next is computed.
  struct Wanted {
    sky::Site site;
    double unix_seconds = 0;
  };
  std::thread worker;
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<Wanted> wanted;     // under mutex
  std::optional<SkyView> finished;  // under mutex
  bool quit = false;                // under mutex
  bool computing = false;           // the loop's own
  std::optional<sky::Site> sky_site;
  std::string sky_body;  // the answer to /api/sky for sky_site, "" before the first
  double sky_unix = 0;

  State(HttpService& h, Mount& m, PageOptions o, std::function<void(const std::string&)> n)
      : http(h), mount(m), options(std::move(o)), note(std::move(n)) {}

  ~State() {
    if (worker.joinable()) {
      {
        std::lock_guard lock(mutex);
        quit = true;
      }
      wake.notify_one();
      worker.join();
    }
  }

  void work() {
    for (;;) {
      Wanted w;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return quit || wanted.has_value(); });
        if (quit) return;
        w = *wanted;
        wanted.reset();
      }
      SkyView v = tables.tonight(w.site, w.unix_seconds);
      std::lock_guard lock(mutex);
      finished = std::move(v);
    }
  }

  void compute(const sky::Site& site) {
    if (computing || !tables_loaded) return;
    if (!worker.joinable()) worker = std::thread([this] { work(); });
    {
      std::lock_guard lock(mutex);
      wanted = Wanted{site, now_unix()};
    }
    wake.notify_one();
    computing = true;
    sky_site = site;
  }

  static double now_unix() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
  }

  // The sky the worker finished, if it has; true when it was taken.
  bool take_sky() {
    std::optional<SkyView> v;
    {
      std::lock_guard lock(mutex);
      v.swap(finished);
    }
    if (!v) return false;
    computing = false;
    sky_unix = v->unix_seconds;
    json j = {{"site", true}, {"summary", v->summary}, {"chart", v->chart}, {"unix", sky_unix}};
    sky_body = j.dump();
    sky_body.pop_back();  // the lists are JSON already: added as they are
    sky_body += ",\"up\":" + v->up_json + ",\"plan\":" + v->plan_json + "}";
    http.publish("sky", json({{"unix", sky_unix}}).dump());
    return true;
  }

  static bool same_site(const std::optional<sky::Site>& a, const sky::Site& b) {
    return a && a->latitude == b.latitude && a->longitude == b.longitude && a->height == b.height;
  }

  json position_json() {
    const Place p = mount.position();
    const Target t = target_of(p);
    json j = {{"ra", p.ra_hours},
              {"dec", p.dec_degrees},
              {"ra_text", ra_text(t)},
              {"dec_text", dec_text(t)}};
    if (const std::optional<Horizon> h = mount.horizon()) {
      j["alt"] = std::round(h->altitude * 10) / 10;
      j["az"] = std::round(h->azimuth * 10) / 10;
      if (h->altitude > 0) {
        const ChartPoint c = chart_point(h->altitude, h->azimuth);
        j["x"] = std::round(c.x * 10) / 10;
        j["y"] = std::round(c.y * 10) / 10;
      }
    }
    return j;
  }

  void tell_position() {
    seen = position_file_identity();
    http.publish("position", position_json().dump());
  }

  // While a page is open: the position file looked at once a second (a store by a run
  // of the program), tonight's sky again each minute, and the worker's sky taken as soon
  // as it is done. With no page open nothing runs.
  int tick() {
    int next = -1;
    if (computing) {
      if (!take_sky()) next = kSkyPollMs;
    }
    if (http.streams() == 0) return next;
    const FileIdentity now = position_file_identity();
    if (!(now == seen)) tell_position();
    if (!computing && sky_site && now_unix() - sky_unix >= kSkyEverySeconds) compute(*sky_site);
    if (computing) return kSkyPollMs;
    return kFileCheckMs;
  }

  HttpAnswer state() {
    json j = {{"token", http.token()}, {"position", position_json()}, {"plan", tables.has_plan()}};
    return json_answer(j);
  }

  HttpAnswer sky_answer() {
    const KeptSite k = read_kept_site();
    if (!k.site)
      return json_answer(
          {{"site", false},
           {"how",
            k.problem.empty()
                ? "No site is kept: run puntamov-catalogue tonight --site=LAT,LON once (for "
                  "example --site=45.07,7.69), and the page shows the sky from there."
                : k.problem + ": keep a site with puntamov-catalogue tonight --site=LAT,LON."}});
    if (!tables_loaded)
      return json_answer({{"site", true},
                          {"problem",
                           "the link could not read the tables of the sky (see its "
                           "standard error)"}});
    if (!same_site(sky_site, *k.site)) {
      sky_body.clear();
      if (computing) {
        // A sky for another site is on its way: this one follows it.
        sky_site = k.site;
      } else {
        compute(*k.site);
      }
    } else if (!computing && now_unix() - sky_unix >= kSkyEverySeconds) {
      compute(*k.site);
    }
    if (sky_body.empty()) return json_answer({{"site", true}, {"pending", true}});
    return {200, "application/json", sky_body, {}};
  }

  HttpAnswer find(const HttpRequest& r) {
    const SkyTables::Found f = tables.find(field(r.query, "q"));
    json objects = json::array();
    for (const SkyObject& o : f.objects) objects.push_back({{"name", o.name}, {"kind", o.kind}});
    return json_answer({{"objects", objects}, {"nearest", f.nearest}});
  }

  // The object named, now: its place, where it stands, or why it cannot be had.
  std::optional<ObjectNow> object_for(const std::string& name, json& j) {
    const KeptSite k = read_kept_site();
    if (!k.site) {
      j["refusal"] = "no site is kept: puntamov-catalogue tonight --site=LAT,LON keeps one";
      return std::nullopt;
    }
    std::optional<ObjectNow> o = tables.object_now(name, *k.site, now_unix());
    if (!o) j["refusal"] = "no single object is named " + quote_name(name);
    return o;
  }

  void describe(const ObjectNow& o, json& j) {
    j["name"] = o.name;
    j["ra_text"] = ra_text(o.target);
    j["dec_text"] = dec_text(o.target);
    j["alt"] = std::round(o.altitude * 10) / 10;
    j["az"] = std::round(o.azimuth * 10) / 10;
  }

  HttpAnswer object(const HttpRequest& r) {
    json j = json::object();
    const std::optional<ObjectNow> o = object_for(field(r.query, "name"), j);
    if (!o) return json_answer(j, 404);
    describe(*o, j);
    // The report a Point would print now, by the program's own code, nothing stored.
    const MoveResult m = preview_move(o->target);
    if (m.done)
      j["report"] = m.report;
    else
      j["problem"] = m.problem;
    return json_answer(j);
  }

  HttpAnswer point(const HttpRequest& r) {
    json j = json::object();
    Target target;
    if (const std::string name = field(r.form, "name"); !name.empty()) {
      // The place again at the moment of the press, not the one the sheet showed.
      const std::optional<ObjectNow> o = object_for(name, j);
      if (!o) return json_answer(j, 404);
      describe(*o, j);
      target = o->target;
    } else {
      const std::optional<double> ra = number_of(field(r.form, "ra"));
      const std::optional<double> dec = number_of(field(r.form, "dec"));
      if (!ra || !dec || *ra < 0 || *ra >= 24 || *dec < -90 || *dec > 90)
        return bad_request("Point needs a name, or ra (hours, 0 to 24) and dec (degrees)");
      target = target_of({*ra, *dec});
    }
    const Outcome o = mount.go_to(target, "page " + r.peer);
    j["done"] = o.done;
    j["target"] = target_text(target);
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
    const HttpAnswer a{200, f.content_type, std::string(f.bytes), {{"Cache-Control", "no-cache"}}};
    http.add_page(f.path, [a](const HttpRequest&) { return a; });
  }
  State& s = *s_;
  const auto get_only = [](auto handler) {
    return [handler](const HttpRequest& r) {
      if (r.method == "POST") return json_answer({{"refusal", "a GET, not a POST"}}, 405);
      return handler(r);
    };
  };
  http.add_page("/api/state", get_only([&s](const HttpRequest&) { return s.state(); }));
  http.add_page("/api/sky", get_only([&s](const HttpRequest&) { return s.sky_answer(); }));
  http.add_page("/api/find", get_only([&s](const HttpRequest& r) { return s.find(r); }));
  http.add_page("/api/object", get_only([&s](const HttpRequest& r) { return s.object(r); }));
  http.add_page("/api/point", [&s](const HttpRequest& r) {
    if (r.method != "POST") return json_answer({{"refusal", "Point is a POST"}}, 405);
    return s.point(r);
  });
  http.add_events("/api/events", [&s]() -> HttpFields {
    s.seen = position_file_identity();
    return {{"position", s.position_json().dump()}};
  });
  http.add_tick([&s] { return s.tick(); });
  http.on_store([&s] { s.tell_position(); });
}

Page::~Page() = default;

std::string Page::load() {
  const std::string problem = s_->tables.load(s_->options.plan_path);
  s_->tables_loaded = problem.empty();
  if (s_->tables_loaded) {
    // Tonight's sky at once, so that the first page finds it ready.
    if (const KeptSite k = read_kept_site(); k.site) s_->compute(*k.site);
  }
  return problem;
}

void Page::tell_addresses(const std::function<void(const std::string&)>& code) {
  if (!s_->http.beyond_loopback()) return;
  const std::vector<std::string> all = s_->http.addresses();
  for (const std::string& a : all) s_->note("page on " + a);
  // The code itself goes out without the program's name, so that its rows stay square.
  const std::string qr = qr_text(all.front());
  if (!qr.empty()) code(qr);
}

}  // namespace puntamov::link
