// The backward Fourier-evolution engine of callable stepped-coupon bonds:
// the bond is rolled back from its last cashflow to settlement on a uniform
// grid of the Hull-White state, each step a Gaussian convolution by fast
// Fourier transform, a re-sample at the mean-reverted state, a discount at
// the step's short rate and a cap at the call price. A bond without calls is
// plain discounting.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "ad/scalar.hpp"
#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricer.hpp"
#include "core/pricing/pricerconfiguration.hpp"
#include "core/request.hpp"
#include "indices/marketindex.hpp"
#include "instruments/fixedincome/steppedcouponbond.hpp"
#include "pricers/fixedincome/bondanalytics.hpp"
#include "pricers/fixedincome/bondengine.hpp"
#include "pricers/fixedincome/callablebond.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers::fixedincome {

template <ad::Scalar S>
struct FourierEngineModel {
  // Absent exactly when the bond has no call schedule.
  std::optional<CallableBondModel<S>> callable;
  core::FourierGridConfiguration grid;
};

class BackwardFourierEvolutionBondPricer
    : public BondEngineBase<BackwardFourierEvolutionBondPricer, instruments::SteppedCouponBondTrade<ad::Dual>> {
 public:
  using Model = FourierEngineModel<double>;
  using ADModel = FourierEngineModel<ad::Dual>;

  // The bond's market data; with calls, the BackwardFourierEvolution
  // configuration's model and grid.
  [[nodiscard]] utils::Result<std::pair<core::marketdatahandling::MarketData, Model>> prepare(
      const Trade& trade, const indices::MarketIndex& discount_index,
      const core::marketdatahandling::MarketDataProvider& provider) const;
  // The dirty value at the inputs' valuation date, the spread added to the
  // short rate. The Dual value is one tape statement whose partials come from
  // the hand-written adjoint of the plain rollback.
  [[nodiscard]] utils::Result<double> value(const Model& model, const BondPricingInputs<double>& inputs,
                                            double spread) const;
  [[nodiscard]] utils::Result<ad::Dual> value(const ADModel& model, const BondPricingInputs<ad::Dual>& inputs,
                                              const ad::Dual& spread) const;
  // The sigmas as tape inputs (chained to the calibration's quotes).
  [[nodiscard]] utils::Result<ADModel> ad_model(const Model& model,
                                                const core::marketdatahandling::MarketData& data) const;
};

static_assert(BondPricingEngine<BackwardFourierEvolutionBondPricer, BackwardFourierEvolutionBondPricer::Trade>);

// Linear interpolation on x0, x0 + dx, ..., held flat beyond both ends; a
// NaN point gives NaN. `values` must not be empty.
template <ad::Scalar S>
[[nodiscard]] S interpolate_uniform(std::span<const S> values, const S& x0, const S& dx, const S& x);

// w_j = E[v(x_j + Z)], Z normal with the given variance, as a circular
// convolution on the grid of spacing dx (a power-of-two length).
template <ad::Scalar S>
[[nodiscard]] utils::Result<std::vector<S>> gaussian_fourier_evolution(std::span<const S> values, const S& variance,
                                                                       const S& dx);

// The rollback over a prepared grid: variances V_i and discount factors
// P((i + 1) dt) per step, cashflows F_i and call prices K_i per grid time.
template <ad::Scalar S>
[[nodiscard]] utils::Result<S> backward_fourier_value(std::span<const S> variances, std::span<const S> discount_factors,
                                                      std::span<const S> cashflows,
                                                      std::span<const std::optional<double>> call_prices, double alpha,
                                                      double dt, const S& spread,
                                                      const core::FourierGridConfiguration& grid);

#define JV_INSTANCES(S)                                                                                            \
  extern template S interpolate_uniform<S>(std::span<const S>, const S&, const S&, const S&);                      \
  extern template utils::Result<std::vector<S>> gaussian_fourier_evolution<S>(std::span<const S>, const S&,        \
                                                                              const S&);                           \
  extern template utils::Result<S> backward_fourier_value<S>(std::span<const S>, std::span<const S>,               \
                                                             std::span<const S>,                                   \
                                                             std::span<const std::optional<double>>, double,       \
                                                             double, const S&, const core::FourierGridConfiguration&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

extern template utils::Result<double> build_ad_value(const BackwardFourierEvolutionBondPricer&,
                                                     const BackwardFourierEvolutionBondPricer::Trade&, BondState&,
                                                     const BackwardFourierEvolutionBondPricer::Model&);
extern template utils::Result<core::EvaluationResults> evaluate_bond(
    const BackwardFourierEvolutionBondPricer&, const BackwardFourierEvolutionBondPricer::Trade&,
    std::span<const core::Request>, const core::marketdatahandling::MarketDataProvider&);

}  // namespace jorvane::pricers::fixedincome
