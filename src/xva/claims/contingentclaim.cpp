/*
 * Describes which market data a claim needs on a path and turns the answers into its signed
 * amount. `simulation_request` states the need; later the responses come back and `unit_at` picks
 * the claim's own, or a script's block, from which `unit_in` works out the amount per unit by
 * strategy. Discount, FX and signed notional are then applied in one place, `with_scaled`. The
 * evaluation is templated on the scalar, so that taped and plain runs follow the same steps.
 * Overloads without a position need `response_index` set beforehand.
 */
#include "xva/claims/contingentclaim.hpp"

#include <fmt/format.h>

#include <type_traits>
#include <vector>

#include "math/normcdf.hpp"

namespace jorvane::xva {

namespace strategy {

// The strategy header only forward-declares ContingentClaim, so these members, which create, copy
// or destroy one, are defined here where the type is complete.
Nested::Nested(ContingentClaim inner) : inner_(std::make_unique<ContingentClaim>(std::move(inner))) {}
Nested::Nested(const Nested& other) : inner_(std::make_unique<ContingentClaim>(*other.inner_)) {}
Nested& Nested::operator=(const Nested& other) {
  // The new copy is built before the old claim is released, so a copy that throws changes nothing,
  // and `other` may even lie inside the claim being replaced.
  if (this != &other) inner_ = std::make_unique<ContingentClaim>(*other.inner_);
  return *this;
}
// A moved-from Nested holds no claim: it may be assigned to or destroyed, but `inner` and copying
// would dereference null.
Nested::Nested(Nested&&) noexcept = default;
Nested& Nested::operator=(Nested&&) noexcept = default;
Nested::~Nested() = default;

}  // namespace strategy

namespace {

using core::marketdatahandling::ForwardRateRequest;
using core::marketdatahandling::FxRequest;
using core::marketdatahandling::PathDependentRequest;
using core::marketdatahandling::PlainResponse;
using core::marketdatahandling::SimulationRequest;
using core::marketdatahandling::SimulationResponse;
using core::marketdatahandling::SimulationResponseOf;
using core::marketdatahandling::SpotRequest;

using detail::Overloaded;

// The payoff at x; a payoff that cannot be valued pays nothing.
template <ad::Scalar S>
S payoff_or_zero(const instruments::PayoffOps& payoff, const S& x) {
  auto value = payoff.eval<S>(x);
  return value ? std::move(*value) : ad::constant_of<S>(0.0);
}

// u × discount × FX × signed notional, an absent answer counting as 1, the
// products taken in that order, handed to `take` as one expression.
template <ad::Scalar S, class U, class Take>
decltype(auto) with_scaled(const U& u, const SimulationResponseOf<S>& response, const ContingentClaim& claim,
                           Take take) {
  // With u = 0.0125, discount 0.98, FX 1.1 and n = -1,000,000 the result is -13,475. Each branch
  // below may build a different expression type, so `take` has to return the same type for all of
  // them.
  const double n = core::sign(claim.side) * claim.notional;
  if (response.discount && response.fx) return take(u * *response.discount * *response.fx * n);
  if (response.discount) return take(u * *response.discount * n);
  if (response.fx) return take(u * *response.fx * n);
  return take(u * n);
}

// The scaled amount: one statement on the tape.
template <ad::Scalar S>
S scaled(const S& u, const SimulationResponseOf<S>& response, const ContingentClaim& claim) {
  return with_scaled<S>(u, response, claim, [](const auto& value) { return S(value); });
}

// A floating coupon's amount per unit on a simulated forward, (forward +
// spread) τ, as an expression, so that on the tape it can join the
// statement that scales it.
template <class F>
auto floating_unit(const F& forward, double spread, double tau) {
  return (forward + spread) * tau;
}

template <ad::Scalar S>
S answer_or_zero(const std::optional<S>& answer) {
  return answer ? *answer : ad::constant_of<S>(0.0);
}

// E[(F - k)^+] for 1 + τF log-normal about 1 + τ `forward` with log
// deviation s > 0 (Black's formula on 1 + τF); a strike at or below -1/τ
// is always exceeded.
template <ad::Scalar S>
S call_on(const S& forward, const S& s, double accrual, double k) {
  // With accrual 0.5, k = 0.03, forward 0.04 and s = 0.01, strike is 1.015 and mean 1.02, so d1 ≈
  // 0.496, d2 ≈ 0.486 and the call is worth about 0.0141, against 0.01 without any spread of
  // outcomes. The test that follows also keeps a strike of zero or less out of the logarithm.
  const double strike = 1.0 + accrual * k;
  if (!(strike > 0.0)) return S(forward - k);
  using std::log;
  const S mean = S(1.0 + accrual * forward);
  const S d1 = S((log(mean / strike) + 0.5 * s * s) / s);
  const S d2 = S(d1 - s);
  return S((mean * math::norm_cdf<S>(d1) - strike * math::norm_cdf<S>(d2)) / accrual);
}

// The payoff's expectation under that law, from its strip of calls.
template <ad::Scalar S>
S expected_payoff(const instruments::CallStrip& strip, const S& forward, const S& s, double accrual) {
  // The linear part needs only the mean, which is `forward`; the kinks alone depend on the
  // deviation. A strip with value 0 and slope 1 at rate 0, and a call of weight -1 at 0.05, stands
  // for min(r, 0.05).
  S total = S(strip.value + strip.slope * (forward - strip.rate));
  for (const auto& [k, c] : strip.calls) total = S(total + c * call_on<S>(forward, s, accrual, k));
  return total;
}

// The option coupon's payoff of rate r, or its expectation where a law of
// its fixing gives a spread of outcomes.
template <ad::Scalar S>
S option_payoff(const strategy::OptionCoupon& coupon, const S& r, const core::marketdatahandling::ForwardLaw* law) {
  // `call_on` divides by both the accrual and the deviation, so each must be positive. Otherwise,
  // or when the payoff has no strip, the payoff is taken at r itself.
  if (coupon.strip && law != nullptr && law->accrual > 0.0 && law->deviation.value() > 0.0) {
    S s;
    if constexpr (std::is_same_v<S, double>) {
      s = law->deviation.value();
    } else {
      s = law->deviation;
    }
    return expected_payoff<S>(*coupon.strip, r, s, law->accrual);
  }
  return payoff_or_zero<S>(coupon.payoff, r);
}

}  // namespace

SimulationRequest ContingentClaim::simulation_request() const {
  SimulationRequest request;
  request.fx = FxRequest{.date = std::nullopt, .base = payment_currency, .quote = secondary_currency};
  // A coupon whose fixing is known, or that has no index, asks for no forward. Missing dates fall
  // back in a chain: the fixing date to the payment date, the accrual start to that fixing date,
  // the accrual end to the payment date.
  const auto forward_part = [&] {
    if (fixing || !index) return;
    const time::Date first = fixing_date.value_or(payment_date);
    request.forward_rate = ForwardRateRequest{*index, first, accrual_start.value_or(first),
                                              accrual_end.value_or(payment_date)};
  };
  std::visit(Overloaded{[](const strategy::FixedAmount&) {}, [&](const strategy::FloatingCoupon&) { forward_part(); },
                        [&](const strategy::OptionCoupon&) { forward_part(); },
                        [&](const strategy::OptionCashflow& s) {
                          if (index) request.spot = SpotRequest{*index, s.observation_date};
                        },
                        [&](const strategy::PathDependent& s) {
                          if (index) request.path_dependent = PathDependentRequest{s.observation_dates, *index};
                        },
                        [&](const strategy::Nested& s) {
                          // The inner claim decides what is simulated, but the currency pair stays
                          // the outer claim's. It has to be moved out first, since the next
                          // assignment overwrites the whole request.
                          auto fx = std::move(request.fx);
                          request = s.inner().simulation_request();
                          request.fx = std::move(fx);
                          request.discount.reset();
                          request.request_date.reset();
                        },
                        [](const strategy::Scripted&) {}},
             evaluation_strategy);
  return request;
}

template <ad::Scalar S>
utils::Result<S> ContingentClaim::evaluate_on(time::Date date,
                                              std::span<const SimulationResponseOf<S>> responses) const {
  return evaluate_at<S>(date, responses, JV_TRY(own_index()), nullptr);
}

// An unindexed claim yields an error naming the trade, rather than reading the response of some
// other claim.
utils::Result<std::size_t> ContingentClaim::own_index() const {
  if (!response_index) {
    return std::unexpected(utils::JVError::evaluation(fmt::format("contingent claim '{}' has not been indexed", trade_id)));
  }
  return *response_index;
}

template <ad::Scalar S>
utils::Result<S> ContingentClaim::evaluate_at(time::Date date, std::span<const SimulationResponseOf<S>> responses,
                                              std::size_t i, const core::marketdatahandling::ForwardLaw* law) const {
  const S u = JV_TRY(unit_at<S>(date, responses, i, law));
  // `unit_at` has already refused a position past the end, so indexing here stays in range.
  return scaled<S>(u, responses[i], *this);
}

template <ad::Scalar S>
utils::Result<S> ContingentClaim::unit_at(time::Date date, std::span<const SimulationResponseOf<S>> responses,
                                          std::size_t i, const core::marketdatahandling::ForwardLaw* law) const {
  if (i >= responses.size()) {
    return std::unexpected(
        utils::JVError::evaluation(fmt::format("missing response {} for contingent claim '{}'", i, trade_id)));
  }
  const auto* scripted = std::get_if<strategy::Scripted>(&evaluation_strategy);
  if (scripted == nullptr) return unit_in<S>(responses[i], law);
  // A script's answers lie directly after the claim's own response, which serves only for scaling.
  // With 10 responses and i = 6, three requests fit and occupy 7 to 9, while four are refused. The
  // subtraction cannot wrap below zero because i < size was checked above, and it avoids a sum
  // that could overflow.
  const std::size_t n = scripted->payoff->n_requests();
  if (n > responses.size() - i - 1) {
    return std::unexpected(utils::JVError::evaluation(
        fmt::format("incomplete scripted response block for contingent claim '{}'", trade_id)));
  }
  if constexpr (std::is_same_v<S, double>) {
    return scripted->payoff->evaluate_value(date, responses.subspan(i + 1, n));
  } else {
    return scripted->payoff->evaluate(date, responses.subspan(i + 1, n));
  }
}

utils::Result<ad::Dual> ContingentClaim::evaluate_dualfwd(time::Date date,
                                                         std::span<const SimulationResponse> responses) const {
  return evaluate_on<ad::Dual>(date, responses);
}

utils::Result<double> ContingentClaim::add_dualfwd_onto(ad::Dual& total, time::Date date,
                                                       std::span<const SimulationResponse> responses) const {
  return add_dualfwd_onto(total, date, responses, JV_TRY(own_index()));
}

utils::Result<double> ContingentClaim::add_dualfwd_onto(ad::Dual& total, time::Date date,
                                                        std::span<const SimulationResponse> responses, std::size_t at,
                                                        const core::marketdatahandling::ForwardLaw* law) const {
  // Returns the claim's own contribution as a plain number, not the new total. `value` may still
  // be an unevaluated expression, which is what lets the scaling and the addition become one
  // statement.
  const auto add = [&](const auto& value) {
    const double plain = value.value();
    total = total + value;
    return plain;
  };
  // A simulated floating rate joins the statement too, the commonest claim
  // of a swap book: one node for the coupon and its addition.
  const auto* floating = std::get_if<strategy::FloatingCoupon>(&evaluation_strategy);
  // This shortcut bypasses `unit_at`, so it checks the position itself. Whatever it does not take
  // falls through: a position past the end becomes an error there, and a missing forward counts as
  // 0, leaving spread × τ. The law plays no part, as a coupon linear in the rate depends only on
  // its mean.
  if (floating != nullptr && !fixing && !compounded_fixing && at < responses.size()) {
    const SimulationResponse& response = responses[at];
    if (response.forward_rate) {
      const double tau = floating->day_counter.year_fraction(accrual_start.value_or(payment_date),
                                                            accrual_end.value_or(payment_date));
      return with_scaled<ad::Dual>(floating_unit(*response.forward_rate, floating->spread, tau), response, *this, add);
    }
  }
  const ad::Dual u = JV_TRY(unit_at<ad::Dual>(date, responses, at, law));
  return with_scaled<ad::Dual>(u, responses[at], *this, add);
}

utils::Result<double> ContingentClaim::evaluate_value(time::Date date, std::span<const PlainResponse> responses) const {
  return evaluate_on<double>(date, responses);
}

// The caller supplies the position, so `response_index` is not consulted and the claim need not
// have been indexed.
utils::Result<ad::Dual> ContingentClaim::evaluate_dualfwd(time::Date date,
                                                          std::span<const SimulationResponse> responses, std::size_t at,
                                                          const core::marketdatahandling::ForwardLaw* law) const {
  return evaluate_at<ad::Dual>(date, responses, at, law);
}

utils::Result<double> ContingentClaim::evaluate_value(time::Date date, std::span<const PlainResponse> responses,
                                                      std::size_t at,
                                                      const core::marketdatahandling::ForwardLaw* law) const {
  return evaluate_at<double>(date, responses, at, law);
}

std::vector<time::Date> ContingentClaim::observation_dates() const {
  if (const auto* scripted = std::get_if<strategy::Scripted>(&evaluation_strategy)) {
    // A scripted claim without a script observes nothing.
    if (scripted->payoff == nullptr) return {};
    const std::span<const time::Date> dates = scripted->payoff->observation_dates();
    return {dates.begin(), dates.end()};
  }
  if (auto forward = unfixed_option_forward()) return {forward->date};
  return {};
}

// Relies on `simulation_request` leaving the forward empty once the fixing is known or when there
// is no index, so neither case is tested again here.
std::optional<ForwardRateRequest> ContingentClaim::unfixed_option_forward() const {
  if (!std::holds_alternative<strategy::OptionCoupon>(evaluation_strategy)) return std::nullopt;
  return simulation_request().forward_rate;
}

// One response cannot hold a script's block, so a scripted claim comes back as an error from
// `unit_in`.
utils::Result<ad::Dual> ContingentClaim::evaluate(const SimulationResponse& response) const {
  return evaluate_in<ad::Dual>(response);
}

// Reduces the claim to plain numbers where its amount is fixed or linear in one forward, and gives
// nullopt for the other strategies. The cases must be tested in the same order and with the same
// formulas as in `unit_in`, or the two would disagree; discount and FX are not included.
std::optional<LaneClaim> ContingentClaim::lane_form() const {
  LaneClaim lane;
  lane.notional = core::sign(side) * notional;
  if (const auto* s = std::get_if<strategy::FixedAmount>(&evaluation_strategy)) {
    lane.amount = s->amount;
    return lane;
  }
  const auto* s = std::get_if<strategy::FloatingCoupon>(&evaluation_strategy);
  if (s == nullptr) return std::nullopt;
  const time::Date end = accrual_end.value_or(payment_date);
  lane.tau = s->day_counter.year_fraction(accrual_start.value_or(payment_date), end);
  lane.spread = s->spread;
  if (fixing) {
    // Nothing is left to simulate, so the coupon becomes a fixed amount: spread 0.002, fixing
    // 0.025 and τ = 0.5 give 0.0135.
    lane.amount = (s->spread + *fixing) * lane.tau;
  } else if (compounded_fixing) {
    lane.kind = LaneClaim::Kind::Compounded;
    // `tau` covers the part still simulated, `tau0` the whole period from the original start, over
    // which the compounded rate is annualised.
    lane.factor = compounded_fixing->first;
    lane.tau0 = s->day_counter.year_fraction(compounded_fixing->second, end);
  } else {
    lane.kind = LaneClaim::Kind::Floating;
  }
  return lane;
}

template <ad::Scalar S>
utils::Result<S> ContingentClaim::evaluate_in(const SimulationResponseOf<S>& response) const {
  const S u = JV_TRY(unit_in<S>(response));
  return scaled<S>(u, response, *this);
}

template <ad::Scalar S>
utils::Result<S> ContingentClaim::unit_in(const SimulationResponseOf<S>& response,
                                          const core::marketdatahandling::ForwardLaw* law) const {
  // Without accrual dates both ends are the payment date, and the period is empty.
  const time::Date start = accrual_start.value_or(payment_date);
  const time::Date end = accrual_end.value_or(payment_date);
  auto per_unit = [&]() -> utils::Result<S> {
    return std::visit(
        Overloaded{[&](const strategy::FixedAmount& s) -> utils::Result<S> { return ad::constant_of<S>(s.amount); },
                   [&](const strategy::FloatingCoupon& s) -> utils::Result<S> {
                     const double tau = s.day_counter.year_fraction(start, end);
                     // A known fixing takes precedence over the response and enters as a constant,
                     // so the coupon carries no rate sensitivity.
                     if (fixing) return ad::constant_of<S>((s.spread + *fixing) * tau);
                     const S forward = answer_or_zero<S>(response.forward_rate);
                     if (!compounded_fixing) return S(floating_unit(forward, s.spread, tau));
                     // The fixed part's factor K compounds with the simulated rest.
                     const auto& [factor, original_start] = *compounded_fixing;
                     // With K = 1.01, forward 0.04, τ = 0.25, τ0 = 0.5 and spread 0.002: 1.01 ×
                     // 1.01 - 1 = 0.0201, annualised 0.0402, plus the spread 0.0422, times τ0
                     // gives 0.0211. The spread is added after compounding, so it does not
                     // compound itself. τ0 must not be zero.
                     const double tau0 = s.day_counter.year_fraction(original_start, end);
                     return S(((factor * (1.0 + forward * tau) - 1.0) / tau0 + s.spread) * tau0);
                   },
                   [&](const strategy::OptionCoupon& s) -> utils::Result<S> {
                     const double tau = s.day_counter.year_fraction(start, end);
                     // A known fixing has no spread of outcomes, so the payoff is taken directly
                     // and the law is left aside. The coupon's spread is added outside the payoff:
                     // max(r - 0.03, 0) at r = 0.035 with spread 0.001 and τ = 0.5 gives 0.003.
                     const S paid =
                         fixing ? payoff_or_zero<S>(s.payoff, ad::constant_of<S>(*fixing))
                                : option_payoff<S>(s, answer_or_zero<S>(response.forward_rate), law);
                     return S((paid + s.spread) * tau);
                   },
                   [&](const strategy::OptionCashflow& s) -> utils::Result<S> {
                     // An absent spot is read as 0, which need not mean a zero amount: a payoff
                     // max(100 - x, 0) would give 100.
                     return payoff_or_zero<S>(s.payoff, answer_or_zero<S>(response.spot));
                   },
                   [&](const strategy::PathDependent& s) -> utils::Result<S> {
                     return payoff_or_zero<S>(s.payoff, answer_or_zero<S>(response.path_dependent));
                   },
                   [&](const strategy::Nested& s) -> utils::Result<S> { return s.inner().evaluate_in<S>(response); },
                   [&](const strategy::Scripted&) -> utils::Result<S> {
                     // `unit_at` handles scripts before it gets here, so this is reached from
                     // `evaluate` or from a script inside a Nested claim, where only a single
                     // response is at hand.
                     return std::unexpected(
                         utils::JVError::not_implemented("scripted claims require scenario-row DualFwd evaluation"));
                   }},
        evaluation_strategy);
  };
  return per_unit();
}

}  // namespace jorvane::xva
