// The chart module alone: the gnomonic projection and the angles against values worked
// by hand, the text widths of the face against its own table, and the label placement
// on small fixtures (labels crowded onto one point, one that must be shown, the short
// form when the whole finds no room).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "chart/dejavu_sans.h"
#include "chart/labels.h"
#include "chart/projection.h"
#include "chart/svg.h"
#include "chart/symbols.h"

namespace puntamov::chart {
namespace {

constexpr double kDegree = std::numbers::pi / 180;

TEST(ChartProjection, GnomonicStandardCoordinates) {
  // On the plane tangent at the centre a place d degrees away lies tan(d) out; east is
  // +xi, north +eta.
  const struct {
    double ra0, dec0, ra, dec;
    double xi, eta;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},
      {0, 0, 10, 0, std::tan(10 * kDegree), 0},
      {0, 0, -10, 0, -std::tan(10 * kDegree), 0},
      {0, 0, 0, 20, 0, std::tan(20 * kDegree)},
      {120, 30, 120, 35, 0, std::tan(5 * kDegree)},
      // About the north pole, RA 0 is the centre's own meridian: RA 90 lies along +xi,
      // RA 180 along +eta (on past the pole from RA 0); 45° out is tan 45° = 1.
      {0, 90, 90, 45, 1, 0},
      {0, 90, 180, 45, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ra0 << ' ' << c.dec0 << " -> " << c.ra << ' ' << c.dec);
    const auto s = gnomonic(c.ra0, c.dec0, c.ra, c.dec);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->xi, c.xi, 1e-12);
    EXPECT_NEAR(s->eta, c.eta, 1e-12);
  }
  EXPECT_FALSE(gnomonic(0, 0, 90, 0));   // 90° away: at infinity
  EXPECT_FALSE(gnomonic(0, 0, 180, 0));  // behind
  EXPECT_NEAR(gnomonic_distance_degrees(*gnomonic(10, -20, 13, -18)),
              angle_between_degrees(10, -20, 13, -18), 1e-9);
}

TEST(ChartProjection, AnglesAndDirectionsBetweenPlaces) {
  const struct {
    double ra1, dec1, ra2, dec2;
    double degrees, position_angle;
  } cases[] = {
      {0, 0, 0, 10, 10, 0},     // north
      {0, 0, 10, 0, 10, 90},    // east
      {0, 0, 0, -10, 10, 180},  // south
      {0, 0, -10, 0, 10, 270},  // west
      {0, 60, 180, 60, 60, 0},  // over the pole, which is north
      {359, 0, 1, 0, 2, 90},    // across RA 0
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(angle_between_degrees(c.ra1, c.dec1, c.ra2, c.dec2), c.degrees, 1e-9);
    EXPECT_NEAR(position_angle_degrees(c.ra1, c.dec1, c.ra2, c.dec2), c.position_angle, 1e-9);
  }
}

TEST(ChartProjection, TheZenithAtTheCentreNorthUpEastLeft) {
  const Point centre{500, 500};
  const struct {
    double altitude, azimuth, x, y;
  } cases[] = {{90, 0, 500, 500},
               {0, 0, 500, 50},
               {0, 90, 50, 500},
               {0, 180, 500, 950},
               {45, 270, 725, 500}};
  for (const auto& c : cases) {
    const Point p = zenith_point(c.altitude, c.azimuth, centre, 5);
    EXPECT_NEAR(p.x, c.x, 1e-9) << c.altitude << ' ' << c.azimuth;
    EXPECT_NEAR(p.y, c.y, 1e-9) << c.altitude << ' ' << c.azimuth;
  }
}

TEST(ChartText, WidthsAreTheFacesAdvances) {
  // DejaVu Sans: 2048 units to the em; "1" 1303, "M" 1767, "i" 569, the blank 651.
  EXPECT_DOUBLE_EQ(text_width("1", 2048), 1303);
  EXPECT_DOUBLE_EQ(text_width("M1 i", 2048), 1767 + 1303 + 651 + 569);
  EXPECT_DOUBLE_EQ(text_width("", 11), 0);
  // A character of two bytes is one advance; one the table lacks is the widest.
  EXPECT_DOUBLE_EQ(text_width("ö", 2048), advance_units(U'ö'));
  EXPECT_GE(text_width("→", 2048), text_width("M", 2048));
  // The box: the face's ascent above the baseline and descent below.
  const Box b = text_box("M42", 11, 100, 200);
  EXPECT_DOUBLE_EQ(b.x0, 100);
  EXPECT_NEAR(b.y0, 200 - 1901.0 / 2048 * 11, 1e-9);
  EXPECT_NEAR(b.y1, 200 + 483.0 / 2048 * 11, 1e-9);
}

TEST(ChartSymbols, StarsStrictlyLargerWhenBrighter) {
  double fainter = 0;
  for (double m = 8; m >= -1.5; m -= 0.01) {
    const double r = star_radius(m, 4);
    EXPECT_GT(r, fainter) << m;
    fainter = r;
  }
}

bool overlap(const Box& a, const Box& b) { return a.overlaps(b); }

TEST(ChartLabels, CrowdedLabelsNeverCoverOneAnother) {
  // Twenty labels wanted at one point: each placed one is clear of every other and of
  // the symbol; the first few beside it, the rest farther out on leaders or left out.
  TakenBoxes taken({0, 0, 400, 400});
  const Point p{200, 200};
  taken.take({p.x - 3, p.y - 3, p.x + 3, p.y + 3});
  std::vector<LabelWish> wishes;
  for (int i = 0; i < 20; ++i)
    wishes.push_back({p, 3, std::to_string(i + 1) + " Star", std::to_string(i + 1), i == 19});
  const std::vector<PlacedLabel> placed = place_labels(wishes, 11, taken);
  ASSERT_EQ(placed.size(), wishes.size());
  int shown = 0, leaders = 0;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (!placed[i].shown) continue;
    ++shown;
    leaders += placed[i].leader;
    EXPECT_FALSE(overlap(placed[i].box, {p.x - 3, p.y - 3, p.x + 3, p.y + 3})) << i;
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      if (placed[j].shown) {
        EXPECT_FALSE(overlap(placed[i].box, placed[j].box)) << i << ' ' << j;
      }
    }
  }
  EXPECT_FALSE(placed[0].leader);  // the first takes the first place beside it
  EXPECT_GT(leaders, 0);
  EXPECT_GT(shown, 8);
  EXPECT_TRUE(placed[19].shown);  // the one that must be shown, however late
  EXPECT_EQ(placed[19].text, "20 Star");
}

TEST(ChartLabels, TheShortFormWhenTheWholeFindsNoRoom) {
  // A symbol in a narrow gap: "7" fits beside it, "7 Alpheratz" nowhere near.
  TakenBoxes taken({0, 0, 100, 30});
  const Point p{50, 15};
  taken.take({0, 0, 40, 30});
  taken.take({62, 0, 100, 30});
  taken.take({p.x - 2, p.y - 2, p.x + 2, p.y + 2});
  const std::vector<PlacedLabel> placed =
      place_labels({{p, 2, "7 Alpheratz", "7", false}, {p, 2, "8 Mirach", "", false}}, 11, taken);
  ASSERT_TRUE(placed[0].shown);
  EXPECT_EQ(placed[0].text, "7");
  EXPECT_FALSE(placed[1].shown);  // no short form: left out
}

}  // namespace
}  // namespace puntamov::chart
