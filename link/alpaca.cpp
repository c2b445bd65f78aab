/*
 * Answers Alpaca HTTP requests for a telescope whose position is the stored one.
 * AlpacaDevice::answer sorts a path into a management call, built in place, or a telescope member,
 * looked up in kMembers by name and method; the row's function gets an Access and returns a Reply.
 * Back in answer, the Reply becomes plain text if the request could not be read, otherwise JSON
 * with the transaction numbers. Slews and syncs go through the Mount, while connection and target
 * are kept per ClientID in clients_, so a client has to connect before the linked rows answer it.
 * Counters and clients_ change without a lock, so calls to one device must not overlap.
 */
#include "link/alpaca.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "errors/quote.h"
#include "sky/observer.h"

namespace puntamov::link {

namespace {

using Json = nlohmann::ordered_json;
namespace err = alpaca_error;

// One name serves as ServerName, DeviceName, the name member and the start of driverinfo, so that
// they agree.
constexpr std::string_view kName = "puntamov-link";
constexpr int kInterfaceVersion = 4;  // ITelescopeV4
constexpr int kPolar = 1;             // AlignmentModes.algPolar
constexpr int kTopocentric = 1;       // EquatorialCoordinateType.equTopocentric: of date
constexpr int kSidereal = 0;          // DriveRates.driveSidereal

// The prefixes are cut off by their length, so each ends in its slash:
// "/api/v1/telescope/0/slewing" leaves the member name "slewing".
constexpr std::string_view kManagement = "/management/";
constexpr std::string_view kApi = "/api/v1/";
constexpr std::string_view kDevice = "telescope/0/";

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters without asking the locale; other bytes have to match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A request's parameters as the protocol finds them: GET's in the query by name in any
// case, PUT's in the form body by their exact name.
class Params {
 public:
  // Keeps a reference to the request, which must outlive this object. A method other than PUT is
  // read as GET is, from the query.
  explicit Params(const HttpRequest& r) : r_(r), put_(r.method == "PUT") {}
  const std::string* find(std::string_view name) const {
    // The first match wins when a name is repeated. The result points into the request, so it is
    // valid as long as the request is.
    for (const auto& [key, value] : put_ ? r_.form : r_.query)
      if (put_ ? key == name : same_ignoring_case(key, name)) return &value;
    return nullptr;
  }

