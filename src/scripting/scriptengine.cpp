#include "scripting/scriptengine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <ranges>

#include <fmt/format.h>

#include "ad/tape.hpp"
#include "ad/tapescope.hpp"
#include "scripting/visitors/evaluator.hpp"
#include "scripting/visitors/fuzzyevaluator.hpp"
#include "scripting/visitors/ifconditiontransform.hpp"
#include "scripting/visitors/ifprocessor.hpp"
#include "scripting/visitors/scenariodata.hpp"
#include "utils/budget.hpp"
#include "utils/cancellation.hpp"
#include "utils/saturating.hpp"

namespace jorvane::scripting {

namespace {

using ad::Dual;
using core::marketdatahandling::DiscountRequest;
using core::marketdatahandling::ForwardRateRequest;
using core::marketdatahandling::MarketModel;
using core::marketdatahandling::PathResponses;
using core::marketdatahandling::SimulationResponse;
using utils::JVError;
using utils::Result;
using Tape = ad::Tape<ad::Fwd2>;
using Holder = ad::TapeHolder<ad::Fwd2>;

// What one recorded node takes: its arena slot and its entry in the node list.
constexpr std::uint64_t bytes_per_node = sizeof(Tape::Node) + sizeof(Tape::Node*);

std::size_t tape_length() {
  return Holder::with_tape([](const Tape& t) { return t.len(); });
}

// A path's recording must fit the memory budget together with the set-up below it.
Result<void> check_path_tape() { return utils::check_memory("the tape of one script path", tape_length(), bytes_per_node); }

// The flat request list is held twice (the engine's and the model's copy),
// each request with its date and, in the model, its place in the layout.
constexpr std::uint64_t bytes_per_laid_out_request =
    2 * sizeof(core::marketdatahandling::SimulationRequest) + sizeof(time::Date) +
    sizeof(std::optional<time::Date>) + sizeof(std::size_t);

Result<void> check_request_layout(std::span<const SimulationDataRequest> requests) {
  std::uint64_t flat = 0;
  for (const SimulationDataRequest& r : requests) {
    flat += r.dfs.size() + 2 * r.fwds.size() + r.fxs.size() + r.spots.size();
  }
  return utils::check_memory("The market-data requests of the script", flat, bytes_per_laid_out_request);
}

// One path's responses as the model lays them out (every request on every
// event's date, or in the compact form those of the event's date), each
// with the scenario value read from it.
std::uint64_t path_response_bytes(std::span<const EventResponseMap> maps, std::span<const time::Date> dates,
                                  std::size_t n_requests, bool compact) {
  std::uint64_t responses = 0;
  if (compact) {
    std::map<time::Date, std::uint64_t> on_date;
    for (std::size_t i = 0; i < maps.size() && i < dates.size(); ++i) {
      on_date[dates[i]] += maps[i].spot_start + maps[i].spot_count - maps[i].first_request;
    }
    for (std::size_t i = 0; i < maps.size() && i < dates.size(); ++i) responses += on_date[dates[i]];
  } else {
    responses = std::uint64_t{maps.size()} * n_requests;
  }
  return utils::saturating_mul(responses, sizeof(SimulationResponse) + sizeof(Dual));
}

// With controls a run keeps, beside one path's market data, one bit per
// path (whether its result was a number, for the second sweep of the
// sensitivities) and the pilot's samples with their pair means: the part
// that grows with the paths, sized before it is allocated.
Result<void> check_run_memory(std::uint64_t path_bytes, std::size_t n, std::size_t max_pilot) {
  const std::uint64_t controls = utils::saturating_add(utils::saturating_mul(n / 64 + 1, sizeof(std::uint64_t)),
                                                       std::uint64_t{max_pilot} * 2 * sizeof(PilotSample));
  const std::uint64_t total = utils::saturating_add(path_bytes, controls);
  if (utils::fits_memory_budget(total, 1)) return {};
  return utils::check_memory_advising(
      fmt::format("The script run's working set ({} bytes of control entries for {} paths, {} of one path's "
                  "market data)",
                  controls, n, path_bytes),
      total, 1, fmt::format("run with fewer paths or raise {}", utils::memory_budget_variable));
}

// The error for a path without the answer to `request` of the event dated
// `date`: what it asked for and what would supply it.
JVError unanswered(const core::marketdatahandling::SimulationRequest& request, time::Date date, ResponseKind kind) {
  const std::string event = fmt::format("for the script event dated {}", date);
  const auto from_curve = [&](const indices::MarketIndex& index, const std::string& what) {
    return JVError::not_found(fmt::format(
        "missing {} {}: no rate model of {} is simulated; it takes a curve configuration of {} in the context and "
        "a model for it in the script's models or the context's model configurations",
        what, event, index, index));
  };
  if (kind == ResponseKind::Discount && request.discount) {
    const DiscountRequest& df = *request.discount;
    return from_curve(df.index, fmt::format("{} discount factor to {}", df.index, df.date));
  }
  if (kind == ResponseKind::Forward && request.forward_rate) {
    const ForwardRateRequest& fwd = *request.forward_rate;
    return from_curve(fwd.index, fmt::format("{} forward rate fixing on {}", fwd.index, fwd.date));
  }
  if (kind == ResponseKind::Spot && request.spot) {
    const indices::MarketIndex& index = request.spot->index;
    const std::string name =
        index.kind() == indices::MarketIndex::Kind::Equity ? std::string(index.text()) : index.to_string();
    return JVError::not_found(fmt::format(
        "missing spot of {} {}: no equity model of {} is simulated, the source of its spot", name, event, name));
  }
  if (kind == ResponseKind::Fx && request.fx) {
    const core::marketdatahandling::FxRequest& fx = *request.fx;
    const std::string pair = fx.quote ? fmt::format("{}/{}", fx.base, *fx.quote) : fmt::format("{}", fx.base);
    return JVError::not_found(
        fmt::format("missing FX rate {} {}: no FX model of its foreign currencies is simulated", pair, event));
  }
  utils::abandon("a script request without the part of its answer");
}

Result<void> check_list_count(const PathResponses& lists, std::size_t events) {
  if (lists.size() == events) return {};
  return std::unexpected(
      JVError::evaluation(fmt::format("model returned {} dates for {} scripted events", lists.size(), events)));
}

// The numeraire scenario_from_path gives the event: the first one the list
// carries, else the fallback.
const Dual& numeraire_of(const std::vector<SimulationResponse>& list, const Dual& fallback) {
  const auto carrying = std::ranges::find_if(list, [](const SimulationResponse& r) { return r.numeraire.has_value(); });
  return carrying != list.end() ? *carrying->numeraire : fallback;
}

Result<Dual> control_value(const std::vector<SimulationResponse>& list, std::size_t position, std::size_t event,
                           bool forward, std::string_view word) {
  if (position < list.size()) {
    const auto& part = forward ? list[position].forward_rate : list[position].discount;
    if (part) return *part;
  }
  return std::unexpected(JVError::not_found(fmt::format("missing {} response {} for event {}", word, position, event)));
}

}  // namespace

namespace {

// The sample means and the centred sums of products the betas are made of.
struct CentredSums {
  double my = 0.0, m1 = 0.0, m2 = 0.0;
  double sy1 = 0.0, sy2 = 0.0, s11 = 0.0, s22 = 0.0, s12 = 0.0;
};

CentredSums centred_sums(std::span<const PilotSample> samples) {
  CentredSums s;
  const double w = 1.0 / static_cast<double>(samples.size());
  for (const PilotSample& p : samples) {
    s.my += p.result * w;
    s.m1 += p.bond_control * w;
    s.m2 += p.forward_control * w;
  }
  for (const PilotSample& p : samples) {
    const double y = p.result - s.my, c1 = p.bond_control - s.m1, c2 = p.forward_control - s.m2;
    s.sy1 += y * c1;
    s.sy2 += y * c2;
    s.s11 += c1 * c1;
    s.s22 += c2 * c2;
    s.s12 += c1 * c2;
  }
  return s;
}

constexpr double kStillControl = 1e-14;
constexpr double kMaxCorrelation = 0.999999;

}  // namespace

std::pair<double, double> estimate_control_betas(std::span<const PilotSample> samples) {
  if (samples.size() <= 1) return {0.0, 0.0};
  const CentredSums s = centred_sums(samples);
  const double s1 = std::sqrt(s.s11), s2 = std::sqrt(s.s22);
  const bool moves1 = s1 > kStillControl, moves2 = s2 > kStillControl;  // false for NaN
  if (moves1 && moves2) {
    const double rho = std::clamp(s.s12 / (s1 * s2), -kMaxCorrelation, kMaxCorrelation);
    const double d = 1.0 - rho * rho + 1e-6;
    return {(s.sy1 / s1 - rho * s.sy2 / s2) / d / s1, (s.sy2 / s2 - rho * s.sy1 / s1) / d / s2};
  }
  if (moves1) return {s.sy1 / s.s11, 0.0};
  if (moves2) return {0.0, s.sy2 / s.s22};
  return {0.0, 0.0};
}

double control_residual_variance(std::span<const PilotSample> samples, double beta1, double beta2) {
  const std::size_t moving = (beta1 != 0.0 ? 1 : 0) + (beta2 != 0.0 ? 1 : 0);
  if (samples.size() <= moving + 1) return std::numeric_limits<double>::infinity();
  const CentredSums s = centred_sums(samples);
  double sum = 0.0;
  for (const PilotSample& p : samples) {
    const double r = p.result - s.my - beta1 * (p.bond_control - s.m1) - beta2 * (p.forward_control - s.m2);
    sum += r * r;
  }
  return sum / static_cast<double>(samples.size() - moving - 1);
}

// Reverse mode by hand through estimate_control_betas: first the adjoints of
// the five centred sums, then of every sample (the derivative of a centred
// sum of products by one coordinate is the other factor, centred).
std::vector<PilotSample> control_beta_gradient(std::span<const PilotSample> samples, double a1, double a2) {
  std::vector<PilotSample> gradient(samples.size());
  if (samples.size() <= 1) return gradient;
  const CentredSums s = centred_sums(samples);
  const double s1 = std::sqrt(s.s11), s2 = std::sqrt(s.s22);
  const bool moves1 = s1 > kStillControl, moves2 = s2 > kStillControl;
  double g_sy1 = 0.0, g_sy2 = 0.0, g_s11 = 0.0, g_s22 = 0.0, g_s12 = 0.0;
  if (moves1 && moves2) {
    const double raw = s.s12 / (s1 * s2);
    const double rho = std::clamp(raw, -kMaxCorrelation, kMaxCorrelation);
    const double d = 1.0 - rho * rho + 1e-6;
    const double u1 = s.sy1 / s1, u2 = s.sy2 / s2;
    const double beta1 = (u1 - rho * u2) / d / s1, beta2 = (u2 - rho * u1) / d / s2;
    const double g_q1 = a1 / (d * s1), g_q2 = a2 / (d * s2);
    const double g_d = -(a1 * beta1 + a2 * beta2) / d;
    double g_s1 = -a1 * beta1 / s1, g_s2 = -a2 * beta2 / s2;
    const double g_u1 = g_q1 - rho * g_q2, g_u2 = g_q2 - rho * g_q1;
    g_sy1 = g_u1 / s1;
    g_s1 -= g_u1 * u1 / s1;
    g_sy2 = g_u2 / s2;
    g_s2 -= g_u2 * u2 / s2;
    if (rho == raw) {  // a clamped correlation does not move
      const double g_rho = -(g_q1 * u2 + g_q2 * u1) - 2.0 * rho * g_d;
      g_s12 = g_rho / (s1 * s2);
      g_s1 -= g_rho * rho / s1;
      g_s2 -= g_rho * rho / s2;
    }
    g_s11 = g_s1 / (2.0 * s1);
    g_s22 = g_s2 / (2.0 * s2);
  } else if (moves1) {
    g_sy1 = a1 / s.s11;
    g_s11 = -a1 * s.sy1 / (s.s11 * s.s11);
  } else if (moves2) {
    g_sy2 = a2 / s.s22;
    g_s22 = -a2 * s.sy2 / (s.s22 * s.s22);
  }
  for (std::size_t j = 0; j < samples.size(); ++j) {
    const double y = samples[j].result - s.my, c1 = samples[j].bond_control - s.m1,
                 c2 = samples[j].forward_control - s.m2;
    gradient[j].result = g_sy1 * c1 + g_sy2 * c2;
    gradient[j].bond_control = g_sy1 * y + 2.0 * g_s11 * c1 + g_s12 * c2;
    gradient[j].forward_control = g_sy2 * y + 2.0 * g_s22 * c2 + g_s12 * c1;
  }
  return gradient;
}

std::vector<PilotSample> pair_means(std::span<const PilotSample> samples) {
  std::vector<PilotSample> pairs;
  pairs.reserve(samples.size() / 2);
  for (std::size_t j = 0; j + 1 < samples.size(); j += 2) {
    const PilotSample& a = samples[j];
    const PilotSample& b = samples[j + 1];
    pairs.push_back({0.5 * (a.result + b.result), 0.5 * (a.bond_control + b.bond_control),
                     0.5 * (a.forward_control + b.forward_control)});
  }
  return pairs;
}

Result<ScriptEngine> ScriptEngine::create(EventStream events, time::Date reference_date,
                                          currencies::Currency currency, indices::MarketIndex discount_index) {
  if (events.empty()) return std::unexpected(JVError::invalid_value("a script must contain at least one event"));
  for (const Event& e : events) {
    if (e.date < reference_date) {
      return std::unexpected(JVError::invalid_value("scripted event dates cannot precede the reference date"));
    }
  }
  for (std::size_t i = 1; i < events.size(); ++i) {
    if (events[i].date < events[i - 1].date) {
      return std::unexpected(JVError::invalid_value("scripted events must be ordered by date"));
    }
  }
  ScriptEngine engine(reference_date, currency, std::move(discount_index));
  engine.events_ = std::move(events.events());

  VarIndexer indexer = VarIndexer().with_local_market_index(engine.discount_index_);
  indexer.local_currency = currency;
  indexer.reference_date = reference_date;
  JV_CHECK(indexer.visit_events(engine.events_));
  JV_CHECK(check_request_layout(indexer.requests));
  engine.requests_ = indexer.requests;
  const std::vector<time::Date> dates = engine.event_dates();
  ScriptRequestLayout layout = layout_script_requests(engine.requests_, dates, engine.discount_index_);
  engine.simulation_requests_ = std::move(layout.simulation_requests);
  engine.request_dates_ = std::move(layout.request_dates);
  engine.response_maps_ = std::move(layout.response_maps);
  engine.variable_indexes_ = indexer.get_variable_indexes();
  engine.variable_count_ = engine.variable_indexes_.size();

  IfConditionTransform transform;
  for (Event& e : engine.events_) JV_CHECK(transform.visit(e.node));
  IfProcessor processor;
  for (Event& e : engine.events_) JV_CHECK(processor.visit(e.node));
  engine.if_depth_ = processor.max_depth();
  return engine;
}

std::vector<time::Date> ScriptEngine::event_dates() const {
  std::vector<time::Date> dates;
  dates.reserve(events_.size());
  for (const Event& e : events_) dates.push_back(e.date);
  return dates;
}

Result<std::vector<Dual>> ScriptEngine::event_numeraires(const MarketModel& model,
                                                         std::span<const time::Date> event_dates) const {
  std::vector<Dual> numeraires;
  const std::size_t n = std::min(event_dates.size(), requests_.size());
  numeraires.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const time::Date date = event_dates[i];
    if (!requests_[i].has_payment || date <= reference_date_) {
      numeraires.push_back(Dual::constant(1.0));
      continue;
    }
    auto df = model.resolve_discount_request(reference_date_, DiscountRequest{discount_index_, date});
    if (!df) {
      return std::unexpected(
          std::move(df).error().context("resolving numeraire for script event dated " + date.to_string()));
    }
    numeraires.push_back(Dual(1.0 / *df));
  }
  return numeraires;
}

