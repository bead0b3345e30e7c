/*
 * Builds a discount curve from pillar times and factors once they pass validation, then answers
 * lookups by turning a date into a year fraction from the reference date and interpolating on the
 * grid. Forward rates rest on two such discount lookups. Errors come back as values, so a failed
 * check or lookup reaches the caller unchanged. The solver's results are optional extras, attached
 * afterwards by chained calls that consume the curve and hand it back.
 */
#include "rates/bootstrapping/bootstrappedcurve.hpp"

#include "rates/yieldtermstructure/detail/impliedforward.hpp"

namespace jorvane::rates::bootstrapping {

using utils::JVError;
using utils::Result;

Result<BootstrappedCurve> BootstrappedCurve::create(indices::MarketIndex market_index, time::Date reference_date,
                                                    std::vector<double> times, std::vector<double> discount_factors,
                                                    math::Interpolator interpolator, time::DayCounter day_counter) {
  if (times.size() != discount_factors.size()) {
    return std::unexpected(JVError::invalid_value("Times and discount_factors need to have the same size"));
  }
  // Must come before the checks below: front() on an empty vector is undefined behaviour.
  if (times.empty()) return std::unexpected(JVError::invalid_value("Times and discount_factors cannot be empty"));
  JV_CHECK(rates::detail::check_pillar_times(times));
  JV_CHECK(rates::detail::check_first_factor(discount_factors.front()));
  // The flag matches the one discount_factor passes to the grid, so a curve with too few pillars
  // to extrapolate is refused here and not at its first lookup.
  JV_CHECK(rates::detail::check_extrapolation(times.size(), true));
  rates::detail::CurveGrid<double> grid(std::move(times), std::move(discount_factors), interpolator);
  return BootstrappedCurve(std::move(market_index), reference_date, std::move(grid), day_counter);
}

BootstrappedCurve::BootstrappedCurve(indices::MarketIndex market_index, time::Date reference_date,
                                     rates::detail::CurveGrid<double> grid, time::DayCounter day_counter)
    : market_index_(std::move(market_index)),
      reference_date_(reference_date),
      grid_(std::move(grid)),
      day_counter_(day_counter) {}

Result<double> BootstrappedCurve::discount_factor(time::Date date) const {
  return grid_.at(day_counter_.year_fraction(reference_date_, date), true);
}

Result<double> BootstrappedCurve::forward_rate(time::Date start, time::Date end,
                                               const RateDefinition& definition) const {
  // A failure at either date ends the call with that lookup's error, so the forward is only
  // computed from two valid factors.
  const double d1 = JV_TRY(discount_factor(start));
  const double d2 = JV_TRY(discount_factor(end));
  return rates::detail::implied_forward(d1, d2, start, end, definition);
}

Result<std::span<const ad::Dual>> BootstrappedCurve::pillar_values() const {
  // Never attached is an error, while an attached empty vector comes back as an empty span.
  if (!values_) return std::unexpected(JVError::invalid_value("Pillar values not set"));
  // The span borrows the curve's own storage, so it must not outlive the curve or a later
  // with_pillar_values call.
  return std::span<const ad::Dual>(*values_);
}

Result<std::span<const ad::Dual>> BootstrappedCurve::output_discount_factors() const {
  if (!outputs_) return std::unexpected(JVError::invalid_value("Output discount factors not set"));
  return std::span<const ad::Dual>(*outputs_);
}

BootstrappedCurve BootstrappedCurve::with_pillar_values(std::vector<ad::Dual> values) && {
  values_ = std::move(values);
  // *this is an lvalue even in an && method, so without std::move the whole curve would be copied.
  // The object called on is left moved-from; use only the returned one.
  return std::move(*this);
}

BootstrappedCurve BootstrappedCurve::with_output_discount_factors(std::vector<ad::Dual> factors) && {
  outputs_ = std::move(factors);
  return std::move(*this);
}

BootstrappedCurve BootstrappedCurve::with_pillar_labels(std::vector<std::string> labels) && {
  labels_ = std::move(labels);
  return std::move(*this);
}

BootstrappedCurve BootstrappedCurve::with_ift_sensitivities(std::vector<Row> rows) && {
  sensitivities_ = std::move(rows);
  return std::move(*this);
}

}  // namespace jorvane::rates::bootstrapping
