// European swaptions in the one-factor Hull-White model, in closed form: the
// option on the fixed leg's coupon bond splits into options on zero-coupon
// bonds, each struck at the model bond price at one common short rate (the
// critical rate). The critical rate is found on plain doubles and made
// differentiable by one implicit Newton step, so that one sweep gives the
// sensitivities to the curves and, for a calibrated sigma, to the
// calibration source's volatilities.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricer.hpp"
#include "core/pricing/pricerconfiguration.hpp"
#include "core/request.hpp"
#include "instruments/rates/europeanswaption.hpp"
#include "models/modelconfiguration/modelconfiguration.hpp"
#include "pricers/closedformpricer.hpp"
#include "rates/interestratestermstructure.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers {

// One fixed coupon of the underlying. The bond prices are taken relative to
// the bond that matures at the underlying's start t_s (t_s = T for a swap
// starting at expiry): P(T, t) / P(T, t_s) = A exp(-B r).
struct JamshidianTerm {
  double coefficient;         // strike x accrual, plus 1 on the last coupon
  double b;                   // B(T, t) - B(T, t_s)
  ad::Dual a;                 // A(T, t) / A(T, t_s)
  ad::Dual payment_discount;  // forecast curve at the payment date
  time::Date payment_date;
};

// What one Jamshidian valuation reads besides the trade.
struct HullWhiteSwaptionInputs {
  double alpha;
  std::span<const std::pair<double, ad::Dual>> sigma_schedule;  // (start time, sigma)
  const rates::InterestRatesTermStructure<ad::Dual>& forecast;
  time::DayCounter day_counter;  // the model's time axis
  double expiry_time;            // from the forecast curve's reference date
  // The discount curve when it differs from the forecast curve, else null.
  const rates::InterestRatesTermStructure<ad::Dual>* rescaling = nullptr;
};

class HullWhiteSwaptionState : public ClosedFormState {
 public:
  using ClosedFormState::ClosedFormState;
};

class ClosedFormHullWhiteSwaptionPricer : public core::DiscountPolicySlot {
 public:
  using State = HullWhiteSwaptionState;
  using Trade = instruments::EuropeanSwaptionTrade<ad::Dual>;

  ClosedFormHullWhiteSwaptionPricer(models::ParameterSource<models::GaussianRateModelParameters> parameter_source,
                                    double alpha)
      : parameter_source_(std::move(parameter_source)), alpha_(alpha) {}

  // A HullWhiteClosedForm configuration for EuropeanSwaption with a HullWhite
  // model for the index: alpha finite and positive, a fixed sigma finite and
  // not negative.
  [[nodiscard]] static utils::Result<ClosedFormHullWhiteSwaptionPricer> from_configuration(
      const core::PricerConfiguration& configuration, const indices::MarketIndex& index);

  [[nodiscard]] const models::ParameterSource<models::GaussianRateModelParameters>& parameter_source() const {
    return parameter_source_;
  }
  [[nodiscard]] double alpha() const { return alpha_; }

  // Values once when Value or Sensitivities is asked anywhere in the list.
  [[nodiscard]] utils::Result<core::EvaluationResults> evaluate(
      const Trade& trade, std::span<const core::Request> requests,
      const core::marketdatahandling::MarketDataProvider& provider) const;
  [[nodiscard]] std::optional<core::marketdatahandling::MarketDataRequest> market_data_request(
      const Trade& trade) const;
  [[nodiscard]] utils::Result<double> handle_value(const Trade& trade, State& state) const;
  // Every discount curve, surface and cube of the bundle.
  [[nodiscard]] utils::Result<core::SensitivityMap> handle_sensitivities(const Trade& trade, State& state) const;

  // The price, notional and side applied.
  [[nodiscard]] static utils::Result<ad::Dual> swaption_value(const Trade& trade,
                                                              const HullWhiteSwaptionInputs& inputs);
  // The root of sum c A exp(-B r) = 1 by bracketing and at most 200 bisections.
  [[nodiscard]] static utils::Result<double> find_critical_rate(std::span<const JamshidianTerm> terms);
  // The root as a tape node: one Newton step from `critical_rate`.
  [[nodiscard]] static utils::Result<ad::Dual> implicit_critical_rate(std::span<const JamshidianTerm> terms,
                                                                      double critical_rate);

 private:
  [[nodiscard]] utils::Result<indices::MarketIndex> discount_index(const Trade& trade) const;

  models::ParameterSource<models::GaussianRateModelParameters> parameter_source_;
  double alpha_;
};

}  // namespace jorvane::pricers