// A factor on the script's own index, deflated by the script's numeraire,
// is worth P(0, T) today, and one dated on or before its event (answered
// 1) is worth P(0, t); one on another index follows another model.
bool ScriptEngine::exact_bond(const DiscountRequest& request) const { return request.index == discount_index_; }

// A forward of the script's own index times the bond to its end, deflated,
// is (P(0, s) - P(0, u)) / accrual today while that bond is a bond, that is
// while the period ends after the event; on another index it follows
// another model.
bool ScriptEngine::exact_forward(const ForwardRateRequest& request, time::Date event) const {
  return request.index == discount_index_ && request.end_date() > event;
}

Result<std::pair<Dual, Dual>> ScriptEngine::control_expectations(const MarketModel& model) const {
  Dual bonds = Dual::constant(0.0), forwards = Dual::constant(0.0);
  const std::size_t n = std::min(requests_.size(), events_.size());
  for (std::size_t i = 0; i < n; ++i) {
    const SimulationDataRequest& r = requests_[i];
    const time::Date event = events_[i].date;
    for (const DiscountRequest& df : r.dfs) {
      if (!exact_bond(df)) continue;
      const DiscountRequest bond = df.date > event ? df : DiscountRequest{discount_index_, event};
      bonds = bonds + JV_TRY(model.resolve_discount_request(reference_date_, bond));
    }
    for (const ForwardRateRequest& fwd : r.fwds) {
      if (!exact_forward(fwd, event)) continue;
      const Dual f = JV_TRY(model.resolve_forward_rate_request(reference_date_, fwd));
      const Dual p = JV_TRY(
          model.resolve_discount_request(reference_date_, DiscountRequest{discount_index_, fwd.end_date()}));
      forwards = forwards + f * p;
    }
  }
  return std::pair{bonds, forwards};
}

