/*
 * Passes each query to the viewed Dual curve and returns only the number from its answer, so
 * derivatives do not travel past this view.
 */
#include "rates/yieldtermstructure/primalcurve.hpp"

namespace jorvane::rates {

namespace {
// The error is passed on as it is, and the value is read only once the result is known to hold
// one.
utils::Result<double> plain(utils::Result<ad::Dual> r) {
  if (!r) return std::unexpected(std::move(r).error());
  return r->value();
}
}  // namespace

utils::Result<double> PrimalCurve::discount_factor(time::Date date) const {
  return plain(curve_->discount_factor(date));
}

utils::Result<double> PrimalCurve::forward_rate(time::Date start, time::Date end,
                                                const RateDefinition& definition) const {
  return plain(curve_->forward_rate(start, end, definition));
}

std::vector<std::pair<time::Date, double>> PrimalCurve::nodes() const {
  std::vector<std::pair<time::Date, double>> out;
  // Pillar order and count are those of the viewed curve.
  for (const auto& [date, factor] : curve_->nodes()) out.emplace_back(date, factor.value());
  return out;
}

utils::Result<double> PrimalCurve::discount_factor_from_time(double t) const {
  return plain(curve_->discount_factor_from_time(t));
}

utils::Result<double> PrimalCurve::forward_rate_from_time(double t1, double t2) const {
  return plain(curve_->forward_rate_from_time(t1, t2));
}

}  // namespace jorvane::rates
