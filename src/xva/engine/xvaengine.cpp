#include "xva/engine/xvaengine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/collateral.hpp"
#include "models/lgm/contextratemodels.hpp"
#include "time/schedule.hpp"
#include "xva/aggregators/cva.hpp"
#include "xva/aggregators/fva.hpp"
#include "xva/engine/internalmodelsetup.hpp"
#include "xva/exposure/exposureevaluator.hpp"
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

// The dynamics of a curve without driver, from its configuration.
Result<LgmResolvedParams> resolve_params(const core::PricingContext& context, const LgmModelConfig& config,
                                         const CurveSnapshot& snapshot, time::DayCounter axis) {
  const std::string index = config.market_index.to_string();
  if (!config.parameter_source) {
    return std::unexpected(
        JVError::invalid_value(fmt::format("LgmModelConfig for {} must set `parameter_source`", index)));
  }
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

// What the paths could not answer: a claim projected on an index without a
// simulated curve would read a rate of 0, one paid in a currency without an
// FX factor would be converted at 1.
Result<void> check_claims_covered(const XvaEngine& engine, const std::map<std::string, NettingSet>& netting_sets) {
  for (const auto& [name, netting_set] : netting_sets) {
    for (const ContingentClaim& claim : netting_set.claims) {
      const SimulationRequest& request = engine.requests[*claim.response_index];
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
    }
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

Result<XvaEngine> XvaEngine::create(const core::PricingContext& context, XvaEngineConfig config) {
  XvaEngine engine;
  const auto policy = context.csa_policy();
  engine.base_index = policy.collateral_index();
  engine.base_currency = policy.collateral_currency();
  engine.evaluation_date = context.evaluation_date();

  for (const LgmModelConfig& model : config.model_configs) {
    if (model.driver) continue;
    CurveSnapshot snapshot = JV_TRY(snapshot_curve_data(context, model.market_index));
    LgmResolvedParams params = JV_TRY(resolve_params(context, model, snapshot, engine.day_counter));
    put(engine.simulated, {model.market_index, std::move(snapshot), std::move(params)});
  }
  const std::size_t non_derived = engine.simulated.size();
  for (const LgmModelConfig& model : config.model_configs) {
    if (!model.driver) continue;
    if (model.lambda || model.parameter_source) {
      return std::unexpected(JVError::invalid_value(fmt::format(
          "LgmModelConfig for {}: `driver` is mutually exclusive with `lambda` and `parameter_source` because the "
          "curve inherits its driver's dynamics",
          model.market_index.to_string())));
    }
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
    params.driver = *model.driver;
    CurveSnapshot snapshot = JV_TRY(snapshot_curve_data(context, model.market_index));
    put(engine.simulated, {model.market_index, std::move(snapshot), std::move(params)});
  }

  for (const FxModelConfig& fx : config.fx_configs) {
    JV_CHECK(models::lgm::check_fx_volatility(fx.foreign_currency, fx.fx_vol));
    const auto rate = context.fx_store().get_fx_rate(fx.foreign_currency, engine.base_currency);
    if (!rate) {
      return std::unexpected(JVError::not_found(
          fmt::format("FX spot not found for {}/{}", fx.foreign_currency, engine.base_currency)));
    }
    engine.fx_spots[fx.foreign_currency] = rate->value();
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
  engine.fx_configs = std::move(config.fx_configs);
  return engine;
}

const SimulatedCurve* XvaEngine::simulated_curve(const MarketIndex& index) const {
  for (const SimulatedCurve& curve : simulated) {
    if (curve.index == index) return &curve;
  }
  return nullptr;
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

Result<ExposureResult> XvaEngine::run(std::map<std::string, NettingSet>& netting_sets, parallel::WorkerPool* pool) {
  JV_CHECK(check_run_inputs(*this));
  for (const auto& [name, netting_set] : netting_sets) {
    if (netting_set.csa_terms) JV_CHECK(netting_set.csa_terms->validate());
  }

  // The dates, from the claims' payments alone, come first: they size the
  // run's own requests.
  std::optional<Date> horizon;
  for (const auto& [name, netting_set] : netting_sets) {
    for (const ContingentClaim& claim : netting_set.claims) {
      if (!horizon || claim.payment_date > *horizon) horizon = claim.payment_date;
    }
  }
  const Date last = horizon.value_or(evaluation_date + time::Period{12, time::TimeUnit::Months});
  const auto schedule = JV_TRY(time::MakeSchedule(evaluation_date, last).with_frequency(frequency).build());
  ExposureInputs inputs;
  inputs.dates = schedule.dates();
  const std::span<const Date> dates = inputs.dates;
  inputs.sensitivities = sensitivities;
  // After the claims' requests: per set under variation margin its FX rate
  // and a remuneration a date after the first, then the numeraire.
  std::size_t own = 1;
  for (const auto& [name, netting_set] : netting_sets) {
    if (netting_set.csa_terms && netting_set.csa_terms->variation_margin) own += dates.size();
  }

  FixingPreprocessor::Curves today;
  for (const SimulatedCurve& curve : simulated) {
    today.emplace(curve.index, JV_TRY(curve.snapshot.build_plain_curve(day_counter)));
  }
  PreprocessorExecutor executor;
  executor.add_preprocessor(std::make_unique<FixingPreprocessor>(fixings, evaluation_date, std::move(today)));
  JV_CHECK(executor.visit(netting_sets, own));
  requests = executor.take_requests();
  for (const SimulationRequest& request : requests) {
    if (request.discount && simulated_curve(request.discount->index) == nullptr) {
      return std::unexpected(JVError::not_found(fmt::format(
          "Discount curve {} resolved by a CSA discount policy is not configured in the XVA engine; add an "
          "LgmModelConfig (and bootstrap the curve) for it",
          request.discount->index.to_string())));
    }
  }
  JV_CHECK(check_claims_covered(*this, netting_sets));

  for (const auto& [name, netting_set] : netting_sets) {
    if (!netting_set.csa_terms || !netting_set.csa_terms->variation_margin) continue;
    const CsaTerms& csa = *netting_set.csa_terms;
    if (simulated_curve(csa.collateral_index) == nullptr) {
      return std::unexpected(JVError::not_found(fmt::format(
          "Netting set '{}' requires simulated CSA remuneration curve {}", name, csa.collateral_index.to_string())));
    }
    VariationMarginSimulation margin;
    margin.csa = csa;
    if (csa.collateral_currency != base_currency) {
      if (!fx_spots.contains(csa.collateral_currency)) {
        return std::unexpected(JVError::not_found(fmt::format(
            "Netting set '{}' requires an FX model for collateral currency {}", name, csa.collateral_currency)));
      }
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
    inputs.margins.emplace(name, std::move(margin));
  }
  // Answered on every date: its numeraire deflates the exposures.
  inputs.numeraire_request = requests.size();
  requests.emplace_back();

  const SimulatedCurve* base = simulated_curve(base_index);
  if (base == nullptr) {
    return std::unexpected(JVError::not_found(
        fmt::format("System (base) discount curve {} not configured in the XVA engine", base_index.to_string())));
  }
  const auto base_curve = JV_TRY(base->snapshot.build_plain_curve(day_counter));
  for (const Date d : dates) JV_TRY(base_curve.discount_factor(d));
  // The aggregators see deflated exposures, already discounted on the path.
  const std::vector<double> ones(dates.size(), 1.0);

  for (const auto& [name, netting_set] : netting_sets) {
    if (!netting_set.csa_terms) {
      return std::unexpected(JVError::invalid_value(
          fmt::format("Netting set '{}' has no CSA terms; build it with NettingSet::with_csa_terms", name)));
    }
    FactoryList list;
    list.push_back(JV_TRY(cva_factory(*this, name, *netting_set.csa_terms, ones)));
    list.push_back(JV_TRY(fva_factory(*this, name, *netting_set.csa_terms, dates, base_curve, ones)));
    inputs.factories.emplace(name, std::move(list));
    inputs.claims.emplace(name, netting_set.claims);
  }

  inputs.n_requests = requests.size();
  parallel::WorkerPool* workers = pool;
  if (workers == nullptr) workers = JV_TRY(parallel::WorkerPool::process());
  const InternalModelSetup setup(*this);
  return evaluate_with_margin(inputs, setup, *workers);
}

}  // namespace jorvane::xva
