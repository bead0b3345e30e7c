/*
 * Measures how far the curves of a bootstrap step are from reproducing each calibration quote, and
 * how that gap moves with the quote. The residual call prices instruments one by one; pricing
 * branches on the instrument kind and takes its curves, fixings and FX spots from the step. Swaps
 * and bonds go through a common leg valuation, which projects floating coupons on a forward curve
 * and discounts each cashflow. Sensitivities are derivatives of the same price expressions, so a
 * change to a formula or sign in one must be mirrored in the other. Errors are handed back as
 * results.
 */
#include "rates/bootstrapping/bootstrapcalibrationinstrument.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "core/side.hpp"
#include "indices/rateindex.hpp"
#include "rates/interestrate.hpp"

namespace jorvane::rates::bootstrapping {

using instruments::Disbursement;
using instruments::FixedRateCoupon;
using instruments::FloatingRateCoupon;
using instruments::Leg;
using instruments::Redemption;
using quotes::CalibrationInstrument;
using Kind = quotes::CalibrationInstrumentType::Kind;
using utils::JVError;
using utils::Result;

namespace {

// Projects the coupon's rate and returns the resulting amount, undiscounted and without the leg's
// side; leg_pv applies both. A null forward curve is an error here, so legs without floating
// coupons can be valued with none.
Result<double> floating_amount(const BootstrapStep& step, const Leg<double>& leg,
                               const FloatingRateCoupon<double>& coupon, const BootstrappedCurve* forward) {
  if (!leg.forward_index()) {
    return std::unexpected(
        JVError::invalid_value("Floating leg market index is required for forward rate calculation"));
  }
  // Resolved before the overnight test, so a failure here also stops overnight coupons, although
  // only the term branch reads the details.
  const indices::RateIndexDetails* details = JV_TRY(leg.forward_index()->rate_index_details());
  if (forward == nullptr) return std::unexpected(JVError::value_not_set("Missing forward curve"));
  double rate = 0.0;
  if (coupon.overnight_conventions()) {
    // An overnight coupon may need both sources: discount factors come from the forward curve,
    // past fixings from the step, looked up under the coupon's own index rather than the leg's.
    rate = JV_TRY(coupon.overnight_rate(
        step.reference_date, [&](time::Date d) { return forward->discount_factor(d); },
        [&](time::Date d) { return step.fixing(coupon.market_index(), d); }));
  } else {
    // Projected even when the period started before the reference date.
    rate = JV_TRY(
        forward->forward_rate(coupon.start_accrual_date(), coupon.end_accrual_date(), details->rate_definition()));
  }
  return coupon.set_fixing_and_amount(rate);
}

}  // namespace

// Sums side × amount × discount factor over the cashflows. None is skipped for its date, and a leg
// without cashflows is worth 0. With sign +1, a disbursement of 100 at factor 1, a coupon of 5 and
// a redemption of 100 both at 0.95 give -100 + 4.75 + 95 = -0.25.
Result<double> BootstrapStepEvaluation::leg_pv(const Leg<double>& leg, const BootstrappedCurve& discount,
                                               const BootstrappedCurve* forward) const {
  const double s = core::sign(leg.side());
  double pv = 0.0;
  for (const auto& cashflow : leg.cashflows()) {
    double a = 0.0;
    time::Date date;
    if (const auto* c = cashflow.get_if<FixedRateCoupon<double>>()) {
      date = c->payment_date;
      // Accrues linearly, whatever compounding the rate's definition carries: 0.04 on 1,000,000
      // over a year fraction of 0.5 pays 20,000.
      a = s * c->rate.rate() * c->notional *
          c->rate.day_counter().year_fraction(c->start_accrual_date, c->end_accrual_date);
    } else if (const auto* f = cashflow.get_if<FloatingRateCoupon<double>>()) {
      date = f->payment_date();
      // The discount factor is fetched before the projection, so when both would fail the
      // discounting error is the one reported.
      const double df = JV_TRY(discount.discount_factor(date));
      a = s * JV_TRY(floating_amount(step, leg, *f, forward));
      pv = std::fma(a, df, pv);
      // The floating flow is already in the sum; falling through to the shared discounting below
      // would count it twice.
      continue;
    } else if (const auto* r = cashflow.get_if<Redemption>()) {
      date = r->payment_date;
      a = s * r->amount;
    } else if (const auto* d = cashflow.get_if<Disbursement>()) {
      date = d->payment_date;
      // A disbursement runs against the leg's side, opposite to the redemption that later returns
      // it.
      a = -s * d->amount;
    } else {
      return std::unexpected(JVError::invalid_value("Unsupported cashflow type for PV calculation"));
    }
    const double df = JV_TRY(discount.discount_factor(date));
    pv = std::fma(a, df, pv);
  }
  return pv;
}

// Values two legs, each on its own discount and forward curves. The results are added, not
// subtracted, because leg_pv already carries each side's sign. No FX conversion takes place, so
// both legs must be in the same currency; cross-currency swaps are combined in price instead.
Result<double> BootstrapStepEvaluation::fixed_float_pv(const Leg<double>& a, const Leg<double>& b) const {
  const BootstrappedCurve* discount_a = JV_TRY(step.discount_curve_for_leg(a));
  const BootstrappedCurve* forward_a = JV_TRY(step.forward_curve_for_leg(a));
  const double pv_a = JV_TRY(leg_pv(a, *discount_a, forward_a));
  const BootstrappedCurve* discount_b = JV_TRY(step.discount_curve_for_leg(b));
  const BootstrappedCurve* forward_b = JV_TRY(step.forward_curve_for_leg(b));
  const double pv_b = JV_TRY(leg_pv(b, *discount_b, forward_b));
  return pv_a + pv_b;
}

// Price of the coupons and redemptions, scaled from the disbursed amount to `units`. The side
// divides out, so a bond held either way has the same price. Continuing the example of leg_pv:
// -0.25 plus the discounted disbursement of 100 is 99.75, and with units 100 over 100 disbursed
// the price is 99.75.
Result<double> BootstrapStepEvaluation::fixed_leg_price(const Leg<double>& leg, const BootstrappedCurve& curve,
                                                        double units) const {
  // No forward curve is passed, so a leg containing a floating coupon fails here.
  const double pv = JV_TRY(leg_pv(leg, curve, nullptr));
  double discounted = 0.0;
  double disbursed = 0.0;
  for (const auto& cashflow : leg.cashflows()) {
    const auto* d = cashflow.get_if<Disbursement>();
    if (d == nullptr) continue;
    const double df = JV_TRY(curve.discount_factor(d->payment_date));
    // Two sums are needed: the discounted one cancels what leg_pv subtracted, while the plain one
    // is the principal that the price is normalized by.
    discounted = std::fma(d->amount, df, discounted);
    disbursed += d->amount;
  }
  // Catches a leg with no disbursement as well as amounts that net to zero, either of which would
  // make the division below meaningless.
  if (std::fabs(disbursed) < std::numeric_limits<double>::epsilon()) {
    return std::unexpected(JVError::invalid_value("Cannot normalize fixed-leg price without an initial disbursement"));
  }
  // Adding back the disbursements leaves coupons and redemptions per unit of side.
  return (pv / core::sign(leg.side()) + discounted) * units / disbursed;
}

// Turns a yield into a price by building a temporary curve from it and running fixed_leg_price on
// that curve. Sharing the price routine keeps the target comparable with the price taken from the
// bootstrapped curve. The step's own curves play no part in the result.
Result<double> BootstrapStepEvaluation::yield_price(const Leg<double>& leg, double units, double y) const {
  std::optional<time::Date> t0;
  for (const auto& cashflow : leg.cashflows()) {
    // With several disbursements the earliest date wins; it becomes the point where the discount
    // factor is 1.
    if (const auto* d = cashflow.get_if<Disbursement>()) t0 = t0 ? std::min(*t0, d->payment_date) : d->payment_date;
  }
  if (!t0) return std::unexpected(JVError::value_not_set("Initial disbursement date for yield calibration"));
  if (!leg.rate()) return std::unexpected(JVError::value_not_set("Fixed-leg rate definition"));
  const RateDefinition& definition = leg.rate()->rate_definition();

  std::vector<time::Date> dates;
  for (const auto& cashflow : leg.cashflows()) {
    if (const auto* c = cashflow.get_if<FixedRateCoupon<double>>()) {
      dates.push_back(c->payment_date);
    } else if (const auto* r = cashflow.get_if<Redemption>()) {
      dates.push_back(r->payment_date);
    } else if (const auto* d = cashflow.get_if<Disbursement>()) {
      dates.push_back(d->payment_date);
    } else {
      return std::unexpected(JVError::invalid_value("Yield calibration requires a fixed-rate leg"));
    }
  }
  // Coupons and the redemption often share a payment date; sorting and removing duplicates leaves
  // one curve node per date, in increasing order.
  std::sort(dates.begin(), dates.end());
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());

