// The market one residual evaluation of the bootstrap sees: the curves known
// at that moment (the trial curve of the curve under solution among them),
// the run's discount policy, FX spots, historical fixings and the date that
// separates history from forecast.
#pragma once

#include <optional>
#include <unordered_map>

#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/leg.hpp"
#include "quotes/fixingstore.hpp"
#include "quotes/fxstore.hpp"
#include "rates/bootstrapping/bootstrapdiscountpolicy.hpp"
#include "rates/bootstrapping/bootstrappedcurve.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::rates::bootstrapping {

// Curves by index, borrowed: a bump or a trial swaps one pointer.
using CurveMap = std::unordered_map<indices::MarketIndex, const BootstrappedCurve*>;

struct BootstrapStep {
  const CurveMap& curves;
  const BootstrapDiscountPolicy& discount_policy;
  const quotes::FxStore& fx_store;
  const quotes::FixingStore* fixing_store;  // none: every past fixing is missing
  time::Date reference_date;

  // Null for a leg without forward index.
  [[nodiscard]] utils::Result<const BootstrappedCurve*> forward_curve_for_leg(
      const instruments::Leg<double>& leg) const;
  [[nodiscard]] utils::Result<const BootstrappedCurve*> discount_curve_for_leg(
      const instruments::Leg<double>& leg) const;
  [[nodiscard]] const BootstrappedCurve* get(const indices::MarketIndex& index) const;
  [[nodiscard]] std::optional<double> fixing(const indices::MarketIndex& index, time::Date date) const;
  // 1 unit of base in units of quote.
  [[nodiscard]] utils::Result<double> fx_spot(currencies::Currency base, currencies::Currency quote) const;
};

}  // namespace jorvane::rates::bootstrapping
