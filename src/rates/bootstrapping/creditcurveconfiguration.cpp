/*
 * Refuses credit curve settings that the strip cannot solve with, and maps the configuration to
 * and from its record form. One field table drives both directions, so reading and writing agree
 * on keys and order.
 */
#include "rates/bootstrapping/creditcurveconfiguration.hpp"

#include <fmt/format.h>

#include "utils/recordfields.hpp"
#include "utils/numbertext.hpp"

namespace jorvane::rates::bootstrapping {

namespace {
using utils::invalid;
}  // namespace

utils::Result<void> CreditCurveConfiguration::check() const {
  // The negated test also refuses a NaN. At a recovery of 1 the loss 1 - recovery is 0, the
  // protection leg vanishes and no hazard could balance the premium; 0.4 leaves a loss of 0.6.
  if (!(recovery >= 0.0 && recovery < 1.0)) {
    return invalid(fmt::format("CDS recovery must be in [0, 1), got {}", utils::fixed_text(recovery)));
  }
  if (premium_frequency == time::Frequency::OtherFrequency) {
    return invalid(fmt::format("Credit curve {} premium frequency cannot be OtherFrequency", market_index.to_string()));
  }
  // With S of 0.98 at one year and 0.96 at two, the log-linear value halfway is sqrt(0.98 × 0.96)
  // = 0.96995, which is what one constant hazard over that year gives.
  if (interpolator != math::Interpolator::LogLinear) {
    return invalid(fmt::format("Credit curve {} needs LogLinear interpolation, got {}", market_index.to_string(),
                               math::to_string(interpolator)));
  }
  return {};
}

}  // namespace jorvane::rates::bootstrapping

namespace jorvane::utils::record {

namespace {
using rates::bootstrapping::CreditCurveConfiguration;

// Moving an entry changes the meaning of positional input as well as the written order.
constexpr auto credit_curve_fields =
    RecordFields{"struct CreditCurveConfiguration",
                 field("market_index", &CreditCurveConfiguration::market_index),
                 field("currency", &CreditCurveConfiguration::currency),
                 field("discount_index", &CreditCurveConfiguration::discount_index),
                 field("recovery", &CreditCurveConfiguration::recovery),
                 optional_field("day_counter", &CreditCurveConfiguration::day_counter),
                 optional_field("premium_frequency", &CreditCurveConfiguration::premium_frequency),
                 optional_field("interpolator", &CreditCurveConfiguration::interpolator),
                 optional_field("enable_extrapolation", &CreditCurveConfiguration::enable_extrapolation),
                 optional_field("quotes", &CreditCurveConfiguration::quotes)}
        .ignoring_unknown();
}  // namespace

// Members not named in this starting value begin at their own defaults, such as a recovery of 0
// and quarterly premiums.
ReadResult<CreditCurveConfiguration> Record<CreditCurveConfiguration>::read(const Input& in) {
  // The required fields are always overwritten; these only fill the type.
  return credit_curve_fields.read(in, CreditCurveConfiguration{.market_index = indices::MarketIndex::Kind::SOFR,
                                                               .currency = currencies::Currency::USD,
                                                               .discount_index = indices::MarketIndex::Kind::SOFR,
                                                               .quotes = {}});
}

json::Value Record<CreditCurveConfiguration>::write(const CreditCurveConfiguration& configuration) {
  return credit_curve_fields.write(configuration);
}

}  // namespace jorvane::utils::record
