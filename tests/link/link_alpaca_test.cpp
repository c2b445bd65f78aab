// The Alpaca telescope as HTTP requests and answers, without a socket: the management
// API, every member of the interface and its errors, the protocol's rules (transaction
// ids, parameter names, bad requests), the GoTo and the sync through the Mount, and the
// discovery option.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "link/alpaca.h"
#include "link/lx200.h"
#include "link/options.h"
#include "tests/link/recording_mount.h"

namespace puntamov::link {
namespace {

using Json = nlohmann::json;
using star_record::DecParts;
using star_record::RaParts;
namespace err = alpaca_error;

// 2009-02-13 23:31:30.25 UTC.
constexpr double kNow = 1234567890.25;

// Each test gets a new mount, clock and device, so connections, targets and recorded calls never
// pass from one test to the next. The helpers build a request as a plain value and hand it
// straight to the device; within a test, the device remembers its clients and their targets
// between calls, so the order of the requests matters. What the telescope was really asked to do
// is read back from the mount's recorded calls.
class Alpaca : public ::testing::Test {
 protected:
  RecordingMount mount;
  // The device's clock reads this member at the time of each request, so a test that assigns it
  // moves the time of the answers that follow.
  double now = kNow;
  // Declared after the mount because members are initialised in the order of their declaration,
  // and the device is built on the mount.
  AlpacaDevice device{
      mount, {"0badc0de-0000-8000-8000-000000000000", "1.2.3", "scope-pc"}, [this] { return now; }};

  HttpAnswer call(const std::string& method, const std::string& path, HttpFields fields = {}) {
    HttpRequest r;
    r.method = method;
    r.path = path;
    (method == "PUT" ? r.form : r.query) = std::move(fields);
    r.peer = "127.0.0.1:5000";
    return device.answer(r);
  }
  HttpAnswer get(const std::string& member, HttpFields query = {}) {
    return call("GET", "/api/v1/telescope/0/" + member, std::move(query));
  }
  HttpAnswer put(const std::string& member, HttpFields form = {}) {
    return call("PUT", "/api/v1/telescope/0/" + member, std::move(form));
  }
  // The JSON of an answer that must be one (HTTP 200, application/json).
  static Json json(const HttpAnswer& a) {
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value. A plain text body therefore goes on to the parser, which throws, and the test fails
    // there too.
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.content_type, "application/json");
    return Json::parse(a.body);
  }
  // The default "0" is also the client that a request without a ClientID counts as, so after a
  // bare connect() the requests that name no client are connected. The ASSERT ends only this
  // helper; the calling test runs on after a failure.
  void connect(const std::string& client = "0") {
    ASSERT_EQ(json(put("connected", {{"Connected", "True"}, {"ClientID", client}}))["ErrorNumber"],
              0);
  }
};

// ---------------------------------------------------------------------------------------

TEST_F(Alpaca, ManagementSaysWhoTheLinkIs) {
  // Nothing here connects first: the management API answers without a connection.
  Json v = json(call("GET", "/management/apiversions"));
  EXPECT_EQ(v["Value"], Json::array({1}));
  v = json(call("GET", "/management/v1/description", {{"ClientTransactionID", "5"}}));
  EXPECT_EQ(v["Value"]["ServerName"], "puntamov-link");
  EXPECT_EQ(v["Value"]["Manufacturer"], "puntamov");
  EXPECT_EQ(v["Value"]["ManufacturerVersion"], "1.2.3");
  EXPECT_EQ(v["Value"]["Location"], "scope-pc");
  EXPECT_EQ(v["ClientTransactionID"], 5);
  v = json(call("GET", "/management/v1/configureddevices"));
  ASSERT_EQ(v["Value"].size(), 1u);
  EXPECT_EQ(v["Value"][0]["DeviceType"], "Telescope");
  EXPECT_EQ(v["Value"][0]["DeviceNumber"], 0);
  EXPECT_EQ(v["Value"][0]["DeviceName"], "puntamov-link");
  EXPECT_EQ(v["Value"][0]["UniqueID"], "0badc0de-0000-8000-8000-000000000000");

  // A known path asked with the wrong method is a 400, while a path that does not exist, an
  // unknown version included, is a 404.
  EXPECT_EQ(call("PUT", "/management/apiversions").status, 400);
  EXPECT_EQ(call("GET", "/management/v2/description").status, 404);
  EXPECT_EQ(call("GET", "/management/v1/setup").status, 404);
}

TEST(AlpacaUniqueId, StableForOneDriveCAndDifferentForAnother) {
  const std::string a = alpaca_unique_id("scope-pc", "/home/ann/telescope");
  EXPECT_EQ(alpaca_unique_id("scope-pc", "/home/ann/telescope"), a);
  // Each differs from the first in one way: a longer path, one changed letter in the path, one in
  // the host. The last moves the border between host and path: both pairs join to
  // "scope-pc/home/ann/telescope", so an id made from the bare concatenation would be the same for
  // the two.
  const std::string others[] = {
      alpaca_unique_id("scope-pc", "/home/ann/telescope2"),
      alpaca_unique_id("scope-pc", "/home/ann/telescopf"),
      alpaca_unique_id("scope-pd", "/home/ann/telescope"),
      alpaca_unique_id("scope-pc/home/ann", "/telescope"),
  };
  std::set<std::string> all{a};
  for (const std::string& o : others) all.insert(o);
  // The first id and the four others; two equal ids would merge in the set and leave fewer than
  // five.
  EXPECT_EQ(all.size(), 5u);
  // The third group must start with 8, the UUID version for custom contents, and the fourth with
  // 8, 9, a or b, the standard variant. Digits are lower case. An id built from a hash must have
  // these bits forced, or it would match only by chance.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const std::string& id : all) EXPECT_TRUE(std::regex_match(id, uuid)) << id;
}

// ---------------------------------------------------------------------------------------
// The protocol's rules.

TEST_F(Alpaca, ClientTransactionIdAsGivenAndServerTransactionIdRising) {
  // 4294967295 is the largest 32-bit value and still comes back. Anything that is not wholly such
  // a number is echoed as 0 and is no error: "-1" does not wrap round to 4294967295, and "12x" is
  // not cut to 12.
  struct Case {
    const char* given;  // nullptr: not sent
    std::uint32_t echoed;
  } cases[] = {
      {"17", 17},        {nullptr, 0}, {"0", 0},   {"4294967295", 4294967295u},
      {"4294967296", 0}, {"-1", 0},    {"abc", 0}, {"", 0},
      {"12x", 0},
  };
  std::uint32_t last = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given ? c.given : "(none)");
    HttpFields q;
    if (c.given) q = {{"ClientTransactionID", c.given}};
    // The id travels in the query for GET and in the form for PUT, so each case is tried both
    // ways. Both members work without a connection, and connecting again is no error.
    for (const bool on_put : {false, true}) {
      const Json v = json(on_put ? put("connect", q) : get("name", q));
      EXPECT_EQ(v["ClientTransactionID"], c.echoed);
      // One counter serves both methods and must rise strictly. As the comparison starts from 0,
      // the first id is at least 1.
      EXPECT_GT(v["ServerTransactionID"].get<std::uint32_t>(), last);
      last = v["ServerTransactionID"];
      EXPECT_EQ(v["ErrorNumber"], 0);
      EXPECT_EQ(v["ErrorMessage"], "");
    }
  }
}

