#include "xva/engine/internalmodelsetup.hpp"

#include <fmt/format.h>

#include <memory>

#include "indices/rateindex.hpp"
#include "models/lgm/lgmmarketmodel.hpp"

namespace jorvane::xva {

using ad::Dual;
using models::lgm::LgmMarketModel;
using utils::JVError;
using utils::Result;

Result<ChunkResult> InternalModelSetup::with_model(std::span<const time::Date> dates, ChunkBody body) const {
  const XvaEngine& engine = *engine_;
  LabelledInputs inputs;
  // The rate models point at the curves: they live on the heap, beyond the model.
  std::vector<std::unique_ptr<rates::DiscountTermStructure<Dual>>> curves;
  curves.reserve(engine.simulated.size());
  for (const SimulatedCurve& simulated : engine.simulated) {
    curves.push_back(std::make_unique<rates::DiscountTermStructure<Dual>>(
        JV_TRY(simulated.snapshot.build_dualfwd_curve(engine.day_counter))));
    if (const auto pillars = curves.back()->pillars()) {
      for (const auto& [label, value] : *pillars) inputs.emplace_back(label, value.get());
    }
  }

  LgmMarketModel model(engine.base_currency, engine.base_index, engine.evaluation_date, engine.day_counter);
  model.set_n_paths(engine.n_paths);
  model.set_seed(engine.seed);

  // Drivers' schedules first, so that a derived curve shares its driver's numbers.
  std::vector<std::optional<LgmMarketModel::RateModel::SigmaSchedule>> schedules(engine.simulated.size());
  for (std::size_t c = 0; c < engine.simulated.size(); ++c) {
    const LgmResolvedParams& params = engine.simulated[c].params;
    if (!params.driver) schedules[c] = params.dualfwd_schedule(inputs, curves[c]->discount_factors());
  }
  for (std::size_t c = 0; c < engine.simulated.size(); ++c) {
    const SimulatedCurve& simulated = engine.simulated[c];
    const indices::MarketIndex& source = simulated.params.driver.value_or(simulated.index);
    const std::optional<LgmMarketModel::RateModel::SigmaSchedule>* schedule = nullptr;
    for (std::size_t d = 0; d < engine.simulated.size(); ++d) {
      if (engine.simulated[d].index == source && schedules[d]) schedule = &schedules[d];
    }
    if (schedule == nullptr) {
      return std::unexpected(JVError::not_found(fmt::format("Sigma schedule missing for model {} (curve {})",
                                                            source.to_string(), simulated.index.to_string())));
    }
    auto rate = JV_TRY(LgmMarketModel::RateModel::new_piecewise(Dual(simulated.params.lambda), **schedule, *curves[c]));
    model.add_curve_model(simulated.index, std::move(rate));
    model.rebuild_path_layout();
    if (simulated.params.driver) model.set_driver(simulated.index, *simulated.params.driver);
  }

  for (const FxModelConfig& fx : engine.fx_configs) {
    const auto* domestic = model.rate_model(engine.base_index);
    if (domestic == nullptr) return std::unexpected(JVError::not_found("Domestic rate model not found for FX"));
    // The FX rate drifts on the curve the currency's claims are discounted
    // on, and its factor moves with that curve's own (its driver's, when it
    // has one), unless that is the base factor itself.
    const indices::MarketIndex curve = JV_TRY(engine.fx_curve(fx.foreign_currency));
    const SimulatedCurve* simulated = engine.simulated_curve(curve);
    const LgmMarketModel::RateModel* foreign = model.rate_model(curve);
    if (simulated == nullptr || foreign == nullptr) {
      return std::unexpected(engine.unsimulated_fx_curve(fx.foreign_currency, curve));
    }
    const indices::MarketIndex& factor = simulated->params.driver.value_or(curve);
    if (factor != engine.base_index) model.set_currency_index(fx.foreign_currency, factor);
    const auto spot = engine.fx_spots.find(fx.foreign_currency);
    if (spot == engine.fx_spots.end()) {
      return std::unexpected(JVError::not_found(fmt::format("FX spot missing for currency {}", fx.foreign_currency)));
    }
    const Dual s(spot->second);
    const Dual vol(fx.fx_vol);
    inputs.emplace_back(fmt::format("FX.{}.spot", fx.foreign_currency), s);
    inputs.emplace_back(fmt::format("FX.{}.vol", fx.foreign_currency), vol);
    JV_CHECK(
        model.add_fx_model(fx.foreign_currency, LgmMarketModel::FxModel(*domestic, *foreign, vol, s, Dual(fx.rho))));
    model.rebuild_path_layout();
  }

  model.set_evaluation_dates({dates.begin(), dates.end()});
  model.rebuild_path_layout();
  model.set_requests(engine.requests);
  // The body records its paths above a mark it sets next.
  model.keep_taped_layout();
  Result<ChunkResult> result = body(model, inputs);
  if (!result || !ad::TapeHolder<ad::Fwd2>::recording()) return result;
  // A bootstrapped curve's pillars reach the tape through its factors: their
  // adjoints come through the curve's sensitivity rows once the body has swept.
  for (const auto& curve : curves) {
    const auto pillars = curve->pillars();
    const std::optional<std::vector<double>> swept = JV_TRY(curve->swept_adjoints());
    if (!pillars || !swept) continue;
    for (std::size_t i = 0; i < pillars->size(); ++i) result->sensitivities.emplace_back((*pillars)[i].first, (*swept)[i]);
  }
  return result;
}

}  // namespace jorvane::xva
