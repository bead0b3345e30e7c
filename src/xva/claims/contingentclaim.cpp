#include "xva/claims/contingentclaim.hpp"

#include <fmt/format.h>

namespace jorvane::xva {

namespace strategy {

Nested::Nested(ContingentClaim inner) : inner_(std::make_unique<ContingentClaim>(std::move(inner))) {}
Nested::Nested(const Nested& other) : inner_(std::make_unique<ContingentClaim>(*other.inner_)) {}
Nested& Nested::operator=(const Nested& other) {
  if (this != &other) inner_ = std::make_unique<ContingentClaim>(*other.inner_);
  return *this;
}
Nested::Nested(Nested&&) noexcept = default;
Nested& Nested::operator=(Nested&&) noexcept = default;
Nested::~Nested() = default;

}  // namespace strategy

namespace {

using core::marketdatahandling::ForwardRateRequest;
using core::marketdatahandling::FxRequest;
using core::marketdatahandling::PathDependentRequest;
using core::marketdatahandling::SimulationRequest;
using core::marketdatahandling::SimulationResponse;
using core::marketdatahandling::SpotRequest;

using detail::Overloaded;

// The payoff at x; a payoff that cannot be valued pays nothing.
ad::Dual payoff_or_zero(const instruments::PayoffOps& payoff, const ad::Dual& x) {
  auto value = payoff.eval<ad::Dual>(x);
  return value ? std::move(*value) : ad::Dual::constant(0.0);
}

// u × discount × FX × signed notional, an absent answer counting as 1.
ad::Dual scaled(ad::Dual u, const SimulationResponse& response, const ContingentClaim& claim) {
  if (response.discount) u = u * *response.discount;
  if (response.fx) u = u * *response.fx;
  return u * (core::sign(claim.side) * claim.notional);
}

ad::Dual answer_or_zero(const std::optional<ad::Dual>& answer) {
  return answer ? *answer : ad::Dual::constant(0.0);
}

}  // namespace

SimulationRequest ContingentClaim::simulation_request() const {
  SimulationRequest request;
  request.fx = FxRequest{.date = std::nullopt, .base = payment_currency, .quote = secondary_currency};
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

utils::Result<ad::Dual> ContingentClaim::evaluate_dualfwd(time::Date date,
                                                         std::span<const SimulationResponse> responses) const {
  if (!response_index) {
    return std::unexpected(utils::JVError::evaluation(fmt::format("contingent claim '{}' has not been indexed", trade_id)));
  }
  const std::size_t i = *response_index;
  if (i >= responses.size()) {
    return std::unexpected(
        utils::JVError::evaluation(fmt::format("missing response {} for contingent claim '{}'", i, trade_id)));
  }
  const auto* scripted = std::get_if<strategy::Scripted>(&evaluation_strategy);
  if (scripted == nullptr) return evaluate(responses[i]);
  const std::size_t n = scripted->payoff->n_requests();
  if (n > responses.size() - i - 1) {
    return std::unexpected(utils::JVError::evaluation(
        fmt::format("incomplete scripted response block for contingent claim '{}'", trade_id)));
  }
  ad::Dual payment = JV_TRY(scripted->payoff->evaluate(date, responses.subspan(i + 1, n)));
  return scaled(std::move(payment), responses[i], *this);
}

utils::Result<ad::Dual> ContingentClaim::evaluate(const SimulationResponse& response) const {
  const time::Date start = accrual_start.value_or(payment_date);
  const time::Date end = accrual_end.value_or(payment_date);
  auto per_unit = [&]() -> utils::Result<ad::Dual> {
    return std::visit(
        Overloaded{
            [&](const strategy::FixedAmount& s) -> utils::Result<ad::Dual> { return ad::Dual::constant(s.amount); },
            [&](const strategy::FloatingCoupon& s) -> utils::Result<ad::Dual> {
              const double tau = s.day_counter.year_fraction(start, end);
              if (fixing) return ad::Dual::constant((s.spread + *fixing) * tau);
              const ad::Dual forward = answer_or_zero(response.forward_rate);
              if (!compounded_fixing) return ad::Dual((forward + s.spread) * tau);
              // The fixed part's factor K compounds with the simulated rest.
              const auto& [factor, original_start] = *compounded_fixing;
              const double tau0 = s.day_counter.year_fraction(original_start, end);
              return ad::Dual(((factor * (1.0 + forward * tau) - 1.0) / tau0 + s.spread) * tau0);
            },
            [&](const strategy::OptionCoupon& s) -> utils::Result<ad::Dual> {
              const ad::Dual rate = fixing ? ad::Dual::constant(*fixing) : answer_or_zero(response.forward_rate);
              return ad::Dual((payoff_or_zero(s.payoff, rate) + s.spread) * s.day_counter.year_fraction(start, end));
            },
            [&](const strategy::OptionCashflow& s) -> utils::Result<ad::Dual> {
              return payoff_or_zero(s.payoff, answer_or_zero(response.spot));
            },
            [&](const strategy::PathDependent& s) -> utils::Result<ad::Dual> {
              return payoff_or_zero(s.payoff, answer_or_zero(response.path_dependent));
            },
            [&](const strategy::Nested& s) -> utils::Result<ad::Dual> { return s.inner().evaluate(response); },
            [&](const strategy::Scripted&) -> utils::Result<ad::Dual> {
              return std::unexpected(
                  utils::JVError::not_implemented("scripted claims require scenario-row DualFwd evaluation"));
            }},
        evaluation_strategy);
  };
  return scaled(JV_TRY(per_unit()), response, *this);
}

}  // namespace jorvane::xva