bool ScriptEngine::has_exact_controls() const {
  const std::size_t n = std::min(requests_.size(), events_.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (std::ranges::any_of(requests_[i].dfs, [&](const DiscountRequest& df) { return exact_bond(df); })) return true;
    const time::Date event = events_[i].date;
    if (std::ranges::any_of(requests_[i].fwds, [&](const ForwardRateRequest& f) { return exact_forward(f, event); })) {
      return true;
    }
  }
  return false;
}

Result<std::pair<Dual, Dual>> ScriptEngine::controls_at(std::span<const std::vector<SimulationResponse>> lists,
                                                        std::span<const std::size_t> offsets,
                                                        std::span<const Dual> numeraires) const {
  Dual bonds = Dual::constant(0.0), forwards = Dual::constant(0.0);
  const std::size_t events =
      std::min({lists.size(), response_maps_.size(), numeraires.size(), offsets.size(), requests_.size()});
  for (std::size_t i = 0; i < events; ++i) {
    const EventResponseMap& m = response_maps_[i];
    const SimulationDataRequest& r = requests_[i];
    const time::Date event = events_[i].date;
    const std::vector<SimulationResponse>& list = lists[i];
    const Dual& numeraire = numeraire_of(list, numeraires[i]);
    const std::size_t offset = offsets[i];
    for (std::size_t k = 0; k < m.df_count && k < r.dfs.size(); ++k) {
      if (!exact_bond(r.dfs[k])) continue;
      const Dual d = JV_TRY(control_value(list, m.df_start - offset + k, i, false, "bond control"));
      bonds = bonds + d / numeraire;
    }
    for (std::size_t k = 0; k < m.fwd_count && k < r.fwds.size(); ++k) {
      if (!exact_forward(r.fwds[k], event)) continue;
      const Dual f = JV_TRY(control_value(list, m.fwd_start - offset + k, i, true, "forward control"));
      const Dual p = JV_TRY(control_value(list, m.fwd_discount_start - offset + k, i, false, "forward discount"));
      forwards = forwards + f * p / numeraire;
    }
  }
  return std::pair{bonds, forwards};
}

