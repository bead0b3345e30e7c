// CVA: the loss given default on the discounted positive exposure, weighted
// by the default probability between consecutive evaluation dates, from a
// flat credit spread or from a credit curve's survival probabilities.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ad/dual.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "xva/aggregators/pfeaggregator.hpp"

namespace jorvane::xva {

class CvaAggregator final : public PfeAggregator {
 public:
  CvaAggregator(std::vector<ad::Dual> survival, std::optional<std::vector<double>> discount_factors, ad::Dual lgd,
                double inv_paths)
      : survival_(std::move(survival)),
        discount_factors_(std::move(discount_factors)),
        lgd_(std::move(lgd)),
        inv_paths_(inv_paths) {}

  [[nodiscard]] std::string_view name() const override { return "CVA"; }
  // lgd / N × Σ_{i≥1} max(V_i, 0) × D_i × (S_{i−1} − S_i); date 0 adds nothing.
  [[nodiscard]] ad::Dual aggregate_path(std::span<const ad::Dual> exposures,
                                        std::span<const time::Date> dates) const override;
  [[nodiscard]] double aggregate_values(std::span<const double> exposures,
                                        std::span<const time::Date> dates) const override;

  [[nodiscard]] const std::vector<ad::Dual>& survival() const { return survival_; }

 private:
  template <class Scalar>
  [[nodiscard]] Scalar path_sum(std::span<const Scalar> exposures, std::span<const time::Date> dates) const;

  std::vector<ad::Dual> survival_;  // one per evaluation date
  std::optional<std::vector<double>> discount_factors_;
  ad::Dual lgd_;
  double inv_paths_;
};

// Survival exp(−s / (1 − R) × t) on Actual365 times from the reference date.
struct CvaFactory final : PfeAggregatorFactory {
  std::optional<std::vector<double>> discount_factors;  // one per evaluation date
  double credit_spread = 0.0;
  double recovery = 0.0;
  std::size_t n_paths = 0;

  CvaFactory(std::optional<std::vector<double>> discount_factors, double credit_spread, double recovery,
             std::size_t n_paths)
      : discount_factors(std::move(discount_factors)),
        credit_spread(credit_spread),
        recovery(recovery),
        n_paths(n_paths) {}

  [[nodiscard]] std::string_view name() const override { return "CVA"; }
  // Inputs "CVA.credit_spread", "CVA.recovery".
  [[nodiscard]] AggregatorBundle create_aggregator(time::Date reference_date,
                                                   std::span<const time::Date> dates) const override;
};

// Survival log-linear in time between a credit curve's pillars.
struct CreditCurveCvaFactory final : PfeAggregatorFactory {
  std::vector<time::Date> pillar_dates;
  std::vector<double> survival_probabilities;  // one per pillar
  std::vector<std::string> pillar_labels;
  // Empty: the survival probabilities are the inputs, labelled in order.
  // Else the curve's quotes (its own, one per pillar, then those of the
  // curves under its strip) with row k of `survival_sensitivities` the
  // sensitivity of survival probability k to each.
  std::vector<double> pillar_values;
  std::vector<std::vector<double>> survival_sensitivities;
  std::optional<std::vector<double>> discount_factors;
  double recovery = 0.0;
  std::size_t n_paths = 0;
  time::DayCounter day_counter = time::DayCounter::Actual365;

  [[nodiscard]] std::string_view name() const override { return "CVA"; }
  // Inputs "CVA.{label}" per survival probability (as many as labels and
  // pillars pair up), or per quote of the curve's own, then "CVA.recovery";
  // the quotes of the curves under the strip as market inputs.
  [[nodiscard]] AggregatorBundle create_aggregator(time::Date reference_date,
                                                   std::span<const time::Date> dates) const override;

  // S(x) log-linear in time with S(0) = 1, the last slope carried beyond the last pillar.
  [[nodiscard]] static ad::Dual survival_at(std::span<const double> times, std::span<const ad::Dual> survival,
                                            double x);
};

}  // namespace jorvane::xva
