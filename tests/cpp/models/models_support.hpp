// Curves, volatilities and normal draws shared by the model tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "rates/interestratestermstructure.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"

namespace jorvane::models::testing {

// A curve given by a discount function of time; it counts its calls and
// fails beyond a chosen time.
class FunctionCurve final : public rates::InterestRatesTermStructure<double> {
 public:
  explicit FunctionCurve(std::function<double(double)> discount, double fails_beyond = INFINITY)
      : discount_(std::move(discount)), fails_beyond_(fails_beyond) {}

  static FunctionCurve flat(double rate) {
    return FunctionCurve([rate](double t) { return std::exp(-rate * t); });
  }
  // An upward sloping curve with a hump, so that forwards vary along it.
  static FunctionCurve sloped(double fails_beyond = INFINITY) {
    return FunctionCurve([](double t) { return std::exp(-(0.01 * t + 0.0015 * t * t - 0.00003 * t * t * t)); },
                         fails_beyond);
  }

  time::Date reference_date() const override { return time::Date(2025, 1, 2); }
  utils::Result<double> discount_factor(time::Date date) const override {
    return discount_factor_from_time(day_counter().year_fraction(reference_date(), date));
  }
  utils::Result<double> forward_rate(time::Date, time::Date, const rates::RateDefinition&) const override {
    return std::unexpected(utils::JVError::not_implemented("not used"));
  }
  std::vector<std::pair<time::Date, double>> nodes() const override { return {}; }
  time::DayCounter day_counter() const override { return time::DayCounter::Actual365; }
  utils::Result<double> discount_factor_from_time(double t) const override {
    ++calls_;
    if (t > fails_beyond_) return std::unexpected(utils::JVError::interpolation("beyond the test curve"));
    return discount_(t);
  }
  utils::Result<double> forward_rate_from_time(double, double) const override {
    return std::unexpected(utils::JVError::not_implemented("not used"));
  }

  int calls() const { return calls_; }
  double p(double t) const { return discount_(t); }

 private:
  std::function<double(double)> discount_;
  double fails_beyond_;
  mutable int calls_ = 0;
};

// Seeded standard normal draws: splitmix64 and the Box-Muller transform.
class NormalDraws {
 public:
  explicit NormalDraws(std::uint64_t seed) : state_(seed) {}

  double next() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    const double u1 = (static_cast<double>(bits() >> 11) + 0.5) * 0x1.0p-53;
    const double u2 = static_cast<double>(bits() >> 11) * 0x1.0p-53;
    const double radius = std::sqrt(-2.0 * std::log(u1));
    spare_ = radius * std::sin(2.0 * std::numbers::pi * u2);
    has_spare_ = true;
    return radius * std::cos(2.0 * std::numbers::pi * u2);
  }
  std::vector<double> next(std::size_t n) {
    std::vector<double> v(n);
    for (double& x : v) x = next();
    return v;
  }
  // Uniform on [lo, hi).
  double uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(bits() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t bits() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
  double spare_ = 0.0;
  bool has_spare_ = false;
};

// Composite Simpson on [lo, hi] with n (even) intervals.
inline double simpson(const std::function<double(double)>& f, double lo, double hi, int n) {
  const double h = (hi - lo) / n;
  double sum = f(lo) + f(hi);
  for (int i = 1; i < n; ++i) sum += f(lo + i * h) * (i % 2 == 1 ? 4.0 : 2.0);
  return sum * h / 3.0;
}

// For a path whose transformed outputs are linear in its draws: the outputs
// at zero draws and, per output, the variance under independent standard
// normal draws (the sum of the squared responses to unit draws).
struct DrawResponse {
  std::vector<double> base;
  std::vector<double> variance;
};
template <class Model>
DrawResponse draw_response(const Model& model, const std::vector<double>& times,
                           const std::function<double(double)>& transform) {
  const std::size_t n = times.size();
  DrawResponse r{std::vector<double>(n), std::vector<double>(n, 0.0)};
  if (!model.generate(times, std::vector<double>(n, 0.0), r.base)) return {};
  for (std::size_t j = 0; j < n; ++j) {
    std::vector<double> unit(n, 0.0);
    unit[j] = 1.0;
    std::vector<double> out(n);
    if (!model.generate(times, unit, out)) return {};
    for (std::size_t i = 0; i < n; ++i) r.variance[i] += std::pow(transform(out[i]) - transform(r.base[i]), 2);
  }
  return r;
}

inline double normal_density(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2.0 * std::numbers::pi); }

}  // namespace jorvane::models::testing
