// A pricer's per-valuation view of its market-data bundle: the lookups every
// pricer makes, and the bundle's objects as inputs of the differentiation
// tape. Each pricer's own state derives from this one.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "ad/dual.hpp"
#include "core/pillars.hpp"
#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "currencies/currency.hpp"
#include "indices/fxpair.hpp"
#include "indices/marketindex.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::core {

class PricerState {
 public:
  // Without a bundle every lookup fails with "MarketDataResponse not available.".
  PricerState() = default;
  explicit PricerState(marketdatahandling::MarketData data) : data_(std::move(data)) {}

  [[nodiscard]] const std::optional<marketdatahandling::MarketData>& market_data() const { return data_; }

  // The fixing on exactly that date.
  [[nodiscard]] utils::Result<double> get_fixing(const indices::MarketIndex& index, time::Date date) const;
  // Units of `to` for one unit of `from`, tape links included.
  [[nodiscard]] utils::Result<ad::Dual> get_exchange_rate(currencies::Currency from, currencies::Currency to) const;
  [[nodiscard]] utils::Result<std::reference_wrapper<const elements::DiscountCurveElement>> get_discount_curve_element(
      const indices::MarketIndex& index) const;
  [[nodiscard]] utils::Result<std::reference_wrapper<const elements::DividendCurveElement>> get_dividend_curve_element(
      const indices::MarketIndex& index) const;
  [[nodiscard]] utils::Result<std::reference_wrapper<const elements::VolatilitySurfaceElement>>
  get_volatility_surface_element(const indices::MarketIndex& index) const;
  // The pair's own surface, else the inverted pair's marked as inverted.
  [[nodiscard]] utils::Result<marketdatahandling::FxSurfaceLookup> get_fx_volatility_surface(
      const indices::FxPair& pair) const;
  [[nodiscard]] utils::Result<std::reference_wrapper<const elements::CreditCurveElement>> get_credit_curve_element(
      const indices::MarketIndex& index) const;

  // Makes the pillars of every discount, dividend and credit curve, every
  // volatility surface and the FX rates fresh tape inputs, in that order.
  // Cubes and simulations are left alone.
  void put_pillars_on_tape();

  // The sensitivity half over the objects that put_pillars_on_tape visits, in
  // its order: sweeps back from the value and reads each pillar's adjoint.
  [[nodiscard]] utils::Result<SensitivityMap> bundle_sensitivities(const ad::Dual& value) const;

 private:
  [[nodiscard]] utils::Result<std::reference_wrapper<const marketdatahandling::MarketData>> bundle() const;

  std::optional<marketdatahandling::MarketData> data_;
};

}  // namespace jorvane::core
