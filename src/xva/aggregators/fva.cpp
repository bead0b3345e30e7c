/*
 * Turns exposure paths into a funding cost: each exposure after the first date is multiplied by a
 * spread, a year fraction and an optional discount factor, and a path's sum is scaled by the
 * inverse path count, so that the paths' results simply add up. The factories build the spreads as
 * ad::Dual numbers, list them under labels and hand them to the aggregator. Taped and plain runs
 * share one templated sum, which keeps their arithmetic the same.
 */
#include "xva/aggregators/fva.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "utils/errors.hpp"

namespace jorvane::xva {

FvaAggregator::FvaAggregator(FundingSpread spread, std::optional<std::vector<double>> discount_factors,
                             double inv_paths, std::span<const time::Date> dates)
    : spread_(std::move(spread)),
      discount_factors_(std::move(discount_factors)),
      inv_paths_(inv_paths),
      dates_(dates.begin(), dates.end()) {
  // Entry 0 stays 0 because a period needs an earlier date. Dates 90 days apart with a discount
  // factor of 0.99 give 90 / 365 × 0.99 ≈ 0.2441. `weight` reads the member discount factors, as
  // the parameter has been moved from by now.
  weights_.assign(dates_.size(), 0.0);
  for (std::size_t i = 1; i < dates_.size(); ++i) weights_[i] = weight(dates_, i);
}

double FvaAggregator::weight(std::span<const time::Date> dates, std::size_t i) const {
  const time::DayCounter act365 = time::DayCounter::Actual365;
  return act365.year_fraction(dates[i - 1], dates[i]) * (discount_factors_ ? (*discount_factors_)[i] : 1.0);
}

template <class Scalar>
Scalar FvaAggregator::path_sum(std::span<const Scalar> exposures, std::span<const time::Date> dates) const {
  using detail::as;
  // Surplus exposures or dates are ignored; spreads by date and discount factors are indexed
  // unchecked, so they must reach at least this far.
  const std::size_t m = std::min(exposures.size(), dates.size());
  const auto* flat = std::get_if<ad::Dual>(&spread_);
  const auto* by_date = std::get_if<std::vector<ad::Dual>>(&spread_);
  // Comparing the dates costs far less than their year fractions.
  const bool known = std::ranges::equal(dates, dates_);
  Scalar sum{};  // 0, and never a tape input
  for (std::size_t i = 1; i < m; ++i) {
    const double w = known ? weights_[i] : weight(dates, i);
    sum += exposures[i] * as<Scalar>(flat != nullptr ? *flat : (*by_date)[i]) * w;
  }
  return sum * inv_paths_;
}

template ad::Dual FvaAggregator::path_sum(std::span<const ad::Dual>, std::span<const time::Date>) const;
template double FvaAggregator::path_sum(std::span<const double>, std::span<const time::Date>) const;

ad::Dual FvaAggregator::aggregate_path(std::span<const ad::Dual> exposures, std::span<const time::Date> dates) const {
  return path_sum(exposures, dates);
}

double FvaAggregator::aggregate_values(std::span<const double> exposures, std::span<const time::Date> dates) const {
  return path_sum(exposures, dates);
}

AggregatorBundle FvaFactory::create_aggregator(time::Date, std::span<const time::Date> dates) const {
  const ad::Dual spread(funding_spread);
  AggregatorBundle bundle;
  bundle.inputs = {{"FVA.funding_spread", spread}};
  bundle.aggregator = std::make_unique<FvaAggregator>(spread, discount_factors, detail::inverse_paths(n_paths), dates);
  return bundle;
}

// The scan needs ascending times. Times 1 and 3 with spreads 0.01 and 0.02 give w = 0.25 and
// 0.0125 at x = 1.5. Two equal times never divide by zero, since x is already above times[j - 1]
// when the second test passes.
ad::Dual FundingCurveFvaFactory::spread_at(std::span<const double> times, std::span<const ad::Dual> spreads,
                                           double x) {
  if (times.empty()) return ad::Dual::constant(0.0);
  if (x <= times[0]) return spreads[0];
  for (std::size_t j = 1; j < times.size(); ++j) {
    if (x <= times[j]) {
      const double w = (x - times[j - 1]) / (times[j] - times[j - 1]);
      return ad::Dual(spreads[j - 1] + (spreads[j] - spreads[j - 1]) * w);
    }
  }
  return spreads[times.size() - 1];
}

AggregatorBundle FundingCurveFvaFactory::create_aggregator(time::Date reference_date,
                                                           std::span<const time::Date> dates) const {
  const detail::Pillars pillars(reference_date, pillar_dates, pillar_spreads, day_counter);
  std::optional<rates::ZeroRateTermStructure<ad::Dual>> curve;
  if (spread_curve) curve.emplace(spread_curve->to_dual());
  std::vector<ad::Dual> spreads;
  spreads.reserve(dates.size());
  for (const auto date : dates) {
    // Two clocks are at work: the pillars count time from `reference_date` with the factory's day
    // counter, the curve from its own reference date with its own.
    ad::Dual spread = spread_at(pillars.t(), pillars.v(), day_counter.year_fraction(reference_date, date));
    if (curve) {
      auto zero = curve->zero_rate_from_time(curve->day_counter().year_fraction(curve->reference_date(), date));
      if (!zero) utils::abandon(fmt::format("Funding curve must be validated before aggregation: {}", zero.error().to_string()));
      spread = spread + *zero;
    }
    spreads.push_back(std::move(spread));
  }
  AggregatorBundle bundle;
  pillars.label("FVA", pillar_labels, bundle.inputs);
  if (curve) {
    // The rates must come from `curve`, the copy the spreads were computed with, for the labels to
    // match the numbers used.
    for (std::size_t k = 0; k < curve->dates().size(); ++k) {
      bundle.inputs.emplace_back(fmt::format("FVA.funding_spread.{}", curve->dates()[k].to_str("%Y-%m-%d")),
                                 curve->rates()[k]);
    }
  }
  bundle.aggregator =
      std::make_unique<FvaAggregator>(std::move(spreads), discount_factors, detail::inverse_paths(n_paths), dates);
  return bundle;
}

}  // namespace jorvane::xva
