// The multi-curve bootstrap: resolves the discount-curve configurations into
// calibration instruments, solves the curves in dependency order, each by a
// damped Newton iteration on its residuals, and emits each as a Dual curve
// whose pillars are the market quotes (its own, then those of the curves and
// FX rates it reads), with its sensitivities from the implicit-function
// theorem.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "indices/marketindex.hpp"
#include "quotes/fixingstore.hpp"
#include "quotes/fxstore.hpp"
#include "quotes/quotelevel.hpp"
#include "quotes/quotestore.hpp"
#include "rates/bootstrapping/bootstrapdiscountpolicy.hpp"
#include "rates/bootstrapping/bootstrappedcurve.hpp"
#include "rates/bootstrapping/curveconfiguration.hpp"
#include "rates/yieldtermstructure/curveelement.hpp"
#include "utils/errors.hpp"

namespace jorvane::rates::bootstrapping {

struct MultiCurveBootstrapper {
  using Curves = std::unordered_map<indices::MarketIndex, core::elements::DiscountCurveElement>;

  struct Bootstrapped {
    Curves curves;
    // What the run built on but doubts, for the caller to pass on: FX
    // forwards whose outrights imply a rate difference beyond 100% a year,
    // as points entered in pips do; one text for points, one for outright
    // prices.
    std::vector<std::string> warnings;
  };

  // A later configuration of an index replaces an earlier one (both are
  // resolved). FX forwards whose outright (spot plus points, or the outright
  // price) is not positive are refused. A failed solve names, after the
  // solver's text, the FX forward quotes of the curve and of the curves it
  // reads, with their levels and units.
  [[nodiscard]] utils::Result<Bootstrapped> bootstrap(const quotes::QuoteSelector& quotes, quotes::Level level) const;

  // One curve, given the curves it reads. Fails when the solve does not
  // reach every quote: a residual that is not finite, or at the step cap a
  // residual above 1e4 times its tolerance; and on two quotes with one pillar date.
  [[nodiscard]] utils::Result<BootstrappedCurve> bootstrap_next_curve(
      const indices::MarketIndex& market_index, const CurveConfiguration& configuration,
      const std::unordered_map<indices::MarketIndex, BootstrappedCurve>& solved_curves) const;

  std::vector<CurveConfiguration> curve_configurations;
  BootstrapDiscountPolicy discount_policy;
  quotes::FxStore fx_store;
  std::optional<quotes::FixingStore> fixing_store;
};

}  // namespace jorvane::rates::bootstrapping
