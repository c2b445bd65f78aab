// The page's HTTP listener without a browser: the key and its cookie, the Host check,
// POSTs without the token or from another site, bodies too large, CORS never answered,
// paths without the key; then the link run as a user runs it with hostile clients (a
// slow one, many at once), the stored position left as it was and the planetarium
// clients still answered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "chart/chart.h"
#include "link/http_service.h"
#include "link/page.h"
#include "link/sky_view.h"
#include "tests/link/link_harness.h"

namespace puntamov::link_test {
namespace {

using link::HttpAnswer;
using link::HttpRequest;
using link::HttpService;

// ---------------------------------------------------------------------------------------
// A raw HTTP exchange over a socket: what a client (or an attacker's script) sends, and
// the answer read to the end of the connection.

struct Answer {
  // Stays 0 when no complete answer came back, so a dropped connection cannot pass for any status
  // the tests expect.
  int status = 0;
  std::string head;  // the status line and headers, lower case
  std::string body;
  // Plain substring search in a lower-cased head, so header_text must be lower case as well or it
  // is never found.
  bool has(const std::string& header_text) const {
    return head.find(header_text) != std::string::npos;
  }
};

// The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
// char can hold.
std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Takes the status from a fixed place: in "HTTP/1.1 200" the code starts at offset 9 and the text
// is 12 characters long, hence the size check. Without the blank line that ends the headers the
// default Answer is returned.
Answer parse_answer(const std::string& raw) {
  Answer a;
  const std::size_t end = raw.find("\r\n\r\n");
  if (raw.size() < 12 || end == std::string::npos) return a;
  a.status = std::atoi(raw.c_str() + 9);
  a.head = lowered(raw.substr(0, end));
  a.body = raw.substr(end + 4);
  // Undoes the chunked framing so that tests compare the bare body. In "5\r\nhello\r\n0\r\n\r\n"
  // the first nl is 1 and n is 5; "hello" is taken from 3, and at becomes 1+2+5+2 = 10, where the
  // size 0 ends the loop. A chunk cut short yields what there is of it.
  if (a.has("transfer-encoding: chunked")) {
    std::string body;
    std::size_t at = 0;
    while (at < a.body.size()) {
      const std::size_t nl = a.body.find("\r\n", at);
      if (nl == std::string::npos) break;
      // The size is hexadecimal and strtoul stops at the first character that is not a digit. A
      // line without a number gives 0 and ends the decoding too.
      const std::size_t n = std::strtoul(a.body.c_str() + at, nullptr, 16);
      if (n == 0) break;
      body += a.body.substr(nl + 2, n);
      at = nl + 2 + n + 2;
    }
    a.body = body;
  }
  return a;
}

// Reads until a read brings nothing, so the request should make the listener close the connection,
// by "Connection: close" or by being refused. Otherwise the last read runs to its limit.
std::string talk(int port, const std::string& request) {
  Client c(port);
  EXPECT_TRUE(c.send(request));
  std::string raw;
  for (;;) {
    const std::string part = c.read(65536, kLimit);
    if (part.empty()) break;
    raw += part;
  }
  return raw;
}

// The tests fill this by position (method, target, host, headers, body), so a new field belongs at
// the end.
struct Req {
  std::string method = "GET";
  std::string target = "/";
  std::string host;  // empty: 127.0.0.1:PORT
  std::vector<std::string> headers;
  std::string body;
};

// Builds the request by hand so that a test can send what a browser would not. A host given in r
// goes out exactly as written, with no port added.
Answer ask(int port, const Req& r) {
  std::string text = r.method + " " + r.target + " HTTP/1.1\r\nHost: " +
                     (r.host.empty() ? "127.0.0.1:" + std::to_string(port) : r.host) +
                     "\r\nConnection: close\r\n";
  for (const std::string& h : r.headers) text += h + "\r\n";
  // A POST states its length even when the body is empty, as "Content-Length: 0"; other methods do
  // so only when they carry a body.
  if (!r.body.empty() || r.method == "POST")
    text += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  return parse_answer(talk(port, text + "\r\n" + r.body));
}

// ---------------------------------------------------------------------------------------
// The listener in this process, served by a loop of the test's own on a thread.

class Served {
 public:
  // Port 0 lets the system choose a free port, so tests can run side by side; port() tells which
  // one it was.
  Served() : http_({"127.0.0.1", 0}, [](const std::string&) {}) {
    http_.add_page("/", [](const HttpRequest&) {
      return HttpAnswer{200, "text/html; charset=utf-8", "<p>page</p>", {}};
    });
    // Counts its calls, which lets a test tell a request refused beforehand from one that got
    // here. It asks for a CORS header on purpose, to show that the listener does not pass it on.
    http_.add_page("/api/change", [this](const HttpRequest& r) {
      ++changes;
      return HttpAnswer{200,
                        "application/json",
                        "{\"body\":\"" + r.body + "\"}",
                        {{"Access-Control-Allow-Origin", "*"}}};
    });
    http_.add_keyless("/management/", [](const HttpRequest& r) {
      return HttpAnswer{200, "application/json", "{\"path\":\"" + r.path + "\"}", {}};
    });
    http_.add_events("/events", [] { return link::HttpFields{{"hello", "1"}}; });
    http_.add_tick([] { return 50; });  // as the page's look at the position file
    EXPECT_EQ(http_.open(), "");
    // Made before the thread that polls it. It must not block: the drain loop below ends only when
    // a read on the empty pipe fails.
    EXPECT_EQ(::pipe2(wake_, O_CLOEXEC | O_NONBLOCK), 0);
    // As the link's loop serves it: the daemon's descriptor and its time-out, nothing
    // more (the pipe stands for the loop's other descriptors, which wake it too).
    loop_ = std::thread([this] {
      // stop_ is looked at once a turn, so whoever sets it must also wake the poll.
      while (!stop_) {
        pollfd p[2] = {{http_.descriptor(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int t = 0;
        {
          // Held only to ask for the time-out and let go before the poll; otherwise publish() and
          // streams() would wait for as long as the loop sleeps.
          std::lock_guard lock(mutex_);
          t = http_.timeout_ms();
        }
        ::poll(p, 2, t);
        char drain[64];
        // Empties the pipe. A byte left behind would keep it readable and every later poll would
        // return at once.
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
        std::lock_guard lock(mutex_);
        // The time-out is asked for again because a publish may have made work due since the poll
        // began. In that case serve runs with no events on the descriptor.
        if (p[0].revents != 0 || http_.timeout_ms() == 0) http_.serve(p[0].revents);
      }
    });
  }
  // The order counts. With stop_ set after the nudge, the loop could wake, see nothing to do and
  // sleep again, and join would hang. The pipe is closed only after the join, when nobody polls it
  // any more.
  ~Served() {
    stop_ = true;
    nudge();
    loop_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  // The byte stays in the pipe until it is read, so a nudge sent while the loop is busy is not
  // lost: the next poll returns at once.
  void nudge() { EXPECT_EQ(::write(wake_[1], "x", 1), 1); }
  int port() const { return http_.port(); }
  const std::string& key() const { return http_.key(); }
  const std::string& token() const { return http_.token(); }
  // The port is part of the cookie's name because browsers do not keep cookies apart by port: two
  // links on one machine would overwrite each other's.
  std::string cookie() const {
    return "Cookie: puntamov_key_" + std::to_string(port()) + "=" + key();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
  // Nudges after the lock is released, so that the woken loop does not run straight into it.
  void publish(const std::string& name, const std::string& data) {
    {
      std::lock_guard lock(mutex_);
      http_.publish(name, data);
    }
    nudge();
  }

  std::size_t streams() {
    std::lock_guard lock(mutex_);
    return http_.streams();
  }

  // Atomic because the handler adds to it on the loop's thread while the test reads it on its own.
  std::atomic<int> changes{0};

 private:
  HttpService http_;
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  int wake_[2] = {-1, -1};
  std::thread loop_;
};

TEST(HttpKey, OnlyTheKeyOrItsCookieOpensThePage) {
  Served s;
  const std::string wrong_key(32, '0');
  struct Case {
    const char* what;
    std::string target;
    std::vector<std::string> headers;
    int status;
    bool sets_cookie;
  };
  // The short key drops the first letter and leaves 31, so a partial match must not do. The other
  // port's cookie holds the right key under the wrong name. Coming in by the cookie does not set
  // it again.
  const Case cases[] = {
      {"no key", "/", {}, 403, false},
      {"a wrong key", "/?key=" + wrong_key, {}, 403, false},
      {"a key one letter short", "/?key=" + s.key().substr(1), {}, 403, false},
      {"a wrong cookie",
       "/",
       {"Cookie: puntamov_key_" + std::to_string(s.port()) + "=" + wrong_key},
       403,
       false},
      {"another port's cookie", "/", {"Cookie: puntamov_key_1=" + s.key()}, 403, false},
      {"the key", "/?key=" + s.key(), {}, 200, true},
      {"the cookie", "/", {s.cookie()}, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = ask(s.port(), {"GET", c.target, "", c.headers, ""});
    EXPECT_EQ(a.status, c.status) << a.head;
    // Compared both ways: a cookie sent with a refusal, which would hand out the key, fails the
    // test just as a missing one does.
    EXPECT_EQ(a.has("set-cookie: puntamov_key_" + std::to_string(s.port()) + "=" + s.key()),
              c.sets_cookie);
    if (c.sets_cookie) {
      // HttpOnly keeps the page's scripts from reading the key; SameSite=Strict keeps the browser
      // from sending it with requests that start on another site.
      EXPECT_TRUE(a.has("httponly"));
      EXPECT_TRUE(a.has("samesite=strict"));
    }
    if (c.status == 403) {
      EXPECT_NE(a.body.find("?key="), std::string::npos) << a.body;      // where to find it
      EXPECT_NE(a.body.find("bgcolor=\"#000000\""), std::string::npos);  // dark at night
    }
    EXPECT_TRUE(a.has("content-security-policy: default-src 'self'"));
  }
  EXPECT_EQ(s.key().size(), 32u);  // 128 bits in hex
  // The browser sends the key by itself, in the cookie. If the token were the same value, it would
  // prove nothing more about who made a POST.
  EXPECT_NE(s.key(), s.token());
}

// A foreign name can be made to resolve to this machine, and the browser then takes the listener
// for that site. The Host header still carries the foreign name, which is what gives it away.
TEST(HttpHost, OnlyTheLinksOwnNamesAreAnswered) {
  Served s;
  const std::string port = ":" + std::to_string(s.port());
  struct Case {
    std::string host;
    int status;
  };
  const Case cases[] = {
      {"127.0.0.1" + port, 200},       {"localhost" + port, 200},
      {"LOCALHOST" + port, 200},       {"localhost", 200},
      {"[::1]" + port, 200},           {"evil.example" + port, 421},
      {"127.0.0.1.evil.example", 421}, {"localhost.evil.example" + port, 421},
      {"10.0.0.1" + port, 421},        {"[::1", 421},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // The key is right in every row, so the Host alone decides the status.
    EXPECT_EQ(ask(s.port(), {"GET", "/?key=" + s.key(), c.host, {}, ""}).status, c.status);
    // Paths without the key are no different.
    EXPECT_EQ(ask(s.port(), {"GET", "/management/x", c.host, {}, ""}).status, c.status);
  }
  // HTTP/1.0 may leave the Host out: that is not a name of the link either.
  EXPECT_EQ(parse_answer(talk(s.port(), "GET /?key=" + s.key() + " HTTP/1.0\r\n\r\n")).status, 421);
}

TEST(HttpPost, AChangeNeedsTheTokenAndTheLinksOwnOrigin) {
  Served s;
  const std::string own = "Origin: http://" + s.host();
  const std::string token = "X-Puntamov-Token: " + s.token();
  struct Case {
    const char* what;
    std::vector<std::string> headers;
    std::string body;
    int status;
  };
  // A change needs the key's cookie, the token, and an Origin that is either the link's own or
  // absent. The look-alike shows that the origin is compared to its end, and "null" is what
  // browsers send for a page without an origin of its own. The token counts as a header or as a
  // form field.
  const Case cases[] = {
      {"no token", {s.cookie(), own}, "", 403},
      {"a wrong token", {s.cookie(), own, "X-Puntamov-Token: " + std::string(32, 'a')}, "", 403},
      {"another site's origin", {s.cookie(), token, "Origin: http://evil.example"}, "", 403},
      {"a look-alike origin", {s.cookie(), token, "Origin: http://" + s.host() + ".evil"}, "", 403},
      {"an opaque origin", {s.cookie(), token, "Origin: null"}, "", 403},
      {"no key", {token, own}, "", 403},
      {"the token as a form field",
       {s.cookie(), own, "Content-Type: application/x-www-form-urlencoded"},
       "token=" + s.token(),
       200},
      {"the token, no origin", {s.cookie(), token}, "", 200},
      {"the token, its own origin", {s.cookie(), token, own}, "", 200},
  };
  int done = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = ask(s.port(), {"POST", "/api/change", "", c.headers, c.body});
    EXPECT_EQ(a.status, c.status) << a.body;
    // Adds 1 for an accepted POST and 0 otherwise, so done goes from 0 to 3 over the table and the
    // handler's count must follow it row by row.
    done += a.status == 200;
    EXPECT_EQ(s.changes, done);              // a refused POST never reaches its handler
    EXPECT_FALSE(a.has("access-control-"));  // not even when the handler asks for one
  }
}

TEST(HttpPost, BodiesOverTheLimitAreRefusedBeforeTheHandler) {
  Served s;
  const std::vector<std::string> allowed = {s.cookie(), "X-Puntamov-Token: " + s.token()};
  EXPECT_EQ(
      ask(s.port(), {"POST", "/api/change", "", allowed, std::string(link::kMaxBody, 'x')}).status,
      200);
  EXPECT_EQ(
      ask(s.port(), {"POST", "/api/change", "", allowed, std::string(link::kMaxBody + 1, 'x')})
          .status,
      413);
  // Sent in chunks, without a length.
  std::string chunked = "POST /api/change HTTP/1.1\r\nHost: " + s.host() +
                        "\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n" + allowed[0] +
                        "\r\n" + allowed[1] + "\r\n\r\n";
  // Five chunks of hexadecimal 400, that is 1024 bytes, make 5120 in all. No length is announced,
  // so the excess shows only as the body arrives. If kMaxBody is raised to 5120 or more, this
  // needs more chunks.
  for (int i = 0; i < 5; ++i) chunked += "400\r\n" + std::string(1024, 'y') + "\r\n";
  chunked += "0\r\n\r\n";
  EXPECT_EQ(parse_answer(talk(s.port(), chunked)).status, 413);
  // A length that claims too much is refused before any of it is read.
  EXPECT_EQ(parse_answer(talk(s.port(), "POST /api/change HTTP/1.1\r\nHost: " + s.host() +
                                            "\r\nContent-Length: 100000000\r\n" + allowed[0] +
                                            "\r\n" + allowed[1] + "\r\n\r\n"))
                .status,
            413);
  // Only the body of exactly kMaxBody reached the handler; the three larger ones did not.
  EXPECT_EQ(s.changes, 1);
}

// Before a cross-site request of this kind a browser asks with OPTIONS, and it goes no further
// unless the answer carries CORS headers. Their absence is therefore the refusal.
TEST(HttpCors, PreflightsAndOtherSitesGetNoCorsHeaders) {
  Served s;
  for (const char* target : {"/api/change", "/management/x"}) {
    SCOPED_TRACE(target);
    const Answer a =
        ask(s.port(), {"OPTIONS",
                       target,
                       "",
                       {"Origin: http://evil.example", "Access-Control-Request-Method: POST"},
                       ""});
    EXPECT_NE(a.status, 200);
    EXPECT_FALSE(a.has("access-control-"));
  }
  // A keyless path changes nothing for another site's page either.
  EXPECT_EQ(ask(s.port(), {"PUT", "/management/x", "", {"Origin: http://evil.example"}, ""}).status,
            403);
  EXPECT_EQ(s.changes, 0);
}

TEST(HttpKeyless, APrefixIsServedWithoutTheKey) {
  Served s;
  const Answer a = ask(s.port(), {"GET", "/management/apiversions", "", {}, ""});
  EXPECT_EQ(a.status, 200);
  // The handler gets the whole path, with the prefix still on it.
  EXPECT_EQ(a.body, "{\"path\":\"/management/apiversions\"}");
  // Only the prefix: the page's own paths still need the key.
  EXPECT_EQ(ask(s.port(), {"GET", "/management", "", {}, ""}).status, 403);
  // The cookie is missing here, so this is the refusal for the key, before the method or the token
  // comes into it.
  EXPECT_EQ(ask(s.port(), {"GET", "/api/change", "", {}, ""}).status, 403);
}

// Uses a Client directly, because ask() reads to the end of the connection and a stream has none.
TEST(HttpEvents, AStreamGetsTheFirstEventsThenTheNewestOfEach) {
  Served s;
  Client c(s.port());
  ASSERT_TRUE(
      c.send("GET /events HTTP/1.1\r\nHost: " + s.host() + "\r\n" + s.cookie() + "\r\n\r\n"));
  std::string got;
  // got keeps all the text since the connection opened, so a text that was already seen is found
  // at once. That is why the two positions published below differ.
  const auto wait_for = [&](const std::string& text) {
    const auto end = Clock::now() + scaled(kLimit);
    while (got.find(text) == std::string::npos && Clock::now() < end) got += c.read(1, Millis{200});
    return got.find(text) != std::string::npos;
  };
  ASSERT_TRUE(wait_for("event: hello\ndata: 1\n\n")) << got;
  EXPECT_NE(got.find("text/event-stream"), std::string::npos);
  s.publish("position", "{\"ra\":1}");
  ASSERT_TRUE(wait_for("event: position\ndata: {\"ra\":1}\n\n")) << got;
  // Published only after the first one was seen, so both must go out: a newer event may replace
  // one still waiting, not one already sent.
  s.publish("position", "{\"ra\":2}");
  ASSERT_TRUE(wait_for("{\"ra\":2}")) << got;
  EXPECT_EQ(s.streams(), 1u);
  // A page that goes away while its stream waits is let go at once, not at the next
  // keep-alive comment.
  c.close();
  const auto end = Clock::now() + scaled(kLimit);
  while (s.streams() != 0 && Clock::now() < end) std::this_thread::sleep_for(Millis{10});
  EXPECT_EQ(s.streams(), 0u);
}

TEST(HttpForm, DecodedAsABrowserEncodesIt) {
  // A "+" stands for a space, so a real plus sign has to come as %2B, or "+20" would read " 20".
  // %C2%B0 are the two bytes of the degree sign in UTF-8. The nothing between "&&" makes no field,
  // while "last" without "=" makes one with an empty value.
  const link::HttpFields decoded =
      link::decode_form("a=1&name=alpha+Ori&dec=%2B20%C2%B0&empty=&&last");
  const link::HttpFields expected = {
      {"a", "1"}, {"name", "alpha Ori"}, {"dec", "+20\xC2\xB0"}, {"empty", ""}, {"last", ""}};
  EXPECT_EQ(decoded, expected);
  // Escapes that are broken or cut short are kept as they were written, not dropped.
  EXPECT_EQ(link::decode_form("bad=%zz%4"), (link::HttpFields{{"bad", "%zz%4"}}));
}

TEST(HttpQr, SquareRowsOfHalfBlocksInsideAQuietZone) {
  const std::string qr =
      link::qr_text("http://192.168.1.20:8030/?key=0123456789abcdef0123456789abcdef");
  ASSERT_FALSE(qr.empty());
  std::vector<std::string> rows;
  // Takes only rows that end in a newline; text after the last one would be left out.
  for (std::size_t at = 0, nl; (nl = qr.find('\n', at)) != std::string::npos; at = nl + 1)
    rows.push_back(qr.substr(at, nl - at));
  // Each character is one module wide; every half block is three bytes of UTF-8.
  const auto width = [](const std::string& row) {
    std::size_t n = 0;
    // Counts the bytes that do not continue a UTF-8 character: of the three bytes of a half block
    // (E2 96 88 for the full one) only the first is counted.
    for (const char c : row) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  const std::size_t modules = width(rows.front());
  // The 8 are four light modules on either side. For a code of 33 modules the width is 41, and 41
  // - 8 - 21 = 12 divides by 4.
  EXPECT_EQ((modules - 8 - 21) % 4, 0u);  // a QR code is 21 + 4k modules, plus the zone
  // A line of text holds two rows of modules, rounded up because the count is odd: 41 modules take
  // 21 lines.
  EXPECT_EQ(rows.size(), (modules + 1) / 2);
  for (const std::string& row : rows) EXPECT_EQ(width(row), modules);
  // The quiet zone: the first two lines and the first two columns are light.
  const std::string full = "\u2588";
  // The first line alone covers the top two rows of modules, checked over the full width in steps
  // of three bytes.
  for (std::size_t i = 0; i < modules; ++i) EXPECT_EQ(rows[0].substr(i * 3, 3), full);
  // Twelve bytes are four blocks, the whole left side of the quiet zone.
  for (const std::string& row : rows) EXPECT_EQ(row.substr(0, 12), full + full + full + full);
}

TEST(PageChart, TheToolsChartWithoutItsLookAndWithNamesOnItsDots) {
  chart::ChartSky sky;
  sky.heading = "tonight";
  sky.min_altitude = 15;
  // The names are chosen for their trouble: one has quotes, which must be escaped inside an
  // attribute, and one has a space.
  const struct {
    const char* name;
    double altitude, azimuth;
    chart::Symbol symbol;
  } objects[] = {{"Vega", 80, 300, chart::Symbol::Star},
                 {"Deneb \"x\"", 45, 45, chart::Symbol::Star},
                 {"M42 Orione", 20, 180, chart::Symbol::Nebula}};
  long record = 0;
  for (const auto& o : objects)
    sky.objects.push_back({++record, o.name, o.altitude, o.azimuth, 1.0, o.symbol, false});
  const std::string printed = chart::chart_svg(sky);
  const std::string page = link::page_chart(printed);
  EXPECT_TRUE(page.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"sky\"")) << page;
  EXPECT_EQ(page.find("<style"), std::string::npos);
  EXPECT_EQ(page.find("#fff"), std::string::npos);
  // An XML declaration has no place inside an HTML document, so it must go when the drawing is put
  // into the page.
  EXPECT_EQ(page.find("<?xml"), std::string::npos);
  for (const auto& o : objects) {
    SCOPED_TRACE(o.name);
    std::string attribute = o.name;
    // Turns Deneb "x" into Deneb &quot;x&quot;. It ends because the replacement holds no quote
    // itself.
    for (std::size_t at; (at = attribute.find('"')) != std::string::npos;)
      attribute.replace(at, 1, "&quot;");
    const std::size_t dot = page.find("data-name=\"" + attribute + "\"");
    ASSERT_NE(dot, std::string::npos);
    // The reticle's projection is the chart's: the dot is where chart_point puts it.
    const auto value = [&](const std::string& name) {
      // Searches onwards from this object's data-name, so data-x and data-y must come after it.
      // The value starts past the space, the name and the two characters =", hence size + 3.
      const std::size_t at = page.find(" " + name + "=\"", dot);
      return std::atof(page.c_str() + at + name.size() + 3);
    };
    const link::ChartPoint p = link::chart_point(o.altitude, o.azimuth);
    // 0.05 is the most that rounding to one decimal can move a coordinate.
    EXPECT_NEAR(value("data-x"), p.x, 0.05);
    EXPECT_NEAR(value("data-y"), p.y, 0.05);
  }
  // Nothing else of the drawing is lost.
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(count(page, "<circle"), count(printed, "<circle"));
  EXPECT_EQ(count(page, "<text"), count(printed, "<text"));
}

// ---------------------------------------------------------------------------------------
// The link as a user runs it.

struct PageRun {
  // Declared first so that the link is running before the constructor's body reads its output.
  // Port 0 has the system choose the ports.
  LinkRun run{{"--lx200=0", "--stellarium=off", "--http=0"}};
  int port = 0;
  std::string key;
  PageRun() {
    // Reads the output without waiting, so it relies on the first line being there once run has
    // been constructed.
    const std::string first = run.err().substr(0, run.err().find('\n'));
    const std::size_t at = first.find("page on http://127.0.0.1:");
    EXPECT_NE(at, std::string::npos) << first;
    // The text searched for is 25 characters long, and atoi stops at the slash after the port.
    port = std::atoi(first.c_str() + at + 25);
    // Takes the rest of the line, so the key must be the last thing on it.
    key = first.substr(first.find("?key=") + 5);
  }
  std::string cookie() const { return "Cookie: puntamov_key_" + std::to_string(port) + "=" + key; }
  // Reads the token from the page's state, as the page's own script could. The 9 skips "token":"
  // and the token is 32 characters; without one the result is empty, which the caller checks by
  // its length.
  std::string token() {
    const Answer a = ask(port, {"GET", "/api/state", "", {cookie()}, ""});
    const std::size_t at = a.body.find("\"token\":\"");
    return at == std::string::npos ? "" : a.body.substr(at + 9, 32);
  }
  // True only if the stored position is still 5h30m, so kPosition must have been written first. It
  // shows both that planetariums are answered and that nothing moved.
  bool lx200_answers() {
    Client c(run.lx200_port());
    c.send(":GR#");
    return c.read_answer() == "05:30:00#";
  }
};

TEST(HttpRun, TheFirstLineNamesThePageEvenWhenQuiet) {
  {
    PageRun p;
    EXPECT_GT(p.port, 0);
    EXPECT_EQ(p.key.size(), 32u);
    EXPECT_EQ(p.run.stop(), 0);
  }
  LinkRun quiet({"-q", "--lx200=0", "--stellarium=off", "--http=0"});
  EXPECT_TRUE(quiet.err().starts_with("puntamov-link: page on http://127.0.0.1:")) << quiet.err();
  EXPECT_EQ(quiet.stop(), 0);
}

TEST(HttpRun, BeyondLoopbackEachAddressALineAndTheFirstAsAQrCode) {
  LinkRun run({"--bind=0.0.0.0", "--lx200=off", "--stellarium=off", "--http=0"});
  const std::string full = "\u2588\u2588\u2588\u2588";  // the quiet zone's light modules
  // A row of the code ends in light modules and the address lines hold none, so once this is seen
  // the addresses are complete.
  ASSERT_TRUE(run.wait_err(full + "\n")) << run.err();
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = run.err().find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(run.err().substr(at, nl - at));
  ASSERT_GE(lines.size(), 3u);
  // Keeps "?key=" in front, so the comparison below covers the end of the address as well as the
  // key.
  const std::string key = lines[0].substr(lines[0].find("?key="));
  EXPECT_TRUE(lines[0].starts_with("puntamov-link: page on http://127.0.0.1:")) << lines[0];
  std::vector<std::string> addresses;
  std::size_t i = 1;
  for (; i < lines.size() && lines[i].starts_with("puntamov-link: page on http://"); ++i) {
    EXPECT_TRUE(lines[i].ends_with(key)) << lines[i];
    addresses.push_back(lines[i]);
  }
  ASSERT_FALSE(addresses.empty());
  EXPECT_NE(addresses.back().find("http://127.0.0.1:"), std::string::npos);  // loopback last
  // Then the code: rows of half blocks, all of one width.
  ASSERT_LT(i, lines.size());
  EXPECT_TRUE(lines[i].starts_with(full)) << lines[i];
  EXPECT_EQ(run.stop(), 0);
}

TEST(HttpRun, OnLoopbackNoAddressesAndNoCode) {
  PageRun p;
  EXPECT_EQ(p.run.stop(), 0);
  // The first newline is also the last character, so nothing follows the line with the page's
  // address.
  EXPECT_EQ(p.run.err().find("\n"), p.run.err().size() - 1) << p.run.err();  // one line
}

TEST(HttpRun, RefusedPointsLeaveThePositionAndTheOtherClientsAlone) {
  PageRun p;
  write_file(p.run.drive_c() / "celest/UltPos", kPosition);
  const std::string token = p.token();
  ASSERT_EQ(token.size(), 32u);
  const std::string place = "ra=10.5&dec=20.25";
  const std::string form = "Content-Type: application/x-www-form-urlencoded";
  const std::string own = "Origin: http://127.0.0.1:" + std::to_string(p.port);
  struct Case {
    const char* what;
    std::vector<std::string> headers;
    std::string body;
    std::string host;
  };
  // Each row leaves out or spoils one thing and is otherwise in order, so the refusal can be put
  // down to that thing. The padding must keep the body above kMaxBody.
  const Case refused[] = {
      {"no key", {form, own, "X-Puntamov-Token: " + token}, place, ""},
      {"no token", {form, own, p.cookie()}, place, ""},
      {"another origin",
       {form, "Origin: http://evil.example", p.cookie(), "X-Puntamov-Token: " + token},
       place,
       ""},
      {"another host", {form, p.cookie(), "X-Puntamov-Token: " + token}, place, "evil.example"},
      {"a body too large",
       {form, own, p.cookie(), "X-Puntamov-Token: " + token},
       place + "&pad=" + std::string(5000, 'x'),
       ""},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const Answer a = ask(p.port, {"POST", "/api/point", c.host, c.headers, c.body});
    // An exchange without an answer has status 0 and fails here: the link has to refuse, not just
    // hang up.
    EXPECT_GE(a.status, 400);
    EXPECT_EQ(p.run.file("celest/UltPos"), kPosition);
    EXPECT_TRUE(p.lx200_answers());
  }
  // No report was printed either, so none of the refused requests got as far as a move.
  EXPECT_EQ(p.run.out(), "");
  // The same Point with everything it needs moves the telescope.
  const Answer a =
      ask(p.port,
          {"POST", "/api/point", "", {form, own, p.cookie(), "X-Puntamov-Token: " + token}, place});
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_NE(a.body.find("\"done\":true"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("Passi in DEC"), std::string::npos) << a.body;
  ASSERT_TRUE(p.run.wait_out(" Passi in DEC\n"));
  // 10.5 hours are stored as 10 30 0 and 20.25 degrees as 20 15 0.
  EXPECT_EQ(p.run.file("celest/UltPos"),
            " 10            30            0             20            15            0 \r\n");
  EXPECT_EQ(p.run.stop(), 0);
}

TEST(HttpRun, ThePagesClientsAreNotCountedAmongThePlanetariums) {
  PageRun p;
  write_file(p.run.drive_c() / "celest/UltPos", kPosition);
  std::vector<std::unique_ptr<Client>> planetariums;
  // The clients are kept in the vector so that their connections stay open. Waiting for each
  // answer proves that the link has taken the client in, not merely that the system queued its
  // connection.
  for (std::size_t i = 0; i < link::kMaxClients; ++i) {
    planetariums.push_back(std::make_unique<Client>(p.run.lx200_port()));
    ASSERT_TRUE(planetariums.back()->send(":GR#"));
    EXPECT_EQ(planetariums.back()->read_answer(), "05:30:00#");
  }
  // Every planetarium's place is taken; the page is served all the same.
  EXPECT_EQ(ask(p.port, {"GET", "/api/state", "", {p.cookie()}, ""}).status, 200);
  EXPECT_EQ(ask(p.port, {"GET", "/", "", {p.cookie()}, ""}).status, 200);
  EXPECT_EQ(p.run.stop(), 0);
}

TEST(HttpRun, ASlowClientIsClosedAndNobodyWaitsForIt) {
  PageRun p;
  write_file(p.run.drive_c() / "celest/UltPos", kPosition);
  Client slow(p.port);
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nHo"));  // and nothing more
  // Asked while the request above is still unfinished: a link that waited for its end would not
  // answer here.
  EXPECT_TRUE(p.lx200_answers());
  EXPECT_EQ(ask(p.port, {"GET", "/api/state", "", {p.cookie()}, ""}).status, 200);
  // Idle past the daemon's time-out, it is closed.
  EXPECT_TRUE(slow.closed_by_link(Millis{(link::kHttpIdleSeconds + 20) * 1000}));
  EXPECT_EQ(p.run.stop(), 0);
}

TEST(HttpRun, ManyConnectionsAreCutAtTheLimitAndTheOthersServed) {
  PageRun p;
  write_file(p.run.drive_c() / "celest/UltPos", kPosition);
  std::vector<std::unique_ptr<Client>> crowd;
  for (unsigned i = 0; i < link::kHttpConnections + 8; ++i)
    crowd.push_back(std::make_unique<Client>(p.port));
  // Those past the limit for one address are closed; the others wait for their turn.
  const std::size_t over = crowd.size() - link::kHttpConnectionsPerIp;
  std::vector<bool> closed(crowd.size(), false);
  std::size_t n_closed = 0;
  const auto end = Clock::now() + scaled(kLimit);
  while (n_closed < over && Clock::now() < end) {
    std::vector<pollfd> fds;
    for (auto& c : crowd) fds.push_back({c->fd(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // A closed connection stays in the poll set and keeps reporting itself, so closed[i] stops
      // it from being counted twice.
      if (closed[i] || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char b[256];
      // 0 is an orderly end and a negative result a reset; both count as closed. Bytes received do
      // not.
      if (::recv(fds[i].fd, b, sizeof b, MSG_DONTWAIT) <= 0) closed[i] = true, ++n_closed;
    }
  }
  EXPECT_EQ(n_closed, over);
  EXPECT_TRUE(p.lx200_answers());
  // Destroying the clients frees their places. The link may take a moment to notice, which is why
  // the request below is tried up to 50 times.
  crowd.clear();
  // Once they have gone, the page is served again.
  bool served = false;
  for (int i = 0; i < 50 && !served; ++i)
    served = ask(p.port, {"GET", "/api/state", "", {p.cookie()}, ""}).status == 200;
  EXPECT_TRUE(served);
  EXPECT_EQ(p.run.stop(), 0);
}

}  // namespace
}  // namespace puntamov::link_test
