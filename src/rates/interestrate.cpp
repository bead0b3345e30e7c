/*
 * Turns a rate into the growth of one unit over a time, and a growth back into a rate. Both
 * directions choose the formula by a switch on the convention and move the mixed conventions over
 * at the same time 1/f, so an implied rate reproduces its factor, up to rounding, for the same t.
 * `make` and `implied_rate` check the conventions before building a rate, while `compound_factor`
 * uses whatever the rate holds.
 */
#include "rates/interestrate.hpp"

#include <cmath>
#include <type_traits>

#include "ad/scalar.hpp"

namespace jorvane::rates {
namespace {

using utils::JVError;

// The frequency's periods per year, special members included (NoFrequency -1,
// Once 0, OtherFrequency 999), used as they are; `check_rate_definition`
// refuses the two that cannot compound.
double periods_per_year(time::Frequency frequency) { return static_cast<double>(static_cast<int>(frequency)); }

template <ad::Scalar T>
T simple_factor(const T& r, double t) {
  // Rounded once in the double kernel.
  if constexpr (std::is_same_v<T, double>) {
    return std::fma(r, t, 1.0);
  } else {
    return 1.0 + r * t;
  }
}

template <ad::Scalar T>
T compounded_factor(const T& r, double f, double t) {
  using std::pow;
  // With r = 0.04, f = 2 and t = 1.5 this is 1.02 cubed, 1.061208.
  return pow(1.0 + r / f, f * t);
}

template <ad::Scalar T>
T simple_rate(const T& c, double t) {
  return (c - 1.0) / t;
}

template <ad::Scalar T>
T compounded_rate(const T& c, double f, double t) {
  // Undoes `compounded_factor`: c = 1.061208 with f = 2 and t = 1.5 gives the exponent 1/3, hence
  // 1.02 and the rate 0.04.
  const double exponent = 1.0 / (t * f);
  if constexpr (std::is_same_v<T, double>) {
    return (std::pow(c, exponent) - 1.0) * f;
  } else {
    // The root taken through logarithms needs c > 0, which `implied_rate` has ensured before it
    // comes here.
    return (exp(log(c) * exponent) - 1.0) * f;
  }
}

// Mixed conventions switch at one period of the frequency; at t = 1/f both give (c - 1) f.
bool within_first_period(double t, double f) { return t <= 1.0 / f; }

template <ad::Scalar T>
T rate_by_compounding(const T& c, Compounding compounding, double f, double t) {
  using std::log;
  switch (compounding) {
    case Compounding::Simple: return simple_rate(c, t);
    case Compounding::Compounded: return compounded_rate(c, f, t);
    case Compounding::Continuous: return log(c) / t;
    case Compounding::SimpleThenCompounded:
      return within_first_period(t, f) ? simple_rate(c, t) : compounded_rate(c, f, t);
    case Compounding::CompoundedThenSimple:
      return within_first_period(t, f) ? compounded_rate(c, f, t) : simple_rate(c, t);
  }
  // Reached only by a value outside the enum, which counts as simple; `compound_factor` ends the
  // same way, so the two stay inverse.
  return simple_rate(c, t);
}

}  // namespace

template <ad::Scalar T>
T InterestRate<T>::compound_factor(double t) const {
  using std::exp;
  const double f = periods_per_year(definition_.frequency);
  switch (definition_.compounding) {
    case Compounding::Simple: return simple_factor(rate_, t);
    case Compounding::Compounded: return compounded_factor(rate_, f, t);
    case Compounding::Continuous: return T(exp(rate_ * t));
    case Compounding::SimpleThenCompounded:
      return within_first_period(t, f) ? simple_factor(rate_, t) : compounded_factor(rate_, f, t);
    case Compounding::CompoundedThenSimple:
      return within_first_period(t, f) ? compounded_factor(rate_, f, t) : simple_factor(rate_, t);
  }
  return simple_factor(rate_, t);
}

template <ad::Scalar T>
T InterestRate<T>::compound_factor(time::Date start, time::Date end) const {
  return compound_factor(definition_.day_counter.year_fraction(start, end));
}

template <ad::Scalar T>
utils::Result<InterestRate<T>> InterestRate<T>::make(T rate, RateDefinition definition) {
  JV_CHECK(check_rate_definition(definition.compounding, definition.frequency));
  return InterestRate(std::move(rate), definition);
}

template <ad::Scalar T>
utils::Result<InterestRate<T>> InterestRate<T>::implied_rate(const T& compound, time::DayCounter day_counter,
                                                            Compounding compounding, time::Frequency frequency,
                                                            double t) {
  const double c = ad::value(compound);
  const double f = periods_per_year(frequency);
  // Judged on the plain value, so a Dual factor can be near one and still carry derivatives.
  const bool near_one = std::abs(c - 1.0) < 1e-12;
  const auto zero = [&] {
    if constexpr (std::is_same_v<T, double>) {
      return InterestRate(0.0, day_counter, compounding, frequency);
    } else {
      return InterestRate(ad::Dual::constant(0.0), day_counter, compounding, frequency);
    }
  };
  JV_CHECK(check_rate_definition(compounding, frequency));
  // NaN fails every comparison, so "not > 0" also catches it.
  if (!(c > 0.0)) return std::unexpected(JVError::invalid_value("Positive compound factor required"));
  if constexpr (std::is_same_v<T, double>) {
    // This test precedes the one on t so that a factor of 1 at t = 0 gives the rate 0 instead of
    // dividing 0 by 0. A factor of 1.02 at t = 0 falls through and is refused.
    if (near_one) {
      if (t < 0.0) return std::unexpected(JVError::invalid_value("Non-negative time required"));
      return zero();
    }
    if (!(t > 0.0)) return std::unexpected(JVError::invalid_value("Positive time required"));
  } else {
    // Here time is tested first, and the constant zero, which has no derivatives, is left to times
    // where the formula cannot be used. Unlike the double form, a negative time with a factor near
    // one gives zero, not an error.
    if (!(t > 0.0)) {
      if (near_one) return zero();
      return std::unexpected(JVError::invalid_value("Positive time required"));
    }
  }
  return InterestRate(T(rate_by_compounding(compound, compounding, f, t)), day_counter, compounding, frequency);
}

// The header declares these instances extern, so the member bodies are compiled here for the
// scalar types the macro lists.
#define JV_INSTANCES(S) template class InterestRate<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::rates
