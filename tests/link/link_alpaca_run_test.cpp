// The link run as an Alpaca client finds and drives it: discovery on UDP, the
// management API and the telescope on the page's HTTP listener, a GoTo and a sync
// against the same GoTo and sync made over LX200, the refusals, and the requests a web
// page or a broken client may send. The client is the test's own, written from the
// public Alpaca API reference (no Alpaca client is packaged in Debian).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/link/link_harness.h"

namespace puntamov::link_test {
namespace {

using Json = nlohmann::json;

// The run tells its ports on the first line of its error output. With no newline there yet, find
// gives npos and the whole text comes back.
std::string first_line(const LinkRun& run) { return run.err().substr(0, run.err().find('\n')); }

// ---------------------------------------------------------------------------------------
// HTTP/1.1 as a client speaks it, one request a connection.

struct HttpReply {
  // Stays 0 when no complete head arrived, a status no HTTP reply has, so a comparison with 200 or
  // a 4xx then fails.
  int status = 0;
  std::string head;  // status line and headers, names and values in lower case
  std::string body;
};

// Reads until a read comes back empty and interprets no Content-Length. That is why the callers
// send "Connection: close": the end of the connection marks the end of the body.
HttpReply http_exchange(int port, const std::string& request) {
  Client c(port);
  EXPECT_TRUE(c.send(request));
  std::string raw;
  for (std::string part; !(part = c.read(65536)).empty();) raw += part;
  HttpReply r;
  const std::size_t end = raw.find("\r\n\r\n");
  // "HTTP/1.1 200" has 12 characters, with the status at offset 9, so a shorter reply holds no
  // full status to convert.
  if (raw.size() < 12 || end == std::string::npos) return r;
  r.status = std::atoi(raw.c_str() + 9);
  r.head = raw.substr(0, end);
  // Header names may come in any case. The searches in the tests, such as "content-type:
  // text/plain", rely on this lowering; the body keeps its case.
  for (char& ch : r.head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  r.body = raw.substr(end + 4);
  return r;
}

// Percent-encodes all but letters, digits and "-._~", so "a b+c" becomes "a%20b%2Bc". A "+" left
// as it is would be read as a blank in a form.
std::string encoded(const std::string& s) {
  std::string out;
  // The bytes are taken unsigned because isalnum is undefined for negative values, and a
  // sign-extended byte would print as more than two hexadecimal digits.
  for (const unsigned char ch : s) {
    if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      // Room for "%", two digits and the terminating zero.
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", ch);
      out += b;
    }
  }
  return out;
}

// Joins the pairs in the order given, duplicates included, with "&" before each pair but the
// first: {axis, 0} and {ClientID, 3} give "axis=0&ClientID=3".
std::string form_of(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) out += (out.empty() ? "" : "&") + encoded(k) + "=" + encoded(v);
  return out;
}

// An Alpaca client of telescope 0: its ClientID, a ClientTransactionID rising with
// each call, GET parameters in the query and PUT parameters in a form body.
class AlpacaClient {
 public:
  using Fields = std::vector<std::pair<std::string, std::string>>;
  AlpacaClient(int port, std::uint32_t client_id) : port_(port), id_(client_id) {}

  // Adds the two ids after the caller's fields and sends the request on a new connection. The
  // transaction number rises even when the reply turns out unusable. Extra headers must come
  // without their line end, which is added here.
  HttpReply raw(const std::string& method, const std::string& path, Fields fields,
                const std::vector<std::string>& headers = {}) {
    fields.push_back({"ClientID", std::to_string(id_)});
    fields.push_back({"ClientTransactionID", std::to_string(++transaction_)});
    std::string target = path, body;
    if (method == "PUT")
      body = form_of(fields);
    else
      target += "?" + form_of(fields);
    std::string text = method + " " + target +
                       " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                       "\r\nConnection: close\r\n";
    for (const std::string& h : headers) text += h + "\r\n";
    // The length counts the body after encoding, as it goes over the wire. The empty line that
    // ends the headers is added in the return below.
    if (method == "PUT")
      text += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n";
    return http_exchange(port_, text + "\r\n" + body);
  }
  // The JSON answer of a member, checked as every answer must be.
  Json call(const std::string& method, const std::string& member, Fields fields = {}) {
    // The request must be made before the check, because raw sets the transaction number that
    // checked expects back. Another raw in between would make the check fail.
    const HttpReply r = raw(method, "/api/v1/telescope/0/" + member, std::move(fields));
    return checked(r);
  }
  Json management(const std::string& path) { return checked(raw("GET", path, {})); }
  Json get(const std::string& member, Fields f = {}) { return call("GET", member, std::move(f)); }
  Json put(const std::string& member, Fields f = {}) { return call("PUT", member, std::move(f)); }
  std::uint32_t transaction() const { return transaction_; }