Result<std::pair<Dual, Dual>> ScriptEngine::path_controls(std::span<const std::vector<SimulationResponse>> lists,
                                                          std::span<const Dual> numeraires, bool compact) const {
  const std::vector<std::size_t> offsets = response_offsets(response_maps_, event_dates(), compact);
  return controls_at(lists, offsets, numeraires);
}

Result<std::unordered_map<std::string, Value>> ScriptEngine::run_evaluator(std::span<const SimulationData> scenario,
                                                                           const EvaluatorOptions& options,
                                                                           std::optional<Dual>* payment_total) const {
  const auto run = [&](SingleScenarioEvaluator& evaluator) -> Result<std::unordered_map<std::string, Value>> {
    evaluator.set_scenario(scenario);
    evaluator.set_payment_target(options.payment_target);
    evaluator.set_cutoff_date(options.cutoff);
    evaluator.set_record_payments(options.cashflows != nullptr);
    auto variables = JV_TRY(evaluator.visit_events(events_, variable_indexes_));
    if (options.cashflows != nullptr) {
      add_expected_cashflows(*options.cashflows, evaluator.recorded_payments(), currency_, options.weight);
    }
    if (payment_total != nullptr) *payment_total = evaluator.payment_total();
    return variables;
  };
  if (if_depth_ > 0) {
    FuzzyEvaluator evaluator(variable_count_, if_depth_);
    return run(evaluator);
  }
  SingleScenarioEvaluator evaluator(variable_count_);
  return run(evaluator);
}

