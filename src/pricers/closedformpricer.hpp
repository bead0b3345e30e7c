// What the closed-form pricers share: the state holding the recorded price,
// the value step around a pricer's formula, the sensitivity sweep over the
// market objects a pricer names in its own order, the index a discount
// policy picks, and the evaluation that hands the provider's evaluation
// date to the handlers.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ad/dual.hpp"
#include "core/pricing/pricer.hpp"
#include "core/pricing/pricerstate.hpp"
#include "indices/marketindex.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers {

class ClosedFormState : public core::PricerState {
 public:
  using PricerState::PricerState;

  // Set by the value step, replaced by every later one.
  std::optional<ad::Dual> price;
  // The provider's; set by `evaluate`, or by a caller of the handlers.
  std::optional<time::Date> evaluation_date;

  // ValueNotSet "Evaluation date" when nobody set it.
  [[nodiscard]] utils::Result<time::Date> valuation_date() const;
};

// One market object whose pillars a pricer reports.
struct PillarSource {
  enum class Kind : std::uint8_t { DiscountCurve, DividendCurve, VolatilitySurface, FxRates };
  Kind kind;
  indices::MarketIndex index;  // not read for FxRates

  [[nodiscard]] static PillarSource discount_curve(indices::MarketIndex index) {
    return {Kind::DiscountCurve, std::move(index)};
  }
  [[nodiscard]] static PillarSource dividend_curve(indices::MarketIndex index) {
    return {Kind::DividendCurve, std::move(index)};
  }
  [[nodiscard]] static PillarSource volatility_surface(indices::MarketIndex index) {
    return {Kind::VolatilitySurface, std::move(index)};
  }
  [[nodiscard]] static PillarSource fx_rates() { return {Kind::FxRates, indices::MarketIndex::Kind::SOFR}; }
};

// Records the formula's price on the tape, the bundle's pillars as its only
// inputs, and keeps it in the state.
template <class State, class F>
  requires std::derived_from<State, ClosedFormState>
[[nodiscard]] utils::Result<double> record_price(State& state, F&& formula) {
  const ad::Dual price = JV_TRY(core::record_value(state, std::forward<F>(formula)));
  state.price = price;
  return price.value();
}

// Sweeps back from the state's price and reads the pillars of `leading`
// (when given) and then of each source in order; equal labels are merged.
// NotFound for a source missing from the bundle.
[[nodiscard]] utils::Result<core::SensitivityMap> price_sensitivities(
    const ClosedFormState& state, std::span<const PillarSource> sources,
    const core::Pillars<ad::Dual>* leading = nullptr);

// The sources in order with repeats of an index dropped: a curve that serves
// twice is reported once.
void add_source(std::vector<PillarSource>& sources, PillarSource source);

// The index the policy accepts for the instrument; `own` without a policy.
[[nodiscard]] utils::Result<indices::MarketIndex> policy_discount_index(const core::DiscountPolicy* policy,
                                                                        const core::Discountable& instrument,
                                                                        indices::MarketIndex own);

// Appends the request of the index's discount curve unless it is there.
void add_discount_curve(std::vector<core::marketdatahandling::ConstructedElementRequest>& elements,
                        const indices::MarketIndex& index);
// The curves of the policy's list, then the one it accepts for the
// instrument (which need not be listed), each once; none without a policy.
void add_policy_curves(std::vector<core::marketdatahandling::ConstructedElementRequest>& elements,
                       const core::DiscountPolicy* policy, const core::Discountable& instrument);

namespace detail {

// Serves a pricer's handlers with the provider's evaluation date in the state.
template <class P, class Trade>
class DatedPricer {
 public:
  using State = typename P::State;
  static constexpr std::string_view missing_request_text = P::missing_request_text;

  DatedPricer(const P& pricer, time::Date evaluation_date) : pricer_(pricer), evaluation_date_(evaluation_date) {}

  [[nodiscard]] time::Date evaluation_date() const { return evaluation_date_; }

  // A pricer whose needs depend on the date is told it.
  [[nodiscard]] std::optional<core::marketdatahandling::MarketDataRequest> market_data_request(const Trade& t) const {
    if constexpr (requires { pricer_.market_data_request(t, evaluation_date_); }) {
      return pricer_.market_data_request(t, evaluation_date_);
    } else {
      return pricer_.market_data_request(t);
    }
  }
  [[nodiscard]] utils::Result<double> handle_value(const Trade& t, State& s) const {
    s.evaluation_date = evaluation_date_;
    return pricer_.handle_value(t, s);
  }
  [[nodiscard]] utils::Result<core::SensitivityMap> handle_sensitivities(const Trade& t, State& s) const {
    s.evaluation_date = evaluation_date_;
    return pricer_.handle_sensitivities(t, s);
  }
  [[nodiscard]] utils::Result<double> handle_fair_rate(const Trade& t, State& s) const
    requires core::HandleFairRate<P, Trade, State>
  {
    s.evaluation_date = evaluation_date_;
    return pricer_.handle_fair_rate(t, s);
  }

 private:
  const P& pricer_;
  time::Date evaluation_date_;
};

}  // namespace detail

// The evaluation of the closed-form pricers: the framework's, with the
// provider's evaluation date in the state.
template <class P, class Trade>
[[nodiscard]] utils::Result<core::EvaluationResults> evaluate_closed_form(
    const P& pricer, const Trade& trade, std::span<const core::Request> requests,
    const core::marketdatahandling::MarketDataProvider& provider) {
  const detail::DatedPricer<P, Trade> dated(pricer, provider.evaluation_date());
  return core::evaluate_requests(dated, trade, requests, provider);
}

}  // namespace jorvane::pricers
