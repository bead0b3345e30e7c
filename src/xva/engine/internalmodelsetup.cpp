#include "xva/engine/internalmodelsetup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "indices/rateindex.hpp"
#include "models/lgm/contextratemodels.hpp"
#include "models/lgm/lgmmarketmodel.hpp"
#include "utils/budget.hpp"
#include "utils/saturating.hpp"
#include "xva/exposure/workingset.hpp"

namespace jorvane::xva {

using ad::Dual;
using models::lgm::LgmMarketModel;
using utils::JVError;
using utils::Result;

namespace {

// Tape nodes the model records, as measured with some room. Once per block,
// the layout: per factor (rate or FX) and grid time its quantities and
// curve factors; per request the curve's factors and H at its times.
constexpr std::uint64_t layout_nodes_per_factor_date = 24;
constexpr std::uint64_t layout_nodes_per_discount = 8;
constexpr std::uint64_t layout_nodes_per_forward = 24;
// Per path: per factor and date its state and the date's numeraire; per
// answer of a request, on each date before the request's own, its discount
// bond, its forward (two bonds and the rate), its FX rate or its spot.
constexpr std::uint64_t nodes_per_factor_date = 8;
constexpr std::uint64_t nodes_per_discount = 3;
constexpr std::uint64_t nodes_per_forward = 6;
constexpr std::uint64_t nodes_per_fx = 1;
constexpr std::uint64_t nodes_per_spot = 4;
// Lane numbers an evaluation records on a date beyond the model's: its
// claims' sums, the margin's figures and the date's exposures.
constexpr std::uint64_t lanes_per_date = 8;

std::uint64_t layout_nodes(const core::marketdatahandling::SimulationRequest& request) {
  return (request.discount ? layout_nodes_per_discount : 0) + (request.forward_rate ? layout_nodes_per_forward : 0);
}

std::uint64_t answer_nodes(const core::marketdatahandling::SimulationRequest& request) {
  return (request.discount ? nodes_per_discount : 0) + (request.forward_rate ? nodes_per_forward : 0) +
         (request.fx ? nodes_per_fx : 0) + (request.spot ? nodes_per_spot : 0);
}

// The spot of `currency` on the tape from the FX store's rates it is made
// of, each an input under its own label: one quote, one sensitivity, whether
// it reaches the run through the spot or through the curves built on it.
Result<Dual> fx_spot(const XvaEngine& engine, currencies::Currency currency, LabelledInputs& inputs) {
  const auto spot = engine.fx_spots.find(currency);
  if (spot == engine.fx_spots.end()) {
    return std::unexpected(JVError::not_found(fmt::format("FX spot missing for currency {}", currency)));
  }
  const auto chain = engine.fx_chains.find(currency);
  if (chain == engine.fx_chains.end() || chain->second.steps.empty()) {
    const Dual s(spot->second);
    inputs.emplace_back(quotes::FxStore::label({currency, engine.base_currency}), s);
    return s;
  }
  const XvaEngine::FxSpotChain& steps = chain->second;
  std::vector<Dual> rates;
  rates.reserve(steps.rates.size());
  for (std::size_t i = 0; i < steps.rates.size(); ++i) {
    rates.emplace_back(steps.rates[i]);
    inputs.emplace_back(quotes::FxStore::label(steps.steps[i].pair), rates.back());
  }
  return quotes::FxStore::along(steps.steps, rates);
}

// The labels of fx_spot's inputs.
std::vector<std::string> fx_spot_labels(const XvaEngine& engine, currencies::Currency currency) {
  const auto chain = engine.fx_chains.find(currency);
  if (chain == engine.fx_chains.end() || chain->second.steps.empty()) {
    return {quotes::FxStore::label({currency, engine.base_currency})};
  }
  std::vector<std::string> out;
  for (const auto& step : chain->second.steps) out.push_back(quotes::FxStore::label(step.pair));
  return out;
}

// Each label of the inputs the model creates: the curves' pillars, the
// calibration instruments of the calibrated sigmas, and per FX
// configuration the rates its spot is made of and its volatility.
template <class Take>
void for_each_input_label(const XvaEngine& engine, Take take) {
  for (const SimulatedCurve& simulated : engine.simulated) {
    for (const std::string& pillar : simulated.snapshot.pillar_labels) take(pillar);
    if (simulated.params.vol_pillars) {
      for (const models::lgm::VolPillar& pillar : *simulated.params.vol_pillars) take(pillar.label);
    }
  }
  for (const FxModelConfig& fx : engine.fx_configs) {
    for (std::string& rate : fx_spot_labels(engine, fx.foreign_currency)) take(std::move(rate));
    take(fmt::format("FX.{}.vol", fx.foreign_currency));
  }
}

}  // namespace

ModelFootprint InternalModelSetup::footprint(std::span<const time::Date> dates,
                                             std::span<const std::uint64_t> answered) const {
  using utils::saturating_add;
  using utils::saturating_mul;
  const XvaEngine& engine = *engine_;
  const std::vector<core::marketdatahandling::SimulationRequest>& requests = *requests_;
  ModelFootprint out;
  const auto label = [&](std::string_view text) {
    ++out.labels;
    out.label_bytes = saturating_add(out.label_bytes, text_bytes(text));
  };
  for_each_input_label(engine, label);
  std::uint64_t nodes = 0;
  for (const SimulatedCurve& simulated : engine.simulated) {
    nodes += simulated.snapshot.dates.size();
    // A pillar's swept adjoint comes again through the curve.
    for (const std::string& pillar : simulated.snapshot.pillar_labels) label(pillar);
  }
  const std::uint64_t n_dates = dates.size();
  const std::uint64_t n_requests = requests.size();
  const std::uint64_t n_factors = engine.simulated.size() + engine.fx_configs.size();
  // Each block's model: per request its place in the layout and its request
  // date; per factor and grid time its quantities in both number types, its
  // curve's factors and a path's states; the curves rebuilt on the tape.
  const std::uint64_t per_time = sizeof(LgmMarketModel::RateModel::ModelTime) +
                                 sizeof(models::lgm::LgmRateModel<double>::ModelTime) + 2 * sizeof(Result<double>) +
                                 5 * sizeof(Dual);
  const std::uint64_t grid = saturating_mul(saturating_mul(n_dates + 1, n_factors), per_time);
  out.model_bytes = saturating_add(
      saturating_add(saturating_mul(n_requests, sizeof(std::size_t) + sizeof(std::optional<time::Date>)), grid),
      saturating_mul(nodes, 2 * (sizeof(Dual) + sizeof(time::Date))));
  // A block that goes path by path reads the layout's numbers of every
  // request, recorded on its tape with sensitivities, else plain.
  out.layout_bytes = saturating_mul(n_requests, engine.sensitivities ? sizeof(LgmMarketModel::RequestNumbersOf<Dual>)
                                                                     : sizeof(LgmMarketModel::PlainRequest));

  // A request the evaluation does not count is answered on the dates
  // strictly before its own.
  std::uint64_t path_nodes = saturating_mul(saturating_mul(n_dates + 1, n_factors),
                                           layout_nodes_per_factor_date + nodes_per_factor_date);
  bool spots = false;
  const auto live_dates = [&](std::size_t r) -> std::uint64_t {
    if (r < answered.size()) return answered[r];
    if (const auto& asked = requests[r].request_date) {
      return static_cast<std::uint64_t>(std::ranges::lower_bound(dates, *asked) - dates.begin());
    }
    return n_dates;
  };
  for (std::size_t r = 0; r < requests.size(); ++r) {
    const core::marketdatahandling::SimulationRequest& request = requests[r];
    path_nodes = saturating_add(path_nodes, layout_nodes(request));
    path_nodes = saturating_add(path_nodes, saturating_mul(live_dates(r), answer_nodes(request)));
    spots = spots || request.spot.has_value();
  }
  out.path_nodes = path_nodes;
  // A block of paths is answered lane by lane where every request it
  // answers (asked on some date) is a bond, a forward over a period or an
  // FX rate: one bond per curve and distinct date, read on as many dates
  // as the longest-asked request that reads it.
  bool lanes = true;
  std::uint64_t asked = 0;
  std::unordered_map<indices::MarketIndex, std::vector<std::pair<time::Date, std::uint64_t>>> bond_dates;
  for (std::size_t r = 0; r < requests.size(); ++r) {
    const std::uint64_t live = live_dates(r);
    if (r < answered.size() && live == 0) continue;
    ++asked;
    const core::marketdatahandling::SimulationRequest& request = requests[r];
    if (request.spot || request.path_dependent) lanes = false;
    if (request.discount) bond_dates[request.discount->index].emplace_back(request.discount->date, live);
    if (const auto& forward = request.forward_rate) {
      if (forward->start_date() == forward->end_date()) lanes = false;
      bond_dates[forward->index].emplace_back(forward->start_date(), live);
      bond_dates[forward->index].emplace_back(forward->end_date(), live);
    }
  }
  if (lanes) {
    std::uint64_t bonds = 0;
    std::uint64_t date_bonds = 0;
    for (const auto& [index, list] : bond_dates) {
      // The distinct dates marked on the days they span: linear in the
      // requests, where a sort of a large set's dates held up the run.
      const auto [low, high] = std::ranges::minmax(list, {}, &std::pair<time::Date, std::uint64_t>::first);
      std::vector<std::uint64_t> read(static_cast<std::size_t>(high.first.serial() - low.first.serial()) + 1, 0);
      for (const auto& [d, live] : list) {
        std::uint64_t& day = read[static_cast<std::size_t>(d.serial() - low.first.serial())];
        if (day == 0) ++bonds;
        day = std::max(day, std::max<std::uint64_t>(live, 1));
      }
      for (const std::uint64_t day : read) date_bonds = saturating_add(date_bonds, day);
    }
    // A rate factor for the base currency and one for each currency the
    // FX models simulate, at most one a curve.
    const std::uint64_t rate_factors =
        std::min<std::uint64_t>(engine.simulated.size(), 1 + engine.fx_configs.size());
    const LgmMarketModel::BlockSize size{
        .dates = n_dates,
        .models = engine.simulated.size(),
        .rate_factors = std::max<std::uint64_t>(rate_factors, 1),
        .fx_factors = engine.fx_configs.size(),
        .bonds = bonds,
        .widest_date = bonds,
        .date_bonds = date_bonds,
        .requests = n_requests,
        .lanes_per_date = lanes_per_date,
        .ops_per_date = asked,
    };
    const auto block = LgmMarketModel::block_footprint(size, engine.sensitivities);
    out.lanes = ModelFootprint::Lanes{block.bytes, block.shared, block.nodes, block.inputs};
  }
  // What every block's model reads of the set, held once: the set's list,
  // sized once, and the requests' routes.
  out.run_bytes = utils::saturating_add(
      utils::list_bytes(n_requests, sizeof(core::marketdatahandling::SimulationRequest)),
      saturating_mul(n_requests, sizeof(LgmMarketModel::RequestRoute) + sizeof(std::optional<time::Date>)));
  // Every request on every date, each row sized once, its answers in
  // plain numbers in a run without sensitivities.
  if (spots) {
    const std::uint64_t answer = engine.sensitivities ? sizeof(core::marketdatahandling::SimulationResponse)
                                                      : sizeof(core::marketdatahandling::PlainResponse);
    out.whole_path_bytes =
        saturating_mul(n_dates, saturating_add(saturating_mul(n_requests, answer),
                                               sizeof(std::vector<core::marketdatahandling::SimulationResponse>) + 16));
  }
  return out;
}

std::vector<std::string> InternalModelSetup::input_labels(const XvaEngine& engine) {
  std::vector<std::string> out;
  for_each_input_label(engine, [&](auto&& label) { out.emplace_back(std::forward<decltype(label)>(label)); });
  std::ranges::sort(out);
  const auto [first, last] = std::ranges::unique(out);
  out.erase(first, last);
  return out;
}

InternalModelSetup::InternalModelSetup(const XvaEngine& engine,
                                       const std::vector<core::marketdatahandling::SimulationRequest>& requests)
    : engine_(&engine), requests_(std::shared_ptr<const void>(), &requests), routes_(LgmMarketModel::route_cache()) {}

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

  std::vector<models::lgm::RateModelCurve> rate_models;
  rate_models.reserve(engine.simulated.size());
  for (std::size_t c = 0; c < engine.simulated.size(); ++c) {
    const SimulatedCurve& simulated = engine.simulated[c];
    rate_models.push_back({&simulated.index, &simulated.params, curves[c].get(), curves[c]->discount_factors()});
  }
  JV_CHECK(models::lgm::add_rate_models(model, rate_models, &inputs));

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
    const Dual s = JV_TRY(fx_spot(engine, fx.foreign_currency, inputs));
    const Dual vol(fx.fx_vol);
    inputs.emplace_back(fmt::format("FX.{}.vol", fx.foreign_currency), vol);
    JV_CHECK(
        model.add_fx_model(fx.foreign_currency, LgmMarketModel::FxModel(*domestic, *foreign, vol, s, Dual(fx.rho))));
    model.rebuild_path_layout();
  }

  // It lays the paths out on the dates, after every component.
  model.set_evaluation_dates({dates.begin(), dates.end()});
  model.share_route_cache(routes_);
  model.share_requests(requests_);
  // The body records its paths above a mark it sets next, and what they
  // share below it.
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
