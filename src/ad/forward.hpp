// Forward-mode numbers: a value with the tangent along one direction.
// Nested once, Fwd<Fwd<double>> carries a value, two tangents and their
// cross term; it is the value, partial and adjoint type of Dual.
#pragma once

#include <cmath>

// The arithmetic of the sensitivity number is its hot path: every operation
// must fold into the statement that uses it.
#define JV_AD_INLINE [[gnu::always_inline]] inline
#define JV_AD_LAMBDA_INLINE __attribute__((always_inline))

namespace jorvane::ad {

template <class T>
struct Fwd {
  T value{};
  T derivative{};

  constexpr Fwd() = default;
  constexpr Fwd(T v, T d) : value(v), derivative(d) {}
  // A plain constant: every tangent zero.
  constexpr explicit Fwd(double c) : value(c), derivative(0.0) {}
  // Copied part by part: a number just computed sits in memory as separate
  // doubles, and a whole-object copy in wider loads stalls on those stores.
  JV_AD_INLINE constexpr Fwd(const Fwd& o) : value(o.value), derivative(o.derivative) {}
  JV_AD_INLINE constexpr Fwd& operator=(const Fwd& o) {
    value = o.value;
    derivative = o.derivative;
    return *this;
  }
};

// The sensitivity number's inner type: (v, d1, d2, d12).
using Fwd2 = Fwd<Fwd<double>>;

// The plain value v, however deeply nested.
JV_AD_INLINE double plain_value(double x) { return x; }
template <class T>
JV_AD_INLINE double plain_value(const Fwd<T>& x) {
  return plain_value(x.value);
}

namespace detail {
inline bool is_zero(double x) { return x == 0.0; }
template <class T>
bool is_zero(const Fwd<T>& x) {
  return is_zero(x.value) && is_zero(x.derivative);
}
}  // namespace detail

template <class T>
JV_AD_INLINE Fwd<T> operator+(const Fwd<T>& x, const Fwd<T>& y) {
  return {x.value + y.value, x.derivative + y.derivative};
}
template <class T>
JV_AD_INLINE Fwd<T> operator-(const Fwd<T>& x, const Fwd<T>& y) {
  return {x.value - y.value, x.derivative - y.derivative};
}
template <class T>
JV_AD_INLINE Fwd<T> operator-(const Fwd<T>& x) {
  return {-x.value, -x.derivative};
}
template <class T>
JV_AD_INLINE Fwd<T> operator*(const Fwd<T>& x, const Fwd<T>& y) {
  return {x.value * y.value, x.value * y.derivative + x.derivative * y.value};
}
template <class T>
JV_AD_INLINE Fwd<T> operator/(const Fwd<T>& x, const Fwd<T>& y) {
  T q = x.value / y.value;
  return {q, (x.derivative - q * y.derivative) / y.value};
}
template <class T>
JV_AD_INLINE Fwd<T>& operator+=(Fwd<T>& x, const Fwd<T>& y) {
  x.value += y.value;
  x.derivative += y.derivative;
  return x;
}

// With a plain number c, whose tangents are zero: the rules above with the
// zero terms left out, which changes no value part.
template <class T>
JV_AD_INLINE Fwd<T> operator+(const Fwd<T>& x, double c) {
  return {x.value + c, x.derivative};
}
template <class T>
JV_AD_INLINE Fwd<T> operator+(double c, const Fwd<T>& x) {
  return {c + x.value, x.derivative};
}
template <class T>
JV_AD_INLINE Fwd<T> operator-(const Fwd<T>& x, double c) {
  return {x.value - c, x.derivative};
}
template <class T>
JV_AD_INLINE Fwd<T> operator-(double c, const Fwd<T>& x) {
  return {c - x.value, -x.derivative};
}
template <class T>
JV_AD_INLINE Fwd<T> operator*(const Fwd<T>& x, double c) {
  return {x.value * c, x.derivative * c};
}
template <class T>
JV_AD_INLINE Fwd<T> operator*(double c, const Fwd<T>& x) {
  return {c * x.value, c * x.derivative};
}
template <class T>
JV_AD_INLINE Fwd<T> operator/(const Fwd<T>& x, double c) {
  return {x.value / c, x.derivative / c};
}
template <class T>
JV_AD_INLINE Fwd<T> operator/(double c, const Fwd<T>& x) {
  T q = c / x.value;
  return {q, -(q * x.derivative) / x.value};
}

JV_AD_INLINE double fwd_exp(double x) { return std::exp(x); }
JV_AD_INLINE double fwd_ln(double x) { return std::log(x); }
JV_AD_INLINE double fwd_sqrt(double x) { return std::sqrt(x); }
JV_AD_INLINE double fwd_reciprocal(double x) { return 1.0 / x; }

template <class T>
JV_AD_INLINE Fwd<T> fwd_exp(const Fwd<T>& x) {
  T e = fwd_exp(x.value);
  return {e, e * x.derivative};
}
template <class T>
JV_AD_INLINE Fwd<T> fwd_ln(const Fwd<T>& x) {
  return {fwd_ln(x.value), x.derivative / x.value};
}
// (sqrt a, a' / (2 sqrt a)) at every level.
template <class T>
JV_AD_INLINE Fwd<T> fwd_sqrt(const Fwd<T>& x) {
  T s = fwd_sqrt(x.value);
  return {s, x.derivative / (s * 2.0)};
}
template <class T>
JV_AD_INLINE Fwd<T> fwd_reciprocal(const Fwd<T>& x) {
  return 1.0 / x;
}

// a^b for a base a <= 0, where exp(b ln a) is NaN: the value follows the
// standard power function; the tangent of the exponent counts only where
// the exponent moves, since the partial to it is undefined for a < 0.
inline double fwd_pow_nonpositive(double a, double b) { return std::pow(a, b); }
template <class T>
Fwd<T> fwd_pow_nonpositive(const Fwd<T>& a, const Fwd<T>& b);
// The partials of a^b for a base a <= 0: to the base b a^(b-1) (0 when b = 0),
// to the exponent 0 for a = 0 and NaN for a < 0.
template <class T>
T pow_base_partial_nonpositive(const T& a, const T& b) {
  if (plain_value(b) == 0.0) return T(0.0);
  return b * fwd_pow_nonpositive(a, b - 1.0);
}
template <class T>
T pow_exponent_partial_nonpositive(const T& a) {
  return plain_value(a) == 0.0 ? T(0.0) : T(std::nan(""));
}
template <class T>
Fwd<T> fwd_pow_nonpositive(const Fwd<T>& a, const Fwd<T>& b) {
  T value = fwd_pow_nonpositive(a.value, b.value);
  T derivative = pow_base_partial_nonpositive(a.value, b.value) * a.derivative;
  if (!detail::is_zero(b.derivative)) {
    derivative += pow_exponent_partial_nonpositive(a.value) * b.derivative;
  }
  return {value, derivative};
}

}  // namespace jorvane::ad