TEST_F(Alpaca, GetParametersInAnyCasePutParametersByTheirNames) {
  for (const char* name : {"ClientTransactionID", "clienttransactionid", "CLIENTTRANSACTIONID"})
    EXPECT_EQ(json(get("name", {{name, "9"}}))["ClientTransactionID"], 9) << name;
  // The axis question is answered only to a connected client; without this the loop below would
  // see an error and no value.
  connect();
  for (const char* name : {"Axis", "axis", "AXIS"})
    EXPECT_EQ(json(get("canmoveaxis", {{name, "1"}}))["Value"], false) << name;
  // In a form body the names are the interface's own.
  EXPECT_EQ(put("targetrightascension", {{"targetrightascension", "5"}}).status, 400);
  EXPECT_EQ(json(put("targetrightascension", {{"TargetRightAscension", "5"}}))["ErrorNumber"], 0);
  // PUT's parameters are the body's, never the query's.
  HttpRequest r;
  // Built by hand because call() would put a PUT's fields into the form. Here the value is valid
  // but sits in the query, so the device must find the parameter missing; reading it would give a
  // 200.
  r.method = "PUT";
  r.path = "/api/v1/telescope/0/targetdeclination";
  r.query = {{"TargetDeclination", "5"}};
  EXPECT_EQ(device.answer(r).status, 400);
}

TEST_F(Alpaca, BadRequestsArePlainTextWith400AndNeverMoveAnything) {
  // Connected first, so that each request is turned down for its own fault and not for want of a
  // connection.
  connect();
  struct Case {
    const char* what;
    std::string method, member;
    HttpFields fields;
    // Only a part of the message is compared, so its wording can change as long as it still names
    // the parameter or the cause.
    const char* reason;  // within the body
  } cases[] = {
      {"no RA", "PUT", "slewtocoordinates", {{"Declination", "20"}}, "RightAscension"},
      {"no DEC", "PUT", "slewtocoordinates", {{"RightAscension", "5"}}, "Declination"},
      {"RA not a number",
       "PUT",
       "slewtocoordinates",
       {{"RightAscension", "ten"}, {"Declination", "20"}},
       "not a number"},
      {"a comma",
       "PUT",
       "synctocoordinates",
       {{"RightAscension", "10,5"}, {"Declination", "20"}},
       "not a number"},
      {"NaN",
       "PUT",
       "slewtocoordinatesasync",
       {{"RightAscension", "nan"}, {"Declination", "20"}},
       "not a number"},
      {"infinity", "PUT", "targetdeclination", {{"TargetDeclination", "inf"}}, "not a number"},
      {"empty", "PUT", "targetrightascension", {{"TargetRightAscension", ""}}, "not a number"},
      {"blank after",
       "PUT",
       "targetrightascension",
       {{"TargetRightAscension", "5 "}},
       "not a number"},
      {"a boolean", "PUT", "connected", {{"Connected", "yes"}}, "True or False"},
      {"no boolean", "PUT", "connected", {}, "Connected"},
      {"no axis", "GET", "axisrates", {}, "Axis"},
      {"GET of a PUT member", "GET", "slewtocoordinates", {}, "takes PUT"},
      {"PUT of a GET member", "PUT", "rightascension", {}, "takes GET"},
      {"DELETE", "DELETE", "connected", {}, "takes"},
      {"no such member", "GET", "frobnicate", {}, "no member"},
      {"members are lower case", "GET", "RightAscension", {}, "no member"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fields are passed as they are, through the same helper that sorts them into form or
    // query by method, so a DELETE case runs the same way as the others.
    const HttpAnswer a = call(c.method, "/api/v1/telescope/0/" + c.member, c.fields);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.content_type, "text/plain; charset=utf-8");
    EXPECT_NE(a.body.find(c.reason), std::string::npos) << a.body;
  }
  // What the client sent is quoted back, never as the bytes it sent.
  for (const std::string& sent : {std::string("\x1b[2J"), std::string("5\r\n\x07")}) {
    // The bytes come back by two routes, both tried here: as a parameter's value and, in the next
    // request, as the member's name in the path. Escape, bell and carriage return must not appear
    // raw in either body, since a terminal or a log would act on them.
    const HttpAnswer a = put("targetrightascension", {{"TargetRightAscension", sent}});
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body.find_first_of("\x1b\x07\r"), std::string::npos) << a.body;
    const HttpAnswer b = call("GET", "/api/v1/telescope/0/" + sent);
    EXPECT_EQ(b.body.find_first_of("\x1b\x07\r"), std::string::npos) << b.body;
  }
  // Checked after all the requests above, so not one of them, the slews with a single bad
  // coordinate included, got as far as a GoTo or a sync.
  EXPECT_TRUE(mount.calls.empty());
  // Other devices are not there at all.
  for (const char* path : {"/api/v1/telescope/1/name", "/api/v1/camera/0/name",
                           "/api/v1/telescope/00/name", "/api/v2/telescope/0/name", "/api/v1/"})
    EXPECT_EQ(call("GET", path).status, 404) << path;
}

