#include "xva/engine/xvaengine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "ad/tape.hpp"
#include "ad/tapescope.hpp"
#include "core/collateral.hpp"
#include "models/lgm/contextratemodels.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "time/schedule.hpp"
#include "utils/budget.hpp"
#include "utils/cancellation.hpp"
#include "utils/json.hpp"
#include "utils/saturating.hpp"
#include "xva/aggregators/cva.hpp"
#include "xva/aggregators/fva.hpp"
#include "xva/engine/internalmodelsetup.hpp"
#include "xva/exposure/exposureevaluator.hpp"
#include "xva/exposure/workingset.hpp"
#include "xva/preprocessing/fixingpreprocessor.hpp"
#include "xva/preprocessing/preprocessorexecutor.hpp"

namespace jorvane::xva {

using core::marketdatahandling::DiscountRequest;
using core::marketdatahandling::FxRequest;
using core::marketdatahandling::SimulationRequest;
using indices::MarketIndex;
using time::Date;
using utils::JVError;
using utils::Result;

namespace {

void put(std::vector<SimulatedCurve>& curves, SimulatedCurve curve) {
  for (SimulatedCurve& existing : curves) {
    if (existing.index == curve.index) {
      existing = std::move(curve);
      return;
    }
  }
  curves.push_back(std::move(curve));
}

JVError without_parameter_source(const MarketIndex& index) {
  return JVError::invalid_value(fmt::format("LgmModelConfig for {} must set `parameter_source`", index.to_string()));
}

// The dynamics of a curve without driver, from its configuration.
Result<LgmResolvedParams> resolve_params(const core::PricingContext& context, const LgmModelConfig& config,
                                         const CurveSnapshot& snapshot, time::DayCounter axis) {
  const std::string index = config.market_index.to_string();
  if (!config.parameter_source) return std::unexpected(without_parameter_source(config.market_index));
  const auto plain = JV_TRY(snapshot.build_plain_curve(axis));
  const models::GaussianRateModelParameters* fixed = config.parameter_source->fixed_parameters();
  if (!config.lambda) {
    // A fixed sigma is refused for itself first.
    if (fixed != nullptr) JV_CHECK(models::check_sigma(*fixed));
    return std::unexpected(JVError::invalid_value(
        fmt::format("LgmModelConfig for {} must set `lambda` {}", index,
                    fixed != nullptr ? "(or use `driver`)" : "to calibrate")));
  }
  const models::ModelConfiguration::Lgm model{*config.lambda, *config.parameter_source};
  auto params = models::lgm::resolve_rate_model(context, config.market_index, model, plain,
                                                models::lgm::SigmaSensitivities::Kept);
  if (!params) return std::unexpected(std::move(params).error().error);
  return std::move(*params);
}

Result<void> check_run_inputs(const XvaEngine& engine) {
  if (engine.n_paths == 0) {
    return std::unexpected(JVError::invalid_value("XVA run needs at least one path, got n_paths = 0"));
  }
  // Once and NoFrequency would leave the evaluation date and the last payment
  // alone on the grid, where every exposure is nil: a CVA of 0 without a word.
  using F = time::Frequency;
  if (engine.frequency == F::Once || engine.frequency == F::NoFrequency || engine.frequency == F::OtherFrequency) {
    return std::unexpected(JVError::invalid_value(fmt::format(
        "XVA evaluation dates need a frequency with a tenor (Annual, Semiannual, EveryFourthMonth, Quarterly, "
        "Bimonthly, Monthly, EveryFourthWeek, Biweekly, Weekly or Daily), got frequency {}",
        time::name(engine.frequency))));
  }
  for (const FxModelConfig& fx : engine.fx_configs) {
    if (fx.foreign_currency == engine.base_currency) {
      return std::unexpected(JVError::invalid_value(fmt::format(
          "FxModelConfig for {} is the XVA base currency, which has no FX factor; remove it", fx.foreign_currency)));
    }
    const MarketIndex curve = JV_TRY(engine.fx_curve(fx.foreign_currency));
    if (engine.simulated_curve(curve) == nullptr) {
      return std::unexpected(engine.unsimulated_fx_curve(fx.foreign_currency, curve));
    }
  }
  return {};
}

// A curve moves with its currency's factor (a driver is of its own
// currency): the base currency's, or a foreign one's that an FxModelConfig
// simulates. A foreign curve read without one would move with the base
// rates.
Result<void> check_factor(const XvaEngine& engine, const SimulationRequest& request, const ContingentClaim& claim,
                          const std::string& name) {
  const auto check = [&](const MarketIndex& index) -> Result<void> {
    if (engine.simulated_curve(index) == nullptr) return {};
    const auto currency = engine.factor_currency(index);
    if (!currency || *currency == engine.base_currency || engine.fx_spots.contains(*currency)) return {};
    return std::unexpected(JVError::not_found(fmt::format(
        "Curve {} of trade '{}' in netting set '{}' is a {} curve, and {} has no rate factor in the XVA engine: add "
        "an FxModelConfig for {} (its factor moves the {} curves)",
        index.to_string(), claim.trade_id, name, *currency, *currency, *currency, *currency)));
  };
  if (request.discount) JV_CHECK(check(request.discount->index));
  if (request.forward_rate) JV_CHECK(check(request.forward_rate->index));
  return {};
}

// What the paths could not answer: a claim projected on an index without a
// simulated curve would read a rate of 0, one paid in a currency without an
// FX factor would be converted at 1.
Result<void> check_claims_covered(const XvaEngine& engine, const PreparedSet& prepared) {
  const std::string& name = prepared.name;
  std::size_t seen = 0;
  for (const ContingentClaim& claim : prepared.set->claims) {
    if (++seen % claims_between_polls == 0) JV_CHECK(utils::poll_cancellation());
    const SimulationRequest& request = prepared.requests[*claim.response_index];
    if (request.forward_rate && engine.simulated_curve(request.forward_rate->index) == nullptr) {
      return std::unexpected(JVError::not_found(fmt::format(
          "Projection index {} of trade '{}' in netting set '{}' is not simulated in the XVA engine; add an "
          "LgmModelConfig (and bootstrap the curve) for it",
          request.forward_rate->index.to_string(), claim.trade_id, name)));
    }
    if (claim.payment_currency != engine.base_currency && !engine.fx_spots.contains(claim.payment_currency)) {
      return std::unexpected(JVError::not_found(fmt::format(
          "Trade '{}' in netting set '{}' pays in {}, which needs an FxModelConfig in the XVA engine (base "
          "currency {})",
          claim.trade_id, name, claim.payment_currency, engine.base_currency)));
    }
    JV_CHECK(check_factor(engine, request, claim, name));
  }
  return {};
}

// A curve that cannot be read at a date gives its own error, with what was
// being read.
Result<std::vector<double>> spread_curve_values(const std::string& name,
                                                const rates::ZeroRateTermStructure<double>& curve,
                                                std::span<const Date> dates) {
  std::vector<double> out;
  for (const Date d : dates) {
    const auto zero = curve.zero_rate_from_time(curve.day_counter().year_fraction(curve.reference_date(), d));
    if (!zero) {
      return std::unexpected(zero.error().context(
          fmt::format("reading the funding_spread_curve of netting set '{}' at {}", name, d.to_string())));
    }
    if (!std::isfinite(*zero)) {
      return std::unexpected(JVError::invalid_value(fmt::format("Non-finite funding spread at {}", d.to_string())));
    }
    out.push_back(*zero);
  }
  return out;
}

Result<std::unique_ptr<PfeAggregatorFactory>> cva_factory(const XvaEngine& engine, const std::string& name,
                                                          const CsaTerms& csa, const std::vector<double>& ones) {
  if (!csa.credit_index) return std::make_unique<CvaFactory>(ones, csa.credit_spread, csa.recovery, engine.n_paths);
  const auto it = engine.credit_snapshots.find(*csa.credit_index);
  if (it == engine.credit_snapshots.end()) {
    return std::unexpected(JVError::not_found(
        fmt::format("Netting set '{}' references credit curve {}, but it was not bootstrapped in the pricing context",
                    name, csa.credit_index->to_string())));
  }
  auto factory = std::make_unique<CreditCurveCvaFactory>();
  factory->pillar_dates = it->second.dates;
  factory->survival_probabilities = it->second.survival_probabilities;
  factory->pillar_labels = it->second.pillar_labels;
  factory->pillar_values = it->second.pillar_values;
  factory->survival_sensitivities = it->second.survival_sensitivities;
  factory->discount_factors = ones;
  factory->recovery = csa.recovery;
  factory->n_paths = engine.n_paths;
  factory->day_counter = it->second.day_counter;
  return factory;
}

Result<std::unique_ptr<PfeAggregatorFactory>> fva_factory(const XvaEngine& engine, const std::string& name,
                                                          const CsaTerms& csa, std::span<const Date> dates,
                                                          const rates::DiscountTermStructure<double>& base,
                                                          const std::vector<double>& ones) {
  if (csa.funding_spread_curve) JV_TRY(spread_curve_values(name, *csa.funding_spread_curve, dates));
  if (!csa.funding_index && !csa.funding_spread_curve) {
    return std::make_unique<FvaFactory>(ones, csa.funding_spread, engine.n_paths);
  }
  auto factory = std::make_unique<FundingCurveFvaFactory>();
  factory->spread_curve = csa.funding_spread_curve;
  factory->discount_factors = ones;
  factory->n_paths = engine.n_paths;
  factory->day_counter = engine.day_counter;
  if (csa.funding_index) {
    const auto it = engine.discount_snapshots.find(*csa.funding_index);
    if (it == engine.discount_snapshots.end()) {
      return std::unexpected(JVError::not_found(fmt::format(
          "Netting set '{}' references funding curve {}, but it was not bootstrapped in the pricing context", name,
          csa.funding_index->to_string())));
    }
    const CurveSnapshot& snapshot = it->second;
    const auto funding = JV_TRY(snapshot.build_plain_curve(engine.day_counter));
    Date previous = engine.evaluation_date;
    for (const Date d : snapshot.dates) {
      if (d <= engine.evaluation_date) continue;
      const double yf = funding.day_counter().year_fraction(previous, d);
      if (!(yf > 0.0)) continue;
      const double b = JV_TRY(base.discount_factor(d)) / JV_TRY(base.discount_factor(previous));
      const double f = JV_TRY(funding.discount_factor(d)) / JV_TRY(funding.discount_factor(previous));
      factory->pillar_dates.push_back(d);
      factory->pillar_spreads.push_back(std::log(b / f) / yf);
      previous = d;
    }
    if (snapshot.pillar_labels.size() == factory->pillar_spreads.size()) {
      factory->pillar_labels = snapshot.pillar_labels;
    } else {
      for (const Date d : factory->pillar_dates) {
        factory->pillar_labels.push_back(fmt::format("{}.{}", csa.funding_index->to_string(), d.to_string()));
      }
    }
  }
  return factory;
}

}  // namespace

Result<CurveSnapshot> XvaEngine::snapshot_curve_data(const core::PricingContext& context, const MarketIndex& index) {
  const auto* element = context.elements().discount_curve(index);
  if (element == nullptr) {
    return std::unexpected(
        JVError::not_found(fmt::format("Discount curve not found for index {}", index.debug_string())));
  }
  return CurveSnapshot::of(*element->curve());
}

namespace {

// The curve an LGM model simulates, which the context must have bootstrapped.
Result<CurveSnapshot> model_curve(const core::PricingContext& context, const LgmModelConfig& model) {
  if (context.elements().discount_curve(model.market_index) == nullptr) {
    return std::unexpected(JVError::not_found(fmt::format(
        "LgmModelConfig for {} simulates a curve the pricing context did not bootstrap: add a curve configuration "
        "of {} to the context, or drop the model",
        model.market_index.to_string(), model.market_index.to_string())));
  }
  return XvaEngine::snapshot_curve_data(context, model.market_index);
}

}  // namespace

namespace {

// The currency whose factor a curve moves on: its own, or the base
// currency's for a curve of no currency.
currencies::Currency moving_currency(const XvaEngine& engine, const MarketIndex& index) {
  return models::lgm::LgmMarketModel::curve_currency(index).value_or(engine.base_currency);
}

// The curve that carries a currency's rate factor: the base index, or the
// curve the currency's FX rate drifts on.
Result<MarketIndex> carrier_curve(const XvaEngine& engine, currencies::Currency currency) {
  if (currency == engine.base_currency) return engine.base_index;
  return engine.fx_curve(currency);
}

// A driven curve moves on its driver's factor: one of another currency
// would move it with that currency's rates, and its forwards under the
// run's measure would be no martingales.
Result<void> check_driver_currency(const XvaEngine& engine, const LgmModelConfig& model) {
  const currencies::Currency own = moving_currency(engine, model.market_index);
  const currencies::Currency theirs = moving_currency(engine, *model.driver);
  if (own == theirs) return {};
  const std::string name = model.market_index.to_string();
  const MarketIndex carrier = JV_TRY(carrier_curve(engine, own));
  const std::string dynamics =
      carrier == model.market_index
          ? fmt::format("its own `lambda` and `parameter_source` ({} carries the {} rate factor)", name, own)
          : fmt::format(
                "the lambda and sigma of {}, which carries the {} rate factor, or no model of its own "
                "(`market_index` alone)",
                carrier.to_string(), own);
  return std::unexpected(JVError::invalid_value(fmt::format(
      "LgmModelConfig for {}, a {} curve, names {}, a {} curve, as its `driver`: a driven curve moves on its "
      "driver's rate factor, so {} would move with the {} rates. Give {} a `driver` of its own currency ({}), {}",
      name, own, model.driver->to_string(), theirs, name, theirs, name, own, dynamics)));
}

// Whether a configuration gives no dynamics of its own: its curve rides
// its currency's factor with the dynamics of the curve that carries it.
bool bare(const LgmModelConfig& model) { return !model.lambda && !model.parameter_source && !model.driver; }

std::string dynamics_text(const LgmResolvedParams& params) {
  using utils::json::debug_number;
  std::string sigma;
  if (params.sigma_schedule.size() == 1) {
    sigma = debug_number(params.sigma_schedule.front().second);
  } else {
    for (const auto& [t, s] : params.sigma_schedule) {
      sigma += fmt::format("{}{} from {}y", sigma.empty() ? "" : ", ", debug_number(s), debug_number(t));
    }
  }
  return fmt::format("lambda {}, sigma {}", debug_number(params.lambda), sigma);
}

// The curve that carries the rate factor of `index`'s currency, where the
// run simulates one: the base index for the base currency (and for a curve
// of no currency, which moves on the base factor); for a foreign currency
// with an FX factor, the curve that factor drifts on, or that curve's
// driver. The last configuration of an index is the one that counts.
std::optional<MarketIndex> factor_carrier(const XvaEngine& engine, const XvaEngineConfig& config,
                                          const MarketIndex& index) {
  const currencies::Currency currency = moving_currency(engine, index);
  const auto simulates = [&](const FxModelConfig& fx) { return fx.foreign_currency == currency; };
  if (currency != engine.base_currency && !std::ranges::any_of(config.fx_configs, simulates)) return std::nullopt;
  const auto curve = carrier_curve(engine, currency);
  if (!curve) return std::nullopt;
  for (auto model = config.model_configs.rbegin(); model != config.model_configs.rend(); ++model) {
    if (model->market_index == *curve) return model->driver.value_or(*curve);
  }
  return std::nullopt;
}

// A curve without a factor of its own is read on its carrier's state,
// whose law is the carrier's model: it moves with the carrier's dynamics,
// as a driven curve does, or its forwards would be no martingales.
Result<void> ride_carriers(XvaEngine& engine, const XvaEngineConfig& config, std::size_t non_derived,
                           std::span<const MarketIndex> bare_curves) {
  const auto first = engine.simulated.begin();
  const auto last = first + static_cast<std::ptrdiff_t>(non_derived);
  const auto is_bare = [&](const MarketIndex& index) {
    return std::ranges::find(bare_curves, index) != bare_curves.end();
  };
  for (auto curve = first; curve != last; ++curve) {
    const auto carrier_index = factor_carrier(engine, config, curve->index);
    const auto carrier =
        carrier_index ? std::find_if(first, last, [&](const SimulatedCurve& c) { return c.index == *carrier_index; })
                      : last;
    const bool has_own = !is_bare(curve->index);
    if (carrier == last || carrier == curve || carrier->params.driver) {
      if (has_own) continue;
      return std::unexpected(without_parameter_source(curve->index));
    }
    if (is_bare(carrier->index)) return std::unexpected(without_parameter_source(carrier->index));
    const LgmResolvedParams& dynamics = carrier->params;
    if (has_own &&
        (curve->params.lambda != dynamics.lambda || curve->params.sigma_schedule != dynamics.sigma_schedule)) {
      const std::string name = curve->index.to_string();
      const std::string carrying = carrier->index.to_string();
      const currencies::Currency currency = moving_currency(engine, curve->index);
      return std::unexpected(JVError::invalid_value(fmt::format(
          "LgmModelConfig for {} ({}) differs from {} ({}), which carries the {} rate factor: {} has no factor of "
          "its own and moves on that one, so it takes {}'s dynamics. Give {} the same lambda and sigma as {}, no "
          "model of its own (`market_index` alone), or a `driver` of its own currency ({})",
          name, dynamics_text(curve->params), carrying, dynamics_text(dynamics), currency, name, carrying, name,
          carrying, currency)));
    }
    LgmResolvedParams riding;
    riding.lambda = dynamics.lambda;
    riding.sigma_schedule = dynamics.sigma_schedule;
    riding.driver = carrier->index;
    curve->params = std::move(riding);
  }
  return {};
}

}  // namespace

Result<XvaEngine> XvaEngine::create(const core::PricingContext& context, XvaEngineConfig config) {
  XvaEngine engine;
  const auto policy = context.csa_policy();
  engine.base_index = policy.collateral_index();
  engine.base_currency = policy.collateral_currency();
  engine.evaluation_date = context.evaluation_date();

  // A later record for an index or a currency replaces the earlier one.
  std::vector<MarketIndex> bare_curves;
  for (const LgmModelConfig& model : config.model_configs) {
    if (model.driver) continue;
    CurveSnapshot snapshot = JV_TRY(model_curve(context, model));
    std::erase(bare_curves, model.market_index);
    if (bare(model)) {
      // Its dynamics are its carrier's, known once every curve is read.
      bare_curves.push_back(model.market_index);
      put(engine.simulated, {model.market_index, std::move(snapshot), {}});
      continue;
    }
    LgmResolvedParams params = JV_TRY(resolve_params(context, model, snapshot, engine.day_counter));
    put(engine.simulated, {model.market_index, std::move(snapshot), std::move(params)});
  }
  const std::size_t non_derived = engine.simulated.size();
  JV_CHECK(ride_carriers(engine, config, non_derived, bare_curves));
  for (const LgmModelConfig& model : config.model_configs) {
    if (!model.driver) continue;
    if (model.lambda || model.parameter_source) {
      return std::unexpected(JVError::invalid_value(fmt::format(
          "LgmModelConfig for {}: `driver` is mutually exclusive with `lambda` and `parameter_source` because the "
          "curve inherits its driver's dynamics",
          model.market_index.to_string())));
    }
    JV_CHECK(check_driver_currency(engine, model));
    const auto first = engine.simulated.begin();
    const auto driver = std::find_if(first, first + static_cast<std::ptrdiff_t>(non_derived),
                                     [&](const SimulatedCurve& c) { return c.index == *model.driver; });
    if (driver == first + static_cast<std::ptrdiff_t>(non_derived)) {
      return std::unexpected(JVError::not_found(
          fmt::format("Driver model {} for {} must be configured as a non-derived LgmModelConfig",
                      model.driver->to_string(), model.market_index.to_string())));
    }
    LgmResolvedParams params;
    params.lambda = driver->params.lambda;
    params.sigma_schedule = driver->params.sigma_schedule;
    // A driver that rides its currency's carrier hands on the carrier.
    params.driver = driver->params.driver.value_or(*model.driver);
    CurveSnapshot snapshot = JV_TRY(model_curve(context, model));
    put(engine.simulated, {model.market_index, std::move(snapshot), std::move(params)});
  }

  std::ranges::stable_sort(engine.simulated, {}, [](const SimulatedCurve& c) { return c.index.to_string(); });

  for (const FxModelConfig& fx : config.fx_configs) {
    JV_CHECK(models::lgm::check_fx_volatility(fx.foreign_currency, fx.fx_vol));
    const quotes::FxStore& store = context.fx_store();
    const auto rate = store.get_fx_rate(fx.foreign_currency, engine.base_currency);
    const auto chain = store.fx_chain(fx.foreign_currency, engine.base_currency);
    if (!rate || !chain) {
      return std::unexpected(JVError::not_found(
          fmt::format("FX spot not found for {}/{}", fx.foreign_currency, engine.base_currency)));
    }
    engine.fx_spots[fx.foreign_currency] = rate->value();
    XvaEngine::FxSpotChain& kept = engine.fx_chains[fx.foreign_currency];
    kept.steps = *chain;
    kept.rates.clear();
    const auto entries = store.entries();
    for (const quotes::FxStore::ChainStep& step : kept.steps) {
      const auto entry = std::ranges::find(entries, step.pair, [](const auto& e) { return e.first; });
      if (entry == entries.end()) utils::abandon("FX chain: a step the store does not hold");
      kept.rates.push_back(entry->second);
    }
    const auto same = std::ranges::find(engine.fx_configs, fx.foreign_currency, &FxModelConfig::foreign_currency);
    if (same != engine.fx_configs.end()) {
      *same = fx;
    } else {
      engine.fx_configs.push_back(fx);
    }
  }
  for (const auto& [index, element] : context.elements().credit_curves) {
    engine.credit_snapshots.emplace(index, JV_TRY(CreditCurveSnapshot::of(index, *element.curve())));
  }
  for (const auto& [index, element] : context.elements().discount_curves) {
    engine.discount_snapshots.emplace(index, JV_TRY(CurveSnapshot::of(*element.curve())));
  }
  engine.fixings = context.fixing_store();
  engine.n_paths = config.n_paths;
  engine.seed = config.seed;
  engine.frequency = config.frequency;
  return engine;
}

const SimulatedCurve* XvaEngine::simulated_curve(const MarketIndex& index) const {
  for (const SimulatedCurve& curve : simulated) {
    if (curve.index == index) return &curve;
  }
  return nullptr;
}

std::optional<currencies::Currency> XvaEngine::factor_currency(const MarketIndex& index) const {
  const SimulatedCurve* curve = simulated_curve(index);
  return models::lgm::LgmMarketModel::curve_currency(curve != nullptr ? curve->params.driver.value_or(index) : index);
}

Result<MarketIndex> XvaEngine::fx_curve(currencies::Currency currency) const {
  // What the run's policy answers for a payment in the currency.
  struct Payment final : core::Discountable {
    currencies::Currency paid_in;
    [[nodiscard]] core::AssetClass asset_class() const override { return core::AssetClass::InterestRate; }
    [[nodiscard]] std::optional<MarketIndex> discount_index() const override { return std::nullopt; }
    [[nodiscard]] currencies::Currency currency() const override { return paid_in; }
  };
  Payment payment;
  payment.paid_in = currency;
  return core::SingleCurveCSADiscountPolicy(base_index, base_currency).accept(payment);
}

JVError XvaEngine::unsimulated_fx_curve(currencies::Currency currency, const MarketIndex& curve) const {
  return JVError::not_found(fmt::format(
      "The FX factor of {} drifts on {}, the curve {} claims are discounted on under the {} collateral, which the "
      "XVA engine does not simulate; add an LgmModelConfig (and bootstrap the curve) for {}",
      currency, curve.to_string(), currency, base_currency, curve.to_string()));
}

namespace {

// The evaluation dates of a set: from the evaluation date to its latest
// payment at the run's frequency; a year without claims; the evaluation
// date alone when every claim is paid by then.
Result<std::vector<Date>> set_dates(const XvaEngine& engine, const std::string& name, const NettingSet& netting_set,
                                    bool& simulated) {
  std::optional<Date> horizon;
  for (const ContingentClaim& claim : netting_set.claims) {
    if (!horizon || claim.payment_date > *horizon) horizon = claim.payment_date;
  }
  simulated = horizon && *horizon > engine.evaluation_date;
  if (horizon && !simulated) return std::vector<Date>{engine.evaluation_date};
  const Date last = horizon.value_or(engine.evaluation_date + time::Period{12, time::TimeUnit::Months});
  auto schedule = time::MakeSchedule(engine.evaluation_date, last).with_frequency(engine.frequency).build();
  if (!schedule) {
    return std::unexpected(std::move(schedule).error().context(
        fmt::format("building the evaluation dates of netting set '{}' to {}", name, last.to_string())));
  }
  std::vector<Date> dates = schedule->dates();
  // A claim that observes the market on dates of its own (a script, an
  // option coupon's fixing) is valued on them too, so that a path keeps
  // what it saw there for the dates after.
  const std::size_t laid = dates.size();
  for (const ContingentClaim& claim : netting_set.claims) {
    const bool option = std::holds_alternative<strategy::OptionCoupon>(claim.evaluation_strategy);
    for (const Date t : claim.observation_dates()) {
      // A coupon fixed before today takes its fixing from history.
      if (t < engine.evaluation_date && option) continue;
      if (t < engine.evaluation_date) {
        return std::unexpected(JVError::invalid_value(fmt::format(
            "trade '{}' in netting set '{}' observes the market on {}, before the evaluation date {}: the XVA "
            "engine simulates no past",
            claim.trade_id, name, t.to_string(), engine.evaluation_date.to_string())));
      }
      if (t < claim.payment_date) dates.push_back(t);
    }
  }
  if (dates.size() > laid) {
    std::ranges::sort(dates);
    dates.erase(std::ranges::unique(dates).begin(), dates.end());
  }
  return dates;
}

// The checks of the run's inputs that come before any claim is touched.
Result<void> check_inputs(const XvaEngine& engine, const std::map<std::string, NettingSet>& netting_sets) {
  JV_CHECK(check_run_inputs(engine));
  for (const auto& [name, netting_set] : netting_sets) {
    if (netting_set.csa_terms) JV_CHECK(netting_set.csa_terms->validate());
  }
  return {};
}

// A set's claims preprocessed and their requests gathered, room left for
// `extra` more; a discount curve the set's policy resolves must be simulated.
Result<std::vector<SimulationRequest>> claim_requests(const XvaEngine& engine, PreprocessorExecutor& executor,
                                                      const std::string& name, NettingSet& netting_set,
                                                      std::size_t extra) {
  JV_CHECK(executor.visit(name, netting_set, extra));
  std::vector<SimulationRequest> requests = executor.take_requests();
  for (const SimulationRequest& request : requests) {
    if (request.discount && engine.simulated_curve(request.discount->index) == nullptr) {
      return std::unexpected(JVError::not_found(
          fmt::format("Discount curve {} resolved by a CSA discount policy is not configured in the XVA engine; add an "
                      "LgmModelConfig (and bootstrap the curve) for it",
                      request.discount->index.to_string())));
    }
  }
  return requests;
}

bool margined(const NettingSet& netting_set) {
  return netting_set.csa_terms && netting_set.csa_terms->variation_margin;
}

// Under variation margin, after the claims' requests: the collateral's FX
// rate when it is foreign, and its remuneration a date after the first.
// The terms are checked with the others (see check_margin_terms).
void add_margin_requests(const XvaEngine& engine, PreparedSet& prepared) {
  if (!margined(*prepared.set)) return;
  const CsaTerms& csa = *prepared.set->csa_terms;
  const std::span<const Date> dates = prepared.inputs.dates;
  std::vector<SimulationRequest>& requests = prepared.requests;
  VariationMarginSimulation margin;
  margin.csa = csa;
  if (csa.collateral_currency != engine.base_currency) {
    margin.fx_conversion = true;
    margin.fx_request_index = requests.size();
    SimulationRequest fx;
    fx.fx = FxRequest{.date = std::nullopt, .base = csa.collateral_currency, .quote = std::nullopt};
    requests.push_back(std::move(fx));
  }
  for (std::size_t i = 1; i < dates.size(); ++i) {
    margin.remuneration_request_indices.push_back(requests.size());
    SimulationRequest discount;
    discount.discount = DiscountRequest{csa.collateral_index, dates[i]};
    requests.push_back(std::move(discount));
  }
  prepared.inputs.margins.emplace(prepared.name, std::move(margin));
}

// One set: its dates, its claims' requests, variation margin's, and the
// numeraire's, answered on every date, which deflates the exposures.
Result<PreparedSet> prepare_set(const XvaEngine& engine, PreprocessorExecutor& executor, const std::string& name,
                                NettingSet& netting_set) {
  JV_CHECK(utils::poll_cancellation());
  PreparedSet prepared;
  prepared.name = name;
  prepared.set = &netting_set;
  prepared.inputs.dates = JV_TRY(set_dates(engine, name, netting_set, prepared.simulated));
  prepared.inputs.sensitivities = engine.sensitivities;
  const std::size_t extra = 1 + (margined(netting_set) ? prepared.inputs.dates.size() : 0);
  prepared.requests = JV_TRY(claim_requests(engine, executor, name, netting_set, extra));
  add_margin_requests(engine, prepared);
  prepared.inputs.numeraire_request = prepared.requests.size();
  prepared.requests.emplace_back();
  prepared.inputs.n_requests = prepared.requests.size();
  return prepared;
}

// What variation margin needs of the model: the remuneration curve
// simulated, and an FX factor for a foreign collateral currency.
Result<void> check_margin_terms(const XvaEngine& engine, const PreparedSet& prepared) {
  if (!margined(*prepared.set)) return {};
  const CsaTerms& csa = *prepared.set->csa_terms;
  if (engine.simulated_curve(csa.collateral_index) == nullptr) {
    return std::unexpected(
        JVError::not_found(fmt::format("Netting set '{}' requires simulated CSA remuneration curve {}", prepared.name,
                                       csa.collateral_index.to_string())));
  }
  if (csa.collateral_currency != engine.base_currency && !engine.fx_spots.contains(csa.collateral_currency)) {
    return std::unexpected(JVError::not_found(fmt::format(
        "Netting set '{}' requires an FX model for collateral currency {}", prepared.name, csa.collateral_currency)));
  }
  return {};
}

// What the paths need of the model, each check over every set, in name
// order, before the next.
Result<void> check_sets(const XvaEngine& engine, std::span<const PreparedSet> sets) {
  for (const PreparedSet& prepared : sets) JV_CHECK(check_claims_covered(engine, prepared));
  for (const PreparedSet& prepared : sets) JV_CHECK(check_margin_terms(engine, prepared));
  return {};
}

// The base curve's discount factors at each set's dates, then each set's
// CVA and FVA factories, which see deflated exposures, already discounted
// on the path.
Result<void> add_factories(const XvaEngine& engine, std::span<PreparedSet> sets) {
  const SimulatedCurve* base = engine.simulated_curve(engine.base_index);
  if (base == nullptr) {
    return std::unexpected(JVError::not_found(fmt::format(
        "System (base) discount curve {} not configured in the XVA engine", engine.base_index.to_string())));
  }
  const auto base_curve = JV_TRY(base->snapshot.build_plain_curve(engine.day_counter));
  for (PreparedSet& prepared : sets) {
    for (const Date d : prepared.inputs.dates)
      prepared.discount_factors.push_back(JV_TRY(base_curve.discount_factor(d)));
  }
  for (PreparedSet& prepared : sets) {
    const std::string& name = prepared.name;
    if (!prepared.set->csa_terms) {
      return std::unexpected(JVError::invalid_value(
          fmt::format("Netting set '{}' has no CSA terms; build it with NettingSet::with_csa_terms", name)));
    }
    const CsaTerms& csa = *prepared.set->csa_terms;
    const std::vector<double> ones(prepared.inputs.dates.size(), 1.0);
    FactoryList list;
    list.push_back(JV_TRY(cva_factory(engine, name, csa, ones)));
    list.push_back(JV_TRY(fva_factory(engine, name, csa, prepared.inputs.dates, base_curve, ones)));
    prepared.inputs.factories.emplace(name, std::move(list));
    prepared.inputs.claims.emplace(name, prepared.set->claims);
  }
  return {};
}

// Each simulated set's working set on `workers`, in name order: the run
// keeps each set's result, so a set's peak is its own working set over the
// results before it, and it holds every set's claims and requests
// throughout.
Result<std::vector<XvaWorkingSet>> estimate_sets(const XvaEngine& engine, std::span<const PreparedSet> sets,
                                                 std::size_t workers) {
  std::uint64_t claims = 0;
  std::uint64_t text = 0;
  std::uint64_t requests = 0;
  const auto request_list = [](const PreparedSet& prepared) {
    return utils::list_bytes(prepared.requests.capacity(), sizeof(core::marketdatahandling::SimulationRequest));
  };
  for (const PreparedSet& prepared : sets) {
    // A list sized by a bound before the claims were made holds its room.
    claims += prepared.set->claims.capacity();
    for (const ContingentClaim& claim : prepared.set->claims) {
      text = utils::saturating_add(text, text_bytes(claim.trade_id));
    }
    requests = utils::saturating_add(requests, request_list(prepared));
  }
  const std::uint64_t held_claims = held_claim_bytes(claims, text);
  std::uint64_t held = 0;
  std::vector<XvaWorkingSet> out;
  for (const PreparedSet& prepared : sets) {
    JV_CHECK(utils::poll_cancellation());
    if (!prepared.simulated) {
      out.emplace_back();
      continue;
    }
    XvaWorkingSet set = xva_working_set(prepared.inputs, InternalModelSetup(engine, prepared.requests), workers);
    set.held = held;
    // The set's own requests are its model set-up's.
    set.claims = utils::saturating_add(held_claims, requests - request_list(prepared));
    held = utils::saturating_add(held, kept_result_bytes(set, prepared.inputs.dates.size()));
    out.push_back(set);
  }
  return out;
}

// Each set's working set within the budget, before any set is valued: the
// workers each set runs on, as many as the budget holds.
Result<std::vector<std::size_t>> size_sets(const XvaEngine& engine, std::span<const PreparedSet> sets,
                                           std::size_t workers) {
  const std::vector<XvaWorkingSet> estimates = JV_TRY(estimate_sets(engine, sets, workers));
  std::vector<std::size_t> out;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    out.push_back(sets[s].simulated ? JV_TRY(check_working_set(estimates[s], sets[s].name)) : 0);
  }
  return out;
}

// A set that needs no paths: its profile zero on its dates, its figures
// and the inputs of its aggregators 0.
ExposureResult unsimulated(const PreparedSet& run) {
  ExposureResult out;
  const std::vector<double> zeros(run.inputs.dates.size(), 0.0);
  NpvCube cube{run.name, run.inputs.dates, {}, NpvCube::Profiles{zeros, zeros, zeros}, run.discount_factors, {}};
  out.cubes.push_back(std::move(cube));
  auto& values = out.xva_values.emplace();
  auto& sensitivities = out.sensitivities.emplace();
  const auto factories = run.inputs.factories.find(run.name);
  if (factories == run.inputs.factories.end()) return out;
  const ad::TapeScope scope;
  ad::Tape<ad::Fwd2>::stop_recording_fwd();
  for (const auto& factory : factories->second) {
    values.push_back({run.name, std::string(factory->name()), 0.0});
    if (!run.inputs.sensitivities) continue;
    const AggregatorBundle bundle = factory->create_aggregator(run.inputs.dates.front(), run.inputs.dates);
    for (const auto& [label, x] : bundle.inputs) sensitivities.emplace_back(fmt::format("{}.{}", run.name, label), 0.0);
    for (const auto& [label, x] : bundle.market_inputs) sensitivities.emplace_back(label, 0.0);
  }
  return out;
}

// One set valued alone on at most `workers` of the pool's, its working set
// checked with what the run holds besides.
Result<ExposureResult> value_set(const XvaEngine& engine, const PreparedSet& prepared, parallel::WorkerPool& pool,
                                 std::size_t workers) {
  if (!prepared.simulated) return unsimulated(prepared);
  ExposureResult one =
      JV_TRY(evaluate_sized(prepared.inputs, InternalModelSetup(engine, prepared.requests), pool, workers));
  for (NpvCube& cube : one.cubes) cube.discount_factors = prepared.discount_factors;
  return one;
}

// A sensitivity that is not finite is an error naming its input.
Result<void> check_sensitivities(std::span<const std::pair<std::string, double>> sensitivities) {
  for (const auto& [label, value] : sensitivities) {
    if (!std::isfinite(value)) {
      return std::unexpected(
          JVError::evaluation(fmt::format("The sensitivity of the XVA figures to {} is not finite", label)));
    }
  }
  return {};
}

// The sets valued one by one: the quotes' sensitivities summed over the
// sets in name order, each set's own labels its own.
Result<ExposureResult> value_sets(const XvaEngine& engine, std::span<const PreparedSet> sets,
                                  parallel::WorkerPool& pool, std::span<const std::size_t> workers) {
  ExposureResult out;
  auto& values = out.xva_values.emplace();
  std::map<std::string, double> sums;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    const PreparedSet& prepared = sets[s];
    JV_CHECK(utils::poll_cancellation());
    ExposureResult one = JV_TRY(value_set(engine, prepared, pool, workers[s]));
    for (NpvCube& cube : one.cubes) out.cubes.push_back(std::move(cube));
    if (one.xva_values) values.insert(values.end(), one.xva_values->begin(), one.xva_values->end());
    if (one.sensitivities) {
      for (const auto& [label, value] : *one.sensitivities) sums[label] += value;
    }
  }
  // A run whose sets are all paid out or empty lists the model's inputs
  // as a run with a live set does: each at 0.
  if (engine.sensitivities && std::ranges::none_of(sets, &PreparedSet::simulated)) {
    for (std::string& label : InternalModelSetup::input_labels(engine)) sums.try_emplace(std::move(label), 0.0);
  }
  // A run without sensitivities holds an empty list, as each set's does.
  out.sensitivities.emplace(sums.begin(), sums.end());
  if (engine.sensitivities) JV_CHECK(check_sensitivities(*out.sensitivities));
  return out;
}

}  // namespace

