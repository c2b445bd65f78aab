// When tonight is: the zones TZ may name, the local times the clocks skip or show twice
// in spring and autumn (refused, with the zone and the time), the next HH:MM on the
// clock, dusk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "almanac/when.h"

namespace puntamov::almanac {
namespace {

namespace fs = std::filesystem;

// Rome's and Sydney's rules, which need no zone database.
constexpr const char* kRome = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";

// Unix seconds of a UTC time.
double utc(int y, int mo, int d, int h, int mi, int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d;
  tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
  return static_cast<double>(::timegm(&tm));
}

// TZ for the length of a test.
class ZoneScope {
 public:
  explicit ZoneScope(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ZoneScope() {
    ::unsetenv("TZ");
    ::tzset();
  }
};

// A compiled zone file of one rule, +05:45 all year, written byte by byte: the header
// ("TZif", version 1, 15 bytes unused, six counts), one local time type and its name.
std::string one_rule_zone() {
  std::string z = "TZif";
  z.append(16, '\0');
  const auto count = [&](unsigned v) {
    for (int shift = 24; shift >= 0; shift -= 8) z += static_cast<char>((v >> shift) & 0xff);
  };
  for (const unsigned v : {0u, 0u, 0u, 0u, 1u, 4u}) count(v);  // ut, std, leap, time, type, char
  count(5 * 3600 + 45 * 60);                                   // the offset
  z += '\0';                                                   // not summer time
  z += '\0';                                                   // its name at 0
  z.append("XYT", 4);
  return z;
}

TEST(TonightWhen, TzMustNameAZone) {
  char tmpl[] = "/tmp/puntamov-zones-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  fs::create_directories(dir / "Test");
  std::ofstream(dir / "Test" / "Zone", std::ios::binary) << one_rule_zone();
  std::ofstream(dir / "Test" / "Text") << "Europe/Rome\n";
  ASSERT_EQ(::mkfifo((dir / "Test" / "Fifo").c_str(), 0600), 0);  // must not hold the run
  const std::string absolute = (dir / "Test" / "Zone").string();
  const struct {
    std::string tz;
    bool ok;
  } cases[] = {
      {"Test/Zone", true},
      {":Test/Zone", true},
      {absolute, true},
      {kRome, true},
      {kSydney, true},
      {"UTC0", true},
      {"EST5EDT", true},  // the library's own change dates
      {"<+0545>-5:45", true},
      {"NZST-12NZDT,J60/2,300/3", true},
      {"", true},  // UTC
      {"Europe/Rome", false},  // not beneath this TZDIR
      {"Nowhere", false},
      {"XYZ", false},  // a name without its offset
      {":Nowhere", false},
      {"CET-1CEST,M3.5.0", false},  // a start without an end
      {"CET-1CEST,M13.5.0,M10.5.0", false},
      {"UTC+99", false},
      {"<+01>", false},
      {"CET-1 CEST", false},
      {"Test/Text", false},
      {"Test/Fifo", false},
      {"Test", false},  // a folder
  };
  for (const auto& c : cases) {
    const auto problem = tz_problem(c.tz.c_str(), dir.c_str());
    EXPECT_EQ(!problem, c.ok) << c.tz << ": " << problem.value_or("");
    if (problem) {
      EXPECT_EQ(problem->find("TZ '" + c.tz + "' names no time zone"), 0u) << *problem;
      EXPECT_EQ(problem->find('\n'), std::string::npos);
    }
  }
  EXPECT_FALSE(tz_problem(nullptr, dir.c_str()));  // not set: the system's zone

  // The file that passes is one the C library reads: +05:45, not UTC.
  ::setenv("TZDIR", dir.c_str(), 1);
  {
    const ZoneScope zone("Test/Zone");
    const LocalMoments m = local_moments({2027, 1, 2, 12, 0, 0, std::nullopt});
    ASSERT_EQ(m.count, 1);
    EXPECT_EQ(m.first, utc(2027, 1, 2, 6, 15));
  }
  ::unsetenv("TZDIR");
  fs::remove_all(dir);
}

TEST(TonightWhen, TimesTheClocksSkipOrShowTwiceAreRefused) {
  struct Case {
    const char* zone;
    const char* text;
    double now;
    double seconds;               // the moment, when it is taken
    std::vector<std::string> in;  // what the refusal says
  };
  const std::string rome = std::string("TZ '") + kRome + "'";
  const std::string sydney = std::string("TZ '") + kSydney + "'";
  const double jan = utc(2027, 1, 2, 14, 15, 20);
  const Case cases[] = {
      // Rome, spring: the clocks go from 02:00 to 03:00 on 2027-03-28.
      {kRome, "2027-03-28T01:59", jan, utc(2027, 3, 28, 0, 59), {}},
      {kRome, "2027-03-28T02:00", jan, 0, {"2027-03-28 02:00 is no time in " + rome, "forward 60"}},
      {kRome, "2027-03-28 02:30", jan, 0, {"2027-03-28 02:30 is no time in " + rome}},
      {kRome, "2027-03-28T02:59:59", jan, 0, {"2027-03-28 02:59:59 is no time in " + rome}},
      {kRome, "2027-03-28T03:00", jan, utc(2027, 3, 28, 1, 0), {}},
      // Rome, autumn: from 03:00 back to 02:00 on 2027-10-31.
      {kRome, "2027-10-31T01:59", jan, utc(2027, 10, 30, 23, 59), {}},
      {kRome,
       "2027-10-31T02:00",
       jan,
       0,
       {"2027-10-31 02:00 comes twice in " + rome + " (at +02:00, then at +01:00)",
        ": give an offset, such as 2027-10-31T02:00+02:00"}},
      {kRome, "2027-10-31T02:30", jan, 0, {"2027-10-31 02:30 comes twice in " + rome}},
      {kRome, "2027-10-31T02:30+01:00", jan, utc(2027, 10, 31, 1, 30), {}},
      {kRome, "2027-10-31T02:30Z", jan, utc(2027, 10, 31, 2, 30), {}},
      {kRome, "2027-10-31T03:00", jan, utc(2027, 10, 31, 2, 0), {}},
      // The same as HH:MM: the next 02:30 on the clock.
      {kRome, "02:30", utc(2027, 3, 27, 12, 0), 0, {"2027-03-28 02:30 is no time in " + rome}},
      {kRome, "02:30", utc(2027, 3, 28, 12, 0), utc(2027, 3, 29, 0, 30), {}},
      {kRome, "02:30", utc(2027, 10, 30, 12, 0), 0, {"2027-10-31 02:30 comes twice in " + rome}},
      // Between the two 02:30s the second is still to come: still a time shown twice.
      {kRome, "02:30", utc(2027, 10, 31, 0, 45), 0, {"2027-10-31 02:30 comes twice"}},
      {kRome, "02:30", utc(2027, 10, 31, 1, 45), utc(2027, 11, 1, 1, 30), {}},
      // Sydney: forward on 2027-10-03 at 02:00, back on 2027-04-04 at 03:00.
      {kSydney, "2027-10-03T02:30", jan, 0, {"2027-10-03 02:30 is no time in " + sydney}},
      {kSydney,
       "2027-04-04T02:30",
       jan,
       0,
       {"2027-04-04 02:30 comes twice in " + sydney + " (at +11:00, then at +10:00)",
        "such as 2027-04-04T02:30+11:00"}},
      {kSydney, "2027-01-02T21:00", jan, utc(2027, 1, 2, 10, 0), {}},
  };
  for (const Case& c : cases) {
    const ZoneScope zone(c.zone);
    const AtTime at = parse_at(c.text, c.now);
    EXPECT_FALSE(at.dusk);
    if (c.in.empty()) {
      EXPECT_EQ(at.refusal, "") << c.text;
      ASSERT_TRUE(at.seconds) << c.text;
      EXPECT_EQ(*at.seconds, c.seconds) << c.text;
      continue;
    }
    EXPECT_FALSE(at.seconds) << c.text;
    for (const std::string& part : c.in)
      EXPECT_NE(at.refusal.find(part), std::string::npos) << c.text << ": " << at.refusal;
    EXPECT_EQ(at.refusal.find('\n'), std::string::npos);
  }
}

TEST(TonightWhen, TheNextTimeTheClockShows) {
  const ZoneScope zone(kRome);
  const double now = utc(2027, 1, 2, 14, 15, 20);  // 15:15:20 in Rome
  const struct {
    const char* text;
    double seconds;  // 0: refused as unreadable
  } cases[] = {
      {"21:00", utc(2027, 1, 2, 20, 0)},
      {"15:15", utc(2027, 1, 2, 14, 15)},  // this minute
      {"15:14", utc(2027, 1, 3, 14, 14)},  // just past: tomorrow
      {"9:05", utc(2027, 1, 3, 8, 5)},
      {"00:00", utc(2027, 1, 2, 23, 0)},
      {"23:59", utc(2027, 1, 2, 22, 59)},
      {"24:00", 0},
      {"21:60", 0},
      {"21:5", 0},
      {"21:00:00", 0},
      {"2100", 0},
      {"-1:00", 0},
      {"21:00Z", 0},
      {"dusk ", 0},
      {"Dusk", 0},
  };
  for (const auto& c : cases) {
    const AtTime at = parse_at(c.text, now);
    if (c.seconds == 0) {
      EXPECT_FALSE(at.seconds) << c.text;
      EXPECT_FALSE(at.dusk) << c.text;
      EXPECT_EQ(at.refusal.find("option '--at' takes a time such as"), 0u) << at.refusal;
      EXPECT_NE(at.refusal.find(std::string("not '") + c.text + "'"), std::string::npos);
      continue;
    }
    EXPECT_EQ(at.refusal, "") << c.text;
    ASSERT_TRUE(at.seconds) << c.text;
    EXPECT_EQ(*at.seconds, c.seconds) << c.text;
  }
  const AtTime dusk = parse_at("dusk", now);
  EXPECT_TRUE(dusk.dusk);
  EXPECT_FALSE(dusk.seconds);
  EXPECT_EQ(dusk.refusal, "");
}

}  // namespace
}  // namespace puntamov::almanac
