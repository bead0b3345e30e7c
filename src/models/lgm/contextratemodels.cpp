/*
 * Gathers the rate models of a pricing context, resolves each into an LGM sigma schedule and
 * builds one market model from them. context_rate_models picks the configurations;
 * context_market_model takes such a list, puts the curves on the base curve's day count, and calls
 * resolve_rate_model and then add_rate_models. On that path the sigmas are constants. For
 * sensitivities, resolve_rate_model can keep the calibration's derivatives, chained to market
 * quotes by vol_readings, and add_rate_models can take labelled inputs. The returned object keeps
 * the curve borrows and copies beside the model built on them.
 */
#include "models/lgm/contextratemodels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

#include "ad/tapescope.hpp"
#include "core/elements/volatilitycubelement.hpp"
#include "core/elements/volatilitysurfaceelement.hpp"
#include "core/pricing/pricer.hpp"
#include "core/pricing/pricingcontext.hpp"
#include "models/hullwhite/calibration/hullwhitecalibration.hpp"
#include "models/hullwhite/hullwhite.hpp"
#include "models/hullwhite/parameters/hullwhiteparameters.hpp"
#include "utils/json.hpp"

namespace jorvane::models::lgm {

using ad::Dual;
using indices::MarketIndex;
using utils::JVError;
using utils::Result;
using utils::json::debug_number;

namespace {

RateModelError fault(RateModelFault kind, const MarketIndex& index, JVError error) {
  return {kind, index, std::move(error)};
}

// Anything but BrownianMotion passes, while lgm_form accepts HullWhite and Lgm alone. A further
// variant would have to be handled in both places, or context_market_model would refuse it as
// NotARateModel.
bool is_rate_model(const ModelConfiguration& model) {
  return !std::holds_alternative<ModelConfiguration::BrownianMotion>(model.model);
}

// The quotes the calibration's market volatilities are read from, and per
// calibration row (position of the quote, d vol / d quote) for each quote
// its reading moves with: the pillars of the source's surface or cube that
// the swaption pricer chains the same sigmas to.
struct VolReadings {
  std::vector<VolPillar> quotes;
  std::vector<std::vector<std::pair<std::size_t, double>>> weights;
};

// Sweeps one reading per calibration row. Quotes are numbered in the order they are first met and
// rows refer to them by that number, so a pillar used by several rows is listed once.
Result<VolReadings> vol_readings(const core::marketdatahandling::ConstructedElementStore& store,
                                 const volatility::CalibrationSource& source,
                                 const hullwhite::HullWhiteCalibrationQuality& rows) {
  const bool cube = source.kind == volatility::CalibrationSource::Kind::Cube;
  const auto* cube_element = cube ? store.volatility_cube(source.market_index) : nullptr;
  const auto* surface_element = cube ? nullptr : store.volatility_surface(source.market_index);
  if (cube_element == nullptr && surface_element == nullptr) {
    return std::unexpected(JVError::not_found(
        fmt::format("Calibration {} not found for {}", cube ? "cube" : "surface", source.market_index.to_string())));
  }
  VolReadings out;
  for (const auto& row : rows) {
    // Each reading swept on its own recording, the tape left as it was.
    const ad::TapeScope tape;
    // The pillars go on the tape after the recording begins and before the reading, so that the
    // reading depends on them; one taken earlier would not carry their derivatives.
    core::detail::begin_value_recording();
    if (cube) {
      cube_element->cube_mut()->put_pillars_on_tape();
    } else {
      surface_element->surface_mut()->put_pillars_on_tape();
    }
    const Dual vol = JV_TRY(hullwhite::calibration_volatility(source, row, store));
    core::detail::end_value_recording();
    // Appended before the early `continue`, so that weights[j] still belongs to calibration row j
    // when some row has no derivative.
    auto& weights = out.weights.emplace_back();
    if (!vol.has_node()) continue;
    // These keep the borrow open while `object` points into it, so they are declared outside the
    // branches that fill them.
    std::optional<core::elements::SharedCell<core::elements::ADVolatilityCubeElement>::Ref> cube_ref;
    std::optional<core::elements::SharedCell<core::elements::ADVolatilitySurfaceElement>::Ref> surface_ref;
    const core::Pillars<Dual>* object = nullptr;
    if (cube) {
      object = &*cube_ref.emplace(cube_element->cube());
    } else {
      object = &*surface_ref.emplace(surface_element->surface());
    }
    const core::SensitivityMap map = JV_TRY(core::sweep_sensitivities(vol, std::span(&object, 1)));
    const auto pillars = object->pillars();
    for (std::size_t k = 0; k < map.instrument_keys.size(); ++k) {
      // A zero exposure adds nothing to the chain rule, and skipping it keeps quotes that no row
      // moves with out of the list.
      if (map.exposure[k] == 0.0 || !pillars) continue;
      const std::string& label = map.instrument_keys[k];
      const auto at = std::ranges::find(out.quotes, label, &VolPillar::label);
      if (at == out.quotes.end()) {
        const auto pillar = std::ranges::find(*pillars, label, &core::Pillar<Dual>::first);
        if (pillar == pillars->end()) continue;
        out.quotes.push_back({label, pillar->second.get().value()});
      }
      // Searched again because push_back may have invalidated `at`; this finds the quote whether
      // it was there before or has just been added.
      weights.emplace_back(static_cast<std::size_t>(std::ranges::find(out.quotes, label, &VolPillar::label) -
                                                    out.quotes.begin()),
                           map.exposure[k]);
    }
  }
  return out;
}

// The calibrated schedule, and with the sensitivities what it moves with:
// d sigma_i / d quote q = sum_j d sigma_i / d vol_j  d vol_j / d quote q.
Result<LgmResolvedParams> calibrated(const core::PricingContext& context,
                                     const volatility::ModelCalibrationConfiguration& configuration,
                                     const rates::InterestRatesTermStructure<double>& curve, double lambda,
                                     SigmaSensitivities sensitivities) {
  hullwhite::HullWhite model(lambda, curve);
  JV_CHECK(hullwhite::calibrate_with_configuration(model, configuration, context.elements(), context.quotes(), curve,
                                                   context.quote_level()));
  const auto& vol = model.vol_func();
  if (!vol) return std::unexpected(JVError::unexpected("Calibration produced no vol function"));
  LgmResolvedParams params;
  params.sigma_schedule = vol->sigma_schedule;
  params.lambda = lambda;
  for (const auto& [t, sigma] : params.sigma_schedule) JV_CHECK(check_sigma({sigma}));
  const auto& records = model.calibration_quality();
  // The schedule and lambda are a complete result by themselves. Returning here spares one tape
  // sweep per calibration row and leaves the derivative fields unfilled.
  if (sensitivities == SigmaSensitivities::Dropped || !records || !vol->sensitivities) return params;
  const VolReadings readings = JV_TRY(vol_readings(context.elements(), configuration.source, *records));
  const auto& by_vol = *vol->sensitivities;
  params.dsigma_dquote.assign(params.sigma_schedule.size(), std::vector<double>(readings.quotes.size(), 0.0));
  for (std::size_t i = 0; i < params.dsigma_dquote.size() && i < by_vol.size(); ++i) {
    for (std::size_t j = 0; j < by_vol[i].size() && j < readings.weights.size(); ++j) {
      // Several calibration rows can read the same quote, so the products are summed. With d sigma
      // / d vol of 0.5 and 0.2 and weights 0.6 and 0.3 on one quote, the entry is 0.30 + 0.06 =
      // 0.36.
      for (const auto& [q, weight] : readings.weights[j]) params.dsigma_dquote[i][q] += by_vol[i][j] * weight;
    }
  }
  params.vol_pillars = readings.quotes;
  if (vol->curve_sensitivities) params.dsigma_dnode = *vol->curve_sensitivities;
  return params;
}

// The curve on the market model's time axis: the context's own when it
// counts days as the axis does, else a copy over its node dates and
// factors, so that every model reads its factors at the dates the axis means.
Result<const rates::InterestRatesTermStructure<Dual>*> curve_on_axis(
    const core::elements::SharedCell<core::elements::ADCurveElement>::Ref& borrow, time::DayCounter axis,
    std::vector<std::unique_ptr<rates::DiscountTermStructure<Dual>>>& copies) {
  // No copy is made here: the result points into the borrowed element, so the borrow must outlive
  // it.
  if (borrow->day_counter() == axis) return &*borrow;
  std::vector<time::Date> dates;
  std::vector<Dual> factors;
  for (const auto& [date, factor] : borrow->nodes()) {
    dates.push_back(date);
    // Constants, so a model on the copy sees the curve's values but has no derivative to its
    // pillars.
    factors.push_back(Dual::constant(factor.value()));
  }
  auto copy = JV_TRY(rates::DiscountTermStructure<Dual>::create(std::move(dates), std::move(factors), axis,
                                                                math::Interpolator::LogLinear, true));
  // Held through unique_ptr so that pointers handed out earlier stay valid when the vector grows.
  copies.push_back(std::make_unique<rates::DiscountTermStructure<Dual>>(std::move(copy)));
  return copies.back().get();
}

}  // namespace

Result<void> check_mean_reversion(const MarketIndex& index, double lambda) {
  if (std::isfinite(lambda) && lambda >= 0.0) return {};
  return std::unexpected(JVError::invalid_value(fmt::format(
      "LGM mean reversion lambda of {} must be finite and non-negative, got {}", index, debug_number(lambda))));
}

Result<void> check_fx_volatility(currencies::Currency currency, double volatility) {
  if (!std::isfinite(volatility) || !(volatility >= 0.0)) {
    return std::unexpected(JVError::invalid_value(fmt::format(
        "FX volatility of {} must be finite and non-negative, got {}", currency, debug_number(volatility))));
  }
  // A finite volatility can still overflow when squared: 1e200 passes the first test, but 1e400 is
  // beyond the range of a double.
  if (!std::isfinite(volatility * volatility)) {
    return std::unexpected(JVError::invalid_value(fmt::format(
        "FX volatility of {} {} is too large: its variance would not be finite", currency, debug_number(volatility))));
  }
  return {};
}

// Hull-White's alpha takes the place of lambda and the parameter source carries over unchanged, so
// the later steps handle one form. Other models give nullopt.
std::optional<ModelConfiguration::Lgm> lgm_form(const ModelConfiguration& model) {
  if (const auto* hull_white = std::get_if<ModelConfiguration::HullWhite>(&model.model)) {
    return ModelConfiguration::Lgm{hull_white->alpha, hull_white->parameter_source};
  }
  if (const auto* lgm = std::get_if<ModelConfiguration::Lgm>(&model.model)) return *lgm;
  return std::nullopt;
}

// Later sources overwrite earlier ones for the same index: pricer configurations first, then
// simulations, then the caller's own entries. If all three name a model for one curve, the own
// entry is kept.
std::vector<core::PricingModelConfiguration> context_rate_models(const core::PricingContext& context,
                                                                 std::span<const core::PricingModelConfiguration> own) {
  std::unordered_map<MarketIndex, ModelConfiguration> models;
  for (const core::PricerConfiguration& configuration : context.pricer_configurations()) {
    // Pricer configurations are asked index by index, so only indices with a discount curve are
    // tried. Simulations and own entries are taken as given, and one without a curve becomes a
    // NoCurve fault in context_market_model.
    for (const auto& [index, curve] : context.elements().discount_curves) {
      const ModelConfiguration* model = configuration.model(index);
      if (model != nullptr && is_rate_model(*model)) models.insert_or_assign(index, *model);
    }
  }
  for (const SimulationConfiguration& simulation : context.simulation_configurations()) {
    if (is_rate_model(simulation.model)) models.insert_or_assign(simulation.market_index, simulation.model);
  }
  // Not filtered by is_rate_model: an own entry of another kind replaces what was found and is
  // later refused with a fault instead of being silently ignored.
  for (const core::PricingModelConfiguration& entry : own) models.insert_or_assign(entry.market_index, entry.model);

  std::vector<std::pair<std::string, core::PricingModelConfiguration>> sorted;
  sorted.reserve(models.size());
  // The map's order is unspecified, so entries are sorted by the index's text, which makes the
  // order of the list, and of the curves added from it, repeatable.
  for (auto& [index, model] : models) sorted.push_back({index.to_string(), {index, std::move(model)}});
  std::ranges::stable_sort(sorted, {}, [](const auto& entry) -> const std::string& { return entry.first; });
  std::vector<core::PricingModelConfiguration> out;
  out.reserve(sorted.size());
  for (auto& [text, entry] : sorted) out.push_back(std::move(entry));
  return out;
}

RateModelResult<LgmResolvedParams> resolve_rate_model(const core::PricingContext& context, const MarketIndex& index,
                                                      const ModelConfiguration::Lgm& model,
                                                      const rates::InterestRatesTermStructure<double>& curve,
                                                      SigmaSensitivities sensitivities) {
  // Tested ahead of the parameters so that a bad lambda gets its own fault kind instead of the
  // general Invalid.
  if (auto lambda = check_mean_reversion(index, model.lambda); !lambda) {
    return std::unexpected(fault(RateModelFault::MeanReversion, index, std::move(lambda).error()));
  }
  Result<LgmResolvedParams> params = [&]() -> Result<LgmResolvedParams> {
    if (const auto* fixed = model.parameter_source.fixed_parameters()) {
      JV_CHECK(check_sigma(*fixed));
      LgmResolvedParams out;
      out.sigma_schedule = {{0.0, fixed->sigma}};
      out.lambda = model.lambda;
      return out;
    }
    return calibrated(context, *model.parameter_source.calibration(), curve, model.lambda, sensitivities);
  }();
  if (!params) return std::unexpected(fault(RateModelFault::Invalid, index, std::move(params).error()));
  return std::move(*params);
}

Result<void> add_rate_models(LgmMarketModel& market, std::span<const RateModelCurve> models, LabelledInputs* inputs) {
  // Drivers' schedules first, so that a derived curve shares its driver's numbers.
  std::vector<std::optional<LgmMarketModel::RateModel::SigmaSchedule>> schedules(models.size());
  for (std::size_t c = 0; c < models.size(); ++c) {
    const LgmResolvedParams& params = *models[c].params;
    // A driven curve's slot stays empty; the second pass looks up its driver's schedule instead.
    if (params.driver) continue;
    schedules[c] =
        inputs != nullptr ? params.dualfwd_schedule(*inputs, models[c].node_factors) : params.constant_schedule();
  }
  for (std::size_t c = 0; c < models.size(); ++c) {
    const RateModelCurve& entry = models[c];
    const MarketIndex& source = entry.params->driver.value_or(*entry.index);
    const LgmMarketModel::RateModel::SigmaSchedule* schedule = nullptr;
    // Only a filled slot counts, so drivers are not followed in a chain: if A is driven by B and B
    // by C, A ends in the error below even with C in the list.
    for (std::size_t d = 0; d < models.size(); ++d) {
      if (*models[d].index == source && schedules[d]) schedule = &*schedules[d];
    }
    if (schedule == nullptr) {
      return std::unexpected(JVError::not_found(fmt::format("Sigma schedule missing for model {} (curve {})",
                                                            source.to_string(), entry.index->to_string())));
    }
    const double lambda = entry.params->lambda;
    Dual lambda_number = inputs != nullptr ? Dual(lambda) : Dual::constant(lambda);
    auto rate = JV_TRY(LgmMarketModel::RateModel::new_piecewise(std::move(lambda_number), *schedule, *entry.curve));
    market.add_curve_model(*entry.index, std::move(rate));
    if (entry.params->driver) market.set_driver(*entry.index, *entry.params->driver);
  }
  return {};
}

RateModelResult<ContextMarketModel> context_market_model(const core::PricingContext& context,
                                                         std::span<const core::PricingModelConfiguration> models,
                                                         currencies::Currency base_currency,
                                                         const MarketIndex& base_index) {
  const auto no_curve = [](const MarketIndex& index) {
    return std::unexpected(fault(RateModelFault::NoCurve, index,
                                 JVError::not_found(fmt::format("Discount curve not found for index {}",
                                                                index.to_string()))));
  };
  // Looks up the curves, the base included, before any calibration runs, so a missing one is
  // reported without that work.
  std::vector<const core::elements::DiscountCurveElement*> elements;
  elements.reserve(models.size());
  for (const core::PricingModelConfiguration& entry : models) {
    elements.push_back(context.elements().discount_curve(entry.market_index));
    if (elements.back() == nullptr) return no_curve(entry.market_index);
  }
  const auto* base = context.elements().discount_curve(base_index);
  if (base == nullptr) return no_curve(base_index);
  const time::DayCounter axis = base->curve()->day_counter();

  ContextMarketModel out;
  out.borrows_.reserve(models.size());
  // The borrows are stored in the result because a curve already on the axis is used in place, not
  // copied.
  for (const auto* element : elements) out.borrows_.push_back(element->curve());
  std::vector<LgmResolvedParams> params;
  params.reserve(models.size());
  std::vector<const rates::InterestRatesTermStructure<Dual>*> curves;
  curves.reserve(models.size());
  for (std::size_t i = 0; i < models.size(); ++i) {
    const MarketIndex& index = models[i].market_index;
    const auto lgm = lgm_form(models[i].model);
    if (!lgm) {
      return std::unexpected(fault(RateModelFault::NotARateModel, index,
                                   JVError::invalid_value(fmt::format("The model of {} is not a rate model: {}",
                                                                      index, debug_text(models[i].model)))));
    }
    const auto invalid = [&](JVError error) {
      return std::unexpected(fault(RateModelFault::Invalid, index, std::move(error)));
    };
    // The calibration reads plain numbers on the same axis, so the sigma times and the model's
    // curve times are measured alike.
    auto plain = elements[i]->to_f64_term_structure(axis);
    if (!plain) return invalid(std::move(plain).error());
    params.push_back(JV_TRY(resolve_rate_model(context, index, *lgm, *plain, SigmaSensitivities::Dropped)));
    auto curve = curve_on_axis(out.borrows_[i], axis, out.copies_);
    if (!curve) return invalid(std::move(curve).error());
    curves.push_back(*curve);
  }

  out.model_ = std::make_unique<LgmMarketModel>(base_currency, base_index, context.evaluation_date(), axis);
  std::vector<RateModelCurve> entries;
  entries.reserve(models.size());
  for (std::size_t i = 0; i < models.size(); ++i) {
    // Pointers into `params` are taken only now that the vector has stopped growing. The node
    // factors stay empty because without inputs add_rate_models uses the constant schedules and
    // does not read them.
    entries.push_back({&models[i].market_index, &params[i], curves[i], {}});
  }
  if (auto added = add_rate_models(*out.model_, entries, nullptr); !added) {
    // The error carries no index of its own, so the fault is filed under the base index; the
    // message for a missing schedule names the curve concerned.
    return std::unexpected(fault(RateModelFault::Invalid, base_index, std::move(added).error()));
  }
  return out;
}

}  // namespace jorvane::models::lgm
