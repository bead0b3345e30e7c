// The script engine: a parsed script checked, indexed and prepared once, then
// valued by Monte Carlo over a market model (means of its numeric variables,
// expected cashflows, control variates and sensitivities on the thread's
// tape), or one numbered payment valued on one date from given responses.
//
// Immutable after construction: one engine may be shared between threads,
// each running on its own tape.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "core/marketdatahandling/marketmodel.hpp"
#include "core/marketdatahandling/simulationrequest.hpp"
#include "core/marketdatahandling/simulationresponse.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "scripting/nodes/event.hpp"
#include "scripting/visitors/eventresponsemap.hpp"
#include "scripting/visitors/expectedcashflow.hpp"
#include "scripting/visitors/simulationdata.hpp"
#include "scripting/visitors/simulationdatarequest.hpp"
#include "scripting/visitors/value.hpp"
#include "scripting/visitors/varindexer.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::scripting {

using ScriptMeans = std::unordered_map<std::string, double>;

// One pilot path: the result and the two controls, values only.
struct PilotSample {
  double result = 0.0;
  double bond_control = 0.0;
  double forward_control = 0.0;
};

// Regression coefficients of the result on the two controls; (0, 0) with
// fewer than two samples or controls that do not move.
[[nodiscard]] std::pair<double, double> estimate_control_betas(std::span<const PilotSample> samples);
// The variance the controls leave in the result with these betas, over the
// samples' degrees of freedom; infinite when none are left.
[[nodiscard]] double control_residual_variance(std::span<const PilotSample> samples, double beta1, double beta2);
// The derivative of a1 beta1 + a2 beta2 by every coordinate of every sample,
// so that sensitivities follow the betas as a bump moves them.
[[nodiscard]] std::vector<PilotSample> control_beta_gradient(std::span<const PilotSample> samples, double a1,
                                                             double a2);
// The means of consecutive pairs of samples (an odd last one is left out):
// one sample per antithetic pair of paths.
[[nodiscard]] std::vector<PilotSample> pair_means(std::span<const PilotSample> samples);

class ScriptEngine {
 public:
  // Below this many paths a run draws no pilot and uses no controls; the
  // pilot takes as many paths as the run, rounded up to whole antithetic
  // pairs, at most `max_pilot_paths`, starting on the first pair after them.
  static constexpr std::size_t min_paths_for_controls = 16;
  static constexpr std::size_t max_pilot_paths = 64;

  [[nodiscard]] static utils::Result<ScriptEngine> create(EventStream events, time::Date reference_date,
                                                          currencies::Currency currency,
                                                          indices::MarketIndex discount_index);

  struct Valuation {
    ScriptMeans means;
    std::vector<ExpectedCashflow> cashflows;  // by date
  };

  // Monte Carlo over the model's paths. With a result variable its mean is
  // adjusted by the controls when the correction they make on the run's own
  // paths exceeds three standard errors of the noise they leave, as the
  // pilot measured it; otherwise it is the plain mean. With a recording
  // tape, the adjoints of the inputs recorded before the run hold the
  // sensitivities of that mean afterwards, the betas' own dependence
  // included; the run starts from zero adjoints and leaves the tape as long
  // as it found it.
  [[nodiscard]] utils::Result<Valuation> evaluate_with_cashflows(core::marketdatahandling::MarketModel& model,
                                                                 const std::optional<std::string>& result) const;
  [[nodiscard]] utils::Result<ScriptMeans> evaluate(core::marketdatahandling::MarketModel& model,
                                                    const std::optional<std::string>& result) const;

  [[nodiscard]] utils::Result<std::unordered_map<std::string, Value>> evaluate_scenario(
      std::span<const SimulationData> scenario) const;
  // Adds the scenario's payments, times `weight`, into `cashflows`.
  [[nodiscard]] utils::Result<std::unordered_map<std::string, Value>> evaluate_scenario_collecting(
      std::span<const SimulationData> scenario, std::vector<ExpectedCashflow>& cashflows, double weight) const;

  // Payment `payment` of the script on `date` from one response per flat
  // request (full layout, numeraires 1): payments on or before `date` count
  // nothing; zero when no such payment is made.
  [[nodiscard]] utils::Result<ad::Dual> evaluate_payment(
      std::size_t payment, time::Date date,
      std::span<const core::marketdatahandling::SimulationResponse> responses) const;
  // Its value from plain answers. The evaluators run on sensitivity numbers,
  // so the answers enter them as constants of no tape, once each.
  [[nodiscard]] utils::Result<double> evaluate_payment_value(
      std::size_t payment, time::Date date, std::span<const core::marketdatahandling::PlainResponse> responses) const;

