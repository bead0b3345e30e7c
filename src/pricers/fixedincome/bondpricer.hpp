// The straight-bond engine: a fixed-rate bond's remaining cashflows
// discounted on its curve with a continuously compounded spread.
#pragma once

#include <span>
#include <utility>
#include <variant>

#include "ad/dual.hpp"
#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricer.hpp"
#include "core/request.hpp"
#include "indices/marketindex.hpp"
#include "instruments/fixedincome/fixedratebond.hpp"
#include "pricers/fixedincome/bondanalytics.hpp"
#include "pricers/fixedincome/bondengine.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers::fixedincome {

// Values a fixed-rate bond by handing its cashflows and spread to discounted_value, with no model
// state of its own. The base class's evaluate casts itself to this type and passes it to
// evaluate_bond, which drives prepare, value and ad_model through the BondPricingEngine contract.
// Plain numbers and Dual run through the same formula, so both valuations agree in form.
class BondPricer : public BondEngineBase<BondPricer, instruments::FixedRateBondTrade<ad::Dual>> {
 public:
  // No model: the value is the discounted cashflows alone.
  using Model = std::monostate;
  using ADModel = std::monostate;

  // The bond's contractual market data from the provider.
  [[nodiscard]] utils::Result<std::pair<core::marketdatahandling::MarketData, Model>> prepare(
      const Trade& trade, const indices::MarketIndex& discount_index,
      const core::marketdatahandling::MarketDataProvider& provider) const;
  [[nodiscard]] utils::Result<double> value(const Model&, const BondPricingInputs<double>& inputs,
                                            double spread) const {
    return discounted_value(inputs, spread);
  }
  // Model and ADModel are the same type, so only the inputs and the spread tell this overload from
  // the plain one.
  [[nodiscard]] utils::Result<ad::Dual> value(const ADModel&, const BondPricingInputs<ad::Dual>& inputs,
                                              const ad::Dual& spread) const {
    return discounted_value(inputs, spread);
  }
  // There are no model parameters to turn into Dual, so this cannot fail.
  [[nodiscard]] utils::Result<ADModel> ad_model(const Model&, const core::marketdatahandling::MarketData&) const {
    return ADModel{};
  }
};

// Reports a signature that breaks the engine contract here, at compile time.
static_assert(BondPricingEngine<BondPricer, BondPricer::Trade>);

// Files including this header do not instantiate the valuation themselves but link to an explicit
// instantiation.
extern template utils::Result<double> build_ad_value(const BondPricer&, const BondPricer::Trade&, BondState&,
                                                     const BondPricer::Model&);
extern template utils::Result<core::EvaluationResults> evaluate_bond(
    const BondPricer&, const BondPricer::Trade&, std::span<const core::Request>,
    const core::marketdatahandling::MarketDataProvider&);

}  // namespace jorvane::pricers::fixedincome
