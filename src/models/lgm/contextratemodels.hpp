// The LGM rate models of a run, resolved from its pricing context: one road
// for the script and XVA engines. It chooses the model of each index (the
// context's pricer configurations, then its simulation configurations, then
// the run's own models, a later one replacing an earlier), resolves its
// dynamics (a fixed sigma, a calibration to the context's quotes, or a
// driver's), applies the one set of checks every such model passes, and
// builds the market model over the context's curves on the run's time axis.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ad/dual.hpp"
#include "core/elements/sharedcell.hpp"
#include "core/pricing/pricerconfiguration.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "models/lgm/labelledinputs.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "models/lgm/lgmresolvedparams.hpp"
#include "models/modelconfiguration/modelconfiguration.hpp"
#include "rates/interestratestermstructure.hpp"
#include "rates/yieldtermstructure/curveelement.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "utils/errors.hpp"

namespace jorvane::core {
class PricingContext;
}

namespace jorvane::models::lgm {

// InvalidValue "LGM mean reversion lambda of {index} must be finite and
// non-negative, got {}" (negative zero passes).
[[nodiscard]] utils::Result<void> check_mean_reversion(const indices::MarketIndex& index, double lambda);
// InvalidValue "FX volatility of {currency} must be finite and non-negative,
// got {}", or, for one whose square would not be finite, "... is too large:
// its variance would not be finite".
[[nodiscard]] utils::Result<void> check_fx_volatility(currencies::Currency currency, double volatility);

// Why an index gets no rate model. The script road words the first three
// itself; every error names the index, `error` carries the library's text.
enum class RateModelFault : std::uint8_t {
  NoCurve,        // the index has no bootstrapped discount curve
  NotARateModel,  // a BrownianMotion model
  MeanReversion,  // lambda (a Hull-White alpha) not finite or negative
  Invalid,        // the sigma, the calibration, the curve: the error says
};
struct RateModelError {
  RateModelFault fault;
  indices::MarketIndex index;
  utils::JVError error;
};
template <class T>
using RateModelResult = std::expected<T, RateModelError>;

// The Lgm form of a rate model: a Hull-White model's alpha is the LGM
// lambda; none for a BrownianMotion model.
[[nodiscard]] std::optional<ModelConfiguration::Lgm> lgm_form(const ModelConfiguration& model);

// The model of each index to simulate: the context's pricer configurations
// in order (each one's first model for an index with a bootstrapped
// discount curve), then its simulation configurations, both for rate
// models only, then `own` of any kind, a later one replacing an earlier
// for the same index; in the byte order of the indices' texts.
[[nodiscard]] std::vector<core::PricingModelConfiguration> context_rate_models(
    const core::PricingContext& context, std::span<const core::PricingModelConfiguration> own);

// Whether a resolution keeps what a calibrated sigma schedule moves with
// (the quotes it reads and the curve it was calibrated on) for a run that
// reports sensitivities to them.
enum class SigmaSensitivities : bool { Dropped, Kept };

// The dynamics of `index` under `model` on `curve`, the index's curve on the
// run's time axis in plain numbers: lambda checked, then a fixed sigma
// checked (models::check_sigma), or the schedule of a Hull-White
// calibration with alpha lambda to the context's quotes in effect, each of
// its sigmas checked the same way.
[[nodiscard]] RateModelResult<LgmResolvedParams> resolve_rate_model(
    const core::PricingContext& context, const indices::MarketIndex& index, const ModelConfiguration::Lgm& model,
    const rates::InterestRatesTermStructure<double>& curve, SigmaSensitivities sensitivities);

// One rate model to add to a market model: its index, its dynamics and its
// curve on the market model's axis, with the curve's node factors (what a
// calibrated sigma moves with).
struct RateModelCurve {
  const indices::MarketIndex* index = nullptr;
  const LgmResolvedParams* params = nullptr;
  const rates::InterestRatesTermStructure<ad::Dual>* curve = nullptr;
  std::span<const ad::Dual> node_factors;
};

// Adds one rate model per entry, an index with a driver on its driver's
// factor and sigma numbers (the driver must be among the entries without a
// driver of its own: NotFound "Sigma schedule missing for model {} (curve
// {})" otherwise). With `inputs`, lambda and the sigmas are tape leaves and
// a calibrated schedule's quotes are appended to it as labelled inputs;
// without, they are constants.
[[nodiscard]] utils::Result<void> add_rate_models(LgmMarketModel& market, std::span<const RateModelCurve> models,
                                                  LabelledInputs* inputs);

// A market model over the context's own curves, which it holds borrowed
// (and copied onto the axis where their day count differs) for its life.
class ContextMarketModel {
 public:
  [[nodiscard]] LgmMarketModel& model() { return *model_; }

 private:
  friend RateModelResult<ContextMarketModel> context_market_model(
      const core::PricingContext&, std::span<const core::PricingModelConfiguration>, currencies::Currency,
      const indices::MarketIndex&);

  std::vector<core::elements::SharedCell<core::elements::ADCurveElement>::Ref> borrows_;
  std::vector<std::unique_ptr<rates::DiscountTermStructure<ad::Dual>>> copies_;
  // Declared last: it points into the curves above.
  std::unique_ptr<LgmMarketModel> model_;
};

// The market model of `models` (as `context_rate_models` gives them) with
// base currency `base_currency` and base index `base_index`, on the axis of
// the base index's curve from the context's evaluation date, lambda and the
// sigmas as constants. First the curves of all models (NoCurve for the
// first without one), then model by model its form, its dynamics and its
// rate model.
[[nodiscard]] RateModelResult<ContextMarketModel> context_market_model(
    const core::PricingContext& context, std::span<const core::PricingModelConfiguration> models,
    currencies::Currency base_currency, const indices::MarketIndex& base_index);

}  // namespace jorvane::models::lgm
