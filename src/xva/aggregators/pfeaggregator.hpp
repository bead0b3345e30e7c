// One XVA figure from simulated exposures. A factory lives for a run and is
// shared by the worker threads; each chunk of paths asks it for a fresh
// aggregator whose labelled inputs are recorded on the chunk's own tape.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"

namespace jorvane::xva {

class PfeAggregator {
 public:
  virtual ~PfeAggregator() = default;
  [[nodiscard]] virtual std::string_view name() const = 0;
  // The path's contribution, already divided by the number of paths; one
  // exposure per evaluation date, after variation margin.
  [[nodiscard]] virtual ad::Dual aggregate_path(std::span<const ad::Dual> exposures,
                                                std::span<const time::Date> dates) const = 0;
  // Its value alone, in plain numbers, for a run without sensitivities:
  // the same arithmetic, bit for bit.
  [[nodiscard]] virtual double aggregate_values(std::span<const double> exposures,
                                                std::span<const time::Date> dates) const = 0;
};

struct AggregatorBundle {
  std::vector<std::pair<std::string, ad::Dual>> inputs;  // the aggregator's tape inputs, labelled
  // Inputs that are quotes of the market's own curves: reported under the
  // quote's identifier alone, so that they add up with the same quote's
  // other sensitivities.
  std::vector<std::pair<std::string, ad::Dual>> market_inputs;
  std::unique_ptr<PfeAggregator> aggregator;
};

class PfeAggregatorFactory {
 public:
  virtual ~PfeAggregatorFactory() = default;
  [[nodiscard]] virtual std::string_view name() const = 0;
  // `reference_date` is the first evaluation date.
  [[nodiscard]] virtual AggregatorBundle create_aggregator(time::Date reference_date,
                                                           std::span<const time::Date> dates) const = 0;
};

namespace detail {
// 1 / n with n taken as at most 4294967295.
[[nodiscard]] double inverse_paths(std::size_t n_paths);

// An aggregator's own number as a path sum over `Scalar` reads it: itself
// on the tape's road, its value on the plain one.
template <class Scalar>
[[nodiscard]] const Scalar& as(const ad::Dual& x) {
  return x;
}
template <>
[[nodiscard]] inline const double& as<double>(const ad::Dual& x) {
  return x.fwd().value.value;
}

// A curve's pillars: each value a fresh tape input, and the times of the
// pillar dates from the reference date. A pillar that lacks a date or a
// value is no part of the curve.
struct Pillars {
  std::vector<double> times;
  std::vector<ad::Dual> values;

  Pillars(time::Date reference_date, std::span<const time::Date> dates, std::span<const double> values,
          time::DayCounter day_counter);
  [[nodiscard]] std::span<const double> t() const { return {times.data(), std::min(times.size(), values.size())}; }
  [[nodiscard]] std::span<const ad::Dual> v() const { return {values.data(), t().size()}; }
  // ("{prefix}.{label}", value) per pillar value that has a label.
  void label(std::string_view prefix, std::span<const std::string> labels,
             std::vector<std::pair<std::string, ad::Dual>>& inputs) const;
};
}  // namespace detail

}  // namespace jorvane::xva
