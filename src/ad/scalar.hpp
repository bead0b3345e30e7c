// The number types that generic library code is written over: plain doubles
// and the sensitivity number Dual.
#pragma once

#include <cmath>
#include <concepts>
#include <type_traits>

#include "ad/dual.hpp"

namespace jorvane::ad {

// The plain value of a number.
inline double value(double x) { return x; }

namespace detail {
using std::abs;
using std::exp;
using std::log;
using std::max;
using std::min;
using std::pow;
using std::sqrt;

template <class T>
concept ScalarMaths = requires(const T a, const T b, double c) {
  { exp(a) } -> std::convertible_to<T>;
  { log(a) } -> std::convertible_to<T>;
  { sqrt(a) } -> std::convertible_to<T>;
  { abs(a) } -> std::convertible_to<T>;
  { pow(a, b) } -> std::convertible_to<T>;
  { pow(a, c) } -> std::convertible_to<T>;
  { min(a, b) } -> std::convertible_to<T>;
  { max(a, b) } -> std::convertible_to<T>;
};
}  // namespace detail

// Generic code calls the maths functions unqualified after
// `using std::exp;` and the like, so that Dual's overloads are found.
template <class T>
concept Scalar = std::copyable<T> && std::constructible_from<T, double> && detail::ScalarMaths<T> &&
                 requires(T x, const T a, const T b, double c) {
                   { ad::value(a) } -> std::same_as<double>;
                   { a + b } -> std::convertible_to<T>;
                   { a - b } -> std::convertible_to<T>;
                   { a * b } -> std::convertible_to<T>;
                   { a / b } -> std::convertible_to<T>;
                   { -a } -> std::convertible_to<T>;
                   { a + c } -> std::convertible_to<T>;
                   { c - a } -> std::convertible_to<T>;
                   { a * c } -> std::convertible_to<T>;
                   { c / a } -> std::convertible_to<T>;
                   x += b;
                   x -= b;
                   x *= b;
                   x /= b;
                   x += c;
                   x *= c;
                   { a < b } -> std::convertible_to<bool>;
                   { a == b } -> std::convertible_to<bool>;
                   { a < c } -> std::convertible_to<bool>;
                 };

// x as a number of type T that never reaches the tape: plain times and
// constants inside generic formulas.
template <Scalar T>
T constant_of(double x) {
  if constexpr (std::is_same_v<T, double>) {
    return x;
  } else {
    return T::constant(x);
  }
}

}  // namespace jorvane::ad

// Explicit instantiation for both number types. X(S) is a macro, defined just
// before the use and undefined after it, that spells the declarations over the
// number type S: `template ...` in the source, `extern template ...` in the
// header.
#define JV_SCALAR_INSTANCES(X) X(double) X(::jorvane::ad::Dual)
