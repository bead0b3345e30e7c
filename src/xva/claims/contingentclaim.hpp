// One dated payment of one trade leg, reduced to what the XVA engine values
// on every path and date: who pays it, how much per unit on which notional,
// in which currency and when, and how the amount follows from the simulated
// market. Read-only during simulation and shared by the worker threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "ad/scalar.hpp"
#include "core/instrument.hpp"
#include "core/marketdatahandling/forwardlaw.hpp"
#include "core/marketdatahandling/forwardraterequest.hpp"
#include "core/marketdatahandling/simulationrequest.hpp"
#include "core/marketdatahandling/simulationresponse.hpp"
#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"
#include "xva/claims/claimevaluationstrategy.hpp"

namespace jorvane::xva {

// A claim's value on a path as plain arithmetic of its request's discount
// and forward parts, for valuing a block of paths lane by lane: u × discount
// × notional, where u is `amount`, (forward + spread) τ, or an overnight
// coupon's simulated rest compounded onto its fixed part, ((K (1 + forward
// τ) − 1) / τ0 + spread) τ0; a missing forward part reads 0. Each lane's
// value is the number `evaluate_value` gives for the same answers.
struct LaneClaim {
  enum class Kind : std::uint8_t { Fixed, Floating, Compounded };
  Kind kind = Kind::Fixed;
  double amount = 0.0;
  double spread = 0.0;
  double tau = 0.0;
  double factor = 0.0;  // K
  double tau0 = 0.0;
  double notional = 0.0;  // signed by the side
};

struct ContingentClaim final : core::Discountable {
  // Set by claim preprocessing: where the claim's first answer sits in every
  // response row, the known fixing, and for an overnight coupon fixed in part
  // the compound factor of that part with the coupon's original start.
  std::optional<std::size_t> response_index;
  std::optional<double> fixing;
  ClaimEvaluationStrategy evaluation_strategy;
  std::string trade_id;  // names the claim in every message
  std::optional<indices::MarketIndex> index;  // projection index; none for fixed amounts
  std::uint64_t leg_id = 0;
  double notional = 0.0;
  std::optional<std::pair<double, time::Date>> compounded_fixing;
  time::Date payment_date;  // alive on evaluation dates strictly before it
  std::optional<time::Date> fixing_date;
  std::optional<time::Date> accrual_start;  // none: the payment date
  std::optional<time::Date> accrual_end;    // none: the payment date
  core::Side side = core::Side::LongReceive;
  // The currency of the payment (`currency()` gives it as a Discountable).
  currencies::Currency payment_currency = currencies::Currency::USD;
  std::optional<currencies::Currency> secondary_currency;  // the FX request's quote currency

  ContingentClaim(ClaimEvaluationStrategy strategy, std::string trade_id, time::Date payment_date)
      : evaluation_strategy(std::move(strategy)), trade_id(std::move(trade_id)), payment_date(payment_date) {}

  [[nodiscard]] core::AssetClass asset_class() const override { return core::AssetClass::InterestRate; }
  [[nodiscard]] std::optional<indices::MarketIndex> discount_index() const override { return index; }
  [[nodiscard]] currencies::Currency currency() const override { return payment_currency; }

  // The claim's own request: always its FX part, and the market part its
  // strategy reads; request date and discount part are left to preprocessing.
  [[nodiscard]] core::marketdatahandling::SimulationRequest simulation_request() const;

  // The value on the current path at `date`; `responses` is that date's whole row.
  [[nodiscard]] utils::Result<ad::Dual> evaluate_dualfwd(
      time::Date date, std::span<const core::marketdatahandling::SimulationResponse> responses) const;
  // The same value added onto `total` on the tape in one statement, as
  // total + value, giving the value's plain number: a path's sum per date
  // without a node of its own for each claim.
  [[nodiscard]] utils::Result<double> add_dualfwd_onto(
      ad::Dual& total, time::Date date,
      std::span<const core::marketdatahandling::SimulationResponse> responses) const;
  // The same value alone from plain answers, for a run without
  // sensitivities: the same formulas on the answers' values.
  [[nodiscard]] utils::Result<double> evaluate_value(
      time::Date date, std::span<const core::marketdatahandling::PlainResponse> responses) const;
  // The same three with the claim's answers at `at` of a row that lists only
  // some requests (its own answer, then its script's). An option coupon
  // given the law of its forward's fixing (see MarketModel::forward_law) is
  // worth its payoff's expectation under it; without one, its payoff of the
  // forward, which is its value from the fixing on.
  [[nodiscard]] utils::Result<ad::Dual> evaluate_dualfwd(
      time::Date date, std::span<const core::marketdatahandling::SimulationResponse> responses, std::size_t at,
      const core::marketdatahandling::ForwardLaw* law = nullptr) const;
  [[nodiscard]] utils::Result<double> add_dualfwd_onto(
      ad::Dual& total, time::Date date, std::span<const core::marketdatahandling::SimulationResponse> responses,
      std::size_t at, const core::marketdatahandling::ForwardLaw* law = nullptr) const;
  [[nodiscard]] utils::Result<double> evaluate_value(time::Date date,
                                                     std::span<const core::marketdatahandling::PlainResponse> responses,
                                                     std::size_t at,
                                                     const core::marketdatahandling::ForwardLaw* law = nullptr) const;
  // An option coupon's forward still to be fixed (none for any other claim,
  // and once it is fixed): the request its own answer carries.
  [[nodiscard]] std::optional<core::marketdatahandling::ForwardRateRequest> unfixed_option_forward() const;
  // The dates the claim observes the market on where they are its own: a
  // script's, one per request after the claim's own; an unfixed option
  // coupon's fixing. None for any other claim, which reads each date afresh.
  [[nodiscard]] std::vector<time::Date> observation_dates() const;
  // The claim as a lane formula; none for a claim whose amount is a payoff,
  // a script or another claim's, which only a path's answers value.
  [[nodiscard]] std::optional<LaneClaim> lane_form() const;
  // The value of a claim that is not scripted, from its one response.
  [[nodiscard]] utils::Result<ad::Dual> evaluate(
      const core::marketdatahandling::SimulationResponse& response) const;

 private:
  // The position of the claim's own response in a whole row.
  [[nodiscard]] utils::Result<std::size_t> own_index() const;
  // The value in S from answers in S.
  template <ad::Scalar S>
  [[nodiscard]] utils::Result<S> evaluate_on(
      time::Date date, std::span<const core::marketdatahandling::SimulationResponseOf<S>> responses) const;
  template <ad::Scalar S>
  [[nodiscard]] utils::Result<S> evaluate_at(
      time::Date date, std::span<const core::marketdatahandling::SimulationResponseOf<S>> responses, std::size_t at,
      const core::marketdatahandling::ForwardLaw* law) const;
  template <ad::Scalar S>
  [[nodiscard]] utils::Result<S> evaluate_in(const core::marketdatahandling::SimulationResponseOf<S>& response) const;
  // The amount per unit of notional, before discount and FX, from the
  // claim's response at `at` of `responses` (and a script's block after it).
  template <ad::Scalar S>
  [[nodiscard]] utils::Result<S> unit_at(time::Date date,
                                         std::span<const core::marketdatahandling::SimulationResponseOf<S>> responses,
                                         std::size_t at, const core::marketdatahandling::ForwardLaw* law) const;
  template <ad::Scalar S>
  [[nodiscard]] utils::Result<S> unit_in(const core::marketdatahandling::SimulationResponseOf<S>& response,
                                         const core::marketdatahandling::ForwardLaw* law = nullptr) const;
};

}  // namespace jorvane::xva
