// FVA: the funding cost of the discounted exposure, unfloored, at a flat
// funding spread or at spreads by date (pillar spreads, plus a spread curve's
// zero rates when one is given).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "ad/dual.hpp"
#include "rates/yieldtermstructure/zeroratetermstructure.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "xva/aggregators/pfeaggregator.hpp"

namespace jorvane::xva {

// One spread for every date, or one per evaluation date.
using FundingSpread = std::variant<ad::Dual, std::vector<ad::Dual>>;

class FvaAggregator final : public PfeAggregator {
 public:
  // `dates` are those the run will ask with: their weights are worked out
  // here once, not on every path.
  FvaAggregator(FundingSpread spread, std::optional<std::vector<double>> discount_factors, double inv_paths,
                std::span<const time::Date> dates);

  [[nodiscard]] std::string_view name() const override { return "FVA"; }
  // 1 / N × Σ_{i≥1} V_i × s_i × τ365(d_{i−1}, d_i) × D_i.
  [[nodiscard]] ad::Dual aggregate_path(std::span<const ad::Dual> exposures,
                                        std::span<const time::Date> dates) const override;
  [[nodiscard]] double aggregate_values(std::span<const double> exposures,
                                        std::span<const time::Date> dates) const override;

 private:
  template <class Scalar>
  [[nodiscard]] Scalar path_sum(std::span<const Scalar> exposures, std::span<const time::Date> dates) const;

  // τ365(d_{i−1}, d_i) × D_i.
  [[nodiscard]] double weight(std::span<const time::Date> dates, std::size_t i) const;

  FundingSpread spread_;
  std::optional<std::vector<double>> discount_factors_;
  double inv_paths_;
  std::vector<time::Date> dates_;
  std::vector<double> weights_;  // of dates_
};

struct FvaFactory final : PfeAggregatorFactory {
  std::optional<std::vector<double>> discount_factors;
  double funding_spread = 0.0;
  std::size_t n_paths = 0;

  FvaFactory(std::optional<std::vector<double>> discount_factors, double funding_spread, std::size_t n_paths)
      : discount_factors(std::move(discount_factors)), funding_spread(funding_spread), n_paths(n_paths) {}

  [[nodiscard]] std::string_view name() const override { return "FVA"; }
  // Input "FVA.funding_spread"; the aggregator keeps the dates' weights.
  [[nodiscard]] AggregatorBundle create_aggregator(time::Date reference_date,
                                                   std::span<const time::Date> dates) const override;
};

struct FundingCurveFvaFactory final : PfeAggregatorFactory {
  std::vector<time::Date> pillar_dates;
  std::vector<double> pillar_spreads;
  std::vector<std::string> pillar_labels;
  std::optional<rates::ZeroRateTermStructure<double>> spread_curve;  // funding spreads as zero rates
  std::optional<std::vector<double>> discount_factors;
  std::size_t n_paths = 0;
  time::DayCounter day_counter = time::DayCounter::Actual365;

  [[nodiscard]] std::string_view name() const override { return "FVA"; }
  // Inputs "FVA.{label}" per pillar, then "FVA.funding_spread.{node date}"
  // per node of the spread curve. A curve that cannot give its zero rate at
  // an evaluation date abandons: the engine checks it at every date first.
  [[nodiscard]] AggregatorBundle create_aggregator(time::Date reference_date,
                                                   std::span<const time::Date> dates) const override;

  // Linear between pillars, flat beyond both ends; 0 without pillars.
  [[nodiscard]] static ad::Dual spread_at(std::span<const double> times, std::span<const ad::Dual> spreads, double x);
};

}  // namespace jorvane::xva