  const InterestRate<double> rate = JV_TRY(InterestRate<double>::make(y, definition));
  std::vector<double> times{0.0};
  std::vector<double> factors{1.0};
  for (time::Date d : dates) {
    // The node at time 0 with factor 1 already stands for the start date, so only later dates add
    // nodes.
    if (d <= *t0) continue;
    const double tau = definition.day_counter.year_fraction(*t0, d);
    times.push_back(tau);
    // With annual compounding, a yield of 0.05 over a tau of 1 gives a compound factor of 1.05 and
    // a node of about 0.952.
    factors.push_back(1.0 / rate.compound_factor(tau));
  }
  // The index is merely a label: the curve is handed straight to fixed_leg_price and never looked
  // up in the step. It uses the day counter that produced the node times, so dates and nodes are
  // measured alike.
  const BootstrappedCurve curve =
      JV_TRY(BootstrappedCurve::create(indices::MarketIndex::other("fixed-rate-bond-yield"), *t0, std::move(times),
                                       std::move(factors), math::Interpolator::LogLinear, definition.day_counter));
  return fixed_leg_price(leg, curve, units);
}

namespace {

// Σ side × year fraction × notional × df over the leg's coupons of type C;
// `terms` gives (year fraction, notional, payment date) of one coupon.
template <class C, class Terms>
Result<double> annuity(const Leg<double>& leg, const BootstrapStep& step, Terms terms) {
  const BootstrappedCurve* curve = JV_TRY(step.discount_curve_for_leg(leg));
  const double s = core::sign(leg.side());
  double sum = 0.0;
  for (const auto& cashflow : leg.cashflows()) {
    const auto* c = cashflow.template get_if<C>();
    // Other cashflow types are passed over, so a leg with no coupon of type C yields 0 rather than
    // an error.
    if (c == nullptr) continue;
    const auto [yf, notional, payment] = terms(*c);
    const double df = JV_TRY(curve->discount_factor(payment));
    sum = std::fma(s * yf * notional, df, sum);
  }
  return sum;
}

}  // namespace

