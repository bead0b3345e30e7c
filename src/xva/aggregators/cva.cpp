/*
 * Computes a credit valuation adjustment path by path and builds the aggregators that do so. A
 * factory turns credit data into one survival probability per exposure date, registers the
 * differentiable inputs in the bundle, and hands the survival curve, loss given default and path
 * weight to the aggregator. One factory uses a flat hazard rate from a spread, the other
 * interpolates a pillar curve. The aggregator then weights positive exposure by the default
 * probability of each interval. Survival is stored by date position, so aggregation must use the
 * same date grid as creation.
 */
#include "xva/aggregators/cva.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace jorvane::xva {

namespace detail {

// The count is capped at 4294967295, so a larger one is weighted as if it were that many paths.
double inverse_paths(std::size_t n_paths) {
  const std::size_t cap = std::numeric_limits<std::uint32_t>::max();
  return 1.0 / static_cast<double>(std::min(n_paths, cap));
}

// Inside the initialiser's parentheses, values means the parameter, which is converted element by
// element into the member. An empty span leaves the member empty for the caller to fill, while the
// times are still computed.
Pillars::Pillars(time::Date reference_date, std::span<const time::Date> dates, std::span<const double> values,
                 time::DayCounter day_counter)
    : values(values.begin(), values.end()) {
  times.reserve(dates.size());
  for (const auto date : dates) times.push_back(day_counter.year_fraction(reference_date, date));
}

void Pillars::label(std::string_view prefix, std::span<const std::string> labels,
                    std::vector<std::pair<std::string, ad::Dual>>& inputs) const {
  // Stops at the shorter list: a pillar without a label still shapes the curve but is not listed
  // as an input.
  for (std::size_t j = 0; j < std::min(labels.size(), values.size()); ++j) {
    inputs.emplace_back(fmt::format("{}.{}", prefix, labels[j]), values[j]);
  }
}

}  // namespace detail

namespace {

double actual365(time::Date from, time::Date to) { return time::DayCounter(time::DayCounter::Actual365).year_fraction(from, to); }

// max(x, 0) as the tape's road takes it: x where x >= 0.
ad::BinExpr<ad::Fwd2, ad::Dual, ad::Dual, ad::MaxOp> positive(const ad::Dual& x) {
  return ad::max(x, ad::Dual::constant(0.0));
}
// The plain counterpart of the overload above, which lets path_sum be written once for both scalar
// types.
double positive(double x) { return x >= 0.0 ? x : 0.0; }

}  // namespace

// Sums positive exposure times discount times the fall in survival since the previous date,
// starting at the second date because an interval needs both ends. With survival 1, 0.98, 0.95,
// exposures 0, 100, -50, no discounting and a loss given default of 0.6, the sum is 100 * 0.02 = 2
// and the result 1.2 times the path weight.
template <class Scalar>
Scalar CvaAggregator::path_sum(std::span<const Scalar> exposures, std::span<const time::Date> dates) const {
  using detail::as;
  const std::size_t m = std::min(exposures.size(), dates.size());
  Scalar sum{};  // 0, and never a tape input
  for (std::size_t i = 1; i < m; ++i) {
    // Without discount factors the exposures are taken as they stand.
    const double discount = discount_factors_ ? (*discount_factors_)[i] : 1.0;
    sum += positive(exposures[i]) * discount * (as<Scalar>(survival_[i - 1]) - as<Scalar>(survival_[i]));
  }
  // The path weight is applied here, so adding up the results of the paths gives their average.
  return sum * as<Scalar>(lgd_) * inv_paths_;
}

template ad::Dual CvaAggregator::path_sum(std::span<const ad::Dual>, std::span<const time::Date>) const;
template double CvaAggregator::path_sum(std::span<const double>, std::span<const time::Date>) const;

ad::Dual CvaAggregator::aggregate_path(std::span<const ad::Dual> exposures, std::span<const time::Date> dates) const {
  return path_sum(exposures, dates);
}

double CvaAggregator::aggregate_values(std::span<const double> exposures, std::span<const time::Date> dates) const {
  return path_sum(exposures, dates);
}

AggregatorBundle CvaFactory::create_aggregator(time::Date reference_date, std::span<const time::Date> dates) const {
  const ad::Dual spread(credit_spread);
  const ad::Dual recovery_input(recovery);
  ad::Dual lgd = 1.0 - recovery_input;
  // The flat hazard rate is spread over loss given default: 0.012 with a recovery of 0.4 gives
  // 0.012 / 0.6 = 0.02, so survival after one year is exp(-0.02), about 0.980. Recovery must
  // differ from 1. It acts on the result twice, through the hazard rate and through the loss.
  const ad::Dual hazard = spread / lgd;
  std::vector<ad::Dual> survival;
  survival.reserve(dates.size());
  for (const auto date : dates) survival.emplace_back(ad::exp(-hazard * actual365(reference_date, date)));
  AggregatorBundle bundle;
  bundle.inputs = {{"CVA.credit_spread", spread}, {"CVA.recovery", recovery_input}};
  bundle.aggregator = std::make_unique<CvaAggregator>(std::move(survival), discount_factors, std::move(lgd),
                                                      detail::inverse_paths(n_paths));
  return bundle;
}

