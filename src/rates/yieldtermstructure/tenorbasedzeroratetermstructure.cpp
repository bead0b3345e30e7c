/*
 * Builds a zero-rate curve from tenors by turning them into dates and leaving validation to the
 * dated curve, then keeps the tenors beside it.
 */
#include "rates/yieldtermstructure/tenorbasedzeroratetermstructure.hpp"

#include "utils/json.hpp"
#include "utils/record.hpp"

namespace jorvane::rates {

utils::Result<TenorBasedZeroRateTermStructure> TenorBasedZeroRateTermStructure::create(
    time::Date reference_date, std::vector<time::Period> tenors, std::vector<double> rates,
    RateDefinition definition, math::Interpolator interpolator, bool enable_extrapolation) {
  std::vector<time::Date> dates;
  dates.reserve(tenors.size());
  for (const time::Period& tenor : tenors) dates.push_back(reference_date + tenor);
  // There is one date per tenor, so 3 tenors with 2 rates fail in this call as mismatched dates
  // and rates. The tenors are moved only after it succeeds.
  ZeroRateTermStructure<double> curve = JV_TRY(ZeroRateTermStructure<double>::create(
      reference_date, std::move(dates), std::move(rates), definition, interpolator, enable_extrapolation));
  return TenorBasedZeroRateTermStructure(std::move(tenors), std::move(curve));
}

}  // namespace jorvane::rates

namespace jorvane::utils::record {

json::Value Record<rates::TenorBasedZeroRateTermStructure>::write(const rates::TenorBasedZeroRateTermStructure& curve) {
  return Record<rates::ZeroRateTermStructure<double>>::write(curve.curve());
}

}  // namespace jorvane::utils::record