// Change in leg_pv per unit added to every fixed coupon rate, since the rate enters each coupon
// linearly. Two half-year coupons on 1,000,000 with discount factors 0.98 and 0.96 give 500,000 ×
// 1.94 = 970,000 for sign +1.
Result<double> fixed_leg_annuity(const Leg<double>& leg, const BootstrapStep& step) {
  return annuity<FixedRateCoupon<double>>(leg, step, [](const FixedRateCoupon<double>& c) {
    return std::tuple{c.rate.day_counter().year_fraction(c.start_accrual_date, c.end_accrual_date), c.notional,
                      c.payment_date};
  });
}

// The same measure for an amount added to every floating coupon's rate; the projected rate itself
// does not enter, so no forward curve is needed.
Result<double> floating_leg_annuity(const Leg<double>& leg, const BootstrapStep& step) {
  return annuity<FloatingRateCoupon<double>>(leg, step, [](const FloatingRateCoupon<double>& c) {
    return std::tuple{c.day_counter().year_fraction(c.start_accrual_date(), c.end_accrual_date()), c.notional(),
                      c.payment_date()};
  });
}

// Returns domestic first, foreign second, the order in which price asks for the spot. The caller
// must already know that the type is one of the two cross-currency swaps.
std::pair<currencies::Currency, currencies::Currency> cross_currency_pair(
    const quotes::CalibrationInstrumentType& type) {
  if (const auto* s = type.get_if<Kind::FixFloatCrossCurrencySwap>()) {
    return {s->domestic_currency(), s->foreign_currency()};
  }
  if (const auto* s = type.get_if<Kind::FloatFloatCrossCurrencySwap>()) {
    return {s->domestic_currency(), s->foreign_currency()};
  }
  utils::abandon("cross_currency_pair of an instrument that is no cross-currency swap");
}