// Interpolates the logarithm of survival linearly in time, which means a constant hazard rate
// between pillars; the times must be increasing. With 0.98 at 1 and 0.95 at 2, time 1.5 gives
// sqrt(0.98 * 0.95), about 0.965. Beyond the last pillar the final segment's slope continues, so
// time 3 gives 0.95 * 0.95 / 0.98, about 0.921.
ad::Dual CreditCurveCvaFactory::survival_at(std::span<const double> times, std::span<const ad::Dual> survival,
                                            double x) {
  // Without pillars survival stays at 1, so no interval carries any default probability.
  if (x <= 0.0 || times.empty()) return ad::Dual::constant(1.0);
  if (x <= times[0]) return ad::Dual(ad::exp(ad::log(survival[0]) * (x / times[0])));
  for (std::size_t j = 1; j < times.size(); ++j) {
    if (x <= times[j]) {
      const double w = (x - times[j - 1]) / (times[j] - times[j - 1]);
      return ad::Dual(ad::exp(ad::log(survival[j - 1]) + (ad::log(survival[j]) - ad::log(survival[j - 1])) * w));
    }
  }
  const std::size_t last = times.size() - 1;
  const double t_last = times[last];
  // A single pillar has no earlier segment, so the average hazard rate from 0 to that pillar is
  // extended.
  if (last == 0) return ad::Dual(ad::exp(ad::log(survival[0]) + ad::log(survival[0]) / t_last * (x - t_last)));
  const double t_prev = times[last - 1];
  return ad::Dual(ad::exp(ad::log(survival[last]) +
                          (ad::log(survival[last]) - ad::log(survival[last - 1])) / (t_last - t_prev) * (x - t_last)));
}

AggregatorBundle CreditCurveCvaFactory::create_aggregator(time::Date reference_date,
                                                          std::span<const time::Date> dates) const {
  AggregatorBundle bundle;
  std::optional<detail::Pillars> nodes;
  // Without pillar quotes the survival probabilities themselves are the inputs.
  if (pillar_values.empty()) {
    nodes.emplace(reference_date, pillar_dates, survival_probabilities, day_counter);
    nodes->label("CVA", pillar_labels, bundle.inputs);
  } else {
    // The quotes are the inputs; each survival probability moves with them
    // by its row, as the strip would move it.
    std::vector<ad::Dual> quotes(pillar_values.begin(), pillar_values.end());
    // The first quotes, as many as there are survival probabilities, are reported as the curve's
    // own under the CVA prefix. The rest are market inputs under their plain labels.
    const std::size_t own = survival_probabilities.size();
    for (std::size_t b = 0; b < quotes.size() && b < pillar_labels.size(); ++b) {
      if (b < own) {
        bundle.inputs.emplace_back(fmt::format("CVA.{}", pillar_labels[b]), quotes[b]);
      } else {
        bundle.market_inputs.emplace_back(pillar_labels[b], quotes[b]);
      }
    }
    nodes.emplace(reference_date, pillar_dates, std::span<const double>(), day_counter);
    for (std::size_t k = 0; k < own; ++k) {
      std::span<const double> row;
      if (k < survival_sensitivities.size()) row = survival_sensitivities[k];
      // Row and quotes are cut to a common length so that each parent has its derivative. A
      // missing row leaves no parents, and that probability then does not move with the quotes.
      row = row.first(std::min(row.size(), quotes.size()));
      const std::span<const ad::Dual> parents = std::span(quotes).first(row.size());
      nodes->values.push_back(ad::record_statement(survival_probabilities[k], parents, row));
    }
  }
  // Here recovery enters through the loss alone; the survival curve does not depend on this input.
  const ad::Dual recovery_input(recovery);
  std::vector<ad::Dual> survival;
  survival.reserve(dates.size());
  for (const auto date : dates) {
    survival.push_back(survival_at(nodes->t(), nodes->v(), day_counter.year_fraction(reference_date, date)));
  }
  bundle.inputs.emplace_back("CVA.recovery", recovery_input);
  bundle.aggregator = std::make_unique<CvaAggregator>(std::move(survival), discount_factors, 1.0 - recovery_input,
                                                      detail::inverse_paths(n_paths));
  return bundle;
}

}  // namespace jorvane::xva