Result<std::unordered_map<std::string, Value>> ScriptEngine::evaluate_scenario(
    std::span<const SimulationData> scenario) const {
  return run_evaluator(scenario, {}, nullptr);
}

Result<std::unordered_map<std::string, Value>> ScriptEngine::evaluate_scenario_collecting(
    std::span<const SimulationData> scenario, std::vector<ExpectedCashflow>& cashflows, double weight) const {
  return run_evaluator(scenario, {.payment_target = {}, .cutoff = {}, .cashflows = &cashflows, .weight = weight}, nullptr);
}

Result<Dual> ScriptEngine::evaluate_payment(std::size_t payment, time::Date date,
                                            std::span<const SimulationResponse> responses) const {
  const std::vector<SimulationData> scenario = JV_TRY(scenario_from_responses(response_maps_, responses));
  return payment_in(payment, date, scenario);
}

Result<double> ScriptEngine::evaluate_payment_value(
    std::size_t payment, time::Date date, std::span<const core::marketdatahandling::PlainResponse> responses) const {
  const std::vector<SimulationData> scenario = JV_TRY(scenario_from_responses(response_maps_, responses));
  return JV_TRY(payment_in(payment, date, scenario)).value();
}

Result<Dual> ScriptEngine::payment_in(std::size_t payment, time::Date date,
                                      std::span<const SimulationData> scenario) const {
  std::optional<Dual> total;
  JV_TRY(run_evaluator(scenario, {.payment_target = payment, .cutoff = date, .cashflows = nullptr, .weight = 0.0}, &total));
  return total.value_or(Dual::constant(0.0));
}

