/*
 * Values a European swaption under the Hull-White model by splitting it into options on
 * zero-coupon bonds, one for each fixed coupon. evaluate opens the tape, fetches the data and
 * calls handle_value, which settles the model parameters, records the market inputs and passes
 * them to swaption_value. There a critical short rate is found in plain numbers, made
 * differentiable by implicit_critical_rate, and turned into one strike per bond.
 * handle_sensitivities then sweeps back from the recorded price to the curves, surfaces and cubes
 * in the market data, so the tape and the state must live until it is done.
 */
#include "pricers/rates/closedformhullwhiteswaptionpricer.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "core/elements/volatilitycubelement.hpp"
#include "core/elements/volatilitysurfaceelement.hpp"
#include "indices/rateindex.hpp"
#include "instruments/cashflows/fixedratecoupon.hpp"
#include "math/normcdf.hpp"
#include "models/gaussianfactors.hpp"
#include "models/hullwhite/bondoption.hpp"
#include "models/hullwhite/criticalrate.hpp"
#include "models/hullwhite/parameters/hullwhiteparameters.hpp"
#include "models/modelconfiguration/modelconfiguration.hpp"

namespace jorvane::pricers {

namespace {

using ad::Dual;
using core::Request;
using core::marketdatahandling::ConstructedElementRequest;
using core::marketdatahandling::MarketData;
using core::marketdatahandling::MarketDataRequest;
using instruments::FixedRateCoupon;
using utils::JVError;
using utils::Result;
using Curve = rates::InterestRatesTermStructure<Dual>;

// Step of the finite difference that swaption_value uses for the instantaneous forward rate at
// expiry, in the same year units as the expiry time.
constexpr double kForwardStep = 1.0 / 365.0;

Result<void> check_alpha(double alpha) { return models::check_hull_white_alpha(alpha); }

// Only fixed parameters can be checked up front; a source without them passes, as there is no
// sigma to look at yet.
Result<void> check_sigma(const models::ParameterSource<models::GaussianRateModelParameters>& source) {
  const models::GaussianRateModelParameters* fixed = source.fixed_parameters();
  return fixed != nullptr ? models::check_sigma(*fixed) : Result<void>{};
}

// The variance of the short-rate factor at T under the piecewise sigma.
Dual factor_variance(std::span<const std::pair<double, Dual>> schedule, double alpha, double expiry) {
  Dual variance;
  const std::size_t n = schedule.size();
  for (std::size_t k = 0; k < n; ++k) {
    // The first sigma applies from time zero whatever its own start time says, and later starts
    // are cut off at zero, so no variance is counted from before the reference date.
    const double s = k == 0 ? 0.0 : std::max(schedule[k].first, 0.0);
    // Each sigma holds until the next one starts, the last until expiry. With starts 0, 1 and 3
    // and expiry 2, the pieces are [0, 1] and [1, 2]; the third would run from 3 to 2 and is
    // skipped.
    const double u = k + 1 < n ? std::min(expiry, schedule[k + 1].first) : expiry;
    if (u <= s) continue;
    const double w = models::variance_weight(alpha, s, u, expiry);
    const Dual& sigma = schedule[k].second;
    variance = Dual(variance + sigma * sigma * w);
  }
  return variance;
}

// ln A(T, t) and B(T, t) of the model bond price at T.
struct BondTerms {
  // Kept as a logarithm so that dividing by the start bond becomes a subtraction in
  // swaption_value.
  Dual ln_a;
  // A plain number, since it depends only on alpha and the times, neither of which carries a
  // derivative here.
  double b;
};

Result<BondTerms> bond_terms(const Curve& forecast, double alpha, double expiry, double t, const Dual& variance,
                             const Dual& forward, const Dual& expiry_discount) {
  const double b = models::b_factor(alpha, t - expiry);
  const Dual discount = JV_TRY(forecast.discount_factor_from_time(t));
  // The bond price at expiry is exp(ln_a - b * r) for a short rate r. The first term is the
  // forward bond price on today's curve; the other two fit the model to that curve, given the
  // forward rate and the variance up to expiry.
  return BondTerms{Dual(log(discount / expiry_discount) + b * forward - 0.5 * b * b * variance), b};
}

double bond_sum(std::span<const JamshidianTerm> terms, std::span<const double> a, double r) {
  // Negative zero is the exact identity of floating-point addition: it leaves the first term
  // unchanged even when that term is itself a negative zero.
  double sum = -0.0;
  for (std::size_t i = 0; i < terms.size(); ++i) sum += terms[i].coefficient * a[i] * std::exp(-terms[i].b * r);
  return sum;
}

}  // namespace

Result<ClosedFormHullWhiteSwaptionPricer> ClosedFormHullWhiteSwaptionPricer::from_configuration(
    const core::PricerConfiguration& configuration, const indices::MarketIndex& index) {
  // Both the instrument type and the implementation have to match; the model for the index is
  // looked up only after that.
  if (configuration.instrument_type != core::InstrumentType::EuropeanSwaption ||
      !std::holds_alternative<core::PricerImplementation::HullWhiteClosedForm>(configuration.pricer.value)) {
    return std::unexpected(JVError::invalid_value("EuropeanSwaption requires HullWhiteClosedForm"));
  }
  const models::ModelConfiguration* model = configuration.model(index);
  const auto* hull_white =
      model == nullptr ? nullptr : std::get_if<models::ModelConfiguration::HullWhite>(&model->model);
  if (hull_white == nullptr) {
    return std::unexpected(
        JVError::invalid_value(fmt::format("EuropeanSwaption requires a HullWhite model for {}", index)));
  }
  // Checking here makes a bad configuration fail when the pricer is built rather than at its first
  // valuation.
  JV_CHECK(check_alpha(hull_white->alpha));
  JV_CHECK(check_sigma(hull_white->parameter_source));
  return ClosedFormHullWhiteSwaptionPricer(hull_white->parameter_source, hull_white->alpha);
}

// Searches on plain copies of the coefficients, so the trial evaluations of the root search leave
// nothing on the tape. The derivatives lost this way are put back by implicit_critical_rate.
Result<double> ClosedFormHullWhiteSwaptionPricer::find_critical_rate(std::span<const JamshidianTerm> terms) {
  std::vector<double> a;
  a.reserve(terms.size());
  for (const JamshidianTerm& term : terms) a.push_back(term.a.value());
  return models::hullwhite::find_critical_rate([&](double r) { return bond_sum(terms, a, r); },
                                               [](models::hullwhite::UnbracketedCriticalRate) {
                                                 return JVError::unexpected(
                                                     "Could not bracket the Hull-White critical short rate");
                                               });
}

// Takes one Newton step from the root already found. The residual f is about zero there, so the
// value hardly moves, but the step carries the derivatives -df / slope that the implicit function
// theorem gives for the root. With one term of coefficient 1.02, a = 1 and b = 2, the root is
// ln(1.02) / 2, the slope is -2 and df/da is 1, so dr/da is 0.5, the same as from the closed form
// ln(1.02 a) / 2.
Result<Dual> ClosedFormHullWhiteSwaptionPricer::implicit_critical_rate(std::span<const JamshidianTerm> terms,
                                                                       double critical_rate) {
  const Dual r(critical_rate);
  // Starts at -1 because the critical rate is where the weighted bonds add up to exactly 1, the
  // value of the start bond measured in itself.
  Dual f = Dual::constant(-1.0);
  Dual slope;
  for (const JamshidianTerm& term : terms) {
    const Dual bond(term.coefficient * term.a * exp(-term.b * r));
    f = Dual(f + bond);
    slope = Dual(slope - term.b * bond);
  }
  // The step below divides by the slope, which vanishes when, for example, each b is zero and no
  // bond reacts to the rate.
  if (std::fabs(slope.value()) < 1e-14) {
    return std::unexpected(JVError::unexpected("Hull-White critical-rate derivative is zero"));
  }
  return Dual(r - f / slope);
}

Result<Dual> ClosedFormHullWhiteSwaptionPricer::swaption_value(const Trade& trade, const HullWhiteSwaptionInputs& in) {
  const instruments::EuropeanSwaption<Dual>& swaption = trade.swaption;
  const double alpha = in.alpha;
  const double expiry = in.expiry_time;
  const Curve& forecast = in.forecast;
  const time::Date reference = forecast.reference_date();
  const time::Date expiry_date = swaption.expiry_date();

  const Dual variance = factor_variance(in.sigma_schedule, alpha, expiry);
  // The square root has an infinite derivative at zero, so zero variance, as with an expiry on the
  // reference date, becomes a constant instead of being recorded.
  const Dual sigma_x = variance.value() > 0.0 ? Dual(sqrt(variance)) : Dual::constant(0.0);

  std::vector<const FixedRateCoupon<Dual>*> coupons;
  // The first leg is taken as the fixed one, and cashflows that are not fixed-rate coupons are
  // passed over. The coupons must be in payment order, since the front one supplies the start date
  // and the last one carries the notional.
  for (const auto& cashflow : swaption.underlying().legs()[0].cashflows()) {
    if (const auto* coupon = std::get_if<FixedRateCoupon<Dual>>(&cashflow.value())) coupons.push_back(coupon);
  }
  if (coupons.empty()) return std::unexpected(JVError::invalid_value("Swaption underlying fixed leg has no coupons"));
  for (const FixedRateCoupon<Dual>* coupon : coupons) {
    // A bond paying at expiry would have b = 0 and not react to the short rate, so payments have
    // to come strictly later.
    if (coupon->payment_date <= expiry_date) {
      return std::unexpected(JVError::invalid_value(
          fmt::format("Swaption fixed-leg payment {} must be after expiry {}", coupon->payment_date, expiry_date)));
    }
  }
  // The exercise value is the start bond less the coupon bond, both at T.
  const time::Date start_date = coupons.front()->start_accrual_date;
  if (start_date < expiry_date) {
    return std::unexpected(JVError::invalid_value(
        fmt::format("Swaption underlying start {} must not be before expiry {}", start_date, expiry_date)));
  }

  const Dual expiry_discount = JV_TRY(forecast.discount_factor_from_time(expiry));
  const Dual shifted = JV_TRY(forecast.discount_factor_from_time(expiry + kForwardStep));
  // With a ratio of 0.9999 between the two discount factors, the forward is -ln(0.9999) * 365,
  // about 0.0365.
  const Dual forward(-log(shifted / expiry_discount) / kForwardStep);
  const double start_time = in.day_counter.year_fraction(reference, start_date);
  // Zero terms stand for a bond worth 1, which is right when the swap starts at expiry. For a
  // later start the real terms replace them, and every coupon bond is then measured in units of
  // the start bond.
  BondTerms start{Dual::constant(0.0), 0.0};
  if (start_time > expiry)
    start = JV_TRY(bond_terms(forecast, alpha, expiry, start_time, variance, forward, expiry_discount));

  std::vector<JamshidianTerm> terms;
  terms.reserve(coupons.size());
  for (std::size_t i = 0; i < coupons.size(); ++i) {
    const FixedRateCoupon<Dual>& coupon = *coupons[i];
    const double tau = coupon.rate.day_counter().year_fraction(coupon.start_accrual_date, coupon.end_accrual_date);
    // The last coupon also repays the notional. At a strike of 0.03 with half-year periods, the
    // coefficients are 0.015 for each earlier coupon and 1.015 for the last.
    const double c = i + 1 == coupons.size() ? std::fma(tau, swaption.strike(), 1.0) : tau * swaption.strike();
    const double t = in.day_counter.year_fraction(reference, coupon.payment_date);
    const BondTerms bond = JV_TRY(bond_terms(forecast, alpha, expiry, t, variance, forward, expiry_discount));
    const Dual payment_discount = JV_TRY(forecast.discount_factor(coupon.payment_date));
    terms.push_back(
        JamshidianTerm{c, bond.b - start.b, Dual(exp(bond.ln_a - start.ln_a)), payment_discount, coupon.payment_date});
  }

  const double critical = JV_TRY(find_critical_rate(terms));
  const Dual r = JV_TRY(implicit_critical_rate(terms, critical));
  // The numeraire bond of every option: the expiry bond, or the start bond of a forward start.
  const Dual numeraire_discount = start_time > expiry ? JV_TRY(forecast.discount_factor(start_date))
                                                      : JV_TRY(forecast.discount_factor(expiry_date));
  // Receiving fixed amounts to holding the coupon bond against paying the start bond, hence calls
  // on the bonds; paying fixed gives puts.
  const bool call = swaption.swaption_type() == instruments::SwaptionType::Receiver;
  Dual total;
  for (const JamshidianTerm& term : terms) {
    const Dual sigma_p(term.b * sigma_x);
    // Each strike is the bond's price at the critical rate. The weighted strikes therefore add up
    // to 1, and as the bonds all fall when the rate rises, they are exercised together, which is
    // what lets the swaption split into separate options.
    const Dual strike(term.a * exp(-term.b * r));
    Dual option = models::hullwhite::zero_bond_option(call, sigma_p, strike, numeraire_discount, term.payment_discount);
    if (in.rescaling != nullptr) {
      const Dual discount = JV_TRY(in.rescaling->discount_factor(term.payment_date));
      // Replaces the forecast curve's discounting to the payment date by that of the discount
      // curve. An option worth 0.02 with factors of 0.96 on the discount curve and 0.95 on the
      // forecast curve becomes 0.02 * 0.96 / 0.95, about 0.02021.
      option = Dual(option * discount / term.payment_discount);
    }
    total = Dual(total + term.coefficient * option);
  }
  return Dual(total * (trade.notional * core::sign(trade.side)));
}

Result<indices::MarketIndex> ClosedFormHullWhiteSwaptionPricer::discount_index(const Trade& trade) const {
  return policy_discount_index(discount_policy(), trade.swaption, trade.swaption.market_index());
}

std::optional<MarketDataRequest> ClosedFormHullWhiteSwaptionPricer::market_data_request(const Trade& trade) const {
  const indices::MarketIndex& index = trade.swaption.market_index();
  std::vector<ConstructedElementRequest> elements{ConstructedElementRequest::discount_curve(index)};
  add_policy_curves(elements, discount_policy(), trade.swaption);
  MarketDataRequest request;
  // Only a calibrated parameter source needs more than curves: the calibration itself, the
  // volatilities it fits to, and the discount curve of the index they belong to, which may differ
  // from the swaption's.
  if (const volatility::ModelCalibrationConfiguration* calibration = parameter_source_.calibration()) {
    const volatility::CalibrationSource& source = calibration->source;
    elements.push_back(source.kind == volatility::CalibrationSource::Kind::Surface
                           ? ConstructedElementRequest::volatility_surface(source.market_index)
                           : ConstructedElementRequest::volatility_cube(source.market_index));
    add_discount_curve(elements, source.market_index);
    request = std::move(request).with_calibration_request(*calibration);
  }
  return std::move(request).with_constructed_elements_request(std::move(elements));
}

Result<core::EvaluationResults> ClosedFormHullWhiteSwaptionPricer::evaluate(
    const Trade& trade, std::span<const Request> requests,
    const core::marketdatahandling::MarketDataProvider& provider) const {
  // Declared first and so destroyed last, after the state and the dual numbers it holds.
  const ad::TapeScope tape;
  const std::string identifier = trade.swaption.identifier();
  const time::Date evaluation_date = provider.evaluation_date();
  const std::optional<MarketDataRequest> request = market_data_request(trade);
  core::EvaluationResults results = core::EvaluationResults::open(identifier, evaluation_date);
  // Dereferencing is allowed because market_data_request above has no path that returns an empty
  // optional. The data is fetched before the requests are looked at, so a failure to get it is
  // reported even when nothing below is asked for.
  State state(JV_TRY(provider.handle_request(*request)));
  state.evaluation_date = evaluation_date;
  const bool value = std::find(requests.begin(), requests.end(), Request::Value) != requests.end();
  const bool sensitivities = std::find(requests.begin(), requests.end(), Request::Sensitivities) != requests.end();
  if (!value && !sensitivities) return results;
  // Computed for a sensitivities-only request too, since the sweep starts from the recorded price;
  // the price is then left out of the results.
  const double price = JV_TRY(handle_value(trade, state));
  if (value) {
    JV_CHECK(core::detail::check_finite(price, Request::Value, identifier));
    results.price = price;
  }
  if (sensitivities) {
    core::SensitivityMap map = JV_TRY(handle_sensitivities(trade, state));
    JV_CHECK(core::detail::check_finite(map, identifier));
    results = std::move(results).with_sensitivities(std::move(map));
  }
  return results;
}

Result<double> ClosedFormHullWhiteSwaptionPricer::handle_value(const Trade& trade, State& state) const {
  // Repeated from from_configuration, so the limits hold however the pricer was built.
  JV_CHECK(check_alpha(alpha_));
  JV_CHECK(check_sigma(parameter_source_));
  if (!state.market_data()) return std::unexpected(JVError::value_not_set("Swaption market data"));
  const indices::MarketIndex& index = trade.swaption.market_index();
  models::HullWhiteModelConfiguration hull_white{alpha_, parameter_source_};
  models::hullwhite::HullWhiteParameters<double> parameters =
      JV_TRY(models::hullwhite::make_hull_white_parameters(models::ModelConfiguration{hull_white}));
  // Calibrates on plain doubles before recording begins; ad_parameters later turns the outcome
  // into duals.
  JV_CHECK(models::hullwhite::resolve_calibration(parameters, *state.market_data(), index));
  return record_price(state, [&](State& s) -> Result<Dual> {
    const MarketData& data = *s.market_data();
    // The cubes a calibration reads are inputs too.
    for (const auto& [cube_index, element] : data.constructed_elements.volatility_cubes) {
      // Has to come before ad_parameters, which is handed the same data, or the recorded price
      // would not lead back to these pillars.
      element.cube_mut()->put_pillars_on_tape();
    }
    const models::hullwhite::HullWhiteParameters<Dual> model =
        JV_TRY(models::hullwhite::ad_parameters(parameters, data));
    const indices::MarketIndex discount_on = JV_TRY(discount_index(trade));
    const core::elements::DiscountCurveElement& forecast_element = JV_TRY(s.get_discount_curve_element(index));
    const auto forecast = forecast_element.curve();
    // Only a rate index has a short-rate model.
    JV_CHECK(index.rate_index_details());
    // The calibration's time axis, else the curve's.
    const time::DayCounter day_counter = model.day_counter ? *model.day_counter : forecast->day_counter();
    const time::Date reference = forecast->reference_date();
    const time::Date expiry_date = trade.swaption.expiry_date();
    const double expiry = day_counter.year_fraction(reference, expiry_date);
    // An expiry on the reference date is let through: the variance is then zero and the option is
    // valued without volatility.
    if (expiry < 0.0) {
      return std::unexpected(JVError::invalid_value(
          fmt::format("Swaption expiry {} is before curve reference date {}", expiry_date, reference)));
    }
    // Holds the borrowed discount curve until swaption_value has returned, because the inputs
    // carry only a raw pointer to it. It stays empty when discounting and forecasting share an
    // index, and the null pointer then means no rescaling.
    std::optional<core::elements::SharedCell<core::elements::ADCurveElement>::Ref> rescaling;
    if (discount_on != index) {
      const core::elements::DiscountCurveElement& discount = JV_TRY(s.get_discount_curve_element(discount_on));
      rescaling.emplace(discount.curve());
    }
    const HullWhiteSwaptionInputs inputs{
        model.alpha, model.sigma_schedule, *forecast, day_counter, expiry, rescaling ? &**rescaling : nullptr};
    return swaption_value(trade, inputs);
  });
}

Result<core::SensitivityMap> ClosedFormHullWhiteSwaptionPricer::handle_sensitivities(const Trade& trade,
                                                                                     State& state) const {
  if (!state.price) JV_CHECK(handle_value(trade, state));
  if (!state.price) {
    return std::unexpected(JVError::unexpected("State does not contain price after value computation"));
  }
  // A price without a place on the tape gives the sweep nothing to start from.
  if (!state.price->has_node()) return std::unexpected(JVError::node_not_indexed());
  if (!state.market_data()) return std::unexpected(JVError::value_not_set("Swaption market data"));
  const auto& store = state.market_data()->constructed_elements;
  // The borrows are held until the adjoints are read.
  std::vector<core::elements::SharedCell<core::elements::ADCurveElement>::Ref> curves;
  std::vector<core::elements::SharedCell<core::elements::ADVolatilitySurfaceElement>::Ref> surfaces;
  std::vector<core::elements::SharedCell<core::elements::ADVolatilityCubeElement>::Ref> cubes;
  std::vector<const core::Pillars<Dual>*> objects;
  // The pointers lead to the curves themselves and not to the borrow objects, so they stay valid
  // when the vector grows and moves its elements.
  for (const auto& [index, element] : store.discount_curves) objects.push_back(&*curves.emplace_back(element.curve()));
  for (const auto& [index, element] : store.volatility_surfaces) {
    objects.push_back(&*surfaces.emplace_back(element.surface()));
  }
  for (const auto& [index, element] : store.volatility_cubes) objects.push_back(&*cubes.emplace_back(element.cube()));
  // Sweeps over whatever the store holds, so inputs that affect the price only through the
  // calibration are covered along with the curves.
  return core::sweep_sensitivities(*state.price, objects);
}

}  // namespace jorvane::pricers
