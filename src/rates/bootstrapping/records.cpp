// Record form of the curve configuration; the run-time state is neither read nor written.
#include "rates/bootstrapping/curveconfiguration.hpp"
#include "utils/recordfields.hpp"

namespace jorvane::utils::record {

namespace {

using rates::bootstrapping::CurveConfiguration;

constexpr auto curve_configuration_fields =
    RecordFields{"struct CurveConfiguration", field("market_index", &CurveConfiguration::market_index),
                 optional_field("day_counter", &CurveConfiguration::day_counter),
                 optional_field("interpolator", &CurveConfiguration::interpolator),
                 optional_field("enable_extrapolation", &CurveConfiguration::enable_extrapolation),
                 optional_field("quotes", &CurveConfiguration::quotes)};

}  // namespace

ReadResult<CurveConfiguration> Record<CurveConfiguration>::read(const Input& in) {
  // The index is required, so this placeholder never survives a read.
  return curve_configuration_fields.read(in, CurveConfiguration(indices::MarketIndex::Kind::SOFR));
}

json::Value Record<CurveConfiguration>::write(const CurveConfiguration& value) {
  return curve_configuration_fields.write(value);
}

}  // namespace jorvane::utils::record