Result<ScriptMeans> ScriptEngine::evaluate(MarketModel& model, const std::optional<std::string>& result) const {
  return JV_TRY(evaluate_with_cashflows(model, result)).means;
}

Result<ScriptEngine::Valuation> ScriptEngine::evaluate_with_cashflows(MarketModel& model,
                                                                      const std::optional<std::string>& result) const {
  if (result && !variable_indexes_.contains(*result)) {
    return std::unexpected(JVError::not_found(fmt::format("result variable '{}' is not defined by the script", *result)));
  }
  const std::size_t n = model.n_paths();
  if (n == 0) return std::unexpected(JVError::invalid_value("market model exposes no paths"));
  const std::vector<time::Date> dates = event_dates();
  model.set_evaluation_dates(dates);
  model.set_requests(simulation_requests_);
  model.set_request_dates({request_dates_.begin(), request_dates_.end()});
  const bool compact = model.uses_compact_dated_requests();
  const std::uint64_t path_bytes = path_response_bytes(response_maps_, dates, simulation_requests_.size(), compact);
  JV_CHECK(utils::check_memory("The market data of one script path", path_bytes, 1));
  const bool controls = result && n >= min_paths_for_controls && has_exact_controls();
  if (controls) JV_CHECK(check_run_memory(path_bytes, n, max_pilot_paths));
  const std::vector<std::size_t> offsets = response_offsets(response_maps_, dates, compact);

  // Everything recorded from here on is dropped at the end, the mark and the
  // flag put back; what was on the tape before keeps the sensitivities.
  const ad::TapeScope scope;
  const bool recording = Holder::recording();
  if (recording) Tape::clear_adjoints_fwd(0, tape_length());

  const std::vector<Dual> numeraires = JV_TRY(event_numeraires(model, dates));
  const auto [bond_expectation, forward_expectation] = JV_TRY(control_expectations(model));
  Tape::set_mark_fwd();

  const auto missing = [&](std::size_t flat, std::size_t, ResponseKind kind) {
    if (flat >= simulation_requests_.size()) utils::abandon("a script response past the script's requests");
    return unanswered(simulation_requests_[flat], request_dates_[flat], kind);
  };
  // Every loop over paths goes through here, and stops here when asked to.
  const auto path_scenario = [&](std::size_t path, std::string_view what)
      -> Result<std::pair<PathResponses, std::vector<SimulationData>>> {
    JV_CHECK(utils::poll_cancellation());
    Tape::rewind_to_mark_fwd();
    auto lists = model.generate_path(path);
    if (!lists) return std::unexpected(std::move(lists).error().context(fmt::format("{} {}", what, path)));
    JV_CHECK(check_list_count(*lists, events_.size()));
    auto scenario = JV_TRY(scenario_from_path(*lists, response_maps_, offsets, numeraires, missing));
    return std::pair{std::move(*lists), std::move(scenario)};
  };

  // The model's paths come in antithetic pairs (2k, 2k + 1) whose odd parts
  // cancel in the mean, so the betas regress pair means: regressed path by
  // path they follow the odd part the pairing already removed, and can come
  // out with the wrong sign. The pilot therefore starts on a pair (an odd n
  // would make its first path the mirror of the last valuation path) and
  // draws whole pairs.
  const std::size_t pilot_start = n + n % 2;
  const std::size_t pilot_count = controls ? std::min(n + n % 2, max_pilot_paths) : 0;
  struct PilotPath {
    Dual result, bond_control, forward_control;
  };
  const auto pilot_path = [&](std::size_t j) -> Result<PilotPath> {
    const auto [lists, scenario] = JV_TRY(path_scenario(pilot_start + j, "generating script pilot path"));
    const auto variables = JV_TRY(evaluate_scenario(scenario));
    const auto it = variables.find(*result);
    if (it == variables.end() || !it->second.is_number()) {
      return std::unexpected(JVError::evaluation("result variable did not produce a numeric pilot value"));
    }
    const auto [c1, c2] = JV_TRY(controls_at(lists, offsets, numeraires));
    return PilotPath{it->second.as_number(), c1, c2};
  };

  std::vector<PilotSample> pairs;
  double beta1 = 0.0, beta2 = 0.0, residual_variance = 0.0;
  if (controls) {
    std::vector<PilotSample> samples;
    samples.reserve(pilot_count);
    for (std::size_t j = 0; j < pilot_count; ++j) {
      const PilotPath p = JV_TRY(pilot_path(j));
      samples.push_back({p.result.value(), p.bond_control.value(), p.forward_control.value()});
      if (recording) JV_CHECK(check_path_tape());
    }
    pairs = pair_means(samples);
    std::tie(beta1, beta2) = estimate_control_betas(pairs);
    residual_variance = control_residual_variance(pairs, beta1, beta2);
  }

  Valuation valuation;
  const double weight = 1.0 / static_cast<double>(n);
  // The controls' errors on the run's own paths, where the result is a
  // number: their means less their expectations.
  double error1 = 0.0, error2 = 0.0;
  std::vector<bool> numeric(controls ? n : 0);
  const auto valuation_run = [&]() -> Result<void> {
    for (std::size_t i = 0; i < n; ++i) {
      const auto [lists, scenario] = JV_TRY(path_scenario(i, "generating script path"));
      const auto variables = JV_TRY(evaluate_scenario_collecting(scenario, valuation.cashflows, weight));
      std::optional<Dual> seed;
      if (result) {
        const auto it = variables.find(*result);
        if (it != variables.end() && it->second.is_number()) {
          seed = it->second.as_number();
          if (controls) {
            const auto [c1, c2] = JV_TRY(controls_at(lists, offsets, numeraires));
            error1 += (c1.value() - bond_expectation.value()) * weight;
            error2 += (c2.value() - forward_expectation.value()) * weight;
            numeric[i] = true;
          }
        }
      }
      for (const auto& [name, value] : variables) {
        if (value.is_number()) valuation.means[name] += value.as_number().value() / static_cast<double>(n);
      }
      if (recording && seed && seed->has_node()) JV_CHECK(seed->backward_to_mark(weight));
      if (recording) JV_CHECK(check_path_tape());
    }
    if (!controls) return {};
    // The controls move the plain mean by beta . error. That is shown to
    // lower its error only when the move stands out of the noise the
    // controls leave, as the pilot measured it, by three standard errors;
    // a smaller one may as well add error as take it away (on the
    // scrambled Sobol draws the errors of a kinked payoff and of smooth
    // controls hardly go together), and the plain mean stands.
    const double correction = beta1 * error1 + beta2 * error2;
    const double standard_error = std::sqrt(residual_variance * 2.0 * weight);
    if (!(std::fabs(correction) > 3.0 * standard_error)) return {};
    valuation.means[*result] -= correction;
    if (!recording) return {};
    // The controls' part of every path's sweep, and of the betas', which
    // are functions of the pilot paths: the mean moves with them by minus
    // the errors, each pilot path by half of its pair's share.
    for (std::size_t i = 0; i < n; ++i) {
      if (!numeric[i]) continue;
      const auto [lists, scenario] = JV_TRY(path_scenario(i, "generating script path"));
      const auto [c1, c2] = JV_TRY(controls_at(lists, offsets, numeraires));
      const Dual z(-beta1 * (c1 - bond_expectation) - beta2 * (c2 - forward_expectation));
      if (z.has_node()) JV_CHECK(z.backward_to_mark(weight));
      JV_CHECK(check_path_tape());
    }
    const std::vector<PilotSample> gradient = control_beta_gradient(pairs, -error1, -error2);
    for (std::size_t j = 0; j < 2 * gradient.size(); ++j) {
      const PilotSample& g = gradient[j / 2];
      const PilotPath p = JV_TRY(pilot_path(j));
      const Dual z(0.5 * g.result * p.result + 0.5 * g.bond_control * p.bond_control +
                   0.5 * g.forward_control * p.forward_control);
      if (z.has_node()) JV_CHECK(z.backward_to_mark(1.0));
      JV_CHECK(check_path_tape());
    }
    return {};
  };
  const Result<void> run = valuation_run();
  if (recording) Tape::propagate_mark_to_start_fwd();
  JV_CHECK(run);
  sort_expected_cashflows(valuation.cashflows);
  return valuation;
}

}  // namespace jorvane::scripting
