// The link's protocols alone: the LX200 values and answers against a recording mount,
// Stellarium's framing, and the equinox of Stellarium's places against Meeus.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "link/equinox.h"
#include "link/lx200.h"
#include "link/stellarium.h"
#include "tests/link/recording_mount.h"

namespace puntamov::link {
namespace {

using star_record::DecParts;
using star_record::RaParts;

TEST(Lx200Values, RaInEveryFormTheClientsSend) {
  struct Case {
    const char* text;
    std::optional<RaParts> ra;
  } cases[] = {
      {"10:30:00", RaParts{10, 30, 0, 0}},
      {" 10:30:00", RaParts{10, 30, 0, 0}},  // LX200 with the blank, INDI without
      {"23:59:59", RaParts{23, 59, 59, 0}},
      {"00:00:01", RaParts{0, 0, 1, 0}},
      {"10:30.5", RaParts{10, 30, 30, 0}},  // low precision: tenths of a minute
      {"10:30:15.7", RaParts{10, 30, 15, 7}},
      {"24:00:00", std::nullopt},
      {"10:60:00", std::nullopt},
      {"10:30:60", std::nullopt},
      {"1a:30:00", std::nullopt},
      {"10:30", std::nullopt},
      {"10:30:00x", std::nullopt},
      {"", std::nullopt},
      {"-1:30:00", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_lx200_ra(c.text);
    ASSERT_EQ(got.has_value(), c.ra.has_value()) << '"' << c.text << '"';
    if (got) {
      EXPECT_TRUE(same(*got, *c.ra)) << c.text;
    }
  }
}

TEST(Lx200Values, DecWithEverySeparatorAndBothPrecisions) {
  struct Case {
    std::string text;
    std::optional<DecParts> dec;
  } cases[] = {
      {"+20*15:00", DecParts{false, 20, 15, 0}},
      {" +20*15:00", DecParts{false, 20, 15, 0}},
      {"-05:30:20", DecParts{true, 5, 30, 20}},
      {"-05'30'20", DecParts{true, 5, 30, 20}},
      {"-05\xDF"
       "30:20",
       DecParts{true, 5, 30, 20}},
      {"+45*10", DecParts{false, 45, 10, 0}},
      {"-00*30:15", DecParts{true, 0, 30, 15}},  // south of the equator by half a degree
      {"-00*00:00", DecParts{false, 0, 0, 0}},
      {"20*15:00", DecParts{false, 20, 15, 0}},
      {"+90*00:00", DecParts{false, 90, 0, 0}},
      {"-90*00", DecParts{true, 90, 0, 0}},
      {"+90*00:01", std::nullopt},
      {"+91*00:00", std::nullopt},
      {"+20*60:00", std::nullopt},
      {"+20*15:60", std::nullopt},
      {"+20x15:00", std::nullopt},
      {"+ab*cd:ef", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_lx200_dec(c.text);
    ASSERT_EQ(got.has_value(), c.dec.has_value()) << '"' << c.text << '"';
    if (got) {
      EXPECT_TRUE(same(*got, *c.dec)) << c.text;
    }
  }
}

TEST(Lx200Values, PositionTextsRoundWithTheirCarries) {
  // RA: hours, rounded to the second or the tenth of a minute, past 24 h back to 0.
  EXPECT_EQ(lx200_ra_text(10.5, true), "10:30:00");
  EXPECT_EQ(lx200_ra_text(10.5, false), "10:30.0");
  EXPECT_EQ(lx200_ra_text(23.99999, true), "00:00:00");
  EXPECT_EQ(lx200_ra_text(23.999, false), "23:59.9");
  EXPECT_EQ(lx200_ra_text(-0.25, true), "23:45:00");
  EXPECT_EQ(lx200_ra_text(1 + 59.0 / 60 + 59.6 / 3600, true), "02:00:00");
  // DEC: the sign, degrees, minutes (and seconds), a rounding to 0 is north.
  EXPECT_EQ(lx200_dec_text(-0.25, true), "-00*15:00");
  EXPECT_EQ(lx200_dec_text(-0.25, false), "-00*15");
  EXPECT_EQ(lx200_dec_text(-0.00001, true), "+00*00:00");
  EXPECT_EQ(lx200_dec_text(45 + 59.0 / 60 + 59.7 / 3600, true), "+46*00:00");
  EXPECT_EQ(lx200_dec_text(-89.99999, false), "-90*00");
}

class Session : public ::testing::Test {
 protected:
  RecordingMount mount;
  Lx200Session session{mount, "LX200 test"};
  std::string feed(const std::string& bytes) {
    std::string out;
    EXPECT_TRUE(session.feed(bytes, out));
    return out;
  }
};

TEST_F(Session, AnswersTheConnectSequencesOfTheClients) {
  mount.clock = {false, 0, 0, 60, 2027, 1, 2, 21, 5, 9};  // the machine's clock, no site
  EXPECT_EQ(feed("\x06"), "P");
  EXPECT_EQ(feed(":GVP#"), "puntamov-link#");
  EXPECT_EQ(feed(":GR#:GD#"), "10:30:00#-20*15:00#");
  // Without a site: the clock and the zone, and no answer where the link would have to
  // make a value up (latitude, longitude, sidereal time, altitude, azimuth).
  EXPECT_EQ(feed(":GC#:GL#:GG#"), "01/02/27#21:05:09#-01#");
  EXPECT_EQ(feed(":Gt#:Gg#:GS#:GA#:GZ#"), "");
  // The 24-hour clock, no distance bars (nothing moves), a polar mount that tracks.
  EXPECT_EQ(feed(":Gc#:D#:GW#"), "24##PT1#");
  // Motion, rate, focus and stop: no answer, nothing moved.
  EXPECT_EQ(feed(":Me#:Mn#:Ms#:Mw#:RC#:RG#:RM#:RS#:F+#:F-#:FQ#:FF#:FS#:Q#:Qe#:Qn#:Qs#:Qw#"), "");
  // Unknown commands are ignored; the connection stays.
  EXPECT_EQ(feed(":XYZ#:GR#"), "10:30:00#");
  EXPECT_TRUE(mount.calls.empty());
}

TEST_F(Session, SettersCheckWhatTheyAreGiven) {
  const std::string date_taken = "1Updating Planetary Data#                              #";
  struct Case {
    const char* sent;
    std::string answer;
  } cases[] = {
      {":St+45*04#", "1"},
      {":St -33*52#", "1"},
      {":St45*04#", "1"},
      {":St+45*04:30#", "1"},
      {":St+90*00#", "1"},
      {":Sts45*00#", "0"},
      {":St+91*00#", "0"},
      {":St+45*60#", "0"},
      {":St#", "0"},
      {":Sg352*19#", "1"},
      {":Sg 007*41#", "1"},
      {":Sg360*00#", "1"},
      {":Sg361*00#", "0"},
      {":Sg35x*19#", "0"},
      {":SG-01#", "1"},
      {":SG+05.5#", "1"},
      {":SG 00#", "1"},
      {":SG+25#", "0"},
      {":SGab#", "0"},
      {":SL21:00:00#", "1"},
      {":SL 00:00:00#", "1"},
      {":SL24:00:00#", "0"},
      {":SL21:60:00#", "0"},
      {":SL21:00#", "0"},
      {":SC01/02/27#", date_taken},
      {":SC02/29/28#", date_taken},
      {":SC12/31/99#", date_taken},
      {":SC99/99/99#", "0"},
      {":SC02/29/27#", "0"},
      {":SC04/31/27#", "0"},
      {":SC00/10/27#", "0"},
      {":SC1/2/27#", "0"},
      {":SC#", "0"},
      {":Sw4#", "1"},
      {":Sw9#", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(feed(c.sent), c.answer) << c.sent;
  EXPECT_TRUE(mount.calls.empty());
}

TEST_F(Session, SiteAndClockFromTheRememberedSite) {
  mount.clock = {true, 45.07, 7.69, 60, 2027, 1, 2, 21, 5, 9, 240, 13.5125};
  mount.horizon_now = Horizon{-12.5, 359.999};
  // West positive: 7.69 E is 352.31 W; a +01 zone adds -01 hours for UTC.
  EXPECT_EQ(feed(":GC#:GL#:GG#:Gt#:Gg#"), "01/02/27#21:05:09#-01#+45*04#352*19#");
  EXPECT_EQ(feed(":GS#"), "13:30:45#");
  // Altitude and azimuth to the second in high precision, to the minute in low.
  EXPECT_EQ(feed(":GA#:GZ#"), "-12*30'00#359*59'56#");
  EXPECT_EQ(feed(":U#:GA#:GZ#:U#"), "-12*30#000*00#");
  mount.horizon_now = Horizon{45.99999, 0.0001};
  EXPECT_EQ(feed(":GA#:GZ#"), "+46*00'00#000*00'00#");
  mount.clock.longitude = -70.5;  // west of Greenwich
  EXPECT_EQ(feed(":Gg#"), "070*30#");
}

TEST_F(Session, GoToNeedsBothHalvesAndKeepsAHalfThatWasRefused) {
  EXPECT_EQ(feed(":MS#"), "1No target: set RA and DEC first#");
  EXPECT_EQ(feed(":Sr10:30:00#"), "1");
  EXPECT_EQ(feed(":MS#"), "1No target: set RA and DEC first#");
  EXPECT_EQ(feed(":Sd +20*15:00#"), "1");
  EXPECT_EQ(feed(":Sr25:00:00#:Sd+95*00:00#"), "00");  // refused: the halves stay
  EXPECT_EQ(feed(":MS#"), "0");
  ASSERT_EQ(mount.calls.size(), 1u);
  EXPECT_EQ(mount.calls[0].first, "goto LX200 test");
  EXPECT_TRUE(same(mount.calls[0].second.ra, {10, 30, 0, 0}));
  EXPECT_TRUE(same(mount.calls[0].second.dec, {false, 20, 15, 0}));
  // A refusal: 1, its reason, '#' (a '#' in the reason would end it early).
  mount.next = {false, "below the horizon # now", true};
  EXPECT_EQ(feed(":MS#"), "1below the horizon   now#");
  // A sync stores the target; its answer is any text ending in '#'.
  mount.next = {true, "", false};
  const std::string synced = feed(":CM#");
  EXPECT_EQ(synced.back(), '#');
  EXPECT_EQ(mount.calls.back().first, "sync LX200 test");
  // A sync refused has no answer of its own: its text says so.
  mount.next = {false, "the program is running in drive C", false};
  EXPECT_EQ(feed(":CM#"), "not synced: the program is running in drive C#");
}

TEST_F(Session, CommandsInOnePacketAndInPieces) {
  EXPECT_EQ(feed(":Sr10:3"), "");
  EXPECT_EQ(feed("0:00#:Sd+2"), "1");
  EXPECT_EQ(feed("0*15:00#:M"), "1");
  EXPECT_EQ(feed("S#:GR"), "0");
  EXPECT_EQ(feed("#"), "10:30:00#");
  // Bytes before a ':' are noise, a '#' alone clears (as some clients send first).
  EXPECT_EQ(feed("##xx:GD#"), "-20*15:00#");
}

TEST_F(Session, AShareOfCommandsLeavesTheRestForLater) {
  std::string out;
  const std::string sent = "\x06:GR#:GD#:GR#";
  Lx200Session::Fed f = session.feed_some(sent, out, 2);
  EXPECT_EQ(f.used, 5u);  // the ACK and :GR#, nothing of the third
  EXPECT_EQ(f.commands, 2);
  EXPECT_EQ(out, "P10:30:00#");
  EXPECT_FALSE(session.begun());
  f = session.feed_some(std::string_view(sent).substr(5, 6), out, 2);  // ":GD#:G"
  EXPECT_EQ(f.used, 6u);
  EXPECT_EQ(f.commands, 1);
  EXPECT_TRUE(session.begun());
  // A fresh start: the half command, the target and the precision go.
  feed(":U#:Sr10:30:00#:Sd+20*15:00#");
  session.reset();
  EXPECT_FALSE(session.begun());
  EXPECT_EQ(feed("R#:GR#:MS#"), "10:30:00#1No target: set RA and DEC first#");
}

TEST_F(Session, PrecisionTogglesAndEveryConnectionStartsHigh) {
  EXPECT_EQ(feed(":U#:GR#:GD#"), "10:30.0#-20*15#");
  EXPECT_EQ(feed(":U#:GR#"), "10:30:00#");
  feed(":U#");
  Lx200Session other(mount, "another");
  std::string out;
  other.feed(":GR#", out);
  EXPECT_EQ(out, "10:30:00#");
}

TEST_F(Session, ALineLongerThanTheLongestCommandEndsTheSession) {
  std::string out;
  EXPECT_TRUE(session.feed(std::string(kLongestLx200Line, 'x'), out));
  EXPECT_FALSE(session.feed("x", out));
  Lx200Session fresh(mount, "fresh");
  EXPECT_TRUE(fresh.feed(":Sr" + std::string(kLongestLx200Line - 3, '1') + "#", out));
}

std::string goto_message(std::uint32_t ra, std::int32_t dec) {
  std::string m;
  auto put = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) m += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(20, 2);
  put(0, 2);
  put(1234567, 8);
  put(ra, 4);
  put(static_cast<std::uint32_t>(dec), 4);
  return m;
}

TEST(StellariumFraming, GotosWholeInPiecesAndSeveralInOnePacket) {
  StellariumReader reader;
  std::vector<WirePlace> got;
  const auto on = [&](WirePlace p) { got.push_back(p); };
  const std::string a = goto_message(0x80000000u, 0x20000000);   // 12 h, +45 degrees
  const std::string b = goto_message(0x40000000u, -0x10000000);  // 6 h, -22.5 degrees
  for (char c : a) ASSERT_TRUE(reader.feed(std::string(1, c), on));
  ASSERT_TRUE(reader.feed(b + b.substr(0, 7), on));
  ASSERT_TRUE(reader.feed(b.substr(7), on));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_DOUBLE_EQ(got[0].ra_hours, 12);
  EXPECT_DOUBLE_EQ(got[0].dec_degrees, 45);
  EXPECT_DOUBLE_EQ(got[1].ra_hours, 6);
  EXPECT_DOUBLE_EQ(got[1].dec_degrees, -22.5);
  // A message of another type is skipped whole.
  std::string other = goto_message(0, 0);
  other[2] = 5;
  ASSERT_TRUE(reader.feed(other, on));
  EXPECT_EQ(got.size(), 3u);
  // Lengths no message has: noise.
  StellariumReader noise;
  EXPECT_FALSE(noise.feed(std::string("\xFF\xFF\x00\x00", 4), on));
  StellariumReader tiny;
  EXPECT_FALSE(tiny.feed(std::string("\x02\x00\x00\x00", 4), on));
}

TEST(StellariumFraming, PositionMessage) {
  const std::string m = stellarium_position({18, -45}, 0x0102030405060708);
  ASSERT_EQ(m.size(), kStellariumPositionLength);
  EXPECT_EQ(m.substr(0, 4), std::string("\x18\x00\x00\x00", 4));
  EXPECT_EQ(m.substr(4, 8), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
  EXPECT_EQ(m.substr(12, 4), std::string("\x00\x00\x00\xC0", 4));  // 3/4 of 2^32
  EXPECT_EQ(m.substr(16, 4), std::string("\x00\x00\x00\xE0", 4));  // -2^29
  EXPECT_EQ(m.substr(20, 4), std::string(4, '\0'));
  EXPECT_EQ(wire_ra(24), 0u);
  EXPECT_EQ(wire_ra(-6), 0xC0000000u);
}

double hms(double h, double m, double s) { return h + m / 60 + s / 3600; }
double dms(double d, double m, double s) { return d + m / 60 + s / 3600; }

TEST(StellariumEquinox, AGotoInJ2000IsTheApparentPlaceOfMeeus23a) {
  // Meeus, Astronomical Algorithms, Example 23.a: theta Persei on 2028 Nov 13.19 TD,
  // J2000 2h44m11.986s +49d13'42.48", proper motion +0.03425 s and -0.0895" a year;
  // apparent 2h46m14.390s +49d21'07.45". Stellarium sends the J2000 place with the motion
  // carried to the date (28.87 years).
  const double years = (2462088.69 - 2451545.0) / 365.25;
  const WirePlace sent{hms(2, 44, 11.986 + 0.03425 * years), dms(49, 13, 42.48 - 0.0895 * years)};
  // 2028 Nov 13.19 TD in UTC seconds since 1970 (TT - UTC = 69.184 s).
  const double unix_seconds = (2462088.69 - 2440587.5) * 86400 - 69.184;
  const Place p = place_of_date(sent, Equinox::J2000, unix_seconds);
  const double cos_dec = std::cos(p.dec_degrees * M_PI / 180);
  EXPECT_NEAR((p.ra_hours - hms(2, 46, 14.390)) * 15 * 3600 * cos_dec, 0, 0.5);  // arcseconds
  EXPECT_NEAR((p.dec_degrees - dms(49, 21, 7.45)) * 3600, 0, 0.5);
  // The record's rounding: 2h46m14.4s +49d21'07".
  const Target t = target_of(p);
  EXPECT_TRUE(same(t.ra, {2, 46, 14, 4}));
  EXPECT_TRUE(same(t.dec, {false, 49, 21, 7}));
  // The stored place reported back in J2000 lies within 1" of the place sent.
  const WirePlace back = place_for_client(place_of(t), Equinox::J2000, unix_seconds);
  EXPECT_NEAR((back.ra_hours - sent.ra_hours) * 15 * 3600 * cos_dec, 0, 1.0);
  EXPECT_NEAR((back.dec_degrees - sent.dec_degrees) * 3600, 0, 1.0);
  // Set to JNow, Stellarium's places are taken as they are.
  const Place jnow = place_of_date(sent, Equinox::JNow, unix_seconds);
  EXPECT_DOUBLE_EQ(jnow.ra_hours, sent.ra_hours);
  EXPECT_DOUBLE_EQ(jnow.dec_degrees, sent.dec_degrees);
}

}  // namespace
}  // namespace puntamov::link