// ---------------------------------------------------------------------------------------
// The members.

struct Ask {
  const char* method;
  const char* member;
  // Valid values for the members that need them. Without its Axis, for instance, axisrates answers
  // a connected client with a 400, and json() would then fail on the status instead of showing the
  // error number.
  HttpFields fields;
};

// What the telescope answers only to a connected client.
const Ask kNeedConnection[] = {
    {"GET", "devicestate", {}},
    {"GET", "alignmentmode", {}},
    {"GET", "altitude", {}},
    {"GET", "athome", {}},
    {"GET", "atpark", {}},
    {"GET", "azimuth", {}},
    {"GET", "canfindhome", {}},
    {"GET", "canmoveaxis", {{"Axis", "0"}}},
    {"GET", "canpark", {}},
    {"GET", "canpulseguide", {}},
    {"GET", "cansetdeclinationrate", {}},
    {"GET", "cansetguiderates", {}},
    {"GET", "cansetpark", {}},
    {"GET", "cansetpierside", {}},
    {"GET", "cansetrightascensionrate", {}},
    {"GET", "cansettracking", {}},
    {"GET", "canslew", {}},
    {"GET", "canslewaltaz", {}},
    {"GET", "canslewaltazasync", {}},
    {"GET", "canslewasync", {}},
    {"GET", "cansync", {}},
    {"GET", "cansyncaltaz", {}},
    {"GET", "canunpark", {}},
    {"GET", "declination", {}},
    {"GET", "declinationrate", {}},
    {"GET", "equatorialsystem", {}},
    {"GET", "rightascension", {}},
    {"GET", "rightascensionrate", {}},
    {"GET", "siderealtime", {}},
    {"GET", "siteelevation", {}},
    {"GET", "sitelatitude", {}},
    {"GET", "sitelongitude", {}},
    {"GET", "slewing", {}},
    {"GET", "targetdeclination", {}},
    {"GET", "targetrightascension", {}},
    {"GET", "tracking", {}},
    {"GET", "trackingrate", {}},
    {"GET", "trackingrates", {}},
    {"GET", "utcdate", {}},
    {"GET", "axisrates", {{"Axis", "0"}}},
    {"PUT", "targetdeclination", {{"TargetDeclination", "10"}}},
    {"PUT", "targetrightascension", {{"TargetRightAscension", "10"}}},
    {"PUT", "slewtocoordinates", {{"RightAscension", "10"}, {"Declination", "10"}}},
    {"PUT", "slewtocoordinatesasync", {{"RightAscension", "10"}, {"Declination", "10"}}},
    {"PUT", "slewtotarget", {}},
    {"PUT", "slewtotargetasync", {}},
    {"PUT", "synctocoordinates", {{"RightAscension", "10"}, {"Declination", "10"}}},
    {"PUT", "synctotarget", {}},
    {"PUT", "abortslew", {}},
};

// The table is run twice on one device, first without a connection and then with one, so a member
// that refuses for any other reason shows up in the second pass.
TEST_F(Alpaca, TheTelescopesMembersWaitForTheClientToConnect) {
  for (const Ask& a : kNeedConnection) {
    SCOPED_TRACE(std::string(a.method) + " " + a.member);
    const Json v = json(call(a.method, std::string("/api/v1/telescope/0/") + a.member, a.fields));
    EXPECT_EQ(v["ErrorNumber"], err::kNotConnected);
    // An error leaves the Value key out altogether; it is not sent as null or zero.
    EXPECT_FALSE(v.contains("Value"));
    EXPECT_NE(v["ErrorMessage"].get<std::string>().find("not connected"), std::string::npos);
  }
  EXPECT_TRUE(mount.calls.empty());
  // Once connected, none of them says so.
  connect();
  // The site's members and the sidereal time answer "not set" until the site is known, which would
  // spoil the check for error 0 below.
  mount.clock.known = true;
  // Altitude and azimuth need a position over the horizon as well as a site.
  mount.horizon_now = Horizon{};
  // Both targets are set before the second pass because the table reads them before the rows that
  // set them, and a target that was never set is an error.
  put("targetrightascension", {{"TargetRightAscension", "1"}});
  put("targetdeclination", {{"TargetDeclination", "1"}});
  for (const Ask& a : kNeedConnection) {
    SCOPED_TRACE(std::string(a.method) + " " + a.member);
    const Json v = json(call(a.method, std::string("/api/v1/telescope/0/") + a.member, a.fields));
    EXPECT_EQ(v["ErrorNumber"], 0) << v;
    // A GET that succeeds carries a Value and a PUT that succeeds carries none; the comparison
    // checks both directions at once.
    EXPECT_EQ(v.contains("Value"), std::string(a.method) == "GET") << v;
  }
}

