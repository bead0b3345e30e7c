#include "time/calendars/detail/solstice.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "time/detail/gregorian.hpp"

namespace jorvane::time::detail {
namespace {

struct Term {
  double a, b, c;
};

// Periodic terms of the equinox and solstice series (amplitude, phase in
// degrees, rate in degrees per Julian century), Meeus, Astronomical
// Algorithms, table 27.C.
constexpr std::array<Term, 24> terms{{
    {485, 324.96, 1934.136},   {203, 337.23, 32964.467}, {199, 342.08, 20.186},     {182, 27.85, 445267.112},
    {156, 73.14, 45036.886},   {136, 171.52, 22518.443}, {77, 222.54, 65928.934},   {74, 296.72, 3034.906},
    {70, 243.58, 9037.513},    {58, 119.81, 33718.147},  {52, 297.17, 150.678},     {50, 21.02, 2281.226},
    {45, 247.54, 29929.562},   {44, 325.15, 31555.956},  {29, 60.93, 4443.417},     {18, 155.12, 67555.328},
    {17, 288.79, 4562.452},    {16, 198.04, 62894.029},  {14, 199.76, 31436.921},   {12, 95.39, 14577.848},
    {12, 287.11, 31931.756},   {12, 320.81, 34777.259},  {9, 227.73, 1222.114},     {8, 15.45, 16859.074},
}};

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Terrestrial minus universal time in seconds from 2005 on: the polynomial
// fits of Espenak and Meeus, extrapolated beyond the observed years.
double delta_t_seconds(double year) {
  if (year < 2050) {
    const double t = year - 2000;
    return 62.92 + t * (0.32217 + t * 0.005589);
  }
  const double u = (year - 1820) / 100;
  if (year < 2150) return -20 + 32 * u * u - 0.5628 * (2150 - year);
  return -20 + 32 * u * u;
}

// Julian ephemeris day of the June solstice (Meeus, chapter 27).
double june_solstice_jde(std::int32_t year) {
  const double y = (year - 2000) / 1000.0;
  const double jde0 = 2451716.56767 + y * (365241.62603 + y * (0.00325 + y * (0.00888 - y * 0.00030)));
  const double t = (jde0 - 2451545.0) / 36525.0;
  const double w = radians(35999.373 * t - 2.47);
  const double dlambda = 1 + 0.0334 * std::cos(w) + 0.0007 * std::cos(2 * w);
  double s = 0;
  for (const Term& k : terms) s += k.a * std::cos(radians(k.b + k.c * t));
  return jde0 + 0.00001 * s / dlambda;
}

}  // namespace

std::uint32_t june_solstice_day(std::int32_t year, double utc_offset_hours) {
  const double jd = june_solstice_jde(year) - delta_t_seconds(year) / 86400.0 + utc_offset_hours / 24.0;
  // A Julian day begins at noon; the civil day of 1 June starts at its serial's midnight.
  const double days_into_june = std::floor(jd + 0.5) - (2440588.0 + serial_from_civil(year, 6, 1));
  return static_cast<std::uint32_t>(days_into_june) + 1;
}

}  // namespace jorvane::time::detail
