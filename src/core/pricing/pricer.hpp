// The pricer framework: the one evaluation skeleton every library pricer's
// `evaluate` runs, and the sensitivity protocol on the calling thread's tape.
//
// A pricer P of trades Trade names its state type `P::State` (built from the
// market-data bundle, usually deriving from PricerState) and its text for a
// missing request, `P::missing_request_text`; it states its request with
// `market_data_request` and serves the requests it has handlers for.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ad/dual.hpp"
#include "ad/tape.hpp"
#include "ad/tapescope.hpp"
#include "core/collateral.hpp"
#include "core/pillars.hpp"
#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricerstate.hpp"
#include "core/request.hpp"
#include "utils/errors.hpp"

namespace jorvane::core {

template <class P, class Trade>
concept Pricer = requires(const P& pricer, const Trade& trade, marketdatahandling::MarketData data) {
  { trade.identifier() } -> std::convertible_to<std::string>;
  { pricer.market_data_request(trade) } -> std::same_as<std::optional<marketdatahandling::MarketDataRequest>>;
  { P::missing_request_text } -> std::convertible_to<std::string_view>;
  requires std::constructible_from<typename P::State, marketdatahandling::MarketData>;
};

// The one slot for a discount policy of the pricers that discount by policy.
class DiscountPolicySlot {
 public:
  // Replaces the previous policy, if any.
  void set_discount_policy(std::unique_ptr<DiscountPolicy> policy) { policy_ = std::move(policy); }
  // Null until a policy is set.
  [[nodiscard]] const DiscountPolicy* discount_policy() const { return policy_.get(); }

 private:
  std::unique_ptr<DiscountPolicy> policy_;
};

namespace detail {
// Sets the mark at the end of the tape and records on top of it.
void begin_value_recording();
void end_value_recording();
[[nodiscard]] utils::Result<void> check_finite(double value, Request request, std::string_view identifier);
[[nodiscard]] utils::Result<void> check_finite(const SensitivityMap& map, std::string_view identifier);
}  // namespace detail

// The value half of the protocol: marks the tape, records, makes the
// bundle's pillars fresh inputs, computes the value in Dual and stops
// recording; the value keeps its node for the sensitivity half.
template <class State, class F>
  requires std::derived_from<State, PricerState> && std::invocable<F&, State&>
[[nodiscard]] utils::Result<ad::Dual> record_value(State& state, F&& value) {
  detail::begin_value_recording();
  state.put_pillars_on_tape();
  utils::Result<ad::Dual> out = value(state);
  detail::end_value_recording();
  return out;
}

// The sensitivity half: sweeps back from the value to the mark and pairs each
// pillar label of the objects, in their order, with its adjoint; equal
// labels are merged. The objects' pillars must be on this recording.
[[nodiscard]] utils::Result<SensitivityMap> sweep_sensitivities(const ad::Dual& value,
                                                                std::span<const Pillars<ad::Dual>* const> objects);

// The request handlers a pricer may have, for its trade and state types.
template <class P, class Trade, class State>
concept HandleValue = requires(const P& p, const Trade& t, State& s) {
  { p.handle_value(t, s) } -> std::same_as<utils::Result<double>>;
};
template <class P, class Trade, class State>
concept HandleSensitivities = requires(const P& p, const Trade& t, State& s) {
  { p.handle_sensitivities(t, s) } -> std::same_as<utils::Result<SensitivityMap>>;
};
template <class P, class Trade, class State>
concept HandleFairRate = requires(const P& p, const Trade& t, State& s) {
  { p.handle_fair_rate(t, s) } -> std::same_as<utils::Result<double>>;
};
template <class P, class Trade, class State>
concept HandleCashflows = requires(const P& p, const Trade& t, State& s) {
  { p.handle_cashflows(t, s) } -> std::same_as<utils::Result<CashflowsTable>>;
};

// The evaluation skeleton: identifier, evaluation date, the pricer's request,
// the bundle, the state, then each request in the caller's order; requests
// without a handler are skipped. The first failure is the result, and a
// number that is not finite is an evaluation error naming the trade and the
// request. Sensitivities are swept once and the map served again to a
// repeated request. The thread's tape is left as it was found.
template <class P, class Trade>
  requires Pricer<P, Trade>
[[nodiscard]] utils::Result<EvaluationResults> evaluate_requests(const P& pricer, const Trade& trade,
                                                                 std::span<const Request> requests,
                                                                 const marketdatahandling::MarketDataProvider& provider) {
  using State = typename P::State;
  const ad::TapeScope tape;
  std::string identifier = trade.identifier();
  const time::Date evaluation_date = provider.evaluation_date();
  std::optional<marketdatahandling::MarketDataRequest> request = pricer.market_data_request(trade);
  if (!request) return std::unexpected(utils::JVError::invalid_value(std::string(P::missing_request_text)));
  EvaluationResults results = EvaluationResults::open(identifier, evaluation_date);
  State state(JV_TRY(provider.handle_request(*request)));
  for (const Request r : requests) {
    switch (r) {
      case Request::Value:
        if constexpr (HandleValue<P, Trade, State>) {
          const double value = JV_TRY(pricer.handle_value(trade, state));
          JV_CHECK(detail::check_finite(value, r, identifier));
          results.price = value;
        }
        break;
      case Request::Sensitivities:
        if constexpr (HandleSensitivities<P, Trade, State>) {
          if (!results.sensitivities) {
            SensitivityMap map = JV_TRY(pricer.handle_sensitivities(trade, state));
            JV_CHECK(detail::check_finite(map, identifier));
            results = std::move(results).with_sensitivities(std::move(map));
          }
        }
        break;
      case Request::FairRate:
        if constexpr (HandleFairRate<P, Trade, State>) {
          const double rate = JV_TRY(pricer.handle_fair_rate(trade, state));
          JV_CHECK(detail::check_finite(rate, r, identifier));
          results.fair_rate = rate;
        }
        break;
      case Request::Cashflows:
        if constexpr (HandleCashflows<P, Trade, State>) {
          results = std::move(results).with_cashflows(JV_TRY(pricer.handle_cashflows(trade, state)));
        }
        break;
      default:
        break;  // computed by the pricers that serve them inside their own evaluate
    }
  }
  return results;
}

}  // namespace jorvane::core