TEST_F(Alpaca, TheCommonMembersAnswerWithoutAConnection) {
  const struct {
    const char* member;
    // Held as JSON so that the type is compared too: false does not equal 0, nor "4" the number 4.
    Json value;
  } cases[] = {
      {"connected", false},
      {"connecting", false},
      {"description",
       "puntamov's stored telescope position: a slew prints the move report and stores the "
       "target"},
      {"driverversion", "1.2.3"},
      {"interfaceversion", 4},
      {"name", "puntamov-link"},
      {"supportedactions", Json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    const Json v = json(get(c.member));
    EXPECT_EQ(v["ErrorNumber"], 0);
    EXPECT_EQ(v["Value"], c.value);
  }
  // Only the beginning is fixed, name and version; the text after it is free to change.
  const std::string info = json(get("driverinfo"))["Value"];
  EXPECT_TRUE(info.starts_with("puntamov-link 1.2.3")) << info;
}

TEST_F(Alpaca, ConnectionIsEachClientsOwn) {
  EXPECT_EQ(json(get("connected", {{"ClientID", "1"}}))["Value"], false);
  connect("1");
  EXPECT_EQ(json(get("connected", {{"ClientID", "1"}}))["Value"], true);
  // The client's id follows the rule for GET parameters, any case, so both spellings must find the
  // same client.
  EXPECT_EQ(json(get("connected", {{"clientid", "1"}}))["Value"], true);
  EXPECT_EQ(json(get("connected", {{"ClientID", "2"}}))["Value"], false);
  EXPECT_EQ(json(get("canslew", {{"ClientID", "2"}}))["ErrorNumber"], err::kNotConnected);
  EXPECT_EQ(json(get("canslew", {{"ClientID", "1"}}))["Value"], true);
  // connect and disconnect, and connected=False, for one client only.
  json(put("connect", {{"ClientID", "2"}}));
  EXPECT_EQ(json(get("connected", {{"ClientID", "2"}}))["Value"], true);
  json(put("disconnect", {{"ClientID", "1"}}));
  EXPECT_EQ(json(get("connected", {{"ClientID", "1"}}))["Value"], false);
  EXPECT_EQ(json(get("connected", {{"ClientID", "2"}}))["Value"], true);
  // Lower case "false" here and "True" in connect(): the value of a boolean is taken in either
  // spelling, although a PUT parameter's name is not.
  json(put("connected", {{"Connected", "false"}, {"ClientID", "2"}}));
  EXPECT_EQ(json(get("connected", {{"ClientID", "2"}}))["Value"], false);
  // The targets too.
  connect("1");
  connect("2");
  // Both clients are connected at this point, so the error client 2 gets is for the target it
  // never set and not for a missing connection.
  json(put("targetrightascension", {{"TargetRightAscension", "3"}, {"ClientID", "1"}}));
  EXPECT_EQ(json(get("targetrightascension", {{"ClientID", "1"}}))["Value"], 3.0);
  EXPECT_EQ(json(get("targetrightascension", {{"ClientID", "2"}}))["ErrorNumber"],
            err::kValueNotSet);
}

TEST_F(Alpaca, TheClientLeastRecentlyHeardFromIsForgottenForANewOne) {
  // Fills the table to its limit, with client 1 the oldest entry and client 2 the next.
  for (std::size_t id = 1; id <= kAlpacaClients; ++id) connect(std::to_string(id));
  // Any request refreshes a client, even for a member that needs no connection.
  json(get("name", {{"ClientID", "1"}}));  // heard from again: client 2 is now the oldest
  // One client too many: the table is full, so the newcomer takes the place of client 2, not of
  // client 1, which connected first.
  connect(std::to_string(kAlpacaClients + 1));
  for (const std::size_t id : {std::size_t{1}, std::size_t{3}, kAlpacaClients + 1})
    EXPECT_EQ(json(get("connected", {{"ClientID", std::to_string(id)}}))["Value"], true) << id;
  // Asked last, because each of these questions is itself a request from that client and could
  // change which one was heard from longest ago.
  EXPECT_EQ(json(get("connected", {{"ClientID", "2"}}))["Value"], false);
}

TEST_F(Alpaca, WhatAMountThatOnlyStoresPositionsAnswers) {
  connect();
  const struct {
    const char* member;
    HttpFields query;
    // JSON compares whole numbers and fractions by value, so 0.0 matches a plain 0, but a boolean
    // matches only a boolean.
    Json value;
  } cases[] = {
      {"rightascension", {}, 10.5},
      {"declination", {}, -20.25},
      {"equatorialsystem", {}, 1},  // topocentric: of date
      {"alignmentmode", {}, 1},     // polar
      {"tracking", {}, true},
      {"trackingrate", {}, 0},  // sidereal
      {"trackingrates", {}, Json::array({0})},
      {"slewing", {}, false},
      {"athome", {}, false},
      {"atpark", {}, false},
      {"declinationrate", {}, 0.0},
      {"rightascensionrate", {}, 0.0},
      {"canslew", {}, true},
      {"canslewasync", {}, true},
      {"cansync", {}, true},
      {"cansettracking", {}, false},
      {"canpark", {}, false},
      {"canunpark", {}, false},
      {"cansetpark", {}, false},
      {"canfindhome", {}, false},
      {"canpulseguide", {}, false},
      {"canslewaltaz", {}, false},
      {"canslewaltazasync", {}, false},
      {"cansyncaltaz", {}, false},
      {"cansetpierside", {}, false},
      {"cansetguiderates", {}, false},
      {"cansetdeclinationrate", {}, false},
      {"cansetrightascensionrate", {}, false},
      {"canmoveaxis", {{"Axis", "0"}}, false},
      {"canmoveaxis", {{"Axis", "2"}}, false},
      {"axisrates", {{"Axis", "1"}}, Json::array()},
      {"utcdate", {}, "2009-02-13T23:31:30.2500000Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    const Json v = json(get(c.member, c.query));
    EXPECT_EQ(v["ErrorNumber"], 0) << v;
    EXPECT_EQ(v["Value"], c.value);
  }
  // An axis the interface does not have.
  EXPECT_EQ(json(get("canmoveaxis", {{"Axis", "3"}}))["ErrorNumber"], err::kInvalidValue);
  // Numbers outside 0 to 2 are well formed, so they get HTTP 200 with an error number, unlike a
  // missing Axis, which is a 400.
  EXPECT_EQ(json(get("axisrates", {{"Axis", "-1"}}))["ErrorNumber"], err::kInvalidValue);
  // The position is read again at each call.
  mount.at = {23.75, 89.5};
  EXPECT_EQ(json(get("rightascension"))["Value"], 23.75);
  EXPECT_EQ(json(get("declination"))["Value"], 89.5);
  // abortslew has nothing to stop.
  EXPECT_EQ(json(put("abortslew"))["ErrorNumber"], 0);
  // The mount records GoTos and syncs, not reads; neither the questions above nor the abort may
  // leave an entry.
  EXPECT_TRUE(mount.calls.empty());
}

TEST_F(Alpaca, EveryOtherMemberOfTheInterfaceIsNotImplemented) {
  // Several names also appear among the members that answer: tracking or sitelatitude can be read
  // but not set. The method therefore decides, not the name alone.
  const Ask cases[] = {
      {"GET", "aperturearea", {}},
      {"GET", "aperturediameter", {}},
      {"GET", "destinationsideofpier", {{"RightAscension", "1"}, {"Declination", "1"}}},
      {"GET", "doesrefraction", {}},
      {"PUT", "doesrefraction", {{"DoesRefraction", "True"}}},
      {"GET", "focallength", {}},
      {"GET", "guideratedeclination", {}},
      {"PUT", "guideratedeclination", {{"GuideRateDeclination", "1"}}},
      {"GET", "guideraterightascension", {}},
      {"PUT", "guideraterightascension", {{"GuideRateRightAscension", "1"}}},
      {"GET", "ispulseguiding", {}},
      {"GET", "sideofpier", {}},
      {"PUT", "sideofpier", {{"SideOfPier", "0"}}},
      {"GET", "slewsettletime", {}},
      {"PUT", "slewsettletime", {{"SlewSettleTime", "1"}}},
      {"PUT", "declinationrate", {{"DeclinationRate", "0"}}},
      {"PUT", "rightascensionrate", {{"RightAscensionRate", "0"}}},
      {"PUT", "siteelevation", {{"SiteElevation", "100"}}},
      {"PUT", "sitelatitude", {{"SiteLatitude", "45"}}},
      {"PUT", "sitelongitude", {{"SiteLongitude", "7"}}},
      {"PUT", "tracking", {{"Tracking", "True"}}},
      {"PUT", "trackingrate", {{"TrackingRate", "0"}}},
      {"PUT", "utcdate", {{"UTCDate", "2027-01-05T06:00:00Z"}}},
      {"PUT", "findhome", {}},
      {"PUT", "moveaxis", {{"Axis", "0"}, {"Rate", "1"}}},
      {"PUT", "park", {}},
      {"PUT", "unpark", {}},
      {"PUT", "setpark", {}},
      {"PUT", "pulseguide", {{"Direction", "0"}, {"Duration", "100"}}},
      {"PUT", "slewtoaltaz", {{"Azimuth", "10"}, {"Altitude", "10"}}},
      {"PUT", "slewtoaltazasync", {{"Azimuth", "10"}, {"Altitude", "10"}}},
      {"PUT", "synctoaltaz", {{"Azimuth", "10"}, {"Altitude", "10"}}},
      {"PUT", "commandblind", {{"Command", "x"}, {"Raw", "False"}}},
      {"PUT", "commandbool", {{"Command", "x"}, {"Raw", "False"}}},
      {"PUT", "commandstring", {{"Command", "x"}, {"Raw", "False"}}},
  };
  // Connected or not, and with their parameters or without.
  for (const bool connected : {false, true}) {
    // The pass without a connection has to come first, since the connection then lasts to the end
    // of the test. In that pass "not implemented" must win over "not connected".
    if (connected) connect();
    for (const Ask& a : cases) {
      // With its parameters left out the answer is still "not implemented" and not a 400, so these
      // members must be turned down before their parameters are looked at.
      for (const bool with_parameters : {true, false}) {
        SCOPED_TRACE(std::string(a.method) + " " + a.member);
        const Json v = json(call(a.method, std::string("/api/v1/telescope/0/") + a.member,
                                 with_parameters ? a.fields : HttpFields{}));
        EXPECT_EQ(v["ErrorNumber"], err::kNotImplemented);
        EXPECT_FALSE(v["ErrorMessage"].get<std::string>().empty());
      }
    }
  }
  // Kept out of the table because an unknown action has an error number of its own.
  EXPECT_EQ(json(put("action", {{"Action", "x"}, {"Parameters", ""}}))["ErrorNumber"],
            err::kActionNotImplemented);
  EXPECT_TRUE(mount.calls.empty());
}

// ---------------------------------------------------------------------------------------
// The site and the clock.

TEST_F(Alpaca, WithoutAKeptSiteItsValuesAreNotSet) {
  connect();
  for (const char* member :
       {"sitelatitude", "sitelongitude", "siteelevation", "altitude", "azimuth", "siderealtime"}) {
    const Json v = json(get(member));
    // The client is connected, so the missing site alone is the reason, and the message names the
    // option that gives it.
    EXPECT_EQ(v["ErrorNumber"], err::kValueNotSet) << member;
    EXPECT_NE(v["ErrorMessage"].get<std::string>().find("--site"), std::string::npos);
  }
  // The device's state leaves out what is not known.
  std::set<std::string> names;
  // Kept in a variable because the loop runs over a reference into it; looping over
  // json(...)["Value"] directly would leave that reference pointing into a temporary already
  // destroyed.
  const Json without = json(get("devicestate"));
  for (const Json& e : without["Value"]) names.insert(e["Name"]);
  // The whole set is compared, so Altitude, Azimuth and SiderealTime must be missing and nothing
  // unknown may be added. The order in the answer does not matter.
  EXPECT_EQ(names, (std::set<std::string>{"AtHome", "AtPark", "Declination", "RightAscension",
                                          "Slewing", "Tracking", "UTCDate", "TimeStamp"}));
}

TEST_F(Alpaca, TheKeptSiteAndTheSiderealTimeOfMeeus12b) {
  connect();
  mount.clock.known = true;
  // This and the other site and horizon values are exact in binary, so they can be compared for
  // equality after their way through JSON.
  mount.clock.latitude = 45.0625;
  mount.clock.longitude = -75;
  mount.clock.height = 240;
  mount.horizon_now = Horizon{30.5, 181.25};
  // Meeus, Astronomical Algorithms, example 12.b: 1987 April 10 at 19h21m00s UT, the
  // apparent sidereal time at Greenwich is 8h34m56.853s; 75 degrees west, five hours less.
  now = 545080860;  // 1987-04-10 19:21:00 UTC
  const double greenwich = 8 + 34 / 60.0 + 56.853 / 3600;
  // Hours, with east longitude positive: 8.58246 h at Greenwich and -75 / 15 = -5 h give 3.58246
  // h. The tolerance is a hundredth of a second, tight enough that mean sidereal time, about 0.2 s
  // away at this moment, would not pass for the apparent one.
  EXPECT_NEAR(json(get("siderealtime"))["Value"].get<double>(), greenwich - 5, 0.01 / 3600);
  // Changed between two requests, so the site has to be read afresh each time. It stays 0 for the
  // rest of the test, which is why the device's state below shows the Greenwich time.
  mount.clock.longitude = 0;
  EXPECT_NEAR(json(get("siderealtime"))["Value"].get<double>(), greenwich, 0.01 / 3600);
  EXPECT_EQ(json(get("utcdate"))["Value"], "1987-04-10T19:21:00.0000000Z");
  EXPECT_EQ(json(get("sitelatitude"))["Value"], 45.0625);
  EXPECT_EQ(json(get("sitelongitude"))["Value"], 0.0);
  EXPECT_EQ(json(get("siteelevation"))["Value"], 240.0);
  EXPECT_EQ(json(get("altitude"))["Value"], 30.5);
  EXPECT_EQ(json(get("azimuth"))["Value"], 181.25);
  Json state = Json::object();
  const Json answered = json(get("devicestate"));
  // Gathered by name, so that the order of the entries in the answer is not part of the test.
  for (const Json& e : answered["Value"]) state[e["Name"].get<std::string>()] = e["Value"];
  EXPECT_EQ(state["Altitude"], 30.5);
  EXPECT_EQ(state["Azimuth"], 181.25);
  EXPECT_EQ(state["RightAscension"], 10.5);
  EXPECT_EQ(state["Declination"], -20.25);
  EXPECT_NEAR(state["SiderealTime"].get<double>(), greenwich, 0.01 / 3600);
  EXPECT_EQ(state["Tracking"], true);
  EXPECT_EQ(state["Slewing"], false);
  EXPECT_EQ(state["UTCDate"], "1987-04-10T19:21:00.0000000Z");
}

TEST(AlpacaDates, AsTheProtocolWritesThem) {
  const struct {
    // The text has seven decimals, ticks of 0.1 microseconds. 86399.99999994 s is 863999999999.4
    // ticks and rounds down to the day's last one; 86399.99999996 s is 863999999999.6 and rounds
    // up to 864000000000, midnight. The rounding must come before the split into date and time, or
    // the second would read as 24:00:00 or overflow its decimals.
    double unix_seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.0000000Z"},
      {1234567890.25, "2009-02-13T23:31:30.2500000Z"},
      {951782400, "2000-02-29T00:00:00.0000000Z"},
      {1798761599.5, "2026-12-31T23:59:59.5000000Z"},
      {86399.99999994, "1970-01-01T23:59:59.9999999Z"},  // the last tick of the day
      {86399.99999996, "1970-01-02T00:00:00.0000000Z"},  // rounds into the next day
  };
  RecordingMount mount;
  for (const auto& c : cases) {
    // A new device for each case, with its clock fixed at the case's time. The lambda refers to
    // the loop's variable, which outlives the device.
    AlpacaDevice device(mount, {}, [&] { return c.unix_seconds; });
    // A new device knows no client, and utcdate is answered only to a connected one. The request
    // is then reused for the question.
    HttpRequest r{"PUT", "/api/v1/telescope/0/connect", {}, {}, {}, {}, {}};
    device.answer(r);
    r.method = "GET";
    r.path = "/api/v1/telescope/0/utcdate";
    EXPECT_EQ(Json::parse(device.answer(r).body)["Value"], c.text) << c.unix_seconds;
  }
}

// ---------------------------------------------------------------------------------------
// Pointing.

TEST_F(Alpaca, TargetsOutOfRangeAreInvalidValuesAndKeepTheTargetBefore) {
  connect();
  EXPECT_EQ(json(get("targetrightascension"))["ErrorNumber"], err::kValueNotSet);
  EXPECT_EQ(json(get("targetdeclination"))["ErrorNumber"], err::kValueNotSet);
  ASSERT_EQ(json(put("targetrightascension", {{"TargetRightAscension", "23.5"}}))["ErrorNumber"],
            0);
  // The pole itself is a valid declination, while 24 hours below is not a valid right ascension:
  // that range includes 0 and stops short of 24.
  ASSERT_EQ(json(put("targetdeclination", {{"TargetDeclination", "-90"}}))["ErrorNumber"], 0);
  const struct {
    const char* member;
    const char* name;
    const char* value;
  } refused[] = {
      {"targetrightascension", "TargetRightAscension", "24"},
      {"targetrightascension", "TargetRightAscension", "-0.001"},
      {"targetrightascension", "TargetRightAscension", "1e3"},
      {"targetdeclination", "TargetDeclination", "90.0001"},
      {"targetdeclination", "TargetDeclination", "-91"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(std::string(r.name) + "=" + r.value);
    const HttpAnswer a = put(r.member, {{r.name, r.value}});
    // Out of range is not malformed: "1e3" is read as the number 1000 and then refused, with HTTP
    // 200 and an error number instead of a 400.
    const Json v = json(a);  // HTTP 200
    EXPECT_EQ(v["ErrorNumber"], err::kInvalidValue);
    EXPECT_NE(v["ErrorMessage"].get<std::string>().find("out of range"), std::string::npos);
  }
  // Still the values set before the refusals; a refused value must neither replace nor clear the
  // target.
  EXPECT_EQ(json(get("targetrightascension"))["Value"], 23.5);
  EXPECT_EQ(json(get("targetdeclination"))["Value"], -90.0);
  // A leading plus sign is accepted, which std::from_chars would not do by itself.
  EXPECT_EQ(json(put("targetrightascension", {{"TargetRightAscension", "+0"}}))["ErrorNumber"], 0);
  EXPECT_EQ(json(get("targetrightascension"))["Value"], 0.0);
}

TEST_F(Alpaca, AGoToIsTheMountsRoundedAsARecordHoldsIt) {
  connect();
  const struct {
    const char* ra;
    const char* dec;
    // Hours, minutes, seconds and tenths of a second: 1.23456 h is 1h 14m 4.416s, so {1, 14, 4,
    // 4}. The declination is a sign flag, degrees, minutes and whole seconds. The flag stands
    // apart because -0.504167 has 0 degrees and would lose its sign there, yet it must be false
    // when everything rounds to zero, as -0.0001 does at 0.36 seconds of arc.
    RaParts record_ra;
    DecParts record_dec;
  } cases[] = {
      {"10.5", "20.25", {10, 30, 0, 0}, {false, 20, 15, 0}},
      {"6.399166666666667", "-52.69555555555556", {6, 23, 57, 0}, {true, 52, 41, 44}},
      {"12", "-0.50416666666666667", {12, 0, 0, 0}, {true, 0, 30, 15}},
      {"18.615", "38.78333333", {18, 36, 54, 0}, {false, 38, 47, 0}},
      {"0.00001", "90", {0, 0, 0, 0}, {false, 90, 0, 0}},
      {"23.99999999", "-0.0001", {0, 0, 0, 0}, {false, 0, 0, 0}},  // carries into 0h and 0
      {"1.23456", "-89.99999", {1, 14, 4, 4}, {true, 90, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ra) + " " + c.dec);
    // The mount keeps every call, so it is emptied for the check that each case makes exactly one.
    mount.calls.clear();
    const Json v =
        json(put("slewtocoordinates", {{"RightAscension", c.ra}, {"Declination", c.dec}}));
    EXPECT_EQ(v["ErrorNumber"], 0) << v;
    ASSERT_EQ(mount.calls.size(), 1u);
    EXPECT_EQ(mount.calls[0].first, "goto Alpaca 127.0.0.1:5000");
    EXPECT_TRUE(same(mount.calls[0].second.ra, c.record_ra));
    EXPECT_TRUE(same(mount.calls[0].second.dec, c.record_dec));
    // The coordinates are the client's target now.
    EXPECT_EQ(json(get("targetrightascension"))["Value"], std::stod(c.ra));
    // The target keeps the number as sent, not the rounded record: after 23.99999999 the record
    // holds 0h, but the client still reads 23.99999999.
    EXPECT_EQ(json(get("targetdeclination"))["Value"], std::stod(c.dec));
  }
}

TEST_F(Alpaca, AGoToReachesTheMountAsTheSameLx200GoToDoes) {
  connect();
  // 5.5 h and -10.5 degrees are the same place as 05:30:00 and -10*30:00 in the LX200 commands
  // below, so both routes must hand the mount equal parts.
  json(put("slewtocoordinatesasync", {{"RightAscension", "5.5"}, {"Declination", "-10.5"}}));
  std::string out;
  Lx200Session lx200(mount, "LX200 client");
  ASSERT_TRUE(lx200.feed(":Sr05:30:00#:Sd-10*30:00#:MS#", out));
  // One character for each command: 1 for each coordinate accepted, and 0 from :MS#, which in this
  // protocol means that the slew goes ahead.
  EXPECT_EQ(out, "110");
  ASSERT_EQ(mount.calls.size(), 2u);
  EXPECT_TRUE(same(mount.calls[0].second.ra, mount.calls[1].second.ra));
  EXPECT_TRUE(same(mount.calls[0].second.dec, mount.calls[1].second.dec));
}

TEST_F(Alpaca, EverySlewAndSyncAndWhatTheyNeed) {
  connect();
  const struct {
    const char* member;
    const char* call;  // what the mount is asked
    bool takes_coordinates;
  } cases[] = {
      {"slewtocoordinates", "goto", true},  {"slewtocoordinatesasync", "goto", true},
      {"synctocoordinates", "sync", true},  {"slewtotarget", "goto", false},
      {"slewtotargetasync", "goto", false}, {"synctotarget", "sync", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    // A device of its own for each case, because a target left by an earlier slew would make the
    // check for a missing target fail. The mount is shared.
    AlpacaDevice fresh(mount, {}, [] { return kNow; });
    // The counterpart of call() for this device, with an IPv6 peer, so that the name given to the
    // mount is also checked with brackets and colons in it.
    const auto ask = [&](const char* method, const char* member, HttpFields f) {
      HttpRequest r;
      r.method = method;
      r.path = std::string("/api/v1/telescope/0/") + member;
      (r.method == "PUT" ? r.form : r.query) = std::move(f);
      r.peer = "[::1]:6000";
      return fresh.answer(r);
    };
    ask("PUT", "connect", {});
    // Drops the calls of the case before, so that the counts below belong to this one alone.
    mount.calls.clear();
    if (c.takes_coordinates) {
      // Out of range: nothing asked of the mount.
      EXPECT_EQ(Json::parse(ask("PUT", c.member, {{"RightAscension", "24"}, {"Declination", "0"}})
                                .body)["ErrorNumber"],
                err::kInvalidValue);
      // Each coordinate is checked on its own: here the right ascension is valid and only the
      // declination is out of range.
      EXPECT_EQ(Json::parse(ask("PUT", c.member, {{"RightAscension", "1"}, {"Declination", "-95"}})
                                .body)["ErrorNumber"],
                err::kInvalidValue);
      EXPECT_TRUE(mount.calls.empty());
      ask("PUT", c.member, {{"RightAscension", "2.25"}, {"Declination", "33.5"}});
    } else {
      // No target, or half of one: not set.
      EXPECT_EQ(Json::parse(ask("PUT", c.member, {}).body)["ErrorNumber"], err::kValueNotSet);
      // A right ascension alone is not enough, so the next request must still fail; only the
      // declination completes the target.
      ask("PUT", "targetrightascension", {{"TargetRightAscension", "2.25"}});
      EXPECT_EQ(Json::parse(ask("PUT", c.member, {}).body)["ErrorNumber"], err::kValueNotSet);
      ask("PUT", "targetdeclination", {{"TargetDeclination", "33.5"}});
      EXPECT_TRUE(mount.calls.empty());
      EXPECT_EQ(Json::parse(ask("PUT", c.member, {}).body)["ErrorNumber"], 0);
    }
    // One call in either branch: the refused requests left none, and the accepted one is not
    // repeated. 2.25 h is 2h 15m and 33.5 degrees is 33 degrees 30 minutes, whichever way the
    // numbers came in.
    ASSERT_EQ(mount.calls.size(), 1u);
    EXPECT_EQ(mount.calls[0].first, std::string(c.call) + " Alpaca [::1]:6000");
    EXPECT_TRUE(same(mount.calls[0].second.ra, {2, 15, 0, 0}));
    EXPECT_TRUE(same(mount.calls[0].second.dec, {false, 33, 30, 0}));
  }
}

TEST_F(Alpaca, RefusalsAreDriverErrorsWithTheReason) {
  connect();
  const struct {
    // The outcome's last flag picks the error number: true gives the one for the horizon, false
    // the general refusal. The text is not searched for the reason.
    Outcome outcome;
    int error;
  } cases[] = {
      {{false, "below the horizon (altitude -12.0)", true}, err::kBelowHorizon},
      {{false, "Permission denied in module PUNTAMOV at address 2:1", false}, err::kRefused},
      {{false, "the program is running: its position is not yet stored", false}, err::kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome.refusal);
    // Stays in force until it is assigned again, so one assignment covers both the slew and the
    // sync.
    mount.next = c.outcome;
    for (const char* member : {"slewtocoordinates", "synctocoordinates"}) {
      const Json v = json(put(member, {{"RightAscension", "1"}, {"Declination", "2"}}));
      EXPECT_EQ(v["ErrorNumber"], c.error);
      EXPECT_EQ(v["ErrorMessage"], c.outcome.refusal);
    }
  }
  // Back to accepting. The slew that follows names no coordinates and no target was set on its
  // own, so it succeeds only because the refused requests above had already left theirs as the
  // target.
  mount.next = {true, "", false};
  EXPECT_EQ(json(put("slewtotarget"))["ErrorNumber"], 0);
}

// ---------------------------------------------------------------------------------------

TEST(AlpacaDiscoveryOption, PortOffOrAFreeOne) {
  const struct {
    std::vector<std::string> args;
    bool refused;
    // No value means discovery is off, which is not the same as 0, a port number that asks the
    // system for a free one. Without the option the port is 32227, and 65536 is one above the
    // highest port there is.
    std::optional<int> port;
  } cases[] = {
      {{}, false, 32227},
      {{"--alpaca-discovery=0"}, false, 0},
      {{"--alpaca-discovery=off"}, false, std::nullopt},
      {{"--alpaca-discovery=40000"}, false, 40000},
      {{"--alpaca-discovery=65536"}, true, std::nullopt},
      {{"--alpaca-discovery=-1"}, true, std::nullopt},
      {{"--alpaca-discovery=udp"}, true, std::nullopt},
      {{"--alpaca-discovery="}, true, std::nullopt},
      {{"--alpaca-discovery"}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"puntamov-link"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // By reference, because the parser is given pointers into these very strings; pointers into
    // loop copies would dangle. For the same reason the vector must not grow after this.
    for (std::string& a : args) argv.push_back(a.data());
    // Ends the list as it does for main(), and is not counted in the size passed on.
    argv.push_back(nullptr);
    const LinkCommandLine line =
        parse_link_command_line(static_cast<int>(args.size()), argv.data());
    SCOPED_TRACE(args.back());
    EXPECT_EQ(line.action == LinkCommandLine::Action::Refuse, c.refused) << line.problem;
    if (c.refused) {
      // The message must name the option, so that the user can tell which argument was refused.
      EXPECT_NE(line.problem.find("--alpaca-discovery"), std::string::npos) << line.problem;
    } else {
      EXPECT_EQ(line.alpaca_discovery, c.port);
    }
  }
}

}  // namespace
}  // namespace puntamov::link