Result<std::vector<PreparedSet>> XvaEngine::prepare(std::map<std::string, NettingSet>& netting_sets) const {
  JV_CHECK(check_inputs(*this, netting_sets));
  FixingPreprocessor::Curves today;
  for (const SimulatedCurve& curve : simulated) {
    today.emplace(curve.index, JV_TRY(curve.snapshot.build_plain_curve(day_counter)));
  }
  PreprocessorExecutor executor;
  executor.add_preprocessor(std::make_unique<FixingPreprocessor>(fixings, evaluation_date, std::move(today)));
  std::vector<PreparedSet> sets;
  sets.reserve(netting_sets.size());
  for (auto& [name, netting_set] : netting_sets)
    sets.push_back(JV_TRY(prepare_set(*this, executor, name, netting_set)));
  return sets;
}

namespace {

// The sets prepared, what their paths need checked, and their CVA and FVA
// factories built: ready to size and value.
Result<std::vector<PreparedSet>> ready_sets(const XvaEngine& engine, std::map<std::string, NettingSet>& netting_sets) {
  std::vector<PreparedSet> sets = JV_TRY(engine.prepare(netting_sets));
  JV_CHECK(check_sets(engine, sets));
  JV_CHECK(add_factories(engine, sets));
  return sets;
}

}  // namespace

Result<std::vector<std::pair<std::string, XvaWorkingSet>>> XvaEngine::working_sets(
    std::map<std::string, NettingSet>& netting_sets, std::size_t workers) const {
  const std::vector<PreparedSet> sets = JV_TRY(ready_sets(*this, netting_sets));
  const std::vector<XvaWorkingSet> estimates = JV_TRY(estimate_sets(*this, sets, workers));
  std::vector<std::pair<std::string, XvaWorkingSet>> out;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    if (sets[s].simulated) out.emplace_back(sets[s].name, estimates[s]);
  }
  return out;
}

Result<ExposureResult> XvaEngine::run(std::map<std::string, NettingSet>& netting_sets,
                                      parallel::WorkerPool* pool) const {
  const std::vector<PreparedSet> sets = JV_TRY(ready_sets(*this, netting_sets));
  parallel::WorkerPool* workers = pool;
  if (workers == nullptr) workers = JV_TRY(parallel::WorkerPool::process());
  const std::vector<std::size_t> fit = JV_TRY(size_sets(*this, sets, workers->size()));
  return value_sets(*this, sets, *workers, fit);
}

}  // namespace jorvane::xva