 private:
  const HttpRequest& r_;
  bool put_;
};

// An unsigned 32-bit number in decimal, the form of ClientID and ClientTransactionID.
std::optional<std::uint32_t> unsigned_value(const std::string* text) {
  // Takes null so that the result of Params::find can be passed straight in.
  if (!text || text->empty()) return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  // from_chars stops at the first character it cannot use, so the end must be reached: "12x" is
  // refused, and so are "-1" and " 7". 4294967296 is one too large and comes back as an error in
  // ec.
  if (ec != std::errc{} || end != text->data() + text->size()) return std::nullopt;
  return v;
}

// One answer of a member: a value for a GET, an Alpaca error, or a request that
// cannot be read (HTTP 400 with the reason).
struct Reply {
  // Empty after a PUT that succeeded; the JSON then has no Value key at all.
  std::optional<Json> value;
  int error = 0;
  std::string message;
  // When not empty it overrides the other fields: answer sends it as HTTP 400 and ignores the
  // rest.
  std::string bad_request;
};

Reply done() { return {}; }
Reply value(Json v) { return {std::move(v), 0, {}, {}}; }
Reply failed(int error, std::string message) {
  return {std::nullopt, error, std::move(message), {}};
}
// The reason must not be empty, because answer knows an unreadable request by this string alone.
Reply bad(std::string reason) { return {std::nullopt, 0, {}, std::move(reason)}; }

// Unix seconds as Alpaca's dates are written: "2027-01-05T06:30:12.1234567Z".
std::string iso_utc(double seconds) {
  // Converting an infinity or a NaN to time_t would be undefined, so such a time is written as the
  // start of 1970.
  if (!std::isfinite(seconds)) seconds = 0;
  // floor rather than truncation keeps the fraction positive before 1970: -0.25 becomes whole -1
  // and 7500000 ticks.
  double whole = std::floor(seconds);
  long long ticks = std::llround((seconds - whole) * 1e7);
  // Rounding can reach a full second: a fraction of 0.99999996 gives 10000000 ticks, which would
  // print as eight digits, so it is carried into the seconds.
  if (ticks >= 10000000) ticks -= 10000000, whole += 1;
  const std::time_t t = static_cast<std::time_t>(whole);
  std::tm u{};
  gmtime_r(&t, &u);
  std::array<char, 96> b{};
  std::snprintf(b.data(), b.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%07lldZ", u.tm_year + 1900,
                u.tm_mon + 1, u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec, ticks);
  return b.data();
}

// Ten significant digits without trailing zeros, for messages: 24.5 prints as "24.5", not
// "24.500000".
std::string number_text(double v) {
  std::array<char, 32> b{};
  std::snprintf(b.data(), b.size(), "%.10g", v);
  return b.data();
}

// Shared by the members that need a site, so that each refusal names the same remedy.
constexpr std::string_view kNoSite =
    "no site is kept: puntamov-catalogue tonight --site=LAT,LON keeps one in celest/Sito.txt";

}  // namespace

// Built by answer for one request. It mostly borrows, so a row's function must not keep a
// reference from it after returning; what has to last goes into client or through mount.
struct AlpacaDevice::Access {
  Mount& mount;
  ClientState& client;
  const AlpacaIdentity& identity;
  // Read once per request, so that SiderealTime, UTCDate and TimeStamp in one devicestate answer
  // describe the same instant.
  double now;
  std::string who;  // the client as the link's lines name it
  const Params& params;
};

namespace {

using Access = AlpacaDevice::Access;
using Answer = Reply (*)(Access&);

// The parameters a member takes. A missing or malformed one is the client's mistake.
std::optional<double> number(const Access& a, std::string_view name, std::string& problem) {
  // problem is written just when nothing is returned; callers hand it to bad(), which makes it the
  // text of an HTTP 400. boolean works the same way.
  const std::string* text = a.params.find(name);
  if (!text) {
    problem = "missing parameter " + std::string(name);
    return std::nullopt;
  }
  std::string_view t = *text;
  // from_chars accepts a leading minus but not a plus, so one plus is taken off: "+12.5" reads as
  // 12.5.
  if (t.starts_with('+')) t.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars also reads "inf" and "nan", hence the isfinite test. "12,5" stops at the comma,
  // short of the end, and is refused. The message quotes the text as sent, plus sign included.
  if (t.empty() || ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(v)) {
    problem = "parameter " + std::string(name) + " is not a number: " + quote_name(*text);
    return std::nullopt;
  }
  return v;
}

std::optional<bool> boolean(const Access& a, std::string_view name, std::string& problem) {
  const std::string* text = a.params.find(name);
  if (!text) {
    problem = "missing parameter " + std::string(name);
    return std::nullopt;
  }
  // The value matches in any case, although the name of a PUT parameter does not.
  if (same_ignoring_case(*text, "true")) return true;
  if (same_ignoring_case(*text, "false")) return false;
  problem = "parameter " + std::string(name) + " is not True or False: " + quote_name(*text);
  return std::nullopt;
}

// For a right ascension of 24 this gives "RightAscension 24 is out of range: hours from 0 to less
// than 24". The range text is written by hand, so it must be changed together with the test it
// describes.
std::string out_of_range(std::string_view name, double v, std::string_view range) {
  return std::string(name) + " " + number_text(v) + " is out of range: " + std::string(range);
}
constexpr std::string_view kRaRange = "hours from 0 to less than 24";
constexpr std::string_view kDecRange = "degrees from -90 to +90";
// Half open, since 24 hours is the same direction as 0; declination includes both poles.
bool ra_in_range(double h) { return h >= 0 && h < 24; }
bool dec_in_range(double d) { return d >= -90 && d <= 90; }

// ---------------------------------------------------------------------------------------
// The members every Alpaca device has.

Reply not_implemented(Access&) {
  // Sent with HTTP 200 and error 0x400. The rows that use it are free of the connection check, so
  // a client gets this answer rather than "not connected".
  return failed(err::kNotImplemented, "not implemented: the link only stores positions");
}
Reply action_not_implemented(Access&) {
  return failed(err::kActionNotImplemented, "the link has no actions");
}
Reply description(Access&) {
  return value(
      "puntamov's stored telescope position: a slew prints the move report and "
      "stores the target");
}
Reply driver_info(Access& a) {
  return value(std::string(kName) + " " + a.identity.version +
               ": the planetarium link of puntamov, the telescope's stored position "
               "(celest/UltPos) answered as a mount");
}
Reply driver_version(Access& a) { return value(a.identity.version); }
Reply interface_version(Access&) { return value(kInterfaceVersion); }
Reply name(Access&) { return value(kName); }
// Empty, in keeping with action, which refuses whatever it is asked.
Reply supported_actions(Access&) { return value(Json::array()); }
Reply connected(Access& a) { return value(a.client.connected); }
// connect and set_connected finish before they answer, so there is no connection under way to
// report.
Reply connecting(Access&) { return value(false); }
Reply set_connected(Access& a) {
  std::string problem;
  const std::optional<bool> on = boolean(a, "Connected", problem);
  if (!on) return bad(problem);
  // Connected=False takes the same effect as disconnect; setting the state it already has is no
  // error.
  a.client.connected = *on;
  return done();
}
Reply connect(Access& a) {
  a.client.connected = true;
  return done();
}
Reply disconnect(Access& a) {
  // Drops the connection flag alone: the client's target stays, and is there again after the next
  // connect.
  a.client.connected = false;
  return done();
}

// ---------------------------------------------------------------------------------------
// Where the telescope points: the stored position, of date.

template <bool v>
Reply constant(Access&) {
  // As a template, each fixed answer is a plain function that fits the Answer pointer, with
  // nothing to capture.
  return value(v);
}
// Kept apart from constant so that the JSON type is right: integer<0> answers 0, where a bool
// would answer false.
template <int v>
Reply integer(Access&) {
  return value(v);
}
Reply zero_rate(Access&) { return value(0.0); }

// Asked of the Mount at each request; no copy of the position is kept here.
Reply right_ascension(Access& a) { return value(a.mount.position().ra_hours); }
Reply declination(Access& a) { return value(a.mount.position().dec_degrees); }
Reply altitude(Access& a) {
  // An empty horizon is answered as a missing site, with error 0x402, rather than with an invented
  // angle.
  const std::optional<Horizon> h = a.mount.horizon();
  return h ? value(h->altitude) : failed(err::kValueNotSet, std::string(kNoSite));
}
Reply azimuth(Access& a) {
  const std::optional<Horizon> h = a.mount.horizon();
  return h ? value(h->azimuth) : failed(err::kValueNotSet, std::string(kNoSite));
}

// Uses the time in Access, so a Clock given to the constructor governs this too. Callers treat an
// empty result differently: siderealtime answers an error, devicestate leaves the entry out.
std::optional<double> sidereal_hours(Access& a) {
  const SiteClock c = a.mount.site_clock();
  if (!c.known) return std::nullopt;
  return sky::local_sidereal_hours({c.latitude, c.longitude, c.height}, sky::moment_of_unix(a.now));
}
Reply sidereal_time(Access& a) {
  const std::optional<double> h = sidereal_hours(a);
  return h ? value(*h) : failed(err::kValueNotSet, std::string(kNoSite));
}
Reply utc_date(Access& a) { return value(iso_utc(a.now)); }

// One function for the three site rows, chosen by a pointer to the SiteClock field; a field of
// another type than double would not fit.
template <double SiteClock::*field>
Reply site_value(Access& a) {
  const SiteClock c = a.mount.site_clock();
  return c.known ? value(c.*field) : failed(err::kValueNotSet, std::string(kNoSite));
}

// The axes a mount has (primary, secondary, tertiary): none of them moves here.
Reply axis_answer(Access& a, Json answer) {
  // The axis is checked although the answer does not depend on it, so that a missing Axis is still
  // HTTP 400 and a wrong one still 0x401.
  std::string problem;
  const std::optional<double> axis = number(a, "Axis", problem);
  if (!axis) return bad(problem);
  // Compared as numbers, so "1.0" passes as axis 1 and "1.5" is refused as out of range.
  if (*axis != 0 && *axis != 1 && *axis != 2)
    return failed(err::kInvalidValue, out_of_range("Axis", *axis, "0, 1 or 2"));
  return value(std::move(answer));
}
Reply can_move_axis(Access& a) { return axis_answer(a, false); }
Reply axis_rates(Access& a) { return axis_answer(a, Json::array()); }
// Must contain the rate that the trackingrate row answers.
Reply tracking_rates(Access&) { return value(Json::array({kSidereal})); }

Reply device_state(Access& a) {
  Json state = Json::array();
  const auto add = [&](const char* name, Json v) {
    // Each inner pair starts with a string, so the JSON library makes an object of the list:
    // {"Name":"Slewing","Value":false}.
    state.push_back({{"Name", name}, {"Value", v}});
  };
  const Place p = a.mount.position();
  // Without a site, Altitude, Azimuth and SiderealTime are left out; the rest of the state is
  // still answered, where the single members would fail.
  if (const std::optional<Horizon> h = a.mount.horizon()) {
    add("Altitude", h->altitude);
    add("Azimuth", h->azimuth);
  }
  // The fixed values here repeat those of the athome, atpark, slewing and tracking rows; a change
  // to one needs the other.
  add("AtHome", false);
  add("AtPark", false);
  add("Declination", p.dec_degrees);
  add("RightAscension", p.ra_hours);
  if (const std::optional<double> lst = sidereal_hours(a)) add("SiderealTime", *lst);
  add("Slewing", false);
  add("Tracking", true);
  add("UTCDate", iso_utc(a.now));
  add("TimeStamp", iso_utc(a.now));
  return value(std::move(state));
}

// ---------------------------------------------------------------------------------------
// Pointing: the client's target, the GoTo and the sync through the Mount.

Reply target_ra(Access& a) {
  // The target is set by the targetrightascension PUT or by a slew or sync to coordinates; until
  // then there is nothing to answer.
  if (!a.client.target_ra)
    return failed(err::kValueNotSet, "no target: set TargetRightAscension first");
  return value(*a.client.target_ra);
}
Reply target_dec(Access& a) {
  if (!a.client.target_dec)
    return failed(err::kValueNotSet, "no target: set TargetDeclination first");
  return value(*a.client.target_dec);
}
Reply set_target_ra(Access& a) {
  std::string problem;
  const std::optional<double> ra = number(a, "TargetRightAscension", problem);
  if (!ra) return bad(problem);
  // A refused value leaves the earlier target as it was.
  if (!ra_in_range(*ra))
    return failed(err::kInvalidValue, out_of_range("TargetRightAscension", *ra, kRaRange));
  a.client.target_ra = *ra;
  return done();
}
// The two halves of the target are set by separate requests, in either order; to_target checks
// that both are there.
Reply set_target_dec(Access& a) {
  std::string problem;
  const std::optional<double> dec = number(a, "TargetDeclination", problem);
  if (!dec) return bad(problem);
  if (!dec_in_range(*dec))
    return failed(err::kInvalidValue, out_of_range("TargetDeclination", *dec, kDecRange));
  a.client.target_dec = *dec;
  return done();
}

enum class Move { GoTo, Sync };

// The place rounded as a catalogue record holds it, then the GoTo or the sync; both
// return once the store is done or refused.
Reply move_to(Access& a, double ra, double dec, Move how) {
  const Target t{star_record::split_ra(ra), star_record::split_dec(dec)};
  const Outcome o = how == Move::GoTo ? a.mount.go_to(t, a.who) : a.mount.sync(t, a.who);
  if (o.done) return done();
  // A refusal is an Alpaca error with HTTP 200: 0x500 when below_horizon is set, otherwise 0x501,
  // with the Mount's own words as ErrorMessage.
  return failed(o.below_horizon ? err::kBelowHorizon : err::kRefused, o.refusal);
}

// Both parameters are read before either range is tested, so RightAscension=30 without a
// Declination is HTTP 400, not 0x401. With both present, a bad range returns before the target
// changes.
template <Move how>
Reply to_coordinates(Access& a) {
  std::string problem;
  const std::optional<double> ra = number(a, "RightAscension", problem);
  if (!ra) return bad(problem);
  const std::optional<double> dec = number(a, "Declination", problem);
  if (!dec) return bad(problem);
  if (!ra_in_range(*ra))
    return failed(err::kInvalidValue, out_of_range("RightAscension", *ra, kRaRange));
  if (!dec_in_range(*dec))
    return failed(err::kInvalidValue, out_of_range("Declination", *dec, kDecRange));
  // The interface makes the coordinates the client's target as well.
  a.client.target_ra = *ra;
  // Set before the move, so the target stays even if the Mount refuses, and slewtotarget would try
  // it again. It holds the numbers as sent, while move_to rounds its own copy.
  a.client.target_dec = *dec;
  return move_to(a, *ra, *dec, how);
}

template <Move how>
Reply to_target(Access& a) {
  // No range test is needed here: the setters and to_coordinates test a value before they store
  // it.
  if (!a.client.target_ra || !a.client.target_dec)
    return failed(err::kValueNotSet,
                  "no target: set TargetRightAscension and TargetDeclination first");
  return move_to(a, *a.client.target_ra, *a.client.target_dec, how);
}

// The move is the operator's: once the store is done there is nothing left to stop.
Reply abort_slew(Access&) { return done(); }

// ---------------------------------------------------------------------------------------
// The table.

enum class Verb { Get, Put };
// Checked by answer before the row's function runs, so the functions do not test the connection
// themselves.
enum class Needs { Nothing, Connection };

// The name is the last part of the path, in lower case and compared exactly: unlike a GET
// parameter, "Slewing" is not found.
struct Member {
  std::string_view name;
  Verb verb;
  Needs needs;
  Answer answer;
};

constexpr Verb G = Verb::Get;
constexpr Verb P = Verb::Put;
constexpr Needs kFree = Needs::Nothing;
constexpr Needs kLinked = Needs::Connection;

// A name may have one row for each verb, with different needs: reading tracking takes a
// connection, setting it is refused without one. Each pair of name and verb must stay unique,
// because the search in answer runs to the end and a later duplicate would win. The async slews
// share the functions of the plain ones, which finish before they answer, so slewing can be a
// fixed false.
constexpr Member kMembers[] = {
    // Every device's.
    {"action", P, kFree, action_not_implemented},
    {"commandblind", P, kFree, not_implemented},
    {"commandbool", P, kFree, not_implemented},
    {"commandstring", P, kFree, not_implemented},
    {"connected", G, kFree, connected},
    {"connected", P, kFree, set_connected},
    {"connecting", G, kFree, connecting},
    {"connect", P, kFree, connect},
    {"disconnect", P, kFree, disconnect},
    {"description", G, kFree, description},
    {"driverinfo", G, kFree, driver_info},
    {"driverversion", G, kFree, driver_version},
    {"interfaceversion", G, kFree, interface_version},
    {"name", G, kFree, name},
    {"supportedactions", G, kFree, supported_actions},
    {"devicestate", G, kLinked, device_state},
    // The telescope's state.
    {"alignmentmode", G, kLinked, integer<kPolar>},
    {"altitude", G, kLinked, altitude},
    {"athome", G, kLinked, constant<false>},
    {"atpark", G, kLinked, constant<false>},
    {"azimuth", G, kLinked, azimuth},
    {"declination", G, kLinked, declination},
    {"declinationrate", G, kLinked, zero_rate},
    {"equatorialsystem", G, kLinked, integer<kTopocentric>},
    {"rightascension", G, kLinked, right_ascension},
    {"rightascensionrate", G, kLinked, zero_rate},
    {"siderealtime", G, kLinked, sidereal_time},
    {"siteelevation", G, kLinked, site_value<&SiteClock::height>},
    {"sitelatitude", G, kLinked, site_value<&SiteClock::latitude>},
    {"sitelongitude", G, kLinked, site_value<&SiteClock::longitude>},
    {"slewing", G, kLinked, constant<false>},
    {"targetdeclination", G, kLinked, target_dec},
    {"targetrightascension", G, kLinked, target_ra},
    {"tracking", G, kLinked, constant<true>},
    {"trackingrate", G, kLinked, integer<kSidereal>},
    {"trackingrates", G, kLinked, tracking_rates},
    {"utcdate", G, kLinked, utc_date},
    {"axisrates", G, kLinked, axis_rates},
    // What it can do.
    {"canfindhome", G, kLinked, constant<false>},
    {"canmoveaxis", G, kLinked, can_move_axis},
    {"canpark", G, kLinked, constant<false>},
    {"canpulseguide", G, kLinked, constant<false>},
    {"cansetdeclinationrate", G, kLinked, constant<false>},
    {"cansetguiderates", G, kLinked, constant<false>},
    {"cansetpark", G, kLinked, constant<false>},
    {"cansetpierside", G, kLinked, constant<false>},
    {"cansetrightascensionrate", G, kLinked, constant<false>},
    {"cansettracking", G, kLinked, constant<false>},
    {"canslew", G, kLinked, constant<true>},
    {"canslewaltaz", G, kLinked, constant<false>},
    {"canslewaltazasync", G, kLinked, constant<false>},
    {"canslewasync", G, kLinked, constant<true>},
    {"cansync", G, kLinked, constant<true>},
    {"cansyncaltaz", G, kLinked, constant<false>},
    {"canunpark", G, kLinked, constant<false>},
    // Pointing.
    {"targetdeclination", P, kLinked, set_target_dec},
    {"targetrightascension", P, kLinked, set_target_ra},
    {"slewtocoordinates", P, kLinked, to_coordinates<Move::GoTo>},
    {"slewtocoordinatesasync", P, kLinked, to_coordinates<Move::GoTo>},
    {"slewtotarget", P, kLinked, to_target<Move::GoTo>},
    {"slewtotargetasync", P, kLinked, to_target<Move::GoTo>},
    {"synctocoordinates", P, kLinked, to_coordinates<Move::Sync>},
    {"synctotarget", P, kLinked, to_target<Move::Sync>},
    {"abortslew", P, kLinked, abort_slew},
    // The rest of the interface: a mount that only stores positions has none of it.
    {"aperturearea", G, kFree, not_implemented},
    {"aperturediameter", G, kFree, not_implemented},
    {"destinationsideofpier", G, kFree, not_implemented},
    {"doesrefraction", G, kFree, not_implemented},
    {"doesrefraction", P, kFree, not_implemented},
    {"focallength", G, kFree, not_implemented},
    {"guideratedeclination", G, kFree, not_implemented},
    {"guideratedeclination", P, kFree, not_implemented},
    {"guideraterightascension", G, kFree, not_implemented},
    {"guideraterightascension", P, kFree, not_implemented},
    {"ispulseguiding", G, kFree, not_implemented},
    {"sideofpier", G, kFree, not_implemented},
    {"sideofpier", P, kFree, not_implemented},
    {"slewsettletime", G, kFree, not_implemented},
    {"slewsettletime", P, kFree, not_implemented},
    {"declinationrate", P, kFree, not_implemented},
    {"rightascensionrate", P, kFree, not_implemented},
    {"siteelevation", P, kFree, not_implemented},
    {"sitelatitude", P, kFree, not_implemented},
    {"sitelongitude", P, kFree, not_implemented},
    {"tracking", P, kFree, not_implemented},
    {"trackingrate", P, kFree, not_implemented},
    {"utcdate", P, kFree, not_implemented},
    {"findhome", P, kFree, not_implemented},
    {"moveaxis", P, kFree, not_implemented},
    {"park", P, kFree, not_implemented},
    {"unpark", P, kFree, not_implemented},
    {"setpark", P, kFree, not_implemented},
    {"pulseguide", P, kFree, not_implemented},
    {"slewtoaltaz", P, kFree, not_implemented},
    {"slewtoaltazasync", P, kFree, not_implemented},
    {"synctoaltaz", P, kFree, not_implemented},
};

// For answers outside Alpaca's JSON: they carry no transaction numbers and no ErrorNumber, just
// the reason on one line.
HttpAnswer plain(int status, std::string text) {
  HttpAnswer a;
  a.status = status;
  a.content_type = "text/plain; charset=utf-8";
  a.body = std::move(text) + "\n";
  return a;
}

std::string verb_text(Verb v) { return v == Verb::Get ? "GET" : "PUT"; }

}  // namespace

// ---------------------------------------------------------------------------------------

std::string alpaca_unique_id(std::string_view machine, std::string_view drive_c) {
  // Two FNV-1a hashes of "machine NUL drive C" from different starts, each mixed once
  // more so that nearby names differ in every digit.
  const auto hash = [&](std::uint64_t h) {
    // h is captured by reference, so each call carries on from the last. The ID is recomputed
    // rather than stored, so a change to any step here would give the same machine a new one.
    const auto eat = [&](std::string_view s) {
      // Without the cast a byte above 0x7F could be negative and spread ones over the upper bits,
      // making the ID depend on whether char is signed.
      for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    };
    eat(machine);
    // The separator keeps "ab" with "c" apart from "a" with "bc". The length is given because a
    // view made from "\0" alone would be empty.
    eat(std::string_view("\0", 1));
    eat(drive_c);
    h ^= h >> 30, h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27, h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
  };
  std::uint64_t hi = hash(0xcbf29ce484222325ULL);
  std::uint64_t lo = hash(0x84222325cbf29ce4ULL);
  // The layout of a UUID of version 8 (the maker's own), variant 10.
  hi = (hi & ~0xF000ULL) | 0x8000ULL;
  // The version is the first digit of the third group, the low 16 bits of hi; the variant is the
  // top two bits of lo, so the fourth group begins with 8, 9, a or b.
  lo = (lo & ~(0xC000ULL << 48)) | (0x8000ULL << 48);
  std::array<char, 40> b{};
  // hi fills the first three groups and lo the last two: 32 digits and 4 dashes, 36 characters
  // with room for the end.
  std::snprintf(b.data(), b.size(), "%08llx-%04llx-%04llx-%04llx-%012llx",
                static_cast<unsigned long long>(hi >> 32),
                static_cast<unsigned long long>((hi >> 16) & 0xFFFF),
                static_cast<unsigned long long>(hi & 0xFFFF),
                static_cast<unsigned long long>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
  return b.data();
}

// The Mount is kept by reference and must outlive the device.
AlpacaDevice::AlpacaDevice(Mount& mount, AlpacaIdentity identity, Clock clock)
    : mount_(mount), identity_(std::move(identity)), clock_(std::move(clock)) {
  // Filled in here so that answer can call clock_ without testing it.
  if (!clock_)
    clock_ = [] {
      // The real-time clock, since UTCDate and the sidereal time need the date, not just an
      // interval.
      timespec t{};
      ::clock_gettime(CLOCK_REALTIME, &t);
      return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
    };
}

// Finds or creates the state for an id. The reference holds until the next call, which may grow
// the vector and move its elements.
AlpacaDevice::ClientState& AlpacaDevice::client(std::uint32_t id) {
  for (ClientState& c : clients_)
    if (c.id == id) return c;
  // A new client starts unconnected, without a target and with heard at 0; the caller must set
  // heard at once, or this entry would be the next one replaced.
  ClientState fresh;
  fresh.id = id;
  if (clients_.size() < kAlpacaClients) return clients_.emplace_back(fresh);
  // With the list full, the client with the lowest heard gives up its place. If it returns it is
  // new again: it has to connect and set its target once more.
  ClientState& oldest = *std::min_element(
      clients_.begin(), clients_.end(),
      [](const ClientState& a, const ClientState& b) { return a.heard < b.heard; });
  oldest = fresh;
  return oldest;
}

HttpAnswer AlpacaDevice::answer(const HttpRequest& request) {
  // Serves as the clock for ClientState::heard. Requests that reach no member count too, which
  // does no harm, since just the order matters.
  ++requests_;
  const std::string_view path = request.path;
  const bool get = request.method == "GET", put = request.method == "PUT";
  const Params params(request);
  // A missing or unreadable ClientID counts as 0, so clients that send none share one connection
  // and one target.
  const std::uint32_t client_id = unsigned_value(params.find("ClientID")).value_or(0);
  const std::uint32_t transaction = unsigned_value(params.find("ClientTransactionID")).value_or(0);

  Reply reply;
  if (path.starts_with(kManagement)) {
    const std::string_view what = path.substr(kManagement.size());
    // The name is tested before the method: an unknown call is 404, a known one with another
    // method than GET is 400.
    if (what != "apiversions" && what != "v1/description" && what != "v1/configureddevices")
      return plain(404, "no Alpaca management call " + quote_name(path));
    if (!get) return plain(400, quote_name(path) + " takes GET");
    if (what == "apiversions") {
      reply = value(Json::array({1}));
    } else if (what == "v1/description") {
      reply = value({{"ServerName", kName},
                     {"Manufacturer", "puntamov"},
                     {"ManufacturerVersion", identity_.version},
                     {"Location", identity_.location}});
    } else {
      // The extra pair of braces makes one device object inside the array; without it the four
      // pairs would become four entries. DeviceNumber must agree with the number in kDevice.
      reply = value(Json::array({{{"DeviceName", kName},
                                  {"DeviceType", "Telescope"},
                                  {"DeviceNumber", 0},
                                  {"UniqueID", identity_.unique_id}}}));
    }
  } else {
    // Another device type or number, as in /api/v1/telescope/1/slewing, is 404; an unknown member
    // of telescope 0 is 400, further down.
    if (!path.starts_with(kApi) || !path.substr(kApi.size()).starts_with(kDevice))
      return plain(404,
                   "no Alpaca device at " + quote_name(path) + ": the link is telescope number 0");
    const std::string_view name = path.substr(kApi.size() + kDevice.size());
    const Member* member = nullptr;
    // The verb of a row whose name fits but whose method does not, for the message: GET on park
    // answers that it takes PUT.
    std::optional<Verb> other;
    for (const Member& m : kMembers) {
      if (m.name != name) continue;
      if ((m.verb == Verb::Get && get) || (m.verb == Verb::Put && put))
        member = &m;
      else
        other = m.verb;
    }
    if (!member) {
      if (!other) return plain(400, "the telescope has no member " + quote_name(name));
      return plain(400, quote_name(name) + " takes " + verb_text(*other));
    }
    // Reached once the member is known, so a wrong path or method neither creates a client nor
    // pushes one out.
    ClientState& c = client(client_id);
    c.heard = requests_;
    if (member->needs == Needs::Connection && !c.connected) {
      reply = failed(err::kNotConnected, "not connected: PUT connected with Connected=True first");
    } else {
      Access a{mount_,
               c,
               identity_,
               clock_(),
               request.peer.empty() ? "Alpaca" : "Alpaca " + request.peer,
               params};
      reply = member->answer(a);
    }
  }
  // Leaves before the counter moves, so a request that cannot be read uses up no
  // ServerTransactionID.
  if (!reply.bad_request.empty()) return plain(400, reply.bad_request);

  // After 4294967295 the count wraps to 0, which is skipped: the first number and the one after a
  // wrap are both 1.
  if (++server_transaction_ == 0) server_transaction_ = 1;
  Json body = Json::object();
  // The ordered JSON type writes keys as they are added, so Value comes first when there is one.
  if (reply.value) body["Value"] = std::move(*reply.value);
  body["ClientTransactionID"] = transaction;
  body["ServerTransactionID"] = server_transaction_;
  body["ErrorNumber"] = reply.error;
  body["ErrorMessage"] = reply.message;
  HttpAnswer a;
  // Written on one line. Bytes that are not valid UTF-8, in the machine's name for instance, are
  // replaced; by default dump would throw on them.
  a.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return a;
}

}  // namespace puntamov::link
