// Shared pieces of the LGM market-model tests: rate models on smooth curves,
// dates on the reference date's year axis and the plain reading of answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "ad/dual.hpp"
#include "core/marketdatahandling/simulationrequest.hpp"
#include "models/lgm/lgm_testing.hpp"
#include "models/lgm/lgmmarketmodel.hpp"

namespace jorvane::models::lgm::testing {

using MarketModelCurve = QuadraticCurve<ad::Dual>;

inline const time::Date kMarketModelReference(2025, 1, 2);

// The date `years` Actual365 years after the reference date (whole days).
inline time::Date market_model_date(double years) {
  return kMarketModelReference + static_cast<std::int64_t>(std::llround(365.0 * years));
}

inline LgmRateModel<ad::Dual> market_model_rate(const MarketModelCurve& curve, double lambda, double sigma) {
  return *LgmRateModel<ad::Dual>::new_piecewise(ad::Dual(lambda), {{0.0, ad::Dual(sigma)}}, curve);
}

inline LgmMarketModel market_model_usd(time::DayCounter day_counter = time::DayCounter::Actual365) {
  return LgmMarketModel(currencies::Currency::USD, indices::MarketIndex::Kind::SOFR, kMarketModelReference,
                        day_counter);
}

inline core::marketdatahandling::SimulationRequest market_model_discount(indices::MarketIndex index, time::Date date) {
  core::marketdatahandling::SimulationRequest request;
  request.discount = core::marketdatahandling::DiscountRequest{std::move(index), date};
  return request;
}

inline double market_model_value(const std::optional<ad::Dual>& part) {
  EXPECT_TRUE(part.has_value());
  return part ? part->value() : 0.0;
}

}  // namespace jorvane::models::lgm::testing