  // The bond and the forward control of one path: the deflated factors and
  // forward payments whose expectation under the script's numeraire is
  // known exactly (see exact_bond and exact_forward), the others left out.
  [[nodiscard]] utils::Result<std::pair<ad::Dual, ad::Dual>> path_controls(
      std::span<const std::vector<core::marketdatahandling::SimulationResponse>> lists,
      std::span<const ad::Dual> numeraires, bool compact) const;
  // Their expectations as seen on the reference date.
  [[nodiscard]] utils::Result<std::pair<ad::Dual, ad::Dual>> control_expectations(
      const core::marketdatahandling::MarketModel& model) const;
  // Per event, 1 / the discount factor to its date when it pays after the
  // reference date, else the constant 1.
  [[nodiscard]] utils::Result<std::vector<ad::Dual>> event_numeraires(
      const core::marketdatahandling::MarketModel& model, std::span<const time::Date> event_dates) const;

  [[nodiscard]] std::span<const Event> events() const { return events_; }
  [[nodiscard]] std::span<const SimulationDataRequest> requests() const { return requests_; }
  [[nodiscard]] std::span<const core::marketdatahandling::SimulationRequest> simulation_requests() const {
    return simulation_requests_;
  }
  [[nodiscard]] std::span<const time::Date> request_dates() const { return request_dates_; }
  [[nodiscard]] std::span<const EventResponseMap> response_maps() const { return response_maps_; }
  [[nodiscard]] const VariableIndexes& variable_indexes() const { return variable_indexes_; }
  [[nodiscard]] std::size_t variable_count() const { return variable_count_; }
  [[nodiscard]] std::size_t if_depth() const { return if_depth_; }
  [[nodiscard]] time::Date reference_date() const { return reference_date_; }
  [[nodiscard]] currencies::Currency currency() const { return currency_; }
  [[nodiscard]] const indices::MarketIndex& discount_index() const { return discount_index_; }

 private:
  ScriptEngine(time::Date reference_date, currencies::Currency currency, indices::MarketIndex discount_index)
      : discount_index_(std::move(discount_index)), reference_date_(reference_date), currency_(currency) {}

  struct EvaluatorOptions {
    std::optional<std::size_t> payment_target;
    std::optional<time::Date> cutoff;
    std::vector<ExpectedCashflow>* cashflows = nullptr;
    double weight = 0.0;
  };
  [[nodiscard]] utils::Result<std::unordered_map<std::string, Value>> run_evaluator(
      std::span<const SimulationData> scenario, const EvaluatorOptions& options,
      std::optional<ad::Dual>* payment_total) const;
  [[nodiscard]] std::vector<time::Date> event_dates() const;
  // Payment `payment` on `date` in one XVA date's scenario.
  [[nodiscard]] utils::Result<ad::Dual> payment_in(std::size_t payment, time::Date date,
                                                   std::span<const SimulationData> scenario) const;
  [[nodiscard]] bool exact_bond(const core::marketdatahandling::DiscountRequest& request) const;
  [[nodiscard]] bool exact_forward(const core::marketdatahandling::ForwardRateRequest& request,
                                   time::Date event) const;
  [[nodiscard]] bool has_exact_controls() const;
  [[nodiscard]] utils::Result<std::pair<ad::Dual, ad::Dual>> controls_at(
      std::span<const std::vector<core::marketdatahandling::SimulationResponse>> lists,
      std::span<const std::size_t> offsets, std::span<const ad::Dual> numeraires) const;

  std::vector<Event> events_;
  std::vector<SimulationDataRequest> requests_;
  std::vector<core::marketdatahandling::SimulationRequest> simulation_requests_;
  std::vector<time::Date> request_dates_;
  std::vector<EventResponseMap> response_maps_;
  indices::MarketIndex discount_index_;
  VariableIndexes variable_indexes_;
  std::size_t variable_count_ = 0;
  std::size_t if_depth_ = 0;
  time::Date reference_date_;
  currencies::Currency currency_;
};

}  // namespace jorvane::scripting
