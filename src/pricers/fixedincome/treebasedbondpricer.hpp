// The Hull-White trinomial lattice engine of callable stepped-coupon bonds:
// a uniform grid from settlement to the last cashflow, node spacings from the
// factor's conditional variance per step, drifts fitted to the discount
// curve by forward induction, and a backward induction capped at the call
// prices. A bond without calls is plain discounting.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "ad/dual.hpp"
#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricer.hpp"
#include "core/request.hpp"
#include "indices/marketindex.hpp"
#include "instruments/fixedincome/steppedcouponbond.hpp"
#include "pricers/fixedincome/bondanalytics.hpp"
#include "pricers/fixedincome/bondengine.hpp"
#include "pricers/fixedincome/callablebond.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers::fixedincome {

namespace detail {
struct FittedLatticeCache;
}

class TreeBasedBondPricer : public BondEngineBase<TreeBasedBondPricer, instruments::SteppedCouponBondTrade<ad::Dual>> {
 public:
  // Absent exactly when the bond has no call schedule. A prepared model
  // keeps the lattice and drifts of its last plain valuation, which depend on
  // neither the spread nor the cashflows: a spread solve builds them once.
  // They are kept with the sigmas and discount factors they came from and
  // rebuilt when those change; copies share them.
  class Model : public std::optional<CallableBondModel<double>> {
   public:
    using std::optional<CallableBondModel<double>>::optional;
    std::shared_ptr<detail::FittedLatticeCache> lattice_cache;
  };
  using ADModel = std::optional<CallableBondModel<ad::Dual>>;

  // The bond's market data; with calls, the TreeBased configuration's model.
  [[nodiscard]] utils::Result<std::pair<core::marketdatahandling::MarketData, Model>> prepare(
      const Trade& trade, const indices::MarketIndex& discount_index,
      const core::marketdatahandling::MarketDataProvider& provider) const;
  // The dirty value at the inputs' valuation date, the spread added to every
  // node's short rate. The Dual value is one tape statement whose partials
  // come from a hand-written reverse pass over the plain lattice.
  [[nodiscard]] utils::Result<double> value(const Model& model, const BondPricingInputs<double>& inputs,
                                            double spread) const;
  [[nodiscard]] utils::Result<ad::Dual> value(const ADModel& model, const BondPricingInputs<ad::Dual>& inputs,
                                              const ad::Dual& spread) const;
  // The sigmas as tape inputs (chained to the calibration's quotes).
  [[nodiscard]] utils::Result<ADModel> ad_model(const Model& model,
                                                const core::marketdatahandling::MarketData& data) const;
};

static_assert(BondPricingEngine<TreeBasedBondPricer, TreeBasedBondPricer::Trade>);

extern template utils::Result<double> build_ad_value(const TreeBasedBondPricer&, const TreeBasedBondPricer::Trade&,
                                                     BondState&, const TreeBasedBondPricer::Model&);
extern template utils::Result<core::EvaluationResults> evaluate_bond(
    const TreeBasedBondPricer&, const TreeBasedBondPricer::Trade&, std::span<const core::Request>,
    const core::marketdatahandling::MarketDataProvider&);

}  // namespace jorvane::pricers::fixedincome
