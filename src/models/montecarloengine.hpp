// The two interfaces through which Monte Carlo models meet: a model that
// fills one path from normal draws, and a volatility as a function of time.
#pragma once

#include <span>

#include "ad/scalar.hpp"
#include "utils/errors.hpp"

namespace jorvane::models {

template <ad::Scalar T>
class PathGenerator {
 public:
  virtual ~PathGenerator() = default;

  // Writes the simulated quantity at each time (year fractions from the
  // evaluation date, increasing) into out, using one standard normal draw per
  // time.
  [[nodiscard]] virtual utils::Result<void> generate(std::span<const double> times, std::span<const double> draws,
                                                     std::span<T> out) const = 0;

 protected:
  PathGenerator() = default;
  PathGenerator(const PathGenerator&) = default;
  PathGenerator(PathGenerator&&) = default;
  PathGenerator& operator=(const PathGenerator&) = default;
  PathGenerator& operator=(PathGenerator&&) = default;
};

template <ad::Scalar T>
class TimeDependentVolatility {
 public:
  virtual ~TimeDependentVolatility() = default;

  // sigma(t), t a year fraction from the evaluation date.
  [[nodiscard]] virtual utils::Result<T> vol(double t) const = 0;
  // The integral of sigma squared over (from, to]: a simulation step takes
  // the variance of its own interval, whatever knots it straddles.
  [[nodiscard]] virtual utils::Result<T> integrated_variance(double from, double to) const = 0;

 protected:
  TimeDependentVolatility() = default;
  TimeDependentVolatility(const TimeDependentVolatility&) = default;
  TimeDependentVolatility(TimeDependentVolatility&&) = default;
  TimeDependentVolatility& operator=(const TimeDependentVolatility&) = default;
  TimeDependentVolatility& operator=(TimeDependentVolatility&&) = default;
};

}  // namespace jorvane::models