// Returns zero when the curves reproduce the quote. The unit depends on the kind: a rate
// difference for deposits and futures, a price difference for bonds and FX forwards, a net present
// value for swaps. Values of different kinds are therefore not comparable in size.
Result<double> BootstrapStepEvaluation::price(const CalibrationInstrument& instrument) const {
  const quotes::CalibrationInstrumentType& type = instrument.instrument_type;
  const double value = instrument.value;
  switch (type.kind()) {
    case Kind::FixedRateDeposit: {
      const auto& deposit = *type.get_if<Kind::FixedRateDeposit>();
      if (!deposit.discount_index()) return std::unexpected(JVError::not_found("Deposit has no market index"));
      const BootstrappedCurve* curve = step.get(*deposit.discount_index());
      if (curve == nullptr) {
        return std::unexpected(
            JVError::not_found(fmt::format("Missing curve {} for deposit", *deposit.discount_index())));
      }
      if (!deposit.leg().rate()) return std::unexpected(JVError::value_not_set("Deposit rate not set"));
      const double forward = JV_TRY(
          curve->forward_rate(deposit.start_date(), deposit.maturity_date(), deposit.leg().rate()->rate_definition()));
      return forward - value;
    }
    case Kind::FixedRateBond: {
      const auto& held = *type.get_if<Kind::FixedRateBond>();
      const auto& bond = held.bond;
      if (!bond.discount_index()) return std::unexpected(JVError::not_found("Fixed-rate bond has no market index"));
      const BootstrappedCurve* curve = step.get(*bond.discount_index());
      if (curve == nullptr) {
        return std::unexpected(
            JVError::not_found(fmt::format("Missing curve {} for fixed-rate bond", *bond.discount_index())));
      }
      const double p = JV_TRY(fixed_leg_price(bond.leg(), *curve, bond.units()));
      if (held.strategy == quotes::BondCalibrationStrategy::AnchorPrice) return p - value;
      // Under the other strategy the quote is a yield, so it is converted to a price first and the
      // residual stays a price difference.
      const double target = JV_TRY(yield_price(bond.leg(), bond.units(), value));
      return p - target;
    }
    case Kind::OIS:
    case Kind::Swap:
    case Kind::BasisSwap: {
      // The quote value is not read here; it acts through the coupons of the legs, and a fair swap
      // nets to zero.
      const auto& legs = *type.swap_legs();
      return fixed_float_pv(legs[0], legs[1]);
    }
    case Kind::RateFutures: {
      const auto& futures = *type.get_if<Kind::RateFutures>();
      const BootstrappedCurve* curve = step.get(futures.market_index());
      if (curve == nullptr) {
        return std::unexpected(
            JVError::not_found(fmt::format("Missing curve {} for rate futures", futures.market_index())));
      }
      // No convexity adjustment.
      const double forward =
          JV_TRY(curve->forward_rate(futures.start_date(), futures.end_date(), futures.rate_definition()));
      // A futures price of 95.25 implies a rate of 0.0475. The price is taken from the contract,
      // not from the instrument's value.
      return forward - (100.0 - futures.futures_price()) / 100.0;
    }
    case Kind::FxForward: {
      const auto& held = *type.get_if<Kind::FxForward>();
      const auto& forward = held.forward;
      const double spot = JV_TRY(step.fx_spot(forward.base_currency(), forward.quote_currency()));
      const indices::MarketIndex base_index = step.discount_policy.discount_index_for_currency(forward.base_currency());
      const indices::MarketIndex quote_index =
          step.discount_policy.discount_index_for_currency(forward.quote_currency());
      const BootstrappedCurve* base_curve = step.get(base_index);
      if (base_curve == nullptr) {
        return std::unexpected(
            JVError::not_found(fmt::format("Missing discount curve {} for FX forward base currency", base_index)));
      }
      const BootstrappedCurve* quote_curve = step.get(quote_index);
      if (quote_curve == nullptr) {
        return std::unexpected(
            JVError::not_found(fmt::format("Missing discount curve {} for FX forward quote currency", quote_index)));
      }
      const double df_base = JV_TRY(base_curve->discount_factor(forward.delivery_date()));
      const double df_quote = JV_TRY(quote_curve->discount_factor(forward.delivery_date()));
      // Interest parity, with spot in quote currency per unit of base: 1.10 × 0.99 / 0.98 is about
      // 1.1112, which makes the forward points about 0.0112.
      const double outright = spot * df_base / df_quote;
      // Points in price units (F - S), never scaled by a pip factor.
      if (held.strategy == quotes::FxForwardCalibrationStrategy::AnchorOutrightPrice) return outright - value;
      return (outright - spot) - value;
    }
    case Kind::FixFloatCrossCurrencySwap:
    case Kind::FloatFloatCrossCurrencySwap: {
      const auto& legs = *type.swap_legs();
      const auto pair = cross_currency_pair(type);
      const BootstrappedCurve* discount_0 = JV_TRY(step.discount_curve_for_leg(legs[0]));
      const BootstrappedCurve* forward_0 = JV_TRY(step.forward_curve_for_leg(legs[0]));
      const BootstrappedCurve* discount_1 = JV_TRY(step.discount_curve_for_leg(legs[1]));
      const BootstrappedCurve* forward_1 = JV_TRY(step.forward_curve_for_leg(legs[1]));
      // The division below needs foreign units per domestic unit, hence domestic first: a foreign
      // value of 110,000 at a spot of 1.10 counts as 100,000.
      const double spot = JV_TRY(step.fx_spot(pair.first, pair.second));
      const double pv_0 = JV_TRY(leg_pv(legs[0], *discount_0, forward_0));
      const double pv_1 = JV_TRY(leg_pv(legs[1], *discount_1, forward_1));
      // The foreign leg in domestic units.
      return pv_0 + pv_1 / spot;
    }
    default:
      return std::unexpected(JVError::invalid_value(fmt::format(
          "Calibration Instrumet of type {} is not supported for curve bootstrapping.", type.debug_string())));
  }
}

