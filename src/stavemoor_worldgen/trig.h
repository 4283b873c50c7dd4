// Sine and cosine from basic arithmetic only: libm's results may differ
// between library versions, and the same seed must give the same bytes.
#pragma once

#include <cmath>
#include <cstdint>

#include "stavemoor/common/float_convert.h"
#include "stavemoor/common/math.h"

namespace stavemoor::worldgen {

inline constexpr double kPi = 3.14159265358979323846;

struct SinCos {
  double sin;
  double cos;
};

// Accurate to about 1e-16 after reduction to [-pi/4, pi/4] by quarter turns.
inline SinCos sin_cos(double radians) {
  const double quarter = kPi / 2;
  const double q = std::nearbyint(radians / quarter);
  const double r = radians - q * quarter;
  const double r2 = r * r;
  double s = 0, c = 0, term_s = r, term_c = 1;
  for (int k = 1; k <= 19; k += 2) {
    s += term_s;
    c += term_c;
    term_s *= -r2 / ((k + 1) * (k + 2));
    term_c *= -r2 / (k * (k + 1));
  }
  switch (saturating_cast<std::int64_t>(q) & 3) {
    case 0:
      return {s, c};
    case 1:
      return {c, -s};
    case 2:
      return {-s, -c};
    default:
      return {-c, s};
  }
}

// A rotation by `degrees` about the vertical axis.
inline math::Quaternion yaw_quaternion(double degrees) {
  const SinCos half = sin_cos(degrees * kPi / 360);
  return {static_cast<float>(half.cos), 0, 0, static_cast<float>(half.sin)};
}

}  // namespace stavemoor::worldgen
