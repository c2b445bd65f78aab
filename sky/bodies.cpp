#include "sky/bodies.h"

#include <erfa.h>
#include <erfam.h>
#include <libnova/jupiter.h>
#include <libnova/mars.h>
#include <libnova/mercury.h>
#include <libnova/neptune.h>
#include <libnova/saturn.h>
#include <libnova/uranus.h>
#include <libnova/venus.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sky/observer.h"
#include "sky/rising.h"

namespace puntamov::sky {

namespace {

// Light travels one au in this many days.
constexpr double kLightDaysPerAu = ERFA_AULT / ERFA_DAYSEC;

// The planet's heliocentric place at a Julian date of TT, au, on the J2000 equator and
// equinox: libnova's VSOP87 series (its rectangular places, already turned from the
// VSOP87 ecliptic to the FK5 equator). The FK5 frame and the ICRS differ by 0.02",
// far below the series' truncation.
void planet_heliocentric(Body b, double jd_tt, double out[3]) {
  ln_rect_posn p{};
  switch (b) {
    case Body::Mercury:
      ln_get_mercury_rect_helio(jd_tt, &p);
      break;
    case Body::Venus:
      ln_get_venus_rect_helio(jd_tt, &p);
      break;
    case Body::Mars:
      ln_get_mars_rect_helio(jd_tt, &p);
      break;
    case Body::Jupiter:
      ln_get_jupiter_rect_helio(jd_tt, &p);
      break;
    case Body::Saturn:
      ln_get_saturn_rect_helio(jd_tt, &p);
      break;
    case Body::Uranus:
      ln_get_uranus_rect_helio(jd_tt, &p);
      break;
    case Body::Neptune:
      ln_get_neptune_rect_helio(jd_tt, &p);
      break;
    case Body::Moon:
      break;
  }
  out[0] = p.X;
  out[1] = p.Y;
  out[2] = p.Z;
}

// North poles of the ring plane and of Uranus' equator (ICRS, degrees).
constexpr double kSaturnPole[2] = {40.589, 83.537};
constexpr double kUranusPole[2] = {257.311, -15.175};

// Elevation in degrees of the observer above the plane whose pole is given, seen from
// the body at `geocentric` (body less observer).
double tilt_of(const double pole_degrees[2], double geocentric[3]) {
  double pole[3], toward_observer[3];
  eraS2c(pole_degrees[0] * ERFA_DD2R, pole_degrees[1] * ERFA_DD2R, pole);
  eraSxp(-1.0, geocentric, toward_observer);
  double unit[3], length = 0;
  eraPn(toward_observer, &length, unit);
  return std::asin(eraPdp(pole, unit)) / ERFA_DD2R;
}

double angle_degrees(double a[3], double b[3]) {
  // ERFA's prototypes take no const.
  return eraSepp(a, b) / ERFA_DD2R;
}

// The Earth's heliocentric position, au; eraEpv00 warns outside 1900-2100 and still
// answers.
void earth_heliocentric(double tt, double tt_fraction, double out[3]) {
  double pvh[2][3], pvb[2][3];
  eraEpv00(tt, tt_fraction, pvh, pvb);
  eraCp(pvh[0], out);
}

}  // namespace

std::string_view body_name(Body b) {
  switch (b) {
    case Body::Mercury:
      return "Mercurio";
    case Body::Venus:
      return "Venere";
    case Body::Mars:
      return "Marte";
    case Body::Jupiter:
      return "Giove";
    case Body::Saturn:
      return "Saturno";
    case Body::Uranus:
      return "Urano";
    case Body::Neptune:
      return "Nettuno";
    case Body::Moon:
      return "Luna";
  }
  return "";
}

BodyPlace body_place(Body b, double tt, double tt_fraction, const double observer_au[3]) {
  double observer[3] = {observer_au[0], observer_au[1], observer_au[2]};
  double earth[3];
  earth_heliocentric(tt, tt_fraction, earth);
  double observer_heliocentric[3];
  eraPpp(earth, observer, observer_heliocentric);

  BodyPlace out;
  double seen[3] = {0, 0, 0};  // body less observer, at the time the light left it
  double sun_to_body[3];       // heliocentric body at that time
  double tau = 0;              // light time, days
  for (int pass = 0; pass < 3; ++pass) {
    if (b == Body::Moon) {
      double pv[2][3];
      eraMoon98(tt, tt_fraction - tau, pv);
      eraPmp(pv[0], observer, seen);
      eraPpp(earth, pv[0], sun_to_body);
    } else {
      planet_heliocentric(b, tt + (tt_fraction - tau), sun_to_body);
      eraPmp(sun_to_body, observer_heliocentric, seen);
    }
    tau = eraPm(seen) * kLightDaysPerAu;
  }
  out.distance_au = eraPm(seen);
  double ra = 0, dec = 0;
  eraC2s(seen, &ra, &dec);
  out.astrometric = {eraAnp(ra) * 12 / ERFA_DPI, dec / ERFA_DD2R};

  if (b == Body::Moon) {
    // The Moon travels with the Earth: its light time against the Earth leaves no
    // annual aberration to add. Only the rotation to the true equator and equinox.
    double rnpb[3][3], of_date[3];
    eraPnm06a(tt, tt_fraction, rnpb);
    eraRxp(rnpb, seen, of_date);
    eraC2s(of_date, &ra, &dec);
    out.apparent = {eraAnp(ra) * 12 / ERFA_DPI, dec / ERFA_DD2R};
  } else {
    out.apparent = apparent_of_gcrs(seen, tt, tt_fraction);
  }

  // Phase angle: at the body, between the Sun and the observer.
  double to_sun[3], to_observer[3];
  eraSxp(-1.0, sun_to_body, to_sun);
  eraSxp(-1.0, seen, to_observer);
  out.phase_degrees = angle_degrees(to_sun, to_observer);
  double tilt = 0;
  if (b == Body::Saturn) tilt = tilt_of(kSaturnPole, seen);
  if (b == Body::Uranus) tilt = tilt_of(kUranusPole, seen);
  out.magnitude = body_magnitude(b, eraPm(sun_to_body), out.distance_au, out.phase_degrees, tilt);
  return out;
}

Place sun_place(double tt, double tt_fraction) {
  double earth[3], sun[3];
  earth_heliocentric(tt, tt_fraction, earth);
  eraSxp(-1.0, earth, sun);
  return apparent_of_gcrs(sun, tt, tt_fraction);
}

std::optional<Moment> next_sun_sinking(const Site& site, const Moment& from, double altitude,
                                       double days) {
  // The Sun's place and the sidereal time are taken every six hours and drawn straight
  // between (the Sun moves a degree a day: a straight line is off by well under a
  // thousandth of a degree), so that ten-minute steps through a year stay cheap. The
  // search for a short dip below the altitude (near a pole its daily swing is a few
  // tenths of a degree) is the same as for a short climb.
  constexpr double kNodeHours = 6;
  struct Node {
    double ra = 0, dec = 0, lst = 0;  // radians
    bool made = false;
  };
  std::vector<Node> nodes(static_cast<std::size_t>(days * 24 / kNodeHours) + 2);
  const auto node = [&](std::size_t k) -> const Node& {
    Node& n = nodes[std::min(k, nodes.size() - 1)];
    if (!n.made) {
      const Moment m = later(from, static_cast<double>(k) * kNodeHours);
      const Place sun = sun_place(m.tt, m.tt_fraction);
      n = {sun.ra_hours * ERFA_D2PI / 24, sun.dec_degrees * ERFA_DD2R,
           local_sidereal_hours(site, m) * ERFA_D2PI / 24, true};
    }
    return n;
  };
  const double latitude = site.latitude * ERFA_DD2R;
  const double sine_of_altitude = std::sin(altitude * ERFA_DD2R);
  // Above zero while the Sun is below the altitude (compared as sines).
  const auto below = [&](double hours) {
    const double at = std::max(hours, 0.0) / kNodeHours;
    const auto k = static_cast<std::size_t>(at);
    const double part = at - static_cast<double>(k);
    const Node& n0 = node(k);
    const Node& n1 = node(k + 1);
    const double ra = n0.ra + eraAnpm(n1.ra - n0.ra) * part;
    const double dec = n0.dec + (n1.dec - n0.dec) * part;
    const double lst = n0.lst + part * kNodeHours * ERFA_D2PI / 24 * 1.00273790935;
    const double sine = std::sin(latitude) * std::sin(dec) +
                        std::cos(latitude) * std::cos(dec) * std::cos(lst - ra);
    return sine_of_altitude - sine;
  };
  const std::optional<double> hours = first_climb(below, days * 24, 10.0 / 60);
  if (!hours) return std::nullopt;
  return later(from, *hours);
}

double body_magnitude(Body b, double r, double delta, double phase_degrees, double tilt_degrees) {
  const double a = phase_degrees;
  const double distance = 5 * std::log10(r * delta);
  switch (b) {
    case Body::Mercury:
      return -0.613 +
             a * (6.3280e-02 +
                  a * (-1.6336e-03 +
                       a * (3.3644e-05 + a * (-3.4265e-07 + a * (1.6893e-09 - a * 3.0334e-12))))) +
             distance;
    case Body::Venus:
      if (a < 163.7)
        return -4.384 + a * (-1.044e-03 + a * (3.687e-04 + a * (-2.814e-06 + a * 8.938e-09))) +
               distance;
      return 236.05828 + a * (-2.81914 + a * 8.39034e-03) + distance;
    case Body::Mars:
      if (a <= 50) return -1.601 + a * (2.267e-02 - a * 1.302e-04) + distance;
      return -0.367 + a * (-0.02573 + a * 3.445e-04) + distance;
    case Body::Jupiter:
      return -9.395 + a * (-3.7e-04 + a * 6.16e-04) + distance;
    case Body::Saturn: {
      const double s = std::sin(std::abs(tilt_degrees) * ERFA_DD2R);
      return -8.914 - 1.825 * s + 0.026 * a - 0.378 * s * std::exp(-2.25 * a) + distance;
    }
    case Body::Uranus:
      return -7.110 - 8.4e-04 * std::abs(tilt_degrees) + a * (6.587e-03 + a * 1.045e-04) + distance;
    case Body::Neptune:
      return -7.00 + distance;
    case Body::Moon:
      return 0.21 + 0.026 * a + 4.0e-09 * std::pow(a, 4) + distance;
  }
  return 0;
}

}  // namespace puntamov::sky