// Derivative of price with respect to the quote, with the curves held fixed. The signs follow from
// how each branch of price uses the quote.
Result<double> BootstrapStepEvaluation::sensitivity(const CalibrationInstrument& instrument) const {
  const quotes::CalibrationInstrumentType& type = instrument.instrument_type;
  switch (type.kind()) {
    case Kind::FixedRateDeposit:
    // The quote is subtracted directly in these residuals, whichever FX strategy is chosen.
    case Kind::FxForward: return -1.0;
    case Kind::FixedRateBond: {
      const auto& held = *type.get_if<Kind::FixedRateBond>();
      if (held.strategy == quotes::BondCalibrationStrategy::AnchorPrice) return -1.0;
      // Central difference over a yield bump of 1e-6 each way. The divisor is negative because
      // price subtracts the target: if the target falls by 0.0009 between the two bumps, the
      // result is +450.
      const double up = JV_TRY(yield_price(held.bond.leg(), held.bond.units(), instrument.value + 1e-6));
      const double down = JV_TRY(yield_price(held.bond.leg(), held.bond.units(), instrument.value - 1e-6));
      return (up - down) / -2e-6;
    }
    case Kind::OIS:
    case Kind::Swap:
    case Kind::FixFloatCrossCurrencySwap:
      // The quoted rate sits on leg 0.
      return fixed_leg_annuity((*type.swap_legs())[0], step);
    case Kind::BasisSwap:
    // Here the quote counts as an addition to the floating rates of leg 0. For the cross-currency
    // swap that leg is not divided by spot in price, so the annuity needs no conversion either.
    case Kind::FloatFloatCrossCurrencySwap: return floating_leg_annuity((*type.swap_legs())[0], step);
    // One point more in the futures price lowers the implied rate by 0.01, and since that rate is
    // subtracted the residual rises by 0.01.
    case Kind::RateFutures: return 0.01;
    default: return std::unexpected(JVError::invalid_value("Unsupported instrument type for quote sensitivity"));
  }
}

// Gives one price per instrument, in input order, so entries can be matched by position; an empty
// input gives an empty vector. The first failure ends the call and discards the values computed so
// far.
Result<std::vector<double>> BootstrapStepEvaluation::residual(
    std::span<const CalibrationInstrument> instruments) const {
  std::vector<double> out;
  out.reserve(instruments.size());
  for (const CalibrationInstrument& instrument : instruments) {
    auto r = price(instrument);
    if (!r) {
      // The pillar label is added because the underlying error may name only a curve or a
      // currency, not the instrument being priced.
      return std::unexpected(
          std::move(r.error()).context(fmt::format("pricing calibration instrument '{}'", instrument.pillar_label())));
    }
    out.push_back(*r);
  }
  return out;
}

}  // namespace jorvane::rates::bootstrapping