 private:
  // Holds for answers with status 200 only. ErrorNumber is left to the caller, since the refusals
  // of the driver also come with status 200 and a JSON body.
  Json checked(const HttpReply& r) {
    EXPECT_EQ(r.status, 200) << r.head << "\n" << r.body;
    EXPECT_NE(r.head.find("content-type: application/json"), std::string::npos) << r.head;
    // With the last argument false, a text that is not JSON gives a discarded value instead of an
    // exception, so the test can show the body.
    const Json j = Json::parse(r.body, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.body;
    // An empty object lets a caller still ask the returned value for "Value": it gets null and its
    // own comparison fails, where a discarded value would throw.
    if (j.is_discarded()) return Json::object();
    EXPECT_EQ(j["ClientTransactionID"], transaction_);
    const std::uint32_t server = j["ServerTransactionID"];
    // The server's number must rise strictly from one answer to the next seen by this client,
    // starting above 0. Gaps are accepted.
    EXPECT_GT(server, last_server_);
    last_server_ = server;
    return j;
  }

  int port_;
  std::uint32_t id_;
  // Raised before use, so the first request carries 1.
  std::uint32_t transaction_ = 0;
  std::uint32_t last_server_ = 0;
};

// The link with its page's listener, Alpaca on it, and discovery, all on free ports.
struct AlpacaRun {
  // The arguments in more follow the standard ones. Passing drive starts the run on a drive C that
  // an earlier run used, which is how the UniqueID is compared across runs.
  explicit AlpacaRun(std::vector<std::string> more = {}, std::optional<fs::path> drive = {})
      : run(with(std::move(more)), drive) {
    const std::string first = first_line(run);
    http = port_in(first, "page");
    discovery = port_in(first, "Alpaca discovery");
  }
  // Static because it is called while run is still being constructed.
  static std::vector<std::string> with(std::vector<std::string> more) {
    std::vector<std::string> a = {"--lx200=0", "--stellarium=off", "--http=0",
                                  "--alpaca-discovery=0"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  LinkRun run;
  int http = 0, discovery = 0;
};

// The answer to one discovery probe sent to 127.0.0.1, or nothing within the limit.
std::optional<std::string> discover(int port, const std::string& probe = "alpacadiscovery1") {
  // One datagram is sent and never repeated.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // The wait is bounded because silence is a possible outcome. Once poll reports the socket ready,
  // recv has something to return at once.
  pollfd p{fd, POLLIN, 0};
  std::optional<std::string> answer;
  if (::poll(&p, 1, static_cast<int>(scaled(kLimit).count())) > 0) {
    char b[256];
    const ssize_t n = ::recv(fd, b, sizeof b, 0);
    // An empty datagram still counts as an answer, an empty string; only a failed recv leaves the
    // result without a value.
    if (n >= 0) answer = std::string(b, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// ---------------------------------------------------------------------------------------

TEST(AlpacaRun, DiscoveryLeadsToTheManagementApiAndItsTelescope) {
  AlpacaRun a;
  const std::string first = first_line(a.run);
  EXPECT_NE(first.find(", Alpaca discovery on 127.0.0.1:" + std::to_string(a.discovery)),
            std::string::npos)
      << first;
  // Everything below connects to these two ports, so the test ends here if either was not found.
  ASSERT_GT(a.discovery, 0);
  ASSERT_GT(a.http, 0);
  const std::optional<std::string> answer = discover(a.discovery);
  ASSERT_TRUE(answer);
  // Compared as parsed JSON: spacing does not matter, but a further member beside AlpacaPort would
  // fail.
  EXPECT_EQ(Json::parse(*answer), Json({{"AlpacaPort", a.http}}));

  AlpacaClient client(a.http, 7);
  EXPECT_EQ(client.management("/management/apiversions")["Value"], Json::array({1}));
  const Json description = client.management("/management/v1/description")["Value"];
  EXPECT_EQ(description["ServerName"], "puntamov-link");
  EXPECT_EQ(description["ManufacturerVersion"], PUNTAMOV_VERSION);
  const Json devices = client.management("/management/v1/configureddevices")["Value"];
  // Must hold before devices[0] is read, since indexing a constant array past its end is
  // undefined.
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]["DeviceType"], "Telescope");
  EXPECT_EQ(devices[0]["DeviceNumber"], 0);
  const std::string id = devices[0]["UniqueID"];
  EXPECT_EQ(client.get("name")["Value"], "puntamov-link");
  EXPECT_EQ(client.get("interfaceversion")["Value"], 4);
  EXPECT_EQ(a.run.stop(), 0);

  // The same drive C again: the same UniqueID, and nothing written there for it.
  AlpacaRun again({}, a.run.drive_c());
  AlpacaClient client2(again.http, 7);
  EXPECT_EQ(client2.management("/management/v1/configureddevices")["Value"][0]["UniqueID"], id);
  // The count takes in every depth, so a file inside celest/ would make it 2.
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(again.run.drive_c()),
                          fs::recursive_directory_iterator()),
            1);  // celest/ and nothing in it
  EXPECT_EQ(again.run.stop(), 0);
  // A run on a drive of its own must differ, which shows that the UniqueID is no constant built
  // into the program.
  AlpacaRun other;
  AlpacaClient client3(other.http, 7);
  EXPECT_NE(client3.management("/management/v1/configureddevices")["Value"][0]["UniqueID"], id);
  EXPECT_EQ(other.run.stop(), 0);
}

// The third case asks for discovery but has no HTTP listener, so there is no Alpaca port to
// announce and discovery must stay off.
TEST(AlpacaRun, DiscoveryIsOffWhenAskedAndWithoutThePagesListener) {
  const struct {
    std::vector<std::string> args;
    bool discovery;
  } cases[] = {
      {{"--lx200=0", "--stellarium=off", "--http=0", "--alpaca-discovery=0"}, true},
      {{"--lx200=0", "--stellarium=off", "--http=0", "--alpaca-discovery=off"}, false},
      {{"--lx200=0", "--stellarium=off", "--http=off", "--alpaca-discovery=0"}, false},
  };
  for (const auto& c : cases) {
    LinkRun run(c.args);
    EXPECT_EQ(first_line(run).find("Alpaca discovery on") != std::string::npos, c.discovery)
        << first_line(run);
    EXPECT_EQ(run.stop(), 0);
  }
  // 99999 lies above 65535, the largest port, so the run must end by itself with status 2 and name
  // the option.
  LinkRun bad({"--alpaca-discovery=99999"}, {}, false);
  EXPECT_EQ(bad.wait_exit(), 2);
  EXPECT_NE(bad.err().find("option '--alpaca-discovery' takes a port"), std::string::npos);
}

TEST(AlpacaRun, ParameterNamesInAnyCaseAndTransactionIdsAcrossConnections) {
  AlpacaRun a;
  // A client of its own: ids written in other cases, in a query.
  for (const char* names :
       {"ClientID=3&ClientTransactionID=41", "clientid=3&clienttransactionid=41",
        "CLIENTID=3&CLIENTTRANSACTIONID=41"}) {
    // Written by hand because AlpacaClient spells the names in one case only.
    const HttpReply r =
        http_exchange(a.http, std::string("GET /api/v1/telescope/0/connected?") + names +
                                  " HTTP/1.1\r\nHost: localhost:" + std::to_string(a.http) +
                                  "\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Json::parse(r.body)["ClientTransactionID"], 41) << names;
  }
  AlpacaClient client(a.http, 3);
  EXPECT_EQ(client.get("connected")["Value"], false);
  // The same member is asked before and after the connect: first it gives an error number, then
  // its value.
  EXPECT_EQ(client.get("canslew")["ErrorNumber"], 0x407);
  EXPECT_EQ(client.put("connected", {{"Connected", "True"}})["ErrorNumber"], 0);
  EXPECT_EQ(client.get("connected")["Value"], true);
  EXPECT_EQ(client.get("canslew")["Value"], true);
  EXPECT_EQ(client.get("canmoveaxis", {{"axis", "0"}})["Value"], false);
  EXPECT_EQ(client.get("equatorialsystem")["Value"], 1);
  EXPECT_EQ(client.get("atpark")["Value"], false);
  EXPECT_EQ(client.put("park")["ErrorNumber"], 0x400);
  EXPECT_EQ(client.get("aperturediameter")["ErrorNumber"], 0x400);
  // Another client is not connected by this one.
  AlpacaClient other(a.http, 4);
  // Both clients come from the same address and differ only in ClientID, so the connected state
  // must be kept by that id.
  EXPECT_EQ(other.get("connected")["Value"], false);
  EXPECT_EQ(a.run.stop(), 0);
}

// One place in both notations, which must agree to the second or the two runs would print
// different reports: -52.69555... degrees is -(52 + 41/60 + 44/3600), written "-52*41:44".
struct Place {
  const char* what;
  const char* ra_hours;
  const char* dec_degrees;
  const char* lx200_ra;
  const char* lx200_dec;
};

TEST(AlpacaRun, AGoToIsTheLx200GoToToTheSamePlace) {
  const Place places[] = {
      {"north", "10.5", "20.25", "10:30:00", "+20*15:00"},
      {"south", "6.399166666666667", "-52.69555555555556", "06:23:57", "-52*41:44"},
      {"near 24 h", "23.99972222222222", "-89.99972222222222", "23:59:59", "-89*59:59"},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.what);
    // Over LX200.
    LinkRun lx200({"--lx200=0", "--stellarium=off"});
    // The position must be stored before the GoTo, which is refused without it, as the refusals
    // test shows.
    write_file(lx200.drive_c() / "celest/UltPos", kPosition);
    Client c(lx200.lx200_port());
    ASSERT_TRUE(c.send(std::string(":Sr") + p.lx200_ra + "#:Sd" + p.lx200_dec + "#:MS#"));
    // One character for each command: "1" for each of the two coordinates accepted, "0" for a slew
    // that can be made.
    EXPECT_EQ(c.read(3), "110");
    ASSERT_TRUE(lx200.wait_out(" Passi in DEC\n"));
    EXPECT_EQ(lx200.stop(), 0);
    const std::vector<std::string> lx200_out = lines_of(lx200.out());

    // Over Alpaca, with the page open on its event stream.
    AlpacaRun a;
    write_file(a.run.drive_c() / "celest/UltPos", kPosition);
    const std::string first = first_line(a.run);
    // "?key=" is 5 characters long and the key is the 32 that follow.
    const std::string key = first.substr(first.find("?key=") + 5, 32);
    Client events(a.http);
    ASSERT_TRUE(events.send("GET /api/events?key=" + key +
                            " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(a.http) + "\r\n\r\n"));
    // Waiting for the first byte before the slew makes sure the page is listening when the
    // position changes; otherwise the event could pass unseen.
    std::string stream = events.read(1);  // the stream has begun
    AlpacaClient client(a.http, 1);
    client.put("connect");
    const Json done = client.put("slewtocoordinates",
                                 {{"RightAscension", p.ra_hours}, {"Declination", p.dec_degrees}});
    EXPECT_EQ(done["ErrorNumber"], 0) << done;
    // Synchronous: the report is out and the position stored when the answer comes.
    EXPECT_EQ(client.get("slewing")["Value"], false);
    ASSERT_TRUE(a.run.wait_out(" Passi in DEC\n"));
    const std::vector<std::string> alpaca_out = lines_of(a.run.out());
    ASSERT_GE(alpaca_out.size(), 2u);
    EXPECT_TRUE(alpaca_out[0].starts_with("Alpaca 127.0.0.1:")) << alpaca_out[0];
    // What stands before ": GoTo " names the protocol and the client's address and differs between
    // the runs. From there on the lines must be equal.
    EXPECT_EQ(alpaca_out[0].substr(alpaca_out[0].find(": GoTo ")),
              lx200_out[0].substr(lx200_out[0].find(": GoTo ")));
    EXPECT_EQ(std::vector<std::string>(alpaca_out.begin() + 1, alpaca_out.end()),
              std::vector<std::string>(lx200_out.begin() + 1, lx200_out.end()));
    EXPECT_EQ(a.run.file("celest/UltPos"), lx200.file("celest/UltPos"));
    // The position the clients are given is the one stored.
    const double ra = client.get("rightascension")["Value"];
    const double dec = client.get("declination")["Value"];
    // Half a second of time here and half a second of arc below, since the stored position is in
    // hours or degrees, minutes and seconds.
    EXPECT_NEAR(ra, std::stod(p.ra_hours), 0.5 / 3600);
    EXPECT_NEAR(dec, std::stod(p.dec_degrees), 0.5 / 3600);
    // The page's reticle moves there.
    const auto end = Clock::now() + scaled(kLimit);
    // The event must carry the very number the client was given, written as the JSON library
    // writes it. At the deadline the loop just ends, and the check after it fails with the stream
    // shown.
    while (stream.find("event: position") == std::string::npos ||
           stream.find("\"ra\":" + Json(ra).dump()) == std::string::npos) {
      if (Clock::now() > end) break;
      const std::string more = events.read(1, Millis{200});
      stream += more;
    }
    EXPECT_NE(stream.find("\"ra\":" + Json(ra).dump()), std::string::npos) << stream;
    EXPECT_EQ(a.run.stop(), 0);
  }
}

// A sync takes its place from the two targets set before it. It must store the position and log
// it, yet print none of a GoTo's report.
TEST(AlpacaRun, ASyncStoresWithoutAReport) {
  AlpacaRun a;
  AlpacaClient client(a.http, 1);
  client.put("connect");
  EXPECT_EQ(client.put("targetrightascension", {{"TargetRightAscension", "10.5"}})["ErrorNumber"],
            0);
  EXPECT_EQ(client.put("targetdeclination", {{"TargetDeclination", "20.25"}})["ErrorNumber"], 0);
  EXPECT_EQ(client.put("synctotarget")["ErrorNumber"], 0);
  // 10.5 hours are stored as 10, 30, 0 and 20.25 degrees as 20, 15, 0, on one line.
  EXPECT_EQ(a.run.file("celest/UltPos"),
            " 10            30            0             20            15            0 \r\n");
  // The bytes C2 B0 are the degree sign in UTF-8. The literal is split after them because the
  // digits of 15 would otherwise be taken into the hexadecimal escape.
  EXPECT_TRUE(
      a.run.wait_err("sync AR 10h30m00.0s DEC +20\xC2\xB0"
                     "15'00\" stored as the position"));
  // Exact equality is fair here: 10.5 and 20.25 have exact binary forms.
  EXPECT_EQ(client.get("rightascension")["Value"], 10.5);
  EXPECT_EQ(client.get("declination")["Value"], 20.25);
  EXPECT_EQ(a.run.stop(), 0);
  // Read after the stop, so a report printed late would still be seen.
  EXPECT_EQ(a.run.out(), "");
}

TEST(AlpacaRun, RefusalsAreDriverErrorsAndNothingIsStored) {
  AlpacaRun a;
  AlpacaClient client(a.http, 1);
  client.put("connect");
  // No position yet: the program would not start.
  Json v = client.put("slewtocoordinates", {{"RightAscension", "10.5"}, {"Declination", "20"}});
  EXPECT_EQ(v["ErrorNumber"], 0x501);
  EXPECT_TRUE(v["ErrorMessage"].get<std::string>().starts_with("File not found in module PUNTAMOV"))
      << v;
  // The refused slew must not have created the file either.
  EXPECT_FALSE(a.run.file("celest/UltPos"));
  // Below the horizon of the kept site.
  write_file(a.run.drive_c() / "celest/UltPos", kPosition);
  // At latitude 89.9 a declination of -30 never climbs above 90 - 119.9 = -29.9 degrees, so the
  // refusal below does not depend on the time the test runs.
  write_file(a.run.drive_c() / "celest/Sito.txt", "89.9000,0.0000,0\n");
  v = client.put("slewtocoordinatesasync", {{"RightAscension", "10.5"}, {"Declination", "-30"}});
  EXPECT_EQ(v["ErrorNumber"], 0x500);
  EXPECT_TRUE(v["ErrorMessage"].get<std::string>().starts_with("below the horizon")) << v;
  EXPECT_TRUE(a.run.wait_err("refused: below the horizon"));
  // Out of range: the client's mistake, told as Alpaca's invalid value.
  v = client.put("slewtocoordinates", {{"RightAscension", "24"}, {"Declination", "10"}});
  // 24 hours is the first value out of range; the GoTo test has 23.9997 accepted.
  EXPECT_EQ(v["ErrorNumber"], 0x401);
  EXPECT_EQ(a.run.file("celest/UltPos"), kPosition);
  EXPECT_EQ(a.run.out(), "");
  // The site is the kept one.
  EXPECT_EQ(client.get("sitelatitude")["Value"], 89.9);
  EXPECT_EQ(client.get("siteelevation")["Value"], 0.0);
  EXPECT_EQ(a.run.stop(), 0);
}

TEST(AlpacaRun, RequestsThatMustMoveNothing) {
  AlpacaRun a;
  write_file(a.run.drive_c() / "celest/UltPos", kPosition);
  AlpacaClient client(a.http, 1);
  client.put("connect");
  AlpacaClient(a.http, 0).put("connect");  // the client of a body without a ClientID
  const std::string slew = "/api/v1/telescope/0/slewtocoordinates";
  // The cases below each depart from this form, or from the headers sent with it, in one respect,
  // so the status can be put down to that.
  const std::string form = "RightAscension=10.5&Declination=20&ClientID=1";
  const std::string port = std::to_string(a.http);
  // Bypasses AlpacaClient, which would add its own ids and its own Host and Content-Type lines.
  const auto put_with = [&](const std::string& headers, const std::string& body) {
    return http_exchange(a.http, "PUT " + slew + " HTTP/1.1\r\n" + headers +
                                     "Content-Length: " + std::to_string(body.size()) +
                                     "\r\nConnection: close\r\n\r\n" + body);
  };
  const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
  const std::string as_form = "Content-Type: application/x-www-form-urlencoded\r\n";
  // The requests are sent in order while this table is being filled; the loop afterwards only
  // looks at the replies.
  const struct {
    const char* what;
    HttpReply reply;
    int status;
  } cases[] = {
      {"a malformed parameter",
       put_with(host + as_form, "RightAscension=10h30m&Declination=20&ClientID=1"), 400},
      {"a missing parameter", put_with(host + as_form, "RightAscension=10.5&ClientID=1"), 400},
      {"JSON instead of a form",
       put_with(host + "Content-Type: application/json\r\n",
                "{\"RightAscension\":10.5,\"Declination\":20}"),
       400},
      {"a body beyond the limit", put_with(host + as_form, form + "&x=" + std::string(8000, 'a')),
       413},
      {"a name the link is not",
       put_with("Host: attacker.example:" + port + "\r\n" + as_form, form), 421},
      {"another site's page",
       put_with(host + as_form + "Origin: http://attacker.example\r\n", form), 403},
      {"a GET of a slew",
       http_exchange(a.http, "GET " + slew + "?" + form + " HTTP/1.1\r\n" + host +
                                 "Connection: close\r\n\r\n"),
       400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.reply.status, c.status) << c.reply.head << "\n" << c.reply.body;
    EXPECT_NE(c.reply.head.find("content-type: text/plain"), std::string::npos) << c.reply.head;
    // Without these headers a browser keeps the reply from a page of another origin.
    EXPECT_EQ(c.reply.head.find("access-control-"), std::string::npos) << c.reply.head;
  }
  // A browser's pre-flight before a cross-origin PUT gets no permission.
  const HttpReply preflight = http_exchange(
      a.http, "OPTIONS " + slew + " HTTP/1.1\r\n" + host +
                  "Origin: http://attacker.example\r\nAccess-Control-Request-Method: PUT\r\n"
                  "Access-Control-Request-Headers: content-type\r\nConnection: close\r\n\r\n");
  // A browser sends the PUT itself only after a pre-flight that grants it, so an error status
  // without access-control headers stops it there.
  EXPECT_GE(preflight.status, 400) << preflight.head;
  EXPECT_EQ(preflight.head.find("access-control-"), std::string::npos) << preflight.head;
  // Nothing moved, and the link serves on.
  EXPECT_EQ(a.run.file("celest/UltPos"), kPosition);
  EXPECT_EQ(a.run.out(), "");
  // Still the hour of the position written at the start, not the 10.5 that the requests asked for.
  EXPECT_EQ(client.get("rightascension")["Value"], 5.5);
  // The page itself still wants its key: only Alpaca's paths go without.
  EXPECT_EQ(
      http_exchange(a.http, "GET /api/state HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n")
          .status,
      403);
  EXPECT_EQ(a.run.stop(), 0);
}

}  // namespace
}  // namespace puntamov::link_test
